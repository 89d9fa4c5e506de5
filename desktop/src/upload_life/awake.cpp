/*
 * Keeps the computer awake while something holds it so, if the user chose that, and bars work that
 * must not overlap. Activity counts holds and flags under its mutex, works out one wanted state
 * and passes it on when it changes. ProcessActivity queues such states for a thread of its own,
 * which takes a descriptor from the Inhibitor or closes it. The choice is stored as a marker file,
 * and choose_keep_awake writes that file before it changes the running Activity.
 */
#include "desktop/src/upload_life/awake.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <thread>

#include "wire/records.hpp"
#include "core/support/try.hpp"
#include "store/fs/files.hpp"

namespace zev::upload::life {

// ---- Activity

Awake::~Awake() {
    if (activity_) activity_->drop_hold();
}

Flagged::~Flagged() {
    if (activity_) activity_->clear(flag_);
}

// Call with mutex_ held. It passes on a change of state and nothing else: going from one hold to
// two sends nothing, while dropping the last one sends an empty state.
void Activity::in_step() {
    std::optional<Hold> wanted;
    if (holds_ > 0) wanted = chosen_ ? Hold::keep_awake : Hold::let_sleep;
    if (wanted != held_) {
        power_->hold(wanted);
        held_ = wanted;
    }
}

void Activity::keep_awake(bool keep) {
    std::lock_guard lock(mutex_);
    chosen_ = keep;
    in_step();
}

bool Activity::chosen() const {
    std::lock_guard lock(mutex_);
    return chosen_;
}

Awake Activity::stay_awake() {
    std::lock_guard lock(mutex_);
    // Stays at the maximum; wrapping to 0 would read as no hold at all.
    if (holds_ < UINT32_MAX) ++holds_;
    in_step();
    return Awake(*this);
}

void Activity::drop_hold() {
    std::lock_guard lock(mutex_);
    // Guarded at zero, where an unsigned count would wrap to its maximum.
    if (holds_ > 0) --holds_;
    in_step();
}

// Call with mutex_ held and with refused worked out under that same lock, so no other caller can
// raise a flag between the check and the set. The Flagged in the result clears the flag when it is
// destroyed.
std::optional<Flagged> Activity::raise(bool Activity::* flag, bool refused) {
    if (refused) return std::nullopt;
    this->*flag = true;
    return std::optional<Flagged>(std::in_place, *this, flag);
}

std::optional<Uploading> Activity::begin_upload() {
    std::lock_guard lock(mutex_);
    // An upload and an install shut each other out, and neither can run twice; asking depends on
    // its own flag alone.
    return raise(&Activity::uploading_, uploading_ || installing_);
}

std::optional<Installing> Activity::begin_install() {
    std::lock_guard lock(mutex_);
    return raise(&Activity::installing_, uploading_ || installing_);
}

std::optional<Asking> Activity::begin_asking() {
    std::lock_guard lock(mutex_);
    return raise(&Activity::asking_, asking_);
}

void Activity::clear(bool Activity::* flag) {
    std::lock_guard lock(mutex_);
    this->*flag = false;
}

bool Activity::busy() const {
    std::lock_guard lock(mutex_);
    // Installing and asking do not count as busy.
    return uploading_ || holds_ > 0;
}

// ---- The keep-awake thread

struct ProcessActivity::Channel {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::optional<Hold>> messages;
    bool closed = false;

    // The next message; none when the channel closed.
    std::optional<std::optional<Hold>> receive() {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return closed || !messages.empty(); });
        // Tests the queue and not closed, so messages sent before the close are still handed out.
        // In the result, an empty outer optional means closed, and an empty inner one means no
        // hold.
        if (messages.empty()) return std::nullopt;
        auto message = messages.front();
        messages.pop_front();
        return message;
    }
};

namespace {

void keep_awake_thread(std::shared_ptr<ProcessActivity::Channel> asks, std::shared_ptr<Inhibitor> inhibitor) {
    int held = -1;
    auto release = [&] {
        if (held >= 0) ::close(held);
        held = -1;
    };
    while (auto message = asks->receive()) {
        // Keeping awake holds the inhibitor's descriptor; anything else
        // (letting the computer sleep when idle, or no hold) holds none.
        if (*message == Hold::keep_awake) {
            // A repeated keep_awake takes no second descriptor. If inhibit failed, held is still
            // -1 and the next such message tries again.
            if (held < 0) {
                if (auto fd = inhibitor->inhibit()) held = *fd;
            }
        } else {
            release();
        }
    }
    release();
}

}  // namespace

std::expected<std::unique_ptr<ProcessActivity>, std::error_code> ProcessActivity::start(
    std::shared_ptr<Inhibitor> inhibitor) {
    auto asks = std::make_shared<Channel>();
    // std::thread throws when no thread can be started; the failure becomes the returned code.
    try {
        std::thread thread(keep_awake_thread, asks, std::move(inhibitor));
        pthread_setname_np(thread.native_handle(), "keep-awake");
        thread.detach();
    } catch (const std::system_error& failed) {
        return std::unexpected(failed.code());
    }
    return std::unique_ptr<ProcessActivity>(new ProcessActivity(std::move(asks)));
}

// Does not wait for the thread, which is detached and shares ownership of the channel. The thread
// works off the queue, closes its descriptor and ends by itself.
ProcessActivity::~ProcessActivity() {
    {
        std::lock_guard lock(asks_->mutex);
        asks_->closed = true;
    }
    asks_->ready.notify_all();
}

// Queues the state and returns, so the caller does not wait for the inhibitor to answer.
void ProcessActivity::hold(std::optional<Hold> wanted) {
    {
        std::lock_guard lock(asks_->mutex);
        if (asks_->closed) return;
        asks_->messages.push_back(wanted);
    }
    asks_->ready.notify_one();
}

// ---- logind and UPower over the system bus

namespace {

constexpr int bus_timeout_ms = 1000;

struct GObjectDrop {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Connection = std::unique_ptr<GDBusConnection, GObjectDrop>;

std::expected<Connection, std::string> system_bus() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!bus) {
        std::string message = error ? error->message : "no system bus";
        g_clear_error(&error);
        return std::unexpected(message);
    }
    return Connection(bus);
}

class LogindInhibitor final : public Inhibitor {
public:
    std::expected<int, std::string> inhibit() override {
        auto bus = ZEV_TRY(system_bus());
        GUnixFDList* fds = nullptr;
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
            bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
            g_variant_new("(ssss)", "sleep:idle", "Zev", "Uploading photos", "block"), G_VARIANT_TYPE("(h)"),
            G_DBUS_CALL_FLAGS_NONE, bus_timeout_ms, nullptr, &fds, nullptr, &error);
        if (!reply) {
            std::string message = error ? error->message : "Inhibit failed";
            g_clear_error(&error);
            return std::unexpected(message);
        }
        gint32 index = -1;
        g_variant_get(reply, "(h)", &index);
        g_variant_unref(reply);
        // The reply carries an index into fds, not a descriptor. The get duplicates the
        // descriptor, so it stays open after the list is released, and the caller must close it;
        // closing it ends the inhibition.
        int fd = fds ? g_unix_fd_list_get(fds, index, &error) : -1;
        if (fds) g_object_unref(fds);
        if (fd < 0) {
            std::string message = error ? error->message : "Inhibit answered no descriptor";
            g_clear_error(&error);
            return std::unexpected(message);
        }
        return fd;
    }
};

}  // namespace

std::unique_ptr<Inhibitor> logind_inhibitor() { return std::make_unique<LogindInhibitor>(); }

namespace lid {

// A missing bus, a failed or late call and a value of the wrong type all come out as no lid.
bool read(std::chrono::milliseconds limit) {
    auto bus = system_bus();
    if (!bus) return false;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus->get(), "org.freedesktop.UPower", "/org/freedesktop/UPower", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.UPower", "LidIsPresent"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        static_cast<gint>(limit.count()), nullptr, &error);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const bool present = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return present;
}

bool has_lid() {
    // Asked once per process; later calls get the first answer, even a false that came from a
    // failed call.
    static const bool answer = read();
    return answer;
}

}  // namespace lid

// ---- The stored choice

namespace awake {

namespace {

std::error_code code_of(const fs::IoError& e) {
    // An error_code of 0 means success, so a failure without a number becomes EIO.
    return std::error_code(e.code() != 0 ? e.code() : EIO, std::system_category());
}

}  // namespace

// The marker stands for the choice not to stay awake, so without the file the answer is true.
// lstat does not follow links, so a dangling link counts as present.
bool stored(const std::filesystem::path& data_dir) {
    struct stat metadata{};
    return ::lstat((data_dir / marker_name).c_str(), &metadata) != 0;
}

std::expected<void, std::error_code> keep(const std::filesystem::path& data_dir, bool keep) {
    std::error_code error;
    const auto marker = data_dir / marker_name;
    if (keep) {
        // Removed and its folder synced, so the choice stays after a crash;
        // nothing to do when already absent.
        if (auto removed = fs::remove_synced(marker); !removed) return std::unexpected(code_of(removed.error()));
        return {};
    }
    // The marker cannot be written into a folder that does not exist yet.
    std::filesystem::create_directories(data_dir, error);
    if (error) return std::unexpected(error);
    if (auto written = fs::atomic_write(marker, "", 0666); !written) return std::unexpected(code_of(written.error()));
    return {};
}

}  // namespace awake

json::Out choose_keep_awake(const std::optional<std::filesystem::path>& data_dir, Activity& activity, bool keep_awake) {
    using W = wire::KeepAwakeChosen;
    // Storing comes first: if it fails, activity is left as it was, so the running choice does not
    // get ahead of the stored one.
    if (!data_dir || !awake::keep(*data_dir, keep_awake)) return wire::to_json(W::could_not_keep());
    activity.keep_awake(keep_awake);
    return wire::to_json(W::kept({.detail = keep_awake}));
}

}  // namespace zev::upload::life
