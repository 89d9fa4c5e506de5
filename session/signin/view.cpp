/*
 * Translates the session's own types into the generated-style wire records and serialises those.
 * Control runs downwards: to_wire for a view calls the overloads for phase and standing, a failed
 * standing calls the one for the sign-in fault, and that calls the ones for provider refusals and
 * account faults. The public to_json and write_view functions convert first and then hand over to
 * the wire layer. refusal_of stands apart, turning a grant error into the refusal that such a
 * fault carries.
 */
#include "session/signin/view.hpp"

#include "wire/records.hpp"

namespace zev::signin {
namespace {

// Joins several lambdas into one visitor by inheriting their call operators. std::visit must be
// able to call it for each alternative, so a variant arm added without a matching lambda stops the
// build instead of being dropped at run time.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};

}  // namespace

// Never yields studios_not_read, since no grant error stands for it; code that needs that refusal
// builds it directly, as the tests do.
ProviderRefusal refusal_of(const direct::DirectError& error) {
    using K = direct::DirectError::Kind;
    using C = ProviderRefusal::Code;
    switch (error.kind()) {
        case K::credentials_refused:
            return {C::credentials_refused};
        case K::client_refused:
        // Shares the client's answer, so the page cannot tell these two kinds apart.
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
    // Also the way out for a kind outside the enumerators, as the switch has no default. A 302
    // becomes {unrecognized, 302}.
    return {C::unrecognized, error.status()};
}

namespace {

// The overloads below call one another from plain lambdas, so each must be declared before the one
// that uses it: refusals and account faults come first, the whole view last.
wire::ProviderRefusal to_wire(const ProviderRefusal& refusal) {
    using C = ProviderRefusal::Code;
    using W = wire::ProviderRefusal;
    switch (refusal.code) {
        case C::credentials_refused:
            return W::credentials_refused();
        case C::client_refused:
            return W::client_refused();
        case C::provider_untrusted:
            return W::provider_untrusted();
        case C::provider_unavailable:
            return W::provider_unavailable();
        case C::unreadable:
            return W::unreadable();
        case C::never_sent:
            return W::never_sent();
        case C::no_reply:
            return W::no_reply();
        case C::studios_not_read:
            return W::studios_not_read();
        case C::unrecognized:
            break;
    }
    // The one code that carries a status to the page, as "detail":{"status":403}. A status set
    // beside another code is not written.
    return W::unrecognized({.detail = {.status = refusal.status}});
}

wire::AccountsFault to_wire(const AccountsFault& fault) {
    using W = wire::AccountsFault;
    return std::visit(
        Overload{[](const AccountsFault::Refused& r) { return W::refused({.detail = r.refusal.to_wire()}); },
                 [](const AccountsFault::Damaged&) { return W::damaged(); }},
        fault.arm());
}

// Nested faults keep their own tag under "detail". A keychain refusal of -25293 inside NotKept
// becomes {"fault":"not-kept","detail":{"fault":"refused","detail":{"status":-25293}}}. NotKept
// and NotReleased carry the same type, so only the outer tag separates them.
wire::SignInFault to_wire(const SignInFault& fault) {
    using F = SignInFault;
    using W = wire::SignInFault;
    return std::visit(Overload{[](const F::Refused& f) { return W::refused({.detail = to_wire(f.refusal)}); },
                               [](const F::NoStudio&) { return W::no_studio(); },
                               [](const F::Accounts& f) { return W::accounts({.detail = to_wire(f.fault)}); },
                               [](const F::NotKept& f) { return W::not_kept({.detail = f.refusal.to_wire()}); },
                               [](const F::NotReleased& f) { return W::not_released({.detail = f.refusal.to_wire()}); },
                               [](const F::RenewingElsewhere&) { return W::renewing_elsewhere(); },
                               [](const F::NoLogin&) { return W::no_login(); }},
                      fault.arm);
}

wire::SessionPhase to_wire(const SessionPhase& phase) {
    using P = SessionPhase;
    using W = wire::SessionPhase;
    return std::visit(
        Overload{[](const P::Starting&) { return W::starting(); }, [](const P::SignedOut&) { return W::signed_out(); },
                 [](const P::Renewing& r) { return W::renewing({.detail = {.label = r.label}}); },
                 [](const SignedIn& s) {
                     // Unwraps the ids to plain integers, keeping their order and any duplicates.
                     // The source is const and is copied; only this local list is moved.
                     std::vector<std::int64_t> studios;
                     for (StudioId id : s.studios) studios.push_back(id.value);
                     // The expiry passes through unclamped, so -5 is written as -5.
                     return W::signed_in({.detail = {.label = s.label,
                                                     .studios = std::move(studios),
                                                     .accessExpiresAtMs = s.access_expires_at_ms,
                                                     .renewable = s.renewable}});
                 }},
        phase.arm);
}

wire::SessionStanding to_wire(const SessionStanding& standing) {
    using S = SessionStanding;
    using W = wire::SessionStanding;
    return std::visit(
        Overload{[](const S::Nothing&) { return W::nothing(); }, [](const S::Ended&) { return W::ended(); },
                 [](const SignInFault& f) { return W::failed({.detail = to_wire(f)}); }},
        standing.arm);
}

wire::SessionView to_wire(const SessionView& view) {
    // Designated initialisers must follow the wire record's declaration order, or this will not
    // compile.
    return {.phase = to_wire(view.phase),
            .busy = view.busy,
            .standing = to_wire(view.standing),
            .canSignIn = view.can_sign_in};
}

}  // namespace

json::Out to_json(const ProviderRefusal& refusal) { return wire::to_json(to_wire(refusal)); }
json::Out to_json(const AccountsFault& fault) { return wire::to_json(to_wire(fault)); }
json::Out to_json(const SignInFault& fault) { return wire::to_json(to_wire(fault)); }
json::Out to_json(const SessionPhase& phase) { return wire::to_json(to_wire(phase)); }
json::Out to_json(const SessionStanding& standing) { return wire::to_json(to_wire(standing)); }
json::Out to_json(const SessionView& view) { return wire::to_json(to_wire(view)); }

std::string write_view(const SessionView& view) { return wire::write(to_wire(view)); }

}  // namespace zev::signin
