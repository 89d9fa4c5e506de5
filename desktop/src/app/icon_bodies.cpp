/*
 * Answers the icon chooser's commands from the `IconPlace` in the application state, and still
 * gives each command an answer when none is registered there.
 */
#include "desktop/src/app/icon_bodies.hpp"

#include "desktop/src/ipc/transfer.hpp"

namespace zev::ipc {

namespace {

std::shared_ptr<IconPlace> place_of(const Invocation& inv) {
    auto found = inv.state<IconPlace>("icon_place");
    return found ? *found : nullptr;
}

}  // namespace

void add_icon_bodies(Bodies& bodies) {
    bodies.insert_or_assign("app_icons", [](Invocation&) { return Answer::value(look::app_icon_rows()); });
    bodies.insert_or_assign("app_icon", [](Invocation& inv) {
        const auto place = place_of(inv);
        if (!place) return Answer::value(look::to_json(look::AppIconChoice::warm_reveal));
        // With a place but nothing stored the answer is null; only a missing place answers with a
        // named choice.
        const auto stored = look::stored_app_icon(place->data_dir);
        return stored ? Answer::value(look::to_json(*stored)) : Answer::null();
    });
    bodies.insert_or_assign("choose_app_icon", [](Invocation& inv) {
        auto index = read_enumeration(*inv.argument("choice"), look::app_icon_words());
        if (!index) return inv.invalid("choice", index.error());
        // The index is cast straight to the choice, so `app_icon_words` must list its words in the
        // enumeration's order.
        const auto choice = static_cast<look::AppIconChoice>(*index);
        const auto place = place_of(inv);
        if (!place) return Answer::value(look::AppIconChosen{look::AppIconRefusal::could_not_draw}.to_json());
        return Answer::value(look::choose_app_icon(choice, place->data_dir, place->draw).to_json());
    });
}

}  // namespace zev::ipc
