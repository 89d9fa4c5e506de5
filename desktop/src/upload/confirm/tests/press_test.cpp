/*
 * Drives upload_job against FakeApp, which answers every need of a press from memory and a
 * temporary folder. A test takes the print with seen(), may change the app, then presses with that
 * print and checks the answer together with what reached the disk. A press that goes through
 * leaves rows in the ledger, the confirmed upload in the scan folder and an entry in the account's
 * queue, and starts the uploads. The plan is fetched again through delivered() after the read, so
 * a change between the two is noticed.
 */
#include "desktop/src/upload/confirm/press.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "desktop/src/scan/scan_file.hpp"
#include "desktop/src/upload/confirm/queue.hpp"
#include "desktop/src/upload/confirm/sheet.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::upload::confirm {
namespace ZEV_TEST_FILE {

using fs::testing::TempDir;

// FakeApp's platform is built from these rules, and the tests hand the same ones to queue::kept
// when they read the confirmed upload back.
roster::Upload rules() {
    roster::Upload u;
    u.album_fields = {"Group", "Teacher"};
    u.separator = " - ";
    u.name_replaced = {{U'/', U'-'}, {U'\\', U'-'}};
    u.name_limit = 120;
    u.max_subjects = 50;
    return u;
}

matching::Delivery delivery(std::string frame, std::int64_t subject) {
    matching::Delivery d;
    d.frame = std::move(frame);
    d.subject = SubjectId{subject};
    d.basis.value = matching::Basis::Code{};
    return d;
}

// A job of two pupils with one photo each, bound from "Picture Day", and a
// read that surveys it the way the upload survey would.
class FakeApp final : public PressNeeds {
public:
    // Declared before `layout`, which is built from its path, and so also destroyed after it.
    TempDir root;
    jobs::Where layout = jobs::Where::under(root.path());
    Platform platform_{rules(), {roster::GroupPhotoField{"group", *DimensionField::try_from("Group")}}};
    ledger::Ledgers ledgers_;
    Delivered plan;
    std::vector<provider::JobPassword> passwords{{SubjectId{1}, provider::PasswordId{101}, true},
                                                 {SubjectId{2}, provider::PasswordId{102}, true}};
    // When set, it is read_upload's whole answer and wins over `stopped`.
    std::optional<NotReady> not_ready;
    bool stopped = false;
    // When set, take_slot answers with this holder and hands out no guard.
    std::optional<scan::SlotHolder> holder;
    std::function<void()> after_read;  // runs between the read and the confirmation
    std::vector<std::string> faults;
    int runs = 0;
    // Guards handed out and not yet released; 0 after a press means the slot was given back.
    int slot_guards = 0;
    // Moves on by one with each reading, so the first is 1000 and the second 1001.
    std::int64_t clock = 1000;
    std::vector<std::uint32_t> engine_presses;

    FakeApp() {
        plan.job = JobId{9};
        plan.folder = root / "Picture Day";
        plan.scan_dir = layout.scans / "acct" / "9";
        plan.deliveries = {delivery("a.jpg", 1), delivery("b.jpg", 2)};
        plan.subjects = {roster::Subject{SubjectId{1}, "Ada", "Doe", {}},
                         roster::Subject{SubjectId{2}, "Bob", "Roe", {}}};
        // Together 350 bytes, the run_bytes the first test expects in the record.
        plan.rows["a.jpg"].size = 100;
        plan.rows["b.jpg"].size = 250;
        plan.studio = StudioId{5};
        scan::ScanFile file;
        file.folder = plan.folder;
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // write is only recorded.
        EXPECT_TRUE(scan::disk::write_scan_file(scan_dir::ScanDir::at(plan.scan_dir), file));
    }

    const Platform& platform() const override { return platform_; }
    const jobs::Where& where() const override { return layout; }
    ledger::Ledgers& ledgers() override { return ledgers_; }

    // Surveys the plan as it stands at the call, together with the ledger's current record, so a
    // print taken earlier can stop matching.
    ReadAnswer read_upload(JobId job, const std::vector<std::string>& fields) override {
        if (not_ready) return *not_ready;
        if (stopped) return ReadStopped{};
        PressRead read;
        read.login = "acct";
        read.passwords = passwords;
        read.studio = StudioId{5};
        auto record = ledgers_.of(plan.scan_dir)->read();
        auto p = prepared(job, plan, Survey{{}, {Prepared::nothing(job)}, {}, {}, {}}, passwords, fields, *record,
                          platform_);
        EXPECT_TRUE(p);
        std::map<SubjectId, std::string> names{{SubjectId{1}, "Ada Doe"}, {SubjectId{2}, "Bob Roe"}};
        // The survey holds the single scheme asked for, which is why `reading.schemes` has one
        // entry and seen() looks at index 0.
        read.survey.prepared = {*p};
        read.survey.whose = whose(passwords, names);
        Surveyed reading;
        reading.schemes.resize(1);
        reading.storage.unlimited = true;
        read.shown = sheet::shown(read.survey, reading, std::nullopt);
        // Runs once the print is made, so a change to the plan made here is seen by delivered()
        // but not by the print.
        if (after_read) after_read();
        return read;
    }
    void settled() override {}
    std::variant<std::shared_ptr<void>, scan::SlotHolder> take_slot(JobId) override {
        if (holder) return *holder;
        ++slot_guards;
        // A shared_ptr made from a null pointer with a deleter still runs the deleter when its
        // last copy goes, and that is what counts the guard down. The deleter uses this app, so no
        // guard may outlive it.
        return std::shared_ptr<void>(nullptr, [this](void*) { --slot_guards; });
    }
    // A token that holds no lock; the tests run on one thread.
    std::shared_ptr<void> hold_hides() override { return std::make_shared<int>(0); }
    DeliveredAnswer delivered(JobId, const std::string& login) override {
        if (login != "acct") return CommitRefusal{"no-login"};
        return plan;
    }
    std::shared_ptr<void> queue_lock() override { return std::make_shared<int>(0); }
    void pressed(JobId, std::uint32_t press) override { engine_presses.push_back(press); }
    void note_fault(std::string text) override { faults.push_back(std::move(text)); }
    void run_uploads() override { ++runs; }
    std::int64_t now_ms() override { return clock++; }

    // The print the sheet would hand back for the one-album scheme.
    std::string seen() {
        // Throws unless the read succeeds, so it must be called before a test sets `not_ready` or
        // `stopped`. It also runs `after_read` if one is set.
        auto answer = read_upload(plan.job, {});
        return std::get<PressRead>(answer).shown.schemes.at(0).print;
    }
    scan_dir::ScanDir dir() const { return scan_dir::ScanDir::at(plan.scan_dir); }
    ledger::Record record() { return *ledgers_.of(plan.scan_dir)->read(); }
};

// Comparing the whole JSON text checks the outcome, its detail and the order of the keys at once.
std::string answer(const UploadPressed& pressed) { return json::write_compact(write_json(pressed)); }

TEST(UploadPress, QueuesWithTheRecordsPressAndKeepsBothFiles) {
    FakeApp app;
    EXPECT_EQ(answer(upload_job(app, JobId{9}, {}, app.seen())), R"({"outcome":"queued","detail":{"press":1}})");
    EXPECT_EQ(app.record().begun, 1u);
    EXPECT_EQ(app.record().rows, 2u);
    EXPECT_EQ(app.record().run_bytes, std::optional<std::uint64_t>(350));
    auto kept = queue::kept(app.dir(), rules()).value();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->press, std::optional<std::uint32_t>(1));
    EXPECT_EQ(kept->upload.one_album, "Picture Day");
    EXPECT_EQ(kept->paths.at("a.jpg"), app.plan.folder / "a.jpg");
    // 1001 is the clock's second reading.
    EXPECT_EQ(queue::read(app.layout, "acct").value(), (std::vector<queue::Queued>{{JobId{9}, StudioId{5}, 1001, 1}}));
    EXPECT_EQ(app.runs, 1);
    EXPECT_EQ(app.slot_guards, 0);
    // The engine is told the same press number that the record, the confirmed upload and the queue
    // carry.
    EXPECT_EQ(app.engine_presses, std::vector<std::uint32_t>{1});

    // A second press keeps the job's place and carries the next press.
    ASSERT_TRUE(queue::press(app.layout, "acct", queue::Queued{JobId{3}, StudioId{5}, 1, std::nullopt}, 0));
    // The print is taken afresh because the survey reads the ledger's record, which the first
    // press changed.
    EXPECT_EQ(answer(upload_job(app, JobId{9}, {}, app.seen())), R"({"outcome":"queued","detail":{"press":2}})");
    const auto queued = queue::read(app.layout, "acct").value();
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].job, JobId{9});
    EXPECT_EQ(queued[0].press, std::optional<std::uint32_t>(2));
}

TEST(UploadPress, RefusalsWriteNothing) {
    struct Case {
        std::string_view name;
        std::function<void(FakeApp&, std::string&, std::vector<std::string>&)> setup;
        std::string_view reply;
    };
    // Each setup may change the app, the print or the fields. The field cases show that a scheme
    // is matched by order and by letter case: the rules list Group before Teacher, so the reverse
    // is no scheme.
    const Case cases[] = {
        {"one byte of the print", [](FakeApp&, std::string& seen, auto&) { seen[0] = seen[0] == 'a' ? 'b' : 'a'; },
         R"({"outcome":"refused","detail":{"why":"changed"}})"},
        {"no such scheme", [](FakeApp&, std::string&, auto& fields) { fields = {"Teacher", "Group"}; },
         R"({"outcome":"refused","detail":{"why":"fault"}})"},
        {"a field name in another case", [](FakeApp&, std::string&, auto& fields) { fields = {"group"}; },
         R"({"outcome":"refused","detail":{"why":"fault"}})"},
        {"not ready",
         [](FakeApp& app, std::string&, auto&) { app.not_ready = NotReady::of(NotReady::Why::unreachable); },
         R"({"outcome":"refused","detail":{"why":"unreachable"}})"},
        {"stopped", [](FakeApp& app, std::string&, auto&) { app.stopped = true; },
         R"({"outcome":"refused","detail":{"why":"fault"}})"},
        {"slot held", [](FakeApp& app, std::string&, auto&) { app.holder = scan::SlotHolder::this_scan; },
         R"({"outcome":"refused","detail":{"why":"slot-held","by":"this-scan"}})"},
        {"plan moved after the read",
         [](FakeApp& app, std::string&, auto&) {
             // Gives a.jpg to the second pupil as well, so the plan confirmed is no longer the one
             // the print was made from.
             app.after_read = [&app] { app.plan.deliveries.push_back(delivery("a.jpg", 2)); };
         },
         R"({"outcome":"refused","detail":{"why":"changed"}})"},
        {"unscanned frame",
         [](FakeApp& app, std::string&, auto&) { app.after_read = [&app] { app.plan.rows.erase("b.jpg"); }; },
         R"({"outcome":"refused","detail":{"why":"unscanned","frames":["b.jpg"]}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeApp app;
        // Taken before the setup, so the print belongs to the unchanged app and `after_read` does
        // not run too early.
        std::string seen = app.seen();
        std::vector<std::string> fields;
        c.setup(app, seen, fields);
        EXPECT_EQ(answer(upload_job(app, JobId{9}, fields, seen)), c.reply);
        // From here on the checks cover each trace of a press: ledger rows, the confirmed upload,
        // the queue, the start of the uploads and the slot.
        EXPECT_EQ(app.record().rows, 0u);
        EXPECT_FALSE(std::filesystem::exists(app.dir().file(queue::confirmed_json)));
        EXPECT_FALSE(std::filesystem::exists(app.layout.scans / "acct" / queue::queue_json));
        EXPECT_EQ(app.runs, 0);
        EXPECT_EQ(app.slot_guards, 0);
    }
    FakeApp app;
    upload_job(app, JobId{42}, {"Teacher", "Group"}, "x");
    // The reply says only "fault"; the job and the fields, in the order they were asked for, go to
    // the fault note.
    EXPECT_EQ(app.faults, std::vector<std::string>{R"(upload of job 42: no scheme ["Teacher", "Group"])"});
}

TEST(UploadPress, AnUnreadableQueueIsSetAsideAndThePressGoesThrough) {
    FakeApp app;
    const auto queue_file = app.layout.scans / "acct" / queue::queue_json;
    // JSON cut off in the middle. The account's folder already exists, since the constructor wrote
    // the scan file beneath it, and the temporary stream is closed at the end of the statement.
    std::ofstream(queue_file, std::ios::binary) << "{\"version\":1,\"jobs\":[";
    EXPECT_EQ(answer(upload_job(app, JobId{9}, {}, app.seen())), R"({"outcome":"queued","detail":{"press":1}})");
    EXPECT_EQ(queue::read(app.layout, "acct").value().size(), 1u);
    bool aside = false;
    for (const auto& entry : std::filesystem::directory_iterator(queue_file.parent_path()))
        aside = aside || entry.path().filename().string().starts_with("upload-queue.json.unreadable-");
    EXPECT_TRUE(aside);
}

TEST(UploadPress, AQueueThatCannotBeWrittenLeavesTheRowsAndTheConfirmedUpload) {
    FakeApp app;
    // A queue that cannot be read at all (here: a folder in its place) is not set aside.
    std::filesystem::create_directories(app.layout.scans / "acct" / queue::queue_json);
    EXPECT_EQ(answer(upload_job(app, JobId{9}, {}, app.seen())),
              R"({"outcome":"refused","detail":{"why":"not-kept"}})");
    // Rows and confirmed upload are written before the queue and are not taken back when the queue
    // fails; the uploads are not started.
    EXPECT_EQ(app.record().rows, 2u);
    EXPECT_TRUE(std::filesystem::exists(app.dir().file(queue::confirmed_json)));
    EXPECT_EQ(app.runs, 0);
    EXPECT_EQ(app.faults.size(), 1u);
}

}  // namespace
}  // namespace zev::upload::confirm
