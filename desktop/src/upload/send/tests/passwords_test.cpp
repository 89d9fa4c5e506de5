/*
 * Checks how the platform's codes and the photos filed under them are read back, and how the cache
 * of those lists is kept. Reads is the run that passwords, filed and read_back work on: tests fill
 * its planned maps and then look at the events it was given. The fixture's fake platform holds
 * codes chosen so that each has its own reason to be taken or left out. One test also steers
 * threads, to show that a lowered pace takes effect while reads are under way.
 */
#include "desktop/src/upload/albums/passwords.hpp"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "desktop/src/upload/send/tests/support/over_fake_platform.hpp"
#include "net/tests/support/fake_spending.hpp"
#include "provider/tests/support/fake_platform.hpp"

namespace zev::upload::send {

using ::zev::provider::PasswordId;
namespace ZEV_TEST_FILE {

using ledger::Halt;

using testing::photo;

// One job's run as the readings see it, over the fake platform.
class Reads final : public testing::OverFakePlatform<albums::ReadBackRun> {
public:
    using OverFakePlatform::OverFakePlatform;
    std::map<provider::PasswordId, SubjectId> planned_subjects() override { return planned; }
    albums::FilingCache& filing_cache() override { return cache; }
    std::map<std::string, std::set<provider::PasswordId>> filed_sets(const std::set<std::string>& frames) override {
        std::map<std::string, std::set<provider::PasswordId>> out;
        // A frame without a record is left out of the result instead of being given an empty set.
        for (const auto& f : frames)
            if (auto it = filed_in_record.find(f); it != filed_in_record.end()) out[f] = it->second;
        return out;
    }
    std::map<std::string, std::set<provider::PasswordId>> planned_codes() override { return planned_per_frame; }
    std::optional<Halt> append(std::vector<ledger::Event> events) override {
        appended.insert(appended.end(), events.begin(), events.end());
        return std::nullopt;
    }
    // Locked because a test lowers the pace from inside a request while the read-back is still
    // running.
    void pace(std::uint32_t n) {
        std::lock_guard lock(pace_mutex_);
        pace_ = net::Concurrency(n);
    }

    std::map<provider::PasswordId, SubjectId> planned;
    std::map<std::string, std::set<provider::PasswordId>> filed_in_record;
    std::map<std::string, std::set<provider::PasswordId>> planned_per_frame;
    albums::FilingCache cache;
    std::vector<ledger::Event> appended;
};

class PlatformReadings : public ::testing::Test {
protected:
    void SetUp() override {
        fake.edit([](zev::provider::testing::FakeStudio& s) {
            s.access_tokens = {"tok"};
            // The defaults describe an ordinary active photo code of job 7, the job these readings
            // are for, so each call below spells out only what differs.
            auto code = [&](std::int64_t id, std::optional<std::int64_t> subject, bool active = true,
                            std::string type = "photo", std::int64_t job = 7) {
                s.passwords.push_back(
                    zev::provider::testing::FakePassword{id, job, "C" + std::to_string(id), subject, type, active});
            };
            code(1, 100);
            code(2, 200, false);             // inactive: listed, covers nobody
            code(3, 300, true, "Photo");     // type compared without case
            code(4, 400, true, "download");  // not a photo code: left out
            // Not on the job's list (another job's listing), read one by one:
            code(20, 200, true, "photo", 8);   // confirmed for subject 200? no: another job
            code(21, 200, true, "photo", 0);   // no job given: confirmed
            code(22, 500, false, "photo", 0);  // inactive: skipped
            code(23, 999, true, "photo", 0);   // another subject: skipped
        });
    }
    zev::provider::testing::FakePlatform fake;
};

TEST_F(PlatformReadings, PasswordsAreTheListThenThePlannedCodesConfirmedOneByOne) {
    Reads run(fake);
    // Subject 200 shows why being listed is not enough: its listed code 2 is inactive, so the
    // planned codes 20 and 21 are still read, and 21 is confirmed. Subject 300 already has the
    // active code 3, so code 30 causes no request.
    run.planned = {{provider::PasswordId{1}, SubjectId{100}},   // listed: not read again
                   {provider::PasswordId{30}, SubjectId{300}},  // subject covered by an active listed code: not read
                   {provider::PasswordId{23}, SubjectId{600}}, {provider::PasswordId{22}, SubjectId{500}},
                   {provider::PasswordId{21}, SubjectId{200}}, {provider::PasswordId{20}, SubjectId{200}},
                   {provider::PasswordId{40}, SubjectId{700}}};  // gone: skipped
    // Run with one read at a time and with four, as the result and its order must not depend on
    // which answer comes back first.
    for (std::uint32_t pace : {1u, 4u}) {
        SCOPED_TRACE(pace);
        run.pace(pace);
        fake.forget_requests();
        auto read = passwords(run);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->job, JobId{7});
        EXPECT_EQ(read->passwords,
                  (std::vector<provider::JobPassword>{{SubjectId{100}, provider::PasswordId{1}, true},
                                                      {SubjectId{200}, provider::PasswordId{2}, false},
                                                      {SubjectId{300}, provider::PasswordId{3}, true},
                                                      {SubjectId{200}, provider::PasswordId{21}, true}}));
        // A set, because single reads may arrive in any order when several run at once. The query
        // is cut off so that only the path is compared.
        std::set<std::string> singles;
        for (const auto& r : fake.requests())
            if (r.target.starts_with("/v4/passwords/")) singles.insert(r.target.substr(0, r.target.find('?')));
        EXPECT_EQ(singles, (std::set<std::string>{"/v4/passwords/20", "/v4/passwords/21", "/v4/passwords/22",
                                                  "/v4/passwords/23", "/v4/passwords/40"}));
    }
}

TEST_F(PlatformReadings, PasswordsFailOnAMissingListOrAnUnreadableCode) {
    Reads run(fake);
    // The question mark limits the 404 to the listing; reads of a single code have a slash there.
    fake.answer_status(404, 1, "/v4/passwords?");
    auto missing = passwords(run);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), Halt::job(ledger::JobStop::Refused{
                                   provider::ProviderError::of(provider::ProviderError::Kind::not_found, 404)}));

    run.planned = {{provider::PasswordId{21}, SubjectId{200}}};
    // An answer that cannot be understood stops the whole reading. Skipping the code, as is done
    // for one that is gone, would hide a code that may well exist.
    fake.answer_garbage(1, "/v4/passwords/21");
    auto garbage = passwords(run);
    ASSERT_FALSE(garbage);
    EXPECT_TRUE(garbage.error().is<Halt::Job>());
}

// The platform's codes change between reads: each listing shows them as
// they are now, not as an earlier read found them.
TEST_F(PlatformReadings, PasswordsAreListedAsThePlatformHoldsThemNow) {
    Reads run(fake);
    // A failed read yields an empty list, which matches none of the expectations below.
    auto listed = [&] {
        std::vector<std::int64_t> ids;
        if (auto read = passwords(run))
            for (const auto& p : read->passwords) ids.push_back(p.id.value);
        return ids;
    };
    ASSERT_EQ(listed(), (std::vector<std::int64_t>{1, 2, 3}));
    fake.edit([](zev::provider::testing::FakeStudio& s) {
        s.passwords.push_back(zev::provider::testing::FakePassword{0, 7, "C0", 50, "photo", true});
        // The first entry is code 1, which now belongs to another job and so drops out of the
        // listing. Code 0 was added last but is expected first, so the order is by id.
        s.passwords[0].job = 8;
    });
    EXPECT_EQ(listed(), (std::vector<std::int64_t>{0, 2, 3}));
    fake.remove_code(2);
    EXPECT_EQ(listed(), (std::vector<std::int64_t>{0, 3}));
    run.planned = {{provider::PasswordId{2}, SubjectId{200}}, {provider::PasswordId{20}, SubjectId{200}}};
    EXPECT_EQ(listed(), (std::vector<std::int64_t>{0, 3}));  // 2 is gone, 20 another job's
}

// The first request asks for one more than the 50 expected. The answer reveals 120 photos, so the
// second asks for 121 and gets them all.
TEST_F(PlatformReadings, FiledAsksAgainForTheWholeListAtMostThreeTimes) {
    fake.edit([](zev::provider::testing::FakeStudio& s) {
        for (int i = 1; i <= 120; ++i) s.filings[1].push_back(photo(i).text());
    });
    Reads run(fake);
    albums::FiledList all = filed(run, provider::PasswordId{1}, 50);
    ASSERT_TRUE(all.list());
    EXPECT_EQ(all.list()->size(), 120u);
    std::vector<std::string> targets;
    for (const auto& r : fake.requests()) targets.push_back(r.target);
    EXPECT_EQ(targets,
              (std::vector<std::string>{"/v4/passwords/1/photos?limit=51", "/v4/passwords/1/photos?limit=121"}));

    const std::string one = R"([{"id":")" + photo(1).text() + R"("}])";
    // The answer claims 500 photos but carries one, however often it is asked. After three
    // requests the result is Unknown, not a partial list that would pass for a whole one.
    fake.script(
        zev::provider::testing::Scripted{"/v4/passwords/1/photos", 200, one, {{"X-Total-Count", "500"}}, {}, 3});
    fake.forget_requests();
    EXPECT_EQ(filed(run, provider::PasswordId{1}, 50), albums::FiledList{albums::FiledList::Unknown{}});
    EXPECT_EQ(fake.request_count(), 3u);

    // A code the platform does not have is a halt, whereas an unreadable answer only leaves the
    // list unknown.
    EXPECT_EQ(filed(run, provider::PasswordId{99}, 50),
              albums::FiledList{Halt(Halt::PasswordGone{provider::PasswordId{99}})});
    fake.answer_garbage(1, "/v4/passwords/1/photos");
    EXPECT_EQ(filed(run, provider::PasswordId{1}, 50), albums::FiledList{albums::FiledList::Unknown{}});
}

TEST_F(PlatformReadings, ReadBackRecordsWhereThePlatformListsEachSentPhoto) {
    fake.edit([](zev::provider::testing::FakeStudio& s) {
        s.filings[3] = {photo(1).text(), photo(9).text()};
        s.filings[1] = {photo(1).text()};
    });
    Reads run(fake);
    // Photo 2 is filed nowhere although b.jpg is planned for code 2. The event is still written,
    // with an empty set, which records that the platform was asked and lists it under no code.
    run.planned_per_frame = {{"a.jpg", {PasswordId{1}, PasswordId{3}}}, {"b.jpg", {PasswordId{2}}}};
    albums::SentSet sent = {{"a.jpg", photo(1)}, {"b.jpg", photo(2)}};
    EXPECT_FALSE(read_back(run, sent));
    ASSERT_EQ(run.appended.size(), 2u);
    EXPECT_EQ(std::get<ledger::Event::ReadBack>(run.appended[0].value),
              (ledger::Event::ReadBack{"a.jpg", photo(1), {PasswordId{1}, PasswordId{3}}}));
    EXPECT_EQ(std::get<ledger::Event::ReadBack>(run.appended[1].value),
              (ledger::Event::ReadBack{"b.jpg", photo(2), {}}));

    // A second read-back reads only its own frames' codes and codes not cached.
    fake.forget_requests();
    run.appended.clear();
    EXPECT_FALSE(read_back(run, {{"b.jpg", photo(2)}}));
    std::vector<std::string> reads;
    for (const auto& r : fake.requests())
        if (r.target.find("/photos") != std::string::npos) reads.push_back(r.target);
    // Code 2 is read again because b.jpg plans it, while the lists of codes 1 and 3 come from the
    // cache.
    EXPECT_EQ(reads, std::vector<std::string>{"/v4/passwords/2/photos?limit=51"});
}

// codes_holding must agree with a plain walk over the lists after each step, not only at the end.
// For example, after the second step photo 2 is held by codes 2, 2 and 5, and photo 4 is missing
// because it was not asked for. At the end only code 5 is left, holding photo 3.
TEST(FilingCache, TheCodesHoldingEachPhotoFollowEveryChangeOfTheLists) {
    albums::FilingCache cache;
    const std::set<provider::PhotoId> photos = {photo(1), photo(2), photo(3)};
    // What walking every cached list in code order finds.
    auto walked = [&] {
        std::map<provider::PhotoId, std::vector<PasswordId>> out;
        for (const auto& [code, listed] : cache.all())
            for (const provider::PhotoId& p : listed)
                if (photos.contains(p)) out[p].push_back(code);
        return out;
    };
    const std::vector<std::function<void()>> steps = {
        [&] { cache.put(PasswordId{5}, {photo(1), photo(2)}); },
        // A list holding a photo twice names its code twice.
        [&] { cache.put(PasswordId{2}, {photo(2), photo(4), photo(2)}); },
        [&] { cache.filed_now(PasswordId{2}, photo(3)); },
        [&] { cache.filed_now(PasswordId{9}, photo(3)); },  // no list held: nothing
        [&] { cache.filed_now(PasswordId{5}, photo(1)); },  // already there: nothing
        [&] { cache.put(PasswordId{5}, {photo(3)}); },      // replaces the list
        [&] { cache.forget(PasswordId{2}); },
        [&] { cache.forget(PasswordId{7}); },
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // Names the step in a failure message, since the comparison is the same for each of them.
        SCOPED_TRACE(i);
        steps[i]();
        EXPECT_EQ(cache.codes_holding(photos), walked());
    }
    EXPECT_EQ(cache.codes_holding(photos),
              (std::map<provider::PhotoId, std::vector<PasswordId>>{{photo(3), {PasswordId{5}}}}));
}

// Whether the thread sleeps in a futex wait: blocked until another wakes it.
bool asleep_on_a_lock(pid_t thread) {
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
    // The file starts with the number of the system call the thread is blocked in. For a running
    // thread it holds a word instead, and the failed read stores 0; if the file cannot be opened,
    // -1 remains. Neither equals SYS_futex, so both count as not asleep.
    long number = -1;
    in >> number;
    return number == SYS_futex;
}

TEST_F(PlatformReadings, ReadBackReadsThePaceBeforeEachStart) {
    Reads run(fake);
    run.pace(2);
    run.planned_per_frame = {{"a.jpg", {PasswordId{1}}}};
    // Taken here because read_back is called on this thread, which is the one that waits when the
    // pace allows no further read.
    const pid_t reader = static_cast<pid_t>(::syscall(SYS_gettid));
    // The first two reads start together; once both are at the platform the
    // pace drops to 1, and the second is held until the next read arrives
    // or the read-back waits for the pace to let it start one.
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0, inside = 0, most_after_the_drop = 0;
    bool dropped = false;
    zev::provider::testing::Scripted lists;
    lists.prefix = "/v4/passwords/";
    lists.method = "GET";
    lists.body = "[]";
    // More than the three reads expected, so a surplus read would get the same answer and show up
    // in the count.
    lists.times = 10;
    lists.before = [&] {
        std::unique_lock lock(mutex);
        const int me = ++arrived;
        ++inside;
        // If a third read started at the old pace, it would arrive while the second is still held
        // and make this 2.
        if (dropped) most_after_the_drop = std::max(most_after_the_drop, inside);
        changed.notify_all();
        if (me == 1) {
            changed.wait_for(lock, std::chrono::seconds(60), [&] { return arrived >= 2; });
            // The pace is lowered before dropped is set, so whoever sees the flag can rely on the
            // new pace being in force.
            run.pace(1);
            dropped = true;
            changed.notify_all();
        } else if (me == 2) {
            // Held past the drop: leaving before it would let the reader
            // start the third at the old pace on a loaded machine.
            changed.wait_for(lock, std::chrono::seconds(60), [&] { return dropped; });
            // A time limit, so that a read-back that neither starts a third read nor sleeps fails
            // the test instead of hanging it.
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (arrived < 3 && !asleep_on_a_lock(reader) && std::chrono::steady_clock::now() < give_up) {
                // The lock is let go on each round, or a third read could never get in to announce
                // itself.
                lock.unlock();
                std::this_thread::yield();
                lock.lock();
            }
        }
        --inside;
    };
    fake.script(lists);

    EXPECT_FALSE(read_back(run, {{"a.jpg", photo(1)}}));
    EXPECT_EQ(arrived, 3);  // codes 1, 2 and 3
    EXPECT_EQ(most_after_the_drop, 1);
}

TEST_F(PlatformReadings, ReadBackWritesNothingUnlessEveryListReadsWhole) {
    Reads run(fake);
    run.planned_per_frame = {{"a.jpg", {PasswordId{1}}}};
    albums::SentSet sent = {{"a.jpg", photo(1)}};

    fake.answer_garbage(1, "/v4/passwords/3/photos");
    // No halt is returned, yet nothing is written either. Code 3 is not planned for a.jpg, but the
    // photo might be filed there, so an event without its list could be wrong.
    EXPECT_FALSE(read_back(run, sent));
    EXPECT_TRUE(run.appended.empty());

    // A code gone from the platform that nothing plans counts as empty...
    run.cache.forget(provider::PasswordId{3});
    // Code 3 was dropped from the cache just before, so its list has to be asked for and this
    // answer is used.
    fake.answer_status(404, 1, "/v4/passwords/3/photos");
    EXPECT_FALSE(read_back(run, sent));
    EXPECT_EQ(run.appended.size(), 1u);
    // The code is remembered as having an empty list, so the event could be written.
    EXPECT_EQ(run.cache.of(provider::PasswordId{3}), std::vector<provider::PhotoId>{});

    // ...one that the upload plans ends read-back with the halt naming it.
    run.appended.clear();
    // Code 1 is planned for a.jpg, so it is asked for again even though an earlier read-back has
    // read it, and the 404 is noticed.
    fake.answer_status(404, 1, "/v4/passwords/1/photos");
    EXPECT_EQ(read_back(run, sent), Halt(Halt::PasswordGone{provider::PasswordId{1}}));
    EXPECT_TRUE(run.appended.empty());
}

}  // namespace
}  // namespace zev::upload::send
