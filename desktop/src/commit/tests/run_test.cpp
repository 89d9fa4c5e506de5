// The commit's run over real photo files: the write pass with its take-outs
// and progress, the worker pool's size, the restore, and a commit killed at
// random points that the restore still puts back byte for byte.

#include <gtest/gtest.h>
#include <signal.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "desktop/src/commit/restore.hpp"
#include "desktop/src/commit/write_pass.hpp"
#include "desktop/src/commit/written.hpp"
#include "desktop/src/photo/carried.hpp"
#include "desktop/src/ledger/ledger.hpp"
#include "desktop/src/scan/disk.hpp"
#include "desktop/src/scan/scan_file.hpp"
#include "desktop/src/scan/catalog.hpp"
#include "desktop/src/scan_dir/file_stamp.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"

namespace zev::commit {
namespace ZEV_TEST_FILE {

namespace fsys = std::filesystem;

struct Recorded final : Telling {
    std::mutex lock;
    std::vector<std::string> steps;
    void step(const CommitStep& step) override {
        const std::lock_guard hold(lock);
        steps.push_back(write_json(step).dump());
    }
};

std::vector<std::uint8_t> read_all(const fsys::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

AccessCode code(std::string text) { return AccessCode::make(std::move(text)).value(); }

// A job folder of photos and its scan directory.
struct Job {
    testing::FixtureDir tmp;
    fsys::path folder = tmp / "photos";
    scan_dir::ScanDir dir = scan_dir::ScanDir::at(tmp / "scan");
    std::map<std::string, std::vector<std::uint8_t>> originals;

    Job() {
        fsys::create_directories(folder);
        scan::ScanFile file;
        file.folder = folder;
        file.state.value = scan::Persisted::Scanned{1'000};
        EXPECT_TRUE(scan::disk::write_scan_file(dir, file));
    }
    void add(const std::string& name, std::vector<std::uint8_t> bytes) {
        testing::write_file(folder / name, bytes);
        originals[name] = std::move(bytes);
    }
    // The photo's path with the separator before its folder doubled: the same
    // path, spelled another way.
    fsys::path doubled(const std::string& name) const {
        return folder.parent_path().native() + "//" + folder.filename().native() + "/" + name;
    }
    // Each photo given a row that wrote it the code "c1", through the ledger itself.
    void commit_directly(std::initializer_list<fsys::path> photos) const {
        const auto ledger = ledger::Ledger::of(dir);
        const ledger::EmbedWriter writer;
        const auto snapshot = ledger.snapshot();
        ASSERT_TRUE(snapshot);
        for (const fsys::path& path : photos)
            ASSERT_TRUE(ledger.commit_in(*snapshot, writer, path, "CODE=", "CODE=c1", std::vector<std::int64_t>{1}, 1));
    }
    void expect_originals() const {
        for (const auto& [name, bytes] : originals) EXPECT_EQ(read_all(folder / name), bytes) << name;
    }
    // The photo folder holds the named photos and nothing else, and the scan
    // directory no temporary of a write.
    void expect_nothing_left() const {
        std::vector<std::string> in_folder;
        for (const auto& entry : fsys::recursive_directory_iterator(folder))
            in_folder.push_back(entry.path().lexically_relative(folder).native());
        std::ranges::sort(in_folder);
        std::vector<std::string> named;
        for (const auto& [name, bytes] : originals) named.push_back(name);
        EXPECT_EQ(in_folder, named);
        for (const auto& entry : fsys::recursive_directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().native();
            EXPECT_FALSE(name.starts_with(".tmp") || name.find(".writing") != std::string::npos) << entry.path();
        }
    }
};

// Runs `work` in a child process that is killed at the `at`-th step of a
// photo's write (counted from 1) through the ledger it is handed; answers
// whether the kill came before the work ended.
bool killed_at_step(int at, const std::function<void(ledger::Ledger&)>& work, const scan_dir::ScanDir& dir) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        auto ledger = ledger::Ledger::of(dir);
        std::atomic<int> steps{0};
        ledger.on_step = [&](ledger::Step) {
            if (steps.fetch_add(1) + 1 == at) ::kill(::getpid(), SIGKILL);
        };
        work(ledger);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

PassInputs pass_of(const Job& job, const std::map<std::string, std::vector<std::int64_t>>& frames) {
    PassInputs in;
    in.folder = job.folder;
    in.embed = roster::Embed{"CODE=", 12};
    in.at_ms = 5'000;
    for (const auto& [name, subjects] : frames) {
        FrameCodes f{name, {}};
        for (auto s : subjects) {
            f.codes.push_back(code("c" + std::to_string(s)));
            in.subjects[name].insert(SubjectId{s});
        }
        in.frames.push_back(std::move(f));
    }
    return in;
}

TEST(WritePass, WritesTakesOutAndTellsEveryItemInOrder) {
    Job job;
    job.add("a.jpg", testing::encode_jpeg(16, 8));
    job.add("b.jpg", testing::encode_jpeg(24, 8));
    job.add("c.png", testing::make_png({}));
    job.add("d.jpg", testing::encode_jpeg(32, 8));
    const auto ledger = ledger::Ledger::of(job.dir);

    Recorded first;
    auto written =
        write_pass(ledger, pass_of(job, {{"a.jpg", {1, 2}}, {"b.jpg", {3}}, {"c.png", {4}}, {"d.jpg", {5}}}), first);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->written, 4u);
    EXPECT_TRUE(written->refused.empty());
    // The codes read back through the carried-code reader.
    EXPECT_EQ(photo::carried::in_jpeg_header(read_all(job.folder / "a.jpg"), "CODE="),
              photo::Carried::of({"c1", "c2"}));
    EXPECT_EQ(photo::carried::in_png(read_all(job.folder / "c.png"), "CODE="), photo::Carried::of({"c4"}));

    // d left the plan: its write is taken out; 3 frames and 1 take-out are told 1..4 of 4.
    Recorded second;
    auto again = write_pass(ledger, pass_of(job, {{"a.jpg", {1, 2}}, {"b.jpg", {3}}, {"c.png", {4}}}), second);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->written, 3u);
    EXPECT_EQ(again->putBack, 1u);
    EXPECT_EQ(read_all(job.folder / "d.jpg"), job.originals["d.jpg"]);
    std::vector<std::string> expected;
    for (int i = 1; i <= 4; ++i)
        expected.push_back(R"({"step":"written","detail":{"done":)" + std::to_string(i) + R"(,"of":4}})");
    EXPECT_EQ(second.steps, expected);

    // A file changed by another program is refused, named by its frame.
    testing::write_file(job.folder / "b.jpg", testing::encode_jpeg(40, 8));
    auto changed = write_pass(ledger, pass_of(job, {{"a.jpg", {1}}, {"b.jpg", {3, 6}}}), second);
    ASSERT_TRUE(changed);
    ASSERT_EQ(changed->refused.size(), 1u);
    EXPECT_EQ(changed->refused[0].frame, "b.jpg");
    EXPECT_EQ(changed->refused[0].why.why, FrameWhyDto::changed_since);
}

// The ledger breaks once the planned photo is in place: the pass answers
// that it could not read, the write it made stays in the file and in the
// ledger, and the photo that left the plan is not answered as put back.
TEST(WritePass, ALedgerThatWillNotReadAfterTheWritesEndsThePassUnread) {
    Job job;
    job.add("a.jpg", testing::encode_jpeg(16, 8));
    job.add("d.jpg", testing::encode_jpeg(32, 8));
    {
        const auto ledger = ledger::Ledger::of(job.dir);
        Recorded told;
        ASSERT_TRUE(write_pass(ledger, pass_of(job, {{"a.jpg", {1}}, {"d.jpg", {5}}}), told));
    }
    auto ledger = ledger::Ledger::of(job.dir);
    const fsys::path rows = job.dir.file("commit.jsonl");
    ledger.on_step = [&](ledger::Step step) {
        if (step == ledger::Step::published) std::ofstream(rows, std::ios::app) << "not a row\n";
    };
    Recorded told;
    const auto pass = write_pass(ledger, pass_of(job, {{"a.jpg", {1, 7}}}), told);
    ASSERT_FALSE(pass) << write_json(CommitOutcome{*pass}).dump();
    EXPECT_TRUE(std::holds_alternative<CommitRefusal::CouldNotBeRead>(pass.error().value));
    EXPECT_EQ(photo::carried::in_jpeg_header(read_all(job.folder / "a.jpg"), "CODE="),
              photo::Carried::of({"c1", "c7"}));
    EXPECT_EQ(photo::carried::in_jpeg_header(read_all(job.folder / "d.jpg"), "CODE="), photo::Carried::of({"c5"}));
    // The ledger's last row before the break is the write of a.jpg with both subjects.
    std::ifstream in(rows);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[2].find(R"("subjects":[1,7])"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3], "not a row");
}

TEST(WritePass, NothingToVisitTellsNothing) {
    Job job;
    const auto ledger = ledger::Ledger::of(job.dir);
    Recorded told;
    auto written = write_pass(ledger, pass_of(job, {}), told);
    ASSERT_TRUE(written);
    EXPECT_EQ(
        write_json(CommitOutcome{*written}).dump(),
        R"({"outcome":"written","detail":{"written":0,"putBack":0,"refused":[],"codesAsOfMs":null,"overCodeLimit":null}})");
    EXPECT_TRUE(told.steps.empty());
}

TEST(WritePass, WorkerCounts) {
    struct Case {
        std::size_t items;
        std::optional<unsigned> processors;
        std::size_t workers;
    };
    for (const Case& c : {Case{1, 8, 1}, Case{100, 12, 6}, Case{100, std::nullopt, 2}, Case{0, 8, 1}, Case{3, 1, 2}}) {
        EXPECT_EQ(worker_count(c.items, c.processors), c.workers) << c.items;
    }
    // Every item is visited once, and outcomes come back in item order.
    std::vector<int> items(50);
    for (int i = 0; i < 50; ++i) items[static_cast<std::size_t>(i)] = i;
    const auto outcomes = over_pool(
        std::span<const int>(items),
        [](int i) {
            if (i == 7) throw std::runtime_error("a failed item");
            return Outcome{Outcome::Refused{std::to_string(i), FrameWhyDto::gone}};
        },
        8);
    ASSERT_EQ(outcomes.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        const auto& r = std::get<Outcome::Refused>(outcomes[static_cast<std::size_t>(i)].value);
        EXPECT_EQ(r.frame, i == 7 ? "" : std::to_string(i));
    }
}

TEST(Restore, PutsBackEveryWrittenFileByteForByte) {
    Job job;
    job.add("a.jpg", testing::encode_jpeg(16, 8));
    job.add("b.png", testing::make_png({}));
    job.add("untouched.jpg", testing::encode_jpeg(24, 8));
    {
        const auto ledger = ledger::Ledger::of(job.dir);
        Recorded told;
        ASSERT_TRUE(write_pass(ledger, pass_of(job, {{"a.jpg", {1}}, {"b.png", {2}}}), told));
    }
    EXPECT_NE(read_all(job.folder / "a.jpg"), job.originals["a.jpg"]);
    Recorded told;
    const RestoreOutcome outcome = restore(job.dir, told, 9'000);
    EXPECT_EQ(write_json(outcome).dump(), R"({"outcome":"restored","detail":{"restored":2,"refused":[]}})");
    EXPECT_EQ(told.steps, (std::vector<std::string>{R"({"step":"put-back","detail":{"done":1,"of":2}})",
                                                    R"({"step":"put-back","detail":{"done":2,"of":2}})"}));
    job.expect_originals();
    // Nothing more to put back: no step.
    Recorded none;
    EXPECT_EQ(write_json(restore(job.dir, none, 9'001)).dump(),
              R"({"outcome":"restored","detail":{"restored":0,"refused":[]}})");
    EXPECT_TRUE(none.steps.empty());
    // No scan file: no folder.
    EXPECT_EQ(write_json(restore(scan_dir::ScanDir::at(job.tmp / "none"), none, 1)).dump(),
              R"({"outcome":"refused","detail":{"refusal":"no-folder"}})");
}

TEST(Restore, APassOverSeveralBatchesWritesAndPutsBackEveryPhoto) {
    Job job;
    std::map<std::string, std::vector<std::int64_t>> frames;
    const std::size_t count = 2 * ledger::batch_size + 3;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = "p" + std::to_string(i) + ".jpg";
        job.add(name, testing::encode_jpeg(8 + static_cast<int>(i % 5), 8));
        frames[name] = {static_cast<std::int64_t>(i + 1)};
    }
    {
        const auto ledger = ledger::Ledger::of(job.dir);
        Recorded told;
        const auto written = write_pass(ledger, pass_of(job, frames), told);
        ASSERT_TRUE(written);
        EXPECT_EQ(written->written, count);
        EXPECT_TRUE(written->refused.empty());
        EXPECT_EQ(told.steps.size(), count);
    }
    for (const auto& [name, bytes] : job.originals) EXPECT_NE(read_all(job.folder / name), bytes) << name;
    job.expect_nothing_left();
    Recorded told;
    const RestoreOutcome outcome = restore(job.dir, told, 9'000);
    EXPECT_EQ(write_json(outcome).dump(),
              R"({"outcome":"restored","detail":{"restored":)" + std::to_string(count) + R"(,"refused":[]}})");
    EXPECT_EQ(told.steps.size(), count);
    job.expect_originals();
    job.expect_nothing_left();
}

TEST(Restore, AfterACommitKilledAtRandomPoints) {
    constexpr int photos = 200;
    std::vector<std::vector<std::uint8_t>> pictures;
    for (int i = 0; i < photos; ++i) pictures.push_back(testing::encode_jpeg(8 + i % 50, 8 + i / 50, 80));
    std::mt19937 random(20);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Job job;
        std::map<std::string, std::vector<std::int64_t>> frames;
        for (int i = 0; i < photos; ++i) {
            const std::string name = "p" + std::to_string(1000 + i) + ".jpg";
            job.add(name, pictures[static_cast<std::size_t>(i)]);
            frames[name] = {i + 1};
        }
        const PassInputs in = pass_of(job, frames);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const auto ledger = ledger::Ledger::of(job.dir);
            Recorded told;
            (void)write_pass(ledger, in, told);
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 400'000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        Recorded told;
        const RestoreOutcome outcome = restore(job.dir, told, 9'000);
        const auto* restored = std::get_if<RestoredDto>(&outcome.value);
        ASSERT_NE(restored, nullptr) << write_json(outcome).dump();
        EXPECT_TRUE(restored->refused.empty()) << write_json(outcome).dump();
        job.expect_originals();
        job.expect_nothing_left();
    }
}

TEST(Restore, AfterACommitOrARestoreKilledAtEveryStep) {
    const std::map<std::string, std::vector<std::int64_t>> frames = {{"a.jpg", {1}}, {"b.jpg", {2, 3}}, {"c.png", {4}}};
    const auto fill = [](Job& job) {
        job.add("a.jpg", testing::encode_jpeg(16, 8));
        job.add("b.jpg", testing::encode_jpeg(24, 8));
        job.add("c.png", testing::make_png({}));
    };
    // A write's backup, staging and rename for each photo, and a put-back's
    // staging and rename, with one row append for the batch of the three;
    // one past the last lets the work end.
    constexpr int commit_steps = 3 * 3 + 1;
    constexpr int restore_steps = 2 * 3 + 1;
    for (int at = 1; at <= commit_steps + 1; ++at) {
        SCOPED_TRACE("commit killed at step " + std::to_string(at));
        Job job;
        fill(job);
        const PassInputs in = pass_of(job, frames);
        const bool killed = killed_at_step(
            at,
            [&](ledger::Ledger& ledger) {
                Recorded told;
                (void)write_pass(ledger, in, told);
            },
            job.dir);
        EXPECT_EQ(killed, at <= commit_steps);
        // The next open of the job is a commit on even steps, a restore on odd ones.
        if (at % 2 == 0) {
            const auto ledger = ledger::Ledger::of(job.dir);
            Recorded told;
            auto written = write_pass(ledger, in, told);
            ASSERT_TRUE(written);
            EXPECT_TRUE(written->refused.empty());
            job.expect_nothing_left();
        }
        Recorded told;
        const RestoreOutcome outcome = restore(job.dir, told, 9'000);
        ASSERT_NE(std::get_if<RestoredDto>(&outcome.value), nullptr) << write_json(outcome).dump();
        EXPECT_TRUE(std::get<RestoredDto>(outcome.value).refused.empty()) << write_json(outcome).dump();
        job.expect_originals();
        job.expect_nothing_left();
    }
    for (int at = 1; at <= restore_steps + 1; ++at) {
        SCOPED_TRACE("restore killed at step " + std::to_string(at));
        Job job;
        fill(job);
        const PassInputs in = pass_of(job, frames);
        {
            const auto ledger = ledger::Ledger::of(job.dir);
            Recorded told;
            ASSERT_TRUE(write_pass(ledger, in, told));
        }
        std::vector<fsys::path> paths;
        for (const auto& [name, subjects] : frames) paths.push_back(job.folder / name);
        const bool killed =
            killed_at_step(at, [&](ledger::Ledger& ledger) { (void)ledger.restore_job(paths, 9'000); }, job.dir);
        EXPECT_EQ(killed, at <= restore_steps);
        if (at % 2 == 0) {
            const auto ledger = ledger::Ledger::of(job.dir);
            Recorded told;
            ASSERT_TRUE(write_pass(ledger, in, told));
            job.expect_nothing_left();
        }
        Recorded told;
        const RestoreOutcome outcome = restore(job.dir, told, 9'500);
        ASSERT_NE(std::get_if<RestoredDto>(&outcome.value), nullptr) << write_json(outcome).dump();
        EXPECT_TRUE(std::get<RestoredDto>(outcome.value).refused.empty()) << write_json(outcome).dump();
        job.expect_originals();
        job.expect_nothing_left();
    }
}

// Runs `work` as process 2 of a PID namespace of its own (the way a sandbox
// numbers every launch alike) and answers what it returned; none when no
// such namespace can be made here.
std::optional<std::string> as_process_two(const std::function<std::string()>& work) {
    int ends[2];
    if (::pipe(ends) != 0) return std::nullopt;
    const pid_t outer = ::fork();
    if (outer < 0) return std::nullopt;
    if (outer == 0) {
        ::close(ends[0]);
        // As root a PID namespace alone; otherwise inside a user namespace
        // that maps this user to itself, so files are made as before.
        if (::unshare(CLONE_NEWPID) != 0) {
            const std::string uid = std::to_string(::getuid());
            const std::string gid = std::to_string(::getgid());
            if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) ::_exit(3);
            const auto put = [](const char* file, const std::string& text) {
                std::ofstream out(file);
                out << text;
                out.close();
                return !out.fail();
            };
            if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", uid + " " + uid + " 1") ||
                !put("/proc/self/gid_map", gid + " " + gid + " 1"))
                ::_exit(3);
        }
        // The first process made is the namespace's first (1); its child is 2.
        const pid_t first = ::fork();
        if (first == 0) {
            const pid_t second = ::fork();
            if (second == 0) {
                std::string said = ::getpid() == 2 ? work() : "ran as process " + std::to_string(::getpid());
                (void)!::write(ends[1], said.data(), said.size());
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(second, &status, 0);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(first, &status, 0);
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(outer, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return std::nullopt;
    return said;
}

// Staged copies that a commit or a put-back killed in process 2 left: the
// next commit and put-back, run as process 2 again, remove them and write
// and put back every photo.
TEST(Restore, WhatAKilledRunLeftUnderTheSameProcessIdBlocksNothing) {
    Job job;
    std::map<std::string, std::vector<std::int64_t>> frames;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "p" + std::to_string(i) + ".jpg";
        job.add(name, testing::encode_jpeg(8 + 4 * i, 8));
        frames[name] = {i + 1};
    }
    const PassInputs in = pass_of(job, frames);
    const auto staged_left = [&] {
        std::size_t n = 0;
        for (const auto& entry : fsys::directory_iterator(job.folder)) {
            const std::string name = entry.path().filename().native();
            if (name.ends_with(".zev-writing") && name.find(".jpg.2-") != std::string::npos) ++n;
        }
        return n;
    };
    // Killed once every photo of the batch is staged, before their row.
    const auto killed = as_process_two([&] {
        auto ledger = ledger::Ledger::of(job.dir);
        ledger.on_step = [](ledger::Step step) {
            if (step == ledger::Step::row_appended) ::raise(SIGKILL);
        };
        Recorded told;
        (void)write_pass(ledger, in, told);
        return std::string("not killed");
    });
    if (!killed) GTEST_SKIP() << "no PID namespace can be made here";
    ASSERT_EQ(*killed, "");
    ASSERT_EQ(staged_left(), frames.size());

    const auto written = as_process_two([&] {
        const auto ledger = ledger::Ledger::of(job.dir);
        Recorded told;
        const auto pass = write_pass(ledger, in, told);
        return pass ? write_json(CommitOutcome{*pass}).dump() : std::string("could not read");
    });
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, R"({"outcome":"written","detail":{"written":6,"putBack":0,"refused":[],)"
                        R"("codesAsOfMs":null,"overCodeLimit":null}})");
    job.expect_nothing_left();
    for (const auto& [name, bytes] : job.originals) EXPECT_NE(read_all(job.folder / name), bytes) << name;

    // A put-back killed the same way, then one that ends.
    const auto put_back_killed = as_process_two([&] {
        auto ledger = ledger::Ledger::of(job.dir);
        ledger.on_step = [](ledger::Step step) {
            if (step == ledger::Step::row_appended) ::raise(SIGKILL);
        };
        std::vector<fsys::path> paths;
        for (const auto& [name, subjects] : frames) paths.push_back(job.folder / name);
        (void)ledger.restore_job(paths, 8'000);
        return std::string("not killed");
    });
    ASSERT_TRUE(put_back_killed);
    ASSERT_EQ(*put_back_killed, "");
    ASSERT_EQ(staged_left(), frames.size());
    const auto restored = as_process_two([&] {
        Recorded told;
        return write_json(restore(job.dir, told, 9'000)).dump();
    });
    ASSERT_TRUE(restored);
    EXPECT_EQ(*restored, R"({"outcome":"restored","detail":{"restored":6,"refused":[]}})");
    job.expect_originals();
    job.expect_nothing_left();
}

// A catalog whose roots hold the job folder, listing each path under its name.
void catalogue(const Job& job, const std::map<std::string, fsys::path>& sources) {
    scan::Catalog catalog;
    catalog.roots = {job.folder};
    catalog.first_folder = job.folder;
    for (const auto& [name, path] : sources) catalog.sources[name] = scan::Source{path, name, "", false, true, {}};
    ASSERT_TRUE(catalog.keep(job.dir));
}

TEST(Restore, OnlyFilesWithinTheBoundFoldersArePutBackOrCounted) {
    Job job;
    job.add("a.jpg", testing::encode_jpeg(16, 8));
    const fsys::path outside = job.tmp / "outside";
    fsys::create_directories(outside);
    testing::write_file(outside / "b.jpg", testing::encode_jpeg(24, 8));
    // A listed path that climbs out of the bound folder by its ".." components.
    const fsys::path climbing = job.folder / ".." / "outside" / "b.jpg";
    {
        const auto ledger = ledger::Ledger::of(job.dir);
        const ledger::EmbedWriter writer;
        const auto snapshot = ledger.snapshot();
        ASSERT_TRUE(snapshot);
        for (const fsys::path& path : {job.folder / "a.jpg", climbing})
            ASSERT_TRUE(ledger.commit_in(*snapshot, writer, path, "CODE=", "CODE=c1", std::vector<std::int64_t>{1}, 1));
    }
    catalogue(job, {{"a.jpg", job.folder / "a.jpg"}, {"b.jpg", climbing}});
    const auto coded_outside = read_all(outside / "b.jpg");

    EXPECT_EQ(committed_under(job.dir), 1u);
    const WrittenState written = written_under(job.dir, job.folder, {});
    EXPECT_EQ(written.size(), 1u);
    EXPECT_TRUE(written.contains("a.jpg"));

    Recorded told;
    EXPECT_EQ(write_json(restore(job.dir, told, 9'000)).dump(),
              R"({"outcome":"restored","detail":{"restored":1,"refused":[]}})");
    job.expect_originals();
    EXPECT_EQ(read_all(outside / "b.jpg"), coded_outside);
}

// A row may spell a catalogued path another way ("x//photos/a.jpg" is
// "x/photos/a.jpg"): the count and the entries take it as the catalog's path,
// beside rows that spell theirs as the catalog does.
TEST(CataloguedWritten, ARowSpellingACataloguedPathOtherwiseIsThatPath) {
    Job job;
    job.add("a.jpg", testing::encode_jpeg(16, 8));
    job.add("b.jpg", testing::encode_jpeg(24, 8));
    ASSERT_NO_FATAL_FAILURE(job.commit_directly({job.doubled("a.jpg"), job.folder / "b.jpg"}));
    catalogue(job, {{"a.jpg", job.folder / "a.jpg"}, {"b.jpg", job.folder / "b.jpg"}});

    EXPECT_EQ(committed_under(job.dir), 2u);
    const WrittenState written = written_under(job.dir, job.folder, {});
    EXPECT_EQ(written.size(), 2u);
    EXPECT_TRUE(written.contains("a.jpg"));
    EXPECT_TRUE(written.contains("b.jpg"));
    // Hidden by the catalog's photo name, whichever way the row spells it.
    EXPECT_EQ(written_under(job.dir, job.folder, {"a.jpg"}).size(), 1u);
    EXPECT_EQ(committed_under(job.dir), 2u);
}

// A catalogued file whose path has no rows but whose bytes are a write's (a
// copy of a written photo) counts as written by that write, unless its photo
// is hidden. A file whose path has rows is counted by them alone, even when
// its bytes are an earlier write's.
TEST(CataloguedWritten, ACopyOfAWrittenPhotoCountsByItsBytesOnlyWhereItsPathHasNoRows) {
    Job job;
    job.add("a.jpg", testing::encode_jpeg(16, 8));
    job.add("b.jpg", testing::encode_jpeg(24, 8));
    std::vector<std::uint8_t> first_b;
    {
        const auto ledger = ledger::Ledger::of(job.dir);
        const ledger::EmbedWriter writer;
        const auto commit = [&](const std::string& name, std::string_view value, std::int64_t subject,
                                std::int64_t at_ms) {
            const auto snapshot = ledger.snapshot();
            ASSERT_TRUE(snapshot);
            ASSERT_TRUE(ledger.commit_in(*snapshot, writer, job.folder / name, "CODE=", value,
                                         std::vector<std::int64_t>{subject}, at_ms));
        };
        ASSERT_NO_FATAL_FAILURE(commit("a.jpg", "CODE=c1", 1, 10));
        ASSERT_NO_FATAL_FAILURE(commit("b.jpg", "CODE=c2", 2, 20));
        first_b = read_all(job.folder / "b.jpg");
        ASSERT_NO_FATAL_FAILURE(commit("b.jpg", "CODE=c3", 3, 30));
    }
    // b.jpg put back by hand to its first write's bytes; a.jpg copied.
    testing::write_file(job.folder / "b.jpg", first_b);
    testing::write_file(job.folder / "copy.jpg", read_all(job.folder / "a.jpg"));
    scan::Catalog catalog;
    catalog.roots = {job.folder};
    catalog.first_folder = job.folder;
    for (const std::string name : {"a.jpg", "b.jpg", "copy.jpg"}) {
        const std::string digest = embed::hex_sha256_of({Bytes(read_all(job.folder / name))});
        catalog.sources[name] = scan::Source{job.folder / name, name, digest, false, true, {}};
    }
    ASSERT_TRUE(catalog.keep(job.dir));

    const Written by_a{std::set<SubjectId>{SubjectId{1}}, 10};
    EXPECT_EQ(written_under(job.dir, job.folder, {}), (WrittenState{{"a.jpg", by_a}, {"copy.jpg", by_a}}));
    EXPECT_EQ(written_under(job.dir, job.folder, {"copy.jpg"}), (WrittenState{{"a.jpg", by_a}}));
    EXPECT_EQ(committed_under(job.dir), 1u);
}

// A catalog as a scan leaves it: each photo under its name with the stamp it
// has now and the digest given (its own unless told).
void catalogue_scanned(const Job& job, const std::map<std::string, std::string>& planted = {}) {
    scan::Catalog catalog;
    catalog.roots = {job.folder};
    catalog.first_folder = job.folder;
    for (const auto& [name, bytes] : job.originals) {
        const fsys::path path = job.folder / name;
        struct stat status{};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        const auto given = planted.find(name);
        const std::string digest = given != planted.end() ? given->second : embed::hex_sha256_of({Bytes(bytes)});
        catalog.sources[name] = scan::Source{path, name, digest, false, true, scan_dir::FileStamp::read(path, status)};
    }
    ASSERT_TRUE(catalog.keep(job.dir));
}

// The pass takes the scan's digest of a photo that still shows the stamp the
// scan saw: the rows it writes are the rows a digest of the bytes gives, and
// a planted digest is what the row records (the photo as found is not
// digested). A photo rewritten since the scan (here by the pass itself) is
// digested again, so its next write starts from what it holds and its
// put-back gives back the original.
TEST(WritePass, TakesTheScansDigestWhileAPhotoKeepsTheScansStamp) {
    Job job;
    job.add("a.jpg", testing::encode_jpeg(16, 8));
    job.add("b.jpg", testing::encode_jpeg(24, 8));
    if (!scan_dir::has_stable_inodes(job.folder)) GTEST_SKIP() << "no unix stamps on this file system";
    catalogue_scanned(job);
    std::map<std::string, embed::Fingerprint> found;
    for (const auto& [name, bytes] : job.originals) found[name] = embed::fingerprint(job.folder / name, bytes).value();
    {
        const auto ledger = ledger::Ledger::of(job.dir);
        Recorded told;
        const auto written = write_pass(ledger, pass_of(job, {{"a.jpg", {1}}, {"b.jpg", {2}}}), told);
        ASSERT_TRUE(written);
        EXPECT_EQ(written->written, 2u);
        const auto rows = ledger.latest_rows();
        ASSERT_TRUE(rows);
        for (const auto& [name, print] : found) {
            const ledger::LedgerRow& row = rows->at(job.folder / name);
            EXPECT_EQ(row.before, print) << name;
            EXPECT_EQ(row.backup_key, row.scan_sha256 + "-" + print.sha256) << name;
            EXPECT_EQ(row.after.sha256, embed::hex_sha256_of({Bytes(read_all(job.folder / name))})) << name;
        }
    }
    {
        // The catalog still holds the stamps and digests of the files as found.
        const auto ledger = ledger::Ledger::of(job.dir);
        Recorded told;
        const auto written = write_pass(ledger, pass_of(job, {{"a.jpg", {1, 3}}, {"b.jpg", {2}}}), told);
        ASSERT_TRUE(written);
        EXPECT_EQ(written->written, 2u);
        EXPECT_TRUE(written->refused.empty());
        EXPECT_EQ(photo::carried::in_jpeg_header(read_all(job.folder / "a.jpg"), "CODE="),
                  photo::Carried::of({"c1", "c3"}));
    }
    Recorded told;
    EXPECT_EQ(write_json(restore(job.dir, told, 9'000)).dump(),
              R"({"outcome":"restored","detail":{"restored":2,"refused":[]}})");
    job.expect_originals();

    Job planted;
    planted.add("a.jpg", testing::encode_jpeg(16, 8));
    const std::string scans(64, 'e');
    catalogue_scanned(planted, {{"a.jpg", scans}});
    const auto ledger = ledger::Ledger::of(planted.dir);
    // Whether the photo is then put in place is for the check before the
    // rename (it reads a photo changed moments ago again); its row is
    // appended before that check either way.
    ASSERT_TRUE(write_pass(ledger, pass_of(planted, {{"a.jpg", {1}}}), told));
    EXPECT_EQ(ledger.latest_rows()->at(planted.folder / "a.jpg").before.sha256, scans);
}

// The catalog may spell a photo's path otherwise than the pass does
// ("x//photos/a.jpg" is "x/photos/a.jpg"): the pass still finds the photo's
// source and takes the scan's digest from it (here a planted one).
TEST(WritePass, FindsTheSourceOfAPathTheCatalogSpellsOtherwise) {
    Job job;
    job.add("a.jpg", testing::encode_jpeg(16, 8));
    if (!scan_dir::has_stable_inodes(job.folder)) GTEST_SKIP() << "no unix stamps on this file system";
    const fsys::path path = job.folder / "a.jpg";
    const fsys::path doubled = job.doubled("a.jpg");
    struct stat status{};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    const std::string planted(64, 'e');
    scan::Catalog catalog;
    catalog.roots = {job.folder};
    catalog.first_folder = job.folder;
    catalog.sources["a.jpg"] =
        scan::Source{doubled, "a.jpg", planted, false, true, scan_dir::FileStamp::read(path, status)};
    ASSERT_TRUE(catalog.keep(job.dir));
    const auto ledger = ledger::Ledger::of(job.dir);
    Recorded told;
    // The row records the planted digest (whether the photo is then put in
    // place is for the check before the rename, as above).
    ASSERT_TRUE(write_pass(ledger, pass_of(job, {{"a.jpg", {1}}}), told));
    EXPECT_EQ(ledger.latest_rows()->at(path).before.sha256, planted);
}

// Rows may spell one path two ways ("x//photos/a.jpg" is "x/photos/a.jpg"):
// the pass takes the photo's codes out once, by its latest row.
TEST(WritePass, TakesOutOnceAPhotoWhoseRowsSpellItsPathTwoWays) {
    Job job;
    job.add("a.jpg", testing::encode_jpeg(16, 8));
    job.add("b.jpg", testing::encode_jpeg(24, 8));
    ASSERT_NO_FATAL_FAILURE(job.commit_directly({job.doubled("a.jpg")}));
    const auto ledger = ledger::Ledger::of(job.dir);
    Recorded told;
    const auto written = write_pass(ledger, pass_of(job, {{"a.jpg", {2}}, {"b.jpg", {3}}}), told);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->written, 2u);
    EXPECT_EQ(photo::carried::in_jpeg_header(read_all(job.folder / "a.jpg"), "CODE="), photo::Carried::of({"c2"}));

    Recorded out;
    const auto put_back = write_pass(ledger, pass_of(job, {}), out);
    ASSERT_TRUE(put_back);
    EXPECT_EQ(put_back->putBack, 2u);
    EXPECT_TRUE(put_back->refused.empty());
    EXPECT_EQ(out.steps.back(), R"({"step":"written","detail":{"done":2,"of":2}})");
    job.expect_originals();
}

// A photo the catalog lists by a path through a link (its folder a link, or
// the file itself one) is refused as changed since the scan, though its
// status, links followed, is the one the scan saw; the photo behind it keeps
// its bytes. A plain photo beside it is written.
TEST(WritePass, RefusesAPhotoReachedThroughALink) {
    for (const std::string via : {"linked/a.jpg", "b.jpg"}) {
        Job job;
        job.add("plain.jpg", testing::encode_jpeg(16, 8));
        fsys::create_directories(job.folder / "real");
        const std::vector<std::uint8_t> original = testing::encode_jpeg(24, 8);
        testing::write_file(job.folder / "real" / "a.jpg", original);
        fsys::create_directory_symlink("real", job.folder / "linked");
        fsys::create_symlink("real/a.jpg", job.folder / "b.jpg");
        if (!scan_dir::has_stable_inodes(job.folder)) GTEST_SKIP() << "no unix stamps on this file system";
        scan::Catalog catalog;
        catalog.roots = {job.folder};
        catalog.first_folder = job.folder;
        for (const std::string& name : {std::string("plain.jpg"), via}) {
            const fsys::path path = job.folder / name;
            struct stat status{};
            ASSERT_EQ(::stat(path.c_str(), &status), 0);
            catalog.sources[name] = scan::Source{path, name, "", false, true, scan_dir::FileStamp::read(path, status)};
        }
        ASSERT_TRUE(catalog.keep(job.dir));
        const auto ledger = ledger::Ledger::of(job.dir);
        Recorded told;
        const auto written = write_pass(ledger, pass_of(job, {{"plain.jpg", {1}}, {via, {2}}}), told);
        ASSERT_TRUE(written);
        EXPECT_EQ(written->written, 1u) << via;
        ASSERT_EQ(written->refused.size(), 1u) << via;
        EXPECT_EQ(written->refused[0].frame, via);
        EXPECT_EQ(written->refused[0].why.why, FrameWhyDto::changed_since) << via;
        EXPECT_EQ(read_all(job.folder / "real" / "a.jpg"), original) << via;
    }
}

}  // namespace
}  // namespace zev::commit
