/*
 * Checks when a frame stops trying to name or replace a photo after answers were lost. Both
 * functions under test take the frame's record and the current time as arguments, so the cases use
 * a fixed clock and records built by hand. The limit is three in both, but age plays a different
 * part in each.
 */
#include "desktop/src/upload/send/give_up.hpp"

#include <gtest/gtest.h>

namespace zev::upload::send {

using ::zev::provider::AlbumId;
using ::zev::provider::PhotoId;
namespace ZEV_TEST_FILE {

using ledger::Attempt;
using ledger::FrameRecord;
using ledger::LostName;
using ledger::LostReplace;

// Far enough from zero that even the oldest entry, just past lost_answer_ms, still has a positive
// time.
const std::int64_t now = 10 * lost_answer_ms;

LostName lost(std::int64_t album, std::int64_t ago_ms) { return LostName{"a.jpg", AlbumId{album}, now - ago_ms}; }
// The trailing true marks a post that a stop cut off; such an entry neither counts towards three
// nor holds giving up back.
LostName cut(std::int64_t album, std::int64_t ago_ms) { return LostName{"c.jpg", AlbumId{album}, now - ago_ms, true}; }

Attempt pending(bool replacing) {
    return Attempt{Attempt::Pending{"a.jpg", "d", AlbumId{3}, {1, 2}, {1, 2}, replacing}};
}

TEST(GivingUp, AFrameGivesUpNamingAfterThreeRecentLostAnswers) {
    struct Case {
        const char* what;
        std::vector<LostName> names;
        std::optional<Attempt> attempt;
        bool gives_up;
    };
    // Age matters only together with the album. Three lost names give up, but one in the asked
    // album aged exactly lost_answer_ms prevents it, while one of that age in album 4 still counts
    // as the third. A pending attempt can be the third too, unless it is a replacement.
    const std::vector<Case> cases{
        {"two lost", {lost(3, 10), lost(3, 20)}, std::nullopt, false},
        {"three lost", {lost(3, 10), lost(3, 20), lost(4, 30)}, std::nullopt, true},
        {"two lost and one pending", {lost(3, 10), lost(3, 20)}, pending(false), true},
        {"a pending replacement does not count", {lost(3, 10), lost(3, 20)}, pending(true), false},
        {"one of them in this album an hour old",
         {lost(3, 10), lost(3, 20), lost(3, lost_answer_ms)},
         std::nullopt,
         false},
        {"the hour-old one in another album", {lost(3, 10), lost(3, 20), lost(4, lost_answer_ms)}, std::nullopt, true},
        {"a post a stop cut off does not count", {lost(3, 10), lost(3, 20), cut(3, 30)}, std::nullopt, false},
        {"nor an hour-old cut one hold it back",
         {lost(3, 10), lost(3, 20), lost(4, 30), cut(3, lost_answer_ms)},
         std::nullopt,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameRecord frame;
        frame.lost_names = c.names;
        frame.attempt = c.attempt;
        EXPECT_EQ(gives_up_naming(frame, AlbumId{3}, now), c.gives_up);
    }
    EXPECT_FALSE(gives_up_naming(FrameRecord{}, AlbumId{3}, now));
}

TEST(GivingUp, AFrameGivesUpReplacingAfterThreeLostWithinTheHour) {
    FrameRecord frame;
    const PhotoId p = *PhotoId::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
    // The third entry is one millisecond past the limit, so only two count. The cut-off one added
    // next changes nothing, and the plain one after it is the third that counts.
    frame.lost_replaces = {{p, {1, 2}, now - 10}, {p, {1, 2}, now - 20}, {p, {1, 2}, now - lost_answer_ms - 1}};
    EXPECT_FALSE(gives_up_replacing(frame, now));
    frame.lost_replaces.push_back({p, {1, 2}, now - 30, true});
    EXPECT_FALSE(gives_up_replacing(frame, now));
    frame.lost_replaces.push_back({p, {1, 2}, now - 30});
    EXPECT_TRUE(gives_up_replacing(frame, now));
}

}  // namespace
}  // namespace zev::upload::send
