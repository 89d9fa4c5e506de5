#include "session/direct/refresh_gate.hpp"
#include "core/text/sha256.hpp"

namespace zev::direct {

struct Held::Claim {
    account::AccountId account;
    std::shared_ptr<GateState> gate;
    Claim(account::AccountId a, std::shared_ptr<GateState> g) : account(std::move(a)), gate(std::move(g)) {}
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    ~Claim() {
        std::lock_guard lock(gate->mutex);
        gate->claimed.erase(account);
    }
};

const account::AccountId& Held::account() const { return claim_->account; }

TokenDigest token_digest(std::string_view token) { return text::sha256::of(token); }

std::optional<Held> RefreshGate::claim(const account::AccountId& account) const {
    std::lock_guard lock(state_->mutex);
    if (!state_->claimed.insert(account).second) return std::nullopt;
    return Held(std::make_shared<Held::Claim>(account, state_));
}

std::expected<PendingRefresh, direct_session::SessionRefusal> begin_refresh(
    const direct_session::DirectSession& session, const TokenEndpoint& endpoint, const ClientPair& pair,
    const Held& held) {
    if (held.account() != session.account) return std::unexpected(direct_session::SessionRefusal::not_held);
    if (!session.refresh_token) return std::unexpected(direct_session::SessionRefusal::no_refresh_token);
    const TokenDigest digest = token_digest(*session.refresh_token);
    {
        GateState& gate = *held.claim_->gate;
        std::lock_guard lock(gate.mutex);
        if (gate.spent.contains(digest)) return std::unexpected(direct_session::SessionRefusal::already_spent);
    }
    direct_session::DirectSession spent = session;
    wipe(*spent.refresh_token);
    spent.refresh_token.reset();
    return PendingRefresh(session, std::move(spent), endpoint,
                          refresh_grant_request(endpoint, pair, *session.refresh_token), held, digest);
}

PendingRefresh& PendingRefresh::operator=(PendingRefresh&& other) noexcept {
    if (this == &other) return *this;
    if (request_) wipe(request_->body);
    prior_ = std::move(other.prior_);
    spent_ = std::move(other.spent_);
    endpoint_ = std::move(other.endpoint_);
    request_ = std::move(other.request_);
    held_ = std::move(other.held_);
    digest_ = other.digest_;
    return *this;
}

PendingRefresh::~PendingRefresh() {
    if (request_) wipe(request_->body);
}

GateState& PendingRefresh::gate() const { return *held_.claim_->gate; }

std::expected<HttpRequest, direct_session::SessionRefusal> PendingRefresh::confirm_persisted(
    const direct_session::DirectSession& filed) {
    if (!request_) return std::unexpected(direct_session::SessionRefusal::already_released);
    if (!(filed == spent_)) return std::unexpected(direct_session::SessionRefusal::not_as_filed);
    {
        std::lock_guard lock(gate().mutex);
        gate().spent.insert(digest_);
    }
    HttpRequest request = std::move(*request_);
    request_.reset();
    return request;
}

Settlement PendingRefresh::settle(SendOutcome outcome, std::int64_t now_ms) && {
    using K = DirectError::Kind;
    auto give_back = [&](const TokenDigest& digest) {
        std::lock_guard lock(gate().mutex);
        gate().spent.erase(digest);
    };
    if (request_) return Settlement{Settlement::Unsent{}, std::move(prior_), std::move(held_)};
    if (std::holds_alternative<NotSent>(outcome)) {
        give_back(digest_);
        return Settlement{Settlement::Unsent{}, std::move(prior_), std::move(held_)};
    }
    if (std::holds_alternative<Unanswered>(outcome))
        return Settlement{Settlement::TokenSpent{K::no_reply}, std::move(spent_), std::move(held_)};
    auto& reply = std::get<Replied>(outcome);
    auto grant = parse_grant(endpoint_, reply.status, reply.body);
    wipe(reply.body);  // it held the grant's tokens
    if (grant) {
        direct_session::DirectSession renewed = std::move(spent_);
        wipe(renewed.access_token);
        renewed.access_token = std::move(grant->access_token);
        renewed.token_type = std::move(grant->token_type);
        renewed.refresh_token = std::move(grant->refresh_token);
        renewed.access_expires_at_ms = expiry_after(now_ms, grant->expires_in);
        if (renewed.refresh_token) give_back(token_digest(*renewed.refresh_token));
        return Settlement{Settlement::Renewed{}, std::move(renewed), std::move(held_)};
    }
    const K kind = grant.error().kind();
    if (kind == K::client_refused || kind == K::never_sent) {
        give_back(digest_);
        return Settlement{Settlement::TokenKept{grant.error()}, std::move(prior_), std::move(held_)};
    }
    return Settlement{Settlement::TokenSpent{grant.error()}, std::move(spent_), std::move(held_)};
}

}  // namespace zev::direct
