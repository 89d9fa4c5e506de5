#pragma once

// Carrying changes to the page so no screen polls. `tell_uploads` turns each
// change of an upload record, and each move of the engine's queue reading,
// into a refreshed board, the window's progress, system notices and
// "uploads-changed", then pauses `UPLOADS_PACE`, so the page hears it at most
// four times a second. `tell_slot_freed` turns each release of the job slot
// into "scan-slot-freed", runs the tag re-reads owed meanwhile and tells
// "photos-reread" when one of them re-read a job.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

#include "desktop/src/ipc/events.hpp"
#include "desktop/src/upload_life/platform.hpp"
#include "desktop/src/upload_life/runs.hpp"
#include "desktop/src/upload_record/upload_ledger.hpp"

namespace zev::upload::life {

inline constexpr std::chrono::milliseconds UPLOADS_PACE{250};

struct TellNeeds {
    std::shared_ptr<ledger::Changes> changes;
    // Step 2: the board reads the changed jobs again, another login's kept
    // reading is dropped when its folder changed, missing names are read.
    std::function<void(const std::set<std::filesystem::path>&)> read_again;
    // The signed-in login's uploads view; none with nobody signed in.
    std::function<std::optional<ViewSeen>()> view;
    // No window of the application has the focus.
    std::function<bool()> background;
    std::shared_ptr<Runs> runs;
    std::shared_ptr<Platform> platform;
    std::function<void()> draw_the_dock;
    std::function<void(const Notice&)> post;
    std::shared_ptr<const ipc::Events> events;
    // Sleeps the pace (a fake clock's in tests).
    std::function<void(std::chrono::milliseconds)> pause;
};

// One pass over the folders taken out of `Changes`.
void tell_pass(const TellNeeds& needs, const std::set<std::filesystem::path>& changed);

// Waits on `Changes`, makes a pass, pauses the pace; until `stop` is asked.
void tell_uploads_loop(const TellNeeds& needs, std::stop_token stop);

// How an owed tag re-read came out.
enum class Retagged : std::uint8_t { reread, no_scan, failed, owed_again };

struct SlotNeeds {
    // The slot watch's value now.
    std::function<std::uint64_t()> value;
    // Waits until the value differs from `seen` and answers it; none when
    // the watch closed.
    std::function<std::optional<std::uint64_t>(std::uint64_t seen)> wait_past;
    // Takes the owed re-reads out (leaving none) and runs them in order.
    std::function<std::vector<Retagged>()> run_owed;
    std::shared_ptr<const ipc::Events> events;
};

// Follows the slot until its watch closes.
void tell_slot_freed_loop(const SlotNeeds& needs);

}  // namespace zev::upload::life
