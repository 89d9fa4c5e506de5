#pragma once

// A job's source catalog, `sources.json`: the folders bound to the job (its
// roots), the folder it was first bound to, every photo file a walk met
// (`Source`, keyed by its source name, which is also the id of its row in
// `photos.jsonl`), the content digests that count as each photo id, and a
// revision that grows with every change so a stale view can be recognised.
//
// Written compact: {"version":1,"roots":[..],"first_folder":..,"sources":{..},
// "equivalents":{..},"revision":0}; a source {"path","photo","digest","held",
// "available","stamp"} with "stamp" null when there is none.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/strict.hpp"
#include "desktop/src/scan/disk.hpp"
#include "desktop/src/scan_dir/file_stamp.hpp"
#include "desktop/src/scan/walk.hpp"

namespace zev::scan {

struct Source {
    std::filesystem::path path;
    std::string photo;
    std::string digest;  // 64 lower-case hex digits, or empty
    bool held = false;
    bool available = false;
    std::optional<scan_dir::FileStamp> stamp;
    friend bool operator==(const Source&, const Source&) = default;
};

// What the folder walk and view need of the photo write ledger: the latest
// row per file path, with the SHA-256 (hex) of the file before and after the
// write, or the ledger's refusal sentence.
struct LedgerDigests {
    std::string before;
    std::string after;
};
using LedgerRows = std::map<std::string, LedgerDigests>;

class WriteLedger {
public:
    virtual ~WriteLedger() = default;
    virtual std::expected<LedgerRows, std::string> latest_rows(const scan_dir::ScanDir& dir) const = 0;
};

// The job's photo write ledger on disk ("commit.jsonl"): each path's latest
// row; a ledger that will not read is refused with its reader's message.
class LedgerRowsOnDisk final : public WriteLedger {
public:
    std::expected<LedgerRows, std::string> latest_rows(const scan_dir::ScanDir& dir) const override;
};

// The folder walk a catalog walk calls for each root (`walk::walk_while`).
using FolderWalk =
    std::function<fs::IoResult<std::optional<Walked>>(const std::filesystem::path& root, const KeepGoing& keep_going)>;

struct Catalog;

// What the scan already holds, handed to its walk so that the walk does not
// read it again, and what the walk read that the scan answers with later.
struct WalkGiven {
    // "scan.json" as the scan holds it, and the old index as the scan parsed
    // it from "photos.jsonl" (its failure is the walk's, as a read's would be),
    // asked once the folders are listed: the scan parses it meanwhile.
    const ScanFile* scan_file = nullptr;
    std::function<const DiskResult<Index>&()> index;
    // Told back: the hidden photos as the walk read them.
    std::optional<std::set<std::string>> hidden;
};

// What a walk is told of "sources.json" and tells back (`CatalogCache`).
struct StoredCatalog {
    // What the scan hands the walk, when a scan runs it.
    WalkGiven* given = nullptr;
    // The text the file holds, when that is known without reading it; asked
    // just before the walk compares its catalog with the file.
    std::function<const std::string*()> known;
    // Whether the known text is the catalog's own (`catalog::to_text` of the
    // catalog as the walk is given it): a walk that changed nothing then
    // leaves it as it stands without comparing.
    bool known_is_own = false;
    // When set, the catalog the walk is given holds its roots and first
    // folder but not yet its sources and equivalents, which are being made
    // meanwhile: `rest` puts the whole catalog in its place, or fails as
    // reading it would. Asked once the roots are listed.
    std::function<DiskResult<void>(Catalog&)> rest;
    // After a walk that ended with the file as it kept or found it: its text,
    // or, when it found the file holding the known text, `kept_known`.
    std::optional<std::string> left;
    bool kept_known = false;
};

struct Catalog {
    std::uint32_t version = 1;
    std::vector<std::filesystem::path> roots;
    std::filesystem::path first_folder;
    std::map<std::string, Source> sources;
    std::map<std::string, std::set<std::string>> equivalents;
    std::uint64_t revision = 0;
    friend bool operator==(const Catalog&, const Catalog&) = default;

    // The catalog on disk, or a new one for `file`: its folder the only root
    // and the first folder, nothing else, revision 0. Writes nothing.
    static DiskResult<Catalog> of(const scan_dir::ScanDir& dir, const ScanFile& file);
    // "sources.json" of `dir`: none when missing; a text that breaks the
    // reading rules is invalid data with the reader's message; a version other
    // than 1 is "unrecognized source catalog".
    static DiskResult<std::optional<Catalog>> read(const scan_dir::ScanDir& dir);

    // Binds a further folder: nothing when it equals or lies inside a root;
    // otherwise roots inside it leave, it is appended and the revision grows
    // by 1. Answers whether the roots changed.
    bool add(const std::filesystem::path& folder);

    // Creates the directory; rewrites a readable "scan.json" as version 2;
    // then writes "sources.json" whole.
    DiskResult<void> keep(const scan_dir::ScanDir& dir) const;

    // Whether the source's path lies under a root.
    bool attached(const Source& source) const;
    // The paths of the photo's unheld, attached sources, in name order.
    std::vector<std::filesystem::path> paths(std::string_view photo) const;
    // `paths` of every photo that has any, from one walk of the sources.
    std::map<std::string, std::vector<std::filesystem::path>, std::less<>> paths_by_photo() const;
    // The same without copies: each unheld, attached source's photo and
    // path, ordered by photo and, within a photo, by name.
    std::vector<std::pair<std::string_view, const std::filesystem::path*>> paths_in_photo_order() const;
    // The one file to read for a photo: among its unheld, attached sources,
    // the first with the least (not a regular file now, path).
    const Source* selected(std::string_view photo) const;

    // Brings the catalog in line with the disk at the start of a scan (see
    // catalog_walk.cpp): walks every root, names and digests the files, keeps the
    // catalog and answers the candidates named by source name, or none when
    // stopped or when no root could be walked.
    DiskResult<std::optional<Walked>> walk(const scan_dir::ScanDir& dir, const FolderWalk& folder_walk,
                                           const KeepGoing& keep_going, const WriteLedger& ledger,
                                           const UploadRecord& upload, StoredCatalog* stored = nullptr);
};

namespace catalog {

// The compact text; a path that is not UTF-8 is refused with
// "path contains invalid UTF-8 characters".
json::Result<std::string> to_text(const Catalog& catalog);
// Whether `to_text` would give exactly `text`, found without making it.
json::Result<bool> same_text(const Catalog& catalog, std::string_view text);
// The catalog of a text: its written form read in one walk, any other text
// by the strict reader (`read_strictly`), which gives the same catalog or
// refusal for every text.
json::Result<Catalog> from_text(std::string_view text);
json::Result<Catalog> read_strictly(std::string_view text);
// The catalog of a "sources.json" text as `Catalog::read` judges it.
DiskResult<Catalog> from_stored_text(std::string_view text);
// `Catalog::keep` of a catalog already turned into its text (or refused).
// `scan_file`, when given, is what "scan.json" holds (as the caller read it).
DiskResult<void> keep_text(const scan_dir::ScanDir& dir, const json::Result<std::string>& text,
                           const ScanFile* scan_file = nullptr);

// The key a walk knows a path by: its lexical normal form.
std::string key_of(const std::filesystem::path& path);
// Whether the path lies under one of the roots (`lies_under`).
bool under_any(const std::filesystem::path& path, const std::vector<std::filesystem::path>& roots);

}  // namespace catalog

// Path containment by components after a lexical normalisation: `path` lies
// under `folder` when the folder's components are a prefix of the path's (a
// doubled or trailing separator makes no difference; x/yz does not lie under
// x/y; x/y/../../z does not lie under x). `fs::lies_within`.
bool lies_under(const std::filesystem::path& path, const std::filesystem::path& folder);
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// Component-wise order of two paths.
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b);
// The components `path_less` compares: paths order as these lists do, so
// many paths are sorted by keys made once each.
std::vector<std::string> path_key(const std::filesystem::path& p);

// The source name of a file: its path relative to `first_folder` with "/"
// between components when it lies inside it; otherwise "@", the hex SHA-256
// of its whole path text, "/", its folder's name, "/", its name. Invalid
// UTF-8 is replaced, backslashes become "/".
std::string source_name(const std::filesystem::path& path, const std::filesystem::path& first_folder);

}  // namespace zev::scan
