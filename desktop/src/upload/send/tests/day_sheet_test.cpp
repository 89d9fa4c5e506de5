// The upload sheet of a generated picture day, bound and scanned, surveyed
// against the loopback platform: the plan prepared from the commit's reading
// of the job under every offered scheme, the platform read, each scheme's
// standing, and the sheet the page is given, held against a golden copy.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "desktop/src/commit/delivered.hpp"
#include "desktop/src/commit/load.hpp"
#include "desktop/src/commit/rules.hpp"
#include "core/match/album.hpp"
#include "desktop/src/scan/commands.hpp"
#include "desktop/src/scan/folders.hpp"
#include "desktop/src/upload/confirm/prepare_step.hpp"
#include "desktop/src/upload/confirm/press.hpp"
#include "desktop/src/upload/confirm/queue.hpp"
#include "desktop/src/upload/engine/presses.hpp"
#include "desktop/src/upload/survey/needs.hpp"
#include "desktop/src/upload/confirm/sheet.hpp"
#include "wire/records.hpp"
#include "desktop/src/upload/send/run_of.hpp"
#include "desktop/src/upload/send/sent_bytes.hpp"
#include "desktop/src/upload/survey/survey_with.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "desktop/tests/support/picture_day.hpp"
#include "net/tests/support/fake_spending.hpp"
#include "net/tests/support/manual_clock.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "store/peers/phones.hpp"

namespace zev::upload::send {
namespace ZEV_TEST_FILE {

// A scan reports its steps to a Telling. This one drops them, since the test judges the scan by
// the value it returns.
struct Quiet final : scan::Telling {
    void step(scan::ScanStep) override {}
};

// Stands in for the signed-in person: the login is whatever the test puts in the field, and no
// filed login is given. The preparation and the press share one object of this type, so both work
// for the same login.
struct DayLogin final : confirm::SignedIn {
    std::string login;
    std::optional<std::string> holding_login() override { return login; }
    std::optional<std::string> filed_login() override { return std::nullopt; }
};

// The path is built from the source directory, not the working directory, so the same file is
// found wherever the test is started, and a rewrite lands in the source tree.
std::string golden_path() {
    return std::string(ZEV_SOURCE_DIR) + "/desktop/src/upload/confirm/tests/golden/day_sheet.json";
}

// Runs in one line from a generated day to a queued upload: bind, scan, hide, survey, sheet,
// press. Each stage reads what the one before left under the data directory, so the stages cannot
// be reordered.
TEST(DaySheet, TheSheetOfAScannedDayAgainstThePlatform) {
    // The golden copy depends on these numbers. Another seed or count gives another day, and the
    // golden file then has to be written again.
    const zev::testing::PictureDay day = zev::testing::plan_day({.seed = 5, .subjects = 24, .photos = 120});
    zev::testing::FixtureDir tmp;
    const auto data = tmp / "data";
    const auto folder = tmp / "photos";
    zev::testing::write_day(day, data, folder);
    // One hour (3,600,000 ms) after the last photo by the phone's time. Binding, scanning, hiding
    // and pressing all use this one instant, which keeps the test independent of the real time.
    const std::int64_t now = day.photos.back().phone_utc_ms + 3'600'000;
    auto scans = scan::Scans::make(scan::Where::under(data));
    const std::optional<std::string> login = day.login;
    scan::JobRecordsOnDisk records;
    // A null refusal means the folder was bound. The scan below works on this binding, so the test
    // ends here if it was refused.
    ASSERT_EQ(scan::bind_folder(*scans, login, day.job, {folder}, std::nullopt, now, records).refusal(), nullptr);
    const clock::Phones phones = zev::peers::phones::read(day.journal_directory(data), day.job);
    scan::ScanInputs inputs{{}, photo::Tagging{std::nullopt, "CODE=", false, false}};
    // The scan takes pass times shifted by the phone's zone. A pass in zone -300 is moved back by
    // 300 * 60,000 = 18,000,000 ms, and a pass without a zone is left as it is.
    for (const clock::Pass& pass : phones.passes)
        inputs.passes.push_back(pass.mark.at_ms + std::int64_t{pass.zone_minutes.value_or(0)} * 60'000);
    Quiet quiet;
    const scan::Scanned scanned =
        scan::scan(*scans, login, day.job, quiet, inputs, records, ::zev::net::testing::ManualClock(now));
    // Only the Finished arm will do, because the commit loaded below is read from what this scan
    // wrote.
    ASSERT_NE(std::get_if<scan::Scanned::Finished>(&scanned.value), nullptr);
    // The directory of this login and job. The hidden lines, the ledger record and the kept upload
    // are all reached through it, so it must be made from the same login and job as the scan.
    const scan_dir::ScanDir dir = *scan_dir::ScanDir::of(scans->where().scans, day.login, day.job);
    const commit::Commits commits(scan::Where::under(data));
    {
        // The raw photo is left out of the upload by hiding it.
        const auto loaded =
            commit::load(commits.inputs(day.login, day.sealing_key(), day.job, commit::Limits{12, 50}), phones, false);
        // Two things can be absent: the load itself and the plans inside it. Both are checked
        // before the plans are dereferenced below.
        ASSERT_TRUE(loaded && loaded->plans);
        std::vector<scan::HiddenLine> lines;
        for (const auto& frame :
             commit::not_jpeg(commit::coded(loaded->plans->adjudicated, 12).plan, loaded->logical.index))
            lines.push_back({frame, true, now});
        // The append is skipped when there is nothing to hide, so a day without such photos passes
        // through here unchanged.
        if (!lines.empty()) {
            ASSERT_TRUE(scan::disk::append_hidden(dir, lines));
        }
    }

    // The platform holds the job, one of its class albums and the codes.
    zev::provider::testing::FakePlatform fake;
    // The token has to be the one the spending object holds further down, or the platform would
    // not know the caller. The third storage figure is the first less the second: 1,073,741,824 -
    // 1,048,576 = 1,072,693,248.
    fake.edit([&](zev::provider::testing::FakeStudio& s) {
        s.access_tokens = {"tok"};
        s.accounts = {day.studio.value};
        s.storage[day.studio.value] =
            zev::provider::testing::FakeStorage{1u << 30, 1u << 20, (1u << 30) - (1u << 20), false};
        s.jobs.push_back(zev::provider::testing::FakeJob{day.job.value, "Day", "day", "created", std::nullopt,
                                                         std::nullopt, std::nullopt});
        // Ids count up from 1000, one for each access code in the order of the day's codes, so no
        // two passwords share an id and the numbering repeats from run to run.
        std::int64_t id = 1000;
        for (const auto& [subject, code] : day.access_codes)
            s.passwords.push_back(
                zev::provider::testing::FakePassword{id++, day.job.value, code, subject.value, "photo", true});
    });
    const provider::GotPhoto platform = provider::GotPhoto::at(fake.base());
    // The preparation, the survey and the press are all given this one set of rules, so a plan
    // shown on the sheet and the same plan at the press are judged alike.
    const roster::Upload rules = platform.commit_capabilities().upload;
    // The preparation, the runs and the press reach records through this object, and the final
    // checks read the record back through it.
    ledger::Ledgers ledgers;
    DayLogin who;
    who.login = day.login;
    // Holds references to locals and callbacks that capture them, so those locals have to outlive
    // it. The phones callback hands back the reading taken above for whatever job is asked.
    confirm::PrepareNeeds prepare{who,
                                  *scans,
                                  commits,
                                  ledgers,
                                  confirm::Platform{rules, platform.group_photo_fields()},
                                  [&] { return std::optional<sealed::SealingKey>(day.sealing_key()); },
                                  [&](JobId) { return phones; },
                                  [&] {
                                      // One list of field names for each scheme offered under the
                                      // rules, in the order offered. The survey prepares plans
                                      // from these.
                                      std::vector<std::vector<std::string>> out;
                                      for (auto& scheme : matching::FieldScheme::offered(rules))
                                          out.push_back(scheme.fields);
                                      return out;
                                  }};

    zev::net::testing::ManualClock clock;
    engine::Uploads engine(jobs::Where::under(data), nullptr, &platform, std::make_shared<ledger::Ledgers>(), clock);
    // The login is the day's and the token is the one registered with the fake studio above.
    zev::net::testing::FakeSpending spending{net::LoginToken{day.login, "tok"}};
    net::Transport transport = *net::Transport::make(::zev::provider::testing::test_user_agent());
    net::Requests requests{transport, clock, [] {}, {}, [](net::Clock::Instant) {}};
    auto tokens = net::Tokens::of(spending, day.login);
    survey::Unremembered unremembered;
    std::vector<std::string> faults;
    // What the survey works with. Its run maker is used a second time by the press below, so both
    // build runs over the same ledger directory.
    survey::SurveyMeans means{engine,
                              {platform, requests, *tokens, spending, clock, rules, nullptr},
                              [&](engine::Prepared plan) {
                                  // Only the id is set on the job. The setup keeps plain pointers
                                  // to the clock and the spending object, which must therefore
                                  // live longer than the run. The cutter matters too: a run
                                  // without one takes a file as still holding its code.
                                  Job job;
                                  job.id = day.job;
                                  engine::JobRun::Setup setup;
                                  setup.clock = &clock;
                                  setup.cut = cutter(embed::embed_cut());
                                  setup.session = &spending;
                                  return engine::JobRun::make(job, std::nullopt, std::move(plan),
                                                              ledgers.of(dir.path()), engine::tuning, std::move(setup));
                              },
                              dir,
                              unremembered,
                              [&](std::string text) { faults.push_back(std::move(text)); },
                              survey::planned_standings(rules)};
    confirm::RememberedFiles slot;
    std::vector<std::uint32_t> bars;
    // The same request serves both surveys below, so the only thing that changes between them is
    // what was hidden on disk. The last callback prepares the plans once the survey has read the
    // platform's passwords.
    survey::SurveyAsk ask{
        day.job,
        std::nullopt,
        confirm::Freshness::refresh,
        slot,
        0,
        survey::SurveyNeeds{std::make_shared<std::atomic<bool>>(false),
                            [&](survey::SurveyBar b) { bars.push_back(b.done); }, [] { return survey::HeldSlot{}; }},
        std::nullopt,
        [&](const provider::JobPasswords& passwords) {
            return prepare_survey(prepare, day.job, day.login, passwords, true);
        }};
    // The day's walk-up was bound after the names were downloaded: the
    // sheet names it as not on the names until its photos are set apart.
    auto refused = survey_with(means, ask);
    // An error is either a halt or a NotReady. The arm is checked before std::get, which would
    // throw on the other one.
    ASSERT_FALSE(refused);
    ASSERT_TRUE(std::holds_alternative<confirm::NotReady>(refused.error()));
    const confirm::NotReady& not_on = std::get<confirm::NotReady>(refused.error());
    ASSERT_EQ(not_on.why, confirm::NotReady::Why::not_on_the_names) << json::write_compact(write_json(not_on));
    // Exactly one name is expected, because the code below hides the photos of the first name
    // only.
    ASSERT_EQ(not_on.names.size(), 1u);
    {
        // Loaded again and not reused from above, because hidden lines may have been written since
        // that load.
        const auto loaded =
            commit::load(commits.inputs(day.login, day.sealing_key(), day.job, commit::Limits{12, 50}), phones, false);
        ASSERT_TRUE(loaded && loaded->plans);
        std::vector<scan::HiddenLine> lines;
        // The refusal gives the subject as text, so the number is turned into text to compare:
        // subject 41 matches the name "41". A frame delivered to several subjects is hidden as
        // soon as one of them matches.
        for (const auto& [frame, subjects] : commit::delivered_to(loaded->plans->adjudicated))
            for (SubjectId subject : subjects)
                if (std::to_string(subject.value) == not_on.names.front()) lines.push_back({frame, true, now});
        // With no line to write, the second survey would be refused for the same reason as the
        // first.
        ASSERT_FALSE(lines.empty());
        ASSERT_TRUE(scan::disk::append_hidden(dir, lines));
    }

    auto got = survey_with(means, ask);
    ASSERT_TRUE(got) << (std::holds_alternative<confirm::NotReady>(got.error())
                             ? json::write_compact(write_json(std::get<confirm::NotReady>(got.error())))
                             : "halt");
    EXPECT_TRUE(faults.empty());
    ASSERT_GE(got->survey.prepared.size(), 2u);  // the one album and the offered field schemes
    json::Out sheet = wire::to_json(confirm::sheet::shown(got->survey, got->reading, std::nullopt));
    // A tile's key follows the photo file's place and time on this disk: its
    // form is held, its digits are not.
    const std::regex tile("zev-thumb://localhost/" + std::to_string(day.job.value) + "/[0-9a-f]{32}\\.tile\\.jpg");
    // Each tile must match the whole pattern, with 32 hex digits as its key, before the key is
    // replaced by a fixed word. The check has to come first, since the replaced text no longer
    // matches.
    for (auto& entry : sheet["tiles"]) {
        EXPECT_TRUE(std::regex_match(entry["tile"].get<std::string>(), tile)) << entry.dump();
        entry["tile"] = "zev-thumb://localhost/" + std::to_string(day.job.value) + "/<key>.tile.jpg";
    }
    const std::string shown = sheet.dump(2) + "\n";

    // The golden file is read before it may be rewritten, as opening it for writing empties it. A
    // run with ZEV_WRITE_GOLDEN set therefore still compares with the old text and fails if the
    // sheet changed; the next run compares with the new text.
    std::ifstream in(golden_path());
    std::stringstream golden;
    golden << in.rdbuf();
    if (std::getenv("ZEV_WRITE_GOLDEN")) std::ofstream(golden_path()) << shown;
    EXPECT_EQ(shown, golden.str());

    // The press of Upload under the one-album scheme, with the print the
    // sheet showed: confirmed, recorded, kept and queued, and a run asked for.
    struct DayPress final : confirm::PressNeeds {
        // The setup is owned here, while the preparation, engine and ledgers are references to the
        // test's own objects and must outlive the press.
        survey::EngineSetup setup;
        confirm::PrepareNeeds& prepare;
        engine::Uploads& engine;
        jobs::Where dirs;
        confirm::Platform rules;
        ledger::Ledgers& held;
        std::int64_t now = 0;
        int runs = 0;
        std::vector<std::string> faults;
        // Filled by read_upload and handed on by pressed, so the reading has to come before the
        // press is noted. Until then it is empty.
        std::optional<confirm::Pressed> note;

        DayPress(survey::EngineSetup s, confirm::PrepareNeeds& p, engine::Uploads& e, jobs::Where w,
                 confirm::Platform r, ledger::Ledgers& l, std::int64_t at)
            : setup(std::move(s)), prepare(p), engine(e), dirs(std::move(w)), rules(std::move(r)), held(l), now(at) {}
        const confirm::Platform& platform() const override { return rules; }
        const jobs::Where& where() const override { return dirs; }
        ledger::Ledgers& ledgers() override { return held; }
        // Reads the upload again at the press, accepting a reading of any age where the survey
        // asked for a refresh. A NotReady or a stop is returned at once, which leaves the sheet as
        // the remaining arm for std::get.
        confirm::ReadAnswer read_upload(JobId job, const std::vector<std::string>& fields) override {
            survey::EngineReadNeeds needs(
                setup, survey::SurveyNeeds{std::make_shared<std::atomic<bool>>(false), [](survey::SurveyBar) {},
                                           [] { return survey::HeldSlot{}; }});
            confirm::ReadResult read =
                upload::confirm::read_upload(needs, job, fields, confirm::Freshness::any_age, true);
            if (auto* reason = std::get_if<confirm::NotReady>(&read)) return *reason;
            if (std::holds_alternative<confirm::Stopped>(read)) return confirm::ReadStopped{};
            confirm::SheetRead& sheet = std::get<confirm::SheetRead>(read);
            note = sheet.pressed;
            return confirm::PressRead{sheet.survey, sheet.shown, sheet.passwords, sheet.login, sheet.survey.studio};
        }
        void settled() override { setup.scans.settled(); }
        // Takes the job's slot for reading codes, or tells who holds it. The Slot moves into a
        // shared_ptr<void>, which still remembers how to destroy it, so the slot is given up when
        // the last copy goes.
        std::variant<std::shared_ptr<void>, scan::SlotHolder> take_slot(JobId job) override {
            auto taken = setup.scans.take_or_holder(job, scan::kind::codes);
            if (!taken) return scan::holder_as_seen_by(taken.error(), job);
            return std::shared_ptr<void>(std::make_shared<scan::Slot>(std::move(taken->slot)));
        }
        // The lock travels inside the pointer and is released with its last copy. That must happen
        // on the thread that took it, as a std::mutex requires.
        std::shared_ptr<void> hold_hides() override {
            return std::make_shared<std::unique_lock<std::mutex>>(setup.scans.hold_hides());
        }
        confirm::DeliveredAnswer delivered(JobId job, const std::string& login) override {
            return read_delivered(prepare, job, login);
        }
        std::shared_ptr<void> queue_lock() override { return engine::hold_queue(engine); }
        void pressed(JobId job, std::uint32_t press) override { engine::note_press(engine, job, press, note); }
        void note_fault(std::string text) override { faults.push_back(std::move(text)); }
        // Only counts the request. No run is worked in this test, which is why the record checked
        // at the end is still in progress.
        void run_uploads() override { ++runs; }
        std::int64_t now_ms() override { return now; }
    };
    survey::Unremembered pressing;
    // The job and login given to the run maker are ignored: it passes the plan to the survey's
    // maker, which is tied to the day's job and directory.
    DayPress press(
        survey::EngineSetup{
            engine, who, spending, *scans, transport, clock, platform, rules, pressing, [] { return true; },
            [](JobId) { return true; },
            [&](JobId job, const std::string& login, const provider::JobPasswords& passwords, bool asked) {
                return prepare_survey(prepare, job, login, passwords, asked);
            },
            survey::planned_standings(rules),
            [&](JobId, const std::string&, engine::Prepared plan) { return means.make_run(std::move(plan)); }},
        prepare, engine, jobs::Where::under(data), confirm::Platform{rules, platform.group_photo_fields()}, ledgers,
        now);
    // The print comes from the first scheme of the sheet just compared, and the empty field list
    // passed to the press names that same scheme.
    const std::string print = sheet["schemes"][0]["print"].get<std::string>();
    const confirm::UploadPressed pressed = upload_job(press, day.job, {}, print);
    // The number arm is the press number, 1 for a first press. Any other answer is written out as
    // JSON in the failure.
    ASSERT_TRUE(std::holds_alternative<std::uint32_t>(pressed.value)) << json::write_compact(write_json(pressed));
    EXPECT_EQ(std::get<std::uint32_t>(pressed.value), 1u);
    EXPECT_EQ(press.runs, 1);
    EXPECT_TRUE(press.faults.empty());
    // Read back from disk under the data directory, so this shows what was stored and not what the
    // engine holds in memory.
    const auto queued = confirm::queue::read(jobs::Where::under(data), day.login);
    ASSERT_TRUE(queued);
    ASSERT_EQ(queued->size(), 1u);
    EXPECT_EQ(queued->front().job, day.job);
    EXPECT_EQ(queued->front().press, std::optional<std::uint32_t>(1));
    // The outer test is for a readable file, the inner one for an upload being kept in it.
    const auto confirmed = confirm::queue::kept(dir, rules);
    ASSERT_TRUE(confirmed && *confirmed);
    EXPECT_EQ((*confirmed)->upload.frames.size(), sheet["photos"].get<std::size_t>());
    EXPECT_EQ((*confirmed)->press, std::optional<std::uint32_t>(1));
    // Each kept path is the bound folder joined with the frame's name, so the files are found
    // where the scan saw them.
    for (const auto& [frame, path] : (*confirmed)->paths) EXPECT_EQ(path, folder / frame) << frame;
    const auto record = ledgers.of(dir.path())->read();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->begun, 1u);
    EXPECT_TRUE(record->in_progress);
}

}  // namespace
}  // namespace zev::upload::send
