#pragma once

// One job's reading of its sealed roster and journals, as the subjects page
// draws it: the rows, dimensions, taps, flags and merged log this machine's
// files gave, the group names over them and the view drawn for a question.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/ids.hpp"
#include "core/domain/subject_ref.hpp"
#include "core/event/merge.hpp"
#include "core/event/timeline.hpp"
#include "core/match/photos_view.hpp"
#include "core/roster/drawing.hpp"
#include "core/roster/group_photo.hpp"
#include "core/roster/listing.hpp"
#include "core/sealed/envelope.hpp"
#include "desktop/src/jobs/subjects_view.hpp"
#include "directory/colleagues/colleagues.hpp"

namespace zev::jobs {

using DeviceKey = std::array<std::uint8_t, 33>;

// The platform's group-photo fields ("group" reading "Group", "teacher"
// reading "Teacher") and its scope dimension ("Institution"): the same for
// every job.
const std::vector<roster::GroupPhotoField>& group_photo_fields();
const DimensionField& scope_dimension();

// The group names of a held reading, with copies of its rows and dimensions
// so they outlive the lock they were taken under.
struct HeldGroupNames {
    std::vector<roster::Listed> listed;
    std::vector<roster::GroupDimension> dimensions;
    std::vector<roster::GroupPhotoField> photo_fields;
    std::optional<std::string> scope_field;
    JobId job;
    std::int64_t pulled_at_ms = 0;

    // The names over this value's copies; valid while it lives unchanged.
    matching::GroupNames names() const;
};

// The names over borrowed rows and dimensions.
matching::GroupNames group_names_over(std::span<const roster::Listed> listed,
                                      std::span<const roster::GroupDimension> dimensions, JobId job);

// One job's subjects as this machine's files gave them.
struct Opened {
    std::optional<StudioId> studio;
    std::string login;
    std::vector<roster::Listed> listed;  // roster order, no walk-ups
    std::vector<roster::GroupDimension> dimensions;
    directory::Colleagues colleagues;
    std::optional<event::MergedLog> log;
    std::optional<std::string> device;  // this machine's device id text
    JournalsRead journals;              // "read" carries unnamed 0 here
    JobId job;
    std::int64_t pulled_at_ms = 0;
    roster::drawing::TapCounts taps;
    roster::drawing::StandingKinds flags;
    // What every drawing of this reading shares; made by `prepare`, and made
    // afresh by each drawing while absent.
    std::shared_ptr<const roster::drawing::Prepared> prepared;

    void prepare();
    HeldGroupNames group_names() const;
    // Every reference a row is filed under, mapped to its row key; a
    // reference two rows stand for maps to the later row's key.
    std::map<SubjectRef, std::string> row_keys() const;
    // The row's entries; empty without a merged log.
    std::vector<event::SubjectEntry> timeline_for(const roster::Listed& row) const;
    // The display name of a person: the own entry's for the own id, else the
    // unexpired directory's member of this reading's studio; else none.
    std::optional<std::string> colleague(std::string_view person, std::int64_t now_ms) const;
};

// The view drawn from a reading for a question; pure.
SubjectsView drawn(const Opened& opened, const Asked& asked);

// Where a reading's journals are: this machine's journal directory of the job
// and its device id text.
struct JournalPlace {
    std::filesystem::path directory;
    std::string device;
};

using Reading = std::expected<Opened, SubjectsRefusal>;

// Reads the sealed roster, then the journals (blocking). A roster fault
// refuses; a journal that will not read leaves the names with journals
// "could-not-be-read" and no taps or flags.
Reading read_both(const std::filesystem::path& roster, const std::optional<JournalPlace>& journals, std::string login,
                  const sealed::SealingKey& key, JobId job, directory::Colleagues colleagues);

}  // namespace zev::jobs
