// The commit page's reading: its records as the page receives them, the
// counts per photo and per source file, the gate's blockers and the order of
// the command's refusals.

#include "desktop/src/commit/reading.hpp"

#include <gtest/gtest.h>

#include "core/event/tests/support/events.hpp"
#include "desktop/src/commit/delivered.hpp"
#include "desktop/src/commit/written.hpp"
#include "desktop/src/ledger/ledger.hpp"
#include "desktop/src/calibration/calibration.hpp"
#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/scan/disk.hpp"
#include "desktop/tests/support/matched_job.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"

namespace zev::commit {
namespace ZEV_TEST_FILE {

using event::testing::issued;
using event::testing::session_end;

matching::Delivery delivery(std::string frame, std::int64_t subject, bool decided = false) {
    matching::Delivery d;
    d.frame = std::move(frame);
    d.subject = SubjectId{subject};
    if (decided) d.basis.value = matching::Basis::Decision{};
    return d;
}

scan::PhotoRow row_of(std::string id, photo::Container container) {
    scan::PhotoRow row = testing::matched_row(std::move(id), "body", 1'000, 0);
    row.container = container;
    return row;
}

Loaded loaded_with(matching::AssignmentPlan plan) {
    Loaded loaded;
    loaded.plans = MadePlans{plan, plan};
    loaded.limits = platform_limits();
    return loaded;
}

TEST(CommitPlan, NobodySignedInIsRefusedBeforeAnythingIsRead) {
    const Commits commits(scan::Where::under("/nowhere"));
    PlanAsks asks;
    asks.whose = [] { return std::optional<std::string>(); };
    asks.sealing_key = []() -> std::optional<sealed::SealingKey> {
        ADD_FAILURE() << "the key was asked for";
        return std::nullopt;
    };
    asks.phones = [](JobId) {
        ADD_FAILURE() << "the phones were read";
        return clock::Phones{};
    };
    asks.running_for = [](JobId) {
        ADD_FAILURE() << "the slot was looked at";
        return false;
    };
    EXPECT_EQ(write_json(commit_plan(commits, asks, JobId{4711})).dump(),
              R"({"committed":0,"reading":{"status":"refused","detail":{"refusal":"no-login"}}})");
}

TEST(CommitPlan, RefusalsComeInTheirOrder) {
    const Commits commits(scan::Where::under("/nowhere"));
    const sealed::SealingKey key(std::span<const std::uint8_t, 32>(std::array<std::uint8_t, 32>{1}));
    PlanAsks asks;
    asks.whose = [] { return std::optional<std::string>("ann"); };
    asks.sealing_key = [] { return std::optional<sealed::SealingKey>(); };
    asks.phones = [](JobId) { return clock::Phones{}; };
    asks.running_for = [](JobId) { return true; };
    EXPECT_EQ(write_json(commit_plan(commits, asks, JobId{1})).dump(),
              R"({"committed":0,"reading":{"status":"refused","detail":{"refusal":"no-key"}}})");
    asks.sealing_key = [&] { return std::optional<sealed::SealingKey>(key); };
    EXPECT_EQ(write_json(commit_plan(commits, asks, JobId{1})).dump(),
              R"({"committed":0,"reading":{"status":"refused","detail":{"refusal":"a-scan-is-running"}}})");
    // Nothing on this machine: the roster is read first.
    asks.running_for = [](JobId) { return false; };
    EXPECT_EQ(write_json(commit_plan(commits, asks, JobId{1})).dump(),
              R"({"committed":0,"reading":{"status":"refused","detail":{"refusal":"no-names-for-this-job"}}})");
}

TEST(CommitInputs, PathsOfALoginAndJob) {
    const Commits commits(scan::Where::under("/data"));
    const sealed::SealingKey key(std::span<const std::uint8_t, 32>(std::array<std::uint8_t, 32>{1}));
    const Inputs in = commits.inputs("ann", key, JobId{4711}, Limits{});
    EXPECT_EQ(in.roster_cache, std::filesystem::path("/data/Rosters/ann/4711.roster"));
    ASSERT_TRUE(in.scan_dir);
    EXPECT_EQ(in.scan_dir->path(), std::filesystem::path("/data/Scans/ann/4711"));
    EXPECT_FALSE(in.limits.code_limit);
    EXPECT_FALSE(in.limits.subject_ceiling);
    EXPECT_FALSE(commits.inputs("../ann", key, JobId{1}, Limits{}).scan_dir);
}

TEST(CommitReadingJson, ABlockedJob) {
    matching::Refusal refusal;
    refusal.job = JobId{7};
    refusal.blockers.push_back({matching::Blocker::UnboundWalkUp{DeviceId{"phone-a"}, 5'000'000'000}});
    refusal.blockers.push_back(
        {matching::Blocker::Integrity{event::Finding::SeqGap{{JobId{7}, DeviceId{"phone-b"}}, 1, 3}}});
    refusal.blockers.push_back({matching::Blocker::Integrity{
        event::Finding::BranchedSupersession{JobId{7},
                                             EventId{DeviceId{"phone-b"}, 4},
                                             {EventId{DeviceId{"phone-a"}, 9}, EventId{DeviceId{"phone-c"}, 2}}}}});
    refusal.findings.push_back(event::Finding::ForeignBinding{JobId{7}, DeviceId{"phone-c"}, {DeviceId{"phone-a"}, 3}});
    Loaded loaded;
    loaded.plans = std::unexpected(refusal);
    loaded.limits = platform_limits();
    loaded.devices = 3;
    loaded.committed = 2;
    loaded.codes.unreadable = 1;
    const CommitReading read{2, Reading{reading(loaded)}};
    EXPECT_EQ(
        write_json(read).dump(),
        R"({"committed":2,"reading":{"status":"read","detail":{"frames":0,"deliveries":0,"subjects":0,"codeFrames":0,)"
        R"("overCodeLimit":null,"adjudicated":0,"devices":3,"blockers":[)"
        R"({"blocker":"unbound-walk-up","device":"phone-a","seq":4294967295},)"
        R"({"blocker":"integrity","finding":{"finding":"seq-gap","device":"phone-b","missingFrom":1,"missingThrough":3}},)"
        R"({"blocker":"integrity","finding":{"finding":"branched-supersession","target":{"device":"phone-b","seq":4},)"
        R"("superseders":[{"device":"phone-a","seq":9},{"device":"phone-c","seq":2}]}}],)"
        R"("notJpeg":[],"informational":1,"committed":2,"toWrite":0,"toReset":0,)"
        R"("codes":{"notRead":0,"unresolved":0,"stale":0,"unreadable":1}}}})");
    // The commit answers the same reading as "blocked".
    EXPECT_EQ(write_json(CommitOutcome{reading(loaded)})["outcome"], "blocked");
}

TEST(CommitReadingJson, APhotoOverTheCodeLimit) {
    matching::AssignmentPlan plan;
    for (std::int64_t s = 1; s <= 13; ++s) plan.deliveries.push_back(delivery("a.jpg", s));
    plan.deliveries.push_back(delivery("b.jpg", 20));
    plan.deliveries.push_back(delivery("c.cr3", 21, true));
    Loaded loaded = loaded_with(plan);
    loaded.logical.visible.emplace("b.jpg", row_of("b.jpg", photo::Container::jpeg));
    loaded.logical.visible.emplace("c.cr3", row_of("c.cr3", photo::Container::cr3));
    loaded.written["a.jpg"] = Written{std::set<SubjectId>{SubjectId{1}}, 10};
    loaded.written["z.jpg"] = Written{std::set<SubjectId>{SubjectId{9}}, 10};
    EXPECT_EQ(wire::to_json(reading(loaded)).dump(),
              R"({"frames":3,"deliveries":15,"subjects":15,"codeFrames":2,)"
              R"("overCodeLimit":{"limit":12,"photos":[{"frame":"a.jpg","named":13}],"uploadCovers":true,"earlier":1},)"
              R"("adjudicated":1,"devices":0,"blockers":[],"notJpeg":["c.cr3"],"informational":0,"committed":0,)"
              R"("toWrite":2,"toReset":2,"codes":{"notRead":0,"unresolved":0,"stale":0,"unreadable":0}})");
}

TEST(CommitReadingJson, CountsPerSourceFile) {
    testing::FixtureDir tmp;
    const scan_dir::ScanDir dir = scan_dir::ScanDir::at(tmp / "scan");
    ASSERT_TRUE(scan::disk::create_dir(dir.path()));
    scan::Catalog catalog;
    catalog.roots = {"/photos", "/second"};
    catalog.first_folder = "/photos";
    catalog.sources["s1"] = scan::Source{"/photos/b.jpg", "b.jpg", "", false, true, std::nullopt};
    catalog.sources["s2"] = scan::Source{"/second/b.jpg", "b.jpg", "", false, true, std::nullopt};
    catalog.sources["s3"] = scan::Source{"/elsewhere/b.jpg", "b.jpg", "", false, true, std::nullopt};  // no root
    catalog.sources["s4"] = scan::Source{"/photos/held.jpg", "b.jpg", "", true, true, std::nullopt};   // held
    catalog.sources["s5"] = scan::Source{"/photos/old.jpg", "old.jpg", "", false, true, std::nullopt};
    catalog.sources["s6"] = scan::Source{"/photos/c.jpg", "c.jpg", "", false, true, std::nullopt};
    ASSERT_TRUE(catalog.keep(dir));

    matching::AssignmentPlan plan;
    plan.deliveries.push_back(delivery("b.jpg", 20));
    plan.deliveries.push_back(delivery("c.jpg", 21));
    plan.deliveries.push_back(delivery("c.jpg", 22));
    Loaded loaded = loaded_with(plan);
    loaded.scan_dir = dir;
    loaded.folder = "/photos";
    loaded.written["b.jpg"] = Written{std::set<SubjectId>{SubjectId{20}}, 10};             // current
    loaded.written["c.jpg"] = Written{std::set<SubjectId>{SubjectId{21}}, 10};             // a name since added
    loaded.written["old.jpg"] = Written{std::set<SubjectId>{SubjectId{5}}, 10};            // left the plan
    loaded.written["/elsewhere/b.jpg"] = Written{std::set<SubjectId>{SubjectId{20}}, 10};  // not listed
    EXPECT_EQ(wire::to_json(reading(loaded)).dump(),
              R"({"frames":2,"deliveries":3,"subjects":3,"codeFrames":3,"overCodeLimit":null,"adjudicated":0,)"
              R"("devices":0,"blockers":[],"notJpeg":[],"informational":0,"committed":0,"toWrite":2,"toReset":1,)"
              R"("codes":{"notRead":0,"unresolved":0,"stale":0,"unreadable":0}})");
}

// One phone taps sixty subjects at once, and its body shoots two photos.
testing::MatchedJob sixty_in_one() {
    testing::MatchedJob job = testing::matched_job(1, 1, 2);
    std::vector<SubjectRef> refs;
    for (std::int64_t s = 1; s <= 60; ++s) refs.push_back(issued(s));
    const auto& old = std::get<event::MergedLog>(job.phones.log.value).events;
    std::vector<event::LogEvent> events;
    for (const event::LogEvent& e : old) {
        event::LogEvent copy = e;
        if (std::holds_alternative<event::LogEventKind::Tap>(copy.kind.value)) {
            copy.kind = event::LogEventKind::Tap{SubjectSet::make(refs).value()};
        } else if (std::holds_alternative<event::LogEventKind::SessionEnd>(copy.kind.value)) {
            copy.kind = session_end(copy.seq);  // the terminus counts itself
        }
        events.push_back(std::move(copy));
    }
    job.phones.log.value = event::merge(events);
    return job;
}

TEST(CommitReadiness, SixtySubjectsBlockOnlyTheUploadsReading) {
    const testing::MatchedJob job = sixty_in_one();
    scan::Logical logical;
    logical.index = job.rows;
    logical.visible = job.rows;
    const auto calibrated = calibration::calibrate_rows(logical.index, {}, {}, job.phones);
    const photo::Tagging tagging{std::nullopt, "CODE=", false, false};

    // The commit's reading plans without the ceiling: no blocker.
    auto free = planned(JobId{7}, logical, job.phones, calibrated, tagging, {}, std::nullopt);
    ASSERT_TRUE(free) << write_json(CommitRefusal{free.error()}).dump();
    ASSERT_TRUE(free->plans) << wire::to_json(blocker_dto(free->plans.error().blockers.front())).dump();
    Loaded loaded = loaded_with(free->plans->adjudicated);
    loaded.plans = std::move(free->plans);
    const CommitReadinessDto read = reading(loaded);
    EXPECT_TRUE(read.blockers.empty());
    EXPECT_EQ(read.subjects, 60u);
    ASSERT_TRUE(read.overCodeLimit);
    EXPECT_FALSE(read.overCodeLimit->uploadCovers);
    EXPECT_EQ(read.overCodeLimit->photos.front().named, 60u);

    // The upload's plans with the ceiling of 50: one blocker per photo.
    auto ceiling = planned(JobId{7}, logical, job.phones, calibrated, tagging, {}, platform_limits().subject_ceiling);
    ASSERT_TRUE(ceiling);
    ASSERT_FALSE(ceiling->plans);
    loaded.plans = std::move(ceiling->plans);
    const json::Out blocked = wire::to_json(reading(loaded));
    ASSERT_EQ(blocked["blockers"].size(), 2u);
    EXPECT_EQ(blocked["blockers"][0].dump(),
              R"({"blocker":"over-subject-ceiling","frame":"body-0/IMG_00001.JPG","named":60,"ceiling":50})");
}

// Which studio a job counts under, journals that will not read, and the
// photos set apart: the upload counts without its raws, the commit with all.
TEST(JobCounts, StudioJournalsAndPhotosSetApart) {
    const testing::MatchedJob job = testing::matched_job(1, 2, 2);
    matching::AssignmentPlan plan;
    plan.deliveries.push_back(delivery(job.rows.begin()->first, 1));
    const MadePlans plans{plan, plan};
    std::string one;
    for (const auto& [id, row] : job.rows)
        if (row.meta && one.empty()) one = id;

    struct Case {
        const char* what;
        std::optional<StudioId> phones_studio;
        std::optional<StudioId> roster_studio;
        bool unreadable;
        std::set<std::string> left_out;
        std::optional<std::int64_t> studio;  // none: no counts
        std::uint64_t photos;
    };
    std::uint64_t all = 0;
    for (const auto& [id, row] : job.rows) all += row.meta ? 1 : 0;
    const std::vector<Case> cases = {
        {"the phones' studio before the roster's", StudioId{4}, StudioId{9}, false, {}, 4, all},
        {"the roster's when the phones name none", std::nullopt, StudioId{9}, false, {}, 9, all},
        {"no studio anywhere", std::nullopt, std::nullopt, false, {}, std::nullopt, 0},
        {"journals that will not read", StudioId{4}, StudioId{9}, true, {}, std::nullopt, 0},
        {"a photo set apart", StudioId{4}, std::nullopt, false, {one}, 4, all - 1},
    };
    for (const Case& c : cases) {
        clock::Phones phones = job.phones;
        phones.studio = c.phones_studio;
        if (c.unreadable) phones.log.value = clock::Journals::Unreadable{};
        const auto counted = job_counts(phones, plans, job.rows, c.left_out, 60, c.roster_studio);
        ASSERT_EQ(counted.has_value(), c.studio.has_value()) << c.what;
        if (!counted) continue;
        EXPECT_EQ(counted->studio_id, StudioId{*c.studio}) << c.what;
        EXPECT_EQ(counted->usage.photos, c.photos) << c.what;
        EXPECT_EQ(counted->usage.roster_subjects, 60u) << c.what;
    }

    // No journals at all count as an empty log, not as unreadable.
    clock::Phones none = job.phones;
    none.studio = StudioId{4};
    none.log.value = clock::Journals::NothingHere{};
    const auto counted = job_counts(none, plans, job.rows, {}, 60, std::nullopt);
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->usage.taps, 0u);
    EXPECT_EQ(counted->usage.photos, all);
}

TEST(CommitRecords, OutcomesAndRefusalsAsThePageReadsThem) {
    EXPECT_EQ(write_json(CommitOutcome{CommitRefusal{CommitRefusal::AScanIsRunning{}}}).dump(),
              R"({"outcome":"refused","detail":{"refusal":"a-scan-is-running"}})");
    EXPECT_EQ(
        write_json(CommitOutcome{WrittenDto{3, 1, {{"a.jpg", {FrameWhyDto::gone}}}, std::nullopt, std::nullopt}})
            .dump(),
        R"({"outcome":"written","detail":{"written":3,"putBack":1,"refused":[{"frame":"a.jpg","why":{"why":"gone"}}],)"
        R"("codesAsOfMs":null,"overCodeLimit":null}})");
    EXPECT_EQ(write_json(CommitRefusal{CommitRefusal::WithoutACode{{"Ann Lee"}, {}}}).dump(),
              R"({"refusal":"without-a-code","without":["Ann Lee"],"several":[]})");
    EXPECT_EQ(write_json(CommitRefusal{CommitRefusal::CodesNotRead{{3, 0, 1, 2}}}).dump(),
              R"({"refusal":"codes-not-read","codes":{"notRead":3,"unresolved":0,"stale":1,"unreadable":2}})");
    EXPECT_EQ(write_json(CommitRefusal{CommitRefusal::NotCalibrated{"B1"}}).dump(),
              R"({"refusal":"not-calibrated","body":"B1"})");
    EXPECT_EQ(
        wire::to_json(finding_dto(event::Finding::ContestedSeq{{JobId{7}, DeviceId{"d"}}, 5'000'000'000, 2})).dump(),
        R"({"finding":"contested-seq","device":"d","seq":4294967295,"variants":2})");
    EXPECT_EQ(wire::to_json(finding_dto(event::Finding::ContestedBinding{
                                JobId{7}, {DeviceId{"d"}, 4}, {SubjectId{5'000'000'000}, SubjectId{2}}}))
                  .dump(),
              R"({"finding":"contested-binding","provisional":{"device":"d","seq":4},"subjects":[5000000000,2]})");

    using Arm = ledger::FrameRefusal::Arm;
    EXPECT_EQ(why_of(ledger::FrameRefusal::of(Arm::ChangedSince)), FrameWhyDto::changed_since);
    EXPECT_EQ(why_of(ledger::FrameRefusal::of(Arm::TailMoved)), FrameWhyDto::no_way_back);
    EXPECT_EQ(why_of(ledger::FrameRefusal::embed(photo::EmbedRefusal::MalformedPng)), FrameWhyDto::not_writable);
    EXPECT_EQ(why_of(ledger::FrameRefusal::embed(photo::EmbedRefusal::ValueHoldsNul)),
              FrameWhyDto::could_not_be_written);
    EXPECT_EQ(why_of(ledger::FrameRefusal::embed(photo::EmbedRefusal::CodeUncut)), FrameWhyDto::carries_another_code);
    EXPECT_EQ(why_of(ledger::FrameRefusal::embed(photo::EmbedRefusal::Unchecked)), FrameWhyDto::not_checked);
    EXPECT_EQ(why_of(ledger::FrameRefusal::io("disk full")), FrameWhyDto::could_not_be_written);
}

TEST(CommitRules, PlainPathsOrderByTextAsPathsDo) {
    // Each pair both ways, and the whole list sorted, against the paths' own order.
    const std::vector<std::string> texts = {
        "/a/b",     "/a/b/c", "/a/bc", "/a-b",         "/a/b-c",     "/a/b/c-d",     "/a.b/c",        "a/b",
        "a",        "/a",     "b",     "/ab/c",        "/a/b",       "/x/IMG_2.JPG", "/x/IMG_10.JPG", "/x/\xc3\xa9.jpg",
        "/x/e.jpg", "/x/~",   "/x/ ",  "/x/y z/1.jpg", "/x/y/1.jpg",
    };
    for (const auto& a : texts) {
        ASSERT_TRUE(plain_path(a)) << a;
        for (const auto& b : texts)
            EXPECT_EQ(plain_path_less(a, b), std::filesystem::path(a) < std::filesystem::path(b)) << a << " | " << b;
    }
    std::vector<std::string> by_text = texts;
    std::vector<std::string> by_path = texts;
    std::ranges::stable_sort(by_text, plain_path_less);
    std::ranges::stable_sort(by_path, {}, [](const std::string& t) { return std::filesystem::path(t); });
    EXPECT_EQ(by_text, by_path);
}

// The raw frames a plan delivers, ascending and each once, whether read from
// the plan or from what it delivers to; frames without a row are no raw.
TEST(CommitRules, NotJpegNamesTheDeliveredRawsInOrder) {
    matching::AssignmentPlan plan;
    for (const char* frame : {"m.tif", "b.jpg", "a.cr3", "m.tif", "z.cr3", "k.cr3", "a.cr3"})
        plan.deliveries.push_back(delivery(frame, 1));
    scan::Index rows;
    for (const auto& [name, container] : {std::pair{"a.cr3", photo::Container::cr3},
                                          {"b.jpg", photo::Container::jpeg},
                                          {"c.cr3", photo::Container::cr3},
                                          {"m.tif", photo::Container::tiff},
                                          {"z.cr3", photo::Container::cr3}})
        rows.emplace(name, row_of(name, container));
    const std::vector<std::string> raws{"a.cr3", "m.tif", "z.cr3"};
    EXPECT_EQ(not_jpeg(plan, rows), raws);
    EXPECT_EQ(not_jpeg(delivered_to(plan), rows), raws);
    EXPECT_EQ(not_jpeg(plan, scan::Index{}), std::vector<std::string>{});
}

TEST(CommitRules, CodeLimitStaleWritesAndHiddenFiles) {
    matching::AssignmentPlan plan;
    for (std::int64_t s = 1; s <= 13; ++s) plan.deliveries.push_back(delivery("a.jpg", s));
    for (std::int64_t s = 1; s <= 12; ++s) plan.deliveries.push_back(delivery("b.jpg", s));
    const Coded made = coded(plan, 12);
    EXPECT_EQ(made.over, (OverLimit{{"a.jpg", 13}}));
    EXPECT_EQ(delivered_to(made.plan).size(), 1u);
    EXPECT_EQ(coded(plan, std::nullopt).over.size(), 0u);
    EXPECT_FALSE(over_code_limit(made.over, Limits{12, std::nullopt}, {})->uploadCovers);
    EXPECT_FALSE(over_code_limit({}, Limits{12, 50}, {}));

    const Written with{std::set<SubjectId>{SubjectId{1}, SubjectId{2}}, 100};
    EXPECT_FALSE(with.stale({SubjectId{1}, SubjectId{2}}, 500));
    EXPECT_TRUE(with.stale({SubjectId{1}, SubjectId{3}}, std::nullopt));
    EXPECT_TRUE(with.stale({SubjectId{1}}, std::nullopt));
    const Written without{std::nullopt, 100};
    EXPECT_TRUE(without.stale({}, 101));
    EXPECT_FALSE(without.stale({}, 100));
    EXPECT_FALSE(without.stale({}, std::nullopt));

    scan::Catalog catalog;
    catalog.sources["s"] = scan::Source{"/p/a.jpg", "a.jpg", "", false, true, std::nullopt};
    EXPECT_TRUE(hidden_at(&catalog, {"a.jpg"}, "/p", "/p/a.jpg"));
    EXPECT_FALSE(hidden_at(&catalog, {"b.jpg"}, "/p", "/p/b.jpg"));  // no source has it
    EXPECT_TRUE(hidden_at(nullptr, {"b.jpg"}, "/p", "/p/b.jpg"));
}

TEST(WrittenState, FromTheLedgersRows) {
    testing::FixtureDir tmp;
    const scan_dir::ScanDir dir = scan_dir::ScanDir::at(tmp / "scan");
    ASSERT_TRUE(scan::disk::create_dir(dir.path()));
    const std::filesystem::path photos = tmp / "photos";
    std::filesystem::create_directories(photos);
    std::filesystem::create_directories(tmp / "other");
    EXPECT_TRUE(written_under(dir, photos, {}).empty());
    EXPECT_EQ(committed_under(dir), 0u);
    const std::vector<std::uint8_t> coded = {'c', 'o', 'd', 'e', 'd'};
    for (const auto& path : {photos / "a.jpg", photos / "b.jpg", tmp / "other" / "c.jpg"})
        testing::write_file(path, coded);
    testing::write_file(photos / "e.jpg", std::vector<std::uint8_t>{'o', 'l', 'd'});
    const auto ledger = ledger::Ledger::of(dir);
    ledger::LedgerRow row;
    row.after.sha256 = embed::hex_sha256_of({Bytes(coded)});
    row.at_ms = 77;
    row.photo = (photos / "a.jpg").native();
    row.subjects = std::vector<std::int64_t>{5, 3};
    ASSERT_TRUE(ledger.append(row));
    row.photo = (photos / "b.jpg").native();
    row.subjects.reset();
    ASSERT_TRUE(ledger.append(row));
    row.photo = (tmp / "other" / "c.jpg").native();
    row.subjects = std::vector<std::int64_t>{1};
    ASSERT_TRUE(ledger.append(row));
    // Rows whose photo is not their after: replaced by something else (a
    // write that failed after its row), and gone.
    row.photo = (photos / "e.jpg").native();
    ASSERT_TRUE(ledger.append(row));
    row.photo = (photos / "f.jpg").native();
    ASSERT_TRUE(ledger.append(row));
    row.photo = (photos / "d.jpg").native();
    row.kind = ledger::RowKind::rebased;
    ASSERT_TRUE(ledger.append(row));

    // Committed rows count while their files are their after.
    const std::string other = (tmp / "other" / "c.jpg").native();
    const WrittenState state = written_under(dir, photos, {});
    EXPECT_EQ(state, (WrittenState{{other, Written{std::set<SubjectId>{SubjectId{1}}, 77}},
                                   {"a.jpg", Written{std::set<SubjectId>{SubjectId{3}, SubjectId{5}}, 77}},
                                   {"b.jpg", Written{std::nullopt, 77}}}));
    EXPECT_EQ(committed_under(dir), 3u);
    // A hidden photo carries no entry and is still counted.
    EXPECT_FALSE(written_under(dir, photos, {"a.jpg"}).contains("a.jpg"));
    EXPECT_EQ(committed_under(dir), 3u);
}

}  // namespace
}  // namespace zev::commit
