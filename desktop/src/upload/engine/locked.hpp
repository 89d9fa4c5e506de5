#pragma once

// The small concurrency pieces a job's run is built from: a value behind its
// own mutex, a cell set at most once, and a counting semaphore whose permits
// may be taken several at a time.
//
// A `Locked` value's holder keeps the lock only for a few statements; the
// lock is a plain mutex, so a holder that fails part-way releases it as the
// error unwinds and the next taker proceeds with the value it finds.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace zev::upload::engine {

template <class T>
class Locked {
public:
    template <class V>
    class Guard {
    public:
        Guard(std::mutex& mutex, V& value) : lock_(mutex), value_(&value) {}
        V* operator->() const { return value_; }
        V& operator*() const { return *value_; }

    private:
        std::unique_lock<std::mutex> lock_;
        V* value_;
    };

    Locked() = default;
    explicit Locked(T value) : value_(std::move(value)) {}
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    // A guard that may change the value moves the version on, under the lock.
    Guard<T> lock() {
        Guard<T> guard(mutex_, value_);
        version_.fetch_add(1, std::memory_order_acq_rel);
        return guard;
    }
    Guard<const T> lock() const { return Guard<const T>(mutex_, value_); }
    // The lock and the value, lent to code that takes the lock itself (the
    // request path over the run's pace).
    std::mutex& mutex() const { return mutex_; }
    T& unguarded() {
        version_.fetch_add(1, std::memory_order_acq_rel);
        return value_;
    }
    // Grows with every guard that may change the value, and with every loan
    // of it: a reader of a value never lent out that sees the version it saw
    // before knows the value is the one it saw.
    std::uint64_t version() const { return version_.load(std::memory_order_acquire); }
    // A copy taken under the lock.
    T copy() const {
        std::lock_guard hold(mutex_);
        return value_;
    }

private:
    mutable std::mutex mutex_;
    T value_{};
    std::atomic<std::uint64_t> version_{0};
};

// Written at most once; a later attempt leaves the first value.
template <class T>
class SetOnce {
public:
    // Answers whether this call set it.
    bool set(T value) {
        std::lock_guard hold(mutex_);
        if (value_) return false;
        value_ = std::move(value);
        return true;
    }
    std::optional<T> get() const {
        std::lock_guard hold(mutex_);
        return value_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<T> value_;
};

// A watch cell: one value, a version that grows with every change, and
// waiters woken by each change.
template <class T>
class Watch {
public:
    explicit Watch(T value = T{}) : value_(std::move(value)) {}
    void send(T value) {
        {
            std::lock_guard hold(mutex_);
            value_ = std::move(value);
            ++version_;
        }
        changed_.notify_all();
    }
    T get() const {
        std::lock_guard hold(mutex_);
        return value_;
    }
    std::uint64_t version() const {
        std::lock_guard hold(mutex_);
        return version_;
    }
    // Waits until the version differs from `seen`; answers the new version.
    std::uint64_t changed_since(std::uint64_t seen) {
        std::unique_lock hold(mutex_);
        changed_.wait(hold, [&] { return version_ != seen; });
        return version_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    T value_;
    std::uint64_t version_ = 0;
};

// A counting semaphore. `acquire` waits while fewer permits are free than
// asked for; a closed semaphore gives none and wakes every waiter.
class Permits {
public:
    explicit Permits(std::uint64_t count) : free_(count), total_(count) {}
    Permits(const Permits&) = delete;
    Permits& operator=(const Permits&) = delete;

    // Answers false when the semaphore is closed.
    bool acquire(std::uint64_t count = 1) {
        std::unique_lock hold(mutex_);
        freed_.wait(hold, [&] { return closed_ || free_ >= count; });
        if (closed_) return false;
        free_ -= count;
        return true;
    }
    void release(std::uint64_t count = 1) {
        {
            std::lock_guard hold(mutex_);
            free_ += count;
        }
        freed_.notify_all();
    }
    void close() {
        {
            std::lock_guard hold(mutex_);
            closed_ = true;
        }
        freed_.notify_all();
    }
    std::uint64_t available() const {
        std::lock_guard hold(mutex_);
        return free_;
    }
    std::uint64_t total() const { return total_; }

private:
    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::uint64_t free_;
    const std::uint64_t total_;
    bool closed_ = false;
};

}  // namespace zev::upload::engine
