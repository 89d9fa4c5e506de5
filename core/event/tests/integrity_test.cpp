/*
 * Feeds hand-built event lists through merge() and compares the findings in the resulting report
 * with exact, ordered expectations. The first test is a table of small sessions, the second checks
 * how findings of different kinds and sessions sort and how they are counted. The last one skips
 * the report and calls terminuses_against on merged events, to see how session ends are split by
 * how certain they are. Expected findings name their session through the shared keys A and B,
 * which must agree with the job and device that ev() puts into the events.
 */
#include "core/event/integrity.hpp"

#include <gtest/gtest.h>

#include "core/event/merge.hpp"
#include "core/event/tests/support/events.hpp"

namespace zev::event {
namespace ZEV_TEST_FILE {

using namespace zev::event::testing;

// Job 7 is also the default job of ev(), so events built without an explicit job land in these two
// sessions. Changing one without the other breaks the expectations that name a session.
const SessionKey A{JobId{7}, DeviceId{"A"}};
const SessionKey B{JobId{7}, DeviceId{"B"}};

// One row of the table: the events may be given in any order, since merge() sorts them before they
// are inspected.
struct Case {
    std::string name;
    std::vector<LogEvent> events;
    // Compared as a whole and in order, so an empty list asserts that nothing is reported and an
    // extra finding fails the row just as a lacking one does.
    std::vector<Finding> findings;
};

// Sequence gaps count from 1: events 2 and 3 leave 1..1 open, while a log that starts at 0 has no
// gap. An end that names a later last event than the highest one seen is a truncation, so an end
// naming 7 with events up to 5 reports 6..7. Voiding that end does not erase its evidence: an end
// naming 5, voided by event 3, still reports 4..5 and also leaves the session without an end. A
// tap or resume after the end is reported, a flag is not.
TEST(IntegrityInspection, Scenarios) {
    // Voiding a clock sync or correcting a session end is misdirected, yet voiding a void raises
    // nothing. A void sent by B for A's end leaves that end in force, so A gets no missing-end
    // finding. Two corrections of one event form a branch and are reported with both ids. Bindings
    // of one walk-up to 40 and then 30 are contested, listed ascending; binding it to 30 twice is
    // no conflict.
    const std::vector<Case> cases = {
        {"clean session", {ev("A", 1, tap({issued(1)})), ev("A", 2, tap({issued(2)})), ev("A", 3, session_end(3))}, {}},
        {"leading gap", {ev("A", 2, clock_sync()), ev("A", 3, clock_sync())}, {Finding::SeqGap{A, 1, 1}}},
        {"inner gap", {ev("A", 1, clock_sync()), ev("A", 4, clock_sync())}, {Finding::SeqGap{A, 2, 3}}},
        {"numbered from zero", {ev("A", 0, clock_sync()), ev("A", 1, clock_sync())}, {}},
        {"truncated session",
         {ev("A", 1, tap({issued(1)})), ev("A", 2, clock_sync()), ev("A", 3, clock_sync()), ev("A", 4, clock_sync()),
          ev("A", 5, session_end(7))},
         {Finding::TruncatedSession{A, 6, 7}}},
        {"inconsistent session end",
         {ev("A", 1, clock_sync()), ev("A", 2, clock_sync()), ev("A", 3, clock_sync()), ev("A", 4, clock_sync()),
          ev("A", 5, session_end(4))},
         {Finding::InconsistentSessionEnd{A, 5, 4}}},
        {"tap after session end",
         {ev("A", 1, clock_sync()), ev("A", 2, session_end(2)), ev("A", 3, tap({issued(1)}))},
         {Finding::EventsAfterSessionEnd{A, 2, 3}}},
        {"annotation after session end",
         {ev("A", 1, clock_sync()), ev("A", 2, session_end(2)),
          ev("A", 3, flag(issued(1), FlagKind::absent, FlagState::raised))},
         {}},
        {"resume after session end",
         {ev("A", 1, clock_sync()), ev("A", 2, session_end(2)), ev("A", 3, resume(2, 0))},
         {Finding::EventsAfterSessionEnd{A, 2, 3}}},
        {"two clear session ends",
         {ev("A", 1, clock_sync()), ev("A", 2, clock_sync()), ev("A", 3, clock_sync()), ev("A", 4, session_end(4)),
          ev("A", 5, clock_sync()), ev("A", 6, clock_sync()), ev("A", 7, clock_sync()), ev("A", 8, clock_sync()),
          ev("A", 9, session_end(9))},
         {Finding::EventsAfterSessionEnd{A, 4, 9}, Finding::RepeatedSessionEnd{A, {4, 9}}}},
        {"withdrawn session end still truncates",
         {ev("A", 1, tap({issued(1)})), ev("A", 2, session_end(5)), ev("A", 3, void_of("A", 2))},
         {Finding::MissingSessionEnd{A}, Finding::TruncatedSession{A, 4, 5}}},
        {"void of a session end by another device",
         {ev("A", 1, clock_sync()), ev("A", 2, session_end(2)), ev("B", 1, void_of("A", 2)),
          ev("B", 2, session_end(2))},
         {Finding::MisdirectedSupersession{B, id_of("B", 1), id_of("A", 2)}}},
        {"only annotations owe nothing",
         {ev("A", 1, clock_sync()), ev("A", 2, coverage(issued(1), CoverageState::owed)),
          ev("A", 3, flag(issued(1), FlagKind::absent, FlagState::raised))},
         {}},
        {"only quiet resumes owe an end", {ev("A", 1, resume(0, 0))}, {Finding::MissingSessionEnd{A}}},
        {"a lossy resume owes an end",
         {ev("A", 1, clock_sync()), ev("A", 2, resume(1, 3))},
         {Finding::MissingSessionEnd{A}}},
        {"contested identity",
         {ev("A", 1, clock_sync(), 0, "p1"), ev("A", 1, clock_sync(), 0, "p2")},
         {Finding::ContestedSeq{A, 1, 2}}},
        {"dangling and branched supersessions",
         {ev("A", 1, tap({issued(1)})), ev("A", 2, correction("A", 1, {issued(2)})),
          ev("A", 3, correction("A", 1, {issued(3)})), ev("A", 4, void_of("A", 99)), ev("A", 5, session_end(5))},
         {Finding::DanglingSupersession{A, id_of("A", 4), id_of("A", 99)},
          Finding::BranchedSupersession{JobId{7}, id_of("A", 1), {id_of("A", 2), id_of("A", 3)}}}},
        {"correction across actors",
         {ev("A", 1, tap({issued(1)}), 0, "p1"), ev("A", 2, correction("A", 1, {issued(2)}), 0, "p2"),
          ev("A", 3, session_end(3), 0, "p2")},
         {Finding::SupersessionAcrossActors{A, id_of("A", 2), id_of("A", 1), PersonId{"p2"}, PersonId{"p1"}}}},
        {"misdirected supersessions",
         {ev("A", 1, clock_sync()), ev("A", 2, session_end(5)), ev("A", 3, correction("A", 2, {issued(1)})),
          ev("A", 4, void_of("A", 1)), ev("A", 5, void_of("A", 4)), ev("A", 6, session_end(6))},
         {Finding::EventsAfterSessionEnd{A, 2, 6}, Finding::RepeatedSessionEnd{A, {2, 6}},
          Finding::MisdirectedSupersession{A, id_of("A", 3), id_of("A", 2)},
          Finding::MisdirectedSupersession{A, id_of("A", 4), id_of("A", 1)}}},
        {"bindings",
         {ev("A", 1, bound("A", 9, 40)), ev("A", 2, bound("A", 9, 30)), ev("A", 3, bound("A", 8, 30)),
          ev("A", 4, bound("A", 8, 30)), ev("A", 5, session_end(5)), ev("B", 1, bound("A", 7, 1)),
          ev("B", 2, session_end(2))},
         {Finding::ContestedBinding{JobId{7}, ProvisionalRef{DeviceId{"A"}, 9}, {SubjectId{30}, SubjectId{40}}},
          Finding::ForeignBinding{JobId{7}, DeviceId{"B"}, ProvisionalRef{DeviceId{"A"}, 7}}}},
    };
    for (const auto& c : cases) {
        // Names the row in failure output; the check below is an EXPECT, so one failing row does
        // not stop the rest.
        SCOPED_TRACE(c.name);
        const MergedLog log = merge(c.events);
        EXPECT_EQ(log.report.findings, c.findings);
    }
}

TEST(IntegrityInspection, FindingsSortByVariantThenFields) {
    // A holds events 3 and 5, leaving gaps 1..2 and 4..4; B holds 1 and 3, leaving 2..2. The input
    // is out of order, so the result cannot simply follow it.
    const MergedLog log = merge(std::vector<LogEvent>{ev("B", 3, clock_sync()), ev("A", 5, clock_sync()),
                                                      ev("B", 1, bound("A", 1, 1)), ev("A", 3, clock_sync())});
    // The kind decides first: B's gap comes before B's missing end, and all gaps stand together
    // across sessions. A has clock syncs alone and therefore owes no end, while B's binding makes
    // B owe one.
    std::vector<Finding> expected = {
        Finding::SeqGap{A, 1, 2}, Finding::SeqGap{A, 4, 4}, Finding::SeqGap{B, 2, 2}, Finding::MissingSessionEnd{B},
        Finding::ForeignBinding{JobId{7}, DeviceId{"B"}, ProvisionalRef{DeviceId{"A"}, 1}}};
    EXPECT_EQ(log.report.findings, expected);
    // One entry per kind that occurred, in the same order as the findings; 3 + 1 + 1 accounts for
    // the five above.
    const std::vector<std::pair<FindingKind, std::uint32_t>> summary = {
        {FindingKind::SeqGap, 3}, {FindingKind::MissingSessionEnd, 1}, {FindingKind::ForeignBinding, 1}};
    EXPECT_EQ(log.report.summary(), summary);
    EXPECT_EQ(kebab_name(FindingKind::SupersessionAcrossActors), "supersession-across-actors");
}

TEST(IntegrityTerminuses, SortedIntoClearDoubtfulAndWithdrawn) {
    // The two events numbered 4 differ in actor, so both survive the merge and contest that
    // identity. The same holds for the two voids numbered 9.
    const std::vector<LogEvent> events = merge(std::vector<LogEvent>{
                                                   ev("A", 2, session_end(2)),
                                                   ev("A", 4, session_end(4), 0, "p1"),
                                                   ev("A", 4, session_end(4), 0, "p2"),  // contested
                                                   ev("A", 6, session_end(6)),
                                                   ev("A", 7, void_of("A", 6)),  // surely withdrawn
                                                   ev("A", 8, session_end(8)),
                                                   ev("A", 9, void_of("A", 8), 0, "p1"),
                                                   ev("A", 9, void_of("A", 8), 0, "p2"),
                                               })
                                             .events;
    const auto map = terminuses_against(events, contested_ids(events));
    // Stops the test here if A is absent, since at() would otherwise throw.
    ASSERT_EQ(map.size(), 1u);
    const Terminuses& t = map.at(A);
    EXPECT_EQ(t.clear, (std::vector<EndPair>{{2, 2}}));
    // {4, 4} appears twice because each contested variant is kept. {8, 8} is itself uncontested,
    // but the void aimed at it is contested, so the end is neither clear nor surely withdrawn.
    EXPECT_EQ(t.doubtful, (std::vector<EndPair>{{4, 4}, {4, 4}, {8, 8}}));
    EXPECT_EQ(t.withdrawn, (std::vector<EndPair>{{6, 6}}));
    // The clear end plus the three doubtful ones; the withdrawn {6, 6} is left out.
    EXPECT_EQ(t.in_force().size(), 4u);
    // Shows that all() does not just append the withdrawn ends last, or {6, 6} would stand here.
    EXPECT_EQ(t.all().back(), (EndPair{8, 8}));
    // A session without events counts as owing an end, unlike one that holds nothing but
    // annotations or clock syncs.
    EXPECT_TRUE(owes_a_terminus(events, SessionKey{JobId{7}, DeviceId{"nobody"}}));  // no events at all
}

}  // namespace
}  // namespace zev::event
