/*
 * Shows that a posted notice reaches the desktop's notification service with its texts intact, and
 * that a notice identifier leads back to its upload job. The first test starts a private session
 * bus and puts a fake service on it, which runs a GLib main loop on a thread of its own. D-Bus
 * calls arrive on that thread and the test reads from another, so the record and the start-up
 * flags are shared under one lock. The service has to own its bus name before anything is posted,
 * which the constructor waits for.
 */
#include "desktop/src/update/system_notice.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "session/keychain/tests/support/private_keyring.hpp"

namespace zev::update {
namespace {

// The argument types here have to agree with what call() unpacks and returns: GDBus checks both
// incoming calls and replies against this description.
constexpr const char* notifications_xml =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
    "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
    "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
    "</interface></node>";

// A notification server of the test's own on a private session bus: records
// every notice shown and, when asked, clicks it at once.
class FakeNotificationServer {
public:
    struct Shown {
        std::string app, summary, body;
        std::vector<std::string> actions;
    };

    // Starts the thread in the body and not in the initialiser list, because thread_ is declared
    // before the lock and the flags that run() uses. It then waits until the name is owned or the
    // start has failed, ten seconds at most; after a failure or a timeout ready() answers false.
    explicit FakeNotificationServer(std::string address, bool click) : address_(std::move(address)), click_(click) {
        thread_ = std::thread([this] { run(); });
        std::unique_lock held(lock_);
        changed_.wait_for(held, std::chrono::seconds(10), [this] { return owned_ || failed_; });
    }
    // Quitting the loop lets run() go on to its clean-up, and the join keeps the members alive
    // until that is done.
    ~FakeNotificationServer() {
        if (loop_) g_main_loop_quit(loop_);
        thread_.join();
    }
    bool ready() {
        std::lock_guard held(lock_);
        return owned_;
    }
    std::vector<Shown> shown() {
        std::lock_guard held(lock_);
        return shown_;
    }

private:
    void run() {
        GMainContext* context = g_main_context_new();
        // Pushed before the connection is made: GDBus delivers method calls and name callbacks to
        // the context that is the thread's default when they are registered, and the loop below
        // runs this one.
        g_main_context_push_thread_default(context);
        GError* error = nullptr;
        connection_ = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        // Without a connection this is null too, so both failures end in the one branch that
        // reports them.
        GDBusNodeInfo* info = connection_ ? g_dbus_node_info_new_for_xml(notifications_xml, &error) : nullptr;
        if (info) {
            static const GDBusInterfaceVTable vtable = {&FakeNotificationServer::call, nullptr, nullptr, {}};
            g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications", info->interfaces[0],
                                              &vtable, this, nullptr, nullptr);
            // Asked for after the object is registered, so a client that finds the name finds the
            // object behind it. The answer comes through acquired() or lost(), once the loop runs.
            g_bus_own_name_on_connection(connection_, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                                         &FakeNotificationServer::acquired, &FakeNotificationServer::lost, this,
                                         nullptr);
            loop_ = g_main_loop_new(context, FALSE);
            g_main_loop_run(loop_);
            g_main_loop_unref(loop_);
            g_dbus_node_info_unref(info);
        } else {
            // Wakes the constructor at once, which would otherwise sit out its ten seconds.
            std::lock_guard held(lock_);
            failed_ = true;
            changed_.notify_all();
        }
        if (error) g_error_free(error);
        if (connection_) g_object_unref(connection_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    static void acquired(GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<FakeNotificationServer*>(data);
        std::lock_guard held(self->lock_);
        self->owned_ = true;
        self->changed_.notify_all();
    }
    // Ends the constructor's wait when the name cannot be had.
    static void lost(GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<FakeNotificationServer*>(data);
        std::lock_guard held(self->lock_);
        self->failed_ = true;
        self->changed_.notify_all();
    }

    // Runs on the server's thread, out of the main loop, and answers by method name.
    static void call(GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeNotificationServer*>(data);
        const std::string_view name(method);
        if (name == "GetCapabilities") {
            const gchar* caps[] = {"body", "actions", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
        } else if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "zev", "1", "1.2"));
        } else if (name == "CloseNotification") {
            g_dbus_method_invocation_return_value(invocation, nullptr);
        } else if (name == "Notify") {
            const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
            guint32 replaces = 0;
            gint32 timeout = 0;
            GVariantIter* actions = nullptr;
            GVariant* hints = nullptr;
            // The "&s" strings are borrowed from `parameters`, so Shown copies them. The iterator
            // and the hints are the caller's own and are released below.
            g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                          &timeout);
            Shown shown{app, summary, body, {}};
            const gchar* action = nullptr;
            while (g_variant_iter_next(actions, "&s", &action)) shown.actions.emplace_back(action);
            g_variant_iter_free(actions);
            g_variant_unref(hints);
            guint32 id = 0;
            {
                // The notice is recorded before the reply goes out, so a client that waited for
                // the reply finds it in shown(). The id is the count after adding: 1 for the first
                // notice, 2 for the second, never 0.
                std::lock_guard held(self->lock_);
                self->shown_.push_back(shown);
                id = static_cast<guint32>(self->shown_.size());
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
            // The click follows the reply, so the client already knows the id that both signals
            // carry.
            if (self->click_) {
                g_dbus_connection_emit_signal(connection, nullptr, "/org/freedesktop/Notifications",
                                              "org.freedesktop.Notifications", "ActionInvoked",
                                              g_variant_new("(us)", id, "default"), nullptr);
                g_dbus_connection_emit_signal(connection, nullptr, "/org/freedesktop/Notifications",
                                              "org.freedesktop.Notifications", "NotificationClosed",
                                              g_variant_new("(uu)", id, 2u), nullptr);
            }
        }
    }

    std::string address_;
    bool click_;
    std::thread thread_;
    GDBusConnection* connection_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::mutex lock_;
    std::condition_variable changed_;
    bool owned_ = false;
    bool failed_ = false;
    std::vector<Shown> shown_;
};

TEST(SystemNotice, IsShownByTheNotificationServer) {
    // Declared before the server, so the bus is still there when the server's connection closes.
    keychain::testing::PrivateKeyring bus(keychain::testing::PrivateKeyring::With::bus_only);
    FakeNotificationServer server(bus.bus_address(), false);
    ASSERT_TRUE(server.ready());

    // Notices come back in the order they were posted, and this one offers no action to click.
    post_system_notice({"upload.4242.done", "Photos uploaded", "Class 3B is on the platform."});
    post_system_notice({"upload.1.x", "Title", "Body"});
    auto shown = server.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].app, "Zev");
    EXPECT_EQ(shown[0].summary, "Photos uploaded");
    EXPECT_EQ(shown[0].body, "Class 3B is on the platform.");
    EXPECT_TRUE(shown[0].actions.empty());
    EXPECT_EQ(shown[1].summary, "Title");
}

TEST(SystemNotice, JobOfAnUploadIdentifier) {
    struct Case {
        std::string_view identifier;
        std::optional<std::int64_t> job;
    };
    // The number runs from "upload." to the next dot or the end, and all of it has to parse: "42x"
    // does not count as 42. The prefix is matched by case, a sign is accepted, and
    // 9223372036854775808, one past the largest 64-bit value, gives no job.
    const Case cases[] = {
        {"upload.4242.done", 4242},
        {"upload.4242", 4242},
        {"upload.-7.x.y", -7},
        {"upload.+7", 7},
        {"uploads.4242.done", std::nullopt},
        {"Upload.4242", std::nullopt},
        {"upload.42x.done", std::nullopt},
        {"upload.", std::nullopt},
        {"upload.9223372036854775808", std::nullopt},
        {"upload", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(job_of(c.identifier), c.job) << c.identifier;
}

}  // namespace
}  // namespace zev::update
