#pragma once

// A file's size and modification time as its metadata gives them: how every
// stage of an upload tells whether a file read before may have changed since.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace zev::upload::confirm {

// A file's size and modification time (absent when the system gives none).
struct FileTime {
    std::uint64_t size = 0;
    struct Modified {
        std::int64_t s = 0;
        std::uint32_t ns = 0;
        friend auto operator<=>(const Modified&, const Modified&) = default;
    };
    std::optional<Modified> modified;
    friend bool operator==(const FileTime&, const FileTime&) = default;
};

// The file's size and modification time; none when its metadata will not read.
std::optional<FileTime> stamp_of(const std::filesystem::path& path);

}  // namespace zev::upload::confirm
