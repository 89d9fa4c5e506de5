/*
 * Carries a run's platform requests from waiting to a usable reply or a halt. `read` wraps `ask`,
 * which wraps `ask_spending`, where each turn waits out the deadline, gets a token and sends. A
 * refused token or a 429 starts another turn there, while missing replies and server errors are
 * retried in `read`. The deadline may be shared between several Requests, so a 429 met by one run
 * holds back the others. The waits and naps watch the same wake-up and end early with a halt.
 */
#include "net/requests.hpp"
#include "core/support/try.hpp"

#include <limits>
#include <thread>

namespace zev::net {

namespace {

bool ascii_equal_blind(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

}  // namespace

std::chrono::seconds retry_after(const provider::HeaderPairs& headers, std::chrono::seconds fallback) {
    for (const auto& [name, raw] : headers) {
        if (!ascii_equal_blind(name, "retry-after")) continue;
        std::string_view value = raw;
        while (!value.empty() && is_ascii_space(value.front())) value.remove_prefix(1);
        while (!value.empty() && is_ascii_space(value.back())) value.remove_suffix(1);
        // One plus sign is dropped; a second one, or a space after it, fails the digit test and
        // gives the fallback.
        if (!value.empty() && value.front() == '+') value.remove_prefix(1);
        if (value.empty()) return fallback;
        std::uint64_t seconds = 0;
        for (char c : value) {
            if (c < '0' || c > '9') return fallback;
            auto digit = static_cast<std::uint64_t>(c - '0');
            // Tests before multiplying, so a number too large for 64 bits gives the fallback
            // instead of wrapping to a short wait.
            if (seconds > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return fallback;
            seconds = seconds * 10 + digit;
        }
        constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::chrono::seconds::rep>::max());
        // The count type is signed, so a larger value is cut to its maximum before the cast, which
        // could otherwise turn it negative.
        return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(std::min(seconds, most)));
    }
    return fallback;
}

void RequestPermits::take() {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return free_ > 0; });
    --free_;
}

void RequestPermits::give_back() {
    {
        std::lock_guard lock(mutex_);
        ++free_;
    }
    // One returned permit can satisfy one taker, so waking one is enough.
    freed_.notify_one();
}

// Without a shared deadline, `deadline_` refers to this object's own members, which is sound
// because the object cannot be copied or moved.
Requests::Requests(const Transport& transport, Clock& clock, std::function<void()> notice, RequestTuning tuning,
                   std::function<void(Clock::Instant)> start_waiter, std::optional<WaitDeadline> shared)
    : transport_(transport),
      clock_(clock),
      notice_(std::move(notice)),
      tuning_(tuning),
      start_waiter_(std::move(start_waiter)),
      deadline_(shared.value_or(WaitDeadline{own_mutex_, own_deadline_, own_wakeup_})) {
    if (!start_waiter_) {
        start_waiter_ = [this](Clock::Instant until) {
            // The detached thread holds a copy of the notice and a reference to the clock, not
            // this object, so it may outlive the Requests but the clock must outlive the thread.
            std::thread([&clock = clock_, notice = notice_, until] {
                clock.sleep_until(until);
                if (notice) notice();
            }).detach();
        };
    }
}

std::optional<Clock::Instant> Requests::deadline() const {
    std::lock_guard lock(deadline_.mutex);
    return deadline_.until;
}

std::optional<Halt> Requests::waited_out(RunRequests& run) {
    for (;;) {
        // The count is read before the looks, so a ring after them ends the sleep.
        const std::uint64_t seen = deadline_.wakeup.rings();
        auto until = deadline();
        // The deadline is read again on every turn because another run may have moved it later
        // during the sleep.
        if (!until || *until <= clock_.now()) return std::nullopt;
        if (auto halt = halted_while_waiting(run, run.interrupted)) return halt;
        clock_.sleep_until_woken(*until, deadline_.wakeup, seen);
    }
}

void Requests::asked_to_wait(RunRequests& run, const provider::HeaderPairs& headers) {
    // The bound applies to the fallback too.
    auto seconds = std::min(retry_after(headers, tuning_.retry_after_default), tuning_.retry_after_bound);
    {
        std::lock_guard lock(run.pace_mutex);
        // The pace is halved for every 429, even when the deadline stays where it is.
        run.pace.halve();
    }
    Clock::Instant until = clock_.now() + seconds;
    bool moved = false;
    {
        std::lock_guard lock(deadline_.mutex);
        // Overlapping 429s keep the latest instant: with a deadline 100 s away, a reply asking for
        // 70 s changes nothing and starts no second waiter.
        if (!deadline_.until || until > *deadline_.until) {
            deadline_.until = until;
            moved = true;
        }
    }
    if (!moved) return;
    if (notice_) notice_();
    start_waiter_(until);
}

std::expected<std::pair<provider::ProviderReply, std::string>, Halt> Requests::ask_spending(
    RunRequests& run, const RequestBuilder& build) {
    for (;;) {
        if (auto halt = waited_out(run)) return std::unexpected(*halt);
        // The token is asked for after the wait and again on each turn, since it may have been
        // replaced meanwhile.
        auto token = ZEV_TRY(run.tokens.current(run.spending, run.interrupted));
        // A permit is held just for the fetch, so a run that is waiting or renewing its token does
        // not block its other requests.
        if (run.permits) run.permits->take();
        provider::ProviderReply reply = transport_.fetch(build(token));
        if (run.permits) run.permits->give_back();
        if (reply.status == 401 || reply.status == 403) {
            // The pause is handed over as a nap, so a stop, sign-out or close can cut it short. No
            // refusals are counted here; an error from `refused` ends the loop.
            auto again = run.tokens.refused(token, run.spending, clock_, notice_, run.interrupted, tuning_.token_pause,
                                            [&](std::chrono::milliseconds pause) { return nap(run, pause); });
            if (!again) return std::unexpected(again.error());
            continue;
        }
        if (reply.status == 429) {
            asked_to_wait(run, reply.headers);
            continue;
        }
        return std::pair{std::move(reply), std::move(token)};
    }
}

std::expected<provider::ProviderReply, Halt> Requests::ask(RunRequests& run, const RequestBuilder& build) {
    auto answered = ZEV_TRY(ask_spending(run, build));
    return std::move(answered.first);
}

std::expected<provider::ProviderReply, Halt> Requests::read(RunRequests& run, const RequestBuilder& build) {
    constexpr int most_naps = 8;
    int failures = 0;
    for (;;) {
        auto reply = ask(run, build);
        if (!reply) return reply;
        bool server_error = reply->status >= 500 && reply->status <= 599;
        // Other replies, such as a 404, go back to the caller as they are. A 429 never gets here
        // and so does not count as a failure.
        if (reply->status != 0 && !server_error) return reply;
        ++failures;
        // The ninth failure ends the read without a nap, and its own status picks the halt,
        // whatever the earlier ones were.
        if (failures > most_naps) {
            if (reply->status == 0) return std::unexpected(Halt::of(Halt::Kind::unreachable));
            return std::unexpected(Halt::faulted_with(reply->status));
        }
        // The naps are 2, 4, 8, 16 and 32 s, then 60 s three times, as 64 s is already over the
        // cap: 242 s in all with the default tuning.
        auto nap_for = tuning_.nap_base * (std::int64_t{1} << (failures - 1));
        if (nap_for > tuning_.nap_cap) nap_for = tuning_.nap_cap;
        if (auto halt = nap(run, nap_for)) return std::unexpected(*halt);
    }
}

std::optional<Halt> Requests::nap(RunRequests& run, std::chrono::milliseconds duration) {
    const Clock::Instant until = clock_.now() + duration;
    for (;;) {
        // As the wait for the deadline: each ring (a stop, a sign-out,
        // quitting) has the nap look again at once.
        const std::uint64_t seen = deadline_.wakeup.rings();
        // Halts are looked at before the time, unlike in `waited_out`, so even a nap of zero
        // length reports a stop.
        if (auto halt = halted_while_waiting(run, run.stopped)) return halt;
        if (clock_.now() >= until) return std::nullopt;
        clock_.sleep_until_woken(until, deadline_.wakeup, seen);
    }
}

std::optional<Halt> Requests::halted_while_waiting(RunRequests& run, const Interruption& halted) const {
    // Comes first so that quitting is reported as a stop even when the login has gone as well.
    if (deadline_.wakeup.closed()) return Halt::of(Halt::Kind::stop);
    if (halted)
        if (auto halt = halted()) return halt;
    if (run.spending.holding_login() != run.tokens.login()) return Halt::of(Halt::Kind::signed_out);
    return std::nullopt;
}

}  // namespace zev::net
