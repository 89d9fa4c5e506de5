/*
 * Takes size and modification time from a single stat, which follows symbolic links; nanoseconds
 * outside 0 to 999999999 leave the time absent while the size is still given.
 */
#include "desktop/src/upload/confirm/file_time.hpp"

#include <sys/stat.h>

namespace zev::upload::confirm {

std::optional<FileTime> stamp_of(const std::filesystem::path& path) {
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    FileTime out;
    out.size = static_cast<std::uint64_t>(status.st_size);
    if (status.st_mtim.tv_nsec >= 0 && status.st_mtim.tv_nsec < 1'000'000'000)
        out.modified = FileTime::Modified{static_cast<std::int64_t>(status.st_mtim.tv_sec),
                                          static_cast<std::uint32_t>(status.st_mtim.tv_nsec)};
    return out;
}

}  // namespace zev::upload::confirm
