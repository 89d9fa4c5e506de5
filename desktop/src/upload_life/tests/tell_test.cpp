/*
 * Drives the code that tells the page about upload changes and freed scan slots, with callbacks in
 * place of its real surroundings. `Heard` collects the emitted event names with a fake time. The
 * burst test runs `tell_uploads_loop` on a second thread and steers it with a gate, while the
 * other tests call a single pass or the slot loop directly. Waiting is faked throughout, so pacing
 * is checked without sleeping for it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "desktop/src/upload_life/tell.hpp"
#include "core/support/tests/support/spin.hpp"

namespace zev::upload::life {
namespace ZEV_TEST_FILE {

// Shared between the test and the loop's thread: `mutex` guards `events`, and `now_ms` is atomic
// because the pace callback moves it outside that lock. The `Events` object captures `this`, so a
// `Heard` must outlive it.
struct Heard {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::int64_t>> events;  // name, fake time in ms
    std::atomic<std::int64_t> now_ms = 0;
    std::shared_ptr<const ipc::Events> events_to_here() {
        auto registry = std::make_shared<ipc::EventRegistry>();
        EXPECT_FALSE(ipc::register_events(*registry));
        return std::make_shared<ipc::Events>(registry, [this](const std::string& name, const std::string& payload) {
            // These events carry no data; the page only learns that something changed.
            EXPECT_EQ(payload, "null");
            std::lock_guard lock(mutex);
            events.emplace_back(name, now_ms.load());
        });
    }
    std::vector<std::string> names() {
        // Copies the names out under the lock, so a test can poll while the loop is still adding
        // events.
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (auto& [name, at] : events) out.push_back(name);
        return out;
    }
};

TEST(TellUploads, ABurstDuringAPassIsHandledTogetherByOnePassAfterThePace) {
    Heard heard;
    auto changes = std::make_shared<ledger::Changes>();
    // Held by the test to keep the first pass inside its re-read. `reread_mutex` is separate so
    // that the number of re-reads can be looked at during that time.
    std::mutex gate;
    std::mutex reread_mutex;
    std::vector<std::set<std::filesystem::path>> reread;
    auto reread_count = [&] {
        std::lock_guard lock(reread_mutex);
        return reread.size();
    };
    std::atomic<int> views = 0;
    std::vector<Notice> posted;
    // The last callback stands in for the sleep between passes: it adds the requested pace to the
    // fake clock, which lets the gaps between events be measured at no cost in real time.
    TellNeeds needs{changes,
                    [&](const std::set<std::filesystem::path>& folders) {
                        {
                            // This lock ends with its block, before the gate is waited for. Held
                            // any longer, it would block `reread_count` and the test would never
                            // get as far as opening the gate.
                            std::lock_guard lock(reread_mutex);
                            reread.push_back(folders);
                        }
                        std::lock_guard wait(gate);
                    },
                    [&]() -> std::optional<ViewSeen> {
                        ++views;
                        return ViewSeen{{QueueSeen::State::stopped, false, QueueSeen::Stop::unreachable},
                                        {{1, 1, "Job 1", {StandingSeen::Waiting{}}}}};
                    },
                    [] { return true; },
                    std::make_shared<Runs>(),
                    std::make_shared<Platform>(),
                    [] {},
                    [&](const Notice& notice) { posted.push_back(notice); },
                    heard.events_to_here(),
                    [&](std::chrono::milliseconds pace) { heard.now_ms += pace.count(); }};
    // Locked before the thread starts, so the first pass cannot slip through its re-read.
    gate.lock();
    std::jthread task([&](std::stop_token stop) { tell_uploads_loop(needs, stop); });
    // The first append wakes a pass, which is held in its re-read while
    // fifty more appends to other jobs arrive.
    auto append = [&](int job) {
        ledger::UploadLedger handle("/jobs/" + std::to_string(job), changes);
        changes->ledger(handle);
    };
    append(0);
    EXPECT_TRUE(zev::spin_until([&] { return reread_count() != 0; }));
    // Fifty different folders, so the second re-read must name all fifty at once. The extra `wake`
    // after them must not cause a pass of its own.
    for (int job = 1; job <= 50; ++job) append(job);
    changes->wake();
    gate.unlock();
    EXPECT_TRUE(zev::spin_until([&] { return heard.names().size() >= 2; }));
    changes->wake();  // the queue reading moved: a pass without re-reads
    EXPECT_TRUE(zev::spin_until([&] { return heard.names().size() >= 3; }));
    task.request_stop();
    // After the join nothing else touches `reread` or `posted`, so they can be read without a
    // lock.
    task.join();

    // Three passes but two re-reads: the first has folder 0, the second folders 1 to 50, and the
    // third came from a bare `wake` with no folder to read.
    ASSERT_EQ(reread.size(), 2u);
    EXPECT_EQ(reread[0].size(), 1u);
    EXPECT_EQ(reread[1].size(), 50u);
    EXPECT_EQ(views, 3);
    std::lock_guard lock(heard.mutex);
    ASSERT_EQ(heard.events.size(), 3u);
    for (std::size_t i = 0; i < heard.events.size(); ++i) {
        EXPECT_EQ(heard.events[i].first, "uploads-changed");
        if (i > 0) {
            EXPECT_GE(heard.events[i].second - heard.events[i - 1].second, 250);
        }
    }
    EXPECT_TRUE(posted.empty());  // the queue stood stopped the whole time: no change to announce
}

TEST(TellUploads, WithNobodySignedInAPassStillTellsThePage) {
    Heard heard;
    auto platform = std::make_shared<Platform>();
    std::vector<Notice> posted;
    // The view callback gives nothing, as when nobody is signed in, and the re-read callback fails
    // the test if it is called at all.
    TellNeeds needs{std::make_shared<ledger::Changes>(),
                    [](const auto&) { FAIL() << "no folder changed"; },
                    [] { return std::optional<ViewSeen>{}; },
                    [] { return true; },
                    std::make_shared<Runs>(),
                    platform,
                    [] {},
                    [&](const Notice& notice) { posted.push_back(notice); },
                    heard.events_to_here(),
                    [](auto) {}};
    // Gives the platform an earlier view with a running queue and job 3 waiting on press 4. The
    // pass then finds no view, and the notice expected below takes its key, "upload.3.4.queue",
    // from that job and press.
    platform->moved(ViewSeen{{QueueSeen::State::running}, {{3, 4, "Job 3", {StandingSeen::Waiting{}}}}}, true, 0);
    tell_pass(needs, {});
    EXPECT_EQ(heard.names(), std::vector<std::string>{"uploads-changed"});
    EXPECT_EQ(posted, (std::vector<Notice>{{"upload.3.4.queue", "Job 3", "Uploads are paused until you sign in."}}));
}

TEST(TellSlotFreed, ReleasesAndOwedRereadsGiveTheirEvents) {
    struct Case {
        const char* what;
        std::vector<Retagged> answers;
        std::vector<std::string> events;
    };
    // A first answer other than `owed_again` brings a second "scan-slot-freed", and only `reread`
    // brings "photos-reread".
    const Case cases[] = {
        {"nothing owed", {}, {"scan-slot-freed"}},
        {"owed again", {Retagged::owed_again}, {"scan-slot-freed"}},
        {"one re-read, one failed",
         {Retagged::reread, Retagged::failed},
         {"scan-slot-freed", "scan-slot-freed", "photos-reread"}},
        {"no scan", {Retagged::no_scan}, {"scan-slot-freed", "scan-slot-freed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Heard heard;
        std::uint64_t value = 7;
        int waits = 0;
        SlotNeeds needs{[&] { return value; },
                        [&](std::uint64_t seen) -> std::optional<std::uint64_t> {
                            // The loop must wait on the latest value. It starts at 7 and the first
                            // wait raises it to 10; if the re-reads then move it to 11, the second
                            // wait has to be given 11.
                            EXPECT_EQ(seen, value);
                            // Several releases before the look count as one;
                            // the second wait finds the watch closed.
                            if (waits++ > 0) return std::nullopt;
                            value += 3;
                            return value;
                        },
                        [&] {
                            // The size is tested first because `answers` may be empty. Answers led
                            // by `owed_again` leave the value alone, as if no slot had been taken
                            // and released.
                            if (c.answers.size() > 0 && c.answers[0] != Retagged::owed_again) ++value;
                            return c.answers;
                        },
                        heard.events_to_here()};
        // Runs on this thread and returns because the second wait gives `nullopt`.
        tell_slot_freed_loop(needs);
        EXPECT_EQ(heard.names(), c.events);
    }
}

}  // namespace
}  // namespace zev::upload::life
