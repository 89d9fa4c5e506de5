#pragma once

// Renewal inside one process: at most one renewal per account at a time (the
// claim), no refresh token released for sending twice unless the platform
// gave it back or the request provably never left (the spent set), and no
// request released before the store holds the session without the token about
// to be spent. No input or output happens here.
//
// Order of calls: claim; begin_refresh; file `spent()` and read it back;
// confirm_persisted with what was read; send once; settle; file the
// settlement's session; drop the settlement (which releases the claim).

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "session/direct/client_pair.hpp"
#include "session/direct/grant.hpp"
#include "session/direct_session/direct_session.hpp"

namespace zev::direct {

using TokenDigest = std::array<std::uint8_t, 32>;

// SHA-256 of the token's bytes.
TokenDigest token_digest(std::string_view token);

struct GateState {
    std::mutex mutex;
    std::set<account::AccountId> claimed;
    std::set<TokenDigest> spent;
};

// A live claim on one account; the account is released when the last copy goes.
class Held {
public:
    const account::AccountId& account() const;

    struct Claim;

private:
    friend class RefreshGate;
    friend class PendingRefresh;
    friend std::expected<class PendingRefresh, direct_session::SessionRefusal> begin_refresh(
        const direct_session::DirectSession&, const TokenEndpoint&, const ClientPair&, const Held&);
    explicit Held(std::shared_ptr<Claim> claim) : claim_(std::move(claim)) {}
    std::shared_ptr<Claim> claim_;
};

// What sending the released request once came to.
struct Replied {
    std::uint16_t status = 0;
    std::string body;
};
struct NotSent {};
struct Unanswered {};
using SendOutcome = std::variant<Replied, NotSent, Unanswered>;

struct Settlement {
    struct Renewed {};
    struct Unsent {};
    struct TokenKept {
        DirectError error;
    };
    struct TokenSpent {
        DirectError error;
    };
    using Outcome = std::variant<Renewed, Unsent, TokenKept, TokenSpent>;
    Outcome outcome;
    direct_session::DirectSession session;  // what must be on file afterwards
    Held held;
};

class RefreshGate;

class PendingRefresh {
public:
    // Moving takes the sessions and the request along; it is never copied.
    // A request never released goes wiped (its body holds the refresh
    // token), when the pending refresh goes or is assigned over.
    PendingRefresh(PendingRefresh&&) noexcept = default;
    PendingRefresh& operator=(PendingRefresh&& other) noexcept;
    ~PendingRefresh();

    const direct_session::DirectSession& prior() const { return prior_; }
    const direct_session::DirectSession& spent() const { return spent_; }
    // The request to send, once the store holds exactly `spent()`.
    std::expected<HttpRequest, direct_session::SessionRefusal> confirm_persisted(
        const direct_session::DirectSession& filed);
    Settlement settle(SendOutcome outcome, std::int64_t now_ms) &&;

private:
    friend std::expected<PendingRefresh, direct_session::SessionRefusal> begin_refresh(
        const direct_session::DirectSession&, const TokenEndpoint&, const ClientPair&, const Held&);
    PendingRefresh(direct_session::DirectSession prior, direct_session::DirectSession spent, TokenEndpoint endpoint,
                   HttpRequest request, Held held, TokenDigest digest)
        : prior_(std::move(prior)),
          spent_(std::move(spent)),
          endpoint_(std::move(endpoint)),
          request_(std::move(request)),
          held_(std::move(held)),
          digest_(digest) {}
    GateState& gate() const;
    direct_session::DirectSession prior_;
    direct_session::DirectSession spent_;
    TokenEndpoint endpoint_;
    std::optional<HttpRequest> request_;
    Held held_;
    TokenDigest digest_;
};
static_assert(!std::is_copy_constructible_v<PendingRefresh> && std::is_nothrow_move_constructible_v<PendingRefresh> &&
              std::is_nothrow_move_assignable_v<PendingRefresh>);

// The process's one gate; copies share the same state.
class RefreshGate {
public:
    RefreshGate() : state_(std::make_shared<GateState>()) {}
    // Nothing while a claim on the account is alive in this process.
    std::optional<Held> claim(const account::AccountId& account) const;

private:
    std::shared_ptr<GateState> state_;
};

// `not_held`, `no_refresh_token` or `already_spent`, checked in that order.
std::expected<PendingRefresh, direct_session::SessionRefusal> begin_refresh(
    const direct_session::DirectSession& session, const TokenEndpoint& endpoint, const ClientPair& pair,
    const Held& held);

}  // namespace zev::direct
