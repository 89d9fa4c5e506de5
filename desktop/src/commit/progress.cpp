/*
 * Turns commit steps into wire records, sends them to the page, and counts finished files for the
 * workers of a pass.
 */
#include "desktop/src/commit/progress.hpp"

#include "wire/records.hpp"

#include <exception>

namespace zev::commit {

wire::CommitStep to_wire(const CommitStep& step) {
    using U = wire::CommitStep;
    if (const auto* w = std::get_if<CommitStep::Written>(&step.value))
        return U::written({.detail = {.done = w->done, .of = w->of}});
    if (const auto* p = std::get_if<CommitStep::PutBack>(&step.value))
        return U::put_back({.detail = {.done = p->done, .of = p->of}});
    // `Preparing` is the only arm left, and it carries no detail.
    return U::preparing();
}

json::Out write_json(const CommitStep& step) { return wire::to_json(to_wire(step)); }

void ChannelTelling::step(const CommitStep& step) {
    try {
        channel_.send(write_json(step));
    } catch (const std::exception&) {
        // A step the page cannot take is dropped; the pass goes on.
    }
}

void Progress::one_more() {
    const std::lock_guard hold(lock_);
    // Stops at the largest value instead of wrapping to 0. The sink is told with the lock held, so
    // it must not call back into `one_more`.
    if (done_ < 0xFFFF'FFFFu) ++done_;
    telling_.step(CommitStep{CommitStep::Written{done_, of_}});
}

}  // namespace zev::commit
