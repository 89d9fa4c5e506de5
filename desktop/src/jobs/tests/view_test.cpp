/*
 * Checks the jobs folder paths, the search, the drawn view and the error mapping against
 * hand-worked values. Today is passed in as text, so day counts do not depend on when the tests
 * run. The job builder feeds both the search and the view tests. The view test takes one Held list
 * through drawn and then write_json, so its last expectation covers the wire conversion too.
 */
#include <gtest/gtest.h>

#include "desktop/src/jobs/search.hpp"
#include "desktop/src/jobs/view.hpp"
#include "desktop/src/jobs/where.hpp"

namespace zev::jobs {
namespace ZEV_TEST_FILE {

// Fields not taken as arguments keep their defaults; a test that needs another, such as
// estimated_subjects, sets it afterwards.
Job job(std::int64_t id, std::string name, std::optional<std::string> client = std::nullopt,
        std::optional<CalendarDate> shoot = std::nullopt) {
    Job j;
    j.id = JobId{id};
    j.name = std::move(name);
    j.client_name = std::move(client);
    j.shoot_date = shoot;
    return j;
}

TEST(JobsPlaces, FiveFoldersAndTheJournalRoot) {
    auto where = Where::under("/nowhere/yet");
    EXPECT_EQ(where.rosters, "/nowhere/yet/Rosters");
    EXPECT_EQ(where.journals, "/nowhere/yet/Journals");
    EXPECT_EQ(where.jobs, "/nowhere/yet/Jobs");
    EXPECT_EQ(where.scans, "/nowhere/yet/Scans");
    EXPECT_EQ(where.usage, "/nowhere/yet/Usage");
    EXPECT_FALSE(std::filesystem::exists("/nowhere"));

    std::array<std::uint8_t, 33> key{};
    // The top six bits of 0x02 are zero, which base64 writes as "A", the letter expected right
    // after the prefix.
    key[0] = 0x02;
    // The sum passes 255 from i = 3 on (240 + 21 = 261) and the cast wraps it to 5, which gives
    // varied bytes.
    for (std::size_t i = 1; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xF0 + i * 7);
    auto root = where.journal_root(key);
    EXPECT_EQ(root.parent_path(), where.journals);
    const std::string name = root.filename().string();
    // 5 characters of prefix plus 33 * 8 / 6 = 44 of base64.
    ASSERT_EQ(name.size(), 49u);
    EXPECT_TRUE(name.starts_with("p256.A"));
    // The scan starts at 5 because the dot of the prefix is outside the base64 alphabet.
    EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", 5),
              std::string::npos);
    std::array<std::uint8_t, 33> ones;
    // With all bits set, each six-bit group is 63, which the URL-safe alphabet writes as "_".
    ones.fill(0xFF);
    EXPECT_EQ(where.journal_root(ones).filename().string(), "p256." + std::string(44, '_'));

    auto copy = where.clone();
    EXPECT_EQ(copy, where);
    copy.jobs = "/elsewhere";
    EXPECT_EQ(where.jobs, "/nowhere/yet/Jobs");
}

// A typed word matches the start of a job word once case and accents are folded, and a job word
// answers only one typed word: "ann ann" fails on "Anna" but finds "Anna Annex".
TEST(JobsSearch, QueryWordsFoldAndClaimDistinctJobWords) {
    struct Case {
        std::string_view query;
        Job job;
        bool found;
    };
    // "O'Brien-Smith" must be found both joined ("obrien") and split ("o brien"). In "ab abc"
    // against "abx abcd", "ab" fits both job words but "abc" only "abcd", so "ab" must not take
    // "abcd". Folding does not spell "æ" out as "ae".
    const Case cases[] = {
        {"ann", job(1, "ANNA"), true},
        {"Ann", job(1, "annex"), true},
        {"ann ann", job(1, "Anna"), false},
        {"ann ann", job(1, "Anna Annex"), true},
        {"zoë", job(1, "ZOE"), true},
        {"ZOE", job(1, "Zoë"), true},
        {"æble", job(1, "aeble"), false},
        {"smith", job(1, "", "O'Brien-Smith"), true},
        {"obrien", job(1, "", "O'Brien-Smith"), true},
        {"brien smith", job(1, "", "O'Brien-Smith"), true},
        {"o brien", job(1, "", "O'Brien-Smith"), true},
        {"ab abc", job(1, "abx abcd"), true},
        {"oak 2024", job(1, "Summer 2024", "Oak School"), true},
        {"oak", job(1, "x"), false},
        {"internal", job(1, "x"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        auto query = Query::typed(c.query);
        ASSERT_TRUE(query);
        EXPECT_EQ(query->finds(c.job), c.found);
    }
    for (std::string_view nothing : {"", "   ", "!?-", " \u3000 "}) {
        SCOPED_TRACE(nothing);
        EXPECT_FALSE(Query::typed(nothing));
    }
    // Longer words come first, so the pickiest claims its job word before a shorter prefix can use
    // it up.
    EXPECT_EQ(Query::typed("ab abcd  x abc")->words(), (std::vector<std::string>{"abcd", "abc", "ab", "x"}));
    EXPECT_FALSE(Query::typed("x")->finds(job(1, "", "  ")));
}

TEST(JobsView, RowsLeadBandAndCountDays) {
    Held held;
    // The jobs are set directly and not through hold, so words stays empty and drawn folds each
    // job on the fly.
    held.jobs = {job(1, "Spring", "  Oak School ", CalendarDate::make(2024, 2, 24)),
                 job(2, "Autumn", std::nullopt, CalendarDate::make(2024, 2, 25)),
                 job(3, "", "   ", CalendarDate::make(2024, 3, 2)),
                 job(4, "Leap", std::nullopt, CalendarDate::make(2024, 2, 28)), job(5, "Undated")};
    held.jobs[1].estimated_subjects = 120;
    held.pulled_at_ms = 1709251200000;
    held.refusal = JobsRefusal::could_not_reach;

    auto view = drawn(held, "2024-03-01", "");
    ASSERT_EQ(view.rows.size(), 5u);
    // The client's text is drawn as stored, surrounding spaces included.
    EXPECT_EQ(view.rows[0].lead, "  Oak School ");
    EXPECT_EQ(view.rows[0].detail, "Spring");
    EXPECT_EQ(view.rows[1].lead, "Autumn");
    EXPECT_EQ(view.rows[1].detail, "");
    EXPECT_EQ(view.rows[1].expected, 120u);
    // Job 3 has an empty name and a blank client, so the lead falls back to its id.
    EXPECT_EQ(view.rows[2].lead, "3");
    EXPECT_EQ(view.rows[2].detail, "");
    struct Expect {
        Band band;
        std::optional<std::int32_t> days_ago;
    };
    // Counted to 2024-03-01 across the leap day: February 24 is 6 days back and past, February 25
    // is 5 and still active, and March 2 lies ahead at -1.
    const Expect expect[] = {
        {Band::past, 6}, {Band::active, 5}, {Band::active, -1}, {Band::active, 2}, {Band::active, std::nullopt}};
    for (std::size_t i = 0; i < std::size(expect); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(view.rows[i].band, expect[i].band);
        // An undated row and a day without a count both read as nullopt here, so the missing day
        // of the last row is checked separately below.
        EXPECT_EQ(view.rows[i].day ? view.rows[i].day->days_ago : std::nullopt, expect[i].days_ago);
    }
    EXPECT_FALSE(view.rows[4].day);

    // An impossible date, a month without its leading zero, empty text and a plain word all count
    // as an unknown today. Even the job that was past above turns active, while its shoot date is
    // still drawn.
    for (std::string_view today : {"2024-02-30", "2024-2-05", "", "yesterday"}) {
        SCOPED_TRACE(today);
        auto unknown = drawn(held, today, "");
        for (const JobRow& row : unknown.rows) {
            EXPECT_EQ(row.band, Band::active);
            if (row.day) {
                EXPECT_FALSE(row.day->days_ago);
            }
        }
        EXPECT_TRUE(unknown.rows[0].day);
    }

    auto narrowed = drawn(held, "2024-03-01", " Oak ");
    ASSERT_EQ(narrowed.rows.size(), 1u);
    // held counts the whole list, not the rows found, so a search without results can be told from
    // an empty list.
    EXPECT_EQ(narrowed.held, 5u);
    EXPECT_EQ(narrowed.query, " Oak ");
    EXPECT_EQ(drawn(held, "2024-03-01", "nobody").rows.size(), 0u);
    EXPECT_EQ(drawn(Held{}, "2024-03-01", "").held, 0u);

    // Pins key order, the hyphenated refusal word, the untrimmed query, and null for an absent
    // estimate.
    EXPECT_EQ(json::write_compact(write_json(narrowed)),
              R"({"rows":[{"id":1,"lead":"  Oak School ","detail":"Spring","band":"past",)"
              R"("day":{"year":2024,"month":2,"day":24,"daysAgo":6},"expected":null}],)"
              R"("held":5,"pulledAtMs":1709251200000,"refusal":"could-not-reach","query":" Oak "})");
}

// Covers each kind that refusal_of lists, so moving one to another group fails here.
TEST(JobsView, RefusalsByErrorKind) {
    using K = provider::ProviderError::Kind;
    struct Case {
        K kind;
        JobsRefusal refusal;
    };
    const Case cases[] = {
        {K::needs_sign_in, JobsRefusal::would_not_accept_the_login},
        {K::not_permitted, JobsRefusal::would_not_accept_the_login},
        {K::not_found, JobsRefusal::nothing_here_mends_it},
        {K::rate_limited, JobsRefusal::could_not_reach},
        {K::unavailable, JobsRefusal::could_not_reach},
        {K::refused, JobsRefusal::nothing_here_mends_it},
        {K::unreadable, JobsRefusal::nothing_here_mends_it},
        {K::endless, JobsRefusal::nothing_here_mends_it},
        {K::no_reply, JobsRefusal::could_not_reach},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal_of(provider::ProviderError::of(c.kind)), c.refusal);
}

}  // namespace
}  // namespace zev::jobs
