/*
 * Checks the tally on small logs written out event by event, seen from device A in job 7. `of`
 * merges the events and tallies them, with or without a person, and `mark_of` picks one subject's
 * mark from the result. The cases go from authorship and counting to the live tap, the session's
 * terminus and the parts carried over from the log.
 */
#include "core/tally/tally.hpp"

#include <gtest/gtest.h>

#include "core/event/tests/support/events.hpp"

namespace zev::tally {
namespace ZEV_TEST_FILE {

using namespace zev::event::testing;

const event::SessionKey key{JobId{7}, DeviceId{"A"}};
const std::optional<PersonId> me = PersonId{"me"};

// Leaving `person` out tallies for the device alone, so an event's actor plays no part in whose
// tap it is.
JobTally of(std::vector<event::LogEvent> events, std::optional<PersonId> person = std::nullopt) {
    return job_tally(event::merge(events), key, person);
}

// Points into `t`, so the tally must outlive the mark. Null when no standing tap names the
// subject, which is why callers that cannot be sure check it first.
const SubjectMark* mark_of(const JobTally& t, const SubjectRef& subject) {
    for (const auto& m : t.subjects)
        if (m.subject == subject) return &m;
    return nullptr;
}

// With no events there is no terminus entry for the session either, and a missing entry reads as
// Open.
TEST(JobTally, EmptyLog) {
    auto t = of({});
    EXPECT_TRUE(t.subjects.empty());
    EXPECT_TRUE(t.groups.empty());
    EXPECT_FALSE(t.live);
    EXPECT_EQ(t.terminus, Terminus{Terminus::Open{}});
    EXPECT_TRUE(t.summary.empty());
}

TEST(JobTally, Authorship) {
    // A tap corrected once here counts under the corrected subject only, headed by the correction.
    auto corrected = of({ev("A", 1, tap({issued(1)}), 10), ev("A", 2, correction("A", 1, {issued(2)}), 20)});
    ASSERT_EQ(corrected.subjects.size(), 1u);
    EXPECT_EQ(corrected.subjects[0].tap->head, id_of("A", 2));
    // The time stays that of the original tap, 10, although the head is the correction made at 20.
    EXPECT_EQ(corrected.subjects[0].tap->at_ms, 10);

    // A colleague's tap corrected on this device is this device's.
    auto adopted = of({ev("B", 1, tap({issued(1)})), ev("A", 1, correction("B", 1, {issued(3)}))});
    // The head is A1, on this device, so `whose` answers before it looks at any person.
    ASSERT_TRUE(mark_of(adopted, issued(3))->tap);
    EXPECT_FALSE(mark_of(adopted, issued(3))->colleagues);

    // This person's tap on another phone: elsewhere with the person, colleagues without.
    auto mine_elsewhere = of({ev("B", 1, tap({issued(1)}), 40, "me"), ev("B", 2, tap({issued(1)}), 30, "me")}, me);
    // The later of the two events has the earlier time, so 40 shows that the largest time is kept
    // and not the last one seen.
    EXPECT_EQ(mark_of(mine_elsewhere, issued(1))->elsewhere, (PeerTaps{40, 2}));
    auto anonymous = of({ev("B", 1, tap({issued(1)}), 40, "me")});
    // The actor is still "me", but with no person to compare against, a tap from another device
    // falls to the colleagues.
    EXPECT_EQ(mark_of(anonymous, issued(1))->colleagues, (PeerTaps{40, 1}));

    // A contested identity is never this person's.
    auto contested = of({ev("B", 1, tap({issued(1)}), 0, "me"), ev("B", 1, tap({issued(2)}), 0, "me")}, me);
    EXPECT_TRUE(contested.subjects.empty());  // the undecided tap counts nowhere
}

TEST(JobTally, TwoOwnTapsOnOneSubject) {
    auto t = of({ev("A", 1, tap({issued(1)}), 10, "me"), ev("A", 2, tap({issued(1), issued(2)}), 20, "me"),
                 ev("B", 1, tap({issued(1)}), 5)},
                me);
    const SubjectMark* one = mark_of(t, issued(1));
    // Guards the dereferences below: a failed ASSERT leaves the test here.
    ASSERT_TRUE(one && one->tap);
    EXPECT_EQ(one->tap->taps, 2u);
    EXPECT_EQ(one->tap->head, id_of("A", 2));
    EXPECT_EQ(one->tap->people, (std::vector<SubjectRef>{issued(1), issued(2)}));
    // Two taps from this device and one from device B.
    EXPECT_EQ(one->taps(), 3u);
    ASSERT_TRUE(t.live);
    // Subject 1 has two own taps and subject 2 only one; a single repeated subject sets the flag
    // for the whole target.
    EXPECT_TRUE(t.live->repeat);
    EXPECT_EQ(t.live->target, (LiveTarget{LiveTarget::People{{issued(1), issued(2)}}}));

    DeviceTally d = tally(event::merge(std::vector<event::LogEvent>{ev("A", 1, tap({issued(1)}), 10, "me"),
                                                                    ev("A", 2, tap({issued(1), issued(2)}), 20, "me")}),
                          key, me);
    // Two taps but three namings: subject 1 is in both and still gets one mark, and the marks come
    // in subject order.
    ASSERT_EQ(d.taps.size(), 2u);
    EXPECT_EQ(d.taps[0].subject, issued(1));
    EXPECT_EQ(d.taps[1].subject, issued(2));
}

TEST(JobTally, LiveAndSessionEnds) {
    struct Case {
        std::string name;
        std::vector<event::LogEvent> events;
        bool live;
        Terminus terminus;
    };
    // Live and terminus are checked together because they read session ends differently. A
    // withdrawn end at 2 leaves the terminus Open, yet still ends the tap at 1. An end at 1 before
    // a tap at 2 gives Ended with a live tap. In the doubtful case two events share the id A2 with
    // different actors, so the end is listed once, as Disputed. In the first case, voiding A2 does
    // not make A1 live again.
    const std::vector<Case> cases = {
        {"latest tap voided",
         {ev("A", 1, tap({issued(1)})), ev("A", 2, tap({issued(2)})), ev("A", 3, void_of("A", 2))},
         false,
         Terminus{Terminus::Open{}}},
        {"ended after the tap",
         {ev("A", 1, tap({issued(1)})), ev("A", 2, session_end(2))},
         false,
         Terminus{Terminus::Ended{id_of("A", 2)}}},
        {"resumed and tapped again",
         {ev("A", 1, session_end(1)), ev("A", 2, tap({issued(1)}))},
         true,
         Terminus{Terminus::Ended{id_of("A", 1)}}},
        {"corrected on another device",
         {ev("A", 1, tap({issued(1)})), ev("B", 1, correction("A", 1, {issued(2)}))},
         false,
         Terminus{Terminus::Open{}}},
        {"two clear ends",
         {ev("A", 1, tap({issued(1)})), ev("A", 2, session_end(2)), ev("A", 3, session_end(3))},
         false,
         Terminus{Terminus::Disputed{{id_of("A", 2), id_of("A", 3)}}}},
        {"one doubtful end",
         {ev("A", 1, tap({issued(1)})), ev("A", 2, session_end(2), 0, "p1"), ev("A", 2, session_end(2), 0, "p2")},
         false,
         Terminus{Terminus::Disputed{{id_of("A", 2)}}}},
        {"withdrawn end still ends live",
         {ev("A", 1, tap({issued(1)})), ev("A", 2, session_end(2)), ev("A", 3, void_of("A", 2))},
         false,
         Terminus{Terminus::Open{}}},
        {"group tap is live", {ev("A", 1, group_tap(3, "Group"))}, true, Terminus{Terminus::Open{}}},
    };
    for (const auto& c : cases) {
        // Puts the case's name into any failure message, since all cases fail on the same two
        // lines.
        SCOPED_TRACE(c.name);
        auto t = of(c.events);
        EXPECT_EQ(t.live.has_value(), c.live);
        EXPECT_EQ(t.terminus, c.terminus);
    }
}

TEST(JobTally, GroupsBindingsAndFlagsAreCarried) {
    auto t = of({ev("A", 1, group_tap(3, "Group"), 10), ev("B", 1, group_tap(4, "Group")),
                 ev("A", 2, tap({walk_up("A", 2)})), ev("A", 3, bound("A", 2, 9)),
                 ev("A", 4, flag(issued(9), event::FlagKind::absent, event::FlagState::raised)),
                 ev("A", 5, session_end(5))});
    // The group tap of device B is missing because its standing link is not on A.
    ASSERT_EQ(t.groups.size(), 1u);
    EXPECT_EQ(t.groups[0].anchor, SubjectId{3});
    EXPECT_EQ(t.bindings.size(), 1u);
    EXPECT_EQ(t.flags.size(), 1u);
    ASSERT_EQ(t.subjects.size(), 1u);
    // The tap named a walk-up, and the binding in A3 resolves it to the issued subject 9, so the
    // mark is filed under 9 alone.
    EXPECT_EQ(t.subjects[0].subject, issued(9));
    // A ends its session at 5 and B never does, which accounts for the one finding.
    EXPECT_EQ(t.summary, (IntegritySummary{{event::FindingKind::MissingSessionEnd, 1}}));
}

}  // namespace
}  // namespace zev::tally
