#include "desktop/src/upload/confirm/sheet.hpp"

#include <algorithm>
#include <limits>

#include "core/domain/unicode.hpp"
#include "desktop/src/ipc/contract.hpp"
#include "wire/records.hpp"

namespace zev::upload {

namespace {

std::uint32_t capped(std::uint64_t n) {
    return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                         : static_cast<std::uint32_t>(n);
}

const PhotoState* state_of(const SchemeStanding& standing, const std::string& frame) {
    auto at = standing.states.find(frame);
    return at == standing.states.end() ? nullptr : &at->second;
}

const PhotoState::Elsewhere* elsewhere_of(const PhotoState* state) {
    return state ? std::get_if<PhotoState::Elsewhere>(&state->value) : nullptr;
}

// "new", "updated", "here", "elsewhere" or "updated-elsewhere".
contract::Word<contract::FrameState> shown_state(const PhotoState* state) {
    using W = contract::FrameState;
    if (!state || std::holds_alternative<PhotoState::ToSend>(state->value)) return W::new_;
    if (std::holds_alternative<PhotoState::ToReplace>(state->value)) return W::updated;
    if (std::holds_alternative<PhotoState::Here>(state->value)) return W::here;
    return elsewhere_of(state)->fare == PhotoState::Elsewhere::Fare::changed ? W::updated_elsewhere : W::elsewhere;
}

std::optional<std::string> album_name(const Surveyed& reading, AlbumId id) {
    auto at = reading.album_names.find(id);
    if (at == reading.album_names.end()) return std::nullopt;
    return at->second;
}

// Frames with their states, and the "new" and "updated" tallies over them.
struct Outline {
    json::Out frames = json::Out::array();
    std::uint64_t fresh = 0;
    std::uint64_t updated = 0;
};

Outline outline(const SchemeStanding& standing, const std::vector<std::string>& names) {
    Outline out;
    for (const std::string& name : names) {
        const contract::Word<contract::FrameState> state = shown_state(state_of(standing, name));
        contract::Object<contract::FrameShown> frame;
        frame[contract::FrameShown::frame] = name;
        frame[contract::FrameShown::state] = contract::out(state);
        out.frames.push_back(std::move(frame).done());
        using W = contract::FrameState;
        if (state.text == W::new_.text) out.fresh += 1;
        if (state.text == W::updated.text || state.text == W::updated_elsewhere.text) out.updated += 1;
    }
    return out;
}

json::Out group_photos(const SchemeStanding& standing, const Surveyed& reading, const AlbumCount& count) {
    Outline o = outline(standing, count.group_photos);
    std::optional<std::string> elsewhere;
    for (const std::string& name : count.group_photos) {
        const PhotoState* state = state_of(standing, name);
        if (const auto* e = elsewhere_of(state)) {
            elsewhere = album_name(reading, e->album);
        } else if (auto followed = standing.followed.find(name); followed != standing.followed.end()) {
            elsewhere = album_name(reading, followed->second);
        }
        if (elsewhere) break;
    }
    contract::Object<contract::GroupPhotosShown> out;
    out[contract::GroupPhotosShown::frames] = std::move(o.frames);
    out[contract::GroupPhotosShown::new_] = capped(o.fresh);
    out[contract::GroupPhotosShown::updated] = capped(o.updated);
    out[contract::GroupPhotosShown::elsewhere] = wire::to_json(elsewhere);
    return std::move(out).done();
}

json::Out person(const SchemeStanding& standing, const Surveyed& reading, const WhoseMap& whose,
                 const std::vector<std::string>& frames, PasswordId password) {
    contract::Object<contract::PersonShown> out;
    if (auto w = whose.find(password); w != whose.end()) {
        out[contract::PersonShown::key] = w->second.key;
        out[contract::PersonShown::name] = w->second.name;
    } else {
        out[contract::PersonShown::key] = std::to_string(password.value);
        out[contract::PersonShown::name] = std::to_string(password.value);
    }
    Outline o = outline(standing, frames);
    std::optional<std::string> elsewhere;
    for (const std::string& name : frames) {
        if (const auto* e = elsewhere_of(state_of(standing, name))) {
            elsewhere = album_name(reading, e->album);
            if (elsewhere) break;
        }
    }
    out[contract::PersonShown::frames] = std::move(o.frames);
    out[contract::PersonShown::new_] = capped(o.fresh);
    out[contract::PersonShown::updated] = capped(o.updated);
    out[contract::PersonShown::elsewhere] = wire::to_json(elsewhere);
    return std::move(out).done();
}

json::Out album(const AlbumStanding& standing_album, const SchemeStanding& standing, const Surveyed& reading,
                const WhoseMap& whose, const std::vector<AlbumCount>& counts) {
    const std::string key = unicode::lowercase(standing_album.name);
    const AlbumCount* count = nullptr;
    for (const AlbumCount& c : counts) {
        if (unicode::lowercase(c.name) == key) {
            count = &c;
            break;
        }
    }
    std::uint64_t photos = 0, individual = 0, fresh = 0, updated = 0, here = 0, elsewhere = 0;
    json::Out people = json::Out::array();
    json::Out groups = nullptr;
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
            if (is_individual && !e) individual += 1;
        }
        if (!count->group_photos.empty()) groups = group_photos(standing, reading, *count);
        for (const auto& [frames, password] : count->people)
            people.push_back(person(standing, reading, whose, frames, password));
    }
    contract::Object<contract::AlbumShown> out;
    out[contract::AlbumShown::name] = standing_album.name;
    out[contract::AlbumShown::existing] = standing_album.id.has_value();
    out[contract::AlbumShown::forEveryone] = standing_album.for_everyone;
    out[contract::AlbumShown::photos] = capped(photos);
    out[contract::AlbumShown::individual] = capped(individual);
    out[contract::AlbumShown::new_] = capped(fresh);
    out[contract::AlbumShown::updated] = capped(updated);
    out[contract::AlbumShown::here] = capped(here);
    out[contract::AlbumShown::elsewhere] = capped(elsewhere);
    out[contract::AlbumShown::people] = std::move(people);
    out[contract::AlbumShown::groupPhotos] = std::move(groups);
    return std::move(out).done();
}

struct SchemeShown {
    json::Out json;
    std::uint64_t changes = 0;
};

SchemeShown scheme(const SchemeStanding& standing, const std::vector<AlbumCount>& counts, const std::string& plan,
                   const Surveyed& reading, const WhoseMap& whose, bool selling) {
    std::vector<std::pair<std::string, json::Out>> albums;
    for (const AlbumStanding& a : standing.albums)
        albums.emplace_back(unicode::lowercase(a.name), album(a, standing, reading, whose, counts));
    std::stable_sort(albums.begin(), albums.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::uint64_t to_upload = 0, to_update = 0, to_delete = 0, already = 0;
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
    const bool fits = reading.storage.unlimited || standing.to_send <= reading.storage.free;
    contract::Object<contract::SchemeShown> out;
    out[contract::SchemeShown::fields] = standing.fields.value_or(std::vector<std::string>{});
    json::Out album_list = json::Out::array();
    for (auto& [key, a] : albums) album_list.push_back(std::move(a));
    out[contract::SchemeShown::albums] = std::move(album_list);
    out[contract::SchemeShown::toSend] = standing.to_send;
    out[contract::SchemeShown::toUpload] = capped(to_upload);
    out[contract::SchemeShown::toUpdate] = capped(to_update);
    out[contract::SchemeShown::toDelete] = capped(to_delete);
    out[contract::SchemeShown::intoEveryone] = into_everyone(standing.albums, reading.album_names);
    out[contract::SchemeShown::already] = capped(already);
    out[contract::SchemeShown::fits] = fits;
    out[contract::SchemeShown::changes] = capped(standing.changes);
    out[contract::SchemeShown::print] = sheet::sheet_print(plan, selling, fits, standing.states, standing.texts);
    return SchemeShown{std::move(out).done(), standing.changes};
}

}  // namespace

std::vector<std::string> into_everyone(const std::vector<AlbumStanding>& albums,
                                       const std::map<AlbumId, std::string>& names) {
    std::vector<std::string> out;
    for (const AlbumStanding& a : albums) {
        if (!a.for_everyone || !a.takes_a_person) continue;
        std::optional<std::string> platform;
        if (a.id)
            if (auto at = names.find(*a.id); at != names.end()) platform = at->second;
        out.push_back(platform.value_or(a.name));
    }
    return out;
}

namespace sheet {

json::Out shown(const Survey& survey, const Surveyed& reading, const std::optional<Ahead>& ahead) {
    const auto [photos, names] = survey.photos_and_names();
    const std::vector<std::vector<AlbumCount>> counts = survey.album_counts();
    const std::vector<std::string> plans = survey.plan_prints();
    const bool selling = !reading.planning;
    const std::size_t n = std::min({reading.schemes.size(), counts.size(), plans.size()});
    json::Out schemes = json::Out::array();
    std::optional<std::size_t> uploaded_under;
    std::uint64_t fewest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        SchemeShown s = scheme(reading.schemes[i], counts[i], plans[i], reading, survey.whose, selling);
        if (s.changes < photos && (!uploaded_under || s.changes < fewest)) {
            uploaded_under = i;
            fewest = s.changes;
        }
        schemes.push_back(std::move(s.json));
    }
    contract::Object<contract::UploadSheet> out;
    out[contract::UploadSheet::photos] = capped(photos);
    out[contract::UploadSheet::names] = capped(names);
    out[contract::UploadSheet::schemes] = std::move(schemes);
    out[contract::UploadSheet::opensOn] = uploaded_under ? *uploaded_under : survey.richest();
    out[contract::UploadSheet::uploadedUnder] = uploaded_under ? json::Out(*uploaded_under) : json::Out(nullptr);
    out[contract::UploadSheet::raws] = reading.raws;
    contract::Object<contract::SheetStorage> storage;
    storage[contract::SheetStorage::used] = reading.storage.used;
    storage[contract::SheetStorage::allowed] = reading.storage.allowed;
    storage[contract::SheetStorage::free] = reading.storage.free;
    storage[contract::SheetStorage::unlimited] = reading.storage.unlimited;
    out[contract::UploadSheet::storage] = std::move(storage).done();
    json::Out tiles = json::Out::array();
    for (const auto& [frame, tile] : survey.tiles) {
        contract::Object<contract::SheetTile> t;
        t[contract::SheetTile::frame] = frame;
        t[contract::SheetTile::tile] = tile;
        tiles.push_back(std::move(t).done());
    }
    out[contract::UploadSheet::tiles] = std::move(tiles);
    out[contract::UploadSheet::selling] = selling;
    if (ahead) {
        contract::Object<contract::Ahead> a;
        a[contract::Ahead::jobs] = capped(ahead->jobs);
        a[contract::Ahead::bytes] = ahead->bytes;
        out[contract::UploadSheet::ahead] = std::move(a).done();
    } else {
        out[contract::UploadSheet::ahead] = nullptr;
    }
    return std::move(out).done();
}

}  // namespace sheet

}  // namespace zev::upload
