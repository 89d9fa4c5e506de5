#include "desktop/src/scan/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "desktop/src/ledger/leftovers.hpp"
#include "desktop/src/scan_dir/mounts.hpp"
#include "desktop/src/scan_dir/tagged_json.hpp"
#include "core/text/utf8.hpp"
#include "core/support/try.hpp"
#include "core/saturating/saturating.hpp"

namespace zev::scan {

namespace json_forms = scan_dir::json_forms;
using scan_dir::entry_status;
using scan_dir::stamp_at;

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

}  // namespace

std::string_view word_of(photo::Container container) { return container_words[static_cast<std::size_t>(container)]; }

json::Out write_json(photo::Container container) { return std::string(word_of(container)); }

json::Result<photo::Container> read_container(const json::Value& v) {
    auto index = ZEV_TRY(json_forms::read_word(v, container_words, "enum Container"));
    return static_cast<photo::Container>(index);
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
    if (ext.empty() || !text::utf8::valid(ext)) return std::nullopt;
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

namespace {

// Lists one opened folder into `walked`, its sub-folders into `folders`;
// false when stopped.
bool list_entries(const Pending& entry, DIR* dir, Walked& walked, std::vector<Pending>& folders,
                  const KeepGoing& keep_going) {
    int dir_fd = ::dirfd(dir);
    // The folder's part of its files' ids, and of their paths.
    const std::string id_folder = folder_part(entry.names);
    const std::string& folder = entry.dir.native();
    const bool folder_slash = folder.empty() || folder.ends_with('/');
    while (true) {
        errno = 0;
        struct dirent* item = ::readdir(dir);
        if (!item) {
            if (errno != 0) walked.skipped_other = sat::next(walked.skipped_other);
            return true;
        }
        std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        if (!keep_going()) return false;
        const auto looked = entry_status(dir_fd, name.c_str());
        if (!looked) {
            walked.skipped_other = sat::next(walked.skipped_other);
            continue;
        }
        const struct stat& status = looked->status;
        if (name.starts_with(".")) {
            if (S_ISREG(status.st_mode) && ledger::staging_pid(name))
                walked.staged.push_back(entry.dir / name);
            else if (!S_ISDIR(status.st_mode))
                walked.skipped_other = sat::next(walked.skipped_other);
            continue;
        }
        // A name that is not UTF-8 (a file from another system) cannot be
        // a photo id or stored: passed over and counted as unreadable, so
        // one odd name never stops the job's scan.
        if (!text::utf8::valid(name) && (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))) {
            walked.unreadable_dirs = sat::next(walked.unreadable_dirs);
            continue;
        }
        if (S_ISREG(status.st_mode)) {
            if (name.size() >= 9 && name.ends_with("_original")) {
                walked.skipped_backups = sat::next(walked.skipped_backups);
                continue;
            }
            auto container = container_of_name(name);
            if (!container) {
                walked.skipped_other = sat::next(walked.skipped_other);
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
            next.names.push_back(text::utf8::lossy(name));
            folders.push_back(std::move(next));
        } else {
            walked.skipped_other = sat::next(walked.skipped_other);
        }
    }
}

// One folder's files among a walk's candidates: [begin, end), sorted by id.
struct Run {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// `list_entries`, the folder's files then sorted by id where they lie (on
// the thread that listed them) and noted as one run.
bool list_folder(const Pending& entry, DIR* dir, Walked& walked, std::vector<Run>& runs, std::vector<Pending>& folders,
                 const KeepGoing& keep_going) {
    const std::size_t begin = walked.candidates.size();
    const bool going = list_entries(entry, dir, walked, folders, keep_going);
    const auto first = walked.candidates.begin() + static_cast<std::ptrdiff_t>(begin);
    std::ranges::sort(first, walked.candidates.end(), {}, &Candidate::id);
    if (begin != walked.candidates.size()) runs.push_back(Run{begin, walked.candidates.size()});
    return going;
}

// The folders below the root, listed on a few threads: each takes the next
// folder waiting, lists it into a walk of its own and leaves its sub-folders
// waiting; all end once no folder waits and none is being listed, or at the
// first stop. The folders' order is of no account: the files are sorted
// after.
class Folders {
public:
    Folders(std::vector<Pending> waiting, const KeepGoing& keep_going)
        : waiting_(std::move(waiting)), keep_going_(keep_going) {}

    // Lists every folder, each walk with its runs; false when stopped.
    bool list(std::vector<Walked>& walks, std::vector<std::vector<Run>>& runs) {
        constexpr std::size_t most = 6;
        const unsigned processors = std::thread::hardware_concurrency();
        const std::size_t threads = processors == 0 ? 2 : std::clamp<std::size_t>(processors, 2, most);
        walks.resize(threads);
        runs.resize(threads);
        {
            std::vector<std::jthread> others;
            for (std::size_t t = 1; t < threads; ++t)
                others.emplace_back([this, &walks, &runs, t] { take(walks[t], runs[t]); });
            take(walks[0], runs[0]);
        }
        return !stopped_;
    }

private:
    void take(Walked& mine, std::vector<Run>& runs) {
        std::vector<Pending> found;
        std::unique_lock guard(lock_);
        while (true) {
            changed_.wait(guard, [&] { return stopped_ || !waiting_.empty() || busy_ == 0; });
            if (stopped_ || waiting_.empty()) break;
            Pending entry = std::move(waiting_.back());
            waiting_.pop_back();
            ++busy_;
            guard.unlock();
            bool going = keep_going_();
            if (going) {
                if (DIR* dir = ::opendir(entry.dir.c_str())) {
                    going = list_folder(entry, dir, mine, runs, found, keep_going_);
                    ::closedir(dir);
                } else {
                    mine.unreadable_dirs = sat::next(mine.unreadable_dirs);
                }
            }
            guard.lock();
            --busy_;
            if (!going) stopped_ = true;
            for (Pending& next : found) waiting_.push_back(std::move(next));
            found.clear();
            changed_.notify_all();
        }
        changed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Pending> waiting_;
    std::size_t busy_ = 0;
    bool stopped_ = false;
    const KeepGoing& keep_going_;
};

}  // namespace

fs::IoResult<std::optional<Walked>> walk_while(const std::filesystem::path& root, const KeepGoing& keep_going) {
    Walked walked;
    if (!keep_going()) return std::optional<Walked>{};
    // The root on the caller's thread: a root that will not open fails the walk.
    std::vector<Pending> below;
    std::vector<std::vector<Run>> runs(1);
    {
        const Pending top{root, {}};
        DIR* dir = ::opendir(root.c_str());
        if (!dir) return std::unexpected(fs::IoError::from_errno(errno));
        const bool going = list_folder(top, dir, walked, runs[0], below, keep_going);
        ::closedir(dir);
        if (!going) return std::optional<Walked>{};
    }
    // The root's walk first, then those of the folders below.
    std::vector<Walked> walks(1);
    if (!below.empty()) {
        std::vector<std::vector<Run>> below_runs;
        if (!Folders(std::move(below), keep_going).list(walks, below_runs)) return std::optional<Walked>{};
        for (Walked& w : walks) {
            walked.skipped_backups = sat::plus(walked.skipped_backups, w.skipped_backups);
            walked.skipped_other = sat::plus(walked.skipped_other, w.skipped_other);
            walked.unreadable_dirs = sat::plus(walked.unreadable_dirs, w.unreadable_dirs);
            walked.staged.insert(walked.staged.end(), std::make_move_iterator(w.staged.begin()),
                                 std::make_move_iterator(w.staged.end()));
        }
        std::ranges::sort(walked.staged);
        walks.insert(walks.begin(), Walked{});
        runs.insert(runs.end(), std::make_move_iterator(below_runs.begin()), std::make_move_iterator(below_runs.end()));
    }
    walks[0].candidates = std::move(walked.candidates);
    // Each folder's files came sorted by id. Their runs in the order of
    // their first ids are the whole order when no two overlap (no folder
    // holds files beside a sub-folder whose ids fall among theirs): each
    // candidate then moves once, with no comparison of its id. Otherwise
    // every candidate is sorted by id through views of the ids beside their
    // places. Ids are unique (a folder's names are, and a valid name is its
    // own id), so an unstable sort gives the one order.
    struct Placed {
        std::vector<Candidate>* files;
        Run run;
        const std::string& first() const { return (*files)[run.begin].id; }
        const std::string& last() const { return (*files)[run.end - 1].id; }
    };
    std::vector<Placed> placed;
    std::size_t count = 0;
    for (std::size_t w = 0; w < walks.size(); ++w) {
        for (const Run& r : runs[w]) placed.push_back(Placed{&walks[w].candidates, r});
        count += walks[w].candidates.size();
    }
    std::ranges::sort(placed, [](const Placed& a, const Placed& b) { return a.first() < b.first(); });
    bool apart = true;
    for (std::size_t i = 1; i < placed.size() && apart; ++i) apart = placed[i - 1].last() < placed[i].first();
    std::vector<Candidate> sorted;
    sorted.reserve(count);
    if (apart) {
        for (const Placed& p : placed)
            for (std::size_t i = p.run.begin; i < p.run.end; ++i) sorted.push_back(std::move((*p.files)[i]));
    } else {
        std::vector<std::pair<std::string_view, Candidate*>> by_id;
        by_id.reserve(count);
        for (Walked& w : walks)
            for (Candidate& c : w.candidates) by_id.emplace_back(c.id, &c);
        std::ranges::sort(by_id, {}, &std::pair<std::string_view, Candidate*>::first);
        for (const auto& [id, c] : by_id) sorted.push_back(std::move(*c));
    }
    walked.candidates = std::move(sorted);
    if (!keep_going()) return std::optional<Walked>{};
    return std::optional<Walked>{std::move(walked)};
}

}  // namespace walk

}  // namespace zev::scan
