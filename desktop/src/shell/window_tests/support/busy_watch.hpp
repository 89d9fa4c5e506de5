#pragma once

// Watches the pages' web processes of a window test for one that stays
// busy once a step has answered: a page that keeps rendering, or asks the
// back end without end, freezes for the person in front of it while every
// element a test looks for may still be there. The test marks each step
// (`step`); from then on the main thread of each WebKitWebProcess under this
// process is sampled from /proc, and one that spent more than `share` of a
// core over a whole `window` after the step (with no later step) is a
// finding. The web process's main thread runs the page's scripts and
// layout; painting runs on threads of its own and is not counted, so a
// page drawn on the CPU (the virtual display's way) is not taken for busy.
// CPU time is what is counted, not the time that passed, so a loaded machine
// or a slow (sanitized) back end makes a page look less busy, never more.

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

// The CPU time, in clock ticks, the main thread of process `pid` has used;
// -1 once it is gone.
inline long main_thread_ticks(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return -1;
    const auto close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(line.substr(close + 1));
    // Fields 3 to 13, then utime (14) and stime (15).
    std::string skip;
    for (int field = 3; field <= 13; ++field) rest >> skip;
    long user = 0, system = 0;
    if (!(rest >> user >> system)) return -1;
    return user + system;
}

class BusyWatch {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds window{5};
    static constexpr double share = 0.8;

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

    // Runs `then` on the main thread once a whole window after the last step
    // has been looked at: a busy page is then found, however late its step.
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
        long ticks;
    };

    void watch() {
        const double per_second = static_cast<double>(::sysconf(_SC_CLK_TCK));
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
                const long ticks = main_thread_ticks(pid);
                if (ticks < 0) continue;
                std::vector<Sample>& samples = next[pid];
                if (auto it = seen.find(pid); it != seen.end()) samples = std::move(it->second);
                std::erase_if(samples, [since](const Sample& s) { return s.at < since; });
                samples.push_back({now, ticks});
                // Kept: the samples of the last window and the one before it.
                while (samples.size() > 2 && now - samples[1].at >= window) samples.erase(samples.begin());
                const Sample& first = samples.front();
                if (now - first.at < window) {
                    whole = false;
                    continue;
                }
                const double used = static_cast<double>(ticks - first.ticks) / per_second /
                                    std::chrono::duration<double>(now - first.at).count();
                if (used > share && told.emplace(pid, step).second) {
                    char said[256];
                    std::snprintf(said, sizeof said,
                                  "the web process %d stayed busy (%.0f%% of a core for %.1f s) after the step \"%s\"",
                                  pid, used * 100, std::chrono::duration<double>(now - first.at).count(), step.c_str());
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
