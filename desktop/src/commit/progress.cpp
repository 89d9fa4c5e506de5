#include "desktop/src/commit/progress.hpp"

#include <exception>

namespace zev::commit {

json::Out write_json(const CommitStep& step) {
    json::Out out = json::Out::object();
    auto counts = [&](std::string_view name, std::uint32_t done, std::uint32_t of) {
        out["step"] = name;
        json::Out detail = json::Out::object();
        detail["done"] = done;
        detail["of"] = of;
        out["detail"] = std::move(detail);
    };
    if (const auto* w = std::get_if<CommitStep::Written>(&step.value)) {
        counts("written", w->done, w->of);
    } else if (const auto* p = std::get_if<CommitStep::PutBack>(&step.value)) {
        counts("put-back", p->done, p->of);
    } else {
        out["step"] = "preparing";
    }
    return out;
}

void ChannelTelling::step(const CommitStep& step) {
    try {
        channel_.send(write_json(step));
    } catch (const std::exception&) {
        // A step the page cannot take is dropped; the pass goes on.
    }
}

void Progress::one_more() {
    const std::lock_guard hold(lock_);
    if (done_ < 0xFFFF'FFFFu) ++done_;
    telling_.step(CommitStep{CommitStep::Written{done_, of_}});
}

}  // namespace zev::commit
