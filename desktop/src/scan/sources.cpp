/*
 * Reads and edits a job's catalog of source folders, and decides which file on disk stands for a
 * photo that may have several copies. `folders` builds the view together with a print of the
 * record files; `remove` and `review_new` take that print back, refuse if it no longer matches,
 * and otherwise raise the catalog's revision and keep it. `for_each_chosen` picks one index row
 * per photo for `chosen` and `project`, and the `disk` readers build on `project`, while `Paths`
 * picks a file straight from the sources. `verify_scan` checks on several threads that the scanned
 * files are still the ones that were read. Much of the code has three cases: no catalog, a catalog
 * with roots but no sources, and one with sources.
 */
#include "desktop/src/scan/sources.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <mutex>
#include <thread>

#include "core/text/sha256.hpp"
#include "core/text/hex.hpp"
#include "core/text/utf8.hpp"
#include "desktop/src/images/names.hpp"
#include "desktop/src/scan/last_scan.hpp"
#include "store/fs/jsonl.hpp"
#include "store/fs/paths.hpp"
#include "wire/records.hpp"
#include "core/support/try.hpp"
#include "core/saturating/saturating.hpp"

namespace zev::scan {

using scan_dir::FileStamp;
using scan_dir::link_status;
using scan_dir::path_status;
using scan_dir::PathStatus;
using scan_dir::ScanDir;
using scan_dir::stamp_at;

namespace {

using catalog::key_of;
using catalog::under_any;

// Names and order both go into the digest made by `print`. Changing either changes the print, so a
// view shown before the change is refused by `remove` and `review_new`.
constexpr std::string_view printed_files[] = {"sources.json",    "scan.json",         "photos.jsonl",
                                              "commit.jsonl",    "upload.jsonl",      "upload.confirmed.json",
                                              "decisions.jsonl", "calibration.jsonl", "hidden.jsonl"};

// `stat` follows links, so a link to a regular file counts. Any failure to look counts as not
// regular.
bool is_regular_now(const std::filesystem::path& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A record file that does not exist is none; any other failure is the error.
DiskResult<std::optional<std::string>> read_optional_file(const ScanDir& dir, std::string_view name) {
    auto text = dir.read(name);
    if (!text) return std::unexpected(DiskError::from(text.error()));
    // An empty text may stand for an empty file or for one that is not there; the extra look tells
    // them apart, which `print` relies on.
    if (text->empty() && ::access(dir.file(name).c_str(), F_OK) != 0) return std::optional<std::string>{};
    return std::optional<std::string>{std::move(*text)};
}

// Takes the job's number from the last component of the directory, or none if that is not a whole
// number. The result is only used to address thumbnails.
std::optional<JobId> job_of(const ScanDir& dir) {
    std::filesystem::path plain = dir.path();
    // With a trailing separator the file name is empty: "/scans/42/" becomes "/scans/42", whose
    // name is "42".
    if (!plain.has_filename()) plain = plain.parent_path();
    std::string name = plain.filename().string();
    if (!text::utf8::valid(name)) return std::nullopt;
    std::string_view digits = name;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    // `from_chars` does not accept a leading plus, so it was stripped above. This check then
    // refuses "+-5", which would otherwise pass as -5, while a plain "-5" still parses.
    if (digits.empty() || (digits.front() == '-' && digits.data() != name.data())) return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole name must be used up: "42x" stops at the "x" and is refused, and a number too
    // large for 64 bits sets `ec`.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return JobId{value};
}

}  // namespace

// Errors made with `DiskError::said` are already worded for the user and pass through unchanged.
// Others are written to stderr and replaced by a general sentence, so paths and system messages
// stay out of the page.
std::string sources_said(const DiskError& error) {
    if (error.is_said()) return error.message();
    std::cerr << "zev-desktop: source folders: " << error.message() << std::endl;
    return "This job's folders could not be read. Try again.";
}

namespace sources {

// Hex SHA-256 of the file's bytes, read in blocks of 64 KiB so that size does not matter to
// memory. `keep_going` is asked before each read, so a stop takes effect within one block and is
// reported as interrupted, not as a read failure.
DiskResult<std::string> digest(const std::filesystem::path& path, const KeepGoing& keep_going) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(DiskError::from(fs::IoError::from_errno(errno)));
    fs::Fd owned(fd);
    text::sha256::Hasher sha;
    std::vector<std::uint8_t> block(65536);
    while (true) {
        if (!keep_going()) return std::unexpected(DiskError::interrupted("scan stopped"));
        ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0) {
            // A signal arrived before any byte was read; the loop asks `keep_going` again and then
            // repeats the read.
            if (errno == EINTR) continue;
            return std::unexpected(DiskError::from(fs::IoError::from_errno(errno)));
        }
        if (n == 0) break;
        sha.update(std::span(block.data(), static_cast<std::size_t>(n)));
    }
    return sha.hex();
}

// True when resolving links leaves the path as it was given. A path that does not exist also
// counts as direct, since absence is judged elsewhere; other failures, such as a folder that may
// not be searched, count as not direct.
bool direct_path(const std::filesystem::path& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    // Given a null buffer, `realpath` allocates the result itself, which is why it is copied and
    // then freed below.
    if (!resolved) return errno == ENOENT;
    std::filesystem::path canonical = resolved;
    std::free(resolved);
    return same_path(canonical, path);
}

// Answers directness and status together. Resolving a full path walks all its components, so for
// an entry in a folder already known to be direct a single look at the entry itself is enough;
// anything unusual falls back to `whole`.
DirectPaths::Look DirectPaths::look(const std::filesystem::path& path) {
    const auto whole = [&] {
        auto status = path_status(path);
        return Look{direct_path(path), status ? std::optional<PathStatus>(*status) : std::nullopt};
    };
    if (!in_direct_folder(path)) return whole();
    // In a direct folder a plain entry is its own canonical form, and one
    // that is not there does not exist; a link is resolved as before.
    auto entry = link_status(path);
    if (!entry) return entry.error() == ENOENT ? Look{true, std::nullopt} : whole();
    if (S_ISLNK(entry->status.st_mode)) return whole();
    return Look{true, std::move(*entry)};
}

// Resolves a folder once and remembers the answer, first for the last folder asked about and then
// in `folders_`. Answers are not refreshed, so a folder replaced by a link later goes unnoticed by
// this object; use a new one for a new check.
bool DirectPaths::in_direct_folder(const std::filesystem::path& path) {
    const std::string& text = path.native();
    const std::size_t slash = text.rfind('/');
    if (slash == std::string::npos) return false;
    const std::string_view name = std::string_view(text).substr(slash + 1);
    // These are not plain entries of the folder, so the shortcut in `look` would not hold for
    // them.
    if (name.empty() || name == "." || name == "..") return false;
    // The folder as `parent_path` gives it: without the separators before the name.
    std::size_t end = slash;
    while (end > 0 && text[end - 1] == '/') --end;
    // For "/a//b" the folder is "/a". For "/b" the loop is left with `end` at 0, and the one
    // separator is kept so that the folder is "/" and not empty.
    const std::string_view folder = std::string_view(text).substr(0, end == 0 ? slash + 1 : end);
    // Files come folder by folder: the last folder answers most looks.
    if (last_folder_ && *last_folder_ == folder) return last_direct_;
    last_folder_ = std::string(folder);
    auto known = folders_.find(*last_folder_);
    if (known == folders_.end()) known = folders_.emplace(*last_folder_, direct_path(*last_folder_)).first;
    last_direct_ = known->second;
    return last_direct_;
}

// Digest of the job's record files, used to tell whether anything changed since a view was shown.
// Each name goes in before its content, so the same bytes under another name give another print. A
// missing file adds a zero byte and an empty one adds nothing, so creating an empty file changes
// the print too.
DiskResult<std::string> print(const ScanDir& dir) {
    text::sha256::Hasher sha;
    for (std::string_view name : printed_files) {
        sha.update(name);
        auto content = ZEV_TRY(read_optional_file(dir, name));
        if (content)
            sha.update(std::string_view(*content));
        else
            sha.update(std::uint8_t{0});
    }
    return sha.hex();
}

// Builds the view from the scan file, catalog, ledger, index and hidden list, and changes nothing
// on disk. A root whose drive is gone is still listed, only marked as unavailable.
DiskResult<Folders> folders(const ScanDir& dir, const WriteLedger& ledger) {
    auto file = disk::read_scan_file(dir);
    if (!file) return std::unexpected(DiskError::said("Choose a folder first."));
    auto catalog = ZEV_TRY(Catalog::of(dir, *file));
    auto rows = ledger.latest_rows(dir);
    if (!rows) return std::unexpected(DiskError::other(rows.error()));
    Folders view;
    auto printed = ZEV_TRY(print(dir));
    view.print = std::move(printed);
    auto index = ZEV_TRY(disk::read_physical_index(dir));
    auto hidden = ZEV_TRY(disk::read_hidden(dir));

    for (const auto& root : catalog.roots) {
        Folder folder;
        folder.path = text::utf8::lossy(root.string());
        struct stat st{};
        folder.available = ::stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        std::uint64_t files = 0;
        if (catalog.sources.empty()) {
            // Without sources there is no path per file to test, so the whole index is credited to
            // the root that is the scanned folder, and other roots show 0.
            if (same_path(root, file->folder)) files = index.size();
        } else {
            for (const auto& [name, s] : catalog.sources)
                if (lies_under(s.path, root)) ++files;
        }
        folder.files = sat::u32(files);
        std::uint64_t recovery = 0;
        // Counts ledger rows by path alone; the digests beside them play no part.
        for (const auto& [path, digests] : *rows)
            if (lies_under(path, root)) ++recovery;
        folder.recovery = sat::u32(recovery);
        view.roots.push_back(std::move(folder));
    }

    // None when the directory is not named by a number; held sources are then still listed, but
    // without a thumbnail.
    std::optional<JobId> job = job_of(dir);
    std::uint64_t physical = 0;
    std::set<std::string> logical;
    for (const auto& [name, s] : catalog.sources) {
        if (!catalog.attached(s)) continue;
        // Counts attached files, held ones included, while `logical` counts distinct photos that
        // are neither held nor hidden. Two copies of one photo plus one held file give 3 physical
        // files and 1 logical photo.
        ++physical;
        if (s.held) {
            HeldSource held{std::nullopt, name, text::utf8::lossy(s.path.string())};
            if (auto row = index.find(name); job && row != index.end())
                held.thumbnail = images::address(false, *job, last_scan::thumb_key_of(row->second), images::Kind::tile);
            view.holds.push_back(std::move(held));
        } else if (!hidden.contains(s.photo)) {
            logical.insert(s.photo);
        }
    }
    view.physicalFiles = sat::u32(physical);
    view.logicalPhotos = sat::u32(logical.size());
    return view;
}

// Detaches a root from the catalog. The view is rebuilt and its print compared before anything is
// changed, so a request made from an outdated page is refused. Only the root is taken out here;
// `catalog.sources` and the files on disk are left alone.
DiskResult<void> remove(const ScanDir& dir, const std::filesystem::path& folder, std::string_view shown,
                        const WriteLedger& ledger, const UploadRecord& upload) {
    if (upload.holds(dir))
        return std::unexpected(DiskError::said("Stop this job's upload before changing its folders."));
    auto view = ZEV_TRY(folders(dir, ledger));
    if (view.print != shown) return std::unexpected(DiskError::said(std::string(changed_detach)));
    auto file = disk::read_scan_file(dir);
    if (!file) return std::unexpected(DiskError::said("Choose a folder first."));
    auto catalog = ZEV_TRY(Catalog::of(dir, *file));
    auto& roots = catalog.roots;
    auto gone = std::remove_if(roots.begin(), roots.end(), [&](const auto& r) { return same_path(r, folder); });
    // `remove_if` returns the end when nothing matched, so an unknown folder is reported and the
    // revision is not raised for nothing.
    if (gone == roots.end()) return std::unexpected(DiskError::said("That folder is no longer attached."));
    roots.erase(gone, roots.end());
    catalog.revision += 1;
    return catalog.keep(dir);
}

// Releases a held source, either into another photo already known to have the same bytes or as a
// new photo of its own. The edits are made on the catalog in memory and reach the disk only
// through `keep`, so the early returns leave the source held.
DiskResult<void> review_new(const ScanDir& dir, std::string_view id, std::string_view shown, std::int64_t now_ms,
                            const WriteLedger& ledger, const UploadRecord& upload) {
    if (upload.holds(dir))
        return std::unexpected(DiskError::said("Stop this job's upload before reviewing changed photos."));
    auto view = ZEV_TRY(folders(dir, ledger));
    if (view.print != shown) return std::unexpected(DiskError::said(std::string(changed_review)));
    auto file = disk::read_scan_file(dir);
    if (!file) return std::unexpected(DiskError::said("Choose a folder first."));
    auto catalog = ZEV_TRY(Catalog::of(dir, *file));
    auto found = catalog.sources.find(std::string(id));
    if (found == catalog.sources.end()) return std::unexpected(DiskError::said("That photo is no longer available."));
    Source& source = found->second;
    const DiskError changed = DiskError::said("The photo changed or is unavailable. Rescan before reviewing it.");
    if (!source.held || !source.available || !catalog.attached(source)) return std::unexpected(changed);
    // The file is read again in full, so that what gets released is the content the catalog
    // recorded and not something written over it since. The callback never stops the read.
    auto now_digest = ZEV_TRY(digest(source.path, [] { return true; }));
    if (now_digest != source.digest) return std::unexpected(changed);

    // If another photo already lists this digest, the source becomes one more copy of it. The
    // source's own photo is skipped, as joining it would change nothing but the held mark. No
    // hidden line or decision is written on this path.
    for (const auto& [photo, digests] : catalog.equivalents) {
        if (photo != source.photo && digests.contains(source.digest)) {
            source.photo = photo;
            source.held = false;
            catalog.revision += 1;
            return catalog.keep(dir);
        }
    }
    // Saved before `source.photo` is overwritten, since the hidden check below needs the old id.
    std::string previous = source.photo;
    // Digest and source name together form the new id: digest "ab12" and source "x/1.jpg" give
    // "@ab12/x/1.jpg". Two held files with equal bytes would still differ by name.
    std::string fresh = "@" + source.digest + "/" + found->first;
    source.photo = fresh;
    source.held = false;
    catalog.equivalents[fresh] = {source.digest};
    catalog.revision += 1;
    auto hidden = ZEV_TRY(disk::read_hidden(dir));
    // A photo that was hidden stays hidden under its new id; otherwise reviewing it would bring it
    // back into view.
    if (hidden.contains(previous))
        if (auto a = disk::append_hidden(dir, {HiddenLine{fresh, true, now_ms}}); !a) return a;
    Decision decision{fresh, std::nullopt, {}, std::nullopt, 0, DecisionKind::Moved};
    // Both appended lines go in before the catalog is kept. If an append fails, the catalog on
    // disk still has the source held under its old photo.
    if (auto a = disk::append_decision(dir, decision); !a) return a;
    return catalog.keep(dir);
}

// Reads the catalog for this one answer. To resolve many photos, read a `Paths` once and ask it
// repeatedly.
DiskResult<std::filesystem::path> path(const ScanDir& dir, const ScanFile& file, std::string_view photo) {
    auto paths = ZEV_TRY(Paths::read(dir, file));
    return paths.path(photo);
}

DiskResult<Paths> Paths::read(const ScanDir& dir, const ScanFile& file) {
    auto catalog = ZEV_TRY(Catalog::read(dir));
    Paths out;
    out.folder_ = file.folder;
    out.catalog_ = std::move(catalog);
    // The lists point at sources inside `out.catalog_`, so the catalog is moved into place first
    // and must not be altered while the lists are in use.
    if (out.catalog_)
        for (const auto& [name, source] : out.catalog_->sources)
            if (!source.held && out.catalog_->attached(source)) out.by_photo_[source.photo].push_back(&source);
    return out;
}

// Without a catalog the photo id is simply a path in the folder. With roots but no sources, that
// path must also lie under a root. With sources, the id is looked up in `by_photo_` and the joined
// path serves only as a check on the id.
DiskResult<std::filesystem::path> Paths::path(std::string_view photo) const {
    // A photo id names a file within the scanned folder; one that would
    // leave it ("../x", "/etc/x") names no photo.
    const auto within = fs::join_within(folder_, photo);
    if (!within) return std::unexpected(DiskError::other("photo id leaves its folder"));
    const std::filesystem::path& joined = *within;
    if (!catalog_) return joined;
    if (!catalog_->sources.empty()) {
        // As `Catalog::selected`: the first with the least (not a regular
        // file now, path) among the photo's unheld, attached sources.
        const Source* best = nullptr;
        bool best_missing = true;
        if (auto found = by_photo_.find(photo); found != by_photo_.end()) {
            for (const Source* s : found->second) {
                struct stat st{};
                const bool missing = !(s->available && ::stat(s->path.c_str(), &st) == 0 && S_ISREG(st.st_mode));
                // False sorts before true, so a present "/b/1.jpg" beats a missing "/a/1.jpg", and
                // `path_less` decides only between equals. If all copies are missing the least
                // path is still returned, so the caller must be ready for a file that is not
                // there.
                if (!best || missing < best_missing || (missing == best_missing && path_less(s->path, best->path))) {
                    best = s;
                    best_missing = missing;
                }
            }
        }
        if (!best) return std::unexpected(DiskError::other("photo has no attached source"));
        return best->path;
    }
    if (under_any(joined, catalog_->roots)) return joined;
    return std::unexpected(DiskError::other("photo has no attached source"));
}

// Calls `take` once per photo, in ascending id order, with the name and row chosen for it.
// `project` and `chosen` depend on both that order and each row being offered at most once. The
// views handed over point into the catalog and `physical`.
void for_each_chosen(const Catalog* catalog, const std::filesystem::path& folder, const Index& physical,
                     const TakeChosen& take) {
    if (!catalog) {
        for (const auto& [id, row] : physical) take(id, id, row);
        return;
    }
    const Catalog& c = *catalog;
    if (c.sources.empty()) {
        for (const auto& [id, row] : physical) {
            const auto joined = fs::join_within(folder, id);
            if (joined && under_any(*joined, c.roots)) take(id, id, row);
        }
        return;
    }
    struct Candidate {
        std::string_view photo;
        const Source* source;
        std::string_view key;
        const PhotoRow* row;
    };
    // The sources with a row, found walking both in name order; then grouped
    // by photo, each group in name order.
    std::vector<Candidate> found;
    found.reserve(c.sources.size());
    // Both maps are walked once, side by side. With sources a and c and rows a, b and c, the row b
    // is stepped over when c is reached; a source without a row is left out.
    auto row = physical.begin();
    for (const auto& [name, s] : c.sources) {
        if (s.held || !c.attached(s)) continue;
        while (row != physical.end() && row->first < name) ++row;
        if (row != physical.end() && row->first == name)
            found.push_back(Candidate{s.photo, &s, row->first, &row->second});
    }
    const auto by_photo = [](const Candidate& a, const Candidate& b) { return a.photo < b.photo; };
    // Photos are mostly named as their sources, and so in order already.
    if (!std::is_sorted(found.begin(), found.end(), by_photo)) std::stable_sort(found.begin(), found.end(), by_photo);
    for (auto first = found.begin(); first != found.end();) {
        auto last = std::next(first);
        while (last != found.end() && last->photo == first->photo) ++last;
        // The first candidate stands unless a later one's key is smaller: one
        // candidate alone stands without a look at its file.
        const Candidate* best = &*first;
        if (std::distance(first, last) > 1) {
            using Key = std::tuple<bool, bool, bool, std::string_view>;
            auto key_of_candidate = [&](const Candidate& c) {
                const PhotoRow& row = *c.row;
                bool unusable = !(c.source->available && is_regular_now(c.source->path));
                return Key{unusable, !row.meta.has_value(), !row.code.decoded(), c.key};
            };
            Key best_key = key_of_candidate(*best);
            for (auto candidate = first; candidate != last; ++candidate) {
                Key k = key_of_candidate(*candidate);
                if (k < best_key) {
                    best = &*candidate;
                    best_key = k;
                }
            }
        }
        // The row is not read again after this call, which lets `project` move its contents away.
        take(first->photo, best->key, *best->row);
        first = last;
    }
}

// The result holds views and pointers into `physical`, which must outlive it unchanged. Photos
// arrive in ascending order, so the end is the right hint for each insertion.
Chosen chosen(const Catalog* catalog, const std::filesystem::path& folder, const Index& physical) {
    Chosen out;
    for_each_chosen(catalog, folder, physical, [&](std::string_view photo, std::string_view key, const PhotoRow& row) {
        out.emplace_hint(out.end(), std::string(photo), std::pair{key, &row});
    });
    return out;
}

// Uses the catalog on disk; a job without one passes a null pointer on and gets its index back as
// it was.
DiskResult<Index> project(const ScanDir& dir, Index physical) {
    const auto catalog = ZEV_TRY(Catalog::read(dir));
    return project(dir, catalog ? &*catalog : nullptr, std::move(physical));
}

// Turns an index with a row per file into one with a row per photo. It takes `physical` by value
// because the chosen rows are moved out of it.
DiskResult<Index> project(const ScanDir& dir, const Catalog* catalog, Index physical) {
    if (!catalog) return physical;
    const Catalog& c = *catalog;
    std::filesystem::path folder;
    // Only a catalog without sources needs the scanned folder, to join photo ids to it, so the
    // scan file is read in that case alone.
    if (c.sources.empty()) {
        auto file = disk::read_scan_file(dir);
        if (!file) return std::unexpected(DiskError::other("no scan"));
        folder = file->folder;
    }
    // Photos come in id order, each standing for a row of its own: each row
    // is moved out of `physical` (its key stays) at most once.
    Index out;
    for_each_chosen(&c, folder, physical, [&](std::string_view photo, std::string_view key, const PhotoRow& row) {
        // Casting away const is allowed because `physical` is this function's own non-const
        // object, seen as const only through `for_each_chosen`. The map's keys are not touched, so
        // `key` is still valid below.
        PhotoRow moved = std::move(const_cast<PhotoRow&>(row));
        // The row takes the photo's id and keeps the name of the file it came from in
        // `physical_id`. Without sources the two names are the same, and the row is left as it is.
        if (!c.sources.empty()) {
            moved.id = std::string(photo);
            moved.physical_id = std::string(key);
        }
        out.emplace_hint(out.end(), std::string(photo), std::move(moved));
    });
    return out;
}

// Spreads codes and deliveries given per photo over its files. A photo with attached copies
// "/a/1.jpg" and "/b/1.jpg" yields two frames with the same codes and deliveries. Without a
// catalog, both inputs come back unchanged.
DiskResult<std::pair<std::vector<FrameCodes>, DeliveredTo>> expand_codes(const ScanDir& dir,
                                                                         const std::filesystem::path& folder,
                                                                         const std::vector<FrameCodes>& codes,
                                                                         const DeliveredTo& delivered) {
    auto catalog = ZEV_TRY(Catalog::read(dir));
    if (!catalog) return std::pair{codes, delivered};
    std::vector<FrameCodes> out_codes;
    DeliveredTo out_delivered;
    const Catalog& c = *catalog;
    if (c.sources.empty()) {
        for (const FrameCodes& frame : codes) {
            const auto joined = fs::join_within(folder, frame.photo);
            if (!joined || !under_any(*joined, c.roots)) continue;
            out_codes.push_back(frame);
            if (auto d = delivered.find(frame.photo); d != delivered.end()) out_delivered[frame.photo] = d->second;
        }
        return std::pair{std::move(out_codes), std::move(out_delivered)};
    }
    // The attached copies of every photo, gathered in one pass in the order
    // `Catalog::paths` gives them: one lookup per frame, not one scan.
    std::map<std::string_view, std::vector<const std::filesystem::path*>> copies;
    for (const auto& [name, s] : c.sources)
        if (!s.held && c.attached(s)) copies[s.photo].push_back(&s.path);
    // Stands in for a photo with no attached copies, so that the loop below simply runs zero times
    // and the frame is dropped.
    static const std::vector<const std::filesystem::path*> none;
    std::set<std::string> used;
    for (const FrameCodes& frame : codes) {
        const auto found = copies.find(frame.photo);
        for (const std::filesystem::path* copy : found == copies.end() ? none : found->second) {
            const std::filesystem::path& p = *copy;
            // A file is written out once: the first frame to reach it claims it, and later ones
            // skip it.
            if (!used.insert(key_of(p)).second) continue;
            std::string name;
            if (lies_under(p, folder))
                name = source_name(p, folder);
            else
                name = text::utf8::lossy(p.string());
            auto d = delivered.find(frame.photo);
            // Each file written out gets an entry, an empty set if nothing was delivered. The
            // branch without sources differs: there a photo with no deliveries has no entry.
            out_delivered[name] = d != delivered.end() ? d->second : std::set<SubjectId>{};
            out_codes.push_back(FrameCodes{name, frame.codes});
        }
    }
    return std::pair{std::move(out_codes), std::move(out_delivered)};
}

DiskResult<void> verify_scan(const ScanDir& dir, const KeepGoing& keep_going) {
    auto catalog = ZEV_TRY(Catalog::read(dir));
    return verify_scan(catalog ? &*catalog : nullptr, keep_going);
}

namespace {

// Whether one available, attached source with a stamp is still the file the
// scan read, by a look at it (and its digest, for a content stamp).
DiskResult<void> verify_one(const Source& s, DirectPaths& direct, const KeepGoing& keep_going) {
    const auto look = direct.look(s.path);
    // The look drops the reason when it has no status, so the file is asked about again to learn
    // the error number.
    auto status = look.status ? std::expected<PathStatus, int>(*look.status) : path_status(s.path);
    if (!status) {
        // A file that has gone is not treated as changed and passes.
        if (status.error() == ENOENT) return {};
        return std::unexpected(DiskError::from(fs::IoError::from_errno(status.error())));
    }
    bool same = false;
    // A content stamp can only be compared by reading the whole file; other stamps are compared
    // using the status already at hand.
    if (const auto* content = std::get_if<FileStamp::Content>(&s.stamp->value)) {
        auto now = ZEV_TRY(digest(s.path, keep_going));
        same = now == text::hex::encode(content->sha256);
    } else {
        same = s.stamp->matches(stamp_at(s.path, *status));
    }
    // A path that now runs through a link is refused even if the content matches, since it no
    // longer leads directly to the file.
    if (!same || !look.direct)
        return std::unexpected(
            DiskError::other(text::utf8::lossy(s.path.string()) + " changed while it was being scanned"));
    return {};
}

}  // namespace

// `keep_going` is called from several threads at once and must allow that. A null catalog means
// there is nothing to verify.
DiskResult<void> verify_scan(const Catalog* catalog, const KeepGoing& keep_going) {
    if (!catalog) return {};
    const Catalog& c = *catalog;
    if (!keep_going()) return std::unexpected(DiskError::interrupted("scan stopped"));
    std::vector<const Source*> looked;
    looked.reserve(c.sources.size());
    // A source that was unavailable or has no stamp offers nothing to compare with, and a detached
    // one is no longer part of the job.
    for (const auto& [name, s] : c.sources)
        if (s.available && s.stamp && c.attached(s)) looked.push_back(&s);
    // The looks on a few threads, in runs of files taken in name order; the
    // answer is that of the first file in name order that fails, as one
    // look after another would give. Runs past a failure are not begun.
    constexpr std::size_t run = 256;
    // Rounded up so that the last, shorter run is counted: 600 files make 3 runs, of 256, 256 and
    // 88.
    const std::size_t runs = (looked.size() + run - 1) / run;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    // The least failed place, lowered only under the lock beside its
    // failure; read without it before each look.
    std::mutex lock;
    // Starts one past the last place, which means no failure and lets any real place lower it.
    std::atomic<std::size_t> first_failed{looked.size()};
    std::optional<DiskError> failure;
    const auto check = [&] {
        // One per thread, because its remembered folders are not guarded by a lock.
        DirectPaths direct;
        for (std::size_t r = next.fetch_add(1); r < runs; r = next.fetch_add(1)) {
            for (std::size_t i = r * run; i < std::min(looked.size(), (r + 1) * run); ++i) {
                // Leaving here loses nothing, as the places this thread would take next are all
                // higher. After a failure at place 300, a thread still in the first run goes on,
                // and if place 10 fails too it becomes the answer.
                if (i >= first_failed.load(std::memory_order_acquire)) return;
                if (!keep_going()) {
                    stopped = true;
                    return;
                }
                if (auto checked = verify_one(*looked[i], direct, keep_going); !checked) {
                    std::lock_guard guard(lock);
                    // Checked again under the lock, since another thread may have recorded an
                    // earlier failure in the meantime. The lock keeps place and error in step.
                    if (i < first_failed.load(std::memory_order_relaxed)) {
                        first_failed.store(i, std::memory_order_release);
                        failure = checked.error();
                    }
                    return;
                }
            }
        }
    };
    {
        const unsigned processors = std::thread::hardware_concurrency();
        // An unknown processor count is reported as 0 and taken as 2; otherwise the number is held
        // between 2 and 6. The calling thread is one of them, so 3 runs on 8 processors start 2
        // more threads.
        const std::size_t most = processors == 0 ? 2 : std::clamp(processors, 2u, 6u);
        // The threads join when this block ends, so `stopped` and `failure` can be read below
        // without the lock, and the locals that `check` refers to outlive its use.
        std::vector<std::jthread> threads;
        for (std::size_t t = 1; t < std::min(most, runs); ++t) threads.emplace_back(check);
        check();
    }
    // A stop is reported ahead of a failure: some earlier files may not have been looked at, so
    // the failure found need not be the first.
    if (stopped) return std::unexpected(DiskError::interrupted("scan stopped"));
    if (failure) return std::unexpected(*failure);
    return {};
}

}  // namespace sources

namespace disk {

// Goes from rows per file through `project` to rows per photo, then lets `logical_of` build the
// view. The catalog is read from disk here.
DiskResult<Logical> read_logical(const ScanDir& dir) {
    auto physical = ZEV_TRY(read_physical_index(dir));
    auto projected = ZEV_TRY(sources::project(dir, std::move(physical)));
    return logical_of(dir, std::move(projected));
}

// For a caller that already holds the catalog; null is taken as a job without one, and the disk is
// not asked.
DiskResult<Logical> read_logical(const ScanDir& dir, const Catalog* catalog) {
    auto physical = ZEV_TRY(read_physical_index(dir));
    auto projected = ZEV_TRY(sources::project(dir, catalog, std::move(physical)));
    return logical_of(dir, std::move(projected));
}

// Builds the full logical view and hands out only its `visible` part, moved out because the rest
// is discarded.
DiskResult<Index> read_index(const ScanDir& dir) {
    auto view = ZEV_TRY(read_logical(dir));
    return std::move(view.visible);
}

}  // namespace disk

}  // namespace zev::scan
