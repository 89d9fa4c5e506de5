/*
 * Runs the desktop notices over a private D-Bus session, and checks the guard that lets one quit
 * question be asked at a time. A fake notification service answers the calls a notice needs and
 * records what it was asked to show, under a mutex that the test also takes before reading. A
 * click goes the other way: the service emits ActionInvoked with a notice's id, the main context
 * delivers it, and the handler turns the notice's identifier into an event with a job number. The
 * quit question needs no bus and works on an upload activity alone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "desktop/src/shell/awake.hpp"
#include "desktop/src/shell/notify.hpp"
#include "desktop/src/upload_life/tests/support/fake_bus.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"

namespace zev::shell {
namespace ZEV_TEST_FILE {

// A notification server faked on a private session bus: it keeps what it
// was asked to show and can say that a notice's default action was invoked.
struct Server {
    // Declared ahead of the service because members are built in order: the service's initialiser
    // already reads the bus address.
    keychain::testing::PrivateKeyring bus{keychain::testing::PrivateKeyring::With::bus_only};
    upload::life::testing::FakeBus service{bus.bus_address()};
    std::mutex mutex;
    struct Shown {
        std::string summary, body, identifier;
        std::vector<std::string> actions;
    };
    // In order of arrival and never shortened, so the notice with id n is shown[n - 1].
    std::vector<Shown> shown;

    // The handler's formats have to agree with the argument types in this XML: Notify is read as
    // (susssasa{sv}i) and answered with (u).
    Server() {
        service.serve(
            "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
            "<node><interface name='org.freedesktop.Notifications'>"
            "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
            "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
            "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
            "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
            "<arg type='u' direction='out'/></method>"
            "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
            "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
            "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
            "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
            "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
            "</interface></node>",
            [this](const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
                if (method == "GetCapabilities") {
                    // The null ends the array for "^as"; without it GLib would read past the last
                    // entry.
                    const gchar* caps[] = {"actions", "body", nullptr};
                    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
                } else if (method == "GetServerInformation") {
                    g_dbus_method_invocation_return_value(invocation,
                                                          g_variant_new("(ssss)", "fake", "zev", "1", "1.2"));
                } else if (method == "Notify") {
                    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
                    guint32 replaces = 0;
                    gint32 timeout = 0;
                    GVariantIter* actions = nullptr;
                    GVariant* hints = nullptr;
                    // The "&s" strings are borrowed from parameters and must not be freed. The
                    // iterator and the hints are handed over to this code, which releases both
                    // once they are read.
                    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions,
                                  &hints, &timeout);
                    Shown one{summary, body, "", {}};
                    const gchar* action = nullptr;
                    while (g_variant_iter_next(actions, "&s", &action)) one.actions.emplace_back(action);
                    g_variant_iter_free(actions);
                    const gchar* identifier = nullptr;
                    // A missing hint, or one that is not a string, leaves the identifier empty.
                    if (g_variant_lookup(hints, "x-zev-identifier", "&s", &identifier)) one.identifier = identifier;
                    g_variant_unref(hints);
                    guint32 id = 0;
                    {
                        // Adding and counting under one lock makes the id this notice's own
                        // position: 1 for the first, 2 for the second, and never 0, which the
                        // notification protocol does not allow as an id.
                        std::lock_guard lock(mutex);
                        shown.push_back(one);
                        id = static_cast<guint32>(shown.size());
                    }
                    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
                } else {
                    // For methods with nothing to return, such as CloseNotification: a null value
                    // is sent as the empty tuple.
                    g_dbus_method_invocation_return_value(invocation, nullptr);
                }
            });
    }
    void click(guint32 id) {
        g_dbus_connection_emit_signal(service.connection(), nullptr, "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", "ActionInvoked",
                                      g_variant_new("(us)", id, "default"), nullptr);
    }
};

TEST(UploadNoticeServer, ANoticeIsShownAndItsClickEmitsShowUploadedJob) {
    Server server;
    auto registry = std::make_shared<ipc::EventRegistry>();
    ASSERT_FALSE(ipc::register_events(*registry));
    std::vector<std::pair<std::string, std::string>> emitted;
    auto events = std::make_shared<ipc::Events>(
        registry, [&](const std::string& name, const std::string& payload) { emitted.emplace_back(name, payload); });
    int brought_forward = 0;
    auto notices = Notices::start(show_uploaded_job(events, [&] { ++brought_forward; }));
    ASSERT_TRUE(notices);
    // The job is the number after "upload.": 42 here and 9 in the next one. What follows it does
    // not reach the event's payload.
    notices->post({"upload.42.7", "Spring Day", "Uploaded and filed in GotPhoto."});
    notices->post({"upload.9.1.queue", "Autumn Day", "Uploads are paused until you sign in."});
    {
        // Checked without any wait, so post must not return before the server has recorded the
        // notice.
        std::lock_guard lock(server.mutex);
        ASSERT_EQ(server.shown.size(), 2u);
        EXPECT_EQ(server.shown[0].summary, "Spring Day");
        EXPECT_EQ(server.shown[0].body, "Uploaded and filed in GotPhoto.");
        EXPECT_EQ(server.shown[0].identifier, "upload.42.7");
        // Actions travel as a flat list of pairs, a key and then its label.
        EXPECT_EQ(server.shown[0].actions, (std::vector<std::string>{"default", "Show"}));
    }
    // Clicked in the reverse of the posting order, so that job 9 arriving before 42 shows that the
    // id picks the notice.
    server.click(2);
    server.click(1);
    // The signals arrive through the default main context, which nothing else runs here. Each turn
    // is non-blocking, so the deadline is looked at again even when no signal comes, and a lost
    // click fails the comparison below.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (emitted.size() < 2 && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(emitted, (std::vector<std::pair<std::string, std::string>>{{"show-uploaded-job", R"({"job":9})"},
                                                                         {"show-uploaded-job", R"({"job":42})"}}));
    EXPECT_EQ(brought_forward, 2);

    // An identifier that names no job does nothing.
    show_uploaded_job(events, [&] { ++brought_forward; })("uploads.3.1");
    // Still the two from the clicks: "uploads" is not the "upload" prefix, so its 3 is not taken
    // for a job.
    EXPECT_EQ(emitted.size(), 2u);
}

TEST(QuitQuestion, AsksWhileUploadingAndOneQuestionAtATime) {
    auto activity = std::make_shared<upload::life::Activity>(std::make_unique<upload::life::Unheld>(), true);
    ActivityBusy busy(activity);
    EXPECT_FALSE(busy.uploading());
    // The guard was built before the upload began, so it has to look at the activity at each call
    // and not once at the start.
    auto run = activity->begin_upload();
    EXPECT_TRUE(busy.uploading());
    EXPECT_TRUE(busy.begin_asking());
    // The first begin_asking holds the question until end_asking gives it back, so the second is
    // refused.
    EXPECT_FALSE(busy.begin_asking());
    busy.end_asking();
    EXPECT_TRUE(busy.begin_asking());
    busy.end_asking();
}

}  // namespace
}  // namespace zev::shell
