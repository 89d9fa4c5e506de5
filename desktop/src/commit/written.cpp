#include "desktop/src/commit/written.hpp"

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "desktop/src/commit/rules.hpp"
#include "desktop/src/ledger/ledger.hpp"
#include "desktop/src/scan_dir/file_stamp.hpp"
#include "desktop/src/scan_dir/mounts.hpp"
#include "store/fs/paths.hpp"

namespace zev::commit {

namespace {

std::optional<scan::Catalog> catalog_of(const scan_dir::ScanDir& dir) {
    auto read = scan::Catalog::read(dir);
    if (!read || !*read) return std::nullopt;
    return std::move(*read);
}

std::optional<std::set<SubjectId>> subject_set(const std::optional<std::vector<std::int64_t>>& subjects) {
    if (!subjects) return std::nullopt;
    std::set<SubjectId> out;
    for (auto s : *subjects) out.insert(SubjectId{s});
    return out;
}

bool took_codes_out(const ledger::LedgerRow& row) {
    return row.kind == ledger::RowKind::committed && row.backup_key && row.written_codes_sha256 &&
           row.written_codes_sha256->empty() && row.subjects && row.subjects->empty();
}

// A latest row's photo: the text of its path, and the path made of it only
// when something needs more than the text. When the rows go by path, the
// path is the one they go by.
struct PhotoPath {
    explicit PhotoPath(const std::string& text) : text(&text) {}
    explicit PhotoPath(const std::filesystem::path& path) : text(&path.native()), given(&path) {}

    const std::string* text;
    const std::filesystem::path* given = nullptr;
    mutable std::optional<std::filesystem::path> made;

    const std::filesystem::path& path() const {
        if (given != nullptr) return *given;
        if (!made) made.emplace(*text);
        return *made;
    }
};

// Whether the photo counts as written. A committed row is appended before its
// photo is replaced: it counts only while the file is the row's after (a
// replacement that failed, or an edit since, leaves something else; a file
// whose digest cannot be had counts), which a content-stamped version the
// write remembered tells without a read: off volumes with stable inode
// numbers a stamp costs a whole read of the file, and a replacement that
// failed forgets the version. Other rows as the ledger says.
bool counts_written(const ledger::Ledger& ledger, const PhotoPath& photo, const ledger::LedgerRow& row) {
    if (row.kind != ledger::RowKind::committed) return ledger.carries_write(photo.path(), row);
    // One status of the file tells both whether it is there and, when the
    // write's version is not remembered, which version it is.
    const auto status = scan_dir::path_status(photo.text->c_str());
    if (!status && (status.error() == ENOENT || status.error() == ENOTDIR)) return false;
    if (ledger.remembers_content(*photo.text, row.after.sha256)) return true;
    if (!status) return true;
    const auto digest = ledger.current_digest(photo.path(), *status, ledger.remembered(photo.path()));
    return !digest || *digest == row.after.sha256;
}

// What the counts ask of a path the catalog holds: whether a listed source
// lies there, whether a hidden photo's source does, and whether the ledger
// holds a latest row for it that passed.
struct AtPath {
    bool listed = false;
    bool hidden = false;
    bool has_row = false;
};

// The catalog's paths, each once: by their texts when every path asked about
// is plain (equal texts then name equal paths), else by path. The texts view
// the catalog's paths, which outlive the index; what it hands out stays put.
class CatalogPaths {
public:
    CatalogPaths(bool by_text, std::size_t size) : by_text_(by_text) {
        if (by_text_) texts_.reserve(size);
    }
    AtPath& at(const std::filesystem::path& path) { return by_text_ ? texts_[path.native()] : paths_[path]; }
    AtPath* find(const PhotoPath& photo) {
        if (by_text_) {
            const auto it = texts_.find(*photo.text);
            return it == texts_.end() ? nullptr : &it->second;
        }
        const auto it = paths_.find(photo.path());
        return it == paths_.end() ? nullptr : &it->second;
    }

private:
    bool by_text_;
    std::unordered_map<std::string_view, AtPath> texts_;
    std::map<std::filesystem::path, AtPath> paths_;
};

}  // namespace

bool listed(const scan::Catalog& catalog, const scan::Source& source) {
    if (source.held) return false;
    return std::ranges::any_of(catalog.roots, [&](const auto& root) { return fs::lies_within(source.path, root); });
}

WrittenAndCommitted written_and_committed(const scan_dir::ScanDir& dir, const std::filesystem::path& folder,
                                          const std::set<std::string>& hidden) {
    // One read of the catalog serves both.
    const auto catalog = catalog_of(dir);
    return written_and_committed(dir, folder, hidden, catalog ? &*catalog : nullptr);
}

WrittenAndCommitted written_and_committed(const scan_dir::ScanDir& dir, const std::filesystem::path& folder,
                                          const std::set<std::string>& hidden, const scan::Catalog* cat) {
    // One handle and one read of the rows serve both.
    const auto ledger = ledger::Ledger::of(dir);
    const auto rows = ledger.shared_rows();
    // The latest row of each photo: by text when every key is a plain path
    // (equal texts then name equal paths), else through the path map. The
    // catalog's paths go by text too when each of them is plain.
    const bool by_catalog = cat != nullptr && !cat->sources.empty();
    const bool plain =
        rows && std::ranges::all_of(*rows, [](const ledger::LedgerRow& row) { return plain_path(row.photo); }) &&
        (!by_catalog ||
         std::ranges::all_of(cat->sources, [](const auto& entry) { return plain_path(entry.second.path.native()); }));
    // The catalog's paths looked up once each, not once per ledger row; each
    // source's path and whether its photo is hidden, in the catalog's order.
    CatalogPaths paths(plain, cat != nullptr ? cat->sources.size() : 0);
    std::vector<std::pair<AtPath*, bool>> sources;
    if (cat != nullptr) {
        sources.reserve(cat->sources.size());
        for (const auto& [key, source] : cat->sources) {
            AtPath& at = paths.at(source.path);
            const bool photo_hidden = hidden.contains(source.photo);
            if (listed(*cat, source)) at.listed = true;
            if (photo_hidden) at.hidden = true;
            sources.emplace_back(&at, photo_hidden);
        }
    }

    WrittenAndCommitted out;
    // Every look-up below points into `rows`, which outlives them. The latest
    // rows go in the ledger's order, so that the rows, the remembered
    // versions and the files are visited much as they were written.
    std::vector<std::pair<PhotoPath, const ledger::LedgerRow*>> latest_rows;
    std::map<std::filesystem::path, const ledger::LedgerRow*> latest_by_path;
    std::set<std::pair<std::string, std::string>> rebased;
    if (rows) {
        out.no_rows = rows->empty();
        rebased = ledger::Ledger::rebased_of(*rows);
        if (plain) {
            std::unordered_map<std::string_view, std::size_t> last;
            last.reserve(rows->size());
            for (std::size_t i = 0; i < rows->size(); ++i) last.insert_or_assign((*rows)[i].photo, i);
            std::vector<std::size_t> order;
            order.reserve(last.size());
            for (const auto& [photo, i] : last) order.push_back(i);
            std::ranges::sort(order);
            latest_rows.reserve(order.size());
            for (const std::size_t i : order) latest_rows.emplace_back(PhotoPath((*rows)[i].photo), &(*rows)[i]);
        } else {
            for (const ledger::LedgerRow& row : *rows)
                latest_by_path.insert_or_assign(std::filesystem::path(row.photo), &row);
            latest_rows.reserve(latest_by_path.size());
            for (const auto& [path, row] : latest_by_path) latest_rows.emplace_back(PhotoPath(path), row);
        }
    }

    // Entries by name; one name reached from two paths keeps the later path's.
    struct Entry {
        std::string name;
        const PhotoPath* photo;
        Written written;
    };
    std::vector<Entry> entries;
    entries.reserve(latest_rows.size());
    for (const auto& [photo, row_at] : latest_rows) {
        const ledger::LedgerRow& row = *row_at;
        AtPath* at = cat != nullptr ? paths.find(photo) : nullptr;
        if (cat != nullptr && (at == nullptr || !at->listed)) continue;
        if (at != nullptr) at->has_row = true;
        const bool carries = counts_written(ledger, photo, row);
        if (carries && row.kind != ledger::RowKind::rebased) ++out.committed;
        std::string name = relative_text_of(*photo.text, folder);
        if (by_catalog ? at->hidden : hidden.contains(name)) continue;
        const bool clears = ledger::Ledger::clears(rebased, row);
        bool exception = false;
        if (carries) {
            exception = clears;
        } else {
            if (!(clears && ledger.baseline_carries_codes(row, code_prefix))) continue;
            exception = true;
        }
        if (exception && took_codes_out(row)) {
            // The version the write remembered tells a file in place, as above.
            if (ledger.remembers_content(*photo.text, row.after.sha256)) continue;
            const auto digest = ledger.current_digest(photo.path());
            if (digest && *digest == row.after.sha256) continue;
        }
        Written w;
        if (row.kind == ledger::RowKind::restored || row.kind == ledger::RowKind::rebased) {
            w.subjects = std::set<SubjectId>{};
        } else {
            w.subjects = subject_set(row.subjects);
        }
        w.at_ms = row.at_ms;
        entries.push_back(Entry{std::move(name), &photo, std::move(w)});
    }
    // Within a name, in path order: plain texts tell it alone.
    std::ranges::sort(entries, [plain](const Entry& a, const Entry& b) {
        if (const int c = a.name.compare(b.name); c != 0) return c < 0;
        if (plain) return plain_path_less(*a.photo->text, *b.photo->text);
        return a.photo->path().compare(b.photo->path()) < 0;
    });
    for (auto& e : entries) out.written.insert_or_assign(out.written.end(), std::move(e.name), std::move(e.written));

    if (by_catalog && rows) {
        // The listed, shown sources without a row of their own, and the write
        // of codes each one's digest is the after of, found in one walk of
        // the rows.
        std::vector<const scan::Source*> unrowed;
        std::unordered_map<std::string_view, const ledger::LedgerRow*> coded;
        auto at = sources.begin();
        for (const auto& [key, source] : cat->sources) {
            const auto [path_at, photo_hidden] = *at++;
            if (!path_at->listed || path_at->has_row || photo_hidden) continue;
            unrowed.push_back(&source);
            coded.emplace(source.digest, nullptr);
        }
        ledger::Ledger::coded_among(*rows, coded);
        for (const scan::Source* source : unrowed) {
            const ledger::LedgerRow* write = coded.find(source->digest)->second;
            if (write == nullptr) continue;
            // A copy's digest, once read, is remembered under a content stamp
            // where a fresh stamp would read the file whole.
            if (!ledger.remembers_content(source->path.native(), source->digest)) {
                const auto digest = ledger.current_digest(source->path);
                if (!digest || *digest != source->digest) continue;
            }
            out.written.insert_or_assign(relative_text(source->path, folder),
                                         Written{subject_set(write->subjects), write->at_ms});
        }
    }
    (void)ledger.keep_changed_versions();
    return out;
}

WrittenState written_under(const scan_dir::ScanDir& dir, const std::filesystem::path& folder,
                           const std::set<std::string>& hidden) {
    return written_and_committed(dir, folder, hidden).written;
}

std::uint64_t committed_under(const scan_dir::ScanDir& dir) { return written_and_committed(dir, {}, {}).committed; }

}  // namespace zev::commit
