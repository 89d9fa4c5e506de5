/*
 * Merges small logs, resolves them for job 7 and checks which subject each tap ends up with.
 * Resolution follows the corrections and voids that start at a tap, and replaces walk-ups by the
 * ids they were bound to. Where the evidence conflicts, the tap stays in the timeline as undecided
 * and is not settled by a guess. The tests also pin the revision count, the time of the last
 * revision and the order of taps.
 */
#include "core/event/resolution.hpp"

#include <gtest/gtest.h>

#include "core/event/tests/support/events.hpp"

namespace zev::event {
namespace ZEV_TEST_FILE {

using namespace zev::event::testing;

// Job 7 matches the default of ev(), so only events given another job explicitly fall outside the
// result.
TapTimeline resolved(std::vector<LogEvent> events) { return resolve(merge(events), JobId{7}); }

// Returns a reference into the timeline, which must outlive it and hold at least one tap: EXPECT
// records a failure but does not stop the function.
const Tap& only_tap(const TapTimeline& t) {
    EXPECT_EQ(t.taps.size(), 1u);
    return t.taps.front();
}

// A contested identity makes a tap of its own, so look the tap up by identity.
const Tap& tap_of(const TapTimeline& t, const EventId& id) {
    for (const auto& tap : t.taps)
        if (tap.id == id) return tap;
    // Records the failure and carries on; the first tap is returned merely because a reference is
    // needed.
    ADD_FAILURE() << "no tap";
    return t.taps.front();
}

TapSubject people(std::initializer_list<SubjectRef> refs) { return TapSubject::People{set_of(refs)}; }

// A chain of `n` corrections, each superseding the one before, on device B.
std::vector<LogEvent> chain(std::uint64_t n) {
    std::vector<LogEvent> events = {ev("A", 1, tap({issued(1)}), 100)};
    // The first correction targets the tap A/1, each later one the previous event on B. Correction
    // i names subject 100 + i at time 1000 + i, so a chain of 31 ends with subject 131 at 1031.
    for (std::uint64_t i = 1; i <= n; ++i)
        events.push_back(
            ev("B", i, correction(i == 1 ? "A" : "B", i == 1 ? 1 : i - 1, {issued(static_cast<std::int64_t>(100 + i))}),
               static_cast<std::int64_t>(1000 + i)));
    return events;
}

TEST(TapResolution, SupersessionChains) {
    struct Case {
        std::string name;
        std::vector<LogEvent> events;
        TapSubject subject;
        // Counts the superseding events that were followed from the tap; it can be above zero even
        // when the subject ends undecided.
        std::uint32_t revisions;
        // Wall time of the last event that was followed, empty when none was.
        std::optional<std::int64_t> revised_at;
    };
    // Voiding a void does not bring the tap back: it stays voided, with both steps counted. A
    // correction of a void is not followed, so the count stops at 1 and time 200 and the subject
    // is undecided. With a branch or a contested correction not even the first step is taken,
    // hence 0 and no time. Chains are followed for at most 31 steps: with 32 corrections the
    // subject becomes undecided, while count and time stay where the walk stopped.
    const std::vector<Case> cases = {
        {"plain tap", {ev("A", 1, tap({issued(1)}), 100)}, people({issued(1)}), 0, std::nullopt},
        {"voided", {ev("A", 1, tap({issued(1)}), 100), ev("A", 2, void_of("A", 1), 200)}, TapSubject::Voided{}, 1, 200},
        {"corrected twice",
         {ev("A", 1, tap({issued(1)}), 100), ev("A", 2, correction("A", 1, {issued(2)}), 200),
          ev("A", 3, correction("A", 2, {issued(3)}), 300)},
         people({issued(3)}),
         2,
         300},
        {"void of a void",
         {ev("A", 1, tap({issued(1)}), 100), ev("A", 2, void_of("A", 1), 200), ev("A", 3, void_of("A", 2), 300)},
         TapSubject::Voided{},
         2,
         300},
        {"correction of a void",
         {ev("A", 1, tap({issued(1)}), 100), ev("A", 2, void_of("A", 1), 200),
          ev("A", 3, correction("A", 2, {issued(3)}), 300)},
         TapSubject::Undecided{},
         1,
         200},
        {"correction of a group tap",
         {ev("A", 1, group_tap(5, "Group"), 100), ev("A", 2, correction("A", 1, {issued(2)}), 200)},
         people({issued(2)}),
         1,
         200},
        {"branched",
         {ev("A", 1, tap({issued(1)}), 100), ev("A", 2, correction("A", 1, {issued(2)}), 200),
          ev("A", 3, correction("A", 1, {issued(3)}), 300)},
         TapSubject::Undecided{},
         0,
         std::nullopt},
        {"contested correction",
         {ev("A", 1, tap({issued(1)}), 100), ev("A", 2, correction("A", 1, {issued(2)}), 200, "p1"),
          ev("A", 2, correction("A", 1, {issued(2)}), 200, "p2")},
         TapSubject::Undecided{},
         0,
         std::nullopt},
        {"31 corrections", chain(31), people({issued(131)}), 31, 1031},
        {"32 corrections", chain(32), TapSubject::Undecided{}, 31, 1031},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Kept in a variable because the tap below refers into it.
        const auto timeline = resolved(c.events);
        const Tap& tap = tap_of(timeline, id_of("A", 1));
        // Revisions leave the tap's own time alone; their time is reported separately.
        EXPECT_EQ(tap.wall_ms, 100);
        EXPECT_EQ(tap.subject, c.subject);
        EXPECT_EQ(tap.revisions, c.revisions);
        EXPECT_EQ(tap.revised_at_ms, c.revised_at);
    }
}

TEST(TapResolution, ContestedIdentityMakesOneUndecidedTap) {
    const auto timeline =
        resolved({ev("A", 1, clock_sync(), 300), ev("A", 1, coverage(issued(1), CoverageState::owed), 200),
                  ev("A", 2, tap({issued(1)}), 50)});
    // Neither variant of A/1 is a tap, yet the contested identity still gives one, since it cannot
    // be ruled out. A/2 comes first because its time is 50.
    ASSERT_EQ(timeline.taps.size(), 2u);
    EXPECT_EQ(timeline.taps[0].id, id_of("A", 2));
    EXPECT_EQ(timeline.taps[1].id, id_of("A", 1));
    EXPECT_EQ(timeline.taps[1].subject, TapSubject{TapSubject::Undecided{}});
    EXPECT_EQ(timeline.taps[1].wall_ms, 200);  // the lower event in merge order (wall time decides first)
}

TEST(TapResolution, WalkUpBindings) {
    auto a = resolved({ev("A", 1, tap({walk_up("A", 1)}), 100), ev("A", 2, bound("A", 1, 7), 200)});
    EXPECT_EQ(only_tap(a).subject, people({issued(7)}));
    EXPECT_EQ(a.bindings, (std::vector<SubjectBinding>{{ProvisionalRef{DeviceId{"A"}, 1}, SubjectId{7}}}));
    EXPECT_TRUE(a.unbound().empty());

    // B may not bind A's walk-up. The tap keeps the provisional reference, which is still listed
    // as unbound.
    auto foreign = resolved({ev("A", 1, tap({walk_up("A", 1)}), 100), ev("B", 1, bound("A", 1, 7), 200)});
    EXPECT_EQ(only_tap(foreign).subject, people({walk_up("A", 1)}));
    EXPECT_TRUE(foreign.bindings.empty());
    EXPECT_EQ(foreign.unbound(), (std::vector<ProvisionalRef>{ProvisionalRef{DeviceId{"A"}, 1}}));

    // Two of the three bindings say 8 and one says 7, but no majority is taken: the tap is
    // undecided. The reference has bindings, though conflicting ones, so it is not listed as
    // unbound either.
    auto contested = resolved({ev("A", 1, tap({walk_up("A", 1)}), 100), ev("A", 2, bound("A", 1, 7)),
                               ev("A", 3, bound("A", 1, 8)), ev("A", 4, bound("A", 1, 8))});
    EXPECT_EQ(only_tap(contested).subject, TapSubject{TapSubject::Undecided{}});
    EXPECT_TRUE(contested.bindings.empty());
    EXPECT_TRUE(contested.unbound().empty());

    // The walk-up turns into 7, which the tap already names, and the set keeps it once.
    auto both = resolved({ev("A", 1, tap({walk_up("A", 1), issued(7)}), 100), ev("A", 2, bound("A", 1, 7))});
    EXPECT_EQ(only_tap(both).subject, people({issued(7)}));
}

TEST(TapResolution, TimelineOrderAndJobs) {
    auto t = resolved({ev("B", 1, tap({issued(1)}), 100), ev("A", 2, tap({issued(1)}), 100),
                       ev("A", 1, tap({issued(1)}), 100), ev("A", 3, tap({issued(1)}), 50),
                       ev("A", 9, tap({issued(1)}), 10, "p", 8)});
    std::vector<EventId> order;
    for (const auto& tap : t.taps) order.push_back(tap.id);
    // Time decides first, so A/3 at 50 leads; the three taps at 100 follow by device and then
    // sequence number. The event of job 8 has the earliest time, 10, and would lead if jobs were
    // not kept apart.
    EXPECT_EQ(order, (std::vector<EventId>{id_of("A", 3), id_of("A", 1), id_of("A", 2), id_of("B", 1)}));
}

}  // namespace
}  // namespace zev::event
