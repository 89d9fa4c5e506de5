/*
 * Runs hand-made photos, phones and operator inputs through calibrate_job and then view, and
 * checks the rows, outcomes and attention count that come out. The fixed cases place shots at
 * chosen distances from a pass, so each expected outcome follows from a few numbers, and row_of
 * picks out the row to inspect. The last test builds whole random jobs, journals included, and
 * demands an equal view after the journals and inputs are reordered. Instants and durations are in
 * milliseconds unless a zone is given in minutes.
 */
#include "core/clock/view.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <fmt/format.h>

#include "core/clock/payload.hpp"
#include "core/clock/tests/support/clock_fixture.hpp"
#include "core/journal/record.hpp"

namespace zev::clock {
namespace ZEV_TEST_FILE {

using namespace zev::clock::testing;
using Strings = std::vector<std::string>;

// A whole multiple of day_ms, so noon lies twelve hours from either end of its day and the shifts
// of minutes or a few hours used below do not change the day.
constexpr std::int64_t day0 = 20'000 * day_ms;
constexpr std::int64_t second = 1000;
constexpr std::int64_t minute = 60'000;
constexpr std::int64_t hour = 3'600'000;
constexpr std::int64_t noon = day0 + 12 * hour;

// Calibration and view must get the same photos and phones, because the view looks up calibrated
// photo ids and pass indexes in them. Only device P has a name, which lets a test see the name
// lookup at work.
CalibrationView view_of(const Photos& photos, const Phones& phones, const std::vector<Input>& inputs = {}) {
    const Calibrated calibrated = calibrate_job(photos, inputs, {}, phones);
    return view(photos, phones, calibrated, [](const DeviceId& d) -> std::optional<std::string> {
        if (d.text == "P") return "Pat";
        return std::nullopt;
    });
}

Strings ids_of(const std::vector<PhotoRef>& refs) {
    Strings out;
    for (const auto& r : refs) out.push_back(r.id);
    return out;
}

// Returns the first match in day, pass and row order, so later passes of the same device are not
// reached. The pointer leads into v, which must outlive it. A body without a row gives nullptr;
// tests that expect a row dereference the result directly.
const BodyRow* row_of(const CalibrationView& v, std::string_view device, std::string_view body) {
    for (const auto& day : v.days)
        for (const auto& pass : day.passes)
            if (pass.device.text == device)
                for (const auto& row : pass.bodies)
                    if (row.body == body) return &row;
    return nullptr;
}

TEST(CalibrationView, WithoutPassesNothingIsDrawnButTheRefusalIsNamed) {
    Phones phones;
    phones.sessions = {{"s-A", DeviceId{"A"}}, {"s-B", DeviceId{"B"}}};
    // X photographed the screens of two sessions that belong to different devices, and that is
    // what gets it refused. Y has a plain shot and takes no part in the refusal.
    const Photos photos = photos_of({screen_photo("x1", "X", noon, noon, "s-A"),
                                     screen_photo("x2", "X", noon, noon, "s-B"), shot_photo("y", "Y", noon)});
    const CalibrationView v = view_of(photos, phones);
    // Days are built from passes alone, so photos without any pass open no day and add nothing to
    // attention, even though a body was refused.
    EXPECT_TRUE(v.days.empty());
    EXPECT_EQ(v.attention, 0u);
    ASSERT_TRUE(v.refused.has_value());
    EXPECT_EQ(v.refused->body, BodyKey{"X"});
    EXPECT_EQ(v.refused->devices, (std::vector<DeviceId>{DeviceId{"A"}, DeviceId{"B"}}));
}

TEST(CalibrationView, ReadingsUnderAPassAgreeOrContradict) {
    // The phone runs at UTC+2; the cameras are set near its local time.
    const Phones phones = phones_with({pass("P", noon, 120)});
    const std::int64_t local = noon + 2 * hour;
    const Photos photos = photos_of({
        screen_photo("b2", "B", local + 20 * second, noon + 20 * second + 500, "s-P"),
        screen_photo("b1", "B", local + 10 * second, noon + 10 * second + 300, "s-P"),
        screen_photo("c1", "C", local, noon, "s-P"),
        screen_photo("c2", "C", local + second, noon + 6 * second, "s-P"),
    });
    const CalibrationView v = view_of(photos, phones);
    ASSERT_EQ(v.days.size(), 1u);
    // The day is taken from the phone's local time, not from the UTC instant of the pass.
    EXPECT_EQ(v.days[0].day, day_text(local));
    ASSERT_EQ(v.days[0].passes.size(), 1u);
    const PassRow& p = v.days[0].passes[0];
    EXPECT_EQ(p.phone, "Pat");
    EXPECT_EQ(p.at_ms, local);
    EXPECT_TRUE(p.zone_known);

    const auto* found = std::get_if<BodyOutcome::Found>(&row_of(v, "P", "B")->outcome.value);
    ASSERT_NE(found, nullptr);
    // b2 was listed before b1, so this order shows that the refs are sorted by shot time.
    EXPECT_EQ(ids_of(found->photos), (Strings{"b1", "b2"}));
    // [300, 1300) and [500, 1500) less two hours meet in [500, 1300): the
    // middle, moved back into the phone's local time.
    EXPECT_EQ(found->offset_ms, 900);
    EXPECT_EQ(found->window_ms, 800);
    EXPECT_FALSE(found->typed);
    EXPECT_EQ(row_of(v, "P", "B")->model, "model-B");

    // Shown time minus shot time is 0 for c1 and 5000 for c2, both less two hours. The one-second
    // ranges [0, 1000) and [5000, 6000) do not meet, so no single offset fits both.
    const auto* contradicted = std::get_if<BodyOutcome::Contradicted>(&row_of(v, "P", "C")->outcome.value);
    ASSERT_NE(contradicted, nullptr);
    EXPECT_EQ(ids_of(contradicted->photos), (Strings{"c1", "c2"}));
    EXPECT_EQ(v.attention, 1u);
}

TEST(CalibrationView, ASecondUndecodedPhotoCloseToALoneReading) {
    struct Case {
        std::int64_t after_ms;
        bool second;
    };
    // The limit of ten seconds is inclusive: a gap of 10000 still counts and 11000 does not. The
    // photo "untried" is only one second away, yet it must never be chosen over "blank", because a
    // photo qualifies only once it was tried and gave no code.
    for (const Case c : {Case{8 * second, true}, Case{10 * second, true}, Case{11 * second, false}}) {
        SCOPED_TRACE(c.after_ms);
        const Phones phones = phones_with({pass("P", noon)});
        const Photos photos = photos_of({
            screen_photo("screen", "B", noon, noon, "s-P"),
            shot_photo("blank", "B", noon + c.after_ms, CodeSeen::none),
            shot_photo("untried", "B", noon + second),
        });
        const CalibrationView v = view_of(photos, phones);
        const auto* found = std::get_if<BodyOutcome::Found>(&row_of(v, "P", "B")->outcome.value);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->second_undecoded.has_value(), c.second);
        if (c.second) {
            EXPECT_EQ(found->second_undecoded->id, "blank");
        }
        // A lone reading is normally no cause for attention; the undecoded neighbour is what adds
        // the one.
        EXPECT_EQ(v.attention, c.second ? 1u : 0u);
    }
}

TEST(CalibrationView, BodiesWithoutAReadingOnAPassDay) {
    // P passes at noon on day 0; Q passes only on day 1; N made no pass at all.
    Phones phones = phones_with({pass("P", noon), pass("Q", noon + day_ms)});
    // A session without a pass: N is known as a device, but no pass row can come from it.
    phones.sessions["s-N"] = DeviceId{"N"};
    std::vector<Photo> list;
    // U: 30 photos, 10 near P's pass (every other one tried without a code).
    for (int i = 0; i < 10; ++i)
        list.push_back(shot_photo(fmt::format("u{:02}", i), "U", noon + i * minute,
                                  i % 2 == 1 ? CodeSeen::none : CodeSeen::untried));
    // Three hours later puts these twenty outside P's window of fifteen minutes but on the same
    // day, so they raise the day's count to 30 without joining the near photos.
    for (int i = 10; i < 30; ++i) list.push_back(shot_photo(fmt::format("u{:02}", i), "U", noon + 3 * hour + i));
    // F: a foreign screen among its near photos.
    list.push_back(shot_photo("f-near", "F", noon + 30 * second, CodeSeen::none));
    list.push_back(screen_photo("f-screen", "F", noon + 2 * minute, 1, "0042"));
    // D: one photo, designated, 40 minutes from the pass.
    list.push_back(shot_photo("d", "D", noon + 40 * minute));
    // R: its one reading names N, a phone without passes: R counts as read.
    list.push_back(screen_photo("r-screen", "R", noon + 5 * second, noon, "s-N"));
    // Lies exactly at P's pass, so R would get a row there if its reading under N did not already
    // mark the day as read.
    list.push_back(shot_photo("r-near", "R", noon));
    const Photos photos = photos_of(std::move(list));
    const CalibrationView v = view_of(photos, phones, {designated("d")});

    // No body shot anything on day 1, so Q's own pass has no rows and the whole day is dropped.
    ASSERT_EQ(v.days.size(), 1u) << "day 1 has nothing to draw";
    const auto& passes = v.days[0].passes;
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0].device, DeviceId{"P"});  // same instant: ordered by device
    EXPECT_EQ(passes[1].device, DeviceId{"Q"});
    EXPECT_EQ(passes[1].at_ms, noon);  // the earliest shot of the unread bodies
    EXPECT_FALSE(passes[1].zone_known);

    const auto* none = std::get_if<BodyOutcome::NoneDecoded>(&row_of(v, "P", "U")->outcome.value);
    ASSERT_NE(none, nullptr);
    // Ten photos lie in the window, but just the odd ones, u01 to u09, were tried and gave no
    // code; untried photos are not counted as looked at.
    EXPECT_EQ(none->looked_at, 5u);
    EXPECT_EQ(none->from_ms, noon - 15 * minute);
    EXPECT_EQ(none->to_ms, noon + 15 * minute);
    // The list stops at six of the ten near photos, and it includes untried ones.
    EXPECT_EQ(ids_of(none->nearest), (Strings{"u00", "u01", "u02", "u03", "u04", "u05"}));
    EXPECT_EQ(std::get<BodyOutcome::NoPassOnThisPhone>(row_of(v, "Q", "U")->outcome.value).photos, 30u);

    // f-near alone would have made this NoneDecoded; a foreign code anywhere in the window takes
    // precedence.
    const auto* foreign = std::get_if<BodyOutcome::ForeignCode>(&row_of(v, "P", "F")->outcome.value);
    ASSERT_NE(foreign, nullptr);
    EXPECT_EQ(foreign->photo.id, "f-screen");
    EXPECT_EQ(foreign->session, "0042");

    const BodyRow* d = row_of(v, "P", "D");
    ASSERT_NE(d, nullptr);
    // Forty minutes is outside the window, so D has a row under P only because its designated
    // photo is filed under the nearest pass.
    EXPECT_TRUE(std::holds_alternative<BodyOutcome::NothingShotNearby>(d->outcome.value));
    EXPECT_EQ(ids_of(d->designated), Strings{"d"});

    EXPECT_EQ(row_of(v, "P", "R"), nullptr);
    EXPECT_EQ(row_of(v, "Q", "R"), nullptr);
    // Attention counts an unread body once a day: U has rows under both P and Q and still adds
    // one. R was read and adds none.
    EXPECT_EQ(v.attention, 3u) << "U, F and D, once each";
}

// A job made at random: three phones with passes over two days, five bodies,
// screens, blanks and operator inputs.
struct RandomJob {
    std::vector<std::pair<std::string, std::string>> journals;  // device, bytes
    Photos photos;
    std::vector<Input> inputs;
};

// The same seed gives the same job within one build. The distributions, and the order in which
// arguments draw from rng, may differ between standard libraries and compilers, so no test should
// rely on particular values from here.
RandomJob random_job(std::uint32_t seed) {
    std::mt19937 rng(seed);
    auto pick = [&rng](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    };
    RandomJob job;
    const std::vector<std::string> devices = {"A", "B", "C"};
    std::vector<std::pair<std::string, std::int64_t>> pass_instants;
    std::int64_t unique = 0;
    for (const std::string& device : devices) {
        std::string bytes;
        const std::int32_t zone = static_cast<std::int32_t>(pick(-2, 2) * 60);
        for (int i = 0; i < 4; ++i) {
            // The growing millisecond keeps all twelve pass instants distinct even when day and
            // hour coincide, and whole-hour zones cannot cancel a difference of 1 to 11 ms.
            const std::int64_t at = day0 + pick(0, 1) * day_ms + pick(8, 18) * hour + (++unique);
            const bool with_zone = pick(0, 1) == 1;
            bytes += journal::encode(mark(device, at, with_zone ? std::optional(zone) : std::nullopt)).value();
            pass_instants.emplace_back(device, at);
            std::uint64_t mono = static_cast<std::uint64_t>(pick(0, 1000));
            // The monotonic clock advances exactly one minute per sample while the wall clock
            // strays by up to 200 ms, so the two nearly keep step, as on a real phone.
            for (int s = 0; s < 3; ++s) {
                mono += 60'000;
                bytes += journal::encode(sample(device, at + s * 60'000 + pick(-200, 200), mono)).value();
            }
        }
        job.journals.emplace_back(device, std::move(bytes));
    }
    for (int i = 0; i < 160; ++i) {
        const std::string id = fmt::format("IMG_{}", i);
        const std::string body = fmt::format("body-{}", pick(0, 4));
        // The upper bound 11 must match three devices times four passes; raise either count and
        // the later passes get no photos, lower one and the index runs past the end.
        const auto& [device, at] = pass_instants[static_cast<std::size_t>(pick(0, 11))];
        const std::int64_t shot = at + pick(-20, 20) * minute;
        switch (pick(0, 3)) {
            case 0:
                // A screen up to three seconds off the shot, against ranges one second wide, lets
                // readings of one body both agree and contradict. One screen in six carries a
                // session that no phone of this job has.
                job.photos.emplace(
                    id, screen_photo(id, body, shot, shot + pick(-3000, 3000),
                                     pick(0, 5) == 0 ? "0042" : payload::session(DeviceId{device}, JobId{7})));
                break;
            case 1:
                job.photos.emplace(id, shot_photo(id, body, shot, CodeSeen::none));
                break;
            default:
                job.photos.emplace(id, shot_photo(id, body, shot));
                break;
        }
        // The three draws are independent, so one photo can be designated, excluded and typed at
        // once, and its inputs then stand in this order.
        if (pick(0, 9) == 0) job.inputs.push_back(designated(id));
        if (pick(0, 19) == 0) job.inputs.push_back(excluded(id));
        if (pick(0, 19) == 0)
            job.inputs.push_back(
                typed(id, device, fmt::format("{:02}:{:02}:{:02}", pick(0, 23), pick(0, 59), pick(0, 59))));
    }
    return job;
}

// The job id 7 must equal the one random_job puts into payload::session; otherwise the
// photographed sessions would not belong to these phones.
Phones phones_of(const std::vector<std::pair<std::string, std::string>>& journals) {
    std::vector<JournalBytes> bytes;
    for (const auto& [device, b] : journals) bytes.push_back(JournalBytes{DeviceId{device}, b});
    return Phones::from_files(JobId{7}, Journals{}, bytes);
}

TEST(CalibrationView, SameJobSameViewWhateverTheOrderOfItsInputs) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        RandomJob job = random_job(seed);
        const CalibrationView first = view_of(job.photos, phones_of(job.journals), job.inputs);
        // Without this, two empty views would compare equal and the test would prove nothing.
        ASSERT_FALSE(first.days.empty());
        EXPECT_EQ(view_of(job.photos, phones_of(job.journals), job.inputs), first);

        std::mt19937 rng(seed * 7919);
        std::shuffle(job.journals.begin(), job.journals.end(), rng);
        // Inputs about different photos may come in any order; those about one
        // photo keep theirs.
        std::stable_sort(job.inputs.begin(), job.inputs.end(), [](const Input& a, const Input& b) {
            auto photo = [](const Input& in) {
                return std::visit([](const auto& arm) { return arm.photo; }, in.value);
            };
            return std::hash<std::string>{}(photo(a)) < std::hash<std::string>{}(photo(b));
        });
        EXPECT_EQ(view_of(job.photos, phones_of(job.journals), job.inputs), first);
    }
}

}  // namespace
}  // namespace zev::clock
