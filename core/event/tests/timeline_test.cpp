/*
 * Checks the history of one subject: the log is merged, then subject_timeline is asked for the
 * entries of a list of references, as seen from device A. Most expectations go through shape(),
 * which reduces entries to their kind and whether they were undone; single fields are compared
 * where the detail matters.
 */
#include "core/event/timeline.hpp"

#include <gtest/gtest.h>

#include "core/event/tests/support/events.hpp"

namespace zev::event {
namespace ZEV_TEST_FILE {

using namespace zev::event::testing;
using E = SubjectEntryKind;

std::vector<SubjectEntry> timeline_of(std::vector<LogEvent> events, std::vector<SubjectRef> refs) {
    // Entries are marked as mine against this device, so events from B are not mine in these
    // tests.
    const DeviceId me{"A"};
    return subject_timeline(merge(events), JobId{7}, refs, &me);
}

// Kinds and undone flags, compactly: "SatDown", "SatDown*" (undone), ...
std::vector<std::string> shape(const std::vector<SubjectEntry>& entries) {
    // Indexed by the position of the alternative in the entry kind, so names and alternatives must
    // keep the same order, and a new alternative needs a name here before shape() can print it.
    static const char* names[] = {"SatDown", "Corrected", "Retracted", "Flag", "Coverage", "Bound", "MovedOn"};
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(std::string(names[e.kind.value.index()]) + (e.undone ? "*" : ""));
    return out;
}

using Shape = std::vector<std::string>;

TEST(SubjectTimeline, CorrectionsAndVoids) {
    const std::vector<LogEvent> corrected = {ev("A", 1, tap({issued(1)}), 100),
                                             ev("A", 2, correction("A", 1, {issued(2)}), 200)};
    // The corrected-away subject sees the tap as undone and gets no entry for the correction; the
    // subject named by it gets the correction and no tap.
    EXPECT_EQ(shape(timeline_of(corrected, {issued(1)})), (Shape{"SatDown*"}));
    EXPECT_EQ(shape(timeline_of(corrected, {issued(2)})), (Shape{"Corrected"}));

    auto back = corrected;
    back.push_back(ev("A", 3, correction("A", 2, {issued(1)}), 300));
    // Once a second correction names subject 1 again, the original tap is no longer undone, and it
    // is the entry of subject 2 that becomes undone.
    EXPECT_EQ(shape(timeline_of(back, {issued(1)})), (Shape{"SatDown", "Corrected"}));
    EXPECT_EQ(shape(timeline_of(back, {issued(2)})), (Shape{"Corrected*"}));

    std::vector<LogEvent> voided = {ev("A", 1, tap({issued(1)}), 100), ev("A", 2, void_of("A", 1), 200)};
    EXPECT_EQ(shape(timeline_of(voided, {issued(1)})), (Shape{"SatDown*", "Retracted"}));
    voided.push_back(ev("A", 3, void_of("A", 2), 300));
    // Voiding the void marks the retraction as undone but does not restore the tap. This agrees
    // with the resolved tap, which stays voided.
    EXPECT_EQ(shape(timeline_of(voided, {issued(1)})), (Shape{"SatDown*", "Retracted*"}));

    auto shared = timeline_of({ev("A", 1, tap({issued(1), issued(2)}), 100)}, {issued(2)});
    ASSERT_EQ(shared.size(), 1u);
    // The first flag is set because the tap also names subject 1; it is false for the
    // single-subject taps further down.
    EXPECT_EQ(shared[0].kind, (E{E::SatDown{true, false}}));
    EXPECT_TRUE(shared[0].mine);
}

TEST(SubjectTimeline, MovedOn) {
    auto simple = timeline_of({ev("A", 1, tap({issued(1)}), 100), ev("B", 1, tap({issued(3)}), 150),
                               ev("A", 2, tap({issued(2)}), 200, "other")},
                              {issued(1)});
    // B's tap at 150 lies between the two and ends nothing: it is the next tap on the same device,
    // A/2 at 200, that moves the subject on. The entry takes its time, id and actor from that
    // event.
    ASSERT_EQ(shape(simple), (Shape{"SatDown", "MovedOn"}));
    EXPECT_EQ(simple[1].kind, (E{E::MovedOn{{issued(2)}}}));
    EXPECT_EQ(simple[1].at_ms, 200);
    EXPECT_EQ(simple[1].id, id_of("A", 2));
    EXPECT_EQ(simple[1].actor, PersonId{"other"});

    auto to_group =
        timeline_of({ev("A", 1, tap({issued(1)}), 100), ev("A", 2, group_tap(5, "Group"), 200)}, {issued(1)});
    // A group tap names no subjects, so the list of who came next is empty.
    EXPECT_EQ(to_group[1].kind, (E{E::MovedOn{}}));

    auto to_voided = timeline_of({ev("A", 1, tap({issued(1)}), 100), ev("A", 2, tap({issued(1), issued(2)}), 200),
                                  ev("A", 3, void_of("A", 2), 300)},
                                 {issued(1)});
    // The second tap names subject 1 itself and is later voided. That leaves its own entry and the
    // move it caused both undone, while the first tap stands. The move lists subject 2 alone, not
    // the subject whose history this is.
    ASSERT_EQ(shape(to_voided), (Shape{"SatDown", "SatDown*", "MovedOn*", "Retracted"}));
    EXPECT_EQ(to_voided[2].kind, (E{E::MovedOn{{issued(2)}}}));

    auto still_sitting =
        timeline_of({ev("A", 1, tap({issued(1)}), 100), ev("A", 2, tap({issued(1), issued(2)}), 200)}, {issued(1)});
    // Being named again in the next tap does not count as moving on, even though subject 2 joins.
    EXPECT_EQ(shape(still_sitting), (Shape{"SatDown", "SatDown"}));

    // Two events of one identity at one instant and of one kind: the ending
    // event is the one earlier in merge order (the smaller clock offset).
    LogEvent late = ev("A", 2, tap({issued(2)}), 200, "late");
    LogEvent early = ev("A", 2, tap({issued(3)}), 200, "early");
    // ev() sets an offset of 60, so 0 makes this event the smaller one while time and identity
    // stay equal.
    early.wall_offset_minutes = 0;
    // Both input orders must give the same answer, so the tie cannot be settled by position in the
    // input.
    for (const auto& events : {std::vector<LogEvent>{ev("A", 1, tap({issued(1)}), 100), late, early},
                               std::vector<LogEvent>{early, late, ev("A", 1, tap({issued(1)}), 100)}}) {
        auto tie = timeline_of(events, {issued(1)});
        ASSERT_EQ(shape(tie), (Shape{"SatDown", "MovedOn"}));
        EXPECT_EQ(tie[1].kind, (E{E::MovedOn{{issued(3)}}}));
        EXPECT_EQ(tie[1].actor, PersonId{"early"});
    }
}

TEST(SubjectTimeline, WalkUpsBindingsCoverageAndFlags) {
    const std::vector<LogEvent> events = {
        ev("A", 1, coverage(walk_up("A", 1), CoverageState::owed), 90),  // the mint note: no entry
        ev("A", 2, tap({walk_up("A", 1)}), 100),
        ev("A", 3, tap({walk_up("A", 1)}), 110),
        ev("B", 1, tap({walk_up("A", 1)}), 120),
        ev("A", 4, coverage(walk_up("A", 1), CoverageState::settled), 130),
        ev("A", 5, bound("A", 1, 7), 140),
        ev("A", 6, flag(issued(7), FlagKind::absent, FlagState::raised), 1000),
        ev("B", 2, flag(issued(7), FlagKind::absent, FlagState::cleared, 1000), 900),
        ev("B", 3, bound("A", 1, 8), 150),  // another device's binding joins nothing
    };
    // The walk-up and the id it was bound to lead to the same joined history, whichever of the two
    // is asked for.
    for (const auto& ref : {walk_up("A", 1), issued(7)}) {
        auto entries = timeline_of(events, {ref});
        ASSERT_EQ(shape(entries), (Shape{"SatDown", "SatDown", "SatDown", "Coverage", "Bound", "Flag", "Flag"}));
        // Of the three taps, just the first one from A sets the second flag; A's repeat at 110
        // leaves it false.
        EXPECT_EQ(entries[0].kind, (E{E::SatDown{false, true}}));
        EXPECT_EQ(entries[1].kind, (E{E::SatDown{false, false}}));
        EXPECT_EQ(entries[2].kind, (E{E::SatDown{false, false}}));  // another device's tap never adds
        // The clear carries 1000 as its after time, equal to the raise's wall time. That places it
        // last although its own time is earlier.
        EXPECT_EQ(entries[6].kind, (E{E::Flag{FlagKind::absent, false}}));
        EXPECT_EQ(entries[6].at_ms, 900);  // drawn after the raise, at its own wall time
        EXPECT_FALSE(entries[6].mine);
    }
    // Subject 8 appears only in B's binding of A's walk-up, which is ignored, so there is no
    // history to show.
    EXPECT_TRUE(timeline_of(events, {issued(8)}).empty());
    // An empty list of references selects nothing; it does not mean everyone.
    EXPECT_TRUE(timeline_of(events, {}).empty());
}

}  // namespace
}  // namespace zev::event
