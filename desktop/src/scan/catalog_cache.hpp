#pragma once

// The catalog a scan last read or kept, held in memory between scans with the
// text "sources.json" held then and that file's stamp (device, inode, size,
// change and modification times), so a rescan of a catalog nobody touched
// neither reads nor parses it again. Every use looks at the file first: one
// with another stamp (a source command, another process, a write that did not
// complete) is read afresh. One job's catalog is held at a time.
//
// A file read afresh in the written form (`catalog::read_written_head`) is
// checked through on the caller's thread, and its catalog made from the held
// text on a thread of its own: what needs only the roots or the text (the
// scan command's check, the hold of the last scan, the listing of the
// folders) goes on meanwhile, and the first use of the whole catalog waits
// for it.

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/src/scan/catalog.hpp"

namespace zev::scan {

class CatalogCache {
public:
    // `Catalog::read`, shared and read-only: the held catalog while the file
    // still has its stamp, otherwise the file read now (and held). Null when
    // there is no "sources.json".
    DiskResult<std::shared_ptr<const Catalog>> read(const scan_dir::ScanDir& dir);
    // `Catalog::of` in the same way.
    DiskResult<std::shared_ptr<const Catalog>> of(const scan_dir::ScanDir& dir, const ScanFile& file);
    // The roots of `of`, with its failures, without waiting for a catalog
    // being made.
    DiskResult<std::vector<std::filesystem::path>> roots(const scan_dir::ScanDir& dir, const ScanFile& file);
    // Hands `use` the bytes "sources.json" holds now: the held text while the
    // file keeps its stamp, otherwise the file read now (and held). False, and
    // `use` not called, when no text can be held for it (no file, a file that
    // will not read as a catalog or did not stand still while it was read).
    bool with_text(const scan_dir::ScanDir& dir, const std::function<void(const std::string&)>& use);
    // `Catalog::walk` of `Catalog::of`: the held catalog walked in place, and
    // compared with the held text rather than the file while the file still
    // has the held stamp; held again (with the text the file then holds) when
    // the walk ends with the file as it kept or found it, otherwise nothing
    // is held. A catalog still being made is waited for once the walk has
    // listed its roots.
    DiskResult<std::optional<Walked>> walk(const scan_dir::ScanDir& dir, const ScanFile& file,
                                           const FolderWalk& folder_walk, const KeepGoing& keep_going,
                                           const WriteLedger& ledger, const UploadRecord& upload,
                                           WalkGiven* given = nullptr);

    // What identifies one version of the file: a rewrite (a new file renamed
    // over it) or a change in place shows another.
    struct Stamp {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modified_s = 0;
        std::int64_t modified_ns = 0;
        std::int64_t changed_s = 0;
        std::int64_t changed_ns = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };

private:
    // A catalog being made from its text on a thread of its own.
    struct Making {
        std::string text;
        std::optional<DiskResult<Catalog>> made;
        std::exception_ptr failed;
        std::jthread thread;  // last: joined before the rest goes
    };
    struct Held {
        std::filesystem::path file;
        Stamp stamp;
        std::string text;
        std::shared_ptr<Catalog> catalog;
        // Whether `text` is the catalog's own text (`catalog::to_text`): so
        // when a walk wrote it or compared the catalog with it, or when it
        // was read in the written form.
        bool own_text = false;
        // While the catalog is being made (`catalog` none): the catalog
        // without its sources and equivalents, and the making, which holds
        // the text until it ends.
        std::optional<Catalog> head;
        std::unique_ptr<Making> making;

        const std::string& text_now() const { return making ? making->text : text; }
        // Waits for a making: the catalog and text are then held as read.
        DiskResult<void> made();
    };
    // What `current` found: a catalog (none when there is no "sources.json"),
    // or that the held one is being made.
    struct Found {
        std::shared_ptr<Catalog> catalog;
        bool making = false;
    };

    // The held catalog when it is `dir`'s and the file still has its stamp;
    // otherwise the file read now, held when it stood still while read. A
    // catalog being made is waited for when `whole`, otherwise left to
    // make.
    DiskResult<Found> current(const scan_dir::ScanDir& dir, bool whole);

    std::mutex lock_;
    std::optional<Held> held_;
};

// The rows "photos.jsonl" held when the last scan of a job was accepted,
// kept in memory between scans with the file's stamp then, so a rescan of an
// index nobody touched does not parse it again. A file with another stamp (a
// scan that did not finish, a move of photos, another process) is parsed
// afresh. One job's rows are held at a time.
class RowsCache {
public:
    using Stamp = CatalogCache::Stamp;
    struct Rows {
        Index rows;
        // Whether the file holds them in compact form (one complete line per
        // id, in id order).
        bool compact = false;
    };

    // The file's stamp now; none when it is not there or cannot be looked at.
    static std::optional<Stamp> stamp_of(const std::filesystem::path& file);

    // The held rows, handed over, when they are those of `file` at `stamp`;
    // otherwise none. Nothing is held after either way.
    std::optional<Rows> take(const std::filesystem::path& file, const Stamp& stamp);
    // Holds the rows `file` holds at `stamp`.
    void hold(const std::filesystem::path& file, const Stamp& stamp, Rows rows);

private:
    struct Held {
        std::filesystem::path file;
        Stamp stamp;
        Rows rows;
    };
    std::mutex lock_;
    std::optional<Held> held_;
};

}  // namespace zev::scan
