#pragma once

// Spending the platform session's access token: the seam to the sign-in side
// (`Spending`), and one upload run's holder of the token (`Tokens`), which
// renews the session once for a refused token and tells the run when the
// session no longer belongs to its login.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "net/clock.hpp"
#include "net/halt.hpp"

namespace zev::net {

struct LoginToken {
    std::string login;
    std::string token;
    friend bool operator==(const LoginToken&, const LoginToken&) = default;
};

// What a client needs of the sign-in side to spend the session's token.
class Spending {
public:
    virtual ~Spending() = default;
    // The held session's login and its access token, or nothing when no
    // session is held.
    virtual std::optional<LoginToken> token_to_spend() = 0;
    // The login whose session is held right now, or nothing.
    virtual std::optional<std::string> holding_login() = 0;
    // Renews the session's tokens once (the refresh grant); its outcome is
    // read through `token_to_spend` afterwards.
    virtual void renew_after_a_refusal(std::int64_t now_ms) = 0;
};

// After the platform refused `refused`: renew once, and answer the login and
// token now held when the token differs from the refused one; else nothing.
std::optional<LoginToken> after_a_refusal(Spending& spending, const Clock& clock, std::string_view refused);

// One run's token. All operations may be called from many threads; the
// current token is never handed out while a refusal is being handled, and
// two refusals are never handled at once.
class Tokens {
public:
    // Nothing when no session is held or it belongs to another login.
    static std::unique_ptr<Tokens> of(Spending& spending, std::string login);

    // The token to present, or the interruption's halt, or the signed-out
    // halt when the held session is no longer the run's login's.
    std::expected<std::string, Halt> current(Spending& spending, const Interruption& interrupted);

    // After a 401 or 403 to a request that carried `token`: try again (with
    // `current`), or a halt. One renewal per refused token; a renewed token
    // refused before it proved itself is login-refused; while renewing brings
    // no new token, waits `pause` between attempts until interrupted.
    // `notice` is posted when renewing starts and ends. `nap`, when given,
    // sleeps the pause and may end it early with a halt (a stop, a sign-out,
    // quitting); without one the clock sleeps it out.
    using Nap = std::function<std::optional<Halt>(std::chrono::milliseconds)>;
    std::expected<void, Halt> refused(std::string_view token, Spending& spending, Clock& clock,
                                      const std::function<void()>& notice, const Interruption& interrupted,
                                      std::chrono::milliseconds pause, const Nap& nap = {});

    // Picks up a token renewed or signed in again elsewhere; the signed-out
    // halt when no session of the run's login is held.
    std::optional<Halt> still_spending(Spending& spending);

    // The platform accepted `token`: a renewed token has proven itself.
    void proven(std::string_view token);

    const std::string& login() const { return login_; }
    // Above zero while a renewal after a refusal is under way.
    std::int32_t renewing() const { return renewals_->load(); }
    std::shared_ptr<std::atomic<std::int32_t>> renewal_count() const { return renewals_; }

private:
    Tokens(std::string login, std::string token) : login_(std::move(login)), token_(std::move(token)) {}
    std::string login_;
    std::shared_ptr<std::atomic<std::int32_t>> renewals_ = std::make_shared<std::atomic<std::int32_t>>(0);
    std::mutex serial_;  // held for the whole of current, refused and still_spending
    std::mutex state_;   // the token, the recorded halt and the renewed flag
    std::string token_;
    std::optional<Halt> recorded_;
    bool renewed_ = false;
};

}  // namespace zev::net
