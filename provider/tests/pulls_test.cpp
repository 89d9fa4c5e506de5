/*
 * Feeds hand-made replies to the pulls and checks the state they end in, with no network involved.
 * Helpers build replies and JSON rows; each test passes them to accept in page order and looks at
 * the error, the gathered rows or the next request's address. Several tests walk a pull up to a
 * boundary, such as page 1 against later pages or page 199 against 200, because the same reply
 * means different things on either side.
 */
#include <gtest/gtest.h>

#include "provider/pulls.hpp"

namespace zev::provider {
namespace ZEV_TEST_FILE {

using Kind = ProviderError::Kind;

// One shared provider for the whole file, on a made-up base address that the expected addresses
// below start with.
const GotPhoto& client() {
    static const GotPhoto p = GotPhoto::at("https://h/v4");
    return p;
}

ProviderReply reply(std::uint16_t status, std::string body, HeaderPairs headers = {}) {
    return ProviderReply{status, std::move(headers), std::move(body)};
}

// Gives count subjects with ids running on from first_id. A count of 0 gives an empty list, the
// page that ends a listing.
ProviderReply subjects_page(int first_id, int count) {
    std::string body = "[";
    for (int i = 0; i < count; ++i)
        body += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(first_id + i) + R"(,"last_name":"L"})";
    return reply(200, body + "]");
}

TEST(ProviderPulls, SubjectPullEndRules) {
    SubjectPull first(Job{JobId{1}, "", "", {}, {}, {}, {}, {}}, 1, 100);
    // The same 404 that ends the next pull on page 3 is an error here on page 1.
    EXPECT_EQ(first.accept(client(), reply(404, "")).error().kind(), Kind::not_found);

    SubjectPull later(Job{JobId{1}, "", "", {}, {}, {}, {}, {}}, 1, 2);
    ASSERT_TRUE(later.accept(client(), subjects_page(1, 2)));
    ASSERT_TRUE(later.accept(client(), subjects_page(3, 2)));
    ASSERT_TRUE(later.accept(client(), reply(404, "")));
    EXPECT_TRUE(later.done());
    EXPECT_EQ(later.subjects().size(), 4u);
    EXPECT_FALSE(later.request(client(), "t"));
    auto roster = later.roster(client());
    ASSERT_TRUE(roster);
    EXPECT_EQ(roster->subjects.size(), 4u);

    // With one subject a page, 199 pages are accepted and the pull stands at page 200, the last
    // number at which it may still end well.
    SubjectPull bounded(Job{JobId{1}, "", "", {}, {}, {}, {}, {}}, 1, 1);
    for (int page = 1; page <= 199; ++page) ASSERT_TRUE(bounded.accept(client(), subjects_page(page, 1)));
    EXPECT_FALSE(bounded.done());
    EXPECT_EQ(bounded.page(), 200u);
    // A copy, so that both outcomes of page 200 can be tried from the same state: an empty page
    // ends the copy, a page with a row fails the original.
    SubjectPull ended = bounded;
    ASSERT_TRUE(ended.accept(client(), subjects_page(0, 0)));
    EXPECT_TRUE(ended.done());
    EXPECT_EQ(ended.subjects().size(), 199u);
    EXPECT_EQ(bounded.accept(client(), subjects_page(200, 1)).error().kind(), Kind::endless);

    // A platform that serves fewer than asked a page: a short page is not the last.
    SubjectPull short_pages(Job{JobId{1}, "", "", {}, {}, {}, {}, {}}, 1, 100);
    ASSERT_TRUE(short_pages.accept(client(), subjects_page(1, 50)));
    EXPECT_FALSE(short_pages.done());
    // 50 subjects against a page size of 100 still lead to a request for page 2.
    EXPECT_EQ(
        short_pages.request(client(), "t")->url,
        "https://h/v4/jobs/1/subjects?fields=id%7Cfirst_name%7Clast_name%7Cinstitution%7Cgroup%7Cteacher%7Cidentifier"
        "&sort=id&page=2&limit=100");
    ASSERT_TRUE(short_pages.accept(client(), subjects_page(51, 30)));
    ASSERT_TRUE(short_pages.accept(client(), reply(200, "[]")));
    EXPECT_TRUE(short_pages.done());
    EXPECT_EQ(short_pages.subjects().size(), 80u);

    // An empty first page is a good end for the pull; the lack of subjects shows up later, as the
    // roster's error.
    SubjectPull nobody(Job{JobId{1}, "", "", {}, {}, {}, {}, {}}, 1, 100);
    ASSERT_TRUE(nobody.accept(client(), reply(200, "[]")));
    EXPECT_EQ(nobody.roster(client()).error(), roster::RosterError::no_subjects());
}

TEST(ProviderPulls, AlbumPullKeepsTheFirstOfARepeatedIdAndNotFoundOnlyEndsALaterPage) {
    AlbumPull pull(JobId{7}, 1, 100);
    EXPECT_EQ(pull.request(client(), "t")->url,
              "https://h/v4/jobs/7/galleries?fields=id%7Cname%7Cjob_wide&sort=id&page=1&limit=100");
    ASSERT_TRUE(pull.accept(client(), reply(200, R"([{"id":1,"name":"a"},{"id":2,"name":"b"}])")));
    // Id 2 comes back under another name, as happens when rows shift between pages; the name from
    // page 1 must stay.
    ASSERT_TRUE(pull.accept(client(), reply(200, R"([{"id":2,"name":"b again"},{"id":3,"name":"c"}])")));
    ASSERT_TRUE(pull.accept(client(), reply(404, "")));
    EXPECT_TRUE(pull.done());
    auto albums = pull.finish();
    ASSERT_EQ(albums.size(), 3u);
    EXPECT_EQ(albums[1].name, "b");
    // A done pull is left as it is.
    ASSERT_TRUE(pull.accept(client(), reply(500, "")));

    AlbumPull missing(JobId{7}, 1, 100);
    EXPECT_EQ(missing.accept(client(), reply(404, "")).error().kind(), Kind::not_found);
}

TEST(ProviderPulls, AlbumPhotoPullChecksTheReportedTotal) {
    // Builds a page of photos whose ids differ in their last character. The total goes into a
    // header, which is left out when none is given.
    auto page = [](std::vector<char> ids, std::optional<std::string> total) {
        std::string body = "[";
        for (std::size_t i = 0; i < ids.size(); ++i)
            body += (i ? "," : "") + std::string(R"({"id":"0a1b2c3d-0000-4000-8000-00000000000)") + ids[i] +
                    R"(","file_name":"x.jpg"})";
        HeaderPairs headers;
        if (total) headers.emplace_back("x-total-count", *total);
        return reply(200, body + "]", headers);
    };
    struct Case {
        std::vector<ProviderReply> pages;
        std::optional<CountRefusal> refusal;
    };
    // Case one lists four rows, but b repeats, so three distinct photos match the total of 3. Case
    // two also gathers three and keeps the first total, yet is refused because 4 was reported
    // later. The last two lack a total or fall short of it.
    const Case cases[] = {
        {{page({'a', 'b'}, "3"), page({'b', 'c'}, "3"), page({}, "3")}, std::nullopt},
        {{page({'a', 'b'}, "3"), page({'c'}, "4"), page({}, "4")}, CountRefusal{3, 3}},
        {{page({'a', 'b'}, std::nullopt), page({}, std::nullopt)}, CountRefusal{2, 0}},
        {{page({'a', 'b'}, "5"), page({}, "5")}, CountRefusal{2, 5}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        AlbumPhotoPull pull(JobId{7}, AlbumId{9}, 1, 2);
        // Paging succeeds in each case; a wrong count shows up in finish and never in accept.
        for (const ProviderReply& r : cases[i].pages) ASSERT_TRUE(pull.accept(client(), r));
        EXPECT_TRUE(pull.done());
        auto photos = pull.finish();
        if (cases[i].refusal) {
            EXPECT_EQ(photos.error(), *cases[i].refusal);
        } else {
            ASSERT_TRUE(photos);
            EXPECT_EQ(photos->size(), 3u);
        }
    }
}

TEST(ProviderPulls, PasswordPullsGatherRowsPageByPage) {
    PasswordPull codes(Job{JobId{7}, "", "", {}, {}, {}, {}, {}}, 1, 100);
    ASSERT_TRUE(
        codes.accept(client(), reply(200, R"([{"id":1,"code":"A","subject_id":5,"type":"photo","active":true}])")));
    // Page 2 proves that the accepted page moved the pull on.
    EXPECT_EQ(codes.request(client(), "t")->url,
              "https://h/v4/"
              "passwords?job_id=7&type=photo&fields=id%7Ccode%7Csubject_id%7Ctype%7Cactive&sort=id&page=2&limit=100");
    ASSERT_TRUE(codes.accept(client(), reply(404, "")));
    EXPECT_TRUE(codes.done());
    EXPECT_EQ(codes.rows().size(), 1u);

    PasswordIdPull ids(JobId{7}, 1, 100);
    // The failure leaves the pull usable: the next reply is taken as page 1 again and its row is
    // kept.
    EXPECT_EQ(ids.accept(client(), reply(429, "")).error().kind(), Kind::rate_limited);
    ASSERT_TRUE(ids.accept(client(), reply(200, R"([{"id":1,"subject_id":null,"type":"photo","active":false}])")));
    ASSERT_TRUE(ids.accept(client(), reply(200, "[]")));
    // A code tied to no subject is kept, with its subject unset.
    EXPECT_EQ(ids.rows(), (std::vector<JobPassword>{{std::nullopt, PasswordId{1}, false}}));
}

// Writes one job record, with null for a missing date or client, so tests can vary just the fields
// that ordering and merging depend on.
std::string job(int id, std::optional<std::string> shoot, std::optional<int> client_id, std::string name = "") {
    return R"({"id":)" + std::to_string(id) + R"(,"name":")" + name +
           R"(","internal_name":"i","status":"created","shoot":)" + (shoot ? "\"" + *shoot + "\"" : "null") +
           R"(,"contractee_id":)" + (client_id ? std::to_string(*client_id) : "null") + "}";
}

TEST(ProviderPulls, JobPullMergesStatusesOrdersJobsAndFillsClientNames) {
    // planning is given twice but listed once: after live ends, the pull goes on to the clients.
    auto pull = JobPull::over({JobStatus::planning, JobStatus::live, JobStatus::planning});
    EXPECT_NE(pull.request(client(), "t")->url.find("&status=created"), std::string::npos);
    ASSERT_TRUE(pull.accept(client(), reply(200, "[" + job(1, std::nullopt, 8) + "," + job(2, "2026-05-04", {}) + "," +
                                                     job(3, std::nullopt, {}, "early") + "]")));
    ASSERT_TRUE(pull.accept(client(), reply(404, "")));  // page 2: the status ends
    EXPECT_NE(pull.request(client(), "t")->url.find("&status=published"), std::string::npos);
    // Job 3 was undated and without a client under the first status. This later record replaces it
    // whole, bringing the date, client 9 and the name late.
    ASSERT_TRUE(pull.accept(client(),
                            reply(200, "[" + job(3, "2026-05-04", 9, "late") + "," + job(4, "2026-01-02", {}) + "]")));
    ASSERT_TRUE(pull.accept(client(), reply(200, "[]")));
    ASSERT_TRUE(pull.owes_clients());
    EXPECT_EQ(pull.request(client(), "t")->url, "https://h/v4/contractees?fields=id%7Cname&sort=id&page=1&limit=100");
    ASSERT_TRUE(pull.accept(client(), reply(200, R"([{"id":8,"name":"Oak"},{"id":9,"name":"  "}])")));
    ASSERT_TRUE(pull.accept(client(), reply(200, "[]")));
    EXPECT_TRUE(pull.done());

    std::vector<std::int64_t> order;
    for (const Job& j : pull.jobs()) order.push_back(j.id.value);
    // Job 4 has the earliest date, 3 and 2 share a date and go by higher id, and undated 1 comes
    // last.
    EXPECT_EQ(order, (std::vector<std::int64_t>{4, 3, 2, 1}));
    EXPECT_EQ(pull.jobs()[1].name, "late");
    EXPECT_EQ(pull.jobs()[1].client_name, "");  // a blank name is no name
    EXPECT_EQ(pull.jobs()[3].client_name, "Oak");
    // Job 2 names no client, so its name is unset and not empty as for job 3.
    EXPECT_FALSE(pull.jobs()[2].client_name);
}

TEST(ProviderPulls, JobPullClientFailuresByKindAndPage) {
    struct Case {
        std::uint16_t status;
        std::uint32_t page;
        bool fails;
    };
    // Statuses 401, 429, 503 and 0 fail even on page 1. 404 ends the phase on either page. 403 and
    // 418 are let pass on page 1 but fail on page 2, when a name has already been filled in. The
    // 200 row carries an unreadable body and is let pass on page 1.
    const Case cases[] = {
        {401, 1, true},  {429, 1, true},  {503, 1, true}, {0, 1, true},   {404, 1, false}, {404, 2, false},
        {403, 1, false}, {418, 1, false}, {403, 2, true}, {418, 2, true}, {200, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " on page " + std::to_string(c.page));
        auto pull = JobPull::over({JobStatus::live});
        // The job names client 8, without which the pull would be done before any client page.
        ASSERT_TRUE(pull.accept(client(), reply(200, "[" + job(1, std::nullopt, 8) + "]")));
        ASSERT_TRUE(pull.accept(client(), reply(200, "[]")));
        if (c.page == 2) {
            ASSERT_TRUE(pull.accept(client(), reply(200, R"([{"id":8,"name":"Oak"}])")));
        }
        auto outcome = pull.accept(client(), reply(c.status, c.status == 200 ? "garbage" : ""));
        EXPECT_EQ(!outcome, c.fails);
        if (!c.fails) {
            EXPECT_TRUE(pull.done());
            // Giving up on the names must not cost the job itself.
            EXPECT_EQ(pull.jobs().size(), 1u);
        }
    }
}

TEST(ProviderPulls, JobPullFailsOnAnEndlessListing) {
    auto pull = JobPull::over({JobStatus::live});
    // Pages 1 to 199 each bring a row and pass; the next one reaches the bound.
    for (int page = 1; page < 200; ++page)
        ASSERT_TRUE(pull.accept(client(), reply(200, "[" + job(page, {}, {}) + "]")));
    EXPECT_EQ(pull.accept(client(), reply(200, "[" + job(200, {}, {}) + "]")).error().kind(), Kind::endless);
    // With no statuses the pull is done before any reply and has nothing to ask for.
    auto none = JobPull::over({});
    EXPECT_TRUE(none.done());
    EXPECT_FALSE(none.request(client(), "t"));
}

}  // namespace
}  // namespace zev::provider
