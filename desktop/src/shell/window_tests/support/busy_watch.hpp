#pragma once

// Watches the pages' web processes of a window test for one that stays
// busy once a step has answered: a page that keeps rendering, or asks the
// back end without end, freezes for the person in front of it while every
// element a test looks for may still be there. The test marks each step
// (`step`); from then on the main thread of each WebKitWebProcess under this
// process is sampled from /proc, and one that ran more than `share` of a
// whole `window` of its own time after the step (with no later step) is a
// finding. The web process's main thread runs the page's scripts and
// layout; painting runs on threads of its own and is not counted, so a
// page drawn on the CPU (the virtual display's way) is not taken for busy.
//
// A thread's own time is the time that passed less the time it waited in
// the run queue for a core (the scheduler's own figure): what it would have
// had on a machine with nothing else to run. A page that spins runs all of
// its own time however many other programs share the cores, and a page at
// rest sleeps through it, so what is found does not hang on the machine's
// load: on a loaded machine a window of own time only takes longer to pass.
// Not quite: on a virtual machine whose cores are all busy, the time the
// host takes a core away and the caches other programs share count as run
// time, so the same work runs longer there. The window is long enough that
// a page's real work after a press (the big grid opening 4,000 photos ran
// 83% of a 5 s window on a loaded machine, under 5 s of work on an idle one)
// is not taken for a page that never stops.
// Work that keeps the thread waiting on another process (the shell, the
// back end) counts that wait as rest.

#include <dirent.h>
#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zev::shell::testing {

// The process ids under `root` (children, their children, ...) whose name is
// `name` (as /proc/PID/comm holds it: its first 15 bytes).
inline std::vector<int> descendants_named(int root, const std::string& name) {
    std::multimap<int, int> children;
    std::map<int, std::string> names;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            const int pid = std::atoi(entry->d_name);
            if (pid <= 0) continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            if (!std::getline(stat, line)) continue;
            const auto open = line.find('('), close = line.rfind(')');
            if (open == std::string::npos || close == std::string::npos || close < open) continue;
            std::istringstream rest(line.substr(close + 1));
            std::string state;
            int parent = 0;
            rest >> state >> parent;
            children.emplace(parent, pid);
            names[pid] = line.substr(open + 1, close - open - 1);
        }
        ::closedir(proc);
    }
    std::vector<int> found, queue{root};
    const std::string wanted = name.substr(0, 15);
    while (!queue.empty()) {
        const int at = queue.back();
        queue.pop_back();
        for (auto [it, end] = children.equal_range(at); it != end; ++it) {
            if (names[it->second] == wanted) found.push_back(it->second);
            queue.push_back(it->second);
        }
    }
    return found;
}

// The time, in nanoseconds, the main thread of process `pid` has run and
// has waited for a core; false once it is gone.
struct ThreadTimes {
    long long ran = 0;
    long long waited = 0;
};
inline bool main_thread_times(int pid, ThreadTimes& times) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
    return static_cast<bool>(stat >> times.ran >> times.waited);
}

class BusyWatch {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds window{10};
    static constexpr double share = 0.8;
    // A thread starved of so much of its time that a whole window of its own
    // is not there by then is judged on what there is.
    static constexpr std::chrono::seconds bound{90};

    BusyWatch() : watching_([this] { watch(); }) {}
    ~BusyWatch() {
        {
            std::lock_guard lock(lock_);
            stopped_ = true;
        }
        woken_.notify_all();
        watching_.join();
    }
    BusyWatch(const BusyWatch&) = delete;
    BusyWatch& operator=(const BusyWatch&) = delete;

    // A step has answered (or begun: a press): the pages are watched from now.
    void step(std::string name) {
        std::lock_guard lock(lock_);
        step_ = std::move(name);
        since_ = Clock::now();
        looked_ = false;
    }

    // Runs `then` on the main thread once every page has been looked at over
    // a whole window of its own time after the last step (or `bound` has
    // passed): a busy page is then found, however late its step.
    void settle(std::function<void()> then) {
        auto* boxed = new std::pair<BusyWatch*, std::function<void()>>(this, std::move(then));
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, 100,
            [](gpointer data) -> gboolean {
                auto* b = static_cast<std::pair<BusyWatch*, std::function<void()>>*>(data);
                {
                    std::lock_guard lock(b->first->lock_);
                    if (!b->first->looked_) return G_SOURCE_CONTINUE;
                }
                b->second();
                return G_SOURCE_REMOVE;
            },
            boxed, [](gpointer data) { delete static_cast<std::pair<BusyWatch*, std::function<void()>>*>(data); });
    }

    // What was found: one sentence a busy process and step.
    std::vector<std::string> findings() const {
        std::lock_guard lock(lock_);
        return findings_;
    }

private:
    struct Sample {
        Clock::time_point at;
        ThreadTimes times;
    };

    // The time from `from` to `to` the thread did not spend waiting for a
    // core: what it would have had to itself on a machine without load.
    static double own_seconds(const Sample& from, const Sample& to) {
        return std::chrono::duration<double>(to.at - from.at).count() -
               static_cast<double>(to.times.waited - from.times.waited) / 1e9;
    }

    void watch() {
        const double window_seconds = std::chrono::duration<double>(window).count();
        std::map<int, std::vector<Sample>> seen;
        std::set<std::pair<int, std::string>> told;
        std::unique_lock lock(lock_);
        while (!woken_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stopped_; })) {
            const Clock::time_point since = since_;
            const std::string step = step_;
            lock.unlock();
            const Clock::time_point now = Clock::now();
            std::map<int, std::vector<Sample>> next;
            bool whole = now - since >= window;
            std::vector<std::string> found;
            for (int pid : descendants_named(::getpid(), "WebKitWebProcess")) {
                ThreadTimes times;
                if (!main_thread_times(pid, times)) continue;
                std::vector<Sample>& samples = next[pid];
                if (auto it = seen.find(pid); it != seen.end()) samples = std::move(it->second);
                std::erase_if(samples, [since](const Sample& s) { return s.at < since; });
                samples.push_back({now, times});
                if (told.contains({pid, step})) continue;
                // The last whole window of the thread's own time: the latest
                // sample at least that far back; those before it are not needed.
                auto from = samples.end();
                for (auto at = samples.begin();
                     at != samples.end() && own_seconds(*at, samples.back()) >= window_seconds; ++at)
                    from = at;
                const bool bounded = now - since >= bound;
                if (from == samples.end() && !bounded) {
                    whole = false;
                    continue;
                }
                if (from == samples.end()) from = samples.begin();
                samples.erase(samples.begin(), from);
                const Sample& first = samples.front();
                const double seconds = std::chrono::duration<double>(now - first.at).count();
                const double own = own_seconds(first, samples.back());
                const double ran = static_cast<double>(times.ran - first.times.ran) / 1e9;
                // The share of its own time it ran; none left means it
                // waited for a core the whole span.
                const double used = own > 0 ? ran / own : 1;
                if (used > share && told.emplace(pid, step).second) {
                    char said[256];
                    std::snprintf(said, sizeof said,
                                  "the web process %d stayed busy (it ran %.0f%% of %.1f s of its own time, %.1f s "
                                  "that passed) after the step \"%s\"",
                                  pid, used * 100, own, seconds, step.c_str());
                    found.emplace_back(said);
                    std::fprintf(stderr, "%s\n", said);
                }
            }
            seen = std::move(next);
            lock.lock();
            for (std::string& f : found) findings_.push_back(std::move(f));
            if (whole && since == since_) looked_ = true;
        }
    }

    mutable std::mutex lock_;
    std::condition_variable woken_;
    bool stopped_ = false;
    std::string step_ = "start";
    Clock::time_point since_ = Clock::now();
    bool looked_ = false;
    std::vector<std::string> findings_;
    // Last, so that all the above is made before the watch starts.
    std::thread watching_;
};

}  // namespace zev::shell::testing
