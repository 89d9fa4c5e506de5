#pragma once

// Album schemes: how a job's photos are split into albums on the photo
// platform, one album for the whole job or one per value of a run of roster
// fields, and the album name a photo takes from the subject it is delivered
// to (a group photo from its group's anchor). Names only; pure.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/match/plan.hpp"
#include "core/roster/group_photo.hpp"
#include "core/roster/roster.hpp"

namespace zev::matching {

// One album per value of `fields`: a contiguous run of the rules' album
// fields, in their order, never empty.
struct FieldScheme {
    roster::Upload upload;
    std::vector<std::string> fields;

    // Every run of the rules' album fields: shorter runs first, runs of one
    // length from left to right. Nothing without album fields.
    static std::vector<FieldScheme> offered(const roster::Upload& upload);
    friend bool operator==(const FieldScheme&, const FieldScheme&) = default;
};

struct AlbumScheme {
    struct One {  // every photo of the job in one album
        friend bool operator==(const One&, const One&) = default;
    };
    std::variant<One, FieldScheme> value;

    // The album `subject` goes into: its first non-blank value on each of the
    // scheme's fields (untrimmed), joined by the separator and stored as the
    // platform stores names; none under One or when no field gives a value.
    std::optional<std::string> album_of(const roster::Subject& subject) const;
    friend bool operator==(const AlbumScheme&, const AlbumScheme&) = default;
};

// The album chosen for one photo; none: no album of its own under the scheme.
using AlbumChoice = std::optional<std::string>;

// One entry per delivered photo: the album of the smallest subject id it is
// delivered to; none where that subject is not among `subjects`.
std::map<std::string, AlbumChoice> frame_albums(const AlbumScheme& scheme, std::span<const Delivery> deliveries,
                                                std::span<const roster::Subject> subjects);

// One entry per group photo whose group reads against `roster` and whose
// anchor is among `subjects`: the anchor's album.
std::map<std::string, AlbumChoice> group_albums(const AlbumScheme& scheme, std::span<const GroupPhoto> group_photos,
                                                const roster::GroupRoster& roster,
                                                std::span<const roster::Subject> subjects);

}  // namespace zev::matching
