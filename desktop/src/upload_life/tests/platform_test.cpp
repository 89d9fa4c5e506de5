/*
 * Checks how a change between two views of the queue becomes notices and a progress bar. Platform
 * remembers the last view it was given: moved() compares the new one with it and returns the
 * notices to post and the bar change still to draw, and drawn() records what reached the screen.
 * The free functions for sentences, sizes and identifiers are tested directly with tables. An
 * absent view stands for nobody being signed in.
 */
#include <gtest/gtest.h>

#include "desktop/src/upload_life/platform.hpp"

namespace zev::upload::life {
namespace ZEV_TEST_FILE {

using S = StandingSeen;
using State = QueueSeen::State;

// The title follows from the job number, so row(42, 7, ...) leads to a notice titled "Job 42" with
// the identifier upload.42.7.
RowSeen row(std::int64_t job, std::uint32_t press, S standing) {
    return {job, press, "Job " + std::to_string(job), std::move(standing)};
}
ViewSeen view(State state, std::vector<RowSeen> rows, QueueSeen::Stop stop = QueueSeen::Stop::not_kept,
              bool signed_out = false) {
    return {{state, signed_out, stop}, std::move(rows)};
}

TEST(UploadNotices, EndedAndStoppedJobsGiveTheirSentences) {
    struct Case {
        const char* what;
        S now;
        std::string body;
    };
    // A no-break space before the unit keeps number and unit on one line. The escape takes exactly
    // four hex digits, so the G is ordinary text.
    const std::string nb = "\u00A0GB";
    // The first count in Ended is photos to fix and the second photos not uploaded; with {2, 1, 0}
    // the first wins and the other goes unmentioned. 12,350,000,000 bytes round up to 12.4, and
    // the album sentences switch between singular and plural.
    const Case cases[] = {
        {"two to fix", {S::Ended{2, 1, 0}}, "Uploaded. 2 photos to fix in GotPhoto."},
        {"all filed", {S::Ended{0, 0, 0}}, "Uploaded and filed in GotPhoto."},
        {"one not uploaded", {S::Ended{0, 1, 0}}, "1 photo did not upload to GotPhoto."},
        {"free space",
         {S::Stopped{{RemedySeen::Kind::free_space, 12'350'000'000, 0, {}}}},
         "Needs 12.4" + nb + ", and 0" + nb +
             " is free. Make room in GotPhoto, then upload again. Deleted albums "
             "use space until GotPhoto's trash is emptied."},
        {"three albums",
         {S::Stopped{{RemedySeen::Kind::album_for_everyone, 0, 0, {"A", "B", "C"}}}},
         "A, B, and C are albums for everyone in GotPhoto, so a person's photos there would be offered to every "
         "customer. Rename them in GotPhoto or choose other albums."},
        {"one album",
         {S::Stopped{{RemedySeen::Kind::album_for_everyone, 0, 0, {"A"}}}},
         "A is an album for everyone in GotPhoto, so a person's photos there would be offered to every customer. "
         "Rename it in GotPhoto or choose other albums."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Job and press match the later row, which is how the two are paired; the change from
        // uploading to an end or a stop is what gives the notice.
        const auto before = view(State::running, {row(42, 7, {S::Uploading{5}})});
        const auto now = view(State::running, {row(42, 7, c.now)});
        EXPECT_EQ(platform::notices(before, now, platform_name),
                  (std::vector<Notice>{{"upload.42.7", "Job 42", c.body}}));
    }
    // No counterpart, or already ended before: nothing.
    const auto ended = view(State::idle, {row(1, 1, {S::Ended{}})});
    EXPECT_TRUE(platform::notices(view(State::idle, {}), ended, platform_name).empty());
    EXPECT_TRUE(platform::notices(ended, ended, platform_name).empty());
    EXPECT_EQ(platform::size(1'234'567'890), "1.2" + nb);
    // Rounds to 1.0 in units of 1,000,000,000 bytes, and the zero decimal is dropped.
    EXPECT_EQ(platform::size(999'999'999), "1" + nb);
    EXPECT_EQ(platform::size(12'345'678'901), "12.3" + nb);
    EXPECT_EQ(platform::size(UINT64_MAX), "18446744073.7" + nb);  // the rounding saturates
}

TEST(UploadNotices, AQueueStoppedByTheNetworkIsAnnouncedOnceUntilAResetOrProgress) {
    // The second argument to moved() says whether the app is in the background. The third is a
    // count: as long as it stays the same, a repeated network stop is kept quiet.
    Platform platform;
    const auto running = view(State::running, {row(1, 1, {S::Uploading{0}}), row(2, 3, {S::Waiting{}})});
    const auto stopped =
        view(State::stopped, {row(1, 1, {S::Waiting{}}), row(2, 3, {S::Waiting{}})}, QueueSeen::Stop::unreachable);
    EXPECT_TRUE(platform.moved(running, true, 0).notices.empty());  // first pass: nothing to compare
    // Both rows are waiting, yet there is one notice for the whole queue, tied to the first row
    // and set apart from that job's own notices by the .queue suffix.
    const Notice stop{"upload.1.1.queue", "Job 1",
                      "Zev could not reach GotPhoto, so uploading stopped. Try again later."};
    EXPECT_EQ(platform.moved(stopped, true, 0).notices, std::vector<Notice>{stop});
    platform.moved(running, true, 0);
    EXPECT_TRUE(platform.moved(stopped, true, 0).notices.empty());  // the knock's run, no progress
    // The count goes from 0 to 1 here, so the next stop is news again.
    platform.moved(running, true, 1);
    EXPECT_EQ(platform.moved(stopped, true, 1).notices, std::vector<Notice>{stop});
    // Already stopped: no notice whatever the new reason.
    EXPECT_TRUE(
        platform.moved(view(State::stopped, stopped.rows, QueueSeen::Stop::login_refused), true, 2).notices.empty());
}

TEST(UploadNotices, PausedForSignInAndSigningOutAreAnnouncedOnlyInTheBackground) {
    const auto waiting = view(State::running, {row(5, 2, {S::Waiting{}})});
    const auto paused = view(State::paused, {row(5, 2, {S::Waiting{}})}, {}, true);
    const Notice notice{"upload.5.2.queue", "Job 5", "Uploads are paused until you sign in."};
    {
        Platform platform;
        platform.moved(waiting, true, 0);
        EXPECT_EQ(platform.moved(paused, true, 0).notices, std::vector<Notice>{notice});
        EXPECT_TRUE(platform.moved(std::nullopt, true, 0).notices.empty());  // already paused for sign-in
    }
    {
        Platform platform;
        platform.moved(waiting, true, 0);
        // Going from a view to none is announced in the same words as a queue paused for sign-in.
        EXPECT_EQ(platform.moved(std::nullopt, true, 0).notices, std::vector<Notice>{notice});
        EXPECT_TRUE(platform.moved(waiting, true, 0).notices.empty());  // nothing to compare after nobody
    }
    {
        Platform platform;  // a focused window: nothing now, nothing later
        platform.moved(waiting, false, 0);
        EXPECT_TRUE(platform.moved(paused, false, 0).notices.empty());
        // The focused pass was remembered as the previous view, so moving to the background later
        // finds no change to report.
        EXPECT_TRUE(platform.moved(paused, true, 0).notices.empty());
    }
    Platform refused;
    refused.moved(view(State::stopped, waiting.rows, QueueSeen::Stop::login_refused), true, 0);
    // A refused login had already stopped this queue, so signing out adds no second message.
    EXPECT_TRUE(refused.moved(std::nullopt, true, 0).notices.empty());
}

TEST(UploadProgress, WholePercentOfTheUploadingRowAndOnlyChangesAreDrawn) {
    Platform platform;
    auto at = [](std::uint32_t filled) { return view(State::running, {row(1, 1, {S::Uploading{filled}})}); };
    // 9,999 millionths is 0.9999 percent and is cut to 0, not rounded to 1. Zero is still drawn,
    // since no bar was showing before.
    EXPECT_EQ(platform.moved(at(9'999), false, 0).dock, (DockChange{DockChange::Kind::show, 0}));
    platform.drawn(0);
    // 5,000 is also 0 percent, which drawn(0) has just recorded, so there is nothing to do.
    EXPECT_EQ(platform.moved(at(5'000), false, 0).dock, DockChange{});
    EXPECT_EQ(platform.moved(at(990'000), false, 0).dock, (DockChange{DockChange::Kind::show, 99}));
    EXPECT_EQ(platform.pending(), (DockChange{DockChange::Kind::show, 99}));  // a failed draw stays pending
    platform.drawn(99);
    EXPECT_EQ(platform.moved(view(State::idle, {}), false, 0).dock, (DockChange{DockChange::Kind::clear, 0}));
    // Recording the cleared bar as no value is what stops the next empty view from clearing it
    // again.
    platform.drawn(std::nullopt);
    EXPECT_EQ(platform.moved(std::nullopt, false, 0).dock, DockChange{});
}

TEST(UploadNotices, TheJobIsReadBackFromANoticeIdentifier) {
    struct Case {
        std::string_view identifier;
        std::optional<std::int64_t> job;
    };
    // The number is read between the "upload." prefix and the next dot or the end, and whatever
    // follows is ignored. A sign is accepted but needs digits after it, and the twenty-digit
    // number is refused because it exceeds 64 bits.
    const Case cases[] = {
        {"upload.42.7", 42}, {"upload.42.7.queue", 42},
        {"upload.-3.1", -3}, {"upload.+9", 9},
        {"upload.x.7", {}},  {"upload", {}},
        {"upload.", {}},     {"uploads.42.7", {}},
        {"upload.-.1", {}},  {"upload.99999999999999999999.1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(platform::job_of(c.identifier), c.job);
    }
}

}  // namespace
}  // namespace zev::upload::life
