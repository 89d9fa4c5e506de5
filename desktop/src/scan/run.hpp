#pragma once

// One scan of one job (`run_scan`): holds the last finished reading aside,
// marks the scan as scanning, walks the bound folders, keeps the rows of
// unchanged files, reconciles files this application wrote into with the
// photo write ledger (rescan sources), reads every new or changed file on 2
// to 6 workers (phase one: metadata and carried codes), marks calibration
// candidates, makes tiles and reads clock-screen codes on 2 to 6 workers
// (phase two), verifies the folders, compacts `photos.jsonl` and accepts the
// reading. One collector, on the run's own thread, alone appends rows and
// sends progress steps, at most one per 100 ms. A pause or cancel reaches the
// run through the slot's ask byte, which every worker looks at before each
// file. Also how a run stops: pause, cancel (erase a first scan, or go back
// to the last finished one) and acceptance.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/domain/ids.hpp"
#include "desktop/src/ledger/scan_ledger.hpp"
#include "desktop/src/scan/upload_record.hpp"
#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/scan/catalog_cache.hpp"
#include "desktop/src/scan/disk.hpp"
#include "desktop/src/scan/scans.hpp"
#include "desktop/src/scan/steps.hpp"
#include "desktop/src/photo/tag.hpp"
#include "net/clock.hpp"

namespace zev::scan {

// The records of other subsystems a scan consults for one job.
class JobRecords {
public:
    virtual ~JobRecords() = default;
    virtual const WriteLedger& write_ledger() const = 0;
    virtual const UploadRecord& upload_record() const = 0;
    virtual std::unique_ptr<ledger::ScanLedger> ledger(const scan_dir::ScanDir& dir) const = 0;
};

// The upload record and the photo write ledger on disk.
class JobRecordsOnDisk final : public JobRecords {
public:
    const WriteLedger& write_ledger() const override { return write_ledger_; }
    const UploadRecord& upload_record() const override { return upload_; }
    std::unique_ptr<ledger::ScanLedger> ledger(const scan_dir::ScanDir& dir) const override;

private:
    LedgerRowsOnDisk write_ledger_;
    UploadRecordOnDisk upload_;
};

// The run's note: the last non-fatal trouble of one run.
struct Note {
    std::mutex lock;
    std::optional<std::string> text;
    void note(std::string line) {
        std::lock_guard guard(lock);
        text = std::move(line);
    }
    std::optional<std::string> get() {
        std::lock_guard guard(lock);
        return text;
    }
};

// The answer of a scan, and of the run that does it.
struct Scanned {
    struct Finished {
        std::uint32_t photos = 0;
        std::vector<BodyCountDto> bodies;
        std::uint32_t unreadable = 0;
        friend bool operator==(const Finished&, const Finished&) = default;
    };
    struct Paused {
        std::uint32_t done = 0;
        std::uint32_t of = 0;
        friend bool operator==(const Paused&, const Paused&) = default;
    };
    struct Canceled {
        friend bool operator==(const Canceled&, const Canceled&) = default;
    };
    struct CanceledAndKept {
        friend bool operator==(const CanceledAndKept&, const CanceledAndKept&) = default;
    };
    struct CouldNotGoBack {
        friend bool operator==(const CouldNotGoBack&, const CouldNotGoBack&) = default;
    };
    struct Refused {
        enum class Why : std::uint8_t { no_login, no_folder, folder_not_there, a_scan_is_running, could_not_be_kept };
        Why refusal = Why::no_folder;
        std::string why;  // could_not_be_kept only
        friend bool operator==(const Refused&, const Refused&) = default;
    };
    std::variant<Finished, Paused, Canceled, CanceledAndKept, CouldNotGoBack, Refused> value;
    friend bool operator==(const Scanned&, const Scanned&) = default;

    static Scanned refused(Refused::Why why) { return Scanned{Refused{why, {}}}; }
    static Scanned could_not_keep(std::string why) {
        return Scanned{Refused{Refused::Why::could_not_be_kept, std::move(why)}};
    }
};

wire::Scanned to_wire(const Scanned& scanned);
json::Out write_json(const Scanned& scanned);

// Everything a run is handed.
struct RunNeeds {
    scan_dir::ScanDir dir;
    JobId job;
    const Readers& readers;
    std::shared_ptr<AskByte> ask;
    std::shared_ptr<LeftCell> left;
    Telling& teller;
    std::vector<std::int64_t> passes;       // the local instants of the job's phone passes
    std::optional<photo::Tagging> tagging;  // none when the job has no codes yet
    Note& note;
    const net::Clock& clock;  // the run's wall instants and the pace of its steps
    const JobRecords& records;
    CatalogCache* catalogs = nullptr;  // none: the run holds the catalog for itself
    // The bytes of "scan.json" the run's scan file was read from, when the
    // caller has them; the run then copies them rather than reading again.
    const std::string* scan_file_text = nullptr;
    RowsCache* rows = nullptr;  // none: the run parses "photos.jsonl" and holds nothing after
};

// Runs the scan; `file` is the job's scan file as read. Called at most once
// at a time per job (the job slot sees to that).
Scanned run_scan(const RunNeeds& context, ScanFile file);

// The number of workers for a processor count: clamped to 2..6, and 2 when
// the count could not be had (none or 0).
unsigned worker_count(std::optional<long> processors);
// `sysconf(_SC_NPROCESSORS_ONLN)`, none when it fails.
std::optional<long> processors_online();

// The rows among the reached ids whose reading failed or whose tile and code
// are both past pending, saturating at the u32 maximum.
std::uint32_t settled_among(const Index& rows, const Reached& reached);
// Deletes the images made for the row (`last_scan::drop_images`); failures ignored.
void drop_thumbnails(const scan_dir::ScanDir& dir, const PhotoRow& row);
// The text of a caught crash: an exception's message, or "a reader died
// without a message".
std::string panic_text(const std::exception_ptr& crash);

// Whether any photo of the job still carries codes this application wrote;
// has the ledger keep its remembered versions either way.
bool photos_still_carry_codes(ledger::ScanLedger& ledger);
// Erases a first scan's directory unless codes or the upload record keep it;
// whether the directory is gone.
bool cancel_initial(const scan_dir::ScanDir& dir, ledger::ScanLedger& ledger, const UploadRecord& upload,
                    const LeftCell& left, std::int64_t now_ms);
// Records the clock screens the rows show that `screens.jsonl` does not yet
// know: a note when the file will not read, or the append's error.
DiskResult<std::optional<std::string>> keep_screens(const scan_dir::ScanDir& dir, const Index& rows,
                                                    std::int64_t at_ms);
// The (session, body) pairs of the "seen" lines `screens.jsonl` holds.
using ScreensSeen = std::set<std::pair<std::string, std::string>>;
// The same with the pairs already known: `known` none reads `screens.jsonl`
// and, when it reads, keeps its pairs there; known pairs are taken as they
// are, without reading the file again. The pairs appended join them.
DiskResult<std::optional<std::string>> keep_screens(const scan_dir::ScanDir& dir, const Index& rows, std::int64_t at_ms,
                                                    std::optional<ScreensSeen>& known);

}  // namespace zev::scan
