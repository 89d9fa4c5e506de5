#include "net/transport.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include "provider/pulls.hpp"
#include "net/tests/support/closed_port.hpp"
#include "net/tests/support/endless_reply.hpp"
#include "core/support/tests/support/spin.hpp"
#include "provider/tests/support/fake_platform.hpp"

namespace zev {
namespace ZEV_TEST_FILE {

using testing::FakePlatform;
using testing::Scripted;

Transport transport(std::chrono::milliseconds short_total = std::chrono::seconds(10)) {
    return Transport::make("Zev/1.0 (Linux; x86_64)", TransportLimits{short_total, std::chrono::seconds(10)}).value();
}

using testing::closed_port;

class StringBody final : public StreamedBody {
public:
    StringBody(std::string type, std::string bytes, std::size_t fail_after = std::string::npos)
        : type_(std::move(type)), bytes_(std::move(bytes)), fail_after_(fail_after) {}
    std::string content_type() const override { return type_; }
    std::uint64_t length() const override { return bytes_.size(); }
    std::optional<std::size_t> read(std::span<char> into) override {
        if (at_ >= fail_after_) return std::nullopt;
        // Small chunks, so the body really streams.
        std::size_t n = std::min({into.size(), bytes_.size() - at_, std::size_t{7}});
        std::copy_n(bytes_.data() + at_, n, into.data());
        at_ += n;
        return n;
    }

private:
    std::string type_;
    std::string bytes_;
    std::size_t fail_after_;
    std::size_t at_ = 0;
};

std::string multipart(const std::string& boundary, const PhotoUpload& form, const std::string& bytes) {
    std::string body;
    for (const auto& [name, value] : form.fields)
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + form.file_field + "\"; filename=\"" +
            form.file_name + "\"\r\nContent-Type: " + form.content_type + "\r\n\r\n" + bytes + "\r\n--" + boundary +
            "--\r\n";
    return body;
}

TEST(Transport, FetchSendsTheRequestAsGivenAndKeepsTheReplyHeaders) {
    FakePlatform fake;
    fake.script(Scripted{"/v4/echo", 201, "made",
                         {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}, {"X-Odd", "caf\xc3\xa9"}, {"X-Odd", "plain"}}});
    ProviderRequest request{Method::put, fake.base() + "/echo", {{"Accept", "application/json"}, {"X-Two", "1"}, {"X-Two", "2"}},
                            R"({"a":1})"};
    auto reply = transport().fetch(request);
    EXPECT_EQ(reply.status, 201);
    EXPECT_EQ(reply.body, "made");
    HeaderPairs cookies, odd;
    for (const auto& pair : reply.headers) {
        if (pair.first == "set-cookie") cookies.push_back(pair);
        if (pair.first == "x-odd") odd.push_back(pair);
    }
    EXPECT_EQ(cookies, (HeaderPairs{{"set-cookie", "a=1"}, {"set-cookie", "b=2"}}));
    EXPECT_EQ(odd, (HeaderPairs{{"x-odd", "plain"}}));

    auto seen = fake.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "PUT");
    EXPECT_EQ(seen[0].target, "/v4/echo");
    EXPECT_EQ(seen[0].body, R"({"a":1})");
    HeaderPairs twos;
    for (const auto& pair : seen[0].headers)
        if (pair.first == "X-Two") twos.push_back(pair);
    EXPECT_EQ(twos, (HeaderPairs{{"X-Two", "1"}, {"X-Two", "2"}}));
    EXPECT_EQ(header_value(seen[0].headers, "user-agent"), "Zev/1.0 (Linux; x86_64)");
}

TEST(Transport, ARedirectComesBackUnfollowed) {
    FakePlatform fake;
    fake.script(Scripted{"/v4/moved", 302, "elsewhere", {{"Location", fake.base() + "/accounts"}}, {}, 3});
    auto t = transport();
    auto reply = t.fetch(ProviderRequest{Method::get, fake.base() + "/moved", {}, std::nullopt});
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(header_value(reply.headers, "location"), fake.base() + "/accounts");
    EXPECT_FALSE(t.perform(true, fake.base() + "/moved", {}, ""));
    // The token grants' single shot hears the redirect's status; the service
    // requests hear none.
    auto once = t.send_once(false, fake.base() + "/moved", {}, "x");
    ASSERT_TRUE(once);
    EXPECT_EQ(once->status, 302);
    EXPECT_EQ(fake.request_count(), 3u);
}

TEST(Transport, TimeoutsAndRefusedConnectionsAreToldApart) {
    FakePlatform fake;
    fake.answer_slowly(std::chrono::milliseconds(1500), 3);
    auto t = transport(std::chrono::milliseconds(300));
    auto slow = t.fetch(ProviderRequest{Method::get, fake.base() + "/accounts", {}, std::nullopt});
    EXPECT_EQ(slow, ProviderReply{});
    EXPECT_EQ(t.send_once(false, fake.token_url(), {}, "grant_type=refresh_token").error(), SendFailure::outcome_unknown);
    EXPECT_FALSE(t.perform(true, fake.base() + "/accounts", {}, ""));

    std::string nowhere = "http://127.0.0.1:" + std::to_string(closed_port()) + "/v4/accounts";
    EXPECT_EQ(t.send_once(false, nowhere, {}, "x").error(), SendFailure::never_sent);
    EXPECT_EQ(t.fetch(ProviderRequest{Method::get, nowhere, {}, std::nullopt}).status, 0);
    EXPECT_FALSE(t.perform(false, nowhere, {}, "x"));
}

TEST(Transport, PlainHttpOnlyReachesThisMachineAndBadHeadersSendNothing) {
    auto t = transport(std::chrono::milliseconds(300));
    // A documentation address: were it tried, the attempt would run out of
    // time (outcome unknown) rather than be refused before sending.
    EXPECT_EQ(t.send_once(true, "http://192.0.2.1/v4/accounts", {}, "").error(), SendFailure::never_sent);
    EXPECT_EQ(t.send_once(true, "ftp://127.0.0.1/x", {}, "").error(), SendFailure::never_sent);
    EXPECT_EQ(t.send_once(true, "not a url", {}, "").error(), SendFailure::never_sent);

    FakePlatform fake;
    EXPECT_EQ(t.send_once(true, fake.base() + "/accounts", {{"X-Bad", "a\r\nX-Evil: 1"}}, "").error(),
              SendFailure::never_sent);
    EXPECT_EQ(t.fetch(ProviderRequest{Method::get, fake.base() + "/accounts", {{"Bad Name", "x"}}, std::nullopt}).status, 0);
    EXPECT_EQ(fake.request_count(), 0u);
}

TEST(Transport, SendOnceAnswersAGrant) {
    FakePlatform fake;
    fake.edit([](testing::FakeStudio& s) { s.users.push_back({"ann@oak", "pw"}); });
    auto t = transport();
    auto answer = t.send_once(false, fake.token_url(), {{"Content-Type", "application/x-www-form-urlencoded"}},
                              "grant_type=password&username=ann%40oak&password=pw");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_NE(answer->body.find("\"refresh_token\":\"refresh-1\""), std::string::npos);
    auto again = t.send_once(false, fake.token_url(), {{"Content-Type", "application/x-www-form-urlencoded"}},
                             "grant_type=refresh_token&refresh_token=refresh-1");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
    auto reused = t.send_once(false, fake.token_url(), {{"Content-Type", "application/x-www-form-urlencoded"}},
                              "grant_type=refresh_token&refresh_token=refresh-1");
    EXPECT_EQ(reused->status, 400);
    EXPECT_EQ(fake.request_count(), 3u);
}

TEST(Transport, PostStreamsAnUploadAndFailsCleanly) {
    FakePlatform fake;
    fake.edit([](testing::FakeStudio& s) {
        s.access_tokens.insert("tok");
        s.jobs.push_back(testing::FakeJob{7, "Oak", "oak", "published", {}, {}, {}});
        s.albums.push_back(testing::FakeAlbum{9, 7, "3a", false});
    });
    auto client = GotPhoto::at(fake.base());
    auto form = client.upload_request("tok", AlbumId{9}, FilePart{"Anne Smith.jpg", PhotoFormat::jpeg}, 4,
                                      PhotoKind::individual);
    const std::string bytes = "\xFF\xD8\xFF photo bytes, several chunks long \xFF\xD9";
    const std::string boundary = "zev-boundary-1234";
    StringBody body("multipart/form-data; boundary=" + boundary, multipart(boundary, form, bytes));
    auto t = transport();
    auto reply = t.post(form.url, form.headers, body);
    auto id = client.read_photo_id(reply);
    ASSERT_TRUE(id) << reply.status << " " << reply.body;
    auto studio = fake.studio();
    ASSERT_EQ(studio.photos.size(), 1u);
    EXPECT_EQ(studio.photos[0].id, id->text());
    EXPECT_EQ(studio.photos[0].file_name, "Anne Smith.jpg");
    EXPECT_EQ(studio.photos[0].order, 4u);
    EXPECT_EQ(studio.photos[0].crc, crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));

    StringBody broken("multipart/form-data; boundary=" + boundary, multipart(boundary, form, bytes), 20);
    EXPECT_EQ(t.post(form.url, form.headers, broken), ProviderReply{});
    const std::size_t before = fake.request_count();
    StringBody bad_type("multipart/form-data;\nboundary=x", "x");
    EXPECT_EQ(t.post(form.url, form.headers, bad_type), ProviderReply{});
    EXPECT_EQ(fake.request_count(), before);
    EXPECT_EQ(fake.studio().photos.size(), 1u);
}

TEST(Transport, TwoHundredFiftySubjectsTakeThreePagesOverTheFake) {
    FakePlatform fake;
    fake.edit([](testing::FakeStudio& s) {
        s.access_tokens.insert("tok");
        s.jobs.push_back(testing::FakeJob{7, "Oak", "oak", "published", {}, {}, {}});
        for (int i = 1; i <= 250; ++i)
            s.subjects[7].push_back(testing::FakeSubject{i, "Given" + std::to_string(i), "Family", "Oak",
                                                         i % 2 ? "3a" : "3b", ""});
    });
    auto client = GotPhoto::at(fake.base() + "/");
    auto t = transport();
    SubjectPull pull(Job{JobId{7}, "Oak", "oak", JobStatus::live, {}, {}, {}, {}}, 1, 100);
    while (auto request = pull.request(client, "tok")) ASSERT_TRUE(pull.accept(client, t.fetch(*request)));
    EXPECT_EQ(fake.request_count(), 3u);
    auto roster = pull.roster(client);
    ASSERT_TRUE(roster);
    EXPECT_EQ(roster->subjects.size(), 250u);
    EXPECT_EQ(roster->subjects[0].given_name, "Given1");
    EXPECT_EQ(fake.requests()[2].target,
              "/v4/jobs/7/subjects?fields=id%7Cfirst_name%7Clast_name%7Cinstitution%7Cgroup%7Cteacher%7Cidentifier"
              "&sort=id&page=3&limit=100");
}

TEST(Transport, TheFakeAnswersWhatItIsTold) {
    FakePlatform fake;
    fake.edit([](testing::FakeStudio& s) {
        s.access_tokens.insert("tok");
        s.accounts = {12};
    });
    auto client = GotPhoto::at(fake.base());
    auto t = transport();
    EXPECT_EQ(client.parse_accounts(t.fetch(client.accounts_request("stale"))).error().kind(),
              ProviderError::Kind::needs_sign_in);
    fake.answer_garbage();
    EXPECT_EQ(client.parse_accounts(t.fetch(client.accounts_request("tok"))).error().kind(),
              ProviderError::Kind::unreadable);
    fake.answer_status(500);
    EXPECT_EQ(client.parse_accounts(t.fetch(client.accounts_request("tok"))).error().kind(),
              ProviderError::Kind::unavailable);
    EXPECT_EQ(client.parse_accounts(t.fetch(client.accounts_request("tok"))), (std::vector<StudioId>{{12}}));
}

std::uint64_t peak_resident() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

TEST(Transport, AnEndlessReplyIsCutOffAtTheReplyLimit) {
    testing::EndlessReply endless;
    auto t = transport();
    const std::uint64_t before = peak_resident();

    auto performed = t.perform(true, endless.url(), {}, "");
    ASSERT_FALSE(performed);
    EXPECT_EQ(performed.error(), ExchangeFault::too_large);
    EXPECT_EQ(message(performed.error()), "the server's reply ran past the size this client accepts and was cut off");
    // The request reached the server: a grant cut off may have been made.
    EXPECT_EQ(t.send_once(false, endless.url(), {}, "grant_type=refresh_token").error(), SendFailure::outcome_unknown);
    EXPECT_EQ(t.fetch(ProviderRequest{Method::get, endless.url(), {}, std::nullopt}), ProviderReply{});
    StringBody body("application/octet-stream", "photo bytes");
    EXPECT_EQ(t.post(endless.url(), {}, body), ProviderReply{});

    EXPECT_TRUE(zev::testing::spin_until([&] { return endless.answered() == 4; }));
    EXPECT_GT(endless.bytes_sent(), 4 * reply_max_bytes);
    // Each reply held at most the limit; without one, ten seconds of loopback
    // bytes would be gigabytes.
    EXPECT_LT(peak_resident() - before, std::uint64_t{256} << 20);
}

}  // namespace
}  // namespace zev
