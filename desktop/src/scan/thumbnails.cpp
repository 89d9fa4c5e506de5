/*
 * Serves one image of a scan on demand, and counts how many of the given photos an upload record
 * already holds. A request goes from ScansThumbHost::on_demand to thumbnail, which returns a whole
 * cached file at once and otherwise finds the photo by its key, makes the image on disk and reads
 * it back. That reading back goes through if_still_bound, which drops the result if the scan file
 * has gone meanwhile.
 */
#include "desktop/src/scan/thumbnails.hpp"

#include <limits>
#include <set>

#include "desktop/src/images/cache.hpp"
#include "desktop/src/images/names.hpp"
#include "desktop/src/images/photo_read.hpp"
#include "desktop/src/scan/last_scan.hpp"
#include "desktop/src/scan/sources.hpp"
#include "desktop/src/upload_record/upload_ledger.hpp"

namespace zev::scan {

using scan_dir::ScanDir;
using scan_dir::thumbs_dir;

namespace {

// The images are gone with their scan directory: never leave one behind.
std::optional<std::vector<std::uint8_t>> if_still_bound(const ScanDir& dir, const std::filesystem::path& image) {
    auto bytes = images::cached(image);
    if (!bytes) return std::nullopt;
    // Checked after the image is in memory, so a scan file that went away while the image was
    // being made is noticed here.
    if (!disk::read_scan_file(dir)) {
        disk::remove_stray_tiles(dir);
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> thumbnail(const ScanDir& dir, std::string_view key, images::Kind kind,
                                                   const std::filesystem::path& roster_file, const Readers& readers) {
    const auto thumbs_dir = dir.file(scan_dir::thumbs_dir);
    const auto image = thumbs_dir / (std::string(key) + std::string(images::suffix_of(kind)));
    // A hit is answered from the image file alone, before the roster file or the scan file is
    // looked at.
    if (auto bytes = images::cached(image)) return bytes;

    std::error_code ec;
    if (!std::filesystem::is_regular_file(roster_file, ec)) return std::nullopt;
    const auto file = disk::read_scan_file(dir);
    if (!file) return std::nullopt;
    const auto logical = disk::read_logical(dir);
    if (!logical) return std::nullopt;

    const PhotoRow* row = nullptr;
    // The index is ordered by id, so the row is found by comparing thumbnail keys one by one.
    for (const auto& [id, candidate] : logical->index) {
        if (last_scan::thumb_key_of(candidate) == key) {
            row = &candidate;
            break;
        }
    }
    if (row == nullptr || !row->meta) return std::nullopt;
    if (kind == images::Kind::tile && !row->thumb.made()) return std::nullopt;
    const std::filesystem::path path = sources::path(dir, *file, row->id).value_or(std::filesystem::path());
    if (!is_the_rows_photo(dir, path, *row)) return std::nullopt;

    const std::uint8_t orientation = row->meta->orientation;
    if (kind == images::Kind::tile) {
        // The embedded thumbnail is tried first for a tile. If there is none, or writing it fails,
        // control falls through to the preview below, so neither case ends the request.
        if (auto embedded = readers.embedded_thumbnail(path, row->container); embedded && *embedded) {
            if (write_served_tile(dir, readers, orientation, image, **embedded)) return if_still_bound(dir, image);
        }
    }
    const auto preview = readers.preview_into(path, row->container, images::worker_buffer());
    if (!preview) return std::nullopt;
    if (!disk::create_dir(thumbs_dir)) return std::nullopt;
    if (!readers.make_thumb(*preview, orientation, image, kind)) return std::nullopt;
    return if_still_bound(dir, image);
}

std::uint32_t photos_on_provider(const ScanDir& dir, const std::vector<std::string>& photos) {
    const auto record = upload::ledger::UploadLedger::of(dir.path())->read();
    if (!record) return 0;
    std::set<std::string, std::less<>> there;
    for (const auto& [frame, state] : record->frames) {
        if (state.photo || state.attempt) there.insert(frame);
    }
    std::uint64_t count = 0;
    // With only frame a recorded, the ids a, a, b give a count of 2.
    for (const std::string& id : photos) count += there.contains(id) ? 1 : 0;
    return count > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(count);
}

std::optional<std::vector<std::uint8_t>> ScansThumbHost::on_demand(const ScanDir& dir,
                                                                   const std::filesystem::path& roster_cache,
                                                                   std::string_view key, images::Kind kind) {
    return thumbnail(dir, key, kind, roster_cache, scans_->readers());
}

}  // namespace zev::scan
