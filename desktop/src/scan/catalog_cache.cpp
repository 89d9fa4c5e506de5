#include "desktop/src/scan/catalog_cache.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "desktop/src/scan/catalog_form.hpp"
#include "store/fs/jsonl.hpp"
#include "core/support/try.hpp"

namespace zev::scan {

using scan_dir::ScanDir;

namespace {

// The file's stamp; none when it is not there, or the errno of a failed look.
std::expected<std::optional<CatalogCache::Stamp>, int> stamp_of(const std::filesystem::path& file) {
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0) {
        if (errno == ENOENT) return std::nullopt;
        return std::unexpected(errno);
    }
    return CatalogCache::Stamp{
        static_cast<std::uint64_t>(st.st_dev),         static_cast<std::uint64_t>(st.st_ino),
        static_cast<std::int64_t>(st.st_size),         static_cast<std::int64_t>(st.st_mtim.tv_sec),
        static_cast<std::int64_t>(st.st_mtim.tv_nsec), static_cast<std::int64_t>(st.st_ctim.tv_sec),
        static_cast<std::int64_t>(st.st_ctim.tv_nsec)};
}

Catalog fresh_for(const ScanFile& file) {
    Catalog fresh;
    fresh.roots = {file.folder};
    fresh.first_folder = file.folder;
    return fresh;
}

}  // namespace

DiskResult<void> CatalogCache::Held::made() {
    if (!making) return {};
    if (making->thread.joinable()) making->thread.join();
    const std::unique_ptr<Making> done = std::move(making);
    head.reset();
    if (done->failed) std::rethrow_exception(done->failed);
    text = std::move(done->text);
    if (!done->made) return std::unexpected(DiskError::other("the source catalog was not made"));
    auto made_catalog = ZEV_TRY(std::move(*done->made));
    catalog = std::make_shared<Catalog>(std::move(made_catalog));
    return {};
}

DiskResult<CatalogCache::Found> CatalogCache::current(const ScanDir& dir, bool whole) {
    const std::filesystem::path file = dir.file(scan_dir::sources_json);
    const auto before = stamp_of(file);
    if (before && *before && held_ && (held_->catalog || held_->making) && held_->file == file &&
        held_->stamp == **before) {
        if (!held_->making) return Found{held_->catalog};
        if (!whole) return Found{nullptr, true};
        if (auto made = held_->made(); !made) {
            held_.reset();
            return std::unexpected(made.error());
        }
        return Found{held_->catalog};
    }
    held_.reset();
    auto text = dir.read(scan_dir::sources_json);
    if (!text) return std::unexpected(DiskError::from(text.error()));
    if (text->empty() && !stamp_of(file).value_or(std::nullopt)) return Found{};
    // Held only when the file stood still while it was read: the text and
    // catalog are then those of the stamp.
    const auto after = stamp_of(file);
    const bool still = before && *before && after && *after && **before == **after;
    if (!still) {
        auto decoded = ZEV_TRY(catalog::from_stored_text(*text));
        return Found{std::make_shared<Catalog>(std::move(decoded))};
    }
    // The catalog is made from the text on a thread of its own (here when
    // none can be started) while the text is read through here: a text in
    // the written form reads as a catalog, whose own text it is, and the
    // making is left to end while the caller goes on; any other is waited
    // for, as the one reading it was before.
    auto making = std::make_unique<Making>();
    making->text = std::move(*text);
    Making& at = *making;
    const auto make = [&at] {
        try {
            at.made.emplace(catalog::from_stored_text(at.text));
        } catch (...) {
            at.failed = std::current_exception();
        }
    };
    try {
        making->thread = std::jthread(make);
    } catch (const std::system_error&) {
        make();
    }
    auto head = catalog::read_written_head(making->text);
    const bool written = head && head->version == 1;
    held_ = Held{file, **after, {}, nullptr, written, written ? std::move(head) : std::nullopt, std::move(making)};
    if (written && !whole) return Found{nullptr, true};
    if (auto made = held_->made(); !made) {
        held_.reset();
        return std::unexpected(made.error());
    }
    return Found{held_->catalog};
}

DiskResult<std::shared_ptr<const Catalog>> CatalogCache::read(const ScanDir& dir) {
    std::lock_guard guard(lock_);
    auto found = ZEV_TRY(current(dir, true));
    return std::shared_ptr<const Catalog>(std::move(found.catalog));
}

bool CatalogCache::with_text(const ScanDir& dir, const std::function<void(const std::string&)>& use) {
    std::lock_guard guard(lock_);
    auto found = current(dir, false);
    if (!found || !(found->catalog || found->making) || !held_ || held_->file != dir.file(scan_dir::sources_json))
        return false;
    use(held_->text_now());
    return true;
}

DiskResult<std::shared_ptr<const Catalog>> CatalogCache::of(const ScanDir& dir, const ScanFile& file) {
    auto catalog = read(dir);
    if (!catalog || *catalog) return catalog;
    return std::make_shared<const Catalog>(fresh_for(file));
}

DiskResult<std::vector<std::filesystem::path>> CatalogCache::roots(const ScanDir& dir, const ScanFile& file) {
    std::lock_guard guard(lock_);
    auto found = ZEV_TRY(current(dir, false));
    if (found.making) return held_->head->roots;
    if (!found.catalog) return fresh_for(file).roots;
    return found.catalog->roots;
}

DiskResult<std::optional<Walked>> CatalogCache::walk(const ScanDir& dir, const ScanFile& scan_file,
                                                     const FolderWalk& folder_walk, const KeepGoing& keep_going,
                                                     const WriteLedger& ledger, const UploadRecord& upload,
                                                     WalkGiven* given) {
    const std::filesystem::path file = dir.file(scan_dir::sources_json);
    std::optional<Held> was;
    Catalog catalog;
    bool making = false;
    {
        std::lock_guard guard(lock_);
        auto found = ZEV_TRY(current(dir, false));
        if (found.making) {
            // The roots are listed while the rest is made.
            catalog = std::move(*held_->head);
            was = std::move(held_);
            making = true;
        } else if (!found.catalog) {
            catalog = fresh_for(scan_file);
        } else if (!held_) {
            catalog = std::move(*found.catalog);
        } else {
            // The held text and stamp stay for the walk's comparison; the
            // catalog is walked in place unless a reader still shares it.
            std::shared_ptr<Catalog> shared = std::exchange(held_->catalog, nullptr);
            found.catalog.reset();
            catalog = shared.use_count() == 1 ? std::move(*shared) : Catalog(*shared);
            if (held_->file == file) was = std::move(held_);
        }
        held_.reset();
    }
    // The held text stands for the file only while the file keeps the stamp
    // it had when that text was read or written.
    StoredCatalog stored;
    stored.given = given;
    stored.known = [&]() -> const std::string* {
        if (!was || was->making) return nullptr;
        const auto now = stamp_of(file);
        return now && *now && **now == was->stamp ? &was->text : nullptr;
    };
    stored.known_is_own = was && was->own_text;
    if (making)
        stored.rest = [&](Catalog& walking) -> DiskResult<void> {
            ZEV_TRY(was->made());
            walking = std::move(*was->catalog);
            was->catalog.reset();
            return {};
        };
    auto walked = catalog.walk(dir, folder_walk, keep_going, ledger, upload, &stored);
    if (walked && stored.kept_known && was) stored.left = std::move(was->text);
    was.reset();
    if (!walked || !stored.left) return walked;
    std::lock_guard guard(lock_);
    if (const auto now = stamp_of(file); now && *now)
        held_ = Held{file,         **now,  std::move(*stored.left), std::make_shared<Catalog>(std::move(catalog)), true,
                     std::nullopt, nullptr};
    return walked;
}

std::optional<RowsCache::Stamp> RowsCache::stamp_of(const std::filesystem::path& file) {
    return scan::stamp_of(file).value_or(std::nullopt);
}

std::optional<RowsCache::Rows> RowsCache::take(const std::filesystem::path& file, const Stamp& stamp) {
    std::optional<Held> held;
    {
        std::lock_guard guard(lock_);
        held = std::exchange(held_, std::nullopt);
    }
    if (!held || held->file != file || held->stamp != stamp) return std::nullopt;
    return std::move(held->rows);
}

void RowsCache::hold(const std::filesystem::path& file, const Stamp& stamp, Rows rows) {
    std::optional<Held> was;
    std::lock_guard guard(lock_);
    was = std::exchange(held_, Held{file, stamp, std::move(rows)});
}

}  // namespace zev::scan
