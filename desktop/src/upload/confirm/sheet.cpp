#include "desktop/src/upload/confirm/sheet.hpp"

#include <algorithm>
#include <limits>

#include "core/domain/unicode.hpp"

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
std::string_view shown_state(const PhotoState* state) {
    if (!state || std::holds_alternative<PhotoState::ToSend>(state->value)) return "new";
    if (std::holds_alternative<PhotoState::ToReplace>(state->value)) return "updated";
    if (std::holds_alternative<PhotoState::Here>(state->value)) return "here";
    return elsewhere_of(state)->fare == PhotoState::Elsewhere::Fare::changed ? "updated-elsewhere" : "elsewhere";
}

std::optional<std::string> album_name(const Surveyed& reading, AlbumId id) {
    auto at = reading.album_names.find(id);
    if (at == reading.album_names.end()) return std::nullopt;
    return at->second;
}

json::Out optional_text(const std::optional<std::string>& text) { return text ? json::Out(*text) : json::Out(nullptr); }

// Frames with their states, and the "new" and "updated" tallies over them.
struct Outline {
    json::Out frames = json::Out::array();
    std::uint64_t fresh = 0;
    std::uint64_t updated = 0;
};

Outline outline(const SchemeStanding& standing, const std::vector<std::string>& names) {
    Outline out;
    for (const std::string& name : names) {
        const std::string_view state = shown_state(state_of(standing, name));
        json::Out frame = json::Out::object();
        frame["frame"] = name;
        frame["state"] = std::string(state);
        out.frames.push_back(std::move(frame));
        if (state == "new") out.fresh += 1;
        if (state == "updated" || state == "updated-elsewhere") out.updated += 1;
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
    json::Out out = json::Out::object();
    out["frames"] = std::move(o.frames);
    out["new"] = capped(o.fresh);
    out["updated"] = capped(o.updated);
    out["elsewhere"] = optional_text(elsewhere);
    return out;
}

json::Out person(const SchemeStanding& standing, const Surveyed& reading, const WhoseMap& whose,
                 const std::vector<std::string>& frames, PasswordId password) {
    json::Out out = json::Out::object();
    if (auto w = whose.find(password); w != whose.end()) {
        out["key"] = w->second.key;
        out["name"] = w->second.name;
    } else {
        out["key"] = std::to_string(password.value);
        out["name"] = std::to_string(password.value);
    }
    Outline o = outline(standing, frames);
    std::optional<std::string> elsewhere;
    for (const std::string& name : frames) {
        if (const auto* e = elsewhere_of(state_of(standing, name))) {
            elsewhere = album_name(reading, e->album);
            if (elsewhere) break;
        }
    }
    out["frames"] = std::move(o.frames);
    out["new"] = capped(o.fresh);
    out["updated"] = capped(o.updated);
    out["elsewhere"] = optional_text(elsewhere);
    return out;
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
            if (!state || std::holds_alternative<PhotoState::ToSend>(state->value)) fresh += 1;
            else if (std::holds_alternative<PhotoState::ToReplace>(state->value)) updated += 1;
            else if (std::holds_alternative<PhotoState::Here>(state->value)) here += 1;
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
    json::Out out = json::Out::object();
    out["name"] = standing_album.name;
    out["existing"] = standing_album.id.has_value();
    out["forEveryone"] = standing_album.for_everyone;
    out["photos"] = capped(photos);
    out["individual"] = capped(individual);
    out["new"] = capped(fresh);
    out["updated"] = capped(updated);
    out["here"] = capped(here);
    out["elsewhere"] = capped(elsewhere);
    out["people"] = std::move(people);
    out["groupPhotos"] = std::move(groups);
    return out;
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
        if (std::holds_alternative<PhotoState::ToSend>(state.value)) to_upload += 1;
        else if (std::holds_alternative<PhotoState::ToReplace>(state.value)) to_update += 1;
        else if (std::holds_alternative<PhotoState::Here>(state.value)) already += 1;
        else {
            switch (std::get<PhotoState::Elsewhere>(state.value).fare) {
                case PhotoState::Elsewhere::Fare::stays: already += 1; break;
                case PhotoState::Elsewhere::Fare::changed: to_update += 1; break;
                case PhotoState::Elsewhere::Fare::deleted: to_delete += 1; break;
            }
        }
    }
    const bool fits = reading.storage.unlimited || standing.to_send <= reading.storage.free;
    json::Out out = json::Out::object();
    out["fields"] = standing.fields.value_or(std::vector<std::string>{});
    json::Out album_list = json::Out::array();
    for (auto& [key, a] : albums) album_list.push_back(std::move(a));
    out["albums"] = std::move(album_list);
    out["toSend"] = standing.to_send;
    out["toUpload"] = capped(to_upload);
    out["toUpdate"] = capped(to_update);
    out["toDelete"] = capped(to_delete);
    out["intoEveryone"] = into_everyone(standing.albums, reading.album_names);
    out["already"] = capped(already);
    out["fits"] = fits;
    out["changes"] = capped(standing.changes);
    out["print"] = sheet::sheet_print(plan, selling, fits, standing.states, standing.texts);
    return SchemeShown{std::move(out), standing.changes};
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
    json::Out out = json::Out::object();
    out["photos"] = capped(photos);
    out["names"] = capped(names);
    out["schemes"] = std::move(schemes);
    out["opensOn"] = uploaded_under ? *uploaded_under : survey.richest();
    out["uploadedUnder"] = uploaded_under ? json::Out(*uploaded_under) : json::Out(nullptr);
    out["raws"] = reading.raws;
    json::Out storage = json::Out::object();
    storage["used"] = reading.storage.used;
    storage["allowed"] = reading.storage.allowed;
    storage["free"] = reading.storage.free;
    storage["unlimited"] = reading.storage.unlimited;
    out["storage"] = std::move(storage);
    json::Out tiles = json::Out::array();
    for (const auto& [frame, tile] : survey.tiles) {
        json::Out t = json::Out::object();
        t["frame"] = frame;
        t["tile"] = tile;
        tiles.push_back(std::move(t));
    }
    out["tiles"] = std::move(tiles);
    out["selling"] = selling;
    if (ahead) {
        json::Out a = json::Out::object();
        a["jobs"] = capped(ahead->jobs);
        a["bytes"] = ahead->bytes;
        out["ahead"] = std::move(a);
    } else {
        out["ahead"] = nullptr;
    }
    return out;
}

}  // namespace sheet

}  // namespace zev::upload
