#pragma once

// The one holder of the photographer's platform session in the process:
// signing in, renewing, ending, and what the sign-in screen is drawn from.
// The session itself lives in the keychain (through `Secrets`); the `State`
// here keeps only what the screen shows, and every operation that needs the
// session reads it back, so a renewal made by another copy of the
// application is picked up.
//
// Requests on the state follow one protocol under the state's mutex: a
// sign-in advances `generation` and marks itself in the air; a renewal marks
// itself at the current generation; ending a session and signing out advance
// `generation`. A request that finishes under a newer generation than its own
// is superseded: it files nothing and answers the current view.
//
// All operations block their caller (keychain calls and requests run to
// completion); the state's mutex is never held while a request is in the air.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "net/tokens.hpp"
#include "net/transport.hpp"
#include "session/direct/grant.hpp"
#include "session/direct/refresh_gate.hpp"
#include "session/keychain/items.hpp"
#include "session/signin/secrets.hpp"
#include "session/signin/view.hpp"

namespace zev::signin {

// A session is due for renewal from this long before its access expiry on.
inline constexpr std::int64_t renewal_window_ms = 14'400'000;

// Whether a session is inside its renewal window at `now_ms`: it holds a
// refresh token and now is at or after its expiry less 4 hours (saturating).
bool due_for_renewal(const direct_session::DirectSession& session, std::int64_t now_ms);

enum class RequestKind : std::uint8_t { sign_in, renewal };

struct InAir {
    std::uint64_t generation = 0;
    RequestKind kind = RequestKind::sign_in;
};

struct State {
    std::optional<account::AccountId> account;
    SessionPhase phase;
    std::optional<InAir> in_air;
    SessionStanding standing;
    std::uint64_t generation = 0;
    bool can_sign_in = true;  // the build carries a client pair

    SessionView view() const { return SessionView{phase, in_air.has_value(), standing, can_sign_in}; }
};

// What the keychain holds for the account in use.
struct NoSession {};
struct UnreadableFound {
    account::AccountRecord record;
};
struct FiledSession {
    account::AccountRecord record;
    HeldSession held;
};
using Found = std::variant<NoSession, UnreadableFound, FiledSession>;

// A hold of the refresh lock file by a renewal of this process: the shared
// `holding` flag is set while it lives.
class Holding {
public:
    Holding(std::shared_ptr<std::atomic<bool>> flag, RefreshHold hold);
    ~Holding();
    Holding(const Holding&) = delete;
    Holding& operator=(const Holding&) = delete;

private:
    std::shared_ptr<std::atomic<bool>> flag_;
    RefreshHold hold_;
};

class SigningIn final : public net::Spending {
public:
    struct Setup {
        Secrets& secrets;
        direct::TokenEndpoint endpoint;
        std::string api_base;  // the platform's API base, ".../v4"
        const net::Transport& transport;
        DeliveredPair pair;  // the client pair new sessions are granted with
        // Where the device seed is minted after a successful sign-in; none
        // leaves the seed alone.
        keychain::Items* items = nullptr;
    };

    explicit SigningIn(Setup setup);

    SessionView view();
    Found found();
    std::optional<FiledSession> filed_session();
    std::optional<std::pair<account::AccountId, std::vector<StudioId>>> filed_login();

    // The account in use (its handle) and the filed access token, whatever
    // its age; the platform's refusal is what starts a renewal.
    std::optional<net::LoginToken> token_to_spend() override;
    // The account last shown, while signed in or renewing.
    std::optional<std::string> holding_login() override;
    void renew_after_a_refusal(std::int64_t now_ms) override { (void)renew_after_a_refused_token(now_ms); }
    // Renews the filed session whatever the window says, unless a request
    // is in the air or nothing renewable is filed.
    SessionView renew_after_a_refused_token(std::int64_t now_ms);

    // Signs in with the login as typed (it is normalized here) and the
    // password; every failure is told through the view's standing.
    SessionView sign_in(std::string_view typed_login, std::string_view password, std::int64_t now_ms);

    // Renews `held` (as found), marked in the air at generation `g` by the caller.
    SessionView renew(HeldSession held, account::AccountRecord record, std::uint64_t g, std::int64_t now_ms);
    SessionView renew_once(HeldSession held, account::AccountRecord record, std::uint64_t g, std::int64_t now_ms);

    // The bodies of the launch, renew-if-due and sign-out commands.
    SessionView restore(std::int64_t now_ms);
    SessionView renew_if_due(std::int64_t now_ms);
    SessionView sign_out();

    // Under the caller's lock of `state`.
    void present(State& state, std::int64_t now_ms);
    static void draw(State& state, const HeldSession& held, const account::AccountRecord& record, std::int64_t now_ms);
    static void show(State& state, const HeldSession& held, const account::AccountRecord& record);
    void ended(State& state, const account::AccountRecord& record, const direct_session::DirectSession* session);

    // The refresh lock file for a sign-in or sign-out, unless a renewal of
    // this process holds it; nothing also when another copy kept it past the
    // bound (the caller goes ahead either way).
    std::optional<RefreshHold> around_other_copies();

private:
    using Attempt = std::variant<SignInFault::Arm, std::pair<direct::DirectGrant, std::vector<StudioId>>>;
    Attempt attempt(const std::string& login, std::string_view password);
    void adopt(State& state, const std::string& login, direct::DirectGrant grant, std::vector<StudioId> studios,
               std::int64_t now_ms);
    SessionView read_studios_after(const HeldSession& renewed, const account::AccountRecord& record, std::uint64_t g);
    direct::SendOutcome send(const direct::HttpRequest& request) const;

    Secrets& secrets_;
    direct::TokenEndpoint endpoint_;
    std::string api_base_;
    const net::Transport& transport_;
    DeliveredPair pair_;
    keychain::Items* items_;
    direct::RefreshGate gate_;
    std::shared_ptr<std::atomic<bool>> holding_ = std::make_shared<std::atomic<bool>>(false);
    std::mutex mutex_;
    State state_;
};

}  // namespace zev::signin
