/*
 * Decides which file on disk stands for a frame, and works out the digest, size and CRC of what
 * would be sent from it. A path is accepted only on evidence from the catalog, the scan or the
 * write ledger; the file is then read through a limited slot, passed to the cutter and its result
 * cached by frame with the file's size and time. The cache keeps the digest as read, and the swap
 * for an equivalent copy's digest is made afresh on each answer. Failures come back as none, with
 * no partial result.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "desktop/src/scan/photo_row.hpp"
#include "core/text/crc32.hpp"
#include "core/text/sha256.hpp"
#include "core/text/hex.hpp"
#include "desktop/src/scan/sources.hpp"
#include "desktop/src/upload/engine/job_run.hpp"

namespace zev::upload::engine {

namespace {

std::string sha256_of(std::span<const std::uint8_t> bytes) { return text::sha256::hex_of(bytes); }

// The whole file, read with plain reads (photo files are never mapped); none
// when it will not open or read.
std::optional<std::vector<std::uint8_t>> read_whole(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    struct stat st{};
    // The size is just a hint for the reservation. The loop reads until the file ends, so a file
    // that grew or shrank since is still taken whole.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t block[65536];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        // An error midway drops what was read, since a digest of part of a file would pass for
        // that of the whole.
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), block, block + n);
    }
    ::close(fd);
    return bytes;
}

// The lower-case hex SHA-256 of a file read in 64 KiB blocks.
std::optional<std::string> digest_of(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // Hashing block by block keeps memory use the same for any file size.
    text::sha256::Hasher hash;
    std::uint8_t block[65536];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        hash.update(std::span(block, static_cast<std::size_t>(n)));
    }
    ::close(fd);
    return hash.hex();
}

// The content digest a fresh stamp already carries, or the file read through.
std::optional<std::string> content_digest(const std::filesystem::path& path, const scan_dir::FileStamp& fresh) {
    // A content stamp was made from the bytes just now, which saves reading the file a second
    // time.
    if (const auto* content = std::get_if<scan_dir::FileStamp::Content>(&fresh.value))
        return text::hex::encode(content->sha256);
    return digest_of(path);
}

// The write ledger's latest row for a path, paths compared component by component.
const scan::LedgerDigests* ledger_row(const scan::LedgerRows& written, const std::filesystem::path& path) {
    // The exact spelling is tried first because it is cheap. The scan after it catches other
    // spellings of one path: /a//b and /a/b differ as strings but are equal as paths.
    if (auto it = written.find(path.string()); it != written.end()) return &it->second;
    for (const auto& [file, row] : written) {
        if (std::filesystem::path(file) == path) return &row;
    }
    return nullptr;
}

// Either side of a recorded write counts, so a file is recognised both as it was before the write
// and as it was left after it. No row knows nothing.
bool ledger_knows(const scan::LedgerDigests* row, const std::string& digest) {
    return row && (row->before == digest || row->after == digest);
}

// The file's stamp as it is now, when the path names it directly and its
// metadata and stamp read.
struct Fresh {
    struct stat status;
    scan_dir::FileStamp stamp;
};
std::optional<Fresh> fresh_stamp(const std::filesystem::path& path) {
    if (!scan::sources::direct_path(path)) return std::nullopt;
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    auto stamp = scan_dir::FileStamp::read(path, status);
    if (!stamp) return std::nullopt;
    return Fresh{status, std::move(*stamp)};
}

// Whole milliseconds, rounded down for times since 1970: 12 s and 345678901 ns give 12345.
std::int64_t mtime_ms(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

}  // namespace

// Digest and original size are filled in even when the photo may not be sent. The bytes are handed
// back only when the cut changed them; otherwise they stay empty and the file itself is the
// source.
std::optional<FrameRead> read_frame(const std::filesystem::path& path, std::string_view prefix, const Cutter& cut) {
    auto bytes = read_whole(path);
    if (!bytes) return std::nullopt;
    FrameRead out;
    out.now.sha256 = sha256_of(*bytes);
    out.now.original = ledger::SizeCrc{bytes->size(), text::crc::of(*bytes)};
    std::optional<std::vector<std::uint8_t>> cut_bytes = cut ? cut(*bytes, prefix) : std::nullopt;
    // No cutter and a cutter that gives no result are treated alike: the frame is refused.
    if (!cut_bytes) {
        out.now.sent = naming::Sent{ledger::Refusal::code_remains};
    } else if (*cut_bytes == *bytes) {
        // Nothing was cut: the file's own bytes go.
        out.now.sent = naming::Sent{out.now.original};
    } else {
        // Size and CRC describe the cut bytes, while the original keeps the file's own: a
        // 1000-byte file cut to 960 has 1000 there and 960 here.
        out.now.sent = naming::Sent{ledger::SizeCrc{cut_bytes->size(), text::crc::of(*cut_bytes)}};
        out.bytes = std::move(*cut_bytes);
    }
    return out;
}

// Takes one of three routes by the state of the catalog. An unreadable one vouches for nothing, an
// absent one leaves the scan's rows and the write ledger as evidence, and a readable one answers
// from its sources or, lacking them, its roots.
std::optional<std::filesystem::path> JobRun::source_path(const std::string& frame) const {
    const std::filesystem::path planned = planned_path(frame);
    if (std::holds_alternative<CatalogUnreadable>(catalog)) return std::nullopt;

    if (std::holds_alternative<CatalogAbsent>(catalog)) {
        // The planned path stands only while it is still the photo the scan
        // read: its row's stamp matches, or the file is as the write ledger
        // left it, or (for a row without a stamp) its size and time are the row's.
        if (!scanned) return std::nullopt;
        auto row = scanned->find(frame);
        if (row == scanned->end()) return std::nullopt;
        auto fresh = fresh_stamp(planned);
        if (!fresh) return std::nullopt;
        if (scan::photo_row::still_describes(row->second, static_cast<std::uint64_t>(fresh->status.st_size),
                                             mtime_ms(fresh->status), fresh->stamp))
            return planned;
        // Asked only after the scan's row failed to match, because the digest may cost a full read
        // of the file.
        const scan::LedgerDigests* wrote = ledger_row(written, planned);
        if (!wrote) return std::nullopt;
        auto digest = content_digest(planned, fresh->stamp);
        if (digest && ledger_knows(wrote, *digest)) return planned;
        return std::nullopt;
    }

    const scan::Catalog& held = std::get<scan::Catalog>(catalog);
    if (held.sources.empty()) {
        // Compares component by component, so the root /a/b covers /a/b/c.jpg but not /a/bc.jpg.
        // The file itself is not looked at on this route.
        for (const auto& root : held.roots) {
            auto p = planned.begin();
            bool under = true;
            for (auto r = root.begin(); r != root.end(); ++r, ++p) {
                if (r->empty()) continue;
                if (p == planned.end() || *p != *r) {
                    under = false;
                    break;
                }
            }
            if (under) return planned;
        }
        return std::nullopt;
    }

    auto found = sources.find(frame);
    if (found == sources.end()) return std::nullopt;
    std::vector<const scan::Source*> candidates;
    for (const scan::Source& source : found->second) candidates.push_back(&source);
    // Puts the planned path first and keeps the others in their order, so among several acceptable
    // copies the planned one wins.
    std::stable_partition(candidates.begin(), candidates.end(),
                          [&](const scan::Source* s) { return s->path == planned; });

    for (const scan::Source* source : candidates) {
        auto fresh = fresh_stamp(source->path);
        if (!fresh) continue;
        // The cheap test comes first. A source without a stamp, or with one that no longer
        // matches, has to prove itself by digest instead.
        if (source->stamp && source->stamp->matches(fresh->stamp)) return source->path;
        auto digest = content_digest(source->path, fresh->stamp);
        if (!digest) continue;
        if (*digest == source->digest || ledger_knows(ledger_row(written, source->path), *digest)) return source->path;
    }
    return std::nullopt;
}

std::optional<naming::FrameNow> JobRun::now_of(const std::string& frame) {
    auto path = source_path(frame);
    if (!path) return std::nullopt;
    // Taken before the file is read: if the file changes during the read, the stored size and time
    // no longer match and the next call reads it again.
    auto size_time = confirm::stamp_of(*path);
    if (!size_time) return std::nullopt;
    std::optional<naming::FrameNow> cached;
    {
        auto held = nows.lock();
        auto it = held->find(frame);
        // A cached result serves only the planned path, because the key is the frame and does not
        // tell which copy was read.
        if (it != held->end() && it->second.first == *size_time && *path == planned_path(frame))
            cached = it->second.second;
    }
    if (cached) return as_sent(frame, std::move(*cached));
    auto read = read_file(*path);
    if (!read) return std::nullopt;
    nows.lock()->insert_or_assign(frame, std::pair{*size_time, read->now});
    return as_sent(frame, std::move(read->now));
}

std::optional<FrameRead> JobRun::read_file(const std::filesystem::path& path) {
    if (!reads->acquire()) return std::nullopt;
    std::optional<FrameRead> out;
    try {
        out = read_frame(path, prefix, cut_);
    } catch (...) {
        // Swallowed so that the slot below is released whatever happens; a slot lost here would be
        // missing for later reads.
        out.reset();
    }
    reads->release();
    return out;
}

// Pairs each frame that still needs reading with its file's current size. Frames whose cached size
// and time still hold are left out, and so are files that give no stamp.
std::vector<std::pair<std::string, std::uint64_t>> JobRun::unread(
    std::span<const std::pair<std::string, std::filesystem::path>> frames) const {
    std::map<std::string, confirm::FileTime> known;
    for (const auto& [frame, entry] : *nows.lock()) known.emplace(frame, entry.first);
    std::vector<std::pair<std::string, std::uint64_t>> out;
    for (const auto& [frame, path] : frames) {
        auto now = confirm::stamp_of(path);
        if (!now) continue;
        if (auto it = known.find(frame); it != known.end() && it->second == *now) continue;
        out.emplace_back(frame, now->size);
    }
    return out;
}

// Lets a byte-different copy count as the photo already held. With digest A held, B just read and
// both in the frame's equivalents, A is reported; sizes and CRCs stay those of the file read. A
// frame with fewer than two sources is left alone.
naming::FrameNow JobRun::as_sent(const std::string& frame, naming::FrameNow now) const {
    std::optional<std::string> held;
    {
        auto record = record_.lock();
        auto it = record->frames.find(frame);
        if (it != record->frames.end() && it->second.photo) held = it->second.photo->sha256;
    }
    if (!held || *held == now.sha256) return now;
    auto found = sources.find(frame);
    if (found == sources.end() || found->second.size() < 2) return now;
    const auto* held_catalog = std::get_if<scan::Catalog>(&catalog);
    if (!held_catalog) return now;
    auto same = held_catalog->equivalents.find(frame);
    if (same == held_catalog->equivalents.end()) return now;
    if (same->second.contains(*held) && same->second.contains(now.sha256)) now.sha256 = *held;
    return now;
}

// Makes the next now_of read the file again even when its size and time have not changed.
void JobRun::forget_now(const std::string& frame) { nows.lock()->erase(frame); }

}  // namespace zev::upload::engine
