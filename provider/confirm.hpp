#pragma once

// Building a confirmed upload from a job's plan: which photos go, into which
// album, filed under which access codes, at which place, and which raw files
// are left out. Pure: the scan's rows and the upload record are reached
// through the two lookups the caller hands in.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/match/plan.hpp"
#include "core/roster/group_photo.hpp"
#include "core/roster/listing.hpp"
#include "core/roster/roster.hpp"
#include "provider/values.hpp"

namespace zev::provider {

// The container of a scan row, as the confirmation needs it.
enum class RowKind : std::uint8_t { jpeg, png, other };

struct ConfirmInputs {
    JobId job;                                           // the delivered reading's job
    JobId surveyed;                                      // the survey's job
    std::span<const matching::Delivery> deliveries;      // the plan's deliveries
    std::span<const matching::GroupPhoto> group_photos;  // the plan's group photos
    std::span<const roster::Subject> subjects;           // the roster's subjects
    std::span<const roster::GroupDimension> dimensions;  // the roster's group dimensions
    std::span<const roster::Listed> listing;             // the roster listing (`Listed::everyone`)
    std::span<const roster::GroupPhotoField> photo_fields;
    std::optional<DimensionField> scope_field;  // "Institution"
    std::span<const JobPassword> passwords;     // the job's photo passwords as the survey read them
    std::vector<std::string> scheme;            // the album scheme's fields; empty: one album
    roster::Upload rules;
    std::string folder_name;
    // A scan name's row kind; none where the scan holds no row of that name.
    std::function<std::optional<RowKind>(std::string_view)> kind_of;
    // An album name's highest place in the job's upload record (0 for none).
    std::function<std::uint32_t(std::string_view)> highest_place;
};

// The confirmed upload of the plan under the scheme, or why not: another job
// (the two job ids differ), a blank name (the stored folder name or an album
// name is blank once trimmed), or unsettled (frames without a scan row, and
// people without exactly one active password or not on the listing).
// `ConfirmedUpload::confirm` is this function.
std::expected<ConfirmedUpload, UploadRefusal> confirm_upload(const ConfirmInputs& in);

}  // namespace zev::provider
