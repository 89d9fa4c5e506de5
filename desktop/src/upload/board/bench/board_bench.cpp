// Reading a board of 50 jobs whose upload records hold 10,000 rows each: the
// full reading of launch or sign-in, and a full reading again of the same,
// unchanged board, which answers every job from its earlier replay instead of
// replaying its record. The data directory lives on /dev/shm where there is
// one, so the figures show the board's own work.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/src/upload/board/board.hpp"

namespace {

using namespace zev;
using namespace zev::upload;
using board::Board;
using ledger::Event;

constexpr int jobs = 50;
constexpr std::int64_t rows = 10'000;

const provider::PhotoId photo = *provider::PhotoId::parse("0f8fad5b-d9cb-469f-a165-70867728950e");

// The remainder by 5 picks the kind of event and the remainder by 5000 the frame. For example, 7
// and 5007 both give Filed for IMG_7.jpg, with password ids 7 and 8, then 5007 and 5008.
Event event_at(std::int64_t i) {
    std::string frame = "IMG_" + std::to_string(i % 5000) + ".jpg";
    switch (i % 5) {
        case 0:
            // The number is a multiple of 5 here, so the albums are 0, 5, 10 and 15, and the class
            // label repeats the album's number.
            return Event::Sending{frame,
                                  provider::AlbumId{i % 20},
                                  frame,
                                  std::string(64, 'a'),
                                  {4000000, 1},
                                  {4000100, 2},
                                  std::nullopt,
                                  static_cast<std::uint32_t>(i % 900 + 1),
                                  "Class " + std::to_string(i % 20)};
        case 1:
            return Event::Answered{frame, photo};
        case 2:
            return Event::Filed{frame, photo, {provider::PasswordId{i}, provider::PasswordId{i + 1}}};
        case 3:
            return Event::ReadBack{frame, photo, {provider::PasswordId{i}}};
        default:
            return Event::Spent{4000000, 800};
    }
}

// Builds one account's tree on disk, a roster file and an upload record for each job, and removes
// it when it goes out of scope.
struct DataDir {
    std::filesystem::path root;
    jobs::Where where;
    DataDir() {
        std::string base =
            std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
        std::string pattern = base + "/zev-board-bench-XXXXXX";
        // mkdtemp writes the chosen name over the X characters, so it needs a string it may
        // change.
        root = ::mkdtemp(pattern.data());
        where = jobs::Where::under(root);
        std::filesystem::create_directories(where.rosters / "acct");
        for (int job = 1; job <= jobs; ++job) {
            // The content does not matter: the board only asks whether the roster is a regular
            // file without a closing marker.
            std::ofstream(where.rosters / "acct" / (std::to_string(job) + ".roster")) << "sealed";
            const auto folder = where.scans / "acct" / std::to_string(job);
            std::filesystem::create_directories(folder);
            std::ofstream out(folder / "upload.jsonl", std::ios::binary);
            // Begun and Planned are the first two rows and the loop starts at 2, so the record
            // holds 10,000 rows in all.
            out << ledger::write_row({1, Event::Begun{static_cast<std::uint64_t>(rows)}}) << '\n';
            ledger::Event::Planned planned{1000, {{provider::PasswordId{1}, SubjectId{1}}}};
            out << ledger::write_row({1, planned}) << '\n';
            for (std::int64_t i = 2; i < rows; ++i) out << ledger::write_row({i, event_at(i)}) << '\n';
        }
    }
    ~DataDir() {
        // Taking an error code keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

void BM_BoardReadAll(benchmark::State& state) {
    DataDir d;
    for (auto _ : state) {
        // A new board each time has no earlier replay to answer from, so every record is read in
        // full.
        ledger::Ledgers ledgers;
        Board board;
        board.read_all(ledgers, d.where, "acct");
        // A missing row would mean that less work was timed than the benchmark claims.
        if (board.rows("acct").size() != jobs) state.SkipWithError("board short");
    }
}
BENCHMARK(BM_BoardReadAll)->Unit(benchmark::kMillisecond);

void BM_BoardReadAllUnchanged(benchmark::State& state) {
    DataDir d;
    ledger::Ledgers ledgers;
    Board board;
    // This untimed reading fills the board's store of replays, which the timed loop then answers
    // from.
    board.read_all(ledgers, d.where, "acct");
    for (auto _ : state) board.read_all(ledgers, d.where, "acct");
    // The first reading replays each of the 50 records once; a higher count means that a later one
    // replayed a record again.
    if (board.replays() != jobs) state.SkipWithError("an unchanged record was replayed");
    state.counters["replays"] = static_cast<double>(board.replays());
}
BENCHMARK(BM_BoardReadAllUnchanged)->Unit(benchmark::kMillisecond);

}  // namespace
