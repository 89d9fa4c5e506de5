/*
 * Keeps one run's access token usable while the session behind it is renewed or replaced. A caller
 * presents what `current` gives, then reports back through `proven` or `refused`, and after a
 * successful `refused` asks `current` again. `serial_` is held through renewals and pauses, so
 * `current` waits for them; `state_` is taken second and guards the fields.
 */
#include "net/tokens.hpp"

namespace zev::net {

std::optional<LoginToken> after_a_refusal(Spending& spending, const Clock& clock, std::string_view refused) {
    spending.renew_after_a_refusal(clock.wall_ms());
    auto now = spending.token_to_spend();
    // The login is not compared here; the caller gets it back with the token.
    if (!now || now->token == refused) return std::nullopt;
    return now;
}

std::unique_ptr<Tokens> Tokens::of(Spending& spending, std::string login) {
    auto held = spending.token_to_spend();
    if (!held || held->login != login) return nullptr;
    return std::unique_ptr<Tokens>(new Tokens(std::move(login), std::move(held->token)));
}

std::expected<std::string, Halt> Tokens::current(Spending& spending, const Interruption& interrupted) {
    std::lock_guard serial(serial_);
    // Asked after the lock, since waiting for it can span another thread's whole renewal.
    if (interrupted)
        if (auto halt = interrupted()) return std::unexpected(*halt);
    auto holding = spending.holding_login();
    if (!holding || *holding != login_) return std::unexpected(Halt::of(Halt::Kind::signed_out));
    std::lock_guard state(state_);
    return token_;
}

std::expected<void, Halt> Tokens::refused(std::string_view token, Spending& spending, Clock& clock,
                                          const std::function<void()>& notice, const Interruption& interrupted,
                                          std::chrono::milliseconds pause, const Nap& nap) {
    std::lock_guard serial(serial_);
    {
        std::lock_guard state(state_);
        // Two requests carrying A are refused: the first renews to B, the second finds A != B and
        // simply retries.
        if (token != token_) return {};
        if (recorded_) return std::unexpected(*recorded_);
        if (renewed_) return std::unexpected(Halt::of(Halt::Kind::login_refused));
    }
    // Raised before the notice and lowered before the closing one, so a listener reading
    // `renewing()` sees the change. `notice` runs under this object's locks and must not call its
    // locking methods.
    renewals_->fetch_add(1);
    if (notice) notice();
    auto finish = [&](std::expected<void, Halt> outcome) {
        renewals_->fetch_sub(1);
        if (notice) notice();
        return outcome;
    };
    for (;;) {
        spending.renew_after_a_refusal(clock.wall_ms());
        auto held = spending.token_to_spend();
        if (!held || held->login != login_) {
            std::lock_guard state(state_);
            recorded_ = Halt::of(Halt::Kind::signed_out);
            return finish(std::unexpected(*recorded_));
        }
        if (held->token != token) {
            std::lock_guard state(state_);
            token_ = std::move(held->token);
            recorded_.reset();
            renewed_ = true;
            return finish({});
        }
        if (interrupted)
            if (auto halt = interrupted()) return finish(std::unexpected(*halt));
        if (!nap) {
            clock.sleep_for(pause);
        } else if (auto halt = nap(pause)) {
            // Nothing is recorded, so a later refusal of this token renews again.
            return finish(std::unexpected(*halt));
        }
    }
}

std::optional<Halt> Tokens::still_spending(Spending& spending) {
    std::lock_guard serial(serial_);
    auto held = spending.token_to_spend();
    if (!held || held->login != login_) return Halt::of(Halt::Kind::signed_out);
    std::lock_guard state(state_);
    if (held->token != token_) {
        token_ = std::move(held->token);
        recorded_.reset();
        // A token from elsewhere gets a renewal of its own if refused.
        renewed_ = false;
    }
    return std::nullopt;
}

void Tokens::proven(std::string_view token) {
    std::lock_guard state(state_);
    // A late success for an older token proves nothing about the current one.
    if (token == token_) renewed_ = false;
}

}  // namespace zev::net
