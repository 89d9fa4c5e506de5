/*
 * Reads the page's viewer asks, drops the overtaken ones and decides what the rest do. An ask is
 * meant to pass AskOrder::accept before act, which keeps no state and is told whether the viewer
 * is up.
 */
#include "desktop/src/look/quick_look.hpp"

#include <array>
#include <fmt/format.h>
#include <string_view>

#include "desktop/src/ipc/transfer.hpp"
#include "core/support/try.hpp"

namespace zev::look {

json::Result<Look> read_look(const json::Value& v) {
    // In the order of Look, because the index found is cast to it.
    static constexpr std::array<std::string_view, 3> words = {"toggle", "follow", "close"};
    auto index = ZEV_TRY(ipc::read_enumeration(v, words));
    return static_cast<Look>(index);
}

json::Result<LookAsk> read_look_ask(const json::Value& v) {
    if (v.is_array() && v.items().size() > 2)
        return std::unexpected(
            json::Error::custom(fmt::format("invalid length {}, expected fewer elements in array", v.items().size())));
    auto record = ZEV_TRY(json::Record::open(v, "LookAsk", {"page", "seq"}));
    auto page = ZEV_TRY(record.required("page", json::read_u32));
    auto seq = ZEV_TRY(record.required("seq", json::read_u32));
    return LookAsk{page, seq};
}

bool AskOrder::accept(LookAsk ask, Look how) {
    const bool toggles = how != Look::follow;
    // A different page number, even a lower one, resets the marks. A first follow leaves
    // last_toggle_ at 0, so a late toggle with seq 1 still passes.
    if (!page_ || *page_ != ask.page) {
        page_ = ask.page;
        highest_ = ask.seq;
        last_toggle_ = toggles ? ask.seq : 0;
        return true;
    }
    if (!toggles) {
        if (ask.seq <= highest_) return false;
        highest_ = ask.seq;
        return true;
    }
    if (ask.seq <= last_toggle_) return false;
    last_toggle_ = ask.seq;
    // After toggle 1 and follow 3, a late toggle 2 is accepted, and max keeps highest_ at 3 so
    // that follow 3 cannot pass twice.
    highest_ = std::max(highest_, ask.seq);
    return true;
}

Act act(bool shown, Look how, std::size_t photos, bool caller_in_front) {
    if (shown) return how == Look::follow ? Act::nothing : Act::close;
    if (how == Look::toggle && caller_in_front && photos > 0) return Act::open;
    return Act::nothing;
}

}  // namespace zev::look
