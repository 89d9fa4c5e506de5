// Marks raised and cleared from the subjects page: the held reading resolves
// the row, the press is appended to this machine's journal for the job and
// read back by the journal code; what cannot be filed or stamped is
// "unavailable" and writes nothing; a failed write is noted and "not-saved";
// presses made together are all written.
#include "desktop/src/jobs/flags.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "core/roster/tests/support/roster_fixture.hpp"
#include "desktop/src/jobs/subject_bodies.hpp"
#include "desktop/src/jobs/tests/support/keys.hpp"
#include "store/cache/roster_cache.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::jobs {
namespace ZEV_TEST_FILE {

using roster::testing::person;
using namespace zev::jobs::testing;

// The fixture's folder name "7" in `journal_dir` and the job that `marks()` reads both depend on
// this value, so they have to change together.
constexpr JobId job7{7};
const std::string login = "ann";

// Answers with the same login and sealing key that `open_names()` uses to store the roster, so the
// cached file can be found and opened. `device` is a plain field so that a test can take the key
// away between presses.
struct TestSubjectsNeeds : SubjectsNeeds {
    std::optional<DeviceKey> device = machine_key();
    std::optional<std::string> whose() override { return login; }
    std::optional<sealed::SealingKey> sealing_key() override { return key_of(9); }
    std::optional<DeviceKey> device_key() override { return device; }
};

EventStamp stamp_at(std::int64_t wall_ms) { return EventStamp{BootId{"boot-1"}, wall_ms, 60, 4000}; }

class FlagPress : public ::testing::Test {
public:
    // Members are initialised in declaration order: `where` needs `tmp`, and `journal_dir` and
    // `subjects` need `where`. Destruction runs in reverse, so the directory outlives everything
    // built on it.
    fs::testing::TempDir tmp;
    Where where = Where::under(tmp.path());
    std::filesystem::path journal_dir = where.journal_root(machine_key()) / "7";
    // The callback given to `subjects` reads this through `this` whenever it runs, so a test can
    // change or empty it after `subjects` is built.
    std::optional<directory::OwnEntry> own = directory::OwnEntry{PersonId{"person-1"}, "Ann"};
    Subjects subjects{where, [this] { return directory::Colleagues{own, std::nullopt}; }};
    TestSubjectsNeeds needs;
    std::vector<std::string> faults;
    std::function<void(std::string)> note = [this](std::string f) { faults.push_back(std::move(f)); };

    // Stores a sealed roster for the job, then opens it through `one_job`, which leaves the
    // reading in `subjects` for `set_flag` to resolve keys against. The rows are 1 and 2, so
    // "subject:2" resolves and "subject:9" does not. A failed ASSERT here leaves only this helper;
    // the calling test carries on.
    void open_names(JobId job = job7) {
        roster::Roster roster;
        roster.subjects = {person(1, "Anne", "Smith"), person(2, "Ben", "Jones")};
        const auto path = store::cache::roster_cache::roster_path(where.rosters / login, job);
        store::cache::roster_cache::CachedRoster cached{login, job, StudioId{3}, 1700000000000, std::move(roster)};
        sealed::Nonce nonce;
        nonce.fill(5);
        ASSERT_TRUE(store::cache::roster_cache::write(path, cached, key_of(9), nonce, true));
        const SubjectsView view =
            one_job(subjects, needs, job, Asked{"", {}, ipc::SubjectOrderDto::given_name, std::nullopt}, false);
        ASSERT_FALSE(view.refusal) << "the names open";
    }

    // The marks in this machine's journal for job 7, as the journal code reads them.
    std::vector<event::LogEventKind::SubjectFlag> marks() {
        // The device id is the last component of the journal root, so this relies on the root's
        // folder being named after the device.
        const DeviceId device{where.journal_root(machine_key()).filename().string()};
        auto read = store::journal::job_reading(journal_dir, job7, device);
        EXPECT_TRUE(read.has_value());
        std::vector<event::LogEventKind::SubjectFlag> out;
        // The EXPECT above does not stop the function. A failed or empty reading yields no marks,
        // so the caller's count fails instead of a null log being followed.
        if (!read || !read->log) return out;
        for (const event::LogEvent& e : read->log->events) {
            if (const auto* mark = e.kind.get<event::LogEventKind::SubjectFlag>()) {
                // Checked for every mark read, so each test that calls `marks()` also proves who
                // the marks are filed under.
                EXPECT_EQ(e.actor_id, PersonId{"person-1"});
                out.push_back(*mark);
            }
        }
        return out;
    }
};

TEST_F(FlagPress, RaisingAndClearingAppendMarksTheJournalReadsBack) {
    open_names();
    Flags flags(where, [] { return stamp_at(1700000100000); });
    EXPECT_EQ(
        flags.set_flag(subjects, needs, job7, "subject:2", event::FlagKind::needs_review, true, note).to_json().dump(),
        R"({"outcome":"saved"})");
    EXPECT_EQ(flags.set_flag(subjects, needs, job7, "subject:2", event::FlagKind::needs_review, false, note),
              FlagWritten::saved());
    const auto written = marks();
    // Fatal on a wrong count, because the lines below index both entries.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].subject, SubjectRef(SubjectId{2}));
    EXPECT_EQ(written[0].flag, event::FlagKind::needs_review);
    EXPECT_EQ(written[0].state, event::FlagState::raised);
    EXPECT_EQ(written[1].state, event::FlagState::cleared);
    EXPECT_TRUE(faults.empty());
}

// Two kinds of refusal are told apart: a row that cannot be resolved gives `not_saved`, while a
// resolved row that lacks a device key, photographer or stamp gives `unavailable` with its reason.
// The directory check at the end covers every press above it, so no successful press can be added
// before it.
TEST_F(FlagPress, WhatCannotBeResolvedOrFiledWritesNothing) {
    Flags flags(where, [] { return stamp_at(1700000100000); });
    // No names open yet, then another job's names, then a key no row has.
    EXPECT_EQ(flags.set_flag(subjects, needs, job7, "subject:1", event::FlagKind::absent, true, note),
              FlagWritten::not_saved());
    // Job 8 gets the same rows, so "subject:1" exists in the held reading and only the job
    // differs.
    open_names(JobId{8});
    EXPECT_EQ(flags.set_flag(subjects, needs, job7, "subject:1", event::FlagKind::absent, true, note),
              FlagWritten::not_saved());
    open_names();
    // The second key differs from a real one by a trailing space alone, showing that keys are
    // matched exactly and not trimmed.
    for (const char* key : {"subject:9", "subject:1 ", "walk-up:w1"})
        EXPECT_EQ(flags.set_flag(subjects, needs, job7, key, event::FlagKind::absent, true, note),
                  FlagWritten::not_saved())
            << key;

    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string_view why;
    };
    Flags unstamped(where, [] { return std::optional<EventStamp>{}; });
    const Case cases[] = {
        {"no device key", [&] { needs.device = std::nullopt; }, no_device_key_why},
        {"no photographer", [&] { own = std::nullopt; }, no_photographer_why},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both are restored before `arrange` runs, so each case lacks exactly one thing.
        needs.device = machine_key();
        own = directory::OwnEntry{PersonId{"person-1"}, "Ann"};
        c.arrange();
        subjects.forget();
        open_names();
        EXPECT_EQ(flags.set_flag(subjects, needs, job7, "subject:1", event::FlagKind::absent, true, note),
                  FlagWritten::unavailable(c.why));
    }
    // The last case left `own` empty; with both restored, the missing stamp is the only reason
    // left to refuse.
    needs.device = machine_key();
    own = directory::OwnEntry{PersonId{"person-1"}, "Ann"};
    subjects.forget();
    open_names();
    EXPECT_EQ(unstamped.set_flag(subjects, needs, job7, "subject:1", event::FlagKind::absent, true, note),
              FlagWritten::unavailable(no_stamp_why));
    EXPECT_EQ(
        unstamped.set_flag(subjects, needs, job7, "subject:1", event::FlagKind::absent, true, note).to_json().dump(),
        R"({"outcome":"unavailable","detail":{"why":")" + std::string(no_stamp_why) + R"("}})");
    EXPECT_FALSE(std::filesystem::exists(journal_dir)) << "no journal directory is made for a press not filed";
    EXPECT_TRUE(faults.empty());
}

TEST_F(FlagPress, AFailedWriteIsNotedAndNotSaved) {
    open_names();
    // The job's journal directory cannot be made: a file stands in its place.
    std::filesystem::create_directories(journal_dir.parent_path());
    // The parent has to exist first, or the stream would fail silently and leave no obstacle. The
    // temporary stream closes at the end of the statement, so the file is in place before the
    // press.
    std::ofstream(journal_dir) << "x";
    Flags flags(where, [] { return stamp_at(1700000100000); });
    EXPECT_EQ(flags.set_flag(subjects, needs, job7, "subject:1", event::FlagKind::absent, true, note),
              FlagWritten::not_saved());
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_TRUE(faults[0].starts_with("a flag on job 7: ")) << faults[0];
    EXPECT_GT(faults[0].size(), std::string_view("a flag on job 7: ").size());
}

TEST_F(FlagPress, PressesMadeTogetherAreEachWritten) {
    open_names();
    // Atomic because presses on several threads may ask for a stamp at once; each gets its own
    // millisecond.
    std::atomic<std::int64_t> wall{1700000100000};
    Flags flags(where, [&] { return stamp_at(wall++); });
    std::vector<std::thread> presses;
    // Sized before any thread starts, so the vector never reallocates and each thread writes only
    // its own slot without a lock.
    std::vector<FlagWritten> answers(8);
    for (std::size_t i = 0; i < answers.size(); ++i)
        presses.emplace_back([&, i] {
            // Odd presses mark row 1 absent and even ones request a reshoot of row 2, so each mark
            // is raised four times. The later count of eight shows that repeats are kept, not
            // merged.
            answers[i] =
                flags.set_flag(subjects, needs, job7, i % 2 ? "subject:1" : "subject:2",
                               i % 2 ? event::FlagKind::absent : event::FlagKind::reshoot_requested, true, note);
        });
    // Joining first makes the answers and the journal complete before they are read.
    for (auto& t : presses) t.join();
    for (const auto& answer : answers) EXPECT_EQ(answer, FlagWritten::saved());
    EXPECT_EQ(marks().size(), answers.size());
    EXPECT_TRUE(faults.empty());
}

TEST(ClockStamp, CarriesThisBootAndAPlausibleOffset) {
    const auto stamp = clock_stamp();
    ASSERT_TRUE(stamp.has_value());
    EXPECT_FALSE(stamp->boot_id.text.empty());
    // This floor falls in September 2020 in milliseconds; a clock wrongly giving seconds, about
    // 1.7 billion, would fail it.
    EXPECT_GT(stamp->wall_ms, 1600000000000);
    EXPECT_LE(std::abs(stamp->wall_offset_minutes), 18 * 60);
    const auto later = clock_stamp();
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(later->boot_id, stamp->boot_id);
    // Equality is allowed, since both calls can land in the same millisecond.
    EXPECT_GE(later->monotonic_ms, stamp->monotonic_ms);
}

// Surrounding whitespace is dropped and letter case kept, but a value without the dashed UUID
// shape falls back to the launch nonce. The nonce is required even when the reported id is usable.
TEST(ClockStamp, BootIdIsTheReportedUuidElseThisLaunchsNonce) {
    std::array<std::uint8_t, 16> nonce{};
    // Bytes run from A0 to AF, so the expected text shows each byte in order as two uppercase hex
    // digits.
    for (std::size_t i = 0; i < nonce.size(); ++i) nonce[i] = static_cast<std::uint8_t>(0xA0 + i);
    const std::string launch = "launch-A0A1A2A3A4A5A6A7A8A9AAABACADAEAF";
    struct Case {
        std::string_view reported;
        std::string id;
    };
    const Case cases[] = {
        {"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9\n", "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"},
        {"  0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9 ", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"},
        {"", launch},
        {"\n", launch},
        {"0a1b2c3d4e5f60718293a4b5c6d7e8f9", launch},
        {"not a boot session", launch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reported);
        const auto id = boot_id_of(c.reported, nonce);
        ASSERT_TRUE(id.has_value());
        EXPECT_EQ(id->text, c.id);
    }
    // Without a nonce there is no boot id, whatever the system reports.
    EXPECT_EQ(boot_id_of("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9", std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace zev::jobs
