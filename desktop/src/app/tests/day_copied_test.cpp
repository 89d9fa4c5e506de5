// A picture day copied off its card into a folder and scanned at once, as a
// new user does it: Choose right after the copy, then Write Codes. The
// photos were read before they had settled, and nothing has changed them
// since, so the first Write Codes writes every photo of the plan without a
// rescan, whatever the file system keeps of their change times.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "desktop/src/app/bodies.hpp"
#include "desktop/src/app/commit_bodies.hpp"
#include "desktop/src/app/tests/support/back.hpp"
#include "desktop/src/app/tests/support/day_app.hpp"
#include "desktop/src/ledger/digests.hpp"
#include "desktop/tests/support/day_codes.hpp"
#include "desktop/tests/support/picture_day.hpp"
#include "desktop/tests/support/volume_image.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::app {

using ipc::Answer;

namespace ZEV_TEST_FILE {

using testing::Back;

namespace fsys = std::filesystem;

std::vector<std::uint8_t> read_all(const fsys::path& path) {
    // The file is read in binary as a whole. One that cannot be opened gives an empty vector and
    // no error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool settled_now(const fsys::path& path) {
    struct stat status{};
    // The change time is compared, not the modification time, because a program can set the latter
    // to any value it likes. A path that cannot be examined counts as not settled.
    return ::stat(path.c_str(), &status) == 0 && ledger::settled_before(status.st_ctim, ledger::read_begins());
}

struct Kind {
    const char* name;
    zev::testing::VolumeImage::Kind kind;
};

TEST(DayCopied, AndScannedAtOnceIsWrittenWholeByTheFirstWriteCodes) {
    keychain::testing::PrivateKeyring keyring;
    int mounted = 0;
    // The file systems differ in how finely they keep change times: ext4 has room for the part
    // below a second only in inodes larger than 128 bytes, so the first kind rounds down to whole
    // seconds.
    for (const Kind& k : {Kind{"ext4 with 128-byte inodes", zev::testing::VolumeImage::Kind::ext4_whole_seconds},
                          Kind{"ext4 with 256-byte inodes", zev::testing::VolumeImage::Kind::ext4},
                          Kind{"tmpfs", zev::testing::VolumeImage::Kind::tmpfs}}) {
        SCOPED_TRACE(k.name);
        const auto volume = zev::testing::VolumeImage::mount(k.kind, 64);
        // A kind that cannot be mounted is passed over without failing. The test is skipped only
        // when the count is still zero at the end, so one mounted volume is enough for a result.
        if (!volume) continue;
        ++mounted;
        fs::testing::TempDir tmp;
        const fsys::path data = tmp.path() / "data";
        const fsys::path card = tmp.path() / "card";
        // Only the job's folder lies on the mounted volume; the application's data and the card
        // stay in the temporary directory.
        const fsys::path folder = (*volume)->root() / "Picture day";
        fsys::create_directories(data);
        zev::provider::testing::FakePlatform platform;
        const PlatformSettings settings = app::testing::loopback_settings(platform.base());
        auto session = SessionService::open(data, settings, ::zev::app::desktop_user_agent("1.0"));
        ASSERT_TRUE(session) << session.error();
        Back back;
        auto jobs = JobsService::open(data, *session, settings, "http://127.0.0.1:9");
        back.state->manage(*session);
        back.state->manage(jobs);
        back.state->manage(CommitService::open(jobs));

        // The seed is fixed, so each volume gets a day planned from the same numbers.
        zev::testing::PictureDay day = zev::testing::plan_day({.seed = 13, .subjects = 24, .photos = 96});
        app::testing::take_machine_keys(day, **session);
        app::testing::sign_in_for_day(back, platform, *jobs, day);
        // The card, long written; its photos copied into the job's folder.
        zev::testing::write_day(day, data, card);
        fsys::create_directories(folder);
        std::map<fsys::path, std::vector<std::uint8_t>> originals;
        for (const auto& entry : fsys::directory_iterator(card)) {
            const fsys::path copy = folder / entry.path().filename();
            fsys::copy_file(entry.path(), copy);
            originals[copy] = read_all(copy);
        }
        // This guards the premise: had the photo already settled, the rest would pass without
        // testing a scan made too early. The map is ordered by path, so this is the last photo by
        // name, not necessarily the last one copied.
        EXPECT_FALSE(settled_now(std::prev(originals.end())->first)) << "the scan did not follow the copy at once";

        // Chosen and scanned at once, then Write Codes.
        (void)app::testing::scan_for_commit(*jobs, day, data, folder);
        const std::string on_job = R"({"job":)" + std::to_string(day.job.value) + "}";
        const std::string with_channel =
            R"({"job":)" + std::to_string(day.job.value) + R"(,"progress":"__CHANNEL__:3"})";
        const auto plan = nlohmann::json::parse(back.text("commit_plan", on_job));
        ASSERT_EQ(plan["reading"]["status"], "read") << plan.dump();
        const int to_write = plan["reading"]["detail"]["toWrite"];
        // A plan with few photos would make the counts below prove little, so more than 40 of the
        // 96 must be due for writing.
        EXPECT_GT(to_write, 40) << plan.dump();
        const auto outcome = nlohmann::json::parse(back.text("commit_job", with_channel));
        ASSERT_EQ(outcome["outcome"], "written") << outcome.dump();
        EXPECT_EQ(outcome["detail"]["written"], to_write) << outcome.dump();
        EXPECT_TRUE(outcome["detail"]["refused"].empty()) << outcome.dump();
        std::size_t changed = 0;
        // Each comparison adds one for a photo whose bytes differ from its copy. Equality with the
        // plan's number shows that no photo outside it was touched: if 60 were planned, a 61st
        // changed file would fail here.
        for (const auto& [path, bytes] : originals) changed += read_all(path) != bytes;
        EXPECT_EQ(changed, static_cast<std::size_t>(to_write));
        const auto after = nlohmann::json::parse(back.text("commit_plan", on_job));
        // With everything written, a fresh plan has to find nothing left to do.
        EXPECT_EQ(after["reading"]["detail"]["toWrite"], 0) << after.dump();

        // Put back: every photo holds what it was copied with.
        const auto restored = nlohmann::json::parse(back.text("restore_job", with_channel));
        ASSERT_EQ(restored["outcome"], "restored") << restored.dump();
        EXPECT_TRUE(restored["detail"]["refused"].empty()) << restored.dump();
        // All photos are compared, including those that were never written, so a restore that
        // altered one of them would be noticed.
        for (const auto& [path, bytes] : originals) EXPECT_EQ(read_all(path), bytes) << path;
    }
    if (mounted == 0) GTEST_SKIP() << "no volume of the test's own could be mounted here";
}

}  // namespace ZEV_TEST_FILE
}  // namespace zev::app
