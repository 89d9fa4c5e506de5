// The metadata reader as a whole process, for scripts/bench-compare to time
// beside exiftool on the same files:
//   zev-bench-meta [--workers N] FILE...   reads each photo's camera fields as
//       the scan does and prints a JSON array, one object per photo (its
//       path and the reading), in the order given
//   zev-bench-meta --evict FILE...         drops the files' pages from the
//       page cache (posix_fadvise DONTNEED), so the next read comes from disk
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "desktop/src/photo/exif.hpp"
#include "desktop/src/photo/photo_meta.hpp"

namespace {

using zev::photo::Container;

Container container_of(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".png") return Container::png;
    if (ext == ".cr3") return Container::cr3;
    if (ext == ".tif" || ext == ".tiff" || ext == ".cr2" || ext == ".nef" || ext == ".arw" || ext == ".dng")
        return Container::tiff;
    return Container::jpeg;
}

int evict(const std::vector<std::filesystem::path>& files) {
    int failed = 0;
    for (const auto& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fdatasync(fd) != 0 || ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) {
            std::fprintf(stderr, "zev-bench-meta: %s could not be evicted\n", file.c_str());
            ++failed;
        }
        if (fd >= 0) ::close(fd);
    }
    return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned workers = 1;
    bool evicting = false;
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--workers" && i + 1 < argc) {
            workers = static_cast<unsigned>(std::max(1L, std::strtol(argv[++i], nullptr, 10)));
        } else if (arg == "--evict") {
            evicting = true;
        } else {
            files.emplace_back(arg);
        }
    }
    if (evicting) return evict(files);

    std::vector<std::string> lines(files.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++) {
            zev::json::Out out =
                zev::photo::write_meta_reading(zev::photo::exif::read_meta(files[i], container_of(files[i])));
            out["file"] = files[i].string();
            lines[i] = zev::json::write_compact(out);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned w = 1; w < std::min<std::size_t>(workers, files.size()); ++w) threads.emplace_back(work);
    work();
    for (auto& thread : threads) thread.join();
    std::string text = "[";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += ",\n";
        text += lines[i];
    }
    text += "]\n";
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
