/*
 * Registers the handlers that answer the page's look commands. Reading or choosing the icon
 * fetches the shared IconPlace from the application state at each call and hands its directory,
 * and for a choice its draw function, to the app icon code. The other handlers need no registered
 * state.
 */
#include "desktop/src/look/bodies.hpp"

#include "desktop/src/ipc/transfer.hpp"
#include "desktop/src/look/hours.hpp"
#include "desktop/src/look/nouns.hpp"
#include "wire/records.hpp"

namespace zev::look {

namespace {

using ipc::Answer;
using ipc::Invocation;

// Null when no IconPlace is registered, so callers must test the result before using it.
std::shared_ptr<IconPlace> place_of(const Invocation& inv) {
    auto found = inv.state<IconPlace>("icon_place");
    return found ? *found : nullptr;
}

}  // namespace

void register_bodies(ipc::Registry& registry) {
    // The words sentences take from the back end: constants of the build.
    registry.add("device_noun", [](Invocation&) { return Answer::value(device_noun); });
    registry.add("provider_name", [](Invocation&) { return Answer::value(provider_name); });
    registry.add("platform_nouns", [](Invocation&) { return Answer::value(wire::to_json(current_nouns())); });
    // Read at every call, so a change shows at the page's next read.
    registry.add("hour_cycle", [](Invocation&) { return Answer::value(hour_cycle_word(hour_cycle_now())); });

    registry.add("app_icons", [](Invocation&) { return Answer::value(wire::to_json(app_icon_rows())); });
    registry.add("app_icon", [](Invocation& inv) {
        const auto place = place_of(inv);
        if (!place) return Answer::value(wire::to_json(to_wire(AppIconChoice::warm_reveal)));
        const auto stored = stored_app_icon(place->data_dir);
        // Null tells the page that a setting is present but unreadable or unknown, as distinct
        // from an absent one, which answers the default.
        return stored ? Answer::value(wire::to_json(to_wire(*stored))) : Answer::null();
    });
    registry.add("choose_app_icon", [](Invocation& inv) {
        auto index = ipc::read_enumeration(*inv.argument("choice"), app_icon_words());
        if (!index) return inv.invalid("choice", index.error());
        // The index is a position in app_icon_words, which shares the enumeration's order:
        // "inside-out" gives 1.
        const auto choice = static_cast<AppIconChoice>(*index);
        const auto place = place_of(inv);
        // Refused without touching the disk, as there is no directory to keep the choice in.
        if (!place) return Answer::value(wire::to_json(to_wire(AppIconChosen{AppIconRefusal::could_not_draw})));
        return Answer::value(wire::to_json(to_wire(choose_app_icon(choice, place->data_dir, place->draw))));
    });
}

}  // namespace zev::look
