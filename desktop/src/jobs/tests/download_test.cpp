/*
 * Presses the roster download end to end against a fake platform and a fake mailbox relay, with
 * files in a temporary directory, and judges it by the reply's JSON, the steps said, the files
 * left and the requests sent. `Rig` joins the fakes to a real `Listing` and `Rosters`, and
 * refreshes the listing first, because a job that is not on the held list is refused. A press then
 * goes through subjects, codes and journals in that order, and a refusal in the first stops the
 * other two. `Door` starts from a finished download to run the journals step alone, and `Codes`
 * drives the code listing alone. Tests make one thing fail by changing a fake between building the
 * rig and pressing.
 */
#include "desktop/src/jobs/download.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <future>
#include <thread>

#include "directory/tests/support/fake_zev.hpp"
#include "net/tests/support/closed_port.hpp"
#include "net/tests/support/fake_spending.hpp"
#include "net/tests/support/manual_clock.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "store/cache/codes_cache.hpp"
#include "store/cache/roster_cache.hpp"
#include "store/fs/tests/support/temp_dir.hpp"
#include "store/peers/peer_journals.hpp"
#include "store/peers/pull.hpp"

namespace zev::jobs {
namespace ZEV_TEST_FILE {

using namespace std::chrono_literals;
using directory_testing::mailbox_page;
using directory_testing::MailboxAnswer;
using directory_testing::MailboxAsk;
using zev::net::testing::FakeSpending;
using zev::provider::testing::FakePlatform;

// The job the rig fills with 250 subjects; job 6 is its counterpart with nobody on it.
constexpr JobId job5{5};

// Makes a key of 32 equal bytes, so two different fills are two different keys. `FakeKeys` hands
// out fill 9, so files a download sealed are read back with `key_of(9)`, and `key_of(3)` stands
// for the wrong key.
sealed::SealingKey key_of(std::uint8_t fill) {
    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(fill);
    return sealed::SealingKey(bytes);
}

// Keeps the wire words of the steps in the order they were said, so one comparison shows both how
// far a download got and that nothing was said twice.
class Steps final : public Saying {
public:
    void step(DownloadStep step) override { said.emplace_back(word(step)); }
    std::vector<std::string> said;
};

// A sign-in whose filed login can change between two questions, as when somebody else signs in
// while a pull is running. The tokens are held apart, in `spending_`, so a test can change the
// login without touching them.
class FakeSignIn final : public SignIn {
public:
    FakeSignIn() : spending_(net::LoginToken{"ann", "t1"}) {}
    std::optional<FiledLogin> filed_login() override {
        ++asked;
        // The count is raised before this check, so `swap_after` is the number of questions still
        // answered with the old login. With 1, the first call answers ann and the second answers
        // `swapped`; the change then stays, because `filed` itself is overwritten.
        if (swap_after && asked > *swap_after) filed = swapped;
        return filed;
    }
    net::Spending& spending() override { return spending_; }
    FakeSpending& fake() { return spending_; }

    // Exactly one studio, which is what lets the download seal a studio into the roster and ask
    // the mailbox.
    std::optional<FiledLogin> filed = FiledLogin{"ann", {StudioId{77}}};
    std::optional<int> swap_after;
    std::optional<FiledLogin> swapped;
    int asked = 0;

private:
    FakeSpending spending_;
};

// Answers the tag questions with set values and writes down each call, so a test can check the
// order of calls as well as the photos that were passed on.
class FakeTags final : public TagRereads {
public:
    std::optional<std::set<std::string>> taken_from(std::string_view, JobId, const sealed::SealingKey&) override {
        calls.push_back("taken_from");
        return taken;
    }
    void retag(std::string_view, JobId, const sealed::SealingKey&) override { calls.push_back("retag"); }
    std::optional<std::uint32_t> naming_nobody(std::string_view, JobId, const sealed::SealingKey&,
                                               const std::set<std::string>& photos) override {
        calls.push_back("naming_nobody");
        asked_about = photos;
        return nobody;
    }
    // None by default, which is a different answer from an empty set: none is how an index that
    // does not read is answered, empty means no photo was taken.
    std::optional<std::set<std::string>> taken;
    std::optional<std::uint32_t> nobody;
    std::set<std::string> asked_about;
    std::vector<std::string> calls;
};

// Hands out the roster key and the device key, each able to fail on its own. `filed_public_key`
// has three outcomes that must stay apart: the keychain fails, the keychain answers that no key is
// filed, or there is a key.
class FakeKeys final : public MachineKeys {
public:
    device::KeychainResult<sealed::SealingKey> sealing_key() override {
        if (!roster_key) return std::unexpected(keychain::KeychainRefusal::unsupported());
        return *roster_key;
    }
    // The failure is tested before the seed, so with `keychain_fails` set the answer is an error
    // even when there is no seed.
    device::KeychainResult<std::optional<device::DevicePublicKey>> filed_public_key() override {
        if (keychain_fails) return std::unexpected(keychain::KeychainRefusal::unsupported());
        if (!device_seed) return std::optional<device::DevicePublicKey>();
        return std::optional(device::DeviceSigningKey::from_seed(*device_seed)->public_key());
    }
    // `device_seed` must be set when this is called, since it is read without a check. A test that
    // resets the seed counts on `filed_public_key` ending the journals step first.
    device::KeychainResult<device::DeviceSigningKey> signing_key() override {
        if (signing_fails) return std::unexpected(keychain::KeychainRefusal::unsupported());
        return device::DeviceSigningKey::from_seed(*device_seed);
    }
    std::optional<sealed::SealingKey> roster_key = key_of(9);
    std::optional<std::array<std::uint8_t, 32>> device_seed = [] {
        std::array<std::uint8_t, 32> seed{};
        seed.fill(7);
        return seed;
    }();
    bool keychain_fails = false;
    bool signing_fails = false;
};

// The whole setting for one download. Each test, and often each block within a test, builds its
// own, so requests, files and scripted answers do not carry over.
struct Rig {
    Rig()
        : transport(
              net::Transport::make(::zev::provider::testing::test_user_agent(), net::TransportLimits{5s, 5s}).value()),
          where(Where::under(dir.path())),
          listing(where, transport, provider::GotPhoto::at(platform.base()), clock),
          rosters(where, transport, provider::GotPhoto::at(platform.base())) {
        // Both tokens are accepted: t1 is the one the sign-in starts with, and t2 is there for
        // tests that have a refused token renewed.
        platform.edit([](zev::provider::testing::FakeStudio& s) {
            s.access_tokens = {"t1", "t2"};
            // Job 6 is listed like job 5 but gets no subjects, so a press on it passes the
            // held-list check and is refused only after the pull.
            s.jobs = {{5, "Spring", "oak-5", "created", "2026-05-04", std::nullopt, 40},
                      {6, "Empty", "oak-6", "created", "2026-05-04", std::nullopt, std::nullopt}};
            // At 100 to a page, 250 subjects make pages of 100, 100 and 50, so a full walk has to
            // cross pages and meet one that is not full.
            for (std::int64_t id = 1; id <= 250; ++id)
                s.subjects[5].push_back({id, "Ann" + std::to_string(id), "Lee", "Oak", "1A", "Ms Hill"});
            // Only the first two belong in job 5's sealed codes: c-old is inactive, c-none has no
            // subject and other-job is on job 6.
            s.passwords = {{1, 5, "c-one", 1},
                           {2, 5, "c-two", 2},
                           {3, 5, "c-old", 2, "photo", false},
                           {4, 5, "c-none", std::nullopt},
                           {5, 6, "other-job", 1}};
        });
        // The listing is refreshed with a spending of its own, so the counters in `sign_in` are
        // still at zero when a test presses.
        FakeSpending spending(net::LoginToken{"ann", "t1"});
        listing.refresh(spending, "", "2026-05-10");
        // The count before any press. A test that expects no request from the download compares
        // with this number, not with zero.
        listed_requests = platform.request_count();
        // Two pages from one peer. An empty `after` is the first question; its page says it is not
        // the last, so the reader has to come back for the second. Filed in order, the two pieces
        // read b0b1.
        zev.serve_mailbox([](const MailboxAsk& ask) {
            if (ask.after.empty()) return MailboxAnswer{200, mailbox_page("e1", "p1", false, {{"B", 1, 0, 0, "b0"}})};
            return MailboxAnswer{200, mailbox_page("e1", "p2", true, {{"B", 1, 1, 2, "b1"}})};
        });
    }

    DownloadNeeds needs() { return DownloadNeeds{sign_in, tags, keys, RelayLine{zev.base(), sender, clock}}; }
    // Runs the whole download as a press on the page would, with the rig's own steps and notices.
    // Both lists keep growing over several presses on one rig.
    Downloaded press(JobId job = job5) {
        auto r = needs();
        return download_roster(rosters, listing, r, job, steps, afterwards);
    }
    std::filesystem::path account() const { return where.rosters / "ann"; }
    std::filesystem::path roster_file(JobId job = job5) const {
        return store::cache::roster_cache::roster_path(account(), job);
    }
    // The journals' directory hangs on the device's public key, so this needs a key to be filed:
    // with `device_seed` reset or `keychain_fails` set, `value()` throws.
    std::filesystem::path journal_dir(JobId job = job5) {
        const auto public_key = keys.filed_public_key().value().value();
        return where.journal_root(public_key.compressed()) / std::to_string(job.value);
    }
    // Counts requests for subjects whatever their answer, so a refused page and the closing empty
    // page are included.
    std::size_t subject_requests() const {
        std::size_t n = 0;
        for (const auto& r : platform.requests()) n += r.target.find("/subjects") != std::string::npos ? 1 : 0;
        return n;
    }

    // The order of the members matters. They are built from top to bottom, and `listing` and
    // `rosters` need `where`, `transport`, `clock` and the platform's address. They are destroyed
    // in reverse, so the directory goes last, after everything that works in it.
    fs::testing::TempDir dir;
    FakePlatform platform;
    directory_testing::FakeZev zev;
    directory_testing::HttplibSender sender;
    net::Transport transport;
    zev::net::testing::ManualClock clock;
    Where where;
    Listing listing;
    Rosters rosters;
    FakeSignIn sign_in;
    FakeTags tags;
    FakeKeys keys;
    Steps steps;
    std::vector<std::string> notices;
    std::size_t listed_requests = 0;
    // Both callbacks write to one list, so a test sees their order too: the job has moved, then
    // the menu.
    Afterwards afterwards{[this](JobId) { notices.push_back("moved"); }, [this] { notices.push_back("menu"); }};
};

std::string json_of(const Downloaded& d) { return json::write_compact(to_json(d)); }

// The full path with everything answering. The last figure in the reply, `noLongerMatching`, is
// the 1 set in `tags.nobody`, so it shows that the count is passed through to the page.
TEST(RosterDownload, KeepsSubjectsCodesAndColleaguesJournals) {
    Rig rig;
    rig.platform.edit([](zev::provider::testing::FakeStudio& s) { s.page_seed.reset(); });  // full pages, counted below
    rig.tags.taken = std::set<std::string>{"a.jpg", "b.jpg"};
    rig.tags.nobody = 1;
    const Downloaded answer = rig.press();
    EXPECT_EQ(json_of(answer),
              R"({"outcome":"kept","detail":{"subjects":250,"journals":{"outcome":"read","detail":{"peers":1,)"
              R"("appended":2,"frozen":0,"rows":2,"resumeWasWhole":true,"endedAtThePageCeiling":false,)"
              R"("stranded":[],"refusal":null}},"codes":true,"noLongerMatching":1}})");
    EXPECT_EQ(rig.steps.said, (std::vector<std::string>{"subjects", "codes", "journals"}));
    EXPECT_EQ(rig.notices, (std::vector<std::string>{"moved", "menu"}));
    EXPECT_EQ(rig.subject_requests(), 4u);  // 100, 100, 50, then the empty page that ends it

    // Reading back needs the same key, account and job the file was sealed for, so this also
    // checks that the download sealed it under the right ones.
    const auto roster = store::cache::roster_cache::read(rig.roster_file(), key_of(9), "ann", job5);
    ASSERT_TRUE(roster.has_value()) << roster.error().message();
    EXPECT_EQ(roster->studio, StudioId{77});
    EXPECT_EQ(roster->roster.subjects.size(), 250u);

    // Only active codes with a subject are sealed; another job's are not asked for.
    const auto codes = store::cache::codes_cache::read(rig.account(), key_of(9), "ann", job5);
    ASSERT_TRUE(codes.has_value());
    // The cached codes hold only subjects and their codes, so rows made from them have no password
    // id.
    EXPECT_EQ(rows_of(*codes),
              (std::vector<provider::PasswordCode>{{std::nullopt, SubjectId{1}, *AccessCode::make("c-one"), true},
                                                   {std::nullopt, SubjectId{2}, *AccessCode::make("c-two"), true}}));

    // The photos are asked for before the tags are read again and are counted after it. The set
    // from the first call is the one the last call is asked about, which the next line checks.
    EXPECT_EQ(rig.tags.calls, (std::vector<std::string>{"taken_from", "retag", "naming_nobody"}));
    EXPECT_EQ(rig.tags.asked_about, (std::set<std::string>{"a.jpg", "b.jpg"}));

    // One peer and one file although the bytes came in two pages, so the second page was appended
    // to the first.
    const auto filed = peers::peer_journals(rig.journal_dir()).value();
    ASSERT_EQ(filed.size(), 1u);
    EXPECT_EQ(filed[0].vouched_bytes(), "b0b1");
    const auto asks = rig.zev.mailbox_asks();
    ASSERT_EQ(asks.size(), 2u);
    EXPECT_EQ(asks[0].studio, "77");
    EXPECT_EQ(asks[0].job, "5");

    // What was observed is also held in memory, by job, and here says the journals were read.
    const auto observed = rig.rosters.observed();
    ASSERT_EQ(observed.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Journals::Read>(observed.at(job5).journals.value));
}

// With an empty set of photos there is nothing that could have stopped matching, so
// `naming_nobody` is not called at all. The second press shows that a later result takes the place
// of the earlier one, both in memory and in the file.
TEST(RosterDownload, NothingStaleMeansNoCountAndASecondDownloadReplacesTheMemory) {
    Rig rig;
    rig.tags.taken = std::set<std::string>{};
    ASSERT_TRUE(std::holds_alternative<Downloaded::Kept>(rig.press().value));
    EXPECT_EQ(rig.tags.calls, (std::vector<std::string>{"taken_from", "retag"}));

    // With no device key the journals are not asked for, but the roster is still kept: journals
    // that cannot be read do not undo a download.
    rig.keys.device_seed.reset();
    rig.platform.edit([](zev::provider::testing::FakeStudio& s) { s.subjects[5].resize(3); });
    const Downloaded second = rig.press();
    const auto& kept = std::get<Downloaded::Kept>(second.value);
    EXPECT_EQ(kept.subjects, 3u);
    EXPECT_EQ(json::write_compact(to_json(kept.journals)),
              R"({"outcome":"not-asked","detail":"this-machine-has-no-key"})");
    // The first press left `Read` here, so finding the refusal proves that the entry was replaced.
    const auto observed = rig.rosters.observed();
    EXPECT_EQ(json::write_compact(to_json(observed.at(job5).journals)),
              R"({"outcome":"not-asked","detail":"this-machine-has-no-key"})");
    EXPECT_EQ(store::cache::roster_cache::read(rig.roster_file(), key_of(9), "ann", job5)->roster.subjects.size(), 3u);
}

// Refusals that come before the first step. The page hears no step in any of them, but whether the
// notices go out depends on how far the press got.
TEST(RosterDownload, EarlyRefusalsSayNothingAndTouchNothing) {
    {
        Rig rig;  // not on the held list
        EXPECT_EQ(json_of(rig.press(JobId{99})), R"({"outcome":"refused","detail":"would-not-accept-the-login"})");
        EXPECT_TRUE(rig.steps.said.empty());
        EXPECT_TRUE(rig.notices.empty());
    }
    {
        Rig rig;  // the keychain will not hand over the roster key
        // Without a key the roster could not be sealed, so the press ends before anything is
        // pulled.
        rig.keys.roster_key.reset();
        EXPECT_EQ(json_of(rig.press()), R"({"outcome":"refused","detail":"could-not-be-kept"})");
        EXPECT_TRUE(rig.steps.said.empty());
        EXPECT_TRUE(rig.notices.empty());
    }
    {
        Rig rig;  // no filed login: refused inside the download, before any step
        // This one gets as far as the download itself, so both notices go out although nothing was
        // kept, and the account's directory is not made.
        rig.sign_in.filed.reset();
        EXPECT_EQ(json_of(rig.press()), R"({"outcome":"refused","detail":"would-not-accept-the-login"})");
        EXPECT_TRUE(rig.steps.said.empty());
        EXPECT_EQ(rig.notices, (std::vector<std::string>{"moved", "menu"}));
        EXPECT_FALSE(std::filesystem::exists(rig.account()));
    }
    {
        Rig rig;  // another download holds the lock
        // The lock is taken from outside, and the press is refused at once without waiting for it.
        // The request count then shows that the platform was not asked.
        auto held = rig.rosters.try_downloading();
        ASSERT_TRUE(held.owns_lock());
        EXPECT_EQ(json_of(rig.press()), R"({"outcome":"refused","detail":"already-downloading"})");
        EXPECT_TRUE(rig.steps.said.empty());
        EXPECT_EQ(rig.platform.request_count(), rig.listed_requests);
    }
}

// Failures of the subjects pull and the word each one becomes. Limits and outages, 429 and 503,
// count as not reached; 404 and 418 are things that asking again will not mend.
TEST(RosterDownload, PullFailuresAnswerTheirWords) {
    const struct {
        std::uint16_t status;
        int times;
        std::string word;
    } cases[] = {
        {401, 2, "would-not-accept-the-login"},
        {403, 2, "would-not-accept-the-login"},
        {404, 1, "nothing-here-mends-it"},
        {418, 1, "nothing-here-mends-it"},
        {429, 1, "could-not-reach"},
        {503, 1, "could-not-reach"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        Rig rig;
        // A renewed token is at hand, which is why 401 and 403 are answered twice in the table: a
        // second walk with t2 is then refused as well.
        rig.sign_in.fake().next_tokens = {"t2"};
        rig.platform.answer_status(c.status, c.times, "/v4/jobs/5/subjects");
        EXPECT_EQ(json_of(rig.press()), R"({"outcome":"refused","detail":")" + c.word + R"("})");
        // The pull is the first step, so a refusal there means no codes and no journals step, and
        // the checks below find no roster file and no question to the mailbox.
        EXPECT_EQ(rig.steps.said, std::vector<std::string>{"subjects"});
        EXPECT_FALSE(std::filesystem::exists(rig.roster_file()));
        EXPECT_TRUE(rig.zev.mailbox_asks().empty());
    }
    {
        Rig rig;
        // An answer that cannot be read is not treated like a lost connection: asking again is not
        // expected to help.
        rig.platform.answer_garbage(1, "/v4/jobs/5/subjects");
        EXPECT_EQ(json_of(rig.press()), R"({"outcome":"refused","detail":"nothing-here-mends-it"})");
    }
    {
        Rig rig;  // nothing answers
        // Only this `Rosters` points at the closed port. The rig's listing still knows job 5, so
        // the press gets past the held-list check and fails in the pull.
        Rosters unreachable(
            rig.where, rig.transport,
            provider::GotPhoto::at("http://127.0.0.1:" + std::to_string(zev::net::testing::closed_port()) + "/v4"));
        auto needs = rig.needs();
        EXPECT_EQ(json_of(download_roster(unreachable, rig.listing, needs, job5, rig.steps, rig.afterwards)),
                  R"({"outcome":"refused","detail":"could-not-reach"})");
    }
    {
        Rig rig;  // no token to spend
        // The step is said before the token is asked for, so the page hears "subjects" although no
        // request goes out.
        rig.sign_in.fake().hold(std::nullopt);
        EXPECT_EQ(json_of(rig.press()), R"({"outcome":"refused","detail":"would-not-accept-the-login"})");
        EXPECT_EQ(rig.steps.said, std::vector<std::string>{"subjects"});
        EXPECT_EQ(rig.platform.request_count(), rig.listed_requests);
    }
    {
        Rig rig;  // 401 and the renewal hands back the refused token: no second walk
        rig.platform.answer_status(401, 1, "/v4/jobs/5/subjects");
        EXPECT_EQ(json_of(rig.press()), R"({"outcome":"refused","detail":"would-not-accept-the-login"})");
        EXPECT_EQ(rig.sign_in.fake().renewals, 1);
        EXPECT_EQ(rig.subject_requests(), 1u);
    }
    {
        Rig rig;  // a job that lists nobody
        // The pull itself succeeds here. An empty roster is refused and not written.
        EXPECT_EQ(json_of(rig.press(JobId{6})), R"({"outcome":"refused","detail":"nobody-on-the-job"})");
        EXPECT_FALSE(std::filesystem::exists(rig.roster_file(JobId{6})));
    }
}

// After a renewal the walk begins again at page 1 and does not go on from where it was refused.
TEST(RosterDownload, ARefusedTokenIsRenewedOnceAndTheWalkStartsAgain) {
    Rig rig;
    rig.platform.edit([](zev::provider::testing::FakeStudio& s) { s.page_seed.reset(); });  // full pages, counted below
    rig.sign_in.fake().next_tokens = {"t2"};
    rig.platform.answer_status(401, 1, "/v4/jobs/5/subjects");
    ASSERT_TRUE(std::holds_alternative<Downloaded::Kept>(rig.press().value));
    EXPECT_EQ(rig.sign_in.fake().renewals, 1);
    std::vector<std::string> pages;
    for (const auto& r : rig.platform.requests())
        if (r.target.find("/subjects") != std::string::npos) pages.push_back(r.target.substr(r.target.find("page=")));
    // One refused request, then the whole walk of 100, 100, 50 and the empty page: 1 + 4 = 5.
    ASSERT_EQ(pages.size(), 5u);
    // Seven characters take in the "&" after the number, so page 1 cannot be confused with page 10
    // or above.
    EXPECT_EQ(pages[0].substr(0, 7), "page=1&");
    EXPECT_EQ(pages[1].substr(0, 7), "page=1&");
}

// A page shorter than the limit does not end the walk; only an empty one does. If a short page
// ended it, this roster would stop at 50 of its 130 subjects.
TEST(RosterDownload, APlatformServingShortPagesIsReadToTheEmptyPage) {
    Rig rig;
    rig.platform.edit([](zev::provider::testing::FakeStudio& s) {
        s.subjects[5].resize(130);
        s.page_cap = 50;  // whatever the client's limit of 100 asks
        s.page_seed.reset();
    });
    const Downloaded answer = rig.press();
    ASSERT_TRUE(std::holds_alternative<Downloaded::Kept>(answer.value)) << json_of(answer);
    EXPECT_NE(json_of(answer).find(R"("subjects":130)"), std::string::npos) << json_of(answer);
    EXPECT_EQ(rig.subject_requests(), 4u);  // 50, 50, 30, then the empty page
    const auto roster = store::cache::roster_cache::read(rig.roster_file(), key_of(9), "ann", job5);
    ASSERT_TRUE(roster.has_value()) << roster.error().message();
    ASSERT_EQ(roster->roster.subjects.size(), 130u);
    // The last id shows that the tail arrived and that the order of the pages was kept.
    EXPECT_EQ(roster->roster.subjects.back().id, SubjectId{130});
}

// The login is asked for again once the pull is under way. The first question answers ann, the
// next one bob, and ann's names must not be filed once bob is signed in, so the roster, the
// mailbox and the memory are all left alone.
TEST(RosterDownload, ALoginChangeDuringThePullWritesNothing) {
    Rig rig;
    rig.sign_in.swap_after = 1;
    rig.sign_in.swapped = FiledLogin{"bob", {StudioId{77}}};
    EXPECT_EQ(json_of(rig.press()), R"({"outcome":"somebody-elses-now"})");
    EXPECT_FALSE(std::filesystem::exists(rig.roster_file()));
    EXPECT_TRUE(rig.zev.mailbox_asks().empty());
    EXPECT_TRUE(rig.rosters.observed().empty());
}

// A closing marker says the job was ended on this computer. Whether a new download may lift it
// depends on whether the roster file is still there.
TEST(RosterDownload, ClosingMarkersAreLiftedOnlyForAJobWhoseNamesAreGone) {
    {
        Rig rig;  // ended with names here: the write is refused, the marker stays
        ASSERT_TRUE(std::holds_alternative<Downloaded::Kept>(rig.press().value));
        // The first press left a roster, so this is a job whose ending has not removed its names.
        // Writing over it would bring back what is being removed.
        ASSERT_TRUE(store::cache::roster_cache::write_closing_marker(rig.roster_file(), 5,
                                                                     store::cache::roster_cache::CloseControl::done));
        EXPECT_EQ(json_of(rig.press()), R"({"outcome":"refused","detail":"could-not-be-kept"})");
        EXPECT_TRUE(std::filesystem::exists(store::cache::roster_cache::closing_path(rig.roster_file())));
    }
    {
        Rig rig;  // ended with names gone: lifted, and stays lifted when the pull is refused
        // No download has run in this rig, so the account's directory has to be made before a
        // marker can be put in it.
        std::filesystem::create_directories(rig.account());
        ASSERT_TRUE(store::cache::roster_cache::write_closing_marker(rig.roster_file(), 5,
                                                                     store::cache::roster_cache::CloseControl::done));
        // The marker is lifted before the pull starts, so a pull that then fails leaves the job
        // without one, and the next press is kept.
        rig.platform.answer_status(503, 1, "/v4/jobs/5/subjects");
        EXPECT_EQ(json_of(rig.press()), R"({"outcome":"refused","detail":"could-not-reach"})");
        EXPECT_FALSE(std::filesystem::exists(store::cache::roster_cache::closing_path(rig.roster_file())));
        ASSERT_TRUE(std::holds_alternative<Downloaded::Kept>(rig.press().value));
    }
    {
        Rig rig;  // the marker cannot be removed: the job's lock will not open
        std::filesystem::create_directories(rig.account());
        ASSERT_TRUE(store::cache::roster_cache::write_closing_marker(rig.roster_file(), 5,
                                                                     store::cache::roster_cache::CloseControl::done));
        // A directory stands where the lock file belongs, so the lock cannot be opened as a file.
        // Without it the marker is not removed, and the press ends before the first step.
        std::filesystem::create_directories(rig.roster_file().string() + ".lock");
        EXPECT_EQ(json_of(rig.press()), R"({"outcome":"refused","detail":"could-not-put-the-job-back"})");
        EXPECT_TRUE(rig.steps.said.empty());
    }
}

// A failure in the codes step costs only the codes: the reply says false, no codes file is
// written, and the roster and the journals step go on as usual.
TEST(RosterDownload, CodesAreBestEffort) {
    Rig rig;
    rig.platform.answer_status(500, 1, "/v4/passwords");
    const Downloaded answer = rig.press();
    const auto& kept = std::get<Downloaded::Kept>(answer.value);
    EXPECT_FALSE(kept.codes);
    EXPECT_EQ(kept.subjects, 250u);
    EXPECT_FALSE(std::filesystem::exists(store::cache::codes_cache::codes_path(rig.account(), job5)));
    EXPECT_EQ(rig.steps.said, (std::vector<std::string>{"subjects", "codes", "journals"}));
}

// Three entries but two different studios. With more than one to choose from none is sealed, and
// without a studio in the roster there is no mailbox to ask.
TEST(RosterDownload, ALoginReachingTwoStudiosSealsNoStudioAndAsksNoMailbox) {
    Rig rig;
    rig.sign_in.filed = FiledLogin{"ann", {StudioId{77}, StudioId{78}, StudioId{77}}};
    const auto kept = std::get<Downloaded::Kept>(rig.press().value);
    EXPECT_EQ(json::write_compact(to_json(kept.journals)),
              R"({"outcome":"not-asked","detail":"the-roster-names-no-studio"})");
    EXPECT_FALSE(store::cache::roster_cache::read(rig.roster_file(), key_of(9), "ann", job5)->studio);
    EXPECT_TRUE(rig.zev.mailbox_asks().empty());
}

// Holds one download still in the middle of its pull and starts another. The second is for a
// different job, so this also shows that there is one lock for all jobs, not one for each.
TEST(RosterDownload, ASecondPressWhileOneRunsIsRefusedAtOnce) {
    Rig rig;
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    // The first request for subjects reports that it has arrived and then waits. It is scripted
    // for one answer only, because setting `entered` a second time would throw.
    rig.platform.script({"/v4/jobs/5/subjects", 404, "", {}, 0ms, 1, [&] {
                             entered.set_value();
                             released.wait();
                         }});
    auto first = std::async(std::launch::async, [&] { return json_of(rig.press()); });
    // Past this line the first download is known to be inside its pull, so the second meets a held
    // lock whatever the threads' timing.
    entered.get_future().wait();
    // The second download gets its own steps, since the first may still be using the rig's list on
    // the other thread.
    Steps quiet;
    auto needs = rig.needs();
    // This must stay an EXPECT. An ASSERT that failed would leave the test before `release` is
    // set, and the destructor of `first` would wait for a download that cannot finish.
    EXPECT_EQ(json_of(download(rig.rosters, needs, *rig.listing.job(JobId{6}), key_of(9), 1, quiet)),
              R"({"outcome":"refused","detail":"already-downloading"})");
    EXPECT_TRUE(quiet.said.empty());
    release.set_value();
    EXPECT_EQ(first.get(), R"({"outcome":"refused","detail":"nothing-here-mends-it"})");
}

// Uses the real `ScanTagRereads` over a scan registry. A retag that finds the slot taken is not
// lost: it is noted as owed.
TEST(RosterDownload, TheTagReReadOverTheScanRegistryIsOwedWhileTheSlotIsHeld) {
    fs::testing::TempDir dir;
    auto scans = scan::Scans::make(scan::Where::under(dir.path()));
    scan::JobRecordsOnDisk records;
    int opened = 0;
    const scan::OpenTagging open = [&](std::string_view, JobId, const photo::TagInputs& inputs) {
        ++opened;
        EXPECT_EQ(inputs.prefix, "CODE=");
        EXPECT_TRUE(inputs.key.has_value());
        return photo::Tagging{std::nullopt, inputs.prefix, false, false};
    };
    ScanTagRereads tags(*scans, open, records);
    // With no index yet the answer is an empty set, and the count below is 0. Once the index is
    // there but does not read, both answers become none, so "nothing scanned" and "cannot tell"
    // stay apart.
    EXPECT_EQ(tags.taken_from("ann", job5, key_of(9)), std::set<std::string>{});  // nothing scanned yet
    EXPECT_EQ(tags.naming_nobody("ann", job5, key_of(9), {"a.jpg"}), 0u);
    const auto index = dir.path() / "Scans" / "ann" / "5" / "photos.jsonl";
    std::filesystem::create_directories(index.parent_path());
    std::ofstream(index) << "not a row\n";
    EXPECT_EQ(tags.taken_from("ann", job5, key_of(9)), std::nullopt);  // an index that does not read
    EXPECT_EQ(tags.naming_nobody("ann", job5, key_of(9), {"a.jpg"}), std::nullopt);
    // An account name that would lead out of its own directory is answered with none.
    EXPECT_EQ(tags.taken_from("..", job5, key_of(9)), std::nullopt);
    {
        // A scan of job 9 takes the slot, so a retag for job 5 cannot run even though the jobs
        // differ.
        auto held = scans->take_or_holder(JobId{9}, scan::kind::scan);
        ASSERT_TRUE(held.has_value());
        tags.retag("ann", job5, key_of(9));
        // The registry now holds the re-read as owed, under the account and job that asked for it.
        EXPECT_TRUE(scans->reread("ann", job5));
    }
    // The block above has ended and let go of the slot, so this time the retag finds it free.
    tags.retag("ann", job5, key_of(9));
    // A lower bound, so the test does not depend on how often a single call opens the tagging.
    EXPECT_GE(opened, 3);

    std::vector<std::string> sent;
    // The sender throws as it would if the page had gone away. `step` must swallow that, because
    // losing the progress display is no reason to end a download; if the exception got out, this
    // test would fail.
    ProgressChannel channel([&](const json::Out& step) {
        sent.push_back(json::write_compact(step));
        throw std::runtime_error("the page went away");
    });
    channel.step(DownloadStep::journals);
    EXPECT_EQ(sent, std::vector<std::string>{R"({"step":"journals"})"});
}

// --- The journals step's doors -------------------------------------------------

TEST(JournalsStep, EveryWordIsKebabCase) {
    // The words are written out because replies carry them in their JSON. Renaming an enumerator
    // must not change what the page receives.
    const std::pair<NotAsked, std::string> words[] = {
        {NotAsked::the_roster_would_not_open, "the-roster-would-not-open"},
        {NotAsked::the_roster_is_no_longer_there, "the-roster-is-no-longer-there"},
        {NotAsked::the_roster_could_not_be_trusted, "the-roster-could-not-be-trusted"},
        {NotAsked::the_roster_names_no_studio, "the-roster-names-no-studio"},
        {NotAsked::this_machine_has_no_key, "this-machine-has-no-key"},
        {NotAsked::the_key_could_not_be_read, "the-key-could-not-be-read"},
        {NotAsked::the_credentials_would_not_go_in_a_header, "the-credentials-would-not-go-in-a-header"},
        {NotAsked::the_app_is_too_old, "the-app-is-too-old"},
    };
    for (const auto& [why, text] : words) EXPECT_EQ(word(why), text);
    // Two kinds of closed door with different outcomes: "not-opened" when the mailbox pull could
    // not be opened, "not-asked" when something on this computer stopped it earlier.
    EXPECT_EQ(json::write_compact(to_json(Journals{MailboxNotOpened::already_being_read})),
              R"({"outcome":"not-opened","detail":"already-being-read"})");
    EXPECT_EQ(json::write_compact(to_json(WhyNotOpened{NotAsked::the_app_is_too_old})),
              R"({"outcome":"not-asked","detail":"the-app-is-too-old"})");
    const std::pair<RosterRefusal, std::string> refusals[] = {
        {RosterRefusal::could_not_reach, "could-not-reach"},
        {RosterRefusal::would_not_accept_the_login, "would-not-accept-the-login"},
        {RosterRefusal::nothing_here_mends_it, "nothing-here-mends-it"},
        {RosterRefusal::nobody_on_the_job, "nobody-on-the-job"},
        {RosterRefusal::already_downloading, "already-downloading"},
        {RosterRefusal::could_not_be_kept, "could-not-be-kept"},
        {RosterRefusal::could_not_put_the_job_back, "could-not-put-the-job-back"},
    };
    for (const auto& [refusal, text] : refusals) EXPECT_EQ(word(refusal), text);
    // A listing that never ends is an error even with status 200, and counts as something asking
    // again will not mend. No reply at all counts as not reached.
    EXPECT_EQ(roster_refusal_of(provider::ProviderError::of(provider::ProviderError::Kind::endless, 200)),
              RosterRefusal::nothing_here_mends_it);
    EXPECT_EQ(roster_refusal_of(provider::ProviderError::of(provider::ProviderError::Kind::no_reply)),
              RosterRefusal::could_not_reach);
    EXPECT_EQ(json::write_compact(to_json(DownloadStep::codes)), R"({"step":"codes"})");
}

// A rig whose download has already been kept, so the roster is sealed, the journals have been read
// once and the mailbox has already been asked. Tests here compare with a count taken beforehand.
// The constructor uses EXPECT because gtest's ASSERT macros cannot be used in one.
struct Door : Rig {
    Door() { EXPECT_TRUE(std::holds_alternative<Downloaded::Kept>(press().value)); }
    // Runs the journals step alone, with the keys as they stand at the time of the call, so a test
    // can change them between two steps.
    std::string step() {
        return json::write_compact(to_json(journal_step(where, "ann", job5, key_of(9), keys, needs().relay)));
    }
};

// Each block closes a different door of the journals step. They stop it before the mailbox is
// asked, and each has its own word for the page.
TEST(JournalsStep, DoorsThatDoNotOpenSendNothing) {
    {
        Door door;
        door.keys.keychain_fails = true;
        EXPECT_EQ(door.step(), R"({"outcome":"not-asked","detail":"the-key-could-not-be-read"})");
        // The first failure is cleared so that the step gets as far as the signing key. Both
        // failures give the same word.
        door.keys.keychain_fails = false;
        door.keys.signing_fails = true;
        EXPECT_EQ(door.step(), R"({"outcome":"not-asked","detail":"the-key-could-not-be-read"})");
    }
    {
        Door door;  // ended while the download ran: no journal directory is made
        // The directory from the first download is removed as well; otherwise finding it
        // afterwards would not show whether this step had made it.
        std::filesystem::remove_all(door.journal_dir());
        std::filesystem::remove(door.roster_file());
        const auto asked = door.zev.mailbox_asks().size();
        EXPECT_EQ(door.step(), R"({"outcome":"not-asked","detail":"the-roster-is-no-longer-there"})");
        EXPECT_FALSE(std::filesystem::exists(door.journal_dir()));
        EXPECT_EQ(door.zev.mailbox_asks().size(), asked);
    }
    {
        Door door;  // sealed under another key
        // The roster was sealed with `key_of(9)`. Opened with another key it is "could not be
        // trusted", which is kept apart from a file that would not open.
        EXPECT_EQ(json::write_compact(
                      to_json(journal_step(door.where, "ann", job5, key_of(3), door.keys, door.needs().relay))),
                  R"({"outcome":"not-asked","detail":"the-roster-could-not-be-trusted"})");
        // A key of zero bytes, another account's roster in this account's place, a file that is no roster.
        EXPECT_EQ(json::write_compact(
                      to_json(journal_step(door.where, "ann", job5, key_of(0), door.keys, door.needs().relay))),
                  R"({"outcome":"not-asked","detail":"the-roster-would-not-open"})");
        // The copy is whole and the key is right, but it was sealed for ann. Putting it in bob's
        // place must not make it bob's roster.
        std::filesystem::create_directories(door.where.rosters / "bob");
        std::filesystem::copy_file(door.roster_file(), door.where.rosters / "bob" / "5.roster");
        EXPECT_EQ(json::write_compact(
                      to_json(journal_step(door.where, "bob", job5, key_of(9), door.keys, door.needs().relay))),
                  R"({"outcome":"not-asked","detail":"the-roster-would-not-open"})");
        // Opening the stream for writing empties the file first, so nothing of the sealed roster
        // is left.
        std::ofstream(door.roster_file()) << "not a roster\n";
        EXPECT_EQ(door.step(), R"({"outcome":"not-asked","detail":"the-roster-would-not-open"})");
    }
    {
        Door door;  // a roster a newer build wrote
        std::ifstream in(door.roster_file());
        std::string text((std::istreambuf_iterator<char>(in)), {});
        // The version can be read in the file without the key, so a newer one can be told from
        // damage and answered with "the app is too old".
        const auto at = text.find("\"version\":3");
        // Stops the test if the version written is no longer 3; without this check the edit below
        // would have no place to go.
        ASSERT_NE(at, std::string::npos);
        // `"version":3` is 11 characters long, quotes included, so only the digit changes.
        text.replace(at, 11, "\"version\":4");
        std::ofstream(door.roster_file(), std::ios::trunc) << text;
        EXPECT_EQ(door.step(), R"({"outcome":"not-asked","detail":"the-app-is-too-old"})");
    }
    {
        Door door;  // another pull holds the job's peer files
        const auto asked = door.zev.mailbox_asks().size();
        // `holder` keeps the peer files for as long as it lives, so it has to outlast the step
        // below.
        auto holder = peers::MailboxPull::open(door.journal_dir(), "someone");
        ASSERT_TRUE(holder.has_value());
        EXPECT_EQ(door.step(), R"({"outcome":"not-opened","detail":"already-being-read"})");
        EXPECT_EQ(door.zev.mailbox_asks().size(), asked);
    }
}

// The relay gives a page, then refuses the time stamp, then is unavailable. The step asks again
// after the clock refusal, and the refusal that ends the loop is reported beside what was already
// filed.
TEST(JournalsStep, TheLoopRetriesClockSkewOnceAndKeepsWhatWasFiledBeforeARefusal) {
    Door door;
    int asked = 0;
    door.zev.serve_mailbox([&asked](const MailboxAsk&) {
        ++asked;
        if (asked == 1) return MailboxAnswer{200, mailbox_page("e1", "p3", false, {{"C", 1, 0, 0, "c0"}})};
        // The answer carries the relay's own time, and the next request has to be stamped with it.
        if (asked == 2) return MailboxAnswer{401, R"({"error":"clock_skew","server_time_ms":555000})"};
        return MailboxAnswer{503, R"({"error":"service_unavailable"})"};
    });
    const std::string read = door.step();
    // The page from peer C was filed before the refusals, and only what this step read is counted:
    // peer B's journal, from the download before it, does not raise the number.
    EXPECT_NE(read.find(R"("peers":1,"appended":1)"), std::string::npos) << read;
    EXPECT_NE(read.find(R"("refusal":"worth-asking-again")"), std::string::npos) << read;
    const auto asks = door.zev.mailbox_asks();
    ASSERT_GE(asks.size(), 3u);
    // The last two questions ask from the same place, so the retry neither skips a page nor starts
    // over.
    EXPECT_EQ(asks[asks.size() - 1].after, asks[asks.size() - 2].after);
    EXPECT_EQ(asks.back().sent_at_ms, 555000);

    // A relay that re-mints its epoch on every page: eight fruitless pages, no refusal.
    int page = 0;
    door.zev.serve_mailbox([&page](const MailboxAsk&) {
        ++page;
        // Each page says that more is to come and none brings anything, so only the ceiling on
        // pages can end the loop.
        return MailboxAnswer{200, mailbox_page("x" + std::to_string(page), "n", false, {})};
    });
    const std::string ceiling = door.step();
    EXPECT_NE(ceiling.find(R"("endedAtThePageCeiling":true,"stranded":[],"refusal":null)"), std::string::npos)
        << ceiling;
}

// --- Codes ---------------------------------------------------------------------

struct Codes : Rig {
    // `Rig` is built first and has already refreshed the listing, so the job can be looked up
    // here.
    Job job = *listing.job(job5);
    std::expected<std::vector<provider::PasswordCode>, provider::ProviderError> fetch(
        const KnownPasswords& known = {}) {
        return rosters.fetch_codes(sign_in.spending(), job, known, 1);
    }
    // Counts the pages of the listing and the questions about single passwords together, since
    // both targets start the same way.
    std::size_t password_requests() const {
        std::size_t n = 0;
        for (const auto& r : platform.requests()) n += r.target.starts_with("/v4/passwords") ? 1 : 0;
        return n;
    }
};

// How the listing ends: an empty page ends it normally, a 404 on the first page is an error, and a
// 404 after full pages ends it with the rows read so far.
TEST(AccessCodes, ListingPagesEndAsThePlatformSays) {
    {
        Codes c;
        c.platform.edit([](zev::provider::testing::FakeStudio& s) { s.passwords.clear(); });
        EXPECT_EQ(c.fetch().value().size(), 0u);
        EXPECT_EQ(c.password_requests(), 1u);
    }
    {
        Codes c;
        c.platform.answer_status(404, 1, "/v4/passwords");
        EXPECT_EQ(c.fetch().error().kind(), provider::ProviderError::Kind::not_found);
    }
    {
        Codes c;  // three full pages, then the platform loses the job on page 3
        c.platform.edit([](zev::provider::testing::FakeStudio& s) {
            s.page_seed.reset();
            s.passwords.clear();
            // Three full pages of 100, so the walk has good reason to ask for page 3.
            for (std::int64_t id = 1; id <= 300; ++id) s.passwords.push_back({id, 5, "k" + std::to_string(id), id});
        });
        // The target spells out the query up to the page number, so pages 1 and 2 are answered as
        // usual. If the fields, their order or the sort change, this string has to change with
        // them.
        c.platform.script(
            {"/v4/passwords?job_id=5&type=photo&fields=id%7Ccode%7Csubject_id%7Ctype%7Cactive&sort=id&page=3",
             404,
             "",
             {},
             0ms,
             1});
        // The 200 rows of pages 1 and 2 are kept; the 404 does not throw them away.
        EXPECT_EQ(c.fetch().value().size(), 200u);
    }
    {
        Codes c;  // no token: nothing asked
        c.sign_in.fake().hold(std::nullopt);
        EXPECT_EQ(c.fetch().error().kind(), provider::ProviderError::Kind::needs_sign_in);
        EXPECT_EQ(c.password_requests(), 0u);
    }
}

TEST(AccessCodes, ARefusedTokenIsRenewedOnce) {
    {
        Codes c;
        c.sign_in.fake().next_tokens = {"t2"};
        c.platform.answer_status(401, 1, "/v4/passwords");
        // The listing returns all four of job 5's codes, including the inactive one and the one
        // without a subject. They are dropped later, by `every_active_code`.
        EXPECT_EQ(c.fetch().value().size(), 4u);
        EXPECT_EQ(c.sign_in.fake().renewals, 1);
        std::vector<std::string> pages;
        for (const auto& r : c.platform.requests())
            if (r.target.starts_with("/v4/passwords")) pages.push_back(r.target.substr(r.target.find("page=")));
        // The refused page 1, page 1 again with t2, and the page that ends the listing.
        ASSERT_EQ(pages.size(), 3u);
        EXPECT_TRUE(pages[1].starts_with("page=1&")) << pages[1];
    }
    {
        Codes c;  // the renewal hands back the refused token
        // No new token is set, so the renewal brings back the same one, and the listing is not
        // tried a second time.
        c.platform.answer_status(401, 1, "/v4/passwords");
        EXPECT_EQ(c.fetch().error().kind(), provider::ProviderError::Kind::needs_sign_in);
        EXPECT_EQ(c.password_requests(), 1u);
    }
}

// Passwords already known by id are asked for one by one, but only where the listing gave their
// subject no code. Each answer must then be active, of the right type and job, and for the subject
// it was known under: 12 to 15 each fail one of these.
TEST(AccessCodes, KnownPasswordsFillOnlyUncoveredSubjects) {
    Codes c;
    c.platform.edit([](zev::provider::testing::FakeStudio& s) {
        s.passwords = {{1, 5, "c-one", 1},
                       // not in the listing (another job's listing would not carry them)
                       {10, 0, "c-ten", 3},
                       {11, 0, "c-eleven", 3},
                       {12, 0, "c-inactive", 4, "photo", false},
                       {13, 0, "c-typed", 4, "group"},
                       {14, 0, "c-other-subject", 9},
                       {15, 8, "c-other-job", 4}};
    });
    const KnownPasswords known{{provider::PasswordId{1}, SubjectId{1}},  {provider::PasswordId{10}, SubjectId{3}},
                               {provider::PasswordId{11}, SubjectId{3}}, {provider::PasswordId{12}, SubjectId{4}},
                               {provider::PasswordId{13}, SubjectId{4}}, {provider::PasswordId{14}, SubjectId{4}},
                               {provider::PasswordId{15}, SubjectId{4}}, {provider::PasswordId{99}, SubjectId{4}}};
    const auto rows = c.fetch(known).value();
    // One row from the listing and two from the known passwords. Both 10 and 11 belong to subject
    // 3, so a subject counts as uncovered by the listing alone; if 10 had covered it, 11 would not
    // have been asked for.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1],
              (provider::PasswordCode{provider::PasswordId{10}, SubjectId{3}, *AccessCode::make("c-ten"), true}));
    EXPECT_EQ(rows[2],
              (provider::PasswordCode{provider::PasswordId{11}, SubjectId{3}, *AccessCode::make("c-eleven"), true}));
    // Subject 1 was covered: password 1 was not asked for; 99 answered 404 and was skipped.
    for (const auto& r : c.platform.requests()) EXPECT_FALSE(r.target.starts_with("/v4/passwords/1?")) << r.target;
    // Two pages of the listing, then seven of the eight known passwords: 10 to 15 and 99.
    EXPECT_EQ(c.password_requests(), 2u + 7u);
    const auto map = every_active_code(rows);
    EXPECT_EQ(map.at(SubjectId{3}).size(), 2u);

    // A 404 for one password is skipped, but a 500 fails the whole fetch, since the code may exist
    // and a result without it would look complete.
    c.platform.answer_status(500, 1, "/v4/passwords/10");
    EXPECT_EQ(c.fetch(known).error().kind(), provider::ProviderError::Kind::unavailable);
}

TEST(AccessCodes, ReducingSealingAndRowsAgree) {
    const std::vector<provider::PasswordCode> rows{{std::nullopt, SubjectId{2}, *AccessCode::make("b"), true},
                                                   {std::nullopt, SubjectId{2}, *AccessCode::make("a"), true},
                                                   {std::nullopt, SubjectId{2}, *AccessCode::make("a"), true},
                                                   {std::nullopt, SubjectId{1}, *AccessCode::make("z"), false},
                                                   {std::nullopt, std::nullopt, *AccessCode::make("y"), true}};
    // Subject 2's three rows become two codes, because "a" comes twice. The inactive row and the
    // row without a subject leave no entry, so the map has one subject.
    const auto codes = every_active_code(rows);
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes.at(SubjectId{2}).size(), 2u);
    // A subject with nothing but an inactive code is left out; it does not get an empty entry.
    EXPECT_TRUE(every_active_code({rows[3]}).empty());
    EXPECT_TRUE(rows_of(sealed::codes_cache::CachedCodes{"ann", job5, 1, {}}).empty());
    const auto back = rows_of(sealed::codes_cache::CachedCodes{"ann", job5, 1, codes});
    ASSERT_EQ(back.size(), 2u);
    // The codes come back in order, "a" before "b", although "b" was first in the rows.
    EXPECT_EQ(back[0].code.text(), "a");

    Codes c;
    EXPECT_TRUE(c.rosters.seal_codes("ann", key_of(9), c.job, {}, 7));  // an empty map still writes
    EXPECT_EQ(store::cache::codes_cache::read(c.account(), key_of(9), "ann", job5)->codes.size(), 0u);
    ASSERT_TRUE(store::cache::roster_cache::write_closing_marker(c.roster_file(), 5,
                                                                 store::cache::roster_cache::CloseControl::done));
    // The marker says the job was ended, so sealing is refused: codes that arrive late must not
    // put files back for it.
    EXPECT_FALSE(c.rosters.seal_codes("ann", key_of(9), c.job, codes, 8));
    // Two calls have to give two values, since a nonce must not be used twice with the same key.
    EXPECT_NE(nonce().value(), nonce().value());
}

}  // namespace
}  // namespace zev::jobs
