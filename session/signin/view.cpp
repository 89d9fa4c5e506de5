#include "session/signin/view.hpp"

namespace zev::signin {
namespace {

template <class... F>
struct Overload : F... {
    using F::operator()...;
};

json::Out tagged(std::string_view key, std::string_view word) {
    json::Out out = json::Out::object();
    out[std::string(key)] = std::string(word);
    return out;
}

json::Out tagged(std::string_view key, std::string_view word, json::Out detail) {
    json::Out out = tagged(key, word);
    out["detail"] = std::move(detail);
    return out;
}

}  // namespace

ProviderRefusal refusal_of(const DirectError& error) {
    using K = DirectError::Kind;
    using C = ProviderRefusal::Code;
    switch (error.kind()) {
        case K::credentials_refused:
            return {C::credentials_refused};
        case K::client_refused:
        case K::grant_refused:
            return {C::client_refused};
        case K::provider_untrusted:
            return {C::provider_untrusted};
        case K::provider_unavailable:
            return {C::provider_unavailable};
        case K::unreadable:
            return {C::unreadable};
        case K::never_sent:
            return {C::never_sent};
        case K::no_reply:
            return {C::no_reply};
        case K::unrecognized:
            break;
    }
    return {C::unrecognized, error.status()};
}

json::Out to_json(const ProviderRefusal& refusal) {
    using C = ProviderRefusal::Code;
    switch (refusal.code) {
        case C::credentials_refused:
            return tagged("code", "credentials-refused");
        case C::client_refused:
            return tagged("code", "client-refused");
        case C::provider_untrusted:
            return tagged("code", "provider-untrusted");
        case C::provider_unavailable:
            return tagged("code", "provider-unavailable");
        case C::unreadable:
            return tagged("code", "unreadable");
        case C::never_sent:
            return tagged("code", "never-sent");
        case C::no_reply:
            return tagged("code", "no-reply");
        case C::studios_not_read:
            return tagged("code", "studios-not-read");
        case C::unrecognized:
            break;
    }
    json::Out status = json::Out::object();
    status["status"] = refusal.status;
    return tagged("code", "unrecognized", std::move(status));
}

json::Out to_json(const AccountsFault& fault) {
    return std::visit(
        Overload{[](const AccountsFault::Refused& r) { return tagged("fault", "refused", r.refusal.to_json()); },
                 [](const AccountsFault::Damaged&) { return tagged("fault", "damaged"); }},
        fault.arm());
}

json::Out to_json(const SignInFault& fault) {
    using F = SignInFault;
    return std::visit(
        Overload{[](const F::Refused& f) { return tagged("fault", "refused", to_json(f.refusal)); },
                 [](const F::NoStudio&) { return tagged("fault", "no-studio"); },
                 [](const F::Accounts& f) { return tagged("fault", "accounts", to_json(f.fault)); },
                 [](const F::NotKept& f) { return tagged("fault", "not-kept", f.refusal.to_json()); },
                 [](const F::NotReleased& f) { return tagged("fault", "not-released", f.refusal.to_json()); },
                 [](const F::RenewingElsewhere&) { return tagged("fault", "renewing-elsewhere"); },
                 [](const F::NoLogin&) { return tagged("fault", "no-login"); }},
        fault.arm);
}

json::Out to_json(const SessionPhase& phase) {
    using P = SessionPhase;
    return std::visit(Overload{[](const P::Starting&) { return tagged("state", "starting"); },
                               [](const P::SignedOut&) { return tagged("state", "signed-out"); },
                               [](const P::Renewing& r) {
                                   json::Out detail = json::Out::object();
                                   detail["label"] = r.label;
                                   return tagged("state", "renewing", std::move(detail));
                               },
                               [](const SignedIn& s) {
                                   json::Out detail = json::Out::object();
                                   detail["label"] = s.label;
                                   json::Out studios = json::Out::array();
                                   for (StudioId id : s.studios) studios.push_back(id.value);
                                   detail["studios"] = std::move(studios);
                                   detail["accessExpiresAtMs"] = s.access_expires_at_ms;
                                   detail["renewable"] = s.renewable;
                                   return tagged("state", "signed-in", std::move(detail));
                               }},
                      phase.arm);
}

json::Out to_json(const SessionStanding& standing) {
    using S = SessionStanding;
    return std::visit(Overload{[](const S::Nothing&) { return tagged("said", "nothing"); },
                               [](const S::Ended&) { return tagged("said", "ended"); },
                               [](const SignInFault& f) { return tagged("said", "failed", to_json(f)); }},
                      standing.arm);
}

json::Out to_json(const SessionView& view) {
    json::Out out = json::Out::object();
    out["phase"] = to_json(view.phase);
    out["busy"] = view.busy;
    out["standing"] = to_json(view.standing);
    out["canSignIn"] = view.can_sign_in;
    return out;
}

std::string write_view(const SessionView& view) { return json::write_compact(to_json(view)); }

}  // namespace zev::signin
