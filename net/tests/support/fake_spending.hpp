#pragma once

// The sign-in side as a token spender sees it, for tests: a held session,
// the tokens each renewal hands out next, and counts of what was asked.

#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "net/tokens.hpp"

namespace zev::net::testing {

class FakeSpending final : public Spending {
public:
    explicit FakeSpending(std::optional<LoginToken> held) : held_(std::move(held)) {}
    std::optional<LoginToken> token_to_spend() override {
        std::lock_guard lock(mutex_);
        ++asked;
        if (after_asks && asked > *after_asks) held_ = then;
        return held_;
    }
    std::optional<std::string> holding_login() override {
        std::lock_guard lock(mutex_);
        if (!held_) return std::nullopt;
        return held_->login;
    }
    void renew_after_a_refusal(std::int64_t) override {
        std::lock_guard lock(mutex_);
        ++renewals;
        if (sign_out_on_renewal) held_.reset();
        if (held_ && !next_tokens.empty()) {
            held_->token = next_tokens.front();
            next_tokens.pop_front();
        }
    }
    void hold(std::optional<LoginToken> held) {
        std::lock_guard lock(mutex_);
        held_ = std::move(held);
    }

    std::deque<std::string> next_tokens;  // handed out by successive renewals
    bool sign_out_on_renewal = false;
    // After this many asks of token_to_spend, the held session becomes `then`.
    std::optional<int> after_asks;
    std::optional<LoginToken> then;
    int renewals = 0;
    int asked = 0;

private:
    std::mutex mutex_;
    std::optional<LoginToken> held_;
};

}  // namespace zev::net::testing
