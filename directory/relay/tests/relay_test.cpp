/*
 * Runs the mailbox reading against a fake relay and a real temporary directory, so requests,
 * replies and the files written are checked together. The first tests cover credentials and the
 * request's exact text without a relay. The RelayPull fixture then scripts the relay's answers,
 * runs a pass and looks at the report, the asks the fake recorded and the stored state. Passes
 * within one test share the directory and the fake, so later ones resume from what earlier ones
 * stored and ask counts add up across them.
 */
#include "directory/relay/relay.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "directory/tests/support/fake_zev.hpp"
#include "net/tests/support/manual_clock.hpp"
#include "store/fs/tests/support/temp_dir.hpp"
#include "store/peers/peer_journals.hpp"

namespace zev::relay {
namespace ZEV_TEST_FILE {

using directory_testing::FakeZev;
using directory_testing::mailbox_page;
using directory_testing::MailboxAnswer;
using directory_testing::MailboxAsk;

// A fixed seed gives the same key, and so the same device id, on each call and each run.
device::DeviceSigningKey test_key() {
    std::array<std::uint8_t, 32> seed{};
    seed.fill(7);
    return std::move(device::DeviceSigningKey::from_seed(seed).value());
}

TEST(DeviceCredentials, RefusesIdsThatWouldNotGoInAHeader) {
    const auto key = test_key();
    // The cases meet the length limit on both sides, 128 and 129 bytes, and the character range
    // just past its top with 0x7f. A space passes inside the id but not at either end.
    const struct {
        std::string id;
        bool accepted;
    } cases[] = {
        {key.public_key().encoded(), true},
        {std::string(128, 'a'), true},
        {"a b", true},
        {"", false},
        {std::string(129, 'a'), false},
        {"a\nb", false},
        {"caf\xc3\xa9", false},
        {" a", false},
        {"a ", false},
        {std::string("a\x7f", 2), false},
    };
    for (const auto& c : cases) EXPECT_EQ(DeviceCredentials::make(c.id, key).has_value(), c.accepted) << c.id;
}

TEST(RelayRequest, SignsTheMessageAndCarriesTheDeviceHeaders) {
    const auto key = test_key();
    const auto credentials = DeviceCredentials::make("dev", key).value();
    const relay::Mailbox mailbox{"gotphoto", StudioId{3}, JobId{7}};
    EXPECT_EQ(relay::page_message(mailbox, credentials, "c 1", 42), "zev-relay-page.v1|gotphoto|3|7|dev|c 1|42");
    // These two bytes are picked for their bits: 111110, 111111 and 1111 padded to 111100 are 62,
    // 63 and 60, which gives "-_8". It shows both URL-safe characters and the missing padding.
    const std::array<std::uint8_t, 2> signature{0xfb, 0xff};
    // The base ends in a slash, and the URL expected below has a single one before "mailbox".
    const auto request = relay::page_request("http://relay/", mailbox, credentials, "c 1/+", 42, signature).value();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.url, "http://relay/mailbox/gotphoto/3/7?after=c%201%2F%2B");
    EXPECT_EQ(request.headers,
              (std::vector<std::pair<std::string, std::string>>{{"Accept", "application/json"},
                                                                {"Zev-Device-Key", key.public_key().encoded()},
                                                                {"Zev-Device-Id", "dev"},
                                                                {"Zev-Sent-At-Ms", "42"},
                                                                {"Zev-Signature", "-_8"}}));
    // The capitals and the slash in the provider would alter the path, so no request is made at
    // all.
    EXPECT_FALSE(
        relay::page_request("http://relay", {"Got/Photo", StudioId{3}, JobId{7}}, credentials, "", 1, signature));
}

// key_ has to stay declared before credentials_: members are built in that order, and the
// credentials keep a pointer to key_ for as long as they live.
class RelayPull : public ::testing::Test {
protected:
    RelayPull() : key_(test_key()), credentials_(DeviceCredentials::make(key_.public_key().encoded(), key_).value()) {}

    // For tests that expect the pull to open. If it doesn't, the test is marked failed and goes on
    // with an empty report; tests about opening use pull_or_not.
    relay::PullReport pull() {
        auto report = pull_or_not();
        EXPECT_TRUE(report.has_value());
        return report.value_or(relay::PullReport{});
    }
    std::expected<relay::PullReport, peers::PullNotOpened> pull_or_not() {
        return relay::pull_mailbox(dir_.path(), mailbox_, credentials_, fake_.base(), sender_, clock_);
    }
    static MailboxAnswer error(int status, const std::string& body) { return {status, body}; }

    fs::testing::TempDir dir_;
    FakeZev fake_;
    directory_testing::HttplibSender sender_;
    device::DeviceSigningKey key_;
    DeviceCredentials credentials_;
    relay::Mailbox mailbox_{"gotphoto", StudioId{3}, JobId{7}};
    ::zev::net::testing::ManualClock clock_;
};

TEST_F(RelayPull, AnEmptyMailboxReportsNothing) {
    const auto report = pull();
    EXPECT_EQ(json::write_compact(relay::to_json(report)),
              R"({"peers":0,"appended":0,"frozen":0,"rows":0,"resumeWasWhole":true,"endedAtThePageCeiling":false,)"
              R"("stranded":[],"refusal":null})");
    EXPECT_EQ(fake_.mailbox_asks().size(), 1u);
    EXPECT_TRUE(fake_.refusals().empty());
}

// A row here gives device, generation, batch, start and bytes. "a0" is 2 bytes long, so batch 1 of
// the same device starts at 2. The fake picks its page by the cursor asked for, so the pages come
// in order just when each "next" is sent back.
TEST_F(RelayPull, ProductivePagesAreFiledAndReadBack) {
    fake_.serve_mailbox([](const MailboxAsk& ask) {
        if (ask.after == "") return MailboxAnswer{200, mailbox_page("e1", "p1", false, {{"A", 1, 0, 0, "a0"}})};
        if (ask.after == "p1")
            return MailboxAnswer{200, mailbox_page("e1", "p2", false, {{"A", 1, 1, 2, "a1"}, {"B", 1, 0, 0, "b0"}})};
        return MailboxAnswer{200, mailbox_page("e1", "p3", true, {{"B", 1, 1, 2, "b1"}})};
    });
    const auto report = pull();
    EXPECT_EQ(report.peers, 2u);
    EXPECT_EQ(report.appended, 4u);
    EXPECT_EQ(report.rows, 4u);
    EXPECT_FALSE(report.refusal);
    const auto asks = fake_.mailbox_asks();
    ASSERT_EQ(asks.size(), 3u);
    EXPECT_EQ(asks[2].after, "p2");
    EXPECT_EQ(asks[2].device_id, key_.public_key().encoded());
    const auto journals = peers::peer_journals(dir_.path()).value();
    ASSERT_EQ(journals.size(), 2u);
    EXPECT_EQ(journals[0].vouched_bytes(), "a0a1");
    EXPECT_EQ(journals[1].vouched_bytes(), "b0b1");
    // The last page's cursor is kept although it said caught up, so a later pass starts after p3
    // and not from the beginning.
    EXPECT_EQ(peers::read_pull_state(dir_.path()).value(), (peers::PullState{"e1", "p3"}));
}

TEST_F(RelayPull, CeilingsEndThePassWithoutARefusal) {
    int page = 0;
    fake_.serve_mailbox([&page](const MailboxAsk&) {
        ++page;
        // The epoch changes on every page while the row stays the same, so just the first page
        // brings something new. It leaves the streak at 0 and eight fruitless pages follow, 1 + 8
        // = 9 asks.
        return MailboxAnswer{200, mailbox_page("e" + std::to_string(page), "n", false, {{"A", 1, 0, 0, "a"}})};
    });
    auto report = pull();
    EXPECT_TRUE(report.ended_at_the_page_ceiling);
    EXPECT_FALSE(report.refusal);
    EXPECT_EQ(fake_.mailbox_asks().size(), 1u + relay::MAX_FRUITLESS_PAGES);

    // Endless productive pages: this machine's own rows keep every page busy.
    const std::string own = key_.public_key().encoded();
    int served = 0;
    fake_.serve_mailbox([&](const MailboxAsk&) {
        ++served;
        // The cursor moves on each time, and caught up would first be true on ask 1025, one past
        // the page ceiling.
        return MailboxAnswer{200, mailbox_page("e", std::to_string(served), served > 1024, {{own, 1, 0, 0, "x"}})};
    });
    report = pull();
    EXPECT_TRUE(report.ended_at_the_page_ceiling);
    EXPECT_EQ(served, 1024);
    EXPECT_EQ(report.rows, 1024u);
    // Stopping at the ceiling keeps the progress made: the stored cursor is that of page 1024,
    // where the next pass can go on.
    EXPECT_EQ(peers::read_pull_state(dir_.path()).value()->after, "1024");
}

TEST_F(RelayPull, ClockSkewIsRetriedOnceWithTheRelaysClock) {
    int asked = 0;
    fake_.serve_mailbox([&asked](const MailboxAsk&) {
        if (++asked == 1) return MailboxAnswer{401, R"({"error":"clock_skew","server_time_ms":555000})"};
        return MailboxAnswer{200, mailbox_page("e", "n", true, {})};
    });
    EXPECT_FALSE(pull().refusal);
    auto asks = fake_.mailbox_asks();
    ASSERT_EQ(asks.size(), 2u);
    // The retry asks for the same page again; just the time, and with it the signature, differs.
    EXPECT_EQ(asks[1].after, asks[0].after);
    EXPECT_EQ(asks[1].sent_at_ms, 555000);

    fake_.serve_mailbox(
        [](const MailboxAsk&) { return MailboxAnswer{401, R"({"error":"clock_skew","server_time_ms":555000})"}; });
    EXPECT_EQ(pull().refusal, relay::PullRefusal::worth_asking_again);
    // Two asks came from the first pass and two from this one: the first attempt and its single
    // retry, both answered with a skew.
    EXPECT_EQ(fake_.mailbox_asks().size(), 4u);
}

TEST_F(RelayPull, EveryRefusalGetsItsWord) {
    using relay::PullRefusal;
    // The codes decide, so the statuses vary freely. The first case has a skew without a time and
    // gets no retry; the 200 cases are a page that lacks fields and a body that is not JSON; the
    // unknown code with 418 shows that what isn't recognised stays worth asking again.
    const struct {
        int status;
        std::string body;
        PullRefusal refusal;
    } cases[] = {
        {401, R"({"error":"clock_skew"})", PullRefusal::worth_asking_again},
        {429, R"({"error":"rate_limited"})", PullRefusal::worth_asking_again},
        {429, "", PullRefusal::worth_asking_again},
        {503, R"({"error":"service_unavailable"})", PullRefusal::worth_asking_again},
        {502, "<html>", PullRefusal::worth_asking_again},
        {418, R"({"error":"something_new"})", PullRefusal::worth_asking_again},
        {200, R"({"epoch":"e","rows":[]})", PullRefusal::worth_asking_again},
        {200, "garbage", PullRefusal::worth_asking_again},
        {400, R"({"error":"malformed_request"})", PullRefusal::refused_outright},
        {400, R"({"error":"digest_mismatch"})", PullRefusal::refused_outright},
        {403, R"({"error":"device_removed"})", PullRefusal::refused_outright},
        {409, R"({"error":"duplicate_batch_index"})", PullRefusal::refused_outright},
        {413, R"({"error":"batch_too_large"})", PullRefusal::refused_outright},
        {426, R"({"error":"update_required"})", PullRefusal::the_app_must_be_updated},
    };
    for (const auto& c : cases) {
        fake_.serve_mailbox([&c](const MailboxAsk&) { return MailboxAnswer{c.status, c.body}; });
        const auto report = pull();
        ASSERT_TRUE(report.refusal) << c.body;
        EXPECT_EQ(relay::word(*report.refusal), relay::word(c.refusal)) << c.status << " " << c.body;
    }
    fake_.go_down();
    EXPECT_EQ(pull().refusal, PullRefusal::worth_asking_again);
}

// One pass with three kinds of row that can't simply be appended: a gap in the batches, a start
// that doesn't fit the file, and a device name that would lead out of the peers directory.
TEST_F(RelayPull, StrandedFrozenAndRefusedRowsAreReported) {
    fake_.serve_mailbox([](const MailboxAsk& ask) {
        if (ask.after == "")
            return MailboxAnswer{
                200,
                mailbox_page("e", "p1", false, {{"A", 1, 0, 0, "a0"}, {"B", 1, 0, 0, "b0"}, {"../x", 1, 0, 0, "x"}})};
        // A skips batch 1; B's batch 1 starts past its file's end.
        return MailboxAnswer{200, mailbox_page("e", "p2", true, {{"A", 1, 2, 4, "a2"}, {"B", 1, 1, 9, "b1"}})};
    });
    const auto report = pull();
    // Rows counts all five received, 3 + 2, while just a0 and b0 are appended. B freezes because
    // its file is 2 bytes long and the row claims to start at 9. The refused "../x" is not counted
    // as a peer.
    EXPECT_EQ(report.peers, 2u);
    EXPECT_EQ(report.appended, 2u);
    EXPECT_EQ(report.frozen, 1u);
    EXPECT_EQ(report.rows, 5u);
    // The index named is the missing batch, 1, not the batch 2 that arrived too early.
    EXPECT_EQ(report.stranded, (std::vector<peers::StrandedPeer>{{"A", 1}}));
    EXPECT_EQ(json::write_compact(relay::to_json(report)).find(R"("stranded":[{"deviceId":"A","batchIndex":1}])") !=
                  std::string::npos,
              true);
    // Both places "../x" could lead to are looked at: one level up from the peers directory and
    // one level up from the job directory.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "x.state"));
    EXPECT_FALSE(std::filesystem::exists(dir_.path().parent_path() / "x.state"));
}

// A batch index past what the page's whole numbers hold reads as the
// largest they hold, not as a negative number.
TEST(RelayReport, AStrandedBatchIndexPastTheSignedRangeIsHeldAtItsTop) {
    relay::PullReport report;
    // 2^63 is the smallest index the signed type can't hold and the other is the largest there is,
    // so the two take both ends of the range that gets clamped.
    report.stranded = {{"A", std::numeric_limits<std::uint64_t>::max()}, {"B", std::uint64_t{1} << 63}};
    EXPECT_NE(json::write_compact(relay::to_json(report))
                  .find(R"("stranded":[{"deviceId":"A","batchIndex":9223372036854775807},)"
                        R"({"deviceId":"B","batchIndex":9223372036854775807}])"),
              std::string::npos);
}

TEST_F(RelayPull, StoreFaultsAndHeldOrDamagedStores) {
    fake_.serve_mailbox(
        [](const MailboxAsk&) { return MailboxAnswer{200, mailbox_page("e", "p1", true, {{"A", 1, 0, 0, "a0"}})}; });
    // A directory with something in it stands where A's journal file belongs, so the file can't be
    // written there.
    std::filesystem::create_directories(dir_ / "peers/A.1.journal/in-the-way");
    EXPECT_EQ(pull().refusal, relay::PullRefusal::could_not_be_stored);
    // The cursor must not be stored when the row was not, or the next pass would ask after p1 and
    // A's batch would be lost.
    EXPECT_EQ(peers::read_pull_state(dir_.path()).value(), std::nullopt);
    std::filesystem::remove_all(dir_ / "peers/A.1.journal");

    EXPECT_FALSE(pull().refusal);
    // The journal now has five bytes more than the two that were filed, as after a write cut
    // short. The next pass drops them, and says so through resume_was_whole.
    fs::testing::spit(dir_ / "peers/A.1.journal", "a0-torn");
    EXPECT_FALSE(pull().resume_was_whole);
    EXPECT_EQ(fs::testing::slurp(dir_ / "peers/A.1.journal"), "a0");

    const auto asked = fake_.mailbox_asks().size();
    // The holder has to stay alive through the next pass, since it is what keeps the job taken. It
    // opens under another device id, so what is held is the job's directory, whoever asks.
    auto holder = peers::MailboxPull::open(dir_.path(), "other");
    ASSERT_TRUE(holder.has_value());
    const auto held = pull_or_not();
    ASSERT_FALSE(held.has_value());
    EXPECT_EQ(relay::word(held.error().kind), "already-being-read");
    // The pass gives up before its first request, so the relay sees nothing of it.
    EXPECT_EQ(fake_.mailbox_asks().size(), asked);
}

}  // namespace
}  // namespace zev::relay
