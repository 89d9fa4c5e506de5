/*
 * Tests verification, the queries on claims and the refresh cycle against a fake service, and then
 * tests that the fake itself turns away malformed requests. claims_for is the common fixture: the
 * verification tests sign it directly, the query tests call its methods, and the refresh tests
 * hand it to the fake to serve. Machine joins a memory keychain, the fake and an HTTP sender, so
 * that one call to refresh_directory runs the request, the check and the storing. Expected counts
 * and instants all derive from that fixture and the two constants below.
 */
#include "directory/colleagues/colleagues.hpp"
#include "directory/service/transport_sender.hpp"

#include <gtest/gtest.h>

#include "directory/device/device.hpp"
#include "directory/tests/support/fake_zev.hpp"
#include "session/keychain/tests/support/memory_store.hpp"

namespace zev::directory {
namespace ZEV_TEST_FILE {

using directory_testing::FakeZev;
using directory_testing::TestServiceKey;
using keychain::Items;
using keychain::testing::MemoryStore;

constexpr std::int64_t issued = 1'700'000'000'000;
// A life of 1'000'000 ms puts the half-life point at exactly issued + 500'000.
constexpr std::int64_t expires = issued + 1'000'000;

Member member(std::string person, std::string name, std::optional<std::int64_t> removed = std::nullopt) {
    return Member{PersonId{std::move(person)}, std::move(name), removed};
}

// The entries are chosen for the lookups. Bob appears twice with the removed entry first, so
// taking the first match would be wrong. Cy has only an ended membership. Dee sits under another
// provider with the same studio id 7, so a lookup that ignored the provider would find her.
DirectoryClaims claims_for(std::string device) {
    DirectoryClaims claims;
    claims.device = DeviceId{std::move(device)};
    claims.own = OwnEntry{PersonId{"person-ann"}, "Ann"};
    claims.issued_at_ms = issued;
    claims.expires_at_ms = expires;
    claims.providers = {
        {"gotphoto",
         {{StudioId{7},
           {member("person-bob", "Bob (left)", issued - 5), member("person-bob", "Bob"), member("person-ann", "Ann")}},
          {StudioId{8}, {member("person-cy", "Cy", issued - 1)}}}},
        {"other", {{StudioId{7}, {member("person-dee", "Dee")}}}},
    };
    return claims;
}

TEST(DirectoryVerification, ChecksTheServiceSignatureAndTheDevice) {
    const auto key = TestServiceKey::from_seed(1);
    const auto stranger = TestServiceKey::from_seed(2);
    const std::string document = directory_testing::document_text(claims_for("p256.me"));
    const DeviceId me{"p256.me"};

    auto good = verify_directory(directory_testing::signed_reply(document, key), key.public_key, me);
    ASSERT_TRUE(good);
    // Comparing the whole value shows that each field, nested lists and removal instants included,
    // survives being written and read back.
    EXPECT_EQ(*good, claims_for("p256.me"));

    std::string tampered = directory_testing::signed_reply(document, key);
    // "Rob" is as long as "Bob" and leaves the JSON well formed, so the signature is the one thing
    // that can fail. The name has no characters that need escaping, so it can be found inside the
    // document string of the reply.
    tampered.replace(tampered.find("Bob (left)"), 3, "Rob");
    struct Case {
        std::string name;
        std::string reply;
        DeviceId device;
        DirectoryFault fault;
    };
    // The cases stop at different stages of verify_directory. "not json" and "no signature" fail
    // on the envelope, the stranger's key and the changed document at the signature, "p256.you" at
    // the device check. The last is signed with the right key, so it passes the signature and
    // fails when the document is read.
    const Case cases[] = {
        {"another key", directory_testing::signed_reply(document, stranger), me, DirectoryFault::bad_signature},
        {"a changed document", tampered, me, DirectoryFault::bad_signature},
        {"another device", directory_testing::signed_reply(document, key), DeviceId{"p256.you"},
         DirectoryFault::other_device},
        {"not json", "{", me, DirectoryFault::unreadable},
        {"no signature", R"({"document":"{}"})", me, DirectoryFault::unreadable},
        {"a signed document of another format",
         directory_testing::signed_reply(R"({"format":"zev-directory.v2"})", key), me, DirectoryFault::unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto verified = verify_directory(c.reply, key.public_key, c.device);
        ASSERT_FALSE(verified);
        EXPECT_EQ(verified.error(), c.fault);
    }
}

TEST(DirectoryClaims, MemberPrefersAStandingMembership) {
    const auto claims = claims_for("p256.me");
    const Member* bob = claims.member("gotphoto", StudioId{7}, PersonId{"person-bob"});
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->display_name, "Bob");
    const Member* cy = claims.member("gotphoto", StudioId{8}, PersonId{"person-cy"});
    ASSERT_NE(cy, nullptr) << "a former member is found when no standing one is";
    EXPECT_EQ(cy->display_name, "Cy");
    // Dee is in studio 7 of "other"; the same studio id under "gotphoto" must not reach her.
    EXPECT_EQ(claims.member("gotphoto", StudioId{7}, PersonId{"person-dee"}), nullptr);
    EXPECT_EQ(claims.member("gotphoto", StudioId{9}, PersonId{"person-bob"}), nullptr);
    EXPECT_NE(claims.member("other", StudioId{7}, PersonId{"person-dee"}), nullptr);
}

TEST(DirectoryClaims, CountsReadingAndWhenItIsDue) {
    const auto claims = claims_for("p256.me");
    // Five entries name four people, as Bob is listed twice. Bob's second entry stands, which
    // leaves Cy as the only former one.
    EXPECT_EQ(claims.counts(), (DirectoryClaims::Counts{4, 1}));
    // Compared as text, so the key names, their order and the bare integers are all pinned.
    EXPECT_EQ(json::write_compact(DirectoryReading::of(claims).to_json()),
              R"({"people":4,"former":1,"issuedAtMs":1700000000000,"expiresAtMs":1700001000000})");
    struct Case {
        std::int64_t now;
        bool due;
    };
    // Pairs of instants on either side of the half-life show that the boundary itself is due; the
    // last two cover the moment of expiry and the time after it.
    const Case cases[] = {
        {issued, false}, {issued + 499'999, false}, {issued + 500'000, true}, {expires, true}, {expires + 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        EXPECT_EQ(claims.due(c.now), c.due);
    }
}

// Members are built in the order declared, so store has to come before items, which is constructed
// from it.
struct Machine {
    MemoryStore store;
    Items items{store};
    FakeZev fake;
    directory_testing::HttplibSender sender;
    ServiceConfig config() const { return ServiceConfig{fake.base(), fake.key().public_key}; }
};

TEST(RefreshDirectory, FetchesKeepsAndThenAnswersWhatIsHeld) {
    Machine m;
    // The device id given here does not matter: the refresh below passes the device check only if
    // the fake puts the asking device's id in its place.
    m.fake.serve(claims_for("ignored"));
    // No device key is filed yet, so held_directory stops before it looks for a directory. The
    // refresh that follows mints the key.
    EXPECT_FALSE(held_directory(m.items, m.fake.key().public_key).claims);

    auto reading = refresh_directory(m.items, m.sender, m.config(), issued + 10);
    ASSERT_TRUE(reading);
    EXPECT_EQ(*reading, (DirectoryReading{4, 1, issued, expires}));
    EXPECT_EQ(m.fake.directory_requests(), 1u);
    EXPECT_TRUE(m.fake.refusals().empty());
    EXPECT_TRUE(m.store.item("directory"));

    auto held = held_directory(m.items, m.fake.key().public_key);
    ASSERT_TRUE(held.claims && held.own);
    EXPECT_EQ(held.own->person, PersonId{"person-ann"});
    // The directory held must name the key that the refresh minted and filed, in its encoded form.
    EXPECT_EQ(held.claims->device.text, device::filed_public_key(m.items).get().value()->encoded());

    // Not yet due: nothing is asked.
    EXPECT_EQ(refresh_directory(m.items, m.sender, m.config(), issued + 20), reading);
    // The count is still one, so the equal reading came from the keychain and not from a second
    // fetch.
    EXPECT_EQ(m.fake.directory_requests(), 1u);

    // Due, and the service is down: what is held.
    m.fake.go_down();
    // One millisecond past expiry the directory is due, so a challenge is attempted; it fails and
    // the old reading is answered.
    EXPECT_EQ(refresh_directory(m.items, m.sender, m.config(), expires + 1), reading);
    EXPECT_TRUE(held_directory(m.items, m.fake.key().public_key).claims) << "an expired directory is still held";
}

TEST(RefreshDirectory, ADirectoryForAnotherDeviceIsNotKept) {
    Machine m;
    // The second argument makes the reply name a device other than the one asking.
    m.fake.serve(claims_for("ignored"), "p256.someone-else");
    EXPECT_FALSE(refresh_directory(m.items, m.sender, m.config(), issued));
    // The request did go out, so the refusal comes from checking the reply, before anything is
    // written.
    EXPECT_EQ(m.fake.directory_requests(), 1u);
    EXPECT_FALSE(m.store.item("directory"));
    // The refresh has filed a device key by now, so this gets past the key lookup and finds no
    // directory item.
    EXPECT_FALSE(held_directory(m.items, m.fake.key().public_key).own);
}

// Repeats the first fetch with the application's own sender. refresh_directory sees only
// service::Sender, so the reading must come out the same.
TEST(RefreshDirectory, TravelsOverTheApplicationsTransport) {
    Machine m;
    m.fake.serve(claims_for("ignored"));
    auto transport = net::Transport::make("zev-test");
    ASSERT_TRUE(transport) << transport.error();
    service::TransportSender sender(*transport);
    auto reading = refresh_directory(m.items, sender, m.config(), issued + 10);
    ASSERT_TRUE(reading);
    EXPECT_EQ(*reading, (DirectoryReading{4, 1, issued, expires}));
    EXPECT_EQ(m.fake.directory_requests(), 1u);
    EXPECT_TRUE(m.fake.refusals().empty()) << "every signature checked out";
}

TEST(FakeZevService, RefusesRequestsTheServiceWouldNotRead) {
    FakeZev fake;
    directory_testing::HttplibSender sender;
    const std::string base = service::trimmed_base(fake.base());
    const std::vector<std::pair<std::string, std::string>> json = service::json_headers();
    const std::vector<std::pair<std::string, std::string>> accept{{"Accept", "application/json"}};
    const std::vector<std::pair<std::string, std::string>> signed_page{
        {"Accept", "application/json"}, {"Zev-Device-Key", "k"}, {"Zev-Device-Id", "k"}, {"Zev-Signature", "s"}};
    // Takes the headers by value, so extending them for one case leaves the shared lists as they
    // were.
    auto with = [](std::vector<std::pair<std::string, std::string>> headers, std::string name, std::string value) {
        headers.emplace_back(std::move(name), std::move(value));
        return headers;
    };
    struct Case {
        const char* what;
        service::Request request;
    };
    // Some of these differ from a good request in form alone: "{ }" is the same JSON object as
    // "{}", the repeated "challenge" has the same value both times, and "AA==" is ordinary base64
    // whose padding is not accepted. The last two cases add the instant to signed_page, so that
    // only the cursor or the instant is at odds.
    const Case cases[] = {
        {"a challenge without Accept",
         {"POST", base + "/enroll/challenge", {{"Content-Type", "application/json"}}, "{}"}},
        {"a challenge sent as text",
         {"POST", base + "/enroll/challenge", with(accept, "Content-Type", "text/plain"), "{}"}},
        {"a challenge whose body is not \"{}\"", {"POST", base + "/enroll/challenge", json, "{ }"}},
        {"a directory request naming a key twice",
         {"POST", base + "/directory", json, R"({"challenge":"c","device_id":"d","signature":"s","challenge":"c"})"}},
        {"a usage report with a padded signature",
         {"POST", base + "/license/usage", json, R"({"challenge":"c","record":"r","signature":"AA=="})"}},
        {"a mailbox page without Accept",
         {"GET", base + "/mailbox/gotphoto/7/9?after=", {{"Zev-Sent-At-Ms", "1"}}, ""}},
        {"a mailbox page without a cursor",
         {"GET", base + "/mailbox/gotphoto/7/9", with(signed_page, "Zev-Sent-At-Ms", "1"), ""}},
        {"a mailbox page sent at no instant",
         {"GET", base + "/mailbox/gotphoto/7/9?after=", with(signed_page, "Zev-Sent-At-Ms", "soon"), ""}},
    };
    std::size_t refused = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const service::Reply reply = sender.send(c.request);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.body, R"({"error":"malformed_request"})");
        // Each request must add exactly one refusal, so a request counted twice or not at all
        // fails at its own case.
        EXPECT_EQ(fake.refusals().size(), ++refused);
    }
    // What the client builds goes through.
    EXPECT_EQ(sender.send(service::enroll_challenge_request(fake.base())).status, 200);
    // A well-formed challenge request leaves the count at the eight refusals above.
    EXPECT_EQ(fake.refusals().size(), refused);
}

}  // namespace
}  // namespace zev::directory
