/*
 * Drives Transport over loopback HTTP against a scripted fake platform, a closed port and a server
 * whose reply never ends, and checks what its calls answer when an exchange works and when it does
 * not. Most tests seed or script the fake, send a request, then compare both the reply and what
 * the fake recorded. A failed fetch or post shows as an empty ProviderReply, while send_once tells
 * a request that never left from one the server may have acted on. Several later tests turn to the
 * fake itself, since the others can prove little unless it refuses malformed requests.
 */
#include "net/transport.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "provider/pulls.hpp"
#include "net/tests/support/closed_port.hpp"
#include "net/tests/support/endless_reply.hpp"
#include "core/support/tests/support/spin.hpp"
#include "provider/tests/support/fake_platform.hpp"

namespace zev::net {
namespace ZEV_TEST_FILE {

using provider::testing::FakePlatform;
using provider::testing::Scripted;

// Only the first limit varies: the timeout tests pass 300 ms so that a slow reply is given up
// quickly, and the rest keep ten seconds. The user agent must be the one from the fake's support
// code, because the fake answers 400 to one of another form.
Transport transport(std::chrono::milliseconds short_total = std::chrono::seconds(10)) {
    return Transport::make(::zev::provider::testing::test_user_agent(),
                           TransportLimits{short_total, std::chrono::seconds(10)})
        .value();
}

using testing::closed_port;

// An upload body held in memory. A read has three outcomes the transport must tell apart: a count
// of bytes, zero once everything has been handed over, and nullopt when the source fails.
class StringBody final : public StreamedBody {
public:
    // `fail_after` is a byte position. Its default can never be reached, since the position stops
    // at the size of the bytes, so such a body does not fail.
    StringBody(std::string type, std::string bytes, std::size_t fail_after = std::string::npos)
        : type_(std::move(type)), bytes_(std::move(bytes)), fail_after_(fail_after) {}
    std::string content_type() const override { return type_; }
    // States the full size even for a body set to fail, so a failing one breaks off short of the
    // length it announced.
    std::uint64_t length() const override { return bytes_.size(); }
    std::optional<std::size_t> read(std::span<char> into) override {
        // Checked only between chunks, so the failure comes at the first chunk edge at or past the
        // mark. With `fail_after` 20 and room for full chunks, three reads give 7 bytes each, the
        // position becomes 21, and the fourth read fails.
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

// Writes the form's fields in the order given, then the file part, then the closing boundary with
// its two extra dashes. The order matters: the fake refuses fields out of order and a file part
// that is not last. Names, values and bytes go in unescaped, so the boundary must not occur in any
// of them.
std::string multipart(const std::string& boundary, const provider::PhotoUpload& form, const std::string& bytes) {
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
    // Two headers of the same name check that repeats are neither merged nor dropped, and the
    // first X-Odd value holds bytes outside ASCII.
    fake.script(Scripted{"/v4/echo",
                         201,
                         "made",
                         {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}, {"X-Odd", "caf\xc3\xa9"}, {"X-Odd", "plain"}}});
    provider::ProviderRequest request{provider::Method::put,
                                      fake.base() + "/echo",
                                      {{"Accept", "application/json"}, {"X-Two", "1"}, {"X-Two", "2"}},
                                      R"({"a":1})"};
    auto reply = transport().fetch(request);
    EXPECT_EQ(reply.status, 201);
    EXPECT_EQ(reply.body, "made");
    provider::HeaderPairs cookies, odd;
    // Reply header names arrive in lower case, hence the lower-case comparisons here. Both cookies
    // survive as separate pairs in the order sent; of the two X-Odd values only the plain ASCII
    // one is kept.
    for (const auto& pair : reply.headers) {
        if (pair.first == "set-cookie") cookies.push_back(pair);
        if (pair.first == "x-odd") odd.push_back(pair);
    }
    EXPECT_EQ(cookies, (provider::HeaderPairs{{"set-cookie", "a=1"}, {"set-cookie", "b=2"}}));
    EXPECT_EQ(odd, (provider::HeaderPairs{{"x-odd", "plain"}}));

    auto seen = fake.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "PUT");
    EXPECT_EQ(seen[0].target, "/v4/echo");
    EXPECT_EQ(seen[0].body, R"({"a":1})");
    provider::HeaderPairs twos;
    // On the sending side names keep the case the caller gave, so this comparison uses X-Two as
    // written. Both values must arrive, in order, and not be folded into one.
    for (const auto& pair : seen[0].headers)
        if (pair.first == "X-Two") twos.push_back(pair);
    EXPECT_EQ(twos, (provider::HeaderPairs{{"X-Two", "1"}, {"X-Two", "2"}}));
    EXPECT_EQ(provider::header_value(seen[0].headers, "user-agent"), provider::testing::test_user_agent());
}

TEST(Transport, ARedirectComesBackUnfollowed) {
    FakePlatform fake;
    // Location names another route on the same fake, so a followed redirect would show up as an
    // extra request and break the count of three at the end.
    fake.script(Scripted{"/v4/moved", 302, "elsewhere", {{"Location", fake.base() + "/accounts"}}, {}, 3});
    auto t = transport();
    auto reply = t.fetch(provider::ProviderRequest{provider::Method::get, fake.base() + "/moved", {}, std::nullopt});
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(provider::header_value(reply.headers, "location"), fake.base() + "/accounts");
    EXPECT_FALSE(t.perform(true, fake.base() + "/moved", {}, ""));
    // Neither the service requests nor the token grants' single shot hear a
    // redirect; for the single shot it may have reached the server.
    EXPECT_EQ(t.send_once(false, fake.base() + "/moved", {}, "x"), std::unexpected(SendFailure::outcome_unknown));
    EXPECT_EQ(fake.request_count(), 3u);
}

// A reply's text is decoded from the charset it declares, UTF-8 when it
// declares none; a charset this client does not know, or bytes that are not
// text in the declared one, make the body unreadable: it is answered empty,
// with the reply's status and headers.
TEST(Transport, AReplysTextIsDecodedFromTheCharsetItDeclares) {
    // The one text that every readable case must end up as. The letter after "Zo" is the two bytes
    // C3 AB in UTF-8 but the single byte EB in ISO-8859-1 and windows-1252, so those cases match
    // only if the body was really converted. The space after the escape matters too: a hex digit
    // there would be read as part of it.
    const std::string utf8 = "{\"name\":\"Zo\xc3\xab 5B\"}";
    struct Case {
        const char* content_type;
        std::string body;
        bool readable;
    };
    // The readable cases also cover a quoted charset name, one with no space before it, and none
    // at all. An empty charset value counts as unknown, not as absent. In the last case 81 is the
    // first byte of a two-byte Shift_JIS character, and the quote after it cannot be the second,
    // so the text is invalid though the charset itself is known.
    const Case cases[] = {
        {"application/json; charset=iso-8859-1", "{\"name\":\"Zo\xeb 5B\"}", true},
        {"application/json;charset=\"ISO-8859-1\"", "{\"name\":\"Zo\xeb 5B\"}", true},
        {"application/json; charset=windows-1252", "{\"name\":\"Zo\xeb 5B\"}", true},
        {"application/json", utf8, true},
        {"application/json; charset=UTF-8", utf8, true},
        {"application/json; charset=x-no-such-charset", "{\"name\":\"Zo 5B\"}", false},
        {"application/json; charset=", "{\"name\":\"Zo 5B\"}", false},
        {"application/json; charset=shift_jis", "{\"name\":\"\x81\"}", false},
    };
    FakePlatform fake;
    auto t = transport();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content_type);
        // The same reply is asked for through three calls, because fetch, perform and send_once
        // must agree on how a body is decoded.
        fake.script(Scripted{"/v4/name", 200, c.body, {{"Content-Type", c.content_type}}, {}, 3});
        auto reply = t.fetch(provider::ProviderRequest{provider::Method::get, fake.base() + "/name", {}, std::nullopt});
        auto answer = t.perform(true, fake.base() + "/name", {}, "");
        auto once = t.send_once(false, fake.base() + "/name", {}, "x");
        if (c.readable) {
            EXPECT_EQ(reply.status, 200);
            EXPECT_EQ(reply.body, utf8);
            EXPECT_EQ(provider::header_value(reply.headers, "content-type"), c.content_type);
            EXPECT_EQ(answer, (Answer{200, utf8}));
            EXPECT_EQ(once, (Answer{200, utf8}));
        } else {
            EXPECT_EQ(reply.status, 200);
            EXPECT_EQ(reply.body, "");
            EXPECT_EQ(provider::header_value(reply.headers, "content-type"), c.content_type);
            // An unreadable body is still an answer with its status, not an error: the caller can
            // tell that the server replied, which a failed exchange would hide.
            EXPECT_EQ(answer, (Answer{200, ""}));
            EXPECT_EQ(once, (Answer{200, ""}));
        }
    }
}

// HTTP clients often resend by themselves when a kept-open connection dies before any reply byte
// arrives. Here the server has already acted by then, so a silent second attempt could make a
// second album or file a photo twice. Reads are held to the same rule.
TEST(Transport, ARequestWhoseReusedConnectionIsCutBeforeAnyByteIsNotSentAgain) {
    struct Case {
        const char* what;
        // A builder rather than a finished request, because each case starts its own fake and the
        // base address is known only after that.
        std::function<provider::ProviderRequest(const provider::GotPhoto&)> request;
        const char* method;
        const char* prefix;
    };
    const Case cases[] = {
        {"making an album", [](const provider::GotPhoto& c) { return c.album_create_request("tok", JobId{7}, "3b"); },
         "POST", "/v4/jobs/7/galleries"},
        {"filing a photo",
         [](const provider::GotPhoto& c) {
             return c.filing_request("tok", provider::PasswordId{5},
                                     *provider::PhotoId::parse("00000000-0000-4000-8000-000000000001"));
         },
         "POST", "/v4/passwords/5/photos"},
        {"a read", [](const provider::GotPhoto& c) { return c.get("tok", "/jobs/7?fields=id%7Cstatus"); }, "GET",
         "/v4/jobs/7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePlatform fake;
        // Gives the fake the token, job, password and photo that the cases name, so that the
        // request is one the platform could act on before the connection drops.
        fake.edit([](provider::testing::FakeStudio& s) {
            s.access_tokens.insert("tok");
            s.accounts = {12};
            s.jobs.push_back(provider::testing::FakeJob{7, "Oak", "oak", "published", {}, {}, {}});
            s.passwords.push_back(provider::testing::FakePassword{5, 7, "c-5", 1});
            s.photos.push_back(provider::testing::FakePhoto{"00000000-0000-4000-8000-000000000001", 9, "a.jpg"});
        });
        const auto platform = provider::GotPhoto::at(fake.base());
        auto t = transport();
        // A first exchange leaves a connection open for the next to reuse.
        ASSERT_EQ(t.fetch(platform.accounts_request("tok")).status, 200);
        // The platform acts on the request, then the connection dies unanswered.
        fake.hang_up(1, c.prefix, c.method, true);
        EXPECT_EQ(t.fetch(c.request(platform)), provider::ProviderReply{});
        std::size_t sent = 0;
        // Each comparison adds 0 or 1. The target is matched by prefix because the read carries a
        // query string after its path, and the method is compared as well so that the accounts
        // request is not counted.
        for (const auto& r : fake.requests()) sent += r.method == c.method && r.target.starts_with(c.prefix);
        EXPECT_EQ(sent, 1u) << "sent once, as the caller asked";
        // The next request goes out as usual.
        EXPECT_EQ(t.fetch(platform.accounts_request("tok")).status, 200);
    }
}

TEST(Transport, TimeoutsAndRefusedConnectionsAreToldApart) {
    FakePlatform fake;
    // The fake waits 1500 ms where the transport allows 300, so the exchanges with it run out of
    // time after the request has gone out, not while connecting.
    fake.answer_slowly(std::chrono::milliseconds(1500), 3);
    auto t = transport(std::chrono::milliseconds(300));
    auto slow = t.fetch(provider::ProviderRequest{provider::Method::get, fake.base() + "/slow", {}, std::nullopt});
    EXPECT_EQ(slow, provider::ProviderReply{});
    // A timeout leaves open whether the server acted on the grant, so it must not be reported as
    // never sent: a caller trusting that might spend the same refresh token twice.
    EXPECT_EQ(t.send_once(false, fake.origin() + "/slow", {}, "grant_type=refresh_token").error(),
              SendFailure::outcome_unknown);
    EXPECT_FALSE(t.perform(true, fake.base() + "/slow", {}, ""));

    std::string nowhere = "http://127.0.0.1:" + std::to_string(closed_port()) + "/v4/accounts";
    // Nothing listens on this port, so the connection is refused before a byte of the request
    // leaves. That is the case in which the transport can say for certain that the server saw
    // nothing.
    EXPECT_EQ(t.send_once(false, nowhere, {}, "x").error(), SendFailure::never_sent);
    EXPECT_EQ(t.fetch(provider::ProviderRequest{provider::Method::get, nowhere, {}, std::nullopt}).status, 0);
    EXPECT_FALSE(t.perform(false, nowhere, {}, "x"));
}

TEST(Transport, PlainHttpOnlyReachesThisMachineAndBadHeadersSendNothing) {
    auto t = transport(std::chrono::milliseconds(300));
    // A documentation address: were it tried, the attempt would run out of
    // time (outcome unknown) rather than be refused before sending.
    EXPECT_EQ(t.send_once(true, "http://192.0.2.1/v4/accounts", {}, "").error(), SendFailure::never_sent);
    // The address is this machine's own, so only the scheme can be the reason for the refusal.
    EXPECT_EQ(t.send_once(true, "ftp://127.0.0.1/x", {}, "").error(), SendFailure::never_sent);
    EXPECT_EQ(t.send_once(true, "not a url", {}, "").error(), SendFailure::never_sent);

    FakePlatform fake;
    // A line break inside a value would end that header and start another one, X-Evil, so the
    // whole request is refused instead of being sent altered. The next check does the same for a
    // name with a space in it, which HTTP does not allow.
    EXPECT_EQ(t.send_once(true, fake.base() + "/accounts", {{"X-Bad", "a\r\nX-Evil: 1"}}, "").error(),
              SendFailure::never_sent);
    EXPECT_EQ(t.fetch(provider::ProviderRequest{
                          provider::Method::get, fake.base() + "/accounts", {{"Bad Name", "x"}}, std::nullopt})
                  .status,
              0);
    // Shows that both refusals came from the transport before sending, not from the server's
    // answer.
    EXPECT_EQ(fake.request_count(), 0u);
}

TEST(Transport, SendOnceAnswersAGrant) {
    FakePlatform fake;
    fake.edit([](provider::testing::FakeStudio& s) { s.users.push_back({"ann@oak", "pw"}); });
    auto t = transport();
    const provider::HeaderPairs form{{"Content-Type", "application/x-www-form-urlencoded"},
                                     {"Accept", "application/json"}};
    // Appended after the fields that differ between grants, because the token endpoint checks
    // field order: scope and the client's credentials come last. The space between the scopes is
    // written as a plus sign; the fake refuses %20 there.
    const std::string rest = "&scope=core.jobs.read+core.jobs.write&client_id=desk&client_secret=s";
    auto answer =
        t.send_once(false, fake.token_url(), form, "grant_type=password&username=ann%40oak&password=pw" + rest);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_NE(answer->body.find("\"refresh_token\":\"refresh-1\""), std::string::npos);
    // Uses the token that the password grant just handed out, so the three calls must run in this
    // order. This exchange consumes it.
    auto again = t.send_once(false, fake.token_url(), form, "grant_type=refresh_token&refresh_token=refresh-1" + rest);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
    auto reused = t.send_once(false, fake.token_url(), form, "grant_type=refresh_token&refresh_token=refresh-1" + rest);
    // A refresh token works once, so sending it again is refused. The refusal still comes back as
    // an answer with status 400: SendFailure is kept for exchanges that brought no reply, and a
    // caller has to look at the status as well.
    EXPECT_EQ(reused->status, 400);
    EXPECT_EQ(fake.request_count(), 3u);
}

TEST(Transport, PostStreamsAnUploadAndFailsCleanly) {
    FakePlatform fake;
    fake.edit([](provider::testing::FakeStudio& s) {
        s.access_tokens.insert("tok");
        s.jobs.push_back(provider::testing::FakeJob{7, "Oak", "oak", "published", {}, {}, {}});
        s.albums.push_back(provider::testing::FakeAlbum{9, 7, "3a", false});
    });
    auto client = provider::GotPhoto::at(fake.base());
    // Supplies the URL, the headers and the form fields, but not the body, which the test
    // assembles itself with multipart(). The 4 is the photo's place in the album and is compared
    // again below.
    auto form = client.upload_request("tok", provider::AlbumId{9},
                                      provider::FilePart{"Anne Smith.jpg", provider::PhotoFormat::jpeg}, 4,
                                      provider::PhotoKind::individual);
    // Opens and closes with the JPEG markers because the fake compares the file's bytes with its
    // declared type. The text between them makes the body span many seven-byte chunks.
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
    // The checksum is taken over the original bytes, so a match shows that the chunks were joined
    // again in order with nothing lost, added or converted on the way.
    EXPECT_EQ(studio.photos[0].crc,
              crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));

    // The source gives out 21 bytes, then fails. The announced length is never reached, so the
    // upload must end as a failed exchange and not as a short but complete body.
    StringBody broken("multipart/form-data; boundary=" + boundary, multipart(boundary, form, bytes), 20);
    EXPECT_EQ(t.post(form.url, form.headers, broken), provider::ProviderReply{});
    // Counted after the broken upload, since that one may already have reached the server. The
    // next body is different: the line break in its content type would split the header, so it
    // must be refused with no request at all and the count must not move.
    const std::size_t before = fake.request_count();
    StringBody bad_type("multipart/form-data;\nboundary=x", "x");
    EXPECT_EQ(t.post(form.url, form.headers, bad_type), provider::ProviderReply{});
    EXPECT_EQ(fake.request_count(), before);
    // Still the one photo from the first upload, so neither failure stored anything.
    EXPECT_EQ(fake.studio().photos.size(), 1u);
}

// Keeps a download's chunks, refusing any that would take it past
// `refuse_past` bytes.
struct Chunks final : DownloadSink {
    std::string bytes;
    // The total size the transport reported with the last chunk accepted; stays empty if no chunk
    // was.
    std::optional<std::uint64_t> stated;
    std::size_t refuse_past = std::string::npos;
    bool take(std::string_view chunk, std::optional<std::uint64_t> told) override {
        // Tested before appending, so a refused chunk leaves nothing behind and the kept bytes
        // never pass the mark. With `refuse_past` 1000, a chunk that brings the total to exactly
        // 1000 is kept and one that brings it to 1001 is refused. Returning false is how a sink
        // stops the download.
        if (bytes.size() + chunk.size() > refuse_past) return false;
        bytes.append(chunk);
        stated = told;
        return true;
    }
};

// A download keeps the bytes of a whole 2xx body as they came, whatever
// charset the reply declares, and reads no other answer's body.
TEST(Transport, ADownloadStreamsOnlyAWholeSuccessfulBodyIntoItsSink) {
    std::string bundle;
    // Because 7 and 256 share no factor, the pattern runs through all 256 byte values before it
    // repeats. Many of those sequences are not valid in the Shift_JIS charset the reply declares,
    // so any attempt to decode the body as text would spoil the comparison.
    for (int i = 0; i < 300'000; ++i) bundle.push_back(static_cast<char>((i * 7) % 256));
    const provider::HeaderPairs shift_jis{{"Content-Type", "text/plain; charset=shift_jis"}};
    struct Case {
        const char* what;
        std::uint16_t status;
        std::uint64_t max;
        std::size_t refuse_past;
        std::optional<ExchangeFault> fault;
    };
    // The limit is inclusive: a maximum equal to the body's size passes, and one byte less gives
    // too_large. A sink's own refusal is reported as failed instead, so a caller can tell its
    // limit from its sink.
    const Case cases[] = {
        {"a whole body", 200, bundle.size(), std::string::npos, std::nullopt},
        {"a body past the limit", 200, bundle.size() - 1, std::string::npos, ExchangeFault::too_large},
        {"a sink that refuses", 200, bundle.size(), 1000, ExchangeFault::failed},
        {"an error", 404, bundle.size(), std::string::npos, ExchangeFault::failed},
        {"a redirect", 302, bundle.size(), std::string::npos, ExchangeFault::failed},
    };
    FakePlatform fake;
    auto t = transport();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.script(Scripted{"/v4/bundle", c.status, bundle, shift_jis});
        Chunks sink;
        sink.refuse_past = c.refuse_past;
        auto got = t.download(fake.base() + "/bundle", {}, c.max, sink);
        if (!c.fault) {
            ASSERT_TRUE(got);
            EXPECT_EQ(sink.bytes, bundle);
            EXPECT_EQ(sink.stated, bundle.size());
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), *c.fault);
            // For an error or a redirect the sink must not see a single byte, or an error page
            // could be taken for the file.
            if (c.status != 200) {
                EXPECT_EQ(sink.bytes, "");
            }
            // After a fault in a 200 reply the sink may already hold the start of the body. Only
            // its size is bounded, by the smaller of the two limits, so a caller must not treat
            // those bytes as a finished download.
            EXPECT_LE(sink.bytes.size(), std::min<std::uint64_t>(c.max, c.refuse_past));
        }
    }
    Chunks nowhere;
    // A refused connection and a plain HTTP address off this machine both come back as failed;
    // unlike send_once, download does not say whether the request left.
    EXPECT_EQ(t.download("http://127.0.0.1:" + std::to_string(closed_port()) + "/b", {}, 10, nowhere),
              std::unexpected(ExchangeFault::failed));
    EXPECT_EQ(t.download("http://192.0.2.1/b", {}, 10, nowhere), std::unexpected(ExchangeFault::failed));
}

TEST(Transport, TwoHundredFiftySubjectsTakeThreePagesAndAnEmptyOneOverTheFake) {
    FakePlatform fake;
    fake.edit([](provider::testing::FakeStudio& s) {
        s.access_tokens.insert("tok");
        s.page_seed.reset();  // every page but the last full
        s.jobs.push_back(provider::testing::FakeJob{7, "Oak", "oak", "published", {}, {}, {}});
        // Odd numbers go to group 3a and even ones to 3b. The ids run in order from 1, so the
        // first subject of the roster must be Given1.
        for (int i = 1; i <= 250; ++i)
            s.subjects[7].push_back(provider::testing::FakeSubject{i, "Given" + std::to_string(i), "Family", "Oak",
                                                                   i % 2 ? "3a" : "3b", ""});
    });
    // The base ends in a slash on purpose. The target compared at the end has a single slash after
    // /v4, so joining the base and the path must not double it.
    auto client = provider::GotPhoto::at(fake.base() + "/");
    auto t = transport();
    provider::SubjectPull pull(Job{JobId{7}, "Oak", "oak", JobStatus::live, {}, {}, {}, {}}, 1, 100);
    while (auto request = pull.request(client, "tok")) ASSERT_TRUE(pull.accept(client, t.fetch(*request)));
    // With full pages the 250 rows come as 100, 100 and 50. The short third page does not end the
    // pull; only an empty one does, which costs the fourth request.
    EXPECT_EQ(fake.request_count(), 4u);  // three pages, then the empty one
    auto roster = pull.roster(client);
    ASSERT_TRUE(roster);
    EXPECT_EQ(roster->subjects.size(), 250u);
    EXPECT_EQ(roster->subjects[0].given_name, "Given1");
    // Index 2 is the third request, hence page=3. The bars between field names must travel as %7C,
    // because the fake refuses them unencoded.
    EXPECT_EQ(fake.requests()[2].target,
              "/v4/jobs/7/subjects?fields=id%7Cfirst_name%7Clast_name%7Cinstitution%7Cgroup%7Cteacher%7Cidentifier"
              "&sort=id&page=3&limit=100");
}

TEST(Transport, TheFakeAnswersWhatItIsTold) {
    FakePlatform fake;
    fake.edit([](provider::testing::FakeStudio& s) {
        s.access_tokens.insert("tok");
        s.accounts = {12};
    });
    auto client = provider::GotPhoto::at(fake.base());
    auto t = transport();
    // The fake knows only "tok", so another token must surface as a need to sign in, not as a
    // general failure.
    EXPECT_EQ(client.parse_accounts(t.fetch(client.accounts_request("stale"))).error().kind(),
              provider::ProviderError::Kind::needs_sign_in);
    // Garbage and the status set below each apply to a single request: after both have been used
    // up, the last call gets the real account list again with no reset in between.
    fake.answer_garbage();
    EXPECT_EQ(client.parse_accounts(t.fetch(client.accounts_request("tok"))).error().kind(),
              provider::ProviderError::Kind::unreadable);
    fake.answer_status(500);
    EXPECT_EQ(client.parse_accounts(t.fetch(client.accounts_request("tok"))).error().kind(),
              provider::ProviderError::Kind::unavailable);
    EXPECT_EQ(client.parse_accounts(t.fetch(client.accounts_request("tok"))), (std::vector<StudioId>{{12}}));
}

TEST(Transport, TheFakeRefusesWhatThePlatformWouldAndSaysWhy) {
    FakePlatform fake;
    fake.edit([](provider::testing::FakeStudio& s) {
        s.access_tokens.insert("tok");
        s.jobs.push_back(provider::testing::FakeJob{7, "Oak", "oak", "published", {}, {}, {}});
    });
    const provider::HeaderPairs api{{"Accept", "application/json"}, {"Authorization", "Bearer tok"}};
    const provider::HeaderPairs form{{"Content-Type", "application/x-www-form-urlencoded"},
                                     {"Accept", "application/json"}};
    const std::string rest = "&client_id=desk&client_secret=s";
    struct Case {
        const char* what;
        provider::ProviderRequest request;
        const char* error;  // the token endpoint's, or "" for the API
    };
    // Grants sent to the token endpoint must name their fault in an error body, while API reads
    // only need the status. The reads go wrong in small ways, such as a raw bar, a missing limit
    // or a page size of 101 where 100 is the most allowed.
    const Case cases[] = {
        {"fields out of order",
         {provider::Method::post, fake.token_url(), form,
          "grant_type=refresh_token&scope=core.jobs.read+core.jobs.write&refresh_token=r" + rest},
         "invalid_request"},
        {"another scope",
         {provider::Method::post, fake.token_url(), form, "grant_type=refresh_token&refresh_token=r&scope=all" + rest},
         "invalid_scope"},
        {"another grant",
         {provider::Method::post, fake.token_url(), form, "grant_type=client_credentials" + rest},
         "unsupported_grant_type"},
        {"a space sent as %20",
         {provider::Method::post, fake.token_url(), form,
          "grant_type=refresh_token&refresh_token=r&scope=core.jobs.read%20core.jobs.write" + rest},
         "invalid_request"},
        {"no Accept",
         {provider::Method::get, fake.base() + "/jobs/7?fields=id%7Cstatus", {{"Authorization", "Bearer tok"}}, {}},
         ""},
        {"a bar not encoded", {provider::Method::get, fake.base() + "/jobs/7?fields=id|status", api, {}}, ""},
        {"another sort",
         {provider::Method::get,
          fake.base() + "/jobs/7/galleries?fields=id%7Cname%7Cjob_wide&sort=name&page=1&limit=100",
          api,
          {}},
         ""},
        {"no limit",
         {provider::Method::get,
          fake.base() +
              "/jobs/7/subjects?fields=id%7Cfirst_name%7Clast_name%7Cinstitution%7Cgroup%7Cteacher%7Cidentifier"
              "&sort=id&page=1",
          api,
          {}},
         ""},
        {"a page of more than 100",
         {provider::Method::get,
          fake.base() +
              "/jobs/7/subjects?fields=id%7Cfirst_name%7Clast_name%7Cinstitution%7Cgroup%7Cteacher%7Cidentifier"
              "&sort=id&page=1&limit=101",
          api,
          {}},
         ""},
        {"codes of another type",
         {provider::Method::get,
          fake.base() + "/passwords?job_id=7&type=all&fields=id%7Csubject_id%7Ctype%7Cactive&sort=id&page=1&limit=100",
          api,
          {}},
         ""},
    };
    auto t = transport();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const provider::ProviderReply reply = t.fetch(c.request);
        EXPECT_EQ(reply.status, 400);
        if (*c.error) {
            EXPECT_EQ(reply.body, std::string(R"({"error":")") + c.error + "\"}");
        }
        // Taking the violations also clears them, so one per case is expected each time round and
        // a leftover would fail the following case.
        EXPECT_EQ(fake.take_violations().size(), 1u);
    }
    // A User-Agent of another form is refused on any route.
    auto other = Transport::make("curl/8", TransportLimits{std::chrono::seconds(10), std::chrono::seconds(10)}).value();
    EXPECT_EQ(other.fetch(provider::GotPhoto::at(fake.base()).accounts_request("tok")).status, 400);
    EXPECT_EQ(fake.take_violations().size(), 1u);
    // A route the platform does not have, or a method it does not take there.
    for (const provider::ProviderRequest& lost :
         {provider::ProviderRequest{provider::Method::get, fake.base() + "/galleries/9", api, {}},
          provider::ProviderRequest{provider::Method::post, fake.base() + "/jobs/7", api, "{}"}}) {
        SCOPED_TRACE(lost.url);
        // A lost route answers 404 rather than 400 but is still recorded as a violation, so a test
        // that strays off the known routes can notice it.
        EXPECT_EQ(t.fetch(lost).status, 404);
        EXPECT_EQ(fake.take_violations().size(), 1u);
    }
    // A well-formed grant from a client the platform does not know.
    const provider::ProviderReply stranger =
        t.fetch({provider::Method::post, fake.token_url(), form,
                 "grant_type=refresh_token&refresh_token=r&scope=core.jobs.read+core.jobs.write"
                 "&client_id=desk&client_secret=wrong"});
    EXPECT_EQ(stranger.status, 401);
    EXPECT_EQ(stranger.body, R"({"error":"invalid_client"})");
    EXPECT_TRUE(fake.take_violations().empty());
}

TEST(Transport, TheFakeRefusesTheBodiesThePlatformWould) {
    FakePlatform fake;
    fake.edit([](provider::testing::FakeStudio& s) {
        s.access_tokens.insert("tok");
        s.jobs.push_back(provider::testing::FakeJob{7, "Oak", "oak", "published", {}, {}, {}});
        s.jobs.push_back(provider::testing::FakeJob{8, "Elm", "elm", "published", {}, {}, {}});
        s.albums.push_back(provider::testing::FakeAlbum{9, 7, "3a", false});
        s.passwords.push_back(provider::testing::FakePassword{31, 7, "AB12", 1});
    });
    auto client = provider::GotPhoto::at(fake.base());
    auto t = transport();
    const provider::HeaderPairs json{
        {"Accept", "application/json"}, {"Authorization", "Bearer tok"}, {"Content-Type", "application/json"}};
    const std::string jpeg = "\xFF\xD8\xFF photo \xFF\xD9";
    // The eight signature bytes that open every PNG, followed by the name of its first chunk.
    // Together with the JPEG bytes above, it lets the cases pair a declared type with content of
    // the other kind.
    const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "IHDR";
    // An empty file name or type leaves that piece out of the part's headers, which is how a plain
    // field differs from a file.
    struct Part {
        std::string name, file_name, type, content;
    };
    // Takes the parts as a free list, unlike multipart(), so a case can reorder, drop or replace
    // them. The request around them stays well formed, which leaves the parts as the thing being
    // refused.
    auto upload = [&](const std::string& path, const std::vector<Part>& parts) {
        std::string body;
        for (const Part& p : parts) {
            body += "--zev-b\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
            if (!p.file_name.empty()) body += "; filename=\"" + p.file_name + "\"";
            body += "\r\n";
            if (!p.type.empty()) body += "Content-Type: " + p.type + "\r\n";
            body += "\r\n" + p.content + "\r\n";
        }
        body += "--zev-b--\r\n";
        StringBody streamed("multipart/form-data; boundary=zev-b", body);
        return t.post(fake.base() + path, {{"Accept", "application/json"}, {"Authorization", "Bearer tok"}}, streamed);
    };
    // The well-formed parts, in the order the platform wants: type, gallery_id, order, file. The
    // cases below depart from this sequence.
    const Part type{"type", "", "", "individual"}, album{"gallery_id", "", "", "9"}, order{"order", "", "", "1"},
        file{"file", "a.jpg", "image/jpeg", jpeg};
    struct Case {
        const char* what;
        std::function<provider::ProviderReply()> send;
    };
    auto post = [&](std::string path, std::string body) {
        // Nothing is sent yet; the request goes out when the loop calls the result. Path and body
        // are captured by copy because they are parameters and end with this call, while the
        // transport, the fake and the headers outlive the cases and are held by reference.
        return [&t, &fake, &json, path, body] {
            return t.fetch({provider::Method::post, fake.base() + path, json, body});
        };
    };
    std::string long_name;
    // The limit counts characters, not bytes: 121 of this letter are refused here, while 120 of
    // them, already 240 bytes in UTF-8, are accepted near the end of the test.
    for (int i = 0; i < 121; ++i) long_name += "\u00e9";
    // Some faults would slip past a loose reader. A JSON parser commonly keeps just one of two
    // equal keys, a job_id sent as text looks like the number, and a photo id with a capital
    // letter still looks like a valid one. The upload cases cover order, missing fields, zero
    // values and content that does not match its declared type.
    const Case cases[] = {
        {"an album without job_id", post("/jobs/7/galleries", R"({"name":"3a"})")},
        {"an album named twice", post("/jobs/7/galleries", R"({"name":"3a","job_id":7,"name":"3b"})")},
        {"an album name holding a slash", post("/jobs/7/galleries", R"({"name":"3a/3b","job_id":7})")},
        {"an album name of 121 characters", post("/jobs/7/galleries", R"({"name":")" + long_name + R"(","job_id":7})")},
        {"a filing of a photo id in capitals",
         post("/passwords/31/photos", R"([{"photo_id":"0000000A-0000-4000-8000-000000000001"}])")},
        {"an upload into album 0", [&] { return upload("/photos", {type, {"gallery_id", "", "", "0"}, order, file}); }},
        {"an upload at order 0", [&] { return upload("/photos", {type, album, {"order", "", "", "0"}, file}); }},
        {"an album's job_id as text", post("/jobs/7/galleries", R"({"name":"3a","job_id":"7"})")},
        {"an album with another job's id", post("/jobs/7/galleries", R"({"name":"3a","job_id":8})")},
        {"an album with a blank name", post("/jobs/7/galleries", R"({"name":"  ","job_id":7})")},
        {"a filing of no photo", post("/passwords/31/photos", "[]")},
        {"a filing of two photos", post("/passwords/31/photos", R"([{"photo_id":"a"},{"photo_id":"b"}])")},
        {"a filing with another key", post("/passwords/31/photos", R"([{"photo_id":"a","order":1}])")},
        {"a filing of an object", post("/passwords/31/photos", R"({"photo_id":"a"})")},
        {"a filing's id as a number", post("/passwords/31/photos", R"([{"photo_id":1}])")},
        {"upload fields out of order", [&] { return upload("/photos", {album, type, order, file}); }},
        {"an upload without type", [&] { return upload("/photos", {album, order, file}); }},
        {"an upload without order", [&] { return upload("/photos", {type, album, file}); }},
        {"the file part not last", [&] { return upload("/photos", {type, album, file, order}); }},
        {"an upload of another type",
         [&] { return upload("/photos", {{"type", "", "", "portrait"}, album, order, file}); }},
        {"an order that is not a number",
         [&] { return upload("/photos", {type, album, {"order", "", "", "x"}, file}); }},
        {"a file under another name",
         [&] { return upload("/photos", {type, album, order, {"photo", "a.jpg", "image/jpeg", jpeg}}); }},
        {"a JPEG sent as a PNG",
         [&] { return upload("/photos", {type, album, order, {"file", "a.png", "image/png", jpeg}}); }},
        {"a PNG sent as a JPEG",
         [&] { return upload("/photos", {type, album, order, {"file", "a.jpg", "image/jpeg", png}}); }},
        {"a file that is no photo",
         [&] { return upload("/photos", {type, album, order, {"file", "a.jpg", "image/jpeg", "text"}}); }},
        {"a replace with a field", [&] { return upload("/photos/x/replace", {order, file}); }},
        {"a replace of a JPEG sent as a PNG",
         [&] { return upload("/photos/x/replace", {{"file", "a.png", "image/png", jpeg}}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const provider::ProviderReply reply = c.send();
        // Bad bodies answer 422 with a message, unlike the 400 that bad queries and grants get, so
        // the two kinds of refusal stay distinguishable.
        EXPECT_EQ(reply.status, 422);
        EXPECT_TRUE(reply.body.starts_with(R"({"message":")")) << reply.body;
        EXPECT_EQ(fake.take_violations().size(), 1u);
    }
    auto studio = fake.studio();
    // A refusal must leave no trace: the only album is the seeded one, and no photo or filing has
    // appeared.
    EXPECT_EQ(studio.albums.size(), 1u);
    EXPECT_TRUE(studio.photos.empty());
    EXPECT_TRUE(studio.filings[31].empty());

    // What the client builds goes through.
    auto made = client.read_resource_id(t.fetch(client.album_create_request("tok", JobId{7}, "3b")));
    ASSERT_TRUE(made);
    std::string longest;
    for (int i = 0; i < 120; ++i) longest += "\xc3\xa9";
    EXPECT_TRUE(client.read_resource_id(t.fetch(client.album_create_request("tok", JobId{7}, longest))));
    // The steps from here depend on each other: the upload creates the photo, its id is needed for
    // the replace, and the filing uses the same id afterwards. The photo starts as a PNG and is
    // replaced by a JPEG, so a replacement may change the format while the id stays valid.
    EXPECT_EQ(upload("/photos", {type, album, order, {"file", "b.png", "image/png", png}}).status, 201);
    const std::string id = fake.studio().photos.at(0).id;
    EXPECT_EQ(upload("/photos/" + id + "/replace", {file}).status, 200);
    EXPECT_EQ(t.fetch(client.filing_request("tok", provider::PasswordId{31}, *provider::PhotoId::parse(id))).status,
              201);
    EXPECT_EQ(fake.studio().filings[31], std::vector<std::string>{id});
    // The valid requests add no violation, which shows that the strict checks above do not also
    // catch what the client itself builds.
    EXPECT_TRUE(fake.take_violations().empty());
}

TEST(Transport, TheFakeServesPagesOfVaryingSizeTheSameEachTimeAsked) {
    FakePlatform fake;
    fake.edit([](provider::testing::FakeStudio& s) {
        s.access_tokens.insert("tok");
        s.jobs.push_back(provider::testing::FakeJob{7, "Oak", "oak", "published", {}, {}, {}});
        // The page seed is left as it is here, unlike in the 250-subject test that resets it, so
        // the pages vary in size.
        for (int i = 1; i <= 1000; ++i)
            s.subjects[7].push_back(provider::testing::FakeSubject{i, "Given", "Family", "Oak", "3a", ""});
    });
    auto client = provider::GotPhoto::at(fake.base());
    auto t = transport();
    // Starts a new pull at the wanted page so that any page can be asked for on its own and more
    // than once. The reply is only counted, never accepted, so the pull does not move on.
    auto rows_of = [&](std::uint32_t page) {
        provider::SubjectPull pull(Job{JobId{7}, "Oak", "oak", JobStatus::live, {}, {}, {}, {}}, page, 100);
        auto reply = t.fetch(*pull.request(client, "tok"));
        return nlohmann::json::parse(reply.body).size();
    };
    std::vector<std::size_t> sizes;
    std::size_t total = 0;
    // Pages before the last hold at least 50 rows, so 1000 rows need at most 20 pages. The bound
    // of 30 only stops the loop if the fake serves too few.
    for (std::uint32_t page = 1; total < 1000 && page < 30; ++page) {
        const std::size_t rows = rows_of(page);
        // Asked twice because a page whose size changed between requests would shift the ones
        // after it, and a pull could then skip or repeat rows.
        EXPECT_EQ(rows_of(page), rows);
        EXPECT_LE(rows, 100u);
        // The last page is exempt from the lower bound: with 970 rows already read, it can hold
        // only 30.
        if (total + rows < 1000) {
            EXPECT_GE(rows, 50u);  // a short page that is not the last
        }
        sizes.push_back(rows);
        total += rows;
    }
    EXPECT_EQ(total, 1000u);
    // One page past the end is empty but still answers, and that is the signal a pull needs in
    // order to stop.
    EXPECT_EQ(rows_of(static_cast<std::uint32_t>(sizes.size() + 1)), 0u);
    // Two sizes would prove little, since equal pages with a shorter last one already give two. A
    // third shows that the sizes really vary.
    EXPECT_GT(std::set<std::size_t>(sizes.begin(), sizes.end()).size(), 2u);
    // The pull reads on past short pages to the empty one.
    provider::SubjectPull pull(Job{JobId{7}, "Oak", "oak", JobStatus::live, {}, {}, {}, {}}, 1, 100);
    while (auto request = pull.request(client, "tok")) ASSERT_TRUE(pull.accept(client, t.fetch(*request)));
    EXPECT_EQ(pull.roster(client)->subjects.size(), 1000u);
}

// The figure is a high-water mark for the whole process and never falls, so two readings show how
// far the peak has grown, even if the memory was freed in between. Linux reports it in units of
// 1024 bytes, hence the factor.
std::uint64_t peak_resident() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

TEST(Transport, AnEndlessReplyIsCutOffAtTheReplyLimit) {
    testing::EndlessReply endless;
    auto t = transport();
    // Read after the server and the transport exist, so their own setup is not charged to the
    // replies.
    const std::uint64_t before = peak_resident();

    auto performed = t.perform(true, endless.url(), {}, "");
    ASSERT_FALSE(performed);
    EXPECT_EQ(performed.error(), ExchangeFault::too_large);
    EXPECT_EQ(message(performed.error()), "the server's reply ran past the size this client accepts and was cut off");
    // The request reached the server: a grant cut off may have been made.
    EXPECT_EQ(t.send_once(false, endless.url(), {}, "grant_type=refresh_token").error(), SendFailure::outcome_unknown);
    EXPECT_EQ(t.fetch(provider::ProviderRequest{provider::Method::get, endless.url(), {}, std::nullopt}),
              provider::ProviderReply{});
    // The upload itself is small and sound; what fails the post is the size of the reply, so the
    // limit holds for uploads as well.
    StringBody body("application/octet-stream", "photo bytes");
    EXPECT_EQ(t.post(endless.url(), {}, body), provider::ProviderReply{});

    // The four are perform, send_once, fetch and post. The wait is needed because the client hangs
    // up first and the server may note the end of a reply a little later.
    EXPECT_TRUE(zev::spin_until([&] { return endless.answered() == 4; }));
    // More than four limits' worth must have been sent in total, which shows that the replies
    // really ran past the limit and did not end early for another reason.
    EXPECT_GT(endless.bytes_sent(), 4 * reply_max_bytes);
    // Each reply held at most the limit; without one, ten seconds of loopback
    // bytes would be gigabytes.
    EXPECT_LT(peak_resident() - before, std::uint64_t{256} << 20);
}

}  // namespace
}  // namespace zev::net
