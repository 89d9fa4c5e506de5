/*
 * Runs the sending of staged usage reports against a fake service over HTTP and checks what is
 * stored, kept, dropped and printed. A test stages reports in an outbox, may script the service's
 * replies, then calls run, which returns the text written to the error stream. A run with a usable
 * person files the reports under that person's folder, where files_of counts what is left
 * afterwards. The last two tests need no service: they check the parsing of replies and the exact
 * bytes that are signed and posted.
 */
#include "desktop/src/usage/send.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "directory/device/device.hpp"
#include "directory/tests/support/fake_zev.hpp"
#include "session/keychain/tests/support/memory_store.hpp"

namespace zev::usage {
namespace ZEV_TEST_FILE {

namespace fs = std::filesystem;

// The real wall clock, in milliseconds since the Unix epoch: the files' own
// times are set against it.
std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
using directory_testing::FakeZev;
using directory_testing::HttplibSender;
using keychain::testing::MemoryStore;

// The same 32 bytes go into the key store and make the key pair whose public half is enrolled, so
// the service can verify what the run signs.
const std::string seed(32, '\x11');

class SendTest : public ::testing::Test {
protected:
    // The folder name includes the test's name, so tests do not share files. It is cleared first
    // as well as last, because a run that was cut short never reaches TearDown.
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("usage-send-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        store_.put("device.seed", seed);
        auto key =
            device::DeviceSigningKey::from_seed({reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size()});
        zev_.enroll(key->public_key().encoded());
    }
    void TearDown() override { fs::remove_all(root_); }

    // The provider, studio 12, the job and the time 1700 make up the file name: job 1 becomes
    // gotphoto-12-1-1700.json, which the expected messages spell out. ASSERT_TRUE needs a function
    // returning void, and on failure it leaves only this helper.
    void stage(std::int64_t job_id, std::string provider = "gotphoto") {
        JobUsage u;
        u.photos = 3;
        u.photographers = {{"ann", 1, 1, 2, 0, 40}};
        ASSERT_TRUE(outbox_.stage(report(std::move(u), provider, 12, job_id, 1700, Finish::committed())).has_value());
    }
    std::string run(std::optional<std::string> person = "ann") {
        std::ostringstream err;
        // The extra slashes on the base address must be trimmed by the sender, or the requests
        // would miss the service's paths.
        send_usage(SendRun{outbox_, items_, sender_, zev_.base() + "//", std::move(person), err, now_ms()});
        return err.str();
    }
    std::size_t files_of(const std::string& person) const { return reports_in(outbox_.dir() / person).size(); }

    fs::path root_;
    // A placeholder, as root_ is only known in SetUp. Each test on this fixture first points
    // outbox_ into root_.
    Pending outbox_ = Pending::of(fs::temp_directory_path() / "unused");
    // Must stay ahead of items_, which is built from it: members are initialized in the order of
    // their declaration.
    MemoryStore store_;
    keychain::Items items_{store_};
    HttplibSender sender_;
    FakeZev zev_;
};

TEST_F(SendTest, StoresSignedRecordsAndRemovesThem) {
    outbox_ = Pending::of(root_ / "Usage");
    stage(1);
    stage(2, "gotphoto-ø");
    EXPECT_EQ(run(), "");
    const auto records = zev_.usage_records();
    ASSERT_EQ(records.size(), 2U);
    // The comma ends the number, so job 1 cannot be mistaken for job 10 or above.
    EXPECT_NE(records[0].find("\"job_id\":1,"), std::string::npos);
    EXPECT_NE(records[1].find("gotphoto-ø"), std::string::npos);
    EXPECT_TRUE(zev_.refusals().empty());
    EXPECT_EQ(outbox_.count(), 0U);
}

TEST_F(SendTest, WithoutPersonOrDeviceKeyNothingIsSent) {
    outbox_ = Pending::of(root_ / "Usage");
    stage(1);
    EXPECT_EQ(run(std::nullopt), "");
    // A person's id becomes a folder name, so one with a slash is unusable. As with no person at
    // all, the report stays in the unfiled folder.
    EXPECT_EQ(run("not/valid"), "");
    EXPECT_EQ(reports_in(outbox_.unfiled_dir()).size(), 1U);

    // Here the person is valid but the store holds no seed. The run must leave the report pending
    // and must not create a key, since the service would not know it.
    MemoryStore empty;
    keychain::Items no_key(empty);
    std::ostringstream err;
    send_usage(SendRun{outbox_, no_key, sender_, zev_.base(), "ann", err, now_ms()});
    EXPECT_FALSE(empty.item("device.seed").has_value());  // never minted
    EXPECT_TRUE(zev_.usage_records().empty());
    EXPECT_EQ(outbox_.count(), 1U);
}

TEST_F(SendTest, OutcomesDecideWhatStaysAndWhatIsPrinted) {
    outbox_ = Pending::of(root_ / "Usage");
    for (int job = 1; job <= 5; ++job) stage(job);
    // One reply for each of the five jobs, in order, so jobs 1, 3 and 5 stay. A 200 is not enough
    // by itself: the body of job 1 is not the empty value that counts as stored. Job 5 is the
    // last, so the stop itself shows only in the next test.
    zev_.script_usage({
        {200, R"({"a":1})"},                                   // kept, run goes on
        {409, R"({"error":"unusable_record","detail":"x"})"},  // dropped silently
        {500, "<html>oops</html>"},                            // kept, run goes on
        {403, R"({"error":"device_removed"})"},                // dropped silently
        {429, R"({"error":"rate_limited"})"},                  // kept, run stops
    });
    EXPECT_EQ(run(),
              "zev-desktop: usage report gotphoto-12-1-1700.json kept: KeepPending(License(Unreadable))\n"
              "zev-desktop: usage report gotphoto-12-3-1700.json kept: "
              "KeepPending(License(Unrecognized { status: 500 }))\n"
              "zev-desktop: usage report gotphoto-12-5-1700.json kept: KeepPending(License(RateLimited))\n");
    EXPECT_EQ(files_of("ann"), 3U);
    EXPECT_TRUE(zev_.refusals().empty());
}

TEST_F(SendTest, RateLimitStopsTheRunAndNoServiceKeepsEverything) {
    outbox_ = Pending::of(root_ / "Usage");
    stage(1);
    stage(2);
    // The error word decides, not the status: rate_limited under 503 is treated like one under
    // 429.
    zev_.script_usage({{503, R"({"error":"rate_limited"})"}});
    EXPECT_EQ(run(), "zev-desktop: usage report gotphoto-12-1-1700.json kept: KeepPending(License(RateLimited))\n");
    // Only the first report reached the service, yet both are already filed under ann.
    EXPECT_EQ(zev_.usage_records().size(), 1U);
    EXPECT_EQ(files_of("ann"), 2U);

    zev_.go_down();
    // One line for two waiting reports: without a challenge nothing can be signed, so the run ends
    // at the first.
    EXPECT_EQ(run(), "zev-desktop: usage report gotphoto-12-1-1700.json kept: no challenge\n");
    EXPECT_EQ(files_of("ann"), 2U);
}

TEST_F(SendTest, LeavesOtherPeoplesAndNewerFilesAndRemovesDamagedOnes) {
    outbox_ = Pending::of(root_ / "Usage");
    const fs::path ann = outbox_.dir() / "ann";
    fs::create_directories(ann);
    // The temporary stream closes at the end of the statement, so the contents are on disk before
    // the run reads them.
    std::ofstream(ann / "a-bob.json") << filed_contents("bob", "{}");
    std::ofstream(ann / "b-newer.json") << R"({"version":2})";
    // Claims version 1, which this code reads, but names no person. It is removed, while the
    // version 2 file is left for a program that understands it.
    std::ofstream(ann / "c-damaged.json") << R"({"version":1,"record":"{}"})";
    stage(1);
    EXPECT_EQ(run(), "");
    EXPECT_EQ(zev_.usage_records().size(), 1U);
    EXPECT_TRUE(fs::exists(ann / "a-bob.json"));
    EXPECT_TRUE(fs::exists(ann / "b-newer.json"));
    EXPECT_FALSE(fs::exists(ann / "c-damaged.json"));
    EXPECT_FALSE(fs::exists(ann / "gotphoto-12-1-1700.json"));
}

TEST(UsageReply, ParseTable) {
    using Arm = UsageOutcome::Arm;
    struct Case {
        int status;
        const char* body;
        Arm arm;
        const char* debug;
    };
    // Success needs an empty JSON object or array with nothing but white space around it. For
    // other statuses the error word picks the outcome; an unknown word, or one that is not a
    // string, keeps the report and records the status.
    const Case cases[] = {
        {200, "{}", Arm::stored, "Stored"},
        {200, " \r\n[]\t", Arm::stored, "Stored"},
        {200, "", Arm::keep_pending, "KeepPending(License(Unreadable))"},
        {200, "{} x", Arm::keep_pending, "KeepPending(License(Unreadable))"},
        {400, R"({"error":"unusable_record"})", Arm::drop, "Drop(UnusableRecord)"},
        {410, R"({"error":"device_removed"})", Arm::drop, "Drop(License(DeviceRemoved))"},
        {401, R"({"error":"bad_device_proof"})", Arm::keep_pending, "KeepPending(License(BadDeviceProof))"},
        {503, R"({"error":"storage_unavailable"})", Arm::keep_pending, "KeepPending(License(ServiceUnavailable))"},
        {418, R"({"error":"teapot"})", Arm::keep_pending, "KeepPending(License(Unrecognized { status: 418 }))"},
        {502, R"({"error":7})", Arm::keep_pending, "KeepPending(License(Unrecognized { status: 502 }))"},
    };
    for (const Case& c : cases) {
        // The cast is required, as braces do not allow an int variable to narrow to 16 bits.
        const auto outcome = parse_usage({static_cast<std::uint16_t>(c.status), c.body});
        EXPECT_EQ(outcome.arm, c.arm) << c.body;
        EXPECT_EQ(outcome.debug(), c.debug) << c.body;
    }
}

TEST(UsageReply, SignedMessageAndRequestBody) {
    // The signed text joins a fixed prefix, the challenge and the record's SHA-256 in lowercase
    // hex, here the well-known digest of abc.
    EXPECT_EQ(usage_message("c1", "abc"),
              "zev-license-usage.v1|c1|ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const auto request = usage_request("https://x.test///", "c1", "{\"p\":\"ø\"}", "sig");
    EXPECT_EQ(request.url, "https://x.test/license/usage");
    // The record travels as a JSON string, not as a nested object, so its exact text, which the
    // signature covers, survives the trip.
    EXPECT_EQ(request.body, R"({"challenge":"c1","record":"{\"p\":\"ø\"}","signature":"sig"})");
}

}  // namespace
}  // namespace zev::usage
