/*
 * Turns roster values into album names. `offered` lists the field runs a scheme can use,
 * `album_of` builds one name from one subject, and the two map builders reduce a photo to a single
 * subject and hand it to `album_of`. An entry with an empty choice is not the same as no entry.
 */
#include "core/match/album.hpp"

#include "core/domain/group.hpp"
#include "core/unicode/unicode.hpp"

namespace zev::matching {

std::vector<FieldScheme> FieldScheme::offered(const roster::Upload& upload) {
    std::vector<FieldScheme> out;
    const auto& fields = upload.album_fields;
    // Fields a, b, c give a, b, c, ab, bc, abc: n(n+1)/2 schemes, each holding `upload` as well as
    // its run.
    for (std::size_t length = 1; length <= fields.size(); ++length)
        for (std::size_t start = 0; start + length <= fields.size(); ++start)
            out.push_back(FieldScheme{upload,
                                      {fields.begin() + static_cast<std::ptrdiff_t>(start),
                                       fields.begin() + static_cast<std::ptrdiff_t>(start + length)}});
    return out;
}

std::optional<std::string> AlbumScheme::album_of(const roster::Subject& subject) const {
    const auto* scheme = std::get_if<FieldScheme>(&value);
    if (!scheme) return std::nullopt;
    std::string joined;
    bool any = false;
    for (const auto& field : scheme->fields) {
        for (const auto& group : subject.groups) {
            // A blank value does not end the search, so a later group on the same field can still
            // supply one; the break stops at the first that does. A field without a value adds no
            // separator: 3B, nothing and Red joined by a dash give 3B-Red.
            if (group.field != field || unicode::is_blank(group.value)) continue;
            if (any) joined += scheme->upload.separator;
            joined += group.value;
            any = true;
            break;
        }
    }
    if (!any) return std::nullopt;
    return scheme->upload.stored_name(joined);
}

std::map<std::string, AlbumChoice> frame_albums(const AlbumScheme& scheme, std::span<const Delivery> deliveries,
                                                std::span<const roster::Subject> subjects) {
    std::map<std::string, SubjectId> subject_of;
    for (const auto& d : deliveries) {
        auto [it, fresh] = subject_of.try_emplace(d.frame, d.subject);
        // Ids decide, not delivery order: deliveries to 9, 4 and 6 give 4.
        if (!fresh && d.subject < it->second) it->second = d.subject;
    }
    std::map<SubjectId, const roster::Subject*> by_id;
    for (const auto& s : subjects) by_id.try_emplace(s.id, &s);
    std::map<std::string, AlbumChoice> out;
    for (const auto& [frame, id] : subject_of) {
        auto it = by_id.find(id);
        out.emplace(frame, it == by_id.end() ? AlbumChoice{} : scheme.album_of(*it->second));
    }
    return out;
}

std::map<std::string, AlbumChoice> group_albums(const AlbumScheme& scheme, std::span<const GroupPhoto> group_photos,
                                                const roster::GroupRoster& roster,
                                                std::span<const roster::Subject> subjects) {
    std::map<std::string, AlbumChoice> out;
    for (const auto& photo : group_photos) {
        if (!roster.resolve(photo.group)) continue;
        auto anchor =
            std::ranges::find_if(subjects, [&](const roster::Subject& s) { return s.id == photo.group.anchor; });
        if (anchor == subjects.end()) continue;
        // A frame listed twice takes its last entry that gets this far; skipped photos leave no
        // key.
        out.insert_or_assign(photo.frame, scheme.album_of(*anchor));
    }
    return out;
}

}  // namespace zev::matching
