#pragma once

// The commit service (`Commits`), where one job's commit files lie
// (`Inputs`), and `load`: everything a commit, a readiness reading or an
// upload's delivered counts know of one job, read in a fixed order from this
// machine's files, or the first refusal met. Never talks to the platform.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/clock/phones.hpp"
#include "core/domain/ids.hpp"
#include "core/match/plan.hpp"
#include "core/roster/roster.hpp"
#include "core/sealed/envelope.hpp"
#include "desktop/src/commit/records.hpp"
#include "desktop/src/commit/rules.hpp"
#include "desktop/src/calibration/calibration.hpp"
#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/scan/disk.hpp"
#include "desktop/src/scan/operator_lines.hpp"
#include "desktop/src/scan/scans.hpp"
#include "desktop/src/photo/tag.hpp"

namespace zev::commit {

struct Inputs {
    // None for a login that cannot name a folder (nothing is then read).
    std::optional<scan_dir::ScanDir> scan_dir;
    std::filesystem::path roster_cache;
    scan::Where layout;
    std::string login;
    Limits limits;
    sealed::SealingKey sealing_key;
    JobId job;
};

// The application-wide commit service: the data-directory layout, nothing else.
class Commits {
public:
    explicit Commits(scan::Where layout) : layout_(std::move(layout)) {}
    const scan::Where& layout() const { return layout_; }

    // Paths and copies only; touches no file.
    Inputs inputs(std::string login, const sealed::SealingKey& key, JobId job, Limits limits) const;

private:
    scan::Where layout_;
};

// The matcher's plan and the plan after the operator's standing decisions.
struct MadePlans {
    matching::AssignmentPlan matched;
    matching::AssignmentPlan adjudicated;
};
using Plans = std::expected<MadePlans, matching::Refusal>;

struct Loaded {
    bool first_commit = false;
    std::int64_t first_scan_ms = 0;
    std::optional<StudioId> studio;
    std::map<SubjectId, std::string> names;
    std::vector<roster::Subject> subjects;
    std::vector<DimensionField> arrangement;
    std::vector<roster::GroupDimension> dimensions;
    Plans plans = std::unexpected(matching::Refusal{});
    std::uint64_t devices = 0;
    scan::CodeReadinessDto codes;
    std::uint64_t committed = 0;
    Limits limits;
    std::vector<scan::Decision> decisions;
    scan::Logical logical;
    // The job's source catalog as `load` read it; without one the reading
    // looks for the catalog itself.
    std::optional<scan::Catalog> catalog;
    WrittenState written;
    scan_dir::ScanDir scan_dir = scan_dir::ScanDir::at({});
    std::filesystem::path folder;
};

// Opens the job's sealed caches for the tags from the store.
class StoredTagCaches final : public photo::TagCaches {
public:
    std::optional<sealed::codes_cache::CachedCodes> codes(const std::filesystem::path& account_folder,
                                                          const sealed::SealingKey& key, std::string_view account,
                                                          JobId job) const override;
    std::optional<photo::HeldRoster> roster(const std::filesystem::path& account_folder, const sealed::SealingKey& key,
                                            std::string_view account, JobId job) const override;
};

struct Planned {
    std::uint64_t devices = 0;
    scan::CodeReadinessDto codes;
    Plans plans;
};

// Matching and planning of a read job.
std::expected<Planned, CommitRefusal> planned(JobId job, const scan::Logical& logical, const clock::Phones& phones,
                                              const clock::Calibrated& calibrated, const photo::Tagging& tagging,
                                              const std::vector<scan::Decision>& decisions,
                                              std::optional<std::uint32_t> ceiling);

// `for_upload`: plan with the subject ceiling (the delivered counts only).
std::expected<Loaded, CommitRefusal> load(const Inputs& inputs, const clock::Phones& phones, bool for_upload);

}  // namespace zev::commit
