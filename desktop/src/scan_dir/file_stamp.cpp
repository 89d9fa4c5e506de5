/*
 * Makes, compares, hashes and stores file stamps. A fresh stamp comes from the caller's stat
 * result where the file system's inode numbers are stable, otherwise from a digest of the whole
 * file. Stamps go to JSON and come back through one strict reader, on which the optional and
 * lenient readers are built. No state is kept between calls, so each fresh stamp asks the file
 * system again.
 */
#include "desktop/src/scan_dir/file_stamp.hpp"

#include <botan/hash.h>
#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/text/sha256.hpp"
#include "core/support/try.hpp"
#include "desktop/src/scan_dir/tagged_json.hpp"

namespace zev::scan_dir {

namespace {

// Shifting, rather than copying memory, fixes the low byte first on any machine: 258 becomes 02 01
// and six zero bytes.
void put_u64(std::string& out, std::uint64_t n) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}
// The cast wraps modulo 2^64, so a negative time keeps its two's complement bits: -1 becomes eight
// FF bytes.
void put_i64(std::string& out, std::int64_t n) { put_u64(out, static_cast<std::uint64_t>(n)); }

template <std::size_t N>
json::Out bytes_json(const std::array<std::uint8_t, N>& bytes) {
    json::Out out = json::Out::array();
    for (std::uint8_t b : bytes) out.push_back(b);
    return out;
}

// Takes back what bytes_json writes. The length is checked before the loop, so indexing stays
// inside the array, and an item that is not a u8 ends the read with its error.
template <std::size_t N>
json::Result<std::array<std::uint8_t, N>> read_bytes(const json::Value& v) {
    if (!v.is_array()) return std::unexpected(json::invalid_type(v, "an array of length " + std::to_string(N)));
    if (v.items().size() != N)
        return std::unexpected(json::Error::custom("invalid length " + std::to_string(v.items().size()) +
                                                   ", expected an array of length " + std::to_string(N)));
    std::array<std::uint8_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = ZEV_TRY(json::read_u8(v.items()[i]));
    return out;
}

// The order matters: read_strict branches on the position, 0 for unix, 1 for windows and the rest
// for content.
constexpr std::string_view kind_words[] = {"unix", "windows", "content"};
constexpr std::string_view unix_fields[] = {"device", "inode", "changed_s", "changed_ns"};
constexpr std::string_view windows_fields[] = {"volume", "file_id", "changed", "written", "size"};
constexpr std::string_view content_fields[] = {"sha256"};

// statfs f_type values of the file systems whose inode numbers stay put.
bool stable_inodes(long type) {
    // The type may arrive sign-extended where the system's field is a signed 32-bit one: btrfs
    // would then be 0xFFFFFFFF9123683E and match no case. Keeping the low 32 bits makes both forms
    // equal.
    switch (static_cast<unsigned long>(type) & 0xFFFFFFFFul) {
        case 0xEF53ul:      // ext2/3/4
        case 0x58465342ul:  // xfs
        case 0x9123683Eul:  // btrfs
        case 0x01021994ul:  // tmpfs
        case 0xF2F52010ul:  // f2fs
        case 0x2FC12FC1ul:  // zfs
        case 0xCA451A4Eul:  // bcachefs
            return true;
        default:
            return false;
    }
}

}  // namespace

bool FileStamp::matches(const std::optional<FileStamp>& fresh) const {
    // Equal indexes are what let std::get below take the same kind from the fresh stamp without
    // throwing.
    if (!fresh || fresh->value.index() != value.index()) return false;
    if (const auto* stored = std::get_if<Unix>(&value)) {
        const auto& now = std::get<Unix>(fresh->value);
        // Looser than operator==: stamps with devices 1 and 9 but the same inode and change time
        // match here, yet compare unequal there.
        return stored->inode == now.inode && stored->changed_s == now.changed_s && stored->changed_ns == now.changed_ns;
    }
    return *this == *fresh;
}

// The leading kind word keeps the kinds apart in the hashed bytes. The lengths add up as 4 + 4*8 =
// 36 for unix, 7 + 8 + 16 + 3*8 = 55 for windows and 7 + 32 = 39 for content. Changing a word, a
// width or the order changes every digest a stamp goes into.
std::string FileStamp::hash_bytes() const {
    std::string out;
    if (const auto* u = std::get_if<Unix>(&value)) {
        out = "unix";
        put_u64(out, u->device);
        put_u64(out, u->inode);
        put_i64(out, u->changed_s);
        put_i64(out, u->changed_ns);
    } else if (const auto* w = std::get_if<Windows>(&value)) {
        out = "windows";
        put_u64(out, w->volume);
        out.append(reinterpret_cast<const char*>(w->file_id.data()), w->file_id.size());
        put_i64(out, w->changed);
        put_i64(out, w->written);
        put_u64(out, w->size);
    } else {
        const auto& c = std::get<Content>(value);
        out = "content";
        out.append(reinterpret_cast<const char*>(c.sha256.data()), c.sha256.size());
    }
    return out;
}

void FileStamp::hash_into(Botan::HashFunction& sha256) const {
    std::string bytes = hash_bytes();
    sha256.update(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

bool has_stable_inodes(const std::filesystem::path& path) {
    struct statfs fs{};
    // A failed question counts as not stable, which sends FileStamp::read to the content digest
    // instead of trusting an inode number.
    if (::statfs(path.c_str(), &fs) != 0) return false;
    return stable_inodes(static_cast<long>(fs.f_type));
}

// The path serves only to ask about the file system; the numbers come from `status`, so the caller
// must pass the status of that same file.
std::optional<FileStamp> FileStamp::metadata_version(const std::filesystem::path& path, const struct stat& status) {
    if (!has_stable_inodes(path)) return std::nullopt;
    return FileStamp{Unix{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                          static_cast<std::int64_t>(status.st_ctim.tv_sec),
                          static_cast<std::int64_t>(status.st_ctim.tv_nsec)}};
}

std::optional<FileStamp> FileStamp::read(const std::filesystem::path& path, const struct stat& status) {
    if (auto unix_stamp = metadata_version(path, status)) return unix_stamp;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    text::sha256::Hasher sha;
    std::vector<std::uint8_t> block(65536);
    bool failed = false;
    while (true) {
        // A read may return less than a full block, so only the first n bytes are hashed. An empty
        // file ends at once and still gets a stamp, the digest of no bytes.
        ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0) {
            // Leaving the loop by a flag rather than returning lets the descriptor be closed on
            // this path too.
            failed = true;
            break;
        }
        if (n == 0) break;
        sha.update(std::span(block.data(), static_cast<std::size_t>(n)));
    }
    ::close(fd);
    // A digest of only part of the file would look like a valid stamp of other content, so it is
    // dropped.
    if (failed) return std::nullopt;
    Content content;
    content.sha256 = sha.digest();
    return FileStamp{content};
}

namespace file_stamp {

// The quick reader unix_stamp in written_cursor.hpp expects the unix keys in exactly this order
// and answers false for another.
json::Out write_json(const FileStamp& stamp) {
    json::Out out = json::Out::object();
    if (const auto* u = std::get_if<FileStamp::Unix>(&stamp.value)) {
        out["kind"] = "unix";
        out["device"] = u->device;
        out["inode"] = u->inode;
        out["changed_s"] = u->changed_s;
        out["changed_ns"] = u->changed_ns;
    } else if (const auto* w = std::get_if<FileStamp::Windows>(&stamp.value)) {
        out["kind"] = "windows";
        out["volume"] = w->volume;
        out["file_id"] = bytes_json(w->file_id);
        out["changed"] = w->changed;
        out["written"] = w->written;
        out["size"] = w->size;
    } else {
        out["kind"] = "content";
        out["sha256"] = bytes_json(std::get<FileStamp::Content>(stamp.value).sha256);
    }
    return out;
}

// Picks the kind first, then opens the object against that kind's own field list. The first field
// that fails ends the read, so a half-filled stamp is never returned.
json::Result<FileStamp> read_strict(const json::Value& v) {
    std::size_t kind = ZEV_TRY(json_forms::variant_of(v, "kind", kind_words, "internally tagged enum FileStamp"));
    if (kind == 0) {
        auto f = ZEV_TRY(json_forms::Fields::open(v, "kind", "FileStamp::Unix", unix_fields));
        FileStamp::Unix u;
        u.device = ZEV_TRY(f->required("device", json::read_u64));
        u.inode = ZEV_TRY(f->required("inode", json::read_u64));
        u.changed_s = ZEV_TRY(f->required("changed_s", json::read_i64));
        u.changed_ns = ZEV_TRY(f->required("changed_ns", json::read_i64));
        return FileStamp{u};
    }
    if (kind == 1) {
        auto f = ZEV_TRY(json_forms::Fields::open(v, "kind", "FileStamp::Windows", windows_fields));
        FileStamp::Windows w;
        w.volume = ZEV_TRY(f->required("volume", json::read_u64));
        w.file_id = ZEV_TRY(f->required("file_id", read_bytes<16>));
        w.changed = ZEV_TRY(f->required("changed", json::read_i64));
        w.written = ZEV_TRY(f->required("written", json::read_i64));
        w.size = ZEV_TRY(f->required("size", json::read_u64));
        return FileStamp{w};
    }
    auto f = ZEV_TRY(json_forms::Fields::open(v, "kind", "FileStamp::Content", content_fields));
    FileStamp::Content c;
    c.sha256 = ZEV_TRY(f->required("sha256", read_bytes<32>));
    return FileStamp{c};
}

// Unlike lenient, this passes a bad stamp on as an error, so null is the only value that reads as
// none.
json::Result<std::optional<FileStamp>> read_optional(const json::Value& v) {
    if (v.is_null()) return std::optional<FileStamp>{};
    return std::optional<FileStamp>{ZEV_TRY(read_strict(v))};
}

std::optional<FileStamp> lenient(const json::Value& v) {
    if (v.is_null()) return std::nullopt;
    auto stamp = read_strict(v);
    // The reason for the failure is dropped here; the caller cannot tell a bad stamp from null.
    if (!stamp) return std::nullopt;
    return *stamp;
}

json::Result<std::optional<FileStamp>> lenient(std::string_view text) {
    auto value = ZEV_TRY(json::parse(text));
    return lenient(value);
}

}  // namespace file_stamp

}  // namespace zev::scan_dir
