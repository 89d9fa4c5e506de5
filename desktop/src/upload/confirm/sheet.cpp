/*
 * Draws the sheet from the survey and the engine's reading of it. For each scheme it matches the
 * albums the engine reported with the counts taken from the survey, looks up frame states by name,
 * and builds people, group photos and tallies up into album and scheme records. The change counts
 * then decide which scheme the sheet opens on. Tallies are held in 64 bits and narrowed with
 * saturation as they enter a wire record. Schemes, counts and plan prints are three lists tied
 * together by position alone, so their order must match.
 */
#include "desktop/src/upload/confirm/sheet.hpp"

#include <algorithm>
#include <limits>

#include "core/saturating/saturating.hpp"
#include "core/unicode/unicode.hpp"
#include "wire/records.hpp"

namespace zev::upload::confirm {

namespace {

// Null means the scheme holds no state for the frame, and such a frame is shown as new. The
// pointer looks into `standing`, so it must not outlive that map's entry.
const PhotoState* state_of(const SchemeStanding& standing, const std::string& frame) {
    auto at = standing.states.find(frame);
    return at == standing.states.end() ? nullptr : &at->second;
}

// Accepts null, so the result of a lookup can be passed straight in, and gives null for every
// state but Elsewhere.
const PhotoState::Elsewhere* elsewhere_of(const PhotoState* state) {
    return state ? std::get_if<PhotoState::Elsewhere>(&state->value) : nullptr;
}

// "new", "updated", "here", "elsewhere" or "updated-elsewhere".
wire::FrameState shown_state(const PhotoState* state) {
    using W = wire::FrameState;
    if (!state || std::holds_alternative<PhotoState::ToSend>(state->value)) return W::new_;
    if (std::holds_alternative<PhotoState::ToReplace>(state->value)) return W::updated;
    if (std::holds_alternative<PhotoState::Here>(state->value)) return W::here;
    // The three other states have returned by now, so the pointer is set. Only a changed photo is
    // told apart; the fares `stays` and `deleted` both show as plain elsewhere.
    return elsewhere_of(state)->fare == PhotoState::Elsewhere::Fare::changed ? W::updated_elsewhere : W::elsewhere;
}

std::optional<std::string> album_name(const Surveyed& reading, provider::AlbumId id) {
    auto at = reading.album_names.find(id);
    if (at == reading.album_names.end()) return std::nullopt;
    return at->second;
}

// Frames with their states, and the "new" and "updated" tallies over them.
struct Outline {
    std::vector<wire::FrameShown> frames;
    std::uint64_t fresh = 0;
    std::uint64_t updated = 0;
};

Outline outline(const SchemeStanding& standing, const std::vector<std::string>& names) {
    Outline out;
    out.frames.reserve(names.size());
    for (const std::string& name : names) {
        const wire::FrameState state = shown_state(state_of(standing, name));
        out.frames.push_back({.frame = name, .state = state});
        using W = wire::FrameState;
        if (state == W::new_) out.fresh += 1;
        // A photo changed in another album counts as updated too; here and plain elsewhere enter
        // neither tally.
        if (state == W::updated || state == W::updated_elsewhere) out.updated += 1;
    }
    return out;
}

wire::GroupPhotosShown group_photos(const SchemeStanding& standing, const Surveyed& reading, const AlbumCount& count) {
    Outline o = outline(standing, count.group_photos);
    std::optional<std::string> elsewhere;
    // Names one album for the whole group: that of the first frame, in order, whose other album
    // has a known name. A frame's Elsewhere state takes precedence over its `followed` entry, and
    // an album missing from `album_names` leaves the search running.
    for (const std::string& name : count.group_photos) {
        const PhotoState* state = state_of(standing, name);
        if (const auto* e = elsewhere_of(state)) {
            elsewhere = album_name(reading, e->album);
        } else if (auto followed = standing.followed.find(name); followed != standing.followed.end()) {
            elsewhere = album_name(reading, followed->second);
        }
        if (elsewhere) break;
    }
    return {.frames = std::move(o.frames),
            .new_ = sat::u32(o.fresh),
            .updated = sat::u32(o.updated),
            .elsewhere = std::move(elsewhere)};
}

wire::PersonShown person(const SchemeStanding& standing, const Surveyed& reading, const WhoseMap& whose,
                         const std::vector<std::string>& frames, provider::PasswordId password) {
    wire::PersonShown out;
    // A password absent from the map, say 41, is shown with "41" as both key and name.
    if (auto w = whose.find(password); w != whose.end()) {
        out.key = w->second.key;
        out.name = w->second.name;
    } else {
        out.key = std::to_string(password.value);
        out.name = std::to_string(password.value);
    }
    Outline o = outline(standing, frames);
    for (const std::string& name : frames) {
        if (const auto* e = elsewhere_of(state_of(standing, name))) {
            out.elsewhere = album_name(reading, e->album);
            if (out.elsewhere) break;
        }
    }
    out.frames = std::move(o.frames);
    out.new_ = sat::u32(o.fresh);
    out.updated = sat::u32(o.updated);
    return out;
}

wire::AlbumShown album(const AlbumStanding& standing_album, const SchemeStanding& standing, const Surveyed& reading,
                       const WhoseMap& whose, const std::vector<AlbumCount>& counts) {
    // Standing and count are joined on the lowercased name, so spellings that differ in case still
    // meet. The first match is taken; without one the album is still returned, with zero tallies
    // and no people or group photos.
    const std::string key = unicode::lowercase(standing_album.name);
    const AlbumCount* count = nullptr;
    for (const AlbumCount& c : counts) {
        if (unicode::lowercase(c.name) == key) {
            count = &c;
            break;
        }
    }
    // These tallies overlap and need not add up to `photos`. With one new frame, one that is here
    // and also followed, and one elsewhere that changed, photos is 3, fresh 1, here 1, updated 1
    // and elsewhere 2.
    std::uint64_t photos = 0, individual = 0, fresh = 0, updated = 0, here = 0, elsewhere = 0;
    std::vector<wire::PersonShown> people;
    std::optional<wire::GroupPhotosShown> groups;
    if (count) {
        photos = count->frames.size();
        for (const auto& [name, is_individual] : count->frames) {
            const PhotoState* state = state_of(standing, name);
            const auto* e = elsewhere_of(state);
            if (!state || std::holds_alternative<PhotoState::ToSend>(state->value))
                fresh += 1;
            else if (std::holds_alternative<PhotoState::ToReplace>(state->value))
                updated += 1;
            else if (std::holds_alternative<PhotoState::Here>(state->value))
                here += 1;
            else {
                elsewhere += 1;
                if (e->fare == PhotoState::Elsewhere::Fare::changed) updated += 1;
            }
            if (standing.followed.contains(name)) elsewhere += 1;
            // An individual photo whose state is Elsewhere is left out of this count.
            if (is_individual && !e) individual += 1;
        }
        if (!count->group_photos.empty()) groups = group_photos(standing, reading, *count);
        people.reserve(count->people.size());
        for (const auto& [frames, password] : count->people)
            people.push_back(person(standing, reading, whose, frames, password));
    }
    return {.name = standing_album.name,
            .existing = standing_album.id.has_value(),
            .forEveryone = standing_album.for_everyone,
            .photos = sat::u32(photos),
            .individual = sat::u32(individual),
            .new_ = sat::u32(fresh),
            .updated = sat::u32(updated),
            .here = sat::u32(here),
            .elsewhere = sat::u32(elsewhere),
            .people = std::move(people),
            .groupPhotos = std::move(groups)};
}

// A scheme's record, with the changes an upload under it would make.
struct SchemeDrawn {
    wire::SchemeShown shown;
    // The 64-bit count travels beside the record because the record's own is capped at 32 bits,
    // where two very large counts would compare equal.
    std::uint64_t changes = 0;
};

SchemeDrawn scheme(const SchemeStanding& standing, const std::vector<AlbumCount>& counts, const std::string& plan,
                   const Surveyed& reading, const WhoseMap& whose, bool selling) {
    std::vector<std::pair<std::string, wire::AlbumShown>> albums;
    albums.reserve(standing.albums.size());
    for (const AlbumStanding& a : standing.albums)
        albums.emplace_back(unicode::lowercase(a.name), album(a, standing, reading, whose, counts));
    // Sorted by lowercased name, not by the engine's order; being stable, the sort leaves albums
    // with equal keys as they came.
    std::stable_sort(albums.begin(), albums.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::uint64_t to_upload = 0, to_update = 0, to_delete = 0, already = 0;
    // Totals run over the scheme's states, one per frame name, rather than over the album tallies,
    // which can count a frame twice. Here a photo elsewhere lands in one total by its fare:
    // `stays` as already there, `changed` as an update, `deleted` as a deletion.
    for (const auto& [frame, state] : standing.states) {
        if (std::holds_alternative<PhotoState::ToSend>(state.value))
            to_upload += 1;
        else if (std::holds_alternative<PhotoState::ToReplace>(state.value))
            to_update += 1;
        else if (std::holds_alternative<PhotoState::Here>(state.value))
            already += 1;
        else {
            switch (std::get<PhotoState::Elsewhere>(state.value).fare) {
                case PhotoState::Elsewhere::Fare::stays:
                    already += 1;
                    break;
                case PhotoState::Elsewhere::Fare::changed:
                    to_update += 1;
                    break;
                case PhotoState::Elsewhere::Fare::deleted:
                    to_delete += 1;
                    break;
            }
        }
    }
    // Sending exactly the free amount fits: with 100 free, 100 passes and 101 does not. Free space
    // is ignored for unlimited storage.
    const bool fits = reading.storage.unlimited || standing.to_send <= reading.storage.free;
    std::vector<wire::AlbumShown> album_list;
    album_list.reserve(albums.size());
    for (auto& [key, a] : albums) album_list.push_back(std::move(a));
    return SchemeDrawn{.shown = {.fields = standing.fields.value_or(std::vector<std::string>{}),
                                 .albums = std::move(album_list),
                                 .toSend = sat::signed_of(standing.to_send),
                                 .toUpload = sat::u32(to_upload),
                                 .toUpdate = sat::u32(to_update),
                                 .toDelete = sat::u32(to_delete),
                                 .intoEveryone = into_everyone(standing.albums, reading.album_names),
                                 .already = sat::u32(already),
                                 .fits = fits,
                                 .changes = sat::u32(standing.changes),
                                 .print = sheet::sheet_print(plan, selling, fits, standing.states, standing.texts)},
                       .changes = standing.changes};
}

}  // namespace

std::vector<std::string> into_everyone(const std::vector<AlbumStanding>& albums,
                                       const std::map<provider::AlbumId, std::string>& names) {
    std::vector<std::string> out;
    for (const AlbumStanding& a : albums) {
        if (!a.for_everyone || !a.takes_a_person) continue;
        std::optional<std::string> platform;
        if (a.id)
            if (auto at = names.find(*a.id); at != names.end()) platform = at->second;
        // The standing's own name is used for an album without an id, or whose id `names` lacks.
        out.push_back(platform.value_or(a.name));
    }
    return out;
}

namespace sheet {

wire::UploadSheet shown(const Survey& survey, const Surveyed& reading, const std::optional<Ahead>& ahead) {
    const auto [photos, names] = survey.photos_and_names();
    const std::vector<std::vector<AlbumCount>> counts = survey.album_counts();
    const std::vector<std::string> plans = survey.plan_prints();
    const bool selling = !reading.planning;
    // The shortest list bounds the loop, so no index below runs past an end; surplus entries are
    // not drawn.
    const std::size_t n = std::min({reading.schemes.size(), counts.size(), plans.size()});
    std::vector<wire::SchemeShown> schemes;
    schemes.reserve(n);
    // Stays empty when every scheme needs at least as many changes as there are photos; the sheet
    // then opens on the richest scheme and `uploadedUnder` is left unset.
    std::optional<std::size_t> uploaded_under;
    std::uint64_t fewest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        SchemeDrawn s = scheme(reading.schemes[i], counts[i], plans[i], reading, survey.whose, selling);
        // A scheme qualifies only if its change count is below the photo count, and a tie keeps
        // the earlier one. With 10 photos and changes of 10, 4 and 4, index 1 is chosen; with no
        // photos none qualifies.
        if (s.changes < photos && (!uploaded_under || s.changes < fewest)) {
            uploaded_under = i;
            fewest = s.changes;
        }
        schemes.push_back(std::move(s.shown));
    }
    std::vector<wire::SheetTile> tiles;
    tiles.reserve(survey.tiles.size());
    for (const auto& [frame, tile] : survey.tiles) tiles.push_back({.frame = frame, .tile = tile});
    // A sheet holds a few schemes, never 2^32 of them.
    const auto index = [](std::size_t i) { return static_cast<std::uint32_t>(i); };
    return {.photos = sat::u32(photos),
            .names = sat::u32(names),
            .schemes = std::move(schemes),
            .opensOn = index(uploaded_under ? *uploaded_under : survey.richest()),
            .uploadedUnder = uploaded_under ? std::optional(index(*uploaded_under)) : std::nullopt,
            .raws = reading.raws,
            .storage = {.used = sat::signed_of(reading.storage.used),
                        .allowed = sat::signed_of(reading.storage.allowed),
                        .free = sat::signed_of(reading.storage.free),
                        .unlimited = reading.storage.unlimited},
            .tiles = std::move(tiles),
            .selling = selling,
            .ahead = ahead ? std::optional<wire::Ahead>(
                                 {.jobs = sat::u32(ahead->jobs), .bytes = sat::signed_of(ahead->bytes)})
                           : std::nullopt};
}

}  // namespace sheet

}  // namespace zev::upload::confirm
