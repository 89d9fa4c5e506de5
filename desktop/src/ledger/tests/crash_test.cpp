#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "desktop/src/ledger/ledger.hpp"
#include "desktop/src/ledger/tests/support/com_writer.hpp"
#include "desktop/tests/support/photo_fixtures.hpp"
#include "store/fs/tests/support/killed_at.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

// A process killed at any point of a write or a put-back leaves every photo
// either as it was or coded, and the ledger able to put it back byte for byte.

namespace zev::ledger {
namespace ZEV_TEST_FILE {

namespace fsys = std::filesystem;
using Arm = FrameRefusal::Arm;
// A source catalog as the scan keeps it, empty.
constexpr std::string_view catalog_text =
    R"({"version":1,"roots":[],"first_folder":"","sources":{},"equivalents":{},"revision":0})";

std::vector<std::uint8_t> read_bytes(const fsys::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
void write_bytes(const fsys::path& p, std::span<const std::uint8_t> bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs `work` in a child process; answers the signal that ended it (0 when
// it exited). With `kill_after`, the child is killed that long after it has
// called the `started` it is given.
int in_child(const std::function<void(const std::function<void()>& started)>& work,
             std::optional<std::chrono::microseconds> kill_after = {}) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        work([&] {
            const char byte = 1;
            (void)::write(ready[1], &byte, 1);
        });
        ::_exit(0);
    }
    ::close(ready[1]);
    if (kill_after) {
        char byte = 0;
        (void)::read(ready[0], &byte, 1);
        std::this_thread::sleep_for(*kill_after);
        ::kill(pid, SIGKILL);
    }
    ::close(ready[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// The code value a ComWriter left in the photo, if any.
std::optional<std::string> value_in(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 6 || bytes[2] != 0xFF || bytes[3] != 0xFE) return std::nullopt;
    const std::size_t length = (std::size_t{bytes[4]} << 8) | bytes[5];
    return std::string(bytes.begin() + 6, bytes.begin() + 4 + static_cast<std::ptrdiff_t>(length));
}

struct Crash : ::testing::TestWithParam<bool> {
    fs::testing::TempDir tmp;
    fsys::path scans = tmp.path() / "scan";
    fsys::path photos = tmp.path() / "photos";
    fakes::ComWriter writer;
    std::vector<fsys::path> paths;
    std::vector<std::vector<std::uint8_t>> originals;

    void SetUp() override {
        fsys::create_directories(scans);
        fsys::create_directories(photos);
        if (GetParam()) {
            std::ofstream(scans / "sources.json") << catalog_text;
        }
        for (int i = 0; i < 3; ++i) {
            paths.push_back(photos / ("IMG_" + std::to_string(i) + ".JPG"));
            originals.push_back(zev::testing::make_jpeg({.width = 32 + 8 * i, .height = 24}));
            write_bytes(paths.back(), originals.back());
        }
    }
    scan_dir::ScanDir dir() const { return scan_dir::ScanDir::at(scans); }

    // Every photo is its original or the original coded with the value it
    // carries; a put-back then gives the original byte for byte.
    int coded_seen = 0;
    void expect_whole_and_restorable() {
        auto ledger = Ledger::of(dir());
        auto snap = ledger.snapshot();
        ASSERT_TRUE(snap) << snap.error().message();
        for (std::size_t i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(paths[i]);
            const auto now = read_bytes(paths[i]);
            if (now != originals[i]) {
                ++coded_seen;
                const auto value = value_in(now);
                ASSERT_TRUE(value) << "neither untouched nor coded";
                EXPECT_EQ(now, *writer.write(false, originals[i], "ZV", *value));
            }
            auto restored = ledger.restore_frame_in(*snap, paths[i], 1);
            if (!restored) {
                EXPECT_EQ(restored.error(), FrameRefusal::of(Arm::NothingToRestore));
                EXPECT_EQ(now, originals[i]);
            }
            EXPECT_EQ(read_bytes(paths[i]), originals[i]);
        }
    }
};

TEST_P(Crash, KilledAtEachStepOfAWriteOrPutBack) {
    const Step steps[] = {Step::backup_saved, Step::staged, Step::row_appended, Step::published};
    for (Step at : steps) {
        SCOPED_TRACE(static_cast<int>(at));
        // A first write.
        EXPECT_EQ(in_child([&](const auto&) {
                      auto ledger = Ledger::of(dir());
                      ledger.on_step = [at](Step s) {
                          if (s == at) ::raise(SIGKILL);
                      };
                      auto snap = ledger.snapshot();
                      (void)ledger.commit_in(*snap, writer, paths[0], "ZV", "ZVa1", std::vector<std::int64_t>{1}, 1);
                  }),
                  SIGKILL);
        expect_whole_and_restorable();
        if (at == Step::backup_saved) continue;

        // A write over a coded photo, and a put-back.
        {
            auto ledger = Ledger::of(dir());
            ASSERT_TRUE(
                ledger.commit_in(*ledger.snapshot(), writer, paths[1], "ZV", "ZVb1", std::vector<std::int64_t>{1}, 2));
        }
        for (bool put_back : {false, true}) {
            EXPECT_EQ(in_child([&](const auto&) {
                          auto ledger = Ledger::of(dir());
                          ledger.on_step = [at](Step s) {
                              if (s == at) ::raise(SIGKILL);
                          };
                          auto snap = ledger.snapshot();
                          if (put_back)
                              (void)ledger.restore_frame_in(*snap, paths[1], 3);
                          else
                              (void)ledger.commit_in(*snap, writer, paths[1], "ZV", "ZVb2",
                                                     std::vector<std::int64_t>{2}, 3);
                      }),
                      SIGKILL);
        }
        expect_whole_and_restorable();
    }
}

// The same at every file operation rather than at the ledger's steps: the
// writer is killed at the entry of each system call that changes a file, in
// turn, until one runs to its end.
TEST_P(Crash, KilledAtEveryFileOperationOfAWriteOrPutBack) {
    for (bool put_back : {false, true}) {
        SCOPED_TRACE(put_back);
        bool finished = false;
        std::uint32_t kills = 0;
        for (std::uint32_t k = 1; !finished && k < 400; ++k) {
            SCOPED_TRACE(k);
            if (put_back) {
                auto ledger = Ledger::of(dir());
                ASSERT_TRUE(ledger.commit_in(*ledger.snapshot(), writer, paths[1], "ZV", "ZVf1",
                                             std::vector<std::int64_t>{1}, 2));
            }
            const fs::testing::KilledRun run = fs::testing::run_killed_at(k, [&] {
                auto ledger = Ledger::of(dir());
                auto snap = ledger.snapshot();
                if (!snap) return;
                if (put_back)
                    (void)ledger.restore_frame_in(*snap, paths[1], 3);
                else
                    (void)ledger.commit_in(*snap, writer, paths[0], "ZV", "ZVf2", std::vector<std::int64_t>{2}, 3);
            });
            if (run == fs::testing::KilledRun::untraceable) GTEST_SKIP() << "system calls cannot be traced here";
            finished = run == fs::testing::KilledRun::finished;
            kills += run == fs::testing::KilledRun::killed ? 1 : 0;
            expect_whole_and_restorable();
        }
        EXPECT_TRUE(finished);
        // A backup, a staged copy, a row and a rename at the least.
        EXPECT_GE(kills, 4u);
    }
}

// A batch appends every row before any photo is renamed and syncs each
// folder after the last rename: a kill between its renames leaves some
// photos coded and the rest as they were.
TEST_P(Crash, KilledBetweenTheStepsOfABatch) {
    struct Point {
        Step step;
        int occurrence;  // counted from 1
    };
    const Point points[] = {
        {Step::staged, 2}, {Step::row_appended, 1}, {Step::published, 1}, {Step::published, 2}, {Step::published, 3}};
    for (const Point& at : points) {
        SCOPED_TRACE(static_cast<int>(at.step) * 10 + at.occurrence);
        for (bool put_back : {false, true}) {
            EXPECT_EQ(
                in_child([&](const auto&) {
                    auto ledger = Ledger::of(dir());
                    int seen = 0;
                    ledger.on_step = [&](Step s) {
                        if (s == at.step && ++seen == at.occurrence) ::raise(SIGKILL);
                    };
                    auto snap = ledger.snapshot();
                    if (put_back) {
                        (void)ledger.restore_job(paths, 3);
                        return;
                    }
                    Scratch scratch;
                    std::vector<Prepared> batch;
                    for (const fsys::path& p : paths)
                        if (auto prepared = ledger.prepare_commit(*snap, writer, p, "ZV", "ZVd" + p.stem().string(),
                                                                  std::vector<std::int64_t>{4}, 2, scratch))
                            batch.push_back(std::move(*prepared));
                    (void)ledger.finish(batch, scratch);
                }),
                SIGKILL);
            expect_whole_and_restorable();
            // Coded again for the put-back's turn.
            if (!put_back) {
                auto ledger = Ledger::of(dir());
                for (const fsys::path& p : paths)
                    ASSERT_TRUE(
                        ledger.commit_in(*ledger.snapshot(), writer, p, "ZV", "ZVe", std::vector<std::int64_t>{5}, 4));
            }
        }
    }
    EXPECT_GT(coded_seen, 0);
}

TEST_P(Crash, KilledAtRandomPoints) {
    std::mt19937 random(GetParam() ? 2801 : 2802);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // The child writes and puts back photos without end until it is
        // killed, at a random time after its first write.
        const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(random));
        const int signal = in_child(
            [&](const std::function<void()>& started) {
                auto ledger = Ledger::of(dir());
                auto snap = ledger.snapshot();
                for (int n = 0;; ++n) {
                    const fsys::path& p = paths[static_cast<std::size_t>(n) % paths.size()];
                    if (n % 4 == 3) {
                        (void)ledger.restore_frame_in(*snap, p, n);
                    } else {
                        (void)ledger.commit_in(*snap, writer, p, "ZV", "ZVc" + std::to_string(round * 1000 + n),
                                               std::vector<std::int64_t>{n}, n);
                    }
                    if (n == 0) started();
                    if (n % paths.size() == paths.size() - 1) snap = ledger.snapshot();
                }
            },
            delay);
        EXPECT_EQ(signal, SIGKILL);
        expect_whole_and_restorable();
    }
    // From its first write on, the child always keeps some photo coded.
    EXPECT_GE(coded_seen, 20);
}

INSTANTIATE_TEST_SUITE_P(Ledger, Crash, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Catalogued" : "NoCatalog"; });

}  // namespace
}  // namespace zev::ledger
