#include "desktop/src/upload_life/tell.hpp"

#include <algorithm>

namespace zev::upload::life {

void tell_pass(const TellNeeds& needs, const std::set<std::filesystem::path>& changed) {
    if (!changed.empty()) {
        try {
            needs.read_again(changed);
        } catch (...) {
            // A failed re-read leaves the board as it was; the pass goes on.
        }
    }
    const std::optional<ViewSeen> view = needs.view();
    const bool background = needs.background();
    const std::uint64_t resets = needs.runs->resets();
    const auto moved = needs.platform->moved(view, background, resets);
    if (moved.dock.kind != DockChange::Kind::unchanged) needs.draw_the_dock();
    for (const auto& notice : moved.notices) needs.post(notice);
    try {
        needs.events->emit(ipc::event::UploadsChanged{});
    } catch (...) {
        // A failure to emit is ignored.
    }
}

void tell_uploads_loop(const TellNeeds& needs, std::stop_token stop) {
    while (!stop.stop_requested()) {
        // Wakes now and then to look at `stop`; a wake-up is never lost.
        auto changed = needs.changes->next_for(std::chrono::milliseconds(200));
        if (!changed) continue;
        tell_pass(needs, *changed);
        needs.pause(UPLOADS_PACE);
    }
}

void tell_slot_freed_loop(const SlotNeeds& needs) {
    std::uint64_t seen = needs.value();
    while (auto value = needs.wait_past(seen)) {
        seen = *value;
        needs.events->emit(ipc::event::ScanSlotFreed{});
        const auto answers = needs.run_owed();
        const bool any_done =
            std::any_of(answers.begin(), answers.end(), [](Retagged answer) { return answer != Retagged::owed_again; });
        if (any_done) {
            // The re-reads took and let go of the slot themselves.
            seen = needs.value();
            needs.events->emit(ipc::event::ScanSlotFreed{});
        }
        if (std::find(answers.begin(), answers.end(), Retagged::reread) != answers.end())
            needs.events->emit(ipc::event::PhotosReread{});
    }
}

}  // namespace zev::upload::life
