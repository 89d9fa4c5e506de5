#pragma once

// What keeps the application busy (a queue run, an update install, the quit
// question, keep-awake holds) and the system power hold that follows the
// holds and the photographer's keep-awake choice.
//
// On Linux the power hold is a logind inhibitor: while the computer is to
// stay awake, the "keep-awake" thread holds the descriptor of
// Inhibit("sleep:idle", ..., "block"); letting it sleep when idle holds none.
// The choice is kept as the presence of the empty marker file
// "LetSleepWhileUploading" in the local data directory.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "core/json/strict.hpp"

namespace zev::upload::life {

// What the keep-awake thread is told; an empty optional holds nothing.
enum class Hold : std::uint8_t { keep_awake, let_sleep };

class Power {
public:
    virtual ~Power() = default;
    virtual void hold(std::optional<Hold> wanted) = 0;
};

// Used when the keep-awake thread did not start: holds nothing.
class Unheld final : public Power {
public:
    void hold(std::optional<Hold>) override {}
};

// Takes the system's sleep inhibitor; the descriptor answered holds it until
// it is closed. Errors carry the bus's message.
class Inhibitor {
public:
    virtual ~Inhibitor() = default;
    virtual std::expected<int, std::string> inhibit() = 0;
};

// logind on the system bus (DBUS_SYSTEM_BUS_ADDRESS when set).
std::unique_ptr<Inhibitor> logind_inhibitor();

// Feeds the keep-awake thread through an unbounded channel, in order.
class ProcessActivity final : public Power {
public:
    // Starts the detached "keep-awake" thread; the error is the spawn failure.
    static std::expected<std::unique_ptr<ProcessActivity>, std::error_code> start(std::shared_ptr<Inhibitor> inhibitor);
    ~ProcessActivity() override;
    // A failed send (the thread has ended) is ignored.
    void hold(std::optional<Hold> wanted) override;

    struct Channel;

private:
    explicit ProcessActivity(std::shared_ptr<Channel> asks) : asks_(std::move(asks)) {}
    std::shared_ptr<Channel> asks_;
};

class Activity;

// Guards: each undoes what taking it did when dropped, on any thread.
class Awake {
public:
    explicit Awake(Activity& activity) : activity_(&activity) {}
    Awake(Awake&& other) noexcept : activity_(std::exchange(other.activity_, nullptr)) {}
    Awake& operator=(Awake&&) = delete;
    ~Awake();

private:
    Activity* activity_;
};

class Flagged {
public:
    Flagged(Activity& activity, bool Activity::* flag) : activity_(&activity), flag_(flag) {}
    Flagged(Flagged&& other) noexcept : activity_(std::exchange(other.activity_, nullptr)), flag_(other.flag_) {}
    Flagged& operator=(Flagged&&) = delete;
    ~Flagged();

private:
    Activity* activity_;
    bool Activity::* flag_;
};
using Uploading = Flagged;
using Installing = Flagged;
using Asking = Flagged;

class Activity {
public:
    Activity(std::unique_ptr<Power> power, bool chosen) : power_(std::move(power)), chosen_(chosen) {}

    void keep_awake(bool keep);
    bool chosen() const;
    Awake stay_awake();
    // Refused (none) while a run or an install is registered.
    std::optional<Uploading> begin_upload();
    std::optional<Installing> begin_install();
    // Refused while the quit question is on screen.
    std::optional<Asking> begin_asking();
    // A queue run is registered or a keep-awake hold is outstanding.
    bool busy() const;

private:
    friend class Awake;
    friend class Flagged;
    void drop_hold();
    void clear(bool Activity::* flag);
    std::optional<Flagged> raise(bool Activity::* flag, bool refused);
    // Under the mutex: tells `power_` what the holds and the choice call
    // for, when that differs from what it was last told.
    void in_step();

    std::unique_ptr<Power> power_;
    mutable std::mutex mutex_;
    std::uint32_t holds_ = 0;
    std::optional<Hold> held_;
    bool uploading_ = false;
    bool installing_ = false;
    bool asking_ = false;
    bool chosen_;
};

namespace awake {
inline constexpr std::string_view marker_name = "LetSleepWhileUploading";
// The stored choice: false when an entry named by the marker is there,
// true when it cannot be read (absent or unreadable).
bool stored(const std::filesystem::path& data_dir);
// keep true removes the marker (already absent is success); keep false makes
// the directory and writes the marker empty.
std::expected<void, std::error_code> keep(const std::filesystem::path& data_dir, bool keep);
}  // namespace awake

// The reply of `choose_keep_awake`: the choice is applied in memory only
// after the file agrees. `data_dir` is none when it cannot be resolved.
json::Out choose_keep_awake(const std::optional<std::filesystem::path>& data_dir, Activity& activity, bool keep_awake);

namespace lid {
// Whether this computer has a lid, as UPower's LidIsPresent says on the
// system bus; false on any failure or after `limit` without an answer.
bool read(std::chrono::milliseconds limit = std::chrono::seconds(1));
// The same, asked once per process; callers meanwhile wait for that answer.
bool has_lid();
}  // namespace lid

}  // namespace zev::upload::life
