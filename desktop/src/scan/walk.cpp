#include "desktop/src/scan/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "desktop/src/ledger/leftovers.hpp"
#include "desktop/src/scan_dir/mounts.hpp"
#include "desktop/src/scan_dir/tagged_json.hpp"
#include "core/text/utf8.hpp"

namespace zev::scan {

namespace {

constexpr std::string_view container_words[] = {"jpeg", "png", "tiff", "cr3"};

struct Pending {
    std::filesystem::path dir;
    std::vector<std::string> names;
};

// The names each followed by "/": the part of an id its folders give.
std::string folder_part(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) {
        out += n;
        out += '/';
    }
    return out;
}

std::uint32_t bump(std::uint32_t n) { return n == std::numeric_limits<std::uint32_t>::max() ? n : n + 1; }

}  // namespace

std::string_view word_of(photo::Container container) { return container_words[static_cast<std::size_t>(container)]; }

json::Out write_json(photo::Container container) { return std::string(word_of(container)); }

json::Result<photo::Container> read_container(const json::Value& v) {
    auto index = json_forms::read_word(v, container_words, "enum Container");
    if (!index) return std::unexpected(std::move(index).error());
    return static_cast<photo::Container>(*index);
}

namespace walk {

std::int64_t millis_of(const struct timespec& time) {
    if (time.tv_nsec < 0 || time.tv_nsec > 999'999'999) return 0;
    __extension__ typedef __int128 wide;
    wide ns = static_cast<wide>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    wide ms = ns / 1'000'000;
    if (ms > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
    if (ms < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(ms);
}

std::optional<photo::Container> container_of(const std::filesystem::path& name) {
    return container_of_name(name.filename().native());
}

std::optional<photo::Container> container_of_name(std::string_view last) {
    if (last.empty() || last == "..") return std::nullopt;
    std::size_t dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    std::string ext(last.substr(dot + 1));
    if (ext.empty() || !utf8::valid(ext)) return std::nullopt;
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (ext == "jpg" || ext == "jpeg") return photo::Container::jpeg;
    if (ext == "png") return photo::Container::png;
    if (ext == "tif" || ext == "tiff" || ext == "cr2" || ext == "nef" || ext == "arw" || ext == "dng")
        return photo::Container::tiff;
    if (ext == "cr3") return photo::Container::cr3;
    return std::nullopt;
}

photo::Container sniffed(const std::filesystem::path& path, photo::Container named) {
    if (named == photo::Container::tiff || named == photo::Container::cr3) return named;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return named;
    unsigned char head[8];
    std::size_t got = 0;
    while (got < sizeof head) {
        ssize_t n = ::read(fd, head + got, sizeof head - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got < sizeof head) return named;
    static constexpr unsigned char png[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (std::equal(head, head + 8, png)) return photo::Container::png;
    if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return photo::Container::jpeg;
    return named;
}

fs::IoResult<std::optional<Walked>> walk_while(const std::filesystem::path& root, const KeepGoing& keep_going) {
    Walked walked;
    std::vector<Pending> stack;
    stack.push_back({root, {}});
    bool first = true;
    while (!stack.empty()) {
        Pending entry = std::move(stack.back());
        stack.pop_back();
        if (!keep_going()) return std::optional<Walked>{};
        DIR* dir = ::opendir(entry.dir.c_str());
        if (!dir) {
            if (first) return std::unexpected(fs::IoError::from_errno(errno));
            walked.unreadable_dirs = bump(walked.unreadable_dirs);
            continue;
        }
        first = false;
        int dir_fd = ::dirfd(dir);
        // The folder's part of its files' ids, and of their paths.
        const std::string id_folder = folder_part(entry.names);
        const std::string& folder = entry.dir.native();
        const bool folder_slash = folder.empty() || folder.ends_with('/');
        while (true) {
            errno = 0;
            struct dirent* item = ::readdir(dir);
            if (!item) {
                if (errno != 0) walked.skipped_other = bump(walked.skipped_other);
                break;
            }
            std::string name = item->d_name;
            if (name == "." || name == "..") continue;
            if (!keep_going()) {
                ::closedir(dir);
                return std::optional<Walked>{};
            }
            const auto looked = entry_status(dir_fd, name.c_str());
            if (!looked) {
                walked.skipped_other = bump(walked.skipped_other);
                continue;
            }
            const struct stat& status = looked->status;
            if (name.starts_with(".")) {
                if (S_ISREG(status.st_mode) && ledger::staging_pid(name))
                    walked.staged.push_back(entry.dir / name);
                else if (!S_ISDIR(status.st_mode))
                    walked.skipped_other = bump(walked.skipped_other);
                continue;
            }
            // A name that is not UTF-8 (a file from another system) cannot be
            // a photo id or stored: passed over and counted as unreadable, so
            // one odd name never stops the job's scan.
            if (!utf8::valid(name) && (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))) {
                walked.unreadable_dirs = bump(walked.unreadable_dirs);
                continue;
            }
            if (S_ISREG(status.st_mode)) {
                if (name.size() >= 9 && name.ends_with("_original")) {
                    walked.skipped_backups = bump(walked.skipped_backups);
                    continue;
                }
                auto container = container_of_name(name);
                if (!container) {
                    walked.skipped_other = bump(walked.skipped_other);
                    continue;
                }
                Candidate candidate;
                // The folder's text and the name, parsed once as a path
                // (what `entry.dir / name` gives, without copying the folder's
                // path first).
                std::string text;
                text.reserve(folder.size() + 1 + name.size());
                text = folder;
                if (!folder_slash) text.push_back('/');
                text += name;
                candidate.path = std::filesystem::path(std::move(text));
                // The name is UTF-8 (checked above): it is its own text.
                candidate.id.reserve(id_folder.size() + name.size());
                candidate.id = id_folder;
                candidate.id += name;
                // The file system is asked once per mount, not once per file.
                candidate.stamp = stamp_at(candidate.path, *looked);
                candidate.size = static_cast<std::uint64_t>(status.st_size);
                candidate.mtime_ms = millis_of(status.st_mtim);
                candidate.container = *container;
                walked.candidates.push_back(std::move(candidate));
            } else if (S_ISDIR(status.st_mode)) {
                Pending next{entry.dir / name, entry.names};
                next.names.push_back(utf8::lossy(name));
                stack.push_back(std::move(next));
            } else {
                walked.skipped_other = bump(walked.skipped_other);
            }
        }
        ::closedir(dir);
    }
    // Sorted by id through views of the ids beside their indexes: each
    // candidate moves once. Ids are unique (a folder's names are, and a
    // valid name is its own id), so an unstable sort gives the one order.
    std::vector<std::pair<std::string_view, std::size_t>> by_id;
    by_id.reserve(walked.candidates.size());
    for (std::size_t i = 0; i < walked.candidates.size(); ++i) by_id.emplace_back(walked.candidates[i].id, i);
    std::sort(by_id.begin(), by_id.end());
    std::vector<Candidate> sorted;
    sorted.reserve(by_id.size());
    for (const auto& [id, i] : by_id) sorted.push_back(std::move(walked.candidates[i]));
    walked.candidates = std::move(sorted);
    if (!keep_going()) return std::optional<Walked>{};
    return std::optional<Walked>{std::move(walked)};
}

}  // namespace walk

}  // namespace zev::scan
