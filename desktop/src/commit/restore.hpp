#pragma once

// Putting a whole job back: every file the photo write ledger names as
// written gets back what it held before its first commit, one after the
// other, with one "put-back" step per file.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "desktop/src/commit/progress.hpp"
#include "desktop/src/commit/records.hpp"
#include "desktop/src/ledger/ledger.hpp"
#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/scan/disk.hpp"
#include "desktop/src/scan/scans.hpp"

namespace zev::commit {

// The photos put back, and those refused in visiting order.
using RestoredDto = wire::RestoredDto;

struct RestoreOutcome {
    std::variant<RestoredDto, CommitRefusal> value;
};
wire::RestoreOutcome to_wire(const RestoreOutcome& outcome);
// {"outcome":"restored","detail":{"restored":n,"refused":[...]}} or
// {"outcome":"refused","detail":{"refusal":...}}.
json::Out write_json(const RestoreOutcome& outcome);

// The files a restore puts back, in path order: the path of every latest row
// that the catalog lists (every one, without a catalog), that is no
// re-basing, and whose file carries the ledger's write.
std::vector<std::filesystem::path> to_put_back(const ledger::Ledger& ledger,
                                               const std::map<std::filesystem::path, ledger::LedgerRow>& latest,
                                               const scan::Catalog* catalog);

// The catalog's listed sources without a latest row of their own whose file
// is what a write of codes left (a coded photo renamed or copied since), in
// the catalog's order: a restore puts them back after the files above.
std::vector<std::filesystem::path> coded_copies(const ledger::Ledger& ledger,
                                                const std::vector<ledger::LedgerRow>& rows,
                                                const std::map<std::filesystem::path, ledger::LedgerRow>& latest,
                                                const scan::Catalog& catalog);

// The restore run on the calling thread, with the job held: it first removes
// what killed writes left in the bound folders and the scan directory.
RestoreOutcome restore(const scan_dir::ScanDir& dir, Telling& telling, std::int64_t at_ms);

// The body of `restore_job`: the signed-in login (`whose`), the pass instant,
// the job slot as code work, then the run on a thread of its own; the slot
// goes when the run has ended.
RestoreOutcome restore_job(scan::Scans& scans, const std::optional<std::string>& login, JobId job, Telling& telling,
                           std::int64_t at_ms);

}  // namespace zev::commit
