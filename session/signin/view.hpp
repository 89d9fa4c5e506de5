#pragma once

// What the sign-in screen is drawn from, written for the page as one compact
// JSON object: {"phase":..,"busy":..,"standing":..,"canSignIn":..}. No token,
// refresh token, password or client pair is ever part of it; "canSignIn" only
// says whether this build carries a client pair at all, so the page can
// disable its sign-in and say why instead of sending a grant that is always
// refused.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/domain/ids.hpp"
#include "core/json/strict.hpp"
#include "session/direct/grant.hpp"
#include "session/signin/secrets.hpp"

namespace zev::signin {

struct SignedIn {
    std::string label;
    std::vector<StudioId> studios;
    std::int64_t access_expires_at_ms = 0;
    bool renewable = false;
    friend bool operator==(const SignedIn&, const SignedIn&) = default;
};

struct SessionPhase {
    struct Starting {
        friend bool operator==(const Starting&, const Starting&) = default;
    };
    struct SignedOut {
        friend bool operator==(const SignedOut&, const SignedOut&) = default;
    };
    struct Renewing {
        std::string label;
        friend bool operator==(const Renewing&, const Renewing&) = default;
    };
    using Arm = std::variant<Starting, SignedOut, Renewing, SignedIn>;
    Arm arm = Starting{};
    friend bool operator==(const SessionPhase&, const SessionPhase&) = default;
};

// Why the token endpoint handed over no token, as the page is told.
struct ProviderRefusal {
    enum class Code : std::uint8_t {
        credentials_refused,
        client_refused,
        provider_untrusted,
        provider_unavailable,
        unreadable,
        never_sent,
        no_reply,
        unrecognized,
        studios_not_read,
    };
    Code code;
    std::uint16_t status = 0;  // for `unrecognized`
    friend bool operator==(const ProviderRefusal&, const ProviderRefusal&) = default;
};

ProviderRefusal refusal_of(const direct::DirectError& error);

struct SignInFault {
    struct Refused {
        ProviderRefusal refusal;
        friend bool operator==(const Refused&, const Refused&) = default;
    };
    struct NoStudio {
        friend bool operator==(const NoStudio&, const NoStudio&) = default;
    };
    struct Accounts {
        AccountsFault fault;
        friend bool operator==(const Accounts&, const Accounts&) = default;
    };
    struct NotKept {
        KeychainRefusal refusal;
        friend bool operator==(const NotKept&, const NotKept&) = default;
    };
    struct NotReleased {
        KeychainRefusal refusal;
        friend bool operator==(const NotReleased&, const NotReleased&) = default;
    };
    struct RenewingElsewhere {
        friend bool operator==(const RenewingElsewhere&, const RenewingElsewhere&) = default;
    };
    struct NoLogin {
        friend bool operator==(const NoLogin&, const NoLogin&) = default;
    };
    using Arm = std::variant<Refused, NoStudio, Accounts, NotKept, NotReleased, RenewingElsewhere, NoLogin>;
    Arm arm;
    friend bool operator==(const SignInFault&, const SignInFault&) = default;
};

struct SessionStanding {
    struct Nothing {
        friend bool operator==(const Nothing&, const Nothing&) = default;
    };
    struct Ended {
        friend bool operator==(const Ended&, const Ended&) = default;
    };
    using Arm = std::variant<Nothing, Ended, SignInFault>;
    Arm arm = Nothing{};
    static SessionStanding failed(SignInFault::Arm fault) { return SessionStanding{SignInFault{std::move(fault)}}; }
    friend bool operator==(const SessionStanding&, const SessionStanding&) = default;
};

struct SessionView {
    SessionPhase phase;
    bool busy = false;
    SessionStanding standing;
    // False in a build configured without the platform's OAuth client id or
    // secret: no grant can succeed, so nothing is sent.
    bool can_sign_in = true;
    friend bool operator==(const SessionView&, const SessionView&) = default;
};

json::Out to_json(const ProviderRefusal& refusal);
json::Out to_json(const AccountsFault& fault);
json::Out to_json(const SignInFault& fault);
json::Out to_json(const SessionPhase& phase);
json::Out to_json(const SessionStanding& standing);
json::Out to_json(const SessionView& view);
// The compact JSON the page is answered with.
std::string write_view(const SessionView& view);

}  // namespace zev::signin
