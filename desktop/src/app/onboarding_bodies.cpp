/*
 * Answers the page's onboarding commands from the `Onboarding` object in the application state.
 * When none is registered, each command still answers, from default values or null, and nothing is
 * kept between calls. Only declining the practice emits an event from here, once the refusal has
 * been recorded.
 */
#include "desktop/src/app/onboarding_bodies.hpp"

#include "desktop/src/ipc/events.hpp"
#include "desktop/src/ipc/transfer.hpp"
#include "desktop/src/onboarding/onboarding.hpp"

namespace zev::ipc {

namespace {

using onboarding::Onboarding;

std::shared_ptr<Onboarding> held(const Invocation& inv) {
    auto found = inv.state<Onboarding>("onboarding");
    return found ? *found : nullptr;
}

}  // namespace

void add_onboarding_bodies(Bodies& bodies) {
    bodies.insert_or_assign("tips", [](Invocation& inv) {
        const auto o = held(inv);
        return Answer::value((o ? o->tips() : onboarding::tips::Kept{}).to_json());
    });
    bodies.insert_or_assign("retire_tip", [](Invocation& inv) {
        // The word alone or its object form {"word":null}.
        auto index = read_enumeration(*inv.argument("tip"), onboarding::tip_keys());
        if (!index) return inv.invalid("tip", index.error());
        // Right only while `tip_keys` lists its keys in the order of the `Tip` values.
        const auto tip = static_cast<onboarding::Tip>(*index);
        const auto o = held(inv);
        if (!o) {
            // The answer shows this tip as retired although nothing was stored, so a later `tips`
            // call is back to the defaults.
            onboarding::tips::Kept kept;
            kept.retired.insert(tip);
            return Answer::value(kept.to_json());
        }
        return Answer::value(o->retire(tip).to_json());
    });
    bodies.insert_or_assign("welcome_owed", [](Invocation& inv) {
        // With nothing to keep the answer in, the welcome is not owed: one
        // that came back at every launch would be worse than none.
        const auto o = held(inv);
        return Answer::value(json::Out(o ? o->welcome_owed() : false));
    });
    bodies.insert_or_assign("welcome_continued", [](Invocation& inv) {
        if (const auto o = held(inv)) (void)o->welcome_continued();  // a failure costs one more welcome
        return Answer::null();
    });
    bodies.insert_or_assign("guide", [](Invocation& inv) {
        const auto o = held(inv);
        return Answer::value((o ? o->guide() : onboarding::guide::Guide{}).to_json());
    });
    bodies.insert_or_assign("decline_practice", [](Invocation& inv) {
        const auto o = held(inv);
        if (!o) return Answer::null();
        const onboarding::guide::Guide now = o->record(onboarding::guide::Flag::declined);
        // Sent after recording, so the event carries the guide that recording returned. With no
        // `events` in the state the command still answers null and nothing is sent.
        if (auto events = inv.state<Events>("events")) (*events)->emit(event::GuideChanged{now.to_json()});
        return Answer::null();
    });
}

}  // namespace zev::ipc
