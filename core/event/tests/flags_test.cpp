/*
 * Checks how flag events are reduced to one mark per subject and flag, and how standing_flags
 * keeps the raised ones grouped by subject. Events pass through merge first, so the order in which
 * a test lists them does not matter. The expected marks are seen from device A in job 7.
 */
#include "core/event/flags.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/event/tests/support/events.hpp"

namespace zev::event {
namespace ZEV_TEST_FILE {

using namespace zev::event::testing;

const SessionKey key{JobId{7}, DeviceId{"A"}};
constexpr auto max_ms = std::numeric_limits<std::int64_t>::max();

std::vector<FlagMark> marks_of(std::vector<LogEvent> events) { return flags(merge(events), key); }

TEST(SubjectFlags, EffectiveInstantDecidesTheMark) {
    struct Case {
        std::string name;
        std::vector<LogEvent> events;
        FlagState state;
        std::int64_t at_ms;
        std::int64_t effective_ms;
        bool mine;
    };
    // raise and clear share one subject and one flag, so the events of a case compete for a single
    // mark.
    const auto raise = [](std::string device, std::uint64_t seq, std::int64_t wall,
                          std::optional<std::int64_t> after = std::nullopt) {
        return ev(std::move(device), seq, flag(issued(7), FlagKind::needs_review, FlagState::raised, after), wall);
    };
    const auto clear = [](std::string device, std::uint64_t seq, std::int64_t wall,
                          std::optional<std::int64_t> after = std::nullopt) {
        return ev(std::move(device), seq, flag(issued(7), FlagKind::needs_review, FlagState::cleared, after), wall);
    };
    // An event with after_ms takes effect at least 1 ms past it: the clear at 900 with after_ms
    // 1000 counts as 1001 and beats the raise at 1000, while at_ms stays 900. At the maximum,
    // adding 1 would overflow, so both events stay at max_ms and the later EventId, B's, wins. The
    // last field is true where the winning event is from A.
    const std::vector<Case> cases = {
        {"clear written over a raise on a slow clock",
         {raise("A", 1, 1000), clear("B", 1, 900, 1000)},
         FlagState::cleared,
         900,
         1001,
         false},
        {"clear without after_ms loses",
         {raise("A", 1, 1000), clear("B", 1, 900)},
         FlagState::raised,
         1000,
         1000,
         true},
        {"equal instants: later EventId wins",
         {clear("B", 1, 500), raise("A", 1, 500)},
         FlagState::cleared,
         500,
         500,
         false},
        {"equal EventId: raised beats cleared",
         {clear("A", 1, 500), raise("A", 1, 500)},
         FlagState::raised,
         500,
         500,
         true},
        {"after_ms at the maximum saturates",
         {raise("A", 1, 0, max_ms), clear("B", 1, 0, max_ms)},
         FlagState::cleared,
         0,
         max_ms,
         false},
        {"an earlier own event does not make the mark mine",
         {raise("A", 1, 100), clear("B", 1, 200)},
         FlagState::cleared,
         200,
         200,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto marks = marks_of(c.events);
        // The assertion ends the test on a wrong count, before marks[0] is read.
        ASSERT_EQ(marks.size(), 1u);
        EXPECT_EQ(marks[0], (FlagMark{issued(7), FlagKind::needs_review, c.state, c.at_ms, c.effective_ms, c.mine}));
    }
}

TEST(SubjectFlags, MarksOrderBySubjectThenFlagAndOtherJobsAreIgnored) {
    // The walk-up comes first and the subjects are out of order, so the expected order cannot come
    // from the sequence of events. The fifth event belongs to job 8 and must leave no mark.
    auto marks = marks_of({ev("A", 1, flag(walk_up("A", 1), FlagKind::absent, FlagState::raised)),
                           ev("A", 2, flag(issued(900), FlagKind::reshoot_requested, FlagState::raised)),
                           ev("A", 3, flag(issued(900), FlagKind::absent, FlagState::raised)),
                           ev("A", 4, flag(issued(5), FlagKind::absent, FlagState::cleared)),
                           ev("A", 5, flag(issued(1), FlagKind::absent, FlagState::raised), 0, "p", 8)});
    ASSERT_EQ(marks.size(), 4u);
    EXPECT_EQ(marks[0].subject, issued(5));
    EXPECT_EQ(marks[1].flag, FlagKind::absent);
    EXPECT_EQ(marks[2].flag, FlagKind::reshoot_requested);
    EXPECT_EQ(marks[3].subject, walk_up("A", 1));

    auto standing = standing_flags(marks);
    // Four marks give two entries: the cleared flag of subject 5 drops out, and the two flags of
    // 900 share one entry.
    ASSERT_EQ(standing.size(), 2u);
    EXPECT_EQ(standing[0].subject, issued(900));
    EXPECT_EQ(standing[0].flags,
              (std::vector<StandingFlag>{{FlagKind::absent, 0, true}, {FlagKind::reshoot_requested, 0, true}}));
    EXPECT_EQ(standing[1].subject, walk_up("A", 1));

    EXPECT_TRUE(standing_flags({FlagMark{issued(1), FlagKind::absent, FlagState::cleared, 0, 0, true}}).empty());
    // A tap carries no flag, so a log without flag events gives no marks.
    EXPECT_TRUE(marks_of({ev("A", 1, tap({issued(1)}))}).empty());
}

}  // namespace
}  // namespace zev::event
