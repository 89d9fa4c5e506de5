#pragma once

// The path every platform request of an upload run takes: wait out the
// engine-wide asked-to-wait deadline, spend the run's token, send through the
// transport, renew once after 401 or 403, set the deadline from Retry-After on
// 429, and (for reads) retry no reply and server errors with naps of 2 s
// doubling to 60 s, nine tries at most.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "net/clock.hpp"
#include "net/halt.hpp"
#include "net/pace.hpp"
#include "net/tokens.hpp"
#include "net/transport.hpp"

namespace zev::net {

struct RequestTuning {
    std::chrono::milliseconds nap_base{2'000};
    std::chrono::milliseconds nap_cap{60'000};
    std::chrono::milliseconds token_pause{60'000};
    std::chrono::seconds retry_after_default{60};
    // The longest wait a Retry-After may ask for; longer asks wait this long.
    std::chrono::seconds retry_after_bound{24 * 3600};
};

// The first "retry-after" pair (ASCII case ignored), trimmed, as whole
// seconds: digits with an optional leading "+". Anything else, or no such
// pair, gives `fallback`; later pairs are not consulted.
std::chrono::seconds retry_after(const provider::HeaderPairs& headers, std::chrono::seconds fallback);

// A counting semaphore bounding one run's requests in flight.
class RequestPermits {
public:
    explicit RequestPermits(std::uint32_t permits) : free_(permits == 0 ? 1 : permits) {}
    void take();
    void give_back();

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    std::uint32_t free_;
};

// What one run brings to a request.
struct RunRequests {
    Tokens& tokens;
    Spending& spending;
    // The stop, the discarded press, then any halt recorded on the run.
    Interruption interrupted;
    // Only the stop and the discarded press (what a nap looks at).
    Interruption stopped;
    // The run's pace, behind the run's mutex.
    Concurrency& pace;
    std::mutex& pace_mutex;
    RequestPermits* permits = nullptr;
};

using RequestBuilder = std::function<provider::ProviderRequest(std::string_view token)>;

// Where the asked-to-wait deadline is kept: one instant behind one mutex,
// lent by its owner (the upload engine) so that every `Requests` it builds,
// for a job's run or for a survey, waits for the same deadline; and the
// owner's wake-up, rung whenever a run may have been stopped or signed out
// and closed at quit. All outlive every `Requests` that borrows them.
struct WaitDeadline {
    std::mutex& mutex;
    std::optional<Clock::Instant>& until;
    const Wakeup& wakeup;
};

class Requests {
public:
    // `notice` is the engine's change notice; `start_waiter` starts the task
    // that posts it once the deadline passes (by default a detached thread
    // sleeping on `clock`). With `shared` the deadline is the one it lends;
    // without, this object keeps a deadline of its own.
    Requests(const Transport& transport, Clock& clock, std::function<void()> notice, RequestTuning tuning = {},
             std::function<void(Clock::Instant)> start_waiter = {}, std::optional<WaitDeadline> shared = std::nullopt);
    Requests(const Requests&) = delete;
    Requests& operator=(const Requests&) = delete;

    // One request with the run's current token; 401/403 renew once and send
    // again, 429 waits and sends again; every other reply is answered with the
    // token it was sent with.
    std::expected<std::pair<provider::ProviderReply, std::string>, Halt> ask_spending(RunRequests& run,
                                                                                      const RequestBuilder& build);
    std::expected<provider::ProviderReply, Halt> ask(RunRequests& run, const RequestBuilder& build);
    // `ask`, retrying no reply and 5xx with naps: after the ninth such reply,
    // unreachable (status 0) or faulted (the server error's status).
    std::expected<provider::ProviderReply, Halt> read(RunRequests& run, const RequestBuilder& build);
    // Sleeps the duration, or less with a halt: the stop or no-stop halt, the
    // signed-out halt once the run's login holds no session, the stop halt
    // once the wake-up is closed. Each ring of the wake-up has it look again.
    std::optional<Halt> nap(RunRequests& run, std::chrono::milliseconds duration);
    // On a 429: halves the run's pace and moves the deadline later (never
    // earlier) by the reply's Retry-After.
    void asked_to_wait(RunRequests& run, const provider::HeaderPairs& headers);
    // Returns once the deadline has passed, or sooner with a halt: the run's
    // interruption, the signed-out halt once the run's login holds no
    // session, the stop halt once the wake-up is closed. Each ring of the
    // wake-up has the wait look again; with no wait ahead nothing is asked.
    std::optional<Halt> waited_out(RunRequests& run);

    std::optional<Clock::Instant> deadline() const;
    const Transport& transport() const { return transport_; }
    Clock& clock() const { return clock_; }

private:
    // What ends a wait or a nap early: the closed wake-up, `halted`, the run's
    // login holding no session.
    std::optional<Halt> halted_while_waiting(RunRequests& run, const Interruption& halted) const;

    const Transport& transport_;
    Clock& clock_;
    std::function<void()> notice_;
    RequestTuning tuning_;
    std::function<void(Clock::Instant)> start_waiter_;
    std::mutex own_mutex_;
    std::optional<Clock::Instant> own_deadline_;
    Wakeup own_wakeup_;
    WaitDeadline deadline_;
};

}  // namespace zev::net
