#pragma once

// When the upload queue runs. Every reason to run it arrives as an
// `Occasion`; `Runs` answers whether a run starts now, so at most one queue
// run goes at a time and an occasion that arrives during a run is served
// when that run ends. After a run that found the platform unreachable it
// keeps the back-off that spaces out the knocks of the way-back watch.
//
// Instants are monotonic (a clock that stops while the machine sleeps) and
// are always given by the caller, so the rules run on a fake clock in tests.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace zev::upload::life {

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

// Why a run is asked for. `SignInDone` and `Press` are the pressing
// occasions: they end the back-off.
enum class Occasion : std::uint8_t { Launched, SignInDone, JobsListed, Woke, WayBack, Press };

bool is_pressing(Occasion occasion);

// How a run stopped the whole queue.
struct QueueStop {
    struct LoginRefused {
        friend bool operator==(const LoginRefused&, const LoginRefused&) = default;
    };
    struct Unreachable {
        friend bool operator==(const Unreachable&, const Unreachable&) = default;
    };
    struct NotKept {
        std::string reason;
        friend bool operator==(const NotKept&, const NotKept&) = default;
    };
    std::variant<LoginRefused, Unreachable, NotKept> kind;
    friend bool operator==(const QueueStop&, const QueueStop&) = default;
};

// How one run of the engine's queue ended: the queue ran out, the run
// paused (nobody signed in included), the queue stopped, or the engine's
// queue was already being run by somebody else.
struct RunOutcome {
    struct RanOut {};
    struct Paused {};
    struct AlreadyRunning {};
    std::variant<RanOut, Paused, QueueStop, AlreadyRunning> kind;
};

inline constexpr Duration first_back_off = std::chrono::seconds(30);
inline constexpr Duration longest_back_off = std::chrono::seconds(900);

class Runs {
public:
    // True when a run is to start now (running is then set); false when the
    // occasion is declined or owed.
    bool ask(Occasion occasion, Instant now);
    // Records the end of a run; true when an owed occasion starts another
    // run at once (running stays set).
    bool ended(const RunOutcome& outcome, std::uint64_t progress, Instant now);
    // Forgets the stop, the owed occasion and the knock time; back-off 30 s.
    // Leaves `running` alone.
    void signed_out();
    // A knock went unanswered: doubles the back-off (at most 900 s) and sets
    // the next knock that far from now.
    void unanswered(Instant now);
    // A knock is due: a session is held, no run is going, the queue stands
    // stopped as unreachable and the knock time is unset or has passed.
    bool knock_due(bool holding, Instant now) const;

    // Readings for the page's notices and for tests.
    std::uint64_t resets() const;
    std::optional<QueueStop> stop() const;
    Duration back_off() const;
    std::optional<Instant> knock_at() const;
    bool running() const;
    std::optional<Occasion> owed() const;

private:
    // Steps 1 and 2 of `ask`: false when the occasion is declined.
    bool admit(Occasion occasion, Instant now);

    mutable std::mutex mutex_;
    std::optional<QueueStop> stop_;
    Duration back_off_ = first_back_off;
    std::optional<Instant> knock_at_;
    std::uint64_t resets_ = 0;
    bool running_ = false;
    std::optional<Occasion> owed_;
};

}  // namespace zev::upload::life
