#pragma once

// The commit's small shared rules over the assignment plan, the scan's rows,
// the ledger's rows and the written state: the plan as a map from photo to
// subjects (`delivered_to`), holding out photos over the code limit
// (`coded`), the photos the writer cannot write into (`not_jpeg`, `raws`),
// the over-limit record (`over_code_limit`), a photo whose codes are already
// out (`cleared`), a file of a hidden photo (`hidden_at`) and a write that no
// longer matches the plan (`Written::stale`).

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/domain/ids.hpp"
#include "core/match/plan.hpp"
#include "core/domain/frame_codes.hpp"
#include "desktop/src/commit/records.hpp"
#include "desktop/src/ledger/ledger.hpp"
#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/scan/photo_row.hpp"

namespace zev::commit {

// What the ledger says one photo file carries.
struct Written {
    // Whose codes the file carries; empty: none of Zev's; none: the write
    // did not record them.
    std::optional<std::set<SubjectId>> subjects;
    std::int64_t at_ms = 0;

    // Recorded subjects: whether they differ from `now`. Otherwise whether
    // `decided_at_ms` is given and later than the write.
    bool stale(const std::set<SubjectId>& now, std::optional<std::int64_t> decided_at_ms) const;
    friend bool operator==(const Written&, const Written&) = default;
};

// File path relative to the scan folder, as text, to what it carries.
using WrittenState = std::map<std::string, Written>;

// (frame name, subjects named), ascending frame name.
using OverLimit = std::vector<std::pair<std::string, std::uint32_t>>;

struct Limits {
    std::optional<std::uint32_t> code_limit;
    std::optional<std::uint32_t> subject_ceiling;
    friend bool operator==(const Limits&, const Limits&) = default;
};

DeliveredTo delivered_to(const matching::AssignmentPlan& plan);

struct Coded {
    matching::AssignmentPlan plan;
    OverLimit over;
};
Coded coded(const matching::AssignmentPlan& plan, std::optional<std::uint32_t> code_limit);
// The frames of `delivered` naming more subjects than `code_limit`, taken out
// of it: what `coded` holds back, from a reading of the plan already made.
OverLimit take_over_limit(DeliveredTo& delivered, std::optional<std::uint32_t> code_limit);

// The delivered frames whose row is a raw (TIFF family or CR3), ascending.
std::vector<std::string> not_jpeg(const matching::AssignmentPlan& plan, const scan::Index& rows);
std::vector<std::string> not_jpeg(const DeliveredTo& delivered, const scan::Index& rows);

// The readable frames of the rows whose file is a raw.
std::set<std::string> raws(const scan::Index& rows);

std::optional<OverCodeLimitDto> over_code_limit(const OverLimit& over, const Limits& limits,
                                                const WrittenState& written);

// Whether an earlier pass took every code out of the file at `path`, one of
// the paths whose codes are cut, and it has not changed since.
bool cleared(const ledger::Ledger& ledger, const std::filesystem::path& path, const ledger::LedgerRow& latest);

// Whether the file at `path` belongs to a photo the operator hid.
bool hidden_at(const scan::Catalog* catalog, const std::set<std::string>& hidden, const std::filesystem::path& folder,
               const std::filesystem::path& path);

// `hidden_at` for many paths of one job: the catalog is walked once, when
// made, for the paths of its hidden photos' sources; each path asked is then
// one look-up. The catalog and the hidden set must outlive it.
class HiddenFiles {
public:
    HiddenFiles(const scan::Catalog* catalog, const std::set<std::string>& hidden, std::filesystem::path folder);
    bool at(const std::filesystem::path& path) const;

private:
    const std::set<std::string>& hidden_;
    std::filesystem::path folder_;
    bool by_catalog_ = false;
    std::set<std::filesystem::path> paths_;  // by catalog: every path a hidden photo's source has
};

// `path` relative to `folder` when it lies within it (`fs::lies_within`,
// after a lexical normalisation), else the whole path; as text with bad UTF-8
// replaced.
std::string relative_text(const std::filesystem::path& path, const std::filesystem::path& folder);
// The same for a path given as its text, made a path only when the texts
// alone do not tell.
std::string relative_text_of(std::string_view path, const std::filesystem::path& folder);
// Whether the path text has no empty, "." or ".." component and no trailing
// separator: two such texts name the same path exactly when they are equal.
bool plain_path(std::string_view text);
// Whether plain path `a` comes before plain path `b` in path order (component
// by component, a path without a root directory before one with it), read
// from the texts alone.
bool plain_path_less(std::string_view a, std::string_view b);

}  // namespace zev::commit
