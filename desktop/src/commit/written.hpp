#pragma once

// What a job's photo files carry by its photo write ledger: the written
// state (`written_under`: each file carrying a write of Zev's, whose codes
// and when) and the count of files carrying one (`committed_under`). Both
// never fail: what will not read counts as nothing written. Both let the
// ledger keep the file versions they verified.

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "desktop/src/commit/rules.hpp"
#include "desktop/src/scan/disk.hpp"

namespace zev::commit {

// The code prefix every value Zev writes starts with (the photo platform's).
inline constexpr std::string_view code_prefix = "CODE=";

WrittenState written_under(const scan_dir::ScanDir& dir, const std::filesystem::path& folder,
                           const std::set<std::string>& hidden);

std::uint64_t committed_under(const scan_dir::ScanDir& dir);

// Both at once, from one read of the ledger and of the catalog; the versions
// file is written only when a version was learnt.
struct WrittenAndCommitted {
    WrittenState written;
    std::uint64_t committed = 0;
    bool no_rows = false;  // the ledger read and held no row: a first commit
};
WrittenAndCommitted written_and_committed(const scan_dir::ScanDir& dir, const std::filesystem::path& folder,
                                          const std::set<std::string>& hidden);
// The same with the job's catalog as the caller read it (none: no catalog,
// or one that did not read).
WrittenAndCommitted written_and_committed(const scan_dir::ScanDir& dir, const std::filesystem::path& folder,
                                          const std::set<std::string>& hidden, const scan::Catalog* catalog);

// The catalog's sources a commit counts: not held and under one of the roots.
bool listed(const scan::Catalog& catalog, const scan::Source& source);

}  // namespace zev::commit
