/*
 * Checks how the phones of a job are put together from journal files, and how a reading or a shot
 * then finds its pass. The helpers encode records to bytes and hand them over with a device id, so
 * the tests go through the real journal decoding. Passes are referred to by their index, which
 * makes their order part of the result: file order first, then record order. The lookup tests skip
 * the journals and set the passes directly.
 */
#include "core/clock/phones.hpp"

#include <gtest/gtest.h>

#include <map>

#include "core/clock/payload.hpp"
#include "core/clock/tests/support/clock_fixture.hpp"
#include "core/event/tests/support/events.hpp"
#include "core/journal/record.hpp"

namespace zev::clock {
namespace ZEV_TEST_FILE {

using namespace zev::clock::testing;
using namespace zev::event::testing;

// The same 7 as the default job in header and event_at, so a record belongs to this job unless a
// test gives another id.
constexpr JobId job{7};

journal::Header header(std::string device, std::int64_t job_id = 7, std::int64_t studio = 3,
                       std::string actor = "person-1") {
    return journal::Header{
        std::string(journal::journal_format), journal::written_framing_version, JobId{job_id}, StudioId{studio},
        DeviceId{std::move(device)},          PersonId{std::move(actor)}};
}

// The offset is set after the event is built. It is what gives a phone a zone when its marks carry
// none.
event::LogEvent event_at(std::string device, std::uint64_t seq, std::int32_t offset_minutes, std::int64_t job_id = 7) {
    event::LogEvent e = ev(std::move(device), seq, tap({issued(1)}), 1000, "person-1", job_id);
    e.wall_offset_minutes = offset_minutes;
    return e;
}

std::string journal_of(std::initializer_list<journal::Record> records) {
    std::string bytes;
    for (const auto& r : records) bytes += journal::encode(r).value();
    return bytes;
}

// Each pair is a device id and its journal's bytes. The id travels beside the bytes, so even an
// empty journal names a phone.
Phones phones_from(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<JournalBytes> journals;
    for (const auto& [device, bytes] : files) journals.push_back(JournalBytes{DeviceId{device}, bytes});
    return Phones::from_files(job, Journals{}, journals);
}

TEST(PhonesFromJournals, JournalsGiveDevicesSessionsActorsAndStudio) {
    // B's file also holds a mark of "other", which makes neither a pass nor a device. A has no
    // header and so no actor. B and C disagree on the studio, and the 3 from B, the earlier
    // header, is kept.
    const auto phones = phones_from({
        // No header: the phone still counts.
        {"A", journal_of({mark("A", 1000, 60), sample("A", 900, 1)})},
        {"B", journal_of({header("B", 7, 3, "anna"), mark("B", 2000), mark("other", 5)})},
        {"C", journal_of({header("C", 7, 4, "carl")})},
        // Another job's journal adds nothing.
        {"D", journal_of({header("D", 8), mark("D", 3000)})},
    });
    EXPECT_EQ(phones.devices, (std::set<DeviceId>{DeviceId{"A"}, DeviceId{"B"}, DeviceId{"C"}}));
    EXPECT_EQ(phones.studio, StudioId{3});
    EXPECT_EQ(phones.actors,
              (std::map<DeviceId, PersonId>{{DeviceId{"B"}, PersonId{"anna"}}, {DeviceId{"C"}, PersonId{"carl"}}}));
    // Only A and B have passes. C counts as a phone through its header alone.
    ASSERT_EQ(phones.passes.size(), 2u);
    EXPECT_EQ(phones.passes[0].mark.device_id, DeviceId{"A"});
    EXPECT_EQ(phones.passes[1].mark.device_id, DeviceId{"B"});
    EXPECT_EQ(phones.samples.size(), 1u);
    EXPECT_EQ(phones.sessions.at(payload::session(DeviceId{"A"}, job)), DeviceId{"A"});
    EXPECT_EQ(phones.heard.size(), 3u);
}

TEST(PhonesFromJournals, SharedSessionDigitsNameNoPhone) {
    // Find two device ids whose session digits collide for the job.
    std::map<std::string, std::string> seen;
    std::pair<std::string, std::string> pair;
    // Session digits are four long, so there are at most 10,000 values and the search must end by
    // the 10,001st device. When emplace finds the digits taken it returns the older entry, which
    // supplies the first half of the pair.
    for (int i = 0; pair.first.empty(); ++i) {
        const std::string device = "phone-" + std::to_string(i);
        const auto [at, fresh] = seen.emplace(payload::session(DeviceId{device}, job), device);
        if (!fresh) pair = {at->second, device};
    }
    const auto phones = phones_from({{pair.first, ""}, {pair.second, ""}, {"solo", ""}});
    const std::string shared = payload::session(DeviceId{pair.first}, job);
    // Shared digits stay in heard, so they do not count as an unknown phone's, but they are left
    // out of sessions because they cannot say which of the two phones is meant. Only "solo" is
    // left there.
    EXPECT_TRUE(phones.heard.contains(shared));
    EXPECT_FALSE(phones.sessions.contains(shared));
    EXPECT_EQ(phones.sessions.size(), 1u);
}

TEST(PhonesFromJournals, PassesTakeTheirZoneAndLocalDay) {
    // Rounds down to a UTC midnight and adds 23.5 hours, so that a zone of +60 or +120 carries the
    // pass into the next day.
    constexpr std::int64_t late_evening = 1'700'004'600'000 - 1'700'004'600'000 % 86'400'000 + 84'600'000;  // 23:30 UTC
    const auto phones = phones_from({
        // The first offset heard for Z is +120 (an event of another job does not count).
        {"Z", journal_of({event_at("Z", 1, 300, 9), event_at("Z", 2, 120), mark("Z", late_evening),
                          mark("Z", late_evening + 1, 60)})},
        {"N", journal_of({mark("N", late_evening)})},
    });
    ASSERT_EQ(phones.passes.size(), 3u);
    EXPECT_EQ(phones.zones.at(DeviceId{"Z"}), 120);
    EXPECT_EQ(phones.passes[0].zone_minutes, 120);
    // 23:30 UTC is 01:30 local at +120, hence the day after. N has no zone and keeps the UTC day.
    EXPECT_EQ(phones.passes[0].day, day_text(late_evening + 86'400'000));
    EXPECT_EQ(phones.passes[0].local_ms(), late_evening + 120 * 60'000);
    EXPECT_EQ(phones.passes[1].zone_minutes, 60);  // the mark's own readings win
    EXPECT_EQ(phones.passes[2].zone_minutes, std::nullopt);
    EXPECT_EQ(phones.passes[2].day, day_text(late_evening));
    EXPECT_FALSE(phones.zones.contains(DeviceId{"N"}));
}

TEST(PhonesFromJournals, ExactCopiesCountOnce) {
    CalibrationMark other_clock = mark("A", 1000, 0);
    // Zone 0 still gives the mark its readings, so the next line may write to them. Only the
    // monotonic time differs from the other marks of A, and that is enough to make it a separate
    // pass.
    other_clock.readings->monotonic_ms = 77;
    const auto phones = phones_from({
        {"A", journal_of({mark("A", 1000, 0), mark("A", 1000, 0), other_clock, sample("A", 5, 5), sample("A", 5, 5)})},
        {"B", journal_of({mark("B", 1000, 0)})},
    });
    // Two marks of A differ and B's has its own device, so three remain of the four.
    EXPECT_EQ(phones.passes.size(), 3u);
    EXPECT_EQ(phones.samples.size(), 1u);
}

TEST(PhonesFromJournals, DayTextsAcrossTheCalendar) {
    EXPECT_EQ(day_text(0), "1970-01-01");
    // One millisecond before the epoch belongs to the previous day, so the division must round
    // down and not toward zero.
    EXPECT_EQ(day_text(-1), "1969-12-31");
    EXPECT_EQ(day_text(951'782'400'000), "2000-02-29");
    EXPECT_EQ(day_text(253'402'300'799'999), "9999-12-31");
}

TEST(PassLookups, NearestPassesAndTies) {
    // By index: 0 is A at 5000, 1 and 2 are A at 1000, 3 is B at 3000. A reading that shows 2500
    // covers 2500 to 3500, so it is matched by its middle, 3000.
    Phones phones = phones_with({pass("A", 5000), pass("A", 1000, 0), pass("A", 1000), pass("B", 3000, 1)});
    // passes_of: by at_ms, stable.
    std::vector<std::size_t> order;
    for (const auto& [index, p] : phones.passes_of(DeviceId{"A"})) order.push_back(index);
    EXPECT_EQ(order, (std::vector<std::size_t>{1, 2, 0}));

    // Instant 3000 is 2000 from both 1000 and 5000: the earlier wins.
    EXPECT_EQ(phones.pass_index_of(reading("p", "X", "A", 2500, 2500)), 1u);
    EXPECT_EQ(phones.pass_index_of(reading("p", "X", "C", 2500, 2500)), std::nullopt);
    // 4000 is 1000 from the pass at 5000 and 3000 from those at 1000.
    EXPECT_EQ(phones.pass_nearest_on_device(DeviceId{"A"}, 4000), 0u);

    // B's pass lies at local 63000; a shot at 34000 is 29000 from both it and
    // A's 5000: the smaller at_ms (B's 3000) wins, not the earlier local instant.
    EXPECT_EQ(phones.pass_index_nearest_shot(34'000), 3u);
    // A shot at 3000 ties three of A's passes; of the two at 1000 the first listed wins.
    EXPECT_EQ(phones.pass_index_nearest_shot(3000), 1u);
    EXPECT_EQ(Phones{}.pass_index_nearest_shot(0), std::nullopt);
}

}  // namespace
}  // namespace zev::clock
