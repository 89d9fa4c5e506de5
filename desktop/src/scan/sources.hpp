#pragma once

// The source folders of a job as its page sees them, and the operations that
// put the source catalog between the photo files and the photo ids:
// the folders view with its print (`sources::folders`), detaching a folder
// (`sources::remove`), settling a held source (`sources::review_new`), the
// projection of photo rows onto photo ids (`sources::project`,
// `disk::read_index`), codes per file (`sources::expand_codes`), the
// end-of-scan check (`sources::verify_scan`) and the shared helpers
// (`sources::digest`, `sources::path`, `sources::direct_path`). The catalog
// walk itself is `Catalog::walk` (catalog.hpp), built here.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <unordered_map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/domain/access_code.hpp"
#include "core/domain/ids.hpp"
#include "core/domain/frame_codes.hpp"
#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/scan/disk.hpp"
#include "desktop/src/scan_dir/mounts.hpp"
#include "wire/types.hpp"

namespace zev::scan {

// The source-folders view: its attached folders (`SourceFolder`: the path
// with invalid UTF-8 replaced, whether it is there now, its files and the
// files a recovery would read), the sources held back for review, the
// folders' print and the counts of files and of photos.
using Folder = wire::SourceFolder;
using HeldSource = wire::HeldSource;
using Folders = wire::Folders;

// The one sentence the page shows for a source-folder failure: a said
// error's own sentence; for anything else "This job's folders could not be
// read. Try again.", after writing "zev-desktop: source folders: {error}"
// to standard error.
std::string sources_said(const DiskError& error);

namespace sources {

inline constexpr std::string_view changed_detach = "This job changed. Review its folders again.";
inline constexpr std::string_view changed_review = "This job changed. Review the folders again.";

// The view of the job's folders (see Folders).
DiskResult<Folders> folders(const scan_dir::ScanDir& dir, const WriteLedger& ledger);

// SHA-256 (hex) over the job's nine record files in their fixed order, each
// name's bytes then its content (one zero byte for a missing file).
DiskResult<std::string> print(const scan_dir::ScanDir& dir);

// Detaches a root folder; refused with the page's sentences.
DiskResult<void> remove(const scan_dir::ScanDir& dir, const std::filesystem::path& folder, std::string_view shown,
                        const WriteLedger& ledger, const UploadRecord& upload);

// Settles a held source whose content is still what the walk recorded.
DiskResult<void> review_new(const scan_dir::ScanDir& dir, std::string_view id, std::string_view shown,
                            std::int64_t now_ms, const WriteLedger& ledger, const UploadRecord& upload);

// The lower-case hex SHA-256 of a file read in 64 KiB blocks; `keep_going`
// is asked before each block ("scan stopped", interrupted, when it says no).
DiskResult<std::string> digest(const std::filesystem::path& path, const KeepGoing& keep_going);

// The file path of a photo id: "photo has no attached source" when none.
DiskResult<std::filesystem::path> path(const scan_dir::ScanDir& dir, const ScanFile& file, std::string_view photo);

// The catalog read once for many `path` questions: each answer is the one
// `path` gives, without reading and parsing "sources.json" again, and with the
// sources indexed by photo id instead of searched.
class Paths {
public:
    static DiskResult<Paths> read(const scan_dir::ScanDir& dir, const ScanFile& file);
    DiskResult<std::filesystem::path> path(std::string_view photo) const;

    // Moves keep the index valid (the catalog's nodes move with it); a copy
    // would point into the original.
    Paths(Paths&&) = default;
    Paths& operator=(Paths&&) = default;
    Paths(const Paths&) = delete;
    Paths& operator=(const Paths&) = delete;

private:
    Paths() = default;

    std::filesystem::path folder_;
    std::optional<Catalog> catalog_;
    std::map<std::string, std::vector<const Source*>, std::less<>> by_photo_;
};

// Whether the path is its own canonical form, or does not exist.
bool direct_path(const std::filesystem::path& path);

// `direct_path` for the many files of a few folders, each with a look at
// the file as it is now: each folder is resolved once for the life of the
// value, after which a file whose folder is direct costs one status read
// that does not follow links. The answers are `direct_path`'s, as of the
// moment each folder was first resolved.
class DirectPaths {
public:
    struct Look {
        bool direct = false;
        // The file's status, links followed; none when it cannot be read.
        std::optional<scan_dir::PathStatus> status;
    };
    Look look(const std::filesystem::path& path);
    // Whether the path names an entry of a folder that is direct (resolved
    // once, as for `look`); false for a path with no plain last name.
    bool in_direct_folder(const std::filesystem::path& path);

private:
    std::unordered_map<std::string, bool> folders_;
    std::optional<std::string> last_folder_;
    bool last_direct_ = false;
};

// The physical rows projected onto photo ids: per photo the source with the
// least (not a usable file, metadata unreadable, code not decoded, key).
DiskResult<Index> project(const scan_dir::ScanDir& dir, Index physical);
// The same through the catalog the caller holds (none: no "sources.json").
DiskResult<Index> project(const scan_dir::ScanDir& dir, const Catalog* catalog, Index physical);

// The projection's choice without copying rows: per photo id the physical
// row that stands for it, with that row's key in `physical`, for a catalog
// the caller holds (none: the job has no "sources.json") and the job's folder.
using Chosen = std::map<std::string, std::pair<std::string_view, const PhotoRow*>>;
Chosen chosen(const Catalog* catalog, const std::filesystem::path& folder, const Index& physical);
// The same choice handed to `take` photo by photo, in photo id order, without
// making the map: the photo id, the row's key in `physical` and the row.
using TakeChosen = std::function<void(std::string_view photo, std::string_view key, const PhotoRow& row)>;
void for_each_chosen(const Catalog* catalog, const std::filesystem::path& folder, const Index& physical,
                     const TakeChosen& take);

// Codes per photo turned into codes per source file, every copy of a photo
// carrying its photo's codes.
DiskResult<std::pair<std::vector<FrameCodes>, DeliveredTo>> expand_codes(const scan_dir::ScanDir& dir,
                                                                         const std::filesystem::path& folder,
                                                                         const std::vector<FrameCodes>& codes,
                                                                         const DeliveredTo& delivered);

// Checks at the end of a scan that no attached, available source changed
// while it was read: "{path} changed while it was being scanned".
DiskResult<void> verify_scan(const scan_dir::ScanDir& dir, const KeepGoing& keep_going);
// The same check over the catalog as the caller holds it (none: no
// "sources.json").
DiskResult<void> verify_scan(const Catalog* catalog, const KeepGoing& keep_going);

}  // namespace sources

namespace disk {

// The logical view: "photos.jsonl" projected through "sources.json", with
// "hidden.jsonl" folded in.
DiskResult<Logical> read_logical(const scan_dir::ScanDir& dir);
// The same through the catalog the caller holds (none: no "sources.json").
DiskResult<Logical> read_logical(const scan_dir::ScanDir& dir, const Catalog* catalog);
// The photo index: the projected rows less the hidden photos.
DiskResult<Index> read_index(const scan_dir::ScanDir& dir);

}  // namespace disk

}  // namespace zev::scan
