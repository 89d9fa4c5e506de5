#include "desktop/src/commit/progress.hpp"

#include "desktop/src/ipc/contract.hpp"

#include <exception>

namespace zev::commit {

json::Out write_json(const CommitStep& step) {
    using U = contract::CommitStep;
    auto counts = [](contract::Word<U> word, std::uint32_t done, std::uint32_t of) {
        contract::Case<U, contract::CommitCountCase> out{word};
        contract::Object<contract::CommitCount> detail;
        detail[contract::CommitCount::done] = done;
        detail[contract::CommitCount::of] = of;
        out[contract::CommitCountCase::detail] = std::move(detail).done();
        return std::move(out).done();
    };
    if (const auto* w = std::get_if<CommitStep::Written>(&step.value)) return counts(U::written, w->done, w->of);
    if (const auto* p = std::get_if<CommitStep::PutBack>(&step.value)) return counts(U::put_back, p->done, p->of);
    return contract::tag_only(U::preparing);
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
