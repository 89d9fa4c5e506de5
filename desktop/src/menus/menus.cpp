/*
 * Carries out menu presses. menu_pressed first lets the practice window take the items it answers
 * itself; otherwise it matches the id and either calls a host callback or brings the main window
 * forward and emits an event. Group-by and flag presses are resolved through MenuState, which
 * knows what the page last offered. may_press is the narrower gate for presses that come from the
 * page.
 */
#include "desktop/src/menus/menus.hpp"

#include <fmt/format.h>

namespace zev::menus {
namespace {

void focus_main(const MenusHost& host) {
    if (host.bring_forward) host.bring_forward();
}

template <class T>
void emit(const MenusHost& host, const T& payload) {
    // The local pointer keeps the events object alive through the emit. A missing callback and a
    // null result both mean nobody is told.
    auto events = host.events ? host.events() : nullptr;
    if (events) events->emit(payload);
}

// The host stores the change first. If it returns nothing, neither the tick nor the page is
// touched, so both keep matching the last known state. The tick is the opposite of `hidden`.
void tips_press(Menus& menus, bool reset) {
    if (!menus.host.tips) return;
    auto kept = menus.host.tips(reset);
    if (!kept) return;
    menus.state.set_show_tips(!kept->hidden);
    emit(menus.host, ipc::event::TipsChanged{.kept = *kept});
}

}  // namespace

bool practice_routed(std::string_view id) {
    for (std::string_view routed : {"search", "zoom-in", "zoom-out", "open-job", "inspector", "quick-look",
                                    "group-by-none", "job-download", "job-reopen", "job-finish"}) {
        if (id == routed) return true;
    }
    return id.starts_with(group_by_prefix);
}

std::string practice_script(std::string_view id) {
    // Writing the id as JSON escapes any quotes and backslashes in it, so it stays a single string
    // argument. The `?.` makes the call do nothing in a page that has not defined the function.
    return fmt::format("window.zevPracticeMenu?.({});", json::write_compact(json::Out(std::string(id))));
}

bool may_press(std::string_view id, std::optional<bool> enabled) {
    const bool pressable = id == "search" || id == "zoom-in" || id == "zoom-out" || id == "settings" ||
                           id == "open-job" || id == "inspector";
    // An empty optional does not equal true, so an item of unknown state is not pressable:
    // "zoom-in" with true passes, while "zoom-in" with nullopt and "quit" with true do not.
    return pressable && enabled == true;
}

void menu_pressed(Menus& menus, std::string_view id) {
    const MenusHost& host = menus.host;
    // This comes before any other branch, and it returns even when the script cannot be run, so
    // the main window never acts on a press meant for the practice page.
    if (practice_routed(id) && host.practice_in_front && host.practice_in_front()) {
        if (host.run_in_practice) host.run_in_practice(practice_script(id));
        return;
    }
    // The window comes forward before the event is sent.
    const auto focus_and = [&](const auto& payload) {
        focus_main(host);
        emit(host, payload);
    };
    if (id == "quit") {
        if (host.quit) host.quit();
    } else if (id == "settings") {
        if (host.open_settings) host.open_settings();
    } else if (id == "practice") {
        if (host.open_practice) host.open_practice();
    } else if (id == "check-for-updates") {
        // Dimmed in a build that never checks; a press that still arrives does nothing.
        if (!menus.state.snapshot().items.at("check-for-updates").enabled) return;
        focus_main(host);
        if (host.check_for_updates) host.check_for_updates();
    } else if (id == "search") {
        focus_and(ipc::event::Search{});
    } else if (id == "open-job") {
        focus_and(ipc::event::OpenJob{});
    } else if (id == "inspector") {
        focus_and(ipc::event::ToggleInspector{});
    } else if (id == "quick-look") {
        focus_and(ipc::event::QuickLook{});
    } else if (id == "zoom-in" || id == "zoom-out") {
        focus_and(ipc::event::TileZoom{.larger = id == "zoom-in"});
    } else if (id == "diagnostics") {
        focus_and(ipc::event::OpenDiagnostics{});
    } else if (id == "show-welcome") {
        focus_and(ipc::event::ShowWelcome{});
    } else if (id == "show-tips" || id == "reset-tips") {
        tips_press(menus, id == "reset-tips");
    } else if (id == group_by_none || id.starts_with(group_by_prefix)) {
        // press_group_by moves the tick as well as reading the id. `if (field)` asks whether the
        // item exists; the inner optional may still be empty, which tells the page to stop
        // grouping.
        auto field = menus.state.press_group_by(id);
        if (field) focus_and(ipc::event::GroupBy{.field = *field});
    } else if (auto act = photos_act_of_item(id)) {
        // The practice page does not answer photo acts, so while it is in front they are dropped
        // rather than applied to the main window behind it.
        if (host.practice_in_front && host.practice_in_front()) return;
        focus_and(ipc::event::PhotosMenuPressed{.act = *act});
    } else if (id.starts_with(flag_menu_prefix)) {
        // Checked before press_flag, which looks at the offer alone and would still answer for a
        // row dimmed because of practice.
        if (host.practice_in_front && host.practice_in_front()) return;
        auto pressed = menus.state.press_flag(id);
        if (!pressed) return;
        focus_and(ipc::event::FlagFromMenu{
            .job = pressed->job, .key = pressed->key, .flag = pressed->flag, .raised = pressed->raised});
    } else if (jobs::is_job_act(id)) {
        if (host.act_on_the_selected_job) host.act_on_the_selected_job();
    }
}

}  // namespace zev::menus
