#include "desktop/src/app/session.hpp"

#include <sys/utsname.h>

#include "core/user_agent/user_agent.hpp"
#include "provider/gotphoto.hpp"
#include "session/signin/view.hpp"
#include "core/support/try.hpp"

namespace zev::ipc {

PlatformSettings PlatformSettings::configured() {
    auto configured = config::configured();
    return PlatformSettings{std::move(configured.api_base), std::move(configured.token_url),
                            std::move(configured.client_pair)};
}

SessionService::SessionService(Transport transport, std::filesystem::path lock_path)
    : secrets_(items_, std::move(lock_path)), transport_(std::move(transport)) {}

std::expected<std::shared_ptr<SessionService>, std::string> SessionService::open(const std::filesystem::path& data_dir,
                                                                                 const PlatformSettings& settings,
                                                                                 std::string user_agent) {
    auto pair = signin::DeliveredPair::read(settings.client_pair);
    if (!pair)
        return std::unexpected(std::string("zev-desktop failed to start: the platform client pair does not read"));
    auto transport = ZEV_TRY(Transport::make(std::move(user_agent)));
    std::shared_ptr<SessionService> service(new SessionService(std::move(transport), data_dir / "refresh.lock"));
    service->signing_in_ = std::make_unique<signin::SigningIn>(
        signin::SigningIn::Setup{service->secrets_, TokenEndpoint{settings.token_url}, settings.api_base,
                                 service->transport_, std::move(*pair), &service->items_});
    return service;
}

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
Password take_password(const Invocation& inv, std::string_view key) {
    const json::Value* v = inv.argument(key);
    if (!v || !v->is_string()) return {};
    return Password::taken_from(const_cast<std::string&>(v->as_string()));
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

}  // namespace zev::ipc

namespace zev::ipc {

std::string desktop_user_agent(std::string_view version) {
    struct utsname names{};
    std::string machine = ::uname(&names) == 0 ? names.machine : "unknown";
    Sender sender{Sender::Desktop{Sender::OtherSystem{"Linux"}, std::move(machine)}};
    return UserAgent::make(sender, version).text();
}

}  // namespace zev::ipc
