#include "desktop/src/scan/lookups.hpp"

#include <sys/stat.h>

#include "desktop/src/ipc/contract.hpp"
#include "desktop/src/images/names.hpp"
#include "desktop/src/images/photo_read.hpp"
#include "desktop/src/ledger/ledger.hpp"
#include "desktop/src/scan/last_scan.hpp"
#include "desktop/src/scan/sources.hpp"
#include "desktop/src/scan/walk.hpp"

namespace zev::scan {

using scan_dir::FileStamp;
using scan_dir::ScanDir;
using scan_dir::thumbs_dir;

std::string_view word(InputRefusal::Word word) {
    using W = InputRefusal::Word;
    switch (word) {
        case W::no_login:
            return ipc::contract::InputRefusalWord::no_login;
        case W::no_folder:
            return ipc::contract::InputRefusalWord::no_folder;
        case W::no_such_photo:
            return ipc::contract::InputRefusalWord::no_such_photo;
        case W::could_not_be_read:
            return ipc::contract::InputRefusalWord::could_not_be_read;
        case W::could_not_be_kept:
            return ipc::contract::InputRefusalWord::could_not_be_kept;
        case W::a_scan_is_running:
            return ipc::contract::InputRefusalWord::a_scan_is_running;
        case W::zone_unknown:
            return ipc::contract::InputRefusalWord::zone_unknown;
        case W::not_a_time:
            return ipc::contract::InputRefusalWord::not_a_time;
        case W::not_a_phone_on_this_job:
            return ipc::contract::InputRefusalWord::not_a_phone_on_this_job;
    }
    return ipc::contract::InputRefusalWord::could_not_be_read;
}

wire::InputRefusal to_wire(const InputRefusal& refusal) {
    using W = InputRefusal::Word;
    using V = wire::InputRefusalWord;
    V word = V::could_not_be_read;
    switch (refusal.word) {
        case W::no_login:
            word = V::no_login;
            break;
        case W::no_folder:
            word = V::no_folder;
            break;
        case W::no_such_photo:
            word = V::no_such_photo;
            break;
        case W::could_not_be_read:
            word = V::could_not_be_read;
            break;
        case W::could_not_be_kept:
            word = V::could_not_be_kept;
            break;
        case W::a_scan_is_running:
            word = V::a_scan_is_running;
            break;
        case W::zone_unknown:
            word = V::zone_unknown;
            break;
        case W::not_a_time:
            word = V::not_a_time;
            break;
        case W::not_a_phone_on_this_job:
            word = V::not_a_phone_on_this_job;
            break;
    }
    wire::InputRefusal out{.refusal = word, .why = std::nullopt};
    if (refusal.word == W::could_not_be_kept) out.why = refusal.why;
    return out;
}

json::Out write_json(const InputRefusal& refusal) { return wire::to_json(to_wire(refusal)); }

std::expected<std::pair<ScanFile, PhotoRow>, InputRefusal> indexed(const ScanDir& dir, std::string_view photo) {
    auto file = disk::read_scan_file(dir);
    if (!file) return std::unexpected(InputRefusal::of(InputRefusal::Word::no_folder));
    auto logical = disk::read_logical(dir);
    if (!logical) return std::unexpected(InputRefusal::of(InputRefusal::Word::could_not_be_read));
    const auto row = logical->index.find(std::string(photo));
    if (row == logical->index.end()) return std::unexpected(InputRefusal::of(InputRefusal::Word::no_such_photo));
    return std::pair{std::move(*file), row->second};
}

namespace {

std::optional<struct stat> status_of(const std::filesystem::path& path) {
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return status;
}

}  // namespace

bool is_the_rows_photo(const ScanDir& dir, const std::filesystem::path& path, const PhotoRow& row) {
    try {
        if (const auto status = status_of(path)) {
            const auto size = static_cast<std::uint64_t>(status->st_size);
            const std::int64_t mtime = walk::millis_of(status->st_mtim);
            if (size == row.size && mtime == row.mtime_ms) {
                if (!row.stamp) return true;
                if (row.stamp->matches(FileStamp::read(path, *status))) return true;
            }
        }
        // Codes written into the photo change its size, time and stamp; the
        // write ledger's fingerprint after its latest write proves it then.
        const auto ledger = ledger::Ledger::of(dir);
        const auto rows = ledger.latest_rows();
        if (!rows) return false;
        const auto latest = rows->find(path);
        if (latest == rows->end()) return false;
        const auto& after = latest->second.after;
        const auto status = status_of(path);
        if (!status) return false;
        if (static_cast<std::uint64_t>(status->st_size) != after.size ||
            walk::millis_of(status->st_mtim) != after.mtime_ms) {
            return false;
        }
        const auto digest = ledger.current_digest(path);
        return digest && *digest == after.sha256;
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<std::span<const std::uint8_t>> large_made(const ScanDir& dir, const ScanFile& file, const PhotoRow& row,
                                                        const Readers& readers) {
    if (!row.meta) return std::nullopt;
    const auto paths = sources::Paths::read(dir, file);
    if (!paths) return std::nullopt;
    return large_made(dir, *paths, row, readers);
}

std::optional<std::span<const std::uint8_t>> large_made(const ScanDir& dir, const sources::Paths& paths,
                                                        const PhotoRow& row, const Readers& readers) {
    if (!row.meta) return std::nullopt;
    const auto path = paths.path(row.id);
    if (!path) return std::nullopt;
    if (!is_the_rows_photo(dir, *path, row)) return std::nullopt;
    auto bytes = readers.preview_into(*path, row.container, images::worker_buffer());
    if (!bytes) return std::nullopt;
    const auto thumbs_dir = dir.file(scan_dir::thumbs_dir);
    if (!disk::create_dir(thumbs_dir)) return std::nullopt;
    const auto target =
        thumbs_dir / (last_scan::thumb_key_of(row) + std::string(images::suffix_of(images::Kind::large_preview)));
    if (!readers.make_thumb(*bytes, row.meta->orientation, target, images::Kind::large_preview)) return std::nullopt;
    if (!disk::read_scan_file(dir)) {
        // The job's folder was unbound while the preview was written.
        disk::remove_stray_tiles(dir);
        return std::nullopt;
    }
    return *bytes;
}

std::vector<ScreenLine> seen_on(const PhotoRow& row, const std::optional<clock::ScreenCode>& code, std::int64_t at_ms) {
    if (!code || !row.meta) return {};
    return {ScreenLine{ScreenLine::Seen{code->session, row.meta->body, row.meta->shot_at_ms, at_ms}}};
}

}  // namespace zev::scan
