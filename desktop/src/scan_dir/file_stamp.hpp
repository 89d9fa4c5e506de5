#pragma once

// A file's identity on disk (`FileStamp`): which file it is and when its inode
// last changed, or, where the file system offers no dependable identity, the
// digest of what it holds. Stored beside everything learned from a file (a
// photo row, a catalog source, the write ledger, the upload digests) and
// matched against a fresh stamp to decide whether that work can be reused.
//
// JSON: {"kind":"unix","device":1,"inode":2,"changed_s":3,"changed_ns":4},
// {"kind":"windows","volume":..,"file_id":[16 bytes],"changed":..,"written":..,"size":..},
// {"kind":"content","sha256":[32 bytes]}; "kind" may stand anywhere when read.

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "core/json/strict.hpp"

namespace Botan {
class HashFunction;
}

namespace zev::scan_dir {

struct FileStamp {
    struct Unix {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t changed_s = 0;
        std::int64_t changed_ns = 0;
        friend bool operator==(const Unix&, const Unix&) = default;
    };
    // Never made here; read, kept, written back and compared as opaque values.
    struct Windows {
        std::uint64_t volume = 0;
        std::array<std::uint8_t, 16> file_id{};
        std::int64_t changed = 0;
        std::int64_t written = 0;
        std::uint64_t size = 0;
        friend bool operator==(const Windows&, const Windows&) = default;
    };
    struct Content {
        std::array<std::uint8_t, 32> sha256{};
        friend bool operator==(const Content&, const Content&) = default;
    };

    std::variant<Unix, Windows, Content> value;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;

    // Whether `fresh` shows the same, unchanged file as this stored stamp: no
    // fresh stamp never matches; different kinds never match; unix stamps
    // match on inode and change time (s, ns), the device is not compared;
    // windows and content stamps match on every field.
    bool matches(const std::optional<FileStamp>& fresh) const;

    // The bytes the stamp adds to a running SHA-256: the kind word in ASCII,
    // then every field in order, integers as 8 bytes little-endian, byte
    // arrays as they are; 36 bytes for unix, 55 for windows, 39 for content.
    std::string hash_bytes() const;
    void hash_into(Botan::HashFunction& sha256) const;

    // The stamp the file at `path` has now, given its status as the caller
    // read it: a unix stamp from that status on a file system with stable
    // inode numbers (ext2/3/4, xfs, btrfs, tmpfs, f2fs, zfs, bcachefs);
    // elsewhere, or when the file system cannot be asked, the SHA-256 of the
    // whole file read in 64 KiB blocks. None when the file cannot be read.
    static std::optional<FileStamp> read(const std::filesystem::path& path, const struct stat& status);
    // The unix stamp alone: none off the file systems listed above.
    static std::optional<FileStamp> metadata_version(const std::filesystem::path& path, const struct stat& status);
};

// Whether the file system holding `path` gives unix stamps.
bool has_stable_inodes(const std::filesystem::path& path);

namespace file_stamp {

json::Out write_json(const FileStamp& stamp);
// The strict read: any broken rule is an error of the holding record.
json::Result<FileStamp> read_strict(const json::Value& v);
// null is no stamp; anything else goes through the strict read.
json::Result<std::optional<FileStamp>> read_optional(const json::Value& v);
// A well-formed value that is not a valid stamp is no stamp.
std::optional<FileStamp> lenient(const json::Value& v);
// From text: malformed JSON is the one error; otherwise as above.
json::Result<std::optional<FileStamp>> lenient(std::string_view text);

}  // namespace file_stamp

}  // namespace zev::scan_dir
