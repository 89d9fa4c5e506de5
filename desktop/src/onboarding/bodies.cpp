#include "desktop/src/onboarding/bodies.hpp"

#include "desktop/src/ipc/events.hpp"
#include "desktop/src/ipc/transfer.hpp"
#include "desktop/src/onboarding/onboarding.hpp"

namespace zev::onboarding {

namespace {

using ipc::Answer;
using ipc::Invocation;

std::shared_ptr<Onboarding> held(const Invocation& inv) {
    auto found = inv.state<Onboarding>("onboarding");
    return found ? *found : nullptr;
}

}  // namespace

void register_bodies(ipc::Registry& registry) {
    registry.add("tips", [](Invocation& inv) {
        const auto o = held(inv);
        return Answer::value((o ? o->tips() : tips::Kept{}).to_json());
    });
    registry.add("retire_tip", [](Invocation& inv) {
        // The word alone or its object form {"word":null}.
        auto index = ipc::read_enumeration(*inv.argument("tip"), tip_keys());
        if (!index) return inv.invalid("tip", index.error());
        const auto tip = static_cast<Tip>(*index);
        const auto o = held(inv);
        if (!o) {
            tips::Kept kept;
            kept.retired.insert(tip);
            return Answer::value(kept.to_json());
        }
        return Answer::value(o->retire(tip).to_json());
    });
    registry.add("welcome_owed", [](Invocation& inv) {
        // With nothing to keep the answer in, the welcome is not owed: one
        // that came back at every launch would be worse than none.
        const auto o = held(inv);
        return Answer::value(json::Out(o ? o->welcome_owed() : false));
    });
    registry.add("welcome_continued", [](Invocation& inv) {
        if (const auto o = held(inv)) (void)o->welcome_continued();  // a failure costs one more welcome
        return Answer::null();
    });
    registry.add("guide", [](Invocation& inv) {
        const auto o = held(inv);
        return Answer::value((o ? o->guide() : guide::Guide{}).to_json());
    });
    registry.add("decline_practice", [](Invocation& inv) {
        const auto o = held(inv);
        if (!o) return Answer::null();
        const guide::Guide now = o->record(guide::Flag::declined);
        if (auto events = inv.state<ipc::Events>("events"))
            (*events)->emit(ipc::event::GuideChanged{.guide = now.to_wire()});
        return Answer::null();
    });
}

}  // namespace zev::onboarding
