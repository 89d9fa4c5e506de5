/*
 * Decides under one mutex whether a queue run starts, waits or is declined. `ask` and `ended` both
 * pass an occasion through `admit`, which expects the mutex to be held already and may change the
 * stop and the back-off. A true answer from either sets `running_`, so the caller owes a matching
 * `ended`.
 */
#include "desktop/src/upload_life/runs.hpp"

#include <algorithm>

namespace zev::upload::life {

bool is_pressing(Occasion occasion) { return occasion == Occasion::SignInDone || occasion == Occasion::Press; }

namespace {
template <class T>
bool stop_is(const std::optional<QueueStop>& stop) {
    return stop && std::holds_alternative<T>(stop->kind);
}
}  // namespace

bool Runs::admit(Occasion occasion, Instant now) {
    if (is_pressing(occasion)) {
        back_off_ = first_back_off;
        knock_at_.reset();
        ++resets_;
        if (occasion == Occasion::SignInDone) {
            stop_.reset();
        } else {
            // A press lifts an unreachable stop and runs at once, but a refused login outlasts it:
            // only a finished sign-in gets past that.
            if (stop_is<QueueStop::Unreachable>(stop_)) stop_.reset();
            if (stop_is<QueueStop::LoginRefused>(stop_)) return false;
        }
        return true;
    }
    if (stop_is<QueueStop::LoginRefused>(stop_)) return false;
    if (stop_is<QueueStop::Unreachable>(stop_) && knock_at_ && *knock_at_ > now) return false;
    return true;
}

bool Runs::ask(Occasion occasion, Instant now) {
    std::lock_guard lock(mutex_);
    if (!admit(occasion, now)) return false;
    if (running_) {
        // A pressing occasion already owed is kept, so a press followed by `Woke` is still served
        // as a press.
        if (!(owed_ && is_pressing(*owed_))) owed_ = occasion;
        return false;
    }
    running_ = true;
    return true;
}

bool Runs::ended(const RunOutcome& outcome, std::uint64_t progress, Instant now) {
    std::lock_guard lock(mutex_);
    running_ = false;
    if (progress != 0) {
        back_off_ = first_back_off;
        ++resets_;
    }
    if (std::holds_alternative<RunOutcome::RanOut>(outcome.kind) ||
        std::holds_alternative<RunOutcome::Paused>(outcome.kind)) {
        stop_.reset();
        knock_at_.reset();
        back_off_ = first_back_off;
    } else if (const auto* stop = std::get_if<QueueStop>(&outcome.kind)) {
        if (std::holds_alternative<QueueStop::Unreachable>(stop->kind)) {
            // Compares with the previous stop, so it must come before `stop_` is replaced.
            // Repeated unreachable runs without progress wait 30, 60, 120, 240, 480 and then 900
            // seconds.
            if (progress == 0 && stop_is<QueueStop::Unreachable>(stop_))
                back_off_ = std::min(back_off_ * 2, longest_back_off);
            stop_ = *stop;
            knock_at_ = now + back_off_;
        } else {
            stop_ = *stop;
            knock_at_.reset();
        }
    }
    // AlreadyRunning: the stop, the back-off and the knock time stay.
    if (!owed_) return false;
    const Occasion occasion = *owed_;
    owed_.reset();
    // The outcome just recorded counts here: after an unreachable stop an owed `Woke` is declined,
    // because the knock time lies ahead, while an owed press clears that stop and runs.
    if (!admit(occasion, now)) return false;
    running_ = true;
    return true;
}

void Runs::signed_out() {
    std::lock_guard lock(mutex_);
    stop_.reset();
    owed_.reset();
    knock_at_.reset();
    back_off_ = first_back_off;
}

void Runs::unanswered(Instant now) {
    std::lock_guard lock(mutex_);
    back_off_ = std::min(back_off_ * 2, longest_back_off);
    knock_at_ = now + back_off_;
}

bool Runs::knock_due(bool holding, Instant now) const {
    std::lock_guard lock(mutex_);
    return holding && !running_ && stop_is<QueueStop::Unreachable>(stop_) && (!knock_at_ || *knock_at_ <= now);
}

std::uint64_t Runs::resets() const {
    std::lock_guard lock(mutex_);
    return resets_;
}
std::optional<QueueStop> Runs::stop() const {
    std::lock_guard lock(mutex_);
    return stop_;
}
Duration Runs::back_off() const {
    std::lock_guard lock(mutex_);
    return back_off_;
}
std::optional<Instant> Runs::knock_at() const {
    std::lock_guard lock(mutex_);
    return knock_at_;
}
bool Runs::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}
std::optional<Occasion> Runs::owed() const {
    std::lock_guard lock(mutex_);
    return owed_;
}

}  // namespace zev::upload::life
