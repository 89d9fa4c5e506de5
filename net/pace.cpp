/*
 * Keeps the numbers an upload run paces itself by. Concurrency moves the in-flight limit and
 * measures bytes per second over windows, Flying adds up the time during which at least one guard
 * is alive, and Milestones splits the wait before the first upload into phases. LostAnswers keeps
 * the latest status per frame. Flying and LostAnswers lock for themselves, while Concurrency
 * relies on its caller's mutex.
 */
#include "net/pace.hpp"

#include <algorithm>
#include <limits>

namespace zev::net {

namespace {

constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) { return a > max64 - b ? max64 : a + b; }
std::uint64_t mul_sat(std::uint64_t a, std::uint64_t b) { return (a != 0 && b > max64 / a) ? max64 : a * b; }

// b - a in whole milliseconds, 0 when negative.
std::uint64_t ms_between(Clock::Instant a, Clock::Instant b) {
    if (b <= a) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count());
}

}  // namespace

Concurrency::Concurrency(std::uint32_t start, std::uint64_t window_ms)
    : n_(std::max<std::uint32_t>(start, 1)), ceiling_(n_), window_ms_(window_ms) {}

void Concurrency::halve() {
    n_ = n_ <= 2 ? 1 : n_ / 2;
    // Counted even when the limit is already 1, so sends begun before this moment cannot raise it
    // again.
    ++halvings_;
}

void Concurrency::grow(std::uint64_t halvings_at_start) {
    if (halvings_at_start == halvings_ && n_ < ceiling_) ++n_;
}

void Concurrency::feed(std::uint64_t bytes, std::uint64_t now_ms) {
    window_bytes_ = add_sat(window_bytes_, bytes);
    std::uint64_t elapsed = now_ms > window_start_ ? now_ms - window_start_ : 0;
    // The second test matters for a window length of 0, where the division below would otherwise
    // be by zero.
    if (elapsed < window_ms_ || elapsed == 0) return;
    if (previous_) {
        std::uint64_t total_bytes = add_sat(window_bytes_, previous_->first);
        std::uint64_t total_ms = add_sat(elapsed, previous_->second);
        // The rate spans this window and the one before. With 400000 bytes in 5000 ms, then 200000
        // in 5000 ms, it goes from 80000 to 60000; the class stays 0 after the first window and
        // becomes 2 after the second.
        rate_ = mul_sat(total_bytes, 1000) / total_ms;
        rate_class_ = rate_ >= 65536 ? 1 : 2;
    } else {
        rate_ = mul_sat(window_bytes_, 1000) / elapsed;
    }
    previous_ = std::pair{window_bytes_, elapsed};
    window_start_ = now_ms;
    window_bytes_ = 0;
}

Flying::Guard::Guard(Flying& flying) : flying_(&flying) {
    std::lock_guard lock(flying.mutex_);
    if (flying.in_flight_ == 0) flying.open_since_ = flying.clock_.now();
    ++flying.in_flight_;
}

Flying::Guard::~Guard() {
    std::lock_guard lock(flying_->mutex_);
    std::uint32_t before = flying_->in_flight_;
    if (flying_->in_flight_ > 0) --flying_->in_flight_;
    // The last guard closes the stretch, so overlapping photos count once: one from 0 to 4 s and
    // another from 2 to 6 s add 6 s, not 8.
    if (before <= 1) {
        if (flying_->open_since_) {
            auto now = flying_->clock_.now();
            if (now > *flying_->open_since_) flying_->active_ += now - *flying_->open_since_;
        }
        flying_->open_since_.reset();
    }
}

// Leaves out a stretch that is still open; `busy` includes it.
std::chrono::milliseconds Flying::active() const {
    std::lock_guard lock(mutex_);
    return std::chrono::duration_cast<std::chrono::milliseconds>(active_);
}

Clock::Instant::duration Flying::busy(Clock::Instant now) const {
    std::lock_guard lock(mutex_);
    auto busy = active_;
    if (open_since_ && now > *open_since_) busy += now - *open_since_;
    return busy;
}

std::uint32_t Flying::count() const {
    std::lock_guard lock(mutex_);
    return in_flight_;
}

// Each mark is forced to lie between the one before it and the total, so a missing or out-of-order
// instant gives an empty phase, not a negative one. With press at 0, queued 100, read 300, making
// 500, made 900 and first upload 1000 ms, the phases are press 100, before 200, making 400 and
// listing 300.
std::optional<StartTiming> Milestones::timing(JobId job, Clock::Instant first_upload) const {
    if (!queued) return std::nullopt;
    const Clock::Instant base = press ? *press : *queued;
    const std::uint64_t total = ms_between(base, first_upload);
    const std::uint64_t t1 = std::min(ms_between(base, *queued), total);
    std::uint64_t t2_uncut = read ? ms_between(base, *read) : t1;
    t2_uncut = std::max(t2_uncut, t1);
    const std::uint64_t t2 = std::min(t2_uncut, total);
    std::uint64_t t3 = making ? ms_between(base, *making) : total;
    t3 = std::min(std::max(t3, t2_uncut), total);
    std::uint64_t t4 = made ? ms_between(base, *made) : t3;
    t4 = std::min(std::max(t4, t3), total);

    StartTiming timing;
    timing.job = job;
    if (press) timing.press_ms = t1;
    const std::uint64_t start = press ? t1 : 0;
    timing.before_ms = t2 - std::min(t2, start);
    timing.making_ms = t4 - t3;
    // Listing is two gaps added together: from read to the start of making, and from made to the
    // first upload.
    timing.listing_ms = add_sat(t3 - std::min(t3, t2), total - t4);
    timing.total_ms = total;
    return timing;
}

void LostAnswers::record(const std::string& frame, std::uint16_t status) {
    std::lock_guard lock(mutex_);
    lost_[frame] = status;
}

std::uint16_t LostAnswers::last(const std::string& frame) const {
    std::lock_guard lock(mutex_);
    auto it = lost_.find(frame);
    return it == lost_.end() ? 0 : it->second;
}

}  // namespace zev::net
