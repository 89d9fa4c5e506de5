#pragma once

// A job's scan directory, `Scans/<login>/<job id>/`, and the file disciplines
// its record files share: the whole-file write (temporary, full sync, rename,
// directory sync), the JSON-lines append that mends a torn tail first, and
// the operations on the directory as a whole (set aside, erase, clear what a
// scan can make again, remove stray tiles). Also the readers and appenders of
// the operator's record files and of the photo rows. Every operation blocks;
// callers run them off the interface's threads while holding the job slot
// where they change files.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/domain/ids.hpp"
#include "desktop/src/scan/operator_lines.hpp"
#include "desktop/src/scan/photo_row.hpp"
#include "desktop/src/scan/scan_file.hpp"
#include "desktop/src/scan_dir/scan_dir.hpp"
#include "store/fs/files.hpp"
#include "store/fs/jsonl.hpp"

namespace zev::scan {

// A file operation's failure: its kind and its text. A `said` error carries
// one sentence meant for the user (kind other); the source-folder commands
// show it as it is.
class DiskError {
public:
    enum class Kind : std::uint8_t { not_found, invalid_data, unexpected_end, interrupted, other };
    static DiskError from(const fs::IoError& e);
    static DiskError from(const fs::LinesError& e);
    static DiskError invalid_data(std::string text) { return DiskError(Kind::invalid_data, std::move(text), false); }
    static DiskError interrupted(std::string text) { return DiskError(Kind::interrupted, std::move(text), false); }
    static DiskError other(std::string text) { return DiskError(Kind::other, std::move(text), false); }
    static DiskError not_found(std::string text) { return DiskError(Kind::not_found, std::move(text), false); }
    static DiskError unexpected_end(std::string text) {
        return DiskError(Kind::unexpected_end, std::move(text), false);
    }
    static DiskError said(std::string sentence) { return DiskError(Kind::other, std::move(sentence), true); }

    Kind kind() const { return kind_; }
    bool is_said() const { return said_; }
    const std::string& message() const { return text_; }
    friend bool operator==(const DiskError&, const DiskError&) = default;

private:
    DiskError(Kind kind, std::string text, bool said) : kind_(kind), text_(std::move(text)), said_(said) {}
    Kind kind_;
    std::string text_;
    bool said_;
};

template <class T>
using DiskResult = std::expected<T, DiskError>;

// What an ended upload left: photos to fix and photos that failed.
struct UploadLeft {
    std::uint32_t to_fix = 0;
    std::uint32_t failed = 0;
    friend bool operator==(const UploadLeft&, const UploadLeft&) = default;
};

// What the job's upload record keeps that removing files would lose.
struct Kept {
    enum class Why : std::uint8_t { unreadable, under_way, left_work };
    Why why = Why::unreadable;
    UploadLeft left;  // left_work only
    friend bool operator==(const Kept&, const Kept&) = default;
};

// What the scan directory needs of the job's upload record ("upload.jsonl").
class UploadRecord {
public:
    virtual ~UploadRecord() = default;
    // Whether the record keeps the job's files: it will not read, an upload
    // is under way, or it left work beyond `baseline`. Never fails.
    virtual std::optional<Kept> keeps(const scan_dir::ScanDir& dir, std::optional<UploadLeft> baseline) const = 0;
    // Whether the record holds the job's folders: it will not read or an
    // upload is under way.
    virtual bool holds(const scan_dir::ScanDir& dir) const = 0;
    // The photo ids of the record's frames.
    virtual DiskResult<std::vector<std::string>> frame_ids(const scan_dir::ScanDir& dir) const = 0;
};

// The result of erasing or clearing.
struct Erased {
    struct Removed {
        friend bool operator==(const Removed&, const Removed&) = default;
    };
    struct Absent {
        friend bool operator==(const Absent&, const Absent&) = default;
    };
    struct Failed {
        std::string text;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    std::variant<Removed, Absent, Kept, Failed> value;
    friend bool operator==(const Erased&, const Erased&) = default;
};

// Photo rows with the hidden ones set apart.
struct Logical {
    Index visible;
    Index index;
    std::set<std::string> hidden_ids;
    // The rows of the index that are not visible.
    Index hidden() const;
};

// Appends photo rows to "photos.jsonl" for one scan phase; one thread owns it.
class IndexWriter {
public:
    // Creates the scan directory and its parents, opens "photos.jsonl" for
    // appending and mends a torn last line, so a crashed append is never
    // joined to the next row.
    static DiskResult<IndexWriter> open(const scan_dir::ScanDir& dir);
    // One row as its compact line and an LF; no sync.
    DiskResult<void> append(const PhotoRow& row);

private:
    explicit IndexWriter(fs::Fd fd) : fd_(std::move(fd)) {}
    fs::Fd fd_;
};

namespace disk {

// Creates `dir` and missing parents (mode 0777 before the umask).
DiskResult<void> create_dir(const std::filesystem::path& dir);

// Never fails: a missing, unreadable or damaged "scan.json", or a version
// other than 1 or 2, reads as none.
std::optional<ScanFile> read_scan_file(const scan_dir::ScanDir& dir);
// Creates the directory, then writes the record whole (a scanned record
// without `held_finished_at_ms` and `first_scan`).
DiskResult<void> write_scan_file(const scan_dir::ScanDir& dir, const ScanFile& file);

// Temporary "<target>.writing", full sync, rename over the target, directory
// sync: a crash leaves the old file or the new one, never a mix.
DiskResult<void> write_whole(const std::filesystem::path& target, std::string_view bytes);

// Appends whole lines after mending a torn tail; no sync. Empty `lines`
// still creates the file and mends its tail.
DiskResult<void> append_lines(const std::filesystem::path& file, std::string_view lines);

// Renames the directory to "<name>.set-aside-<n>" beside it; a missing
// directory, or a path without a last component, is success.
DiskResult<void> set_aside(const scan_dir::ScanDir& dir, std::int64_t n);

// Removes the directory (renamed aside first) unless the upload record keeps
// something.
Erased erase(const scan_dir::ScanDir& dir, std::optional<UploadLeft> baseline, const UploadRecord& record,
             std::int64_t now_ms);

// Removes what a scan can make again (tiles, rescan sources, upload digests,
// the confirmed upload, provenance, leftover temporaries) unless the upload
// record keeps it; the record is asked only when something is to go.
Erased clear_regenerable(const scan_dir::ScanDir& dir, std::optional<UploadLeft> baseline, const UploadRecord& record,
                         std::int64_t now_ms);

// Removes "thumbs/", then the directory itself when it is empty; failures
// are ignored.
void remove_stray_tiles(const scan_dir::ScanDir& dir);

DiskResult<void> append_decision(const scan_dir::ScanDir& dir, const Decision& decision);
DiskResult<std::vector<Decision>> read_decisions(const scan_dir::ScanDir& dir);
DiskResult<void> append_input(const scan_dir::ScanDir& dir, const OperatorInput& input);
DiskResult<std::vector<OperatorInput>> read_inputs(const scan_dir::ScanDir& dir);
// One buffer, one append. An empty list opens (creates) the file and mends
// its tail, writing no line.
DiskResult<void> append_hidden(const scan_dir::ScanDir& dir, const std::vector<HiddenLine>& lines);
// The photos whose last line says hidden, in byte order.
DiskResult<std::set<std::string>> read_hidden(const scan_dir::ScanDir& dir);
// One buffer, one append; an empty list touches nothing.
DiskResult<void> append_screens(const scan_dir::ScanDir& dir, const std::vector<ScreenLine>& lines);
DiskResult<std::vector<ScreenLine>> read_screens(const scan_dir::ScanDir& dir);

// Every row of "photos.jsonl", the last line of an id standing.
DiskResult<Index> read_physical_index(const scan_dir::ScanDir& dir);
// The same rows from the text of "photos.jsonl" as the caller holds it.
// `compact`, when given, is told whether the text is already what `compact`
// makes of them in form: one complete line per id, in id order.
DiskResult<Index> physical_index_of(std::string_view text, bool* compact = nullptr);
// Rewrites "photos.jsonl" from the index, one line per id in id order.
DiskResult<void> compact(const scan_dir::ScanDir& dir, const Index& index);
// The index with the hidden photos set apart.
DiskResult<Logical> logical_of(const scan_dir::ScanDir& dir, Index index);

}  // namespace disk

}  // namespace zev::scan
