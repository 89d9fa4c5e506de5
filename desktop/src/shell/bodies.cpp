#include "desktop/src/shell/bodies.hpp"

#include <future>
#include <memory>

namespace zev::shell {

void register_shell_bodies(ipc::Registry& registry, ShellNeeds needs) {
    register_look_bodies(registry, needs.look);
    register_popup_bodies(registry, needs.popup);
    register_window_bodies(registry, needs.menus);
    // Answered once the window is up (or could not be made): the page offers
    // it as Show Account.
    registry.add("show_account", [post = needs.menus.post, show = needs.show_settings](ipc::Invocation&) {
        auto shown = std::make_shared<std::promise<void>>();
        auto done = shown->get_future();
        post([show, shown] {
            show();
            shown->set_value();
        });
        done.wait();
        return ipc::Answer::null();
    });
    registry.add("open_practice", [post = needs.menus.post, show = needs.show_practice](ipc::Invocation&) {
        post([show] { show(); });
        return ipc::Answer::null();
    });
}

}  // namespace zev::shell
