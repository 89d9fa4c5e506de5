/*
 * Checks that merge() depends on the set of events and not on their order or on repeats. Random
 * logs are merged once as a reference, then shuffled and padded with copies, and each result must
 * equal that reference. A fixed example afterwards pins down the sort order itself and ties the
 * report to inspect().
 */
#include "core/event/merge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/event/tests/support/events.hpp"

namespace zev::event {
namespace ZEV_TEST_FILE {

using namespace zev::event::testing;

// A small random log: a few devices and jobs, with contested identities.
std::vector<LogEvent> random_log(std::mt19937& rng) {
    std::vector<LogEvent> out;
    const char* devices[] = {"a", "ab", "b"};
    // The ranges are narrow so that identities collide: 3 devices, 2 jobs and 6 sequence numbers
    // give 36 identities for 30 events. The device names "a" and "ab" share a prefix, which
    // exercises the ordering of names.
    std::uniform_int_distribution<int> pick(0, 2), seq(1, 6), subject(1, 4), kind(0, 3), job(7, 8);
    for (int i = 0; i < 30; ++i) {
        // Stays a tap when the draw is 0, which falls to the default branch.
        LogEventKind k = tap({issued(subject(rng))});
        switch (kind(rng)) {
            case 1:
                k = void_of(devices[pick(rng)], static_cast<std::uint64_t>(seq(rng)));
                break;
            case 2:
                k = flag(issued(subject(rng)), FlagKind::absent, FlagState::raised);
                break;
            case 3:
                k = session_end(static_cast<std::uint64_t>(seq(rng)));
                break;
            default:
                break;
        }
        out.push_back(ev(devices[pick(rng)], static_cast<std::uint64_t>(seq(rng)), std::move(k), seq(rng) * 100,
                         pick(rng) == 0 ? "p1" : "p2", job(rng)));
    }
    return out;
}

TEST(MergeProperty, IndependentOfOrderAndDuplicates) {
    // The fixed seed repeats the same logs for one build. Distribution results and the order in
    // which arguments draw numbers can differ between toolchains.
    std::mt19937 rng(20240501);
    for (int round = 0; round < 200; ++round) {
        const auto log = random_log(rng);
        const MergedLog reference = merge(log);
        ASSERT_TRUE(std::is_sorted(reference.events.begin(), reference.events.end()));
        // Together with the sorted check this means strictly ascending: equal events would be
        // neighbours after sorting.
        ASSERT_EQ(std::adjacent_find(reference.events.begin(), reference.events.end()), reference.events.end());

        auto shuffled = log;
        std::shuffle(shuffled.begin(), shuffled.end(), rng);
        EXPECT_EQ(merge(shuffled), reference);

        auto doubled = log;
        std::uniform_int_distribution<std::size_t> any(0, log.size() - 1);
        for (int copies = 0; copies < 10; ++copies) doubled.push_back(log[any(rng)]);
        // Appending the whole log gives every event at least one extra copy, on top of ten random
        // ones: 70 events in, and still the same result.
        doubled.insert(doubled.end(), log.begin(), log.end());
        std::shuffle(doubled.begin(), doubled.end(), rng);
        EXPECT_EQ(merge(doubled), reference);
    }
}

TEST(Merge, OrdersJobsThenDevicesThenSequenceAndKeepsVariants) {
    const std::vector<LogEvent> input = {
        ev("ab", 1, tap({issued(1)}), 0, "p1", 7), ev("a", 2, tap({issued(1)}), 0, "p1", 7),
        ev("a", 1, tap({issued(1)}), 0, "p2", 7),  ev("a", 1, tap({issued(1)}), 0, "p1", 7),
        ev("z", 1, tap({issued(1)}), 0, "p1", 6),
    };
    const MergedLog log = merge(input);
    // Job 6 comes first although its device is "z". Within job 7, "a" precedes "ab", sequence 1
    // precedes 2, and the two variants of a/1 are both kept, p1 before p2.
    const std::vector<LogEvent> expected = {input[4], input[3], input[2], input[1], input[0]};
    EXPECT_EQ(log.events, expected);
    EXPECT_EQ(log.report, inspect(log.events));
    EXPECT_EQ(merge(std::vector<LogEvent>{}).events.size(), 0u);
}

}  // namespace
}  // namespace zev::event
