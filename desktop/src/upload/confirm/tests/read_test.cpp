/*
 * Drives read_upload against a scripted engine and checks the JSON reply, the order of the
 * recorded engine calls, and what was stored afterwards. FakeEngine starts out in a state where a
 * read succeeds, and a test block changes one or two answers to reach the outcome it wants. The
 * fake's forget and drop counters are shared by its methods, which is how a refresh arriving
 * during a survey is played out. The login choice in whose and the wording of sheet::not_read are
 * tested without the engine.
 */
#include "desktop/src/upload/confirm/read.hpp"

#include <gtest/gtest.h>

#include "wire/records.hpp"

namespace zev::upload::confirm {
namespace ZEV_TEST_FILE {

// Both logins start empty and are set independently, so a test can offer neither, just the filed
// one, or both at once.
struct FakeSignedIn final : SignedIn {
    std::optional<std::string> held, filed;
    std::optional<std::string> holding_login() override { return held; }
    std::optional<std::string> filed_login() override { return filed; }
};

// An engine that remembers what the read asked of it.
struct FakeEngine final : ReadNeeds {
    FakeSignedIn who;
    bool key = true;
    std::optional<scan::SlotHolder> holder;
    bool on_list = true;
    std::optional<std::string> token = std::string("t1");
    // The instant 40 differs from the 1000 of monotonic_now, so a test can tell whether a time
    // came from the kept reading or from the clock.
    std::optional<KeptReading> kept_reading = KeptReading{40, {provider::AlbumId{1}}};
    SurveyAnswer answer;
    std::vector<std::string> calls;
    std::vector<std::string> faults;
    // Raised by forget and let_go_of_digests and reported by forget_count and digests_dropped. A
    // read that looks at a counter before and after the survey can tell that something was dropped
    // in between.
    std::uint64_t forgets = 0, drops = 0;
    bool drop_while_surveying = false;
    // Stays empty until put_digests runs, so an empty value means the digests were not stored at
    // all, which is different from storing an empty set.
    std::optional<RememberedFiles> put_back;
    std::optional<std::pair<std::int64_t, std::uint64_t>> kept_with;
    std::optional<KeptReading> handed;

    // Sets up the succeeding read: a held login, and one prepared scheme matched by one reading
    // scheme. The instant in keep is left empty, and the tests then expect the reading to be kept
    // at 1000, the fake clock's time.
    FakeEngine() {
        who.held = "acct";
        SurveyDone done;
        done.survey.prepared = {Prepared::nothing(JobId{9})};
        done.reading.schemes.resize(1);
        done.keep = std::optional<std::int64_t>{};
        answer = done;
    }
    SignedIn& signed_in() override { return who; }
    bool has_sealing_key() override {
        calls.push_back("key");
        return key;
    }
    // Like listed and token_of, this leaves no trace in calls. The call lists compared below
    // therefore show just the order of key, kept, survey, forget and let go.
    std::optional<scan::SlotHolder> holder_against(JobId) override { return holder; }
    bool listed(JobId) override { return on_list; }
    void note_fault(std::string text) override { faults.push_back(std::move(text)); }
    std::int64_t monotonic_now() override { return 1000; }
    void forget(JobId) override {
        calls.push_back("forget");
        ++forgets;
    }
    void let_go_of_digests(const std::string&, JobId) override {
        calls.push_back("let go");
        ++drops;
    }
    std::uint64_t forget_count(JobId) override { return forgets; }
    std::uint64_t digests_dropped(JobId) override { return drops; }
    std::optional<std::string> token_of(const std::string&) override { return token; }
    std::optional<KeptReading> kept(const std::string&, const std::string&, JobId, std::int64_t,
                                    bool any_age) override {
        // The recorded text carries the flag, since the returned reading is the same either way
        // and could not show which age limit was asked for.
        calls.push_back(any_age ? "kept any age" : "kept recent");
        return kept_reading;
    }
    std::uint64_t counter() override { return 77; }
    RememberedFiles take_digests(JobId) override { return {{"d1", Remembered{}}}; }
    void put_digests(JobId, RememberedFiles digests) override { put_back = std::move(digests); }
    // Adds d2 to the digests it is handed by reference. After a normal read put_back must hold d1
    // from take_digests as well as d2, which shows that the same set went through the survey and
    // back.
    SurveyAnswer survey_with(JobId, const std::string&, std::int64_t, Freshness, const std::optional<KeptReading>& kept,
                             RememberedFiles& digests, bool, const std::optional<std::vector<std::string>>&) override {
        calls.push_back("survey");
        handed = kept;
        digests.emplace("d2", Remembered{});
        // Moves both counters in the middle of the survey, as a refresh of the same job would do
        // while this read is still waiting.
        if (drop_while_surveying) {
            ++drops;
            ++forgets;
        }
        return answer;
    }
    void keep(JobId, const std::string&, const std::string&, std::int64_t instant, std::uint64_t count) override {
        kept_with = {instant, count};
    }
    std::optional<Ahead> ahead(const std::string&, JobId) override { return Ahead{1, 2}; }
};

std::string reply(const ReadResult& r) { return json::write_compact(surveying(r)); }

TEST(WhoseSession, TheHeldSessionBeforeTheFiledOne) {
    FakeSignedIn s;
    EXPECT_EQ(whose(s), std::nullopt);
    s.filed = "filed";
    EXPECT_EQ(whose(s), std::optional<std::string>("filed"));
    s.held = "held";
    EXPECT_EQ(whose(s), std::optional<std::string>("held"));
}

// Each block starts from a fresh engine, so a refusal comes from the answer changed in that block
// and not from an earlier one.
TEST(ReadUpload, RefusesBeforeSurveyingInItsOrder) {
    {
        FakeEngine e;
        e.who.held.reset();
        EXPECT_EQ(reply(read_upload(e, JobId{9}, std::nullopt, Freshness::recent, true)),
                  R"({"outcome":"not-ready","detail":{"why":"no-login"}})");
        // No recorded call at all means the missing login is found before the sealing key is asked
        // for.
        EXPECT_TRUE(e.calls.empty());
    }
    {
        FakeEngine e;
        e.key = false;
        EXPECT_EQ(reply(read_upload(e, JobId{9}, std::nullopt, Freshness::recent, true)),
                  R"({"outcome":"not-ready","detail":{"why":"unread","refusal":{"refusal":"no-key"}}})");
    }
    // A slot held by this scan or these codes stops the read, and the reply names the holder.
    for (auto [holder, text] :
         {std::pair{scan::SlotHolder::this_scan, "this-scan"}, {scan::SlotHolder::this_codes, "this-codes"}}) {
        FakeEngine e;
        e.holder = holder;
        EXPECT_EQ(reply(read_upload(e, JobId{9}, std::nullopt, Freshness::recent, true)),
                  std::string(R"({"outcome":"not-ready","detail":{"why":"slot-held","by":")") + text + "\"}}");
    }
    {
        FakeEngine e;
        e.holder = scan::SlotHolder::other;  // met by the survey when it takes the slot
        // The 22 characters compared are exactly the length of the expected opening, so the rest
        // of the reply is left unchecked here.
        EXPECT_EQ(reply(read_upload(e, JobId{9}, std::nullopt, Freshness::recent, true)).substr(0, 22),
                  R"({"outcome":"surveyed",)");
    }
    {
        FakeEngine e;
        e.on_list = false;
        EXPECT_EQ(reply(read_upload(e, JobId{12}, std::nullopt, Freshness::recent, true)),
                  R"({"outcome":"not-ready","detail":{"why":"fault"}})");
        // The page gets the bare word fault, while the text with the job number goes to
        // note_fault.
        EXPECT_EQ(e.faults, std::vector<std::string>{"upload of job 12: not in the job list"});
    }
    {
        FakeEngine e;
        e.token.reset();  // another login's session is held
        EXPECT_EQ(reply(read_upload(e, JobId{9}, std::nullopt, Freshness::recent, true)),
                  R"({"outcome":"not-ready","detail":{"why":"signed-out"}})");
        // A session that does not match says nothing about the job itself, so what is remembered
        // of it stays.
        EXPECT_EQ(e.forgets, 0u);
    }
}

TEST(ReadUpload, FreshnessDecidesWhatIsReusedAndAPressGetsItsRecord) {
    {
        FakeEngine e;
        auto r = read_upload(e, JobId{9}, std::nullopt, Freshness::recent, true);
        ASSERT_TRUE(std::holds_alternative<SheetRead>(r));
        EXPECT_EQ(e.calls, (std::vector<std::string>{"key", "kept recent", "survey"}));
        ASSERT_TRUE(e.handed);
        EXPECT_FALSE(std::get<SheetRead>(r).pressed);
        // 1000 is the clock's instant and 0 the forget count, since nothing was forgotten during
        // this read.
        EXPECT_EQ(e.kept_with, (std::pair<std::int64_t, std::uint64_t>{1000, 0}));
        EXPECT_EQ(e.put_back, (RememberedFiles{{"d1", Remembered{}}, {"d2", Remembered{}}}));
        EXPECT_EQ(wire::to_json(std::get<SheetRead>(r).shown)["ahead"]["jobs"], 1);
    }
    {
        FakeEngine e;
        // An empty list still counts as a press. Passing nullopt, as the block above does, leaves
        // pressed empty.
        auto r = read_upload(e, JobId{9}, std::vector<std::string>{}, Freshness::any_age, true);
        ASSERT_TRUE(std::holds_alternative<SheetRead>(r));
        ASSERT_TRUE(std::get<SheetRead>(r).pressed);
        // 40 is the instant of the kept reading the sheet was built on, not the present 1000, and
        // 77 below comes from counter.
        EXPECT_EQ(std::get<SheetRead>(r).pressed->read_at, 40);
        EXPECT_EQ(std::get<SheetRead>(r).pressed->counter, 77u);
        EXPECT_EQ(e.calls[1], "kept any age");
    }
    {
        FakeEngine e;
        e.answer = NotRead{NotRead::Kind::unreachable, std::nullopt};
        EXPECT_EQ(reply(read_upload(e, JobId{9}, std::nullopt, Freshness::refresh, true)),
                  R"({"outcome":"not-ready","detail":{"why":"unreachable"}})");
        // A refresh drops the kept reading and the digests before it surveys and does not ask for
        // a kept one. The second forget follows the unreachable answer.
        EXPECT_EQ(e.calls, (std::vector<std::string>{"key", "forget", "let go", "survey", "forget"}));
        EXPECT_FALSE(e.handed);
    }
}

TEST(ReadUpload, AnOlderReadLosesToARefreshMeanwhile) {
    FakeEngine e;
    e.drop_while_surveying = true;
    ASSERT_TRUE(std::holds_alternative<SheetRead>(read_upload(e, JobId{9}, std::nullopt, Freshness::recent, true)));
    // The drop count went from 0 to 1 during the survey, so the digests this read took are stale
    // and must not overwrite the newer state.
    EXPECT_FALSE(e.put_back);
    // The keep is asked with the count the read began with; the engine keeps nothing.
    EXPECT_EQ(e.kept_with, (std::pair<std::int64_t, std::uint64_t>{1000, 0}));
}

TEST(ReadUpload, StoppedAndRefusedSurveys) {
    {
        FakeEngine e;
        e.answer = NotRead{NotRead::Kind::stopped, std::nullopt};
        EXPECT_EQ(reply(read_upload(e, JobId{9}, std::nullopt, Freshness::recent, true)), R"({"outcome":"stopped"})");
        // A stopped survey learned nothing new about the job, so it has an outcome of its own and
        // forgets nothing.
        EXPECT_EQ(e.forgets, 0u);
    }
    {
        FakeEngine e;
        NotReady without = NotReady::of(NotReady::Why::without_a_password);
        without.without = {"Ada Doe"};
        e.answer = without;
        EXPECT_EQ(
            reply(read_upload(e, JobId{9}, std::nullopt, Freshness::recent, true)),
            R"({"outcome":"not-ready","detail":{"why":"without-a-password","without":["Ada Doe"],"several":[]}})");
        // Photos without a password make the read forget what was kept, while the unscanned answer
        // in the next block leaves it alone.
        EXPECT_EQ(e.forgets, 1u);
    }
    {
        FakeEngine e;
        e.answer = NotReady::of(NotReady::Why::unscanned);
        read_upload(e, JobId{9}, std::nullopt, Freshness::recent, true);
        EXPECT_EQ(e.forgets, 0u);
    }
}

TEST(NotReadWords, EngineReasonsInTheSheetsWords) {
    using K = NotRead::Kind;
    using R = Remedy::Kind;
    struct Case {
        NotRead reason;
        std::string_view json;
    };
    // Several reasons share one word: renewing and asked_to_wait both read as waiting. For
    // job_stop the remedy decides, and free_space, contact_support or no remedy at all come out as
    // fault.
    const Case cases[] = {
        {{K::signed_out, {}}, R"({"why":"signed-out"})"},
        {{K::renewing, {}}, R"({"why":"waiting"})"},
        {{K::installing, {}}, R"({"why":"installing"})"},
        {{K::asked_to_wait, {}}, R"({"why":"waiting"})"},
        {{K::not_listed, {}}, R"({"why":"fault"})"},
        {{K::login_refused, {}}, R"({"why":"login-refused"})"},
        {{K::unreachable, {}}, R"({"why":"unreachable"})"},
        {{K::not_kept, {}}, R"({"why":"not-kept"})"},
        {{K::job_stop, Remedy::plain(R::sign_in_again)}, R"({"why":"login-refused"})"},
        {{K::job_stop, Remedy::plain(R::download_again)}, R"({"why":"download-again"})"},
        {{K::job_stop, Remedy::plain(R::try_later)}, R"({"why":"try-later"})"},
        {{K::job_stop, Remedy::album_for_everyone({"Everyone"})},
         R"({"why":"album-for-everyone","albums":["Everyone"]})"},
        {{K::job_stop, Remedy::plain(R::free_space)}, R"({"why":"fault"})"},
        {{K::job_stop, Remedy::plain(R::contact_support)}, R"({"why":"fault"})"},
        {{K::job_stop, std::nullopt}, R"({"why":"fault"})"},
        {{K::internal, {}}, R"({"why":"fault"})"},
    };
    for (const Case& c : cases) {
        // Names the expected text in a failure message, since all rows run through the same check.
        SCOPED_TRACE(c.json);
        EXPECT_EQ(json::write_compact(write_json(sheet::not_read(c.reason))), c.json);
    }
}

}  // namespace
}  // namespace zev::upload::confirm
