/*
 * Drives file_photo against a fake platform that can be told to refuse or stall, then checks the
 * outcome, the events recorded and the number of requests sent. Filer is the run that file_photo
 * works on and keeps what it is handed in plain members. The fixture owns the fake, so its request
 * log and any unused scripted answers carry over between runs within one test.
 */
#include "desktop/src/upload/send/filing.hpp"

#include <gtest/gtest.h>

#include "desktop/src/upload/send/tests/support/over_fake_platform.hpp"
#include "net/tests/support/fake_spending.hpp"
#include "provider/tests/support/fake_platform.hpp"

namespace zev::upload::send {

using ::zev::provider::AlbumId;
using ::zev::provider::PasswordId;
using ::zev::provider::PhotoId;
namespace ZEV_TEST_FILE {

using ledger::Event;
using ledger::FailedWhy;
using ledger::Halt;
using O = DeliverOutcome;

using testing::photo;

// One job's run as filing sees it, over the fake platform.
class Filer final : public testing::OverFakePlatform<FilingRun> {
public:
    using OverFakePlatform::OverFakePlatform;
    std::map<PasswordId, SubjectId> planned_subjects() override { return {}; }
    albums::FilingCache& filing_cache() override { return cache; }
    // Returning nothing means no halt, so a run here ends early only because of what the platform
    // answered.
    std::optional<Halt> append(std::vector<Event> events) override {
        appended.insert(appended.end(), events.begin(), events.end());
        return std::nullopt;
    }
    void filing_failed(const std::string& frame, PasswordId password) override { failed.insert({frame, password}); }

    albums::FilingCache cache;
    std::vector<Event> appended;
    std::set<std::pair<std::string, PasswordId>> failed;
};

// The waits are tiny so that retries cost almost no time. The 9 bounds the tries: nine 503 answers
// below give nine requests and then a recorded failure.
const FilingTuning quick{std::chrono::milliseconds(1), std::chrono::milliseconds(2), 9};

class Filing : public ::testing::Test {
protected:
    void SetUp() override {
        fake.edit([](zev::provider::testing::FakeStudio& s) {
            s.access_tokens = {"tok"};
            for (std::int64_t id : {1, 2})
                s.passwords.push_back(
                    zev::provider::testing::FakePassword{id, 7, "C" + std::to_string(id), id * 100, "photo", true});
            s.photos.push_back(zev::provider::testing::FakePhoto{photo(5).text(), 3, "a.jpg", 10, 11});
        });
    }
    // Counts tries, not successes: a POST answered with 503 counts as much as one that files the
    // photo.
    std::size_t filings_sent() {
        std::size_t n = 0;
        for (const auto& r : fake.requests()) n += r.method == "POST" && r.target.starts_with("/v4/passwords/");
        return n;
    }
    zev::provider::testing::FakePlatform fake;
};

// Code 1 takes three POSTs (503, 503, filed) and code 2 takes one, hence four. Code 2 had a cached
// list, so photo 5 is added to its end. Code 1 had none and must stay without one, since a list
// holding only the new photo would pass for the full one.
TEST_F(Filing, EachCodeIsFiledInOrderAndJoinsTheCachedList) {
    Filer run(fake);
    run.cache.put(PasswordId{2}, {photo(9)});
    fake.answer_status(503, 2, "/v4/passwords/1/photos");  // open twice, then filed
    EXPECT_EQ(file_photo(run, "a", photo(5), AlbumId{3}, {PasswordId{1}, PasswordId{2}}, quick), O(O::MoveOn{}));
    EXPECT_EQ(run.appended, (std::vector<Event>{Event::Filed{"a", photo(5), {PasswordId{1}}},
                                                Event::Filed{"a", photo(5), {PasswordId{2}}}}));
    EXPECT_EQ(run.cache.of(PasswordId{2}), (std::vector<PhotoId>{photo(9), photo(5)}));
    EXPECT_FALSE(run.cache.holds(PasswordId{1}));
    EXPECT_EQ(filings_sent(), 4u);
    fake.edit([](zev::provider::testing::FakeStudio& s) { EXPECT_EQ(s.filings[2].back(), photo(5).text()); });
}

TEST_F(Filing, HowAFilingThatDoesNotGoThroughEnds) {
    struct Case {
        const char* what;
        std::function<void(zev::provider::testing::FakePlatform&)> script;
        PasswordId password;
        PhotoId photo;
        O outcome;
        std::size_t requests;
        bool gave_up;
    };
    // Each case puts its failing code ahead of code 2, so the request count also shows that code 2
    // is not tried after the first one fails. Code 8 and photo 6 do not exist in the fake, which
    // needs no script to turn them down.
    const std::vector<Case> cases{
        {"refused at once", [](auto& f) { f.answer_status(422, 1, "/v4/passwords/1/photos"); }, PasswordId{1}, photo(5),
         O::Finished{FailedWhy{FailedWhy::NotFiled{422}}, std::nullopt, 422}, 1, false},
        {"unavailable nine times", [](auto& f) { f.answer_status(503, 9, "/v4/passwords/1/photos"); }, PasswordId{1},
         photo(5), O::Finished{FailedWhy{FailedWhy::NotFiled{503}}, std::nullopt, 503}, 9, true},
        {"the code is gone", [](auto&) {}, PasswordId{8}, photo(5), O::Halted{Halt(Halt::PasswordGone{PasswordId{8}})},
         1, false},
        {"the photo is not found", [](auto&) {}, PasswordId{1}, photo(6), O::ListAlbum{AlbumId{3}, true, false}, 1,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fake is shared by all cases, so without this the count would include earlier cases'
        // requests.
        fake.forget_requests();
        c.script(fake);
        Filer run(fake);
        EXPECT_EQ(file_photo(run, "a", c.photo, AlbumId{3}, {c.password, PasswordId{2}}, quick), c.outcome);
        EXPECT_TRUE(run.appended.empty());
        EXPECT_EQ(filings_sent(), c.requests);
        EXPECT_EQ(run.failed.contains({"a", c.password}), c.gave_up);
    }
}

}  // namespace
}  // namespace zev::upload::send
