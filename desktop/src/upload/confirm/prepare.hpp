#pragma once

// Preparing a job's upload under one album scheme (`confirm::prepared`): the
// confirmed upload of what the plan delivers, where each photo is read from,
// and the usage counts.
//
// What the plan delivers is the commit's reading; until that is built here,
// `Delivered` holds the part of it the preparation reads.

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/match/plan.hpp"
#include "core/roster/group_photo.hpp"
#include "core/roster/roster.hpp"
#include "desktop/src/scan/disk.hpp"
#include "desktop/src/scan/photo_row.hpp"
#include "desktop/src/upload/confirm/prepared.hpp"
#include "desktop/src/upload/confirm/survey.hpp"
#include "desktop/src/upload_record/record.hpp"

namespace zev::upload::confirm {

// What a job's plan delivers, as the confirmation reads it.
struct Delivered {
    JobId job;
    std::filesystem::path folder;  // the folder the job's photos were bound from
    std::filesystem::path scan_dir;
    std::vector<matching::Delivery> deliveries;
    std::vector<matching::GroupPhoto> group_photos;
    std::vector<roster::Subject> subjects;
    std::vector<roster::GroupDimension> dimensions;
    std::map<std::string, scan::PhotoRow> rows;  // the scan's rows by frame name
    std::map<SubjectId, std::string> names;      // people by the reading, given name first
    std::optional<StudioId> studio;
    std::optional<Counted> usage;
    std::vector<std::string> fields;  // the names' fields, in their order
};

// The platform's naming rules and group-photo fields.
struct Platform {
    roster::Upload rules;
    std::vector<roster::GroupPhotoField> group_photo_fields;
};

// The prepared upload of `delivered` under `scheme`, with no press; or
// OtherJob, Unsettled or Unusable. Reads the scan file and the source catalog.
std::expected<Prepared, NotConfirmed> prepared(JobId job, const Delivered& delivered, const Survey& survey,
                                               std::span<const provider::JobPassword> passwords,
                                               std::vector<std::string> scheme, const ledger::Record& record,
                                               const Platform& platform);

}  // namespace zev::upload::confirm
