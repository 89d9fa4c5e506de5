#pragma once

// The step of a commit that touches photo files: every delivered frame's
// codes written through the photo write ledger, then the application's
// earlier writes taken out of the files the plan no longer delivers, each run
// on a small pool of worker threads (`over_pool`).

#include <atomic>
#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "core/roster/roster.hpp"
#include "core/domain/frame_codes.hpp"
#include "desktop/src/commit/progress.hpp"
#include "desktop/src/commit/records.hpp"
#include "desktop/src/ledger/ledger.hpp"
#include "desktop/src/scan/catalog.hpp"

namespace zev::commit {

// What the pass did with one item.
struct Outcome {
    struct Done {};
    struct DoneOverLimit {};
    struct NothingToPutBack {};
    struct Refused {
        std::string frame;
        FrameWhyDto why = FrameWhyDto::could_not_be_written;
    };
    std::variant<Done, DoneOverLimit, NothingToPutBack, Refused> value;
};

// min(max(items, 1), min(max(processors, 2), 6)); unknown processors count as 2.
std::size_t worker_count(std::size_t items, std::optional<unsigned> processors);
std::optional<unsigned> processors_here();

// Runs `work` on every item on scoped worker threads that take the next index
// in turn; one outcome per item, in item order. A work that throws makes its
// item refused as not written and the workers go on; a worker that cannot be
// started leaves its share to the others (the calling thread at the least).
template <class Item, class Work>
std::vector<Outcome> over_pool(std::span<const Item> items, Work&& work, std::optional<unsigned> processors) {
    const std::size_t workers = worker_count(items.size(), processors);
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    std::vector<std::pair<std::size_t, Outcome>> results;
    results.reserve(items.size());
    auto run = [&] {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= items.size()) return;
            Outcome outcome;
            try {
                outcome = work(items[i]);
            } catch (const std::exception&) {
                outcome.value = Outcome::Refused{};
            }
            const std::lock_guard hold(lock);
            results.emplace_back(i, std::move(outcome));
        }
    };
    {
        std::vector<std::jthread> threads;
        for (std::size_t w = 0; w < workers; ++w) {
            try {
                threads.emplace_back(run);
            } catch (const std::system_error&) {
                break;
            }
        }
        if (threads.empty()) run();
    }
    std::ranges::sort(results, {}, &std::pair<std::size_t, Outcome>::first);
    std::vector<Outcome> out;
    out.reserve(results.size());
    for (auto& [i, outcome] : results) out.push_back(std::move(outcome));
    return out;
}

// Runs `work(index, worker)` for every index below `count` on `workers`
// scoped threads that take the next index in turn (`worker` is the thread's
// number, so each thread can keep buffers of its own); a thread that cannot
// be started leaves its share to the others (the calling thread, as worker
// 0, at the least). `work` must not throw.
template <class Work>
void on_workers(std::size_t count, std::size_t workers, Work&& work) {
    std::atomic<std::size_t> next{0};
    auto run = [&](std::size_t worker) {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= count) return;
            work(i, worker);
        }
    };
    std::vector<std::jthread> threads;
    for (std::size_t w = 0; w < workers; ++w) {
        try {
            threads.emplace_back(run, w);
        } catch (const std::system_error&) {
            break;
        }
    }
    if (threads.empty()) run(0);
}

struct PassInputs {
    std::filesystem::path folder;
    std::vector<FrameCodes> frames;  // keyed by file path relative to the folder
    DeliveredTo subjects;            // the same keys
    std::optional<OverCodeLimitDto> over;
    roster::Embed embed;
    std::optional<std::int64_t> codes_as_of_ms;
    std::set<std::string> hidden;
    std::int64_t at_ms = 0;
    std::optional<unsigned> processors = processors_here();
};

// The whole pass: "written" with its counts, or "could-not-be-read" when its
// own inputs will not read before anything was written, or when the ledger
// will not read again after the writes, before the take-outs (the writes
// made stay in the files and in the ledger). Run with the job
// held: before writing it removes what killed writes left in the bound
// folders and the scan directory (`ledger::remove_leftovers`).
std::expected<WrittenDto, CommitRefusal> write_pass(const ledger::Ledger& ledger, const PassInputs& in,
                                                    Telling& telling);

}  // namespace zev::commit
