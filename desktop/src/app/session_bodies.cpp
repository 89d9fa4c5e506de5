#include "desktop/src/app/session_bodies.hpp"

#include <string>
#include <string_view>

#include "desktop/src/app/session.hpp"
#include "session/signin/view.hpp"

namespace zev::app {

using ipc::Answer;
using ipc::Body;
using ipc::Invocation;
using ipc::Registry;

namespace {

Answer view_answer(const signin::SessionView& view) {
    // The view's own writer fixes its key order; the answer carries it as is.
    return Answer{true, signin::write_view(view)};
}

std::string text_argument(const Invocation& inv, std::string_view key) {
    const json::Value* v = inv.argument(key);
    return v && v->is_string() ? v->as_string() : std::string();
}

// The password argument taken out of the call's arguments, which are left
// holding it wiped. The arguments are the call's own (parsed for it, never a
// constant), so the one string is wiped in place.
direct::Password take_password(const Invocation& inv, std::string_view key) {
    const json::Value* v = inv.argument(key);
    if (!v || !v->is_string()) return {};
    return direct::Password::taken_from(const_cast<std::string&>(v->as_string()));
}

template <class F>
Body with_service(F f) {
    return [f](Invocation& inv) -> Answer {
        auto service = inv.state<SessionService>("signing_in");
        if (!service) return service.error();
        return f(**service, inv);
    };
}

}  // namespace

void register_session_bodies(Registry& registry) {
    registry.add("session", with_service([](SessionService& s, Invocation&) {
                     return view_answer(signin::session(s.signing_in()));
                 }));
    registry.add("restore_session", with_service([](SessionService& s, Invocation&) {
                     return view_answer(signin::restore_session(s.signing_in(), s.followers(), s.clock()));
                 }));
    registry.add(
        "sign_in", with_service([](SessionService& s, Invocation& inv) {
            // The password leaves the call's arguments wiped behind it.
            return view_answer(signin::sign_in(s.signing_in(), s.followers(), s.clock(), text_argument(inv, "username"),
                                               take_password(inv, "password")));
        }));
    registry.add("renew_if_due", with_service([](SessionService& s, Invocation&) {
                     return view_answer(signin::renew_if_due(s.signing_in(), s.clock()));
                 }));
    registry.add("sign_out", with_service([](SessionService& s, Invocation&) {
                     return view_answer(signin::sign_out(s.signing_in(), s.followers()));
                 }));
    // Pure: needs no session.
    registry.add("normalize_login", [](Invocation& inv) {
        return Answer::value(json::Out(signin::normalize_login(text_argument(inv, "raw"))));
    });
}

}  // namespace zev::app
