/*
 * Checks the launcher progress bar from the receiving end: a listener on a private bus decodes the
 * Update signals into a list while the test moves a Platform and draws it. Subscribing has to come
 * before the first draw, or the signal would be missed. The callback runs inside wait_for, on the
 * test's own thread, so the list needs no lock.
 */
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <chrono>
#include <vector>

#include "desktop/src/upload_life/dock.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"

namespace zev::upload::life {
namespace ZEV_TEST_FILE {

struct Seen {
    // The defaults differ from anything expected of a shown bar, so a property left out of the
    // signal shows up as a failed comparison.
    std::string entry;
    double progress = -1;
    bool visible = false;
};

void on_update(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer data) {
    Seen seen;
    const gchar* entry = nullptr;
    GVariant* properties = nullptr;
    // The & form lends a pointer into the parameters, so the text is copied out and not freed; the
    // @ form hands over a new reference, which is released below.
    g_variant_get(parameters, "(&s@a{sv})", &entry, &properties);
    seen.entry = entry;
    // GLib writes an int-sized gboolean through the pointer, so a C++ bool can't be passed in its
    // place.
    gboolean visible = FALSE;
    g_variant_lookup(properties, "progress", "d", &seen.progress);
    g_variant_lookup(properties, "progress-visible", "b", &visible);
    seen.visible = visible;
    g_variant_unref(properties);
    static_cast<std::vector<Seen>*>(data)->push_back(seen);
}

TEST(UploadProgressOnTheLauncher, OnlyChangesAreDrawnAndAShownValueIsRecorded) {
    keychain::testing::PrivateKeyring bus(keychain::testing::PrivateKeyring::With::bus_only);
    GError* error = nullptr;
    GDBusConnection* listener = g_dbus_connection_new_for_address_sync(
        bus.bus_address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(listener, nullptr);
    std::vector<Seen> seen;
    const guint subscription =
        g_dbus_connection_signal_subscribe(listener, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr,
                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_update, &seen, nullptr);
    // A call after the subscription: the bus has the match rule before any signal.
    GVariant* id =
        g_dbus_connection_call_sync(listener, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ASSERT_NE(id, nullptr);
    g_variant_unref(id);

    // Iterates without blocking so that the ten-second deadline is looked at between events. It
    // returns quietly on a timeout, which is why a check of the size follows it.
    auto wait_for = [&](std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (seen.size() < count && std::chrono::steady_clock::now() < deadline)
            g_main_context_iteration(nullptr, FALSE);
    };
    Platform platform;
    // The filled share is in millionths: 420,000 of 1,000,000 arrives as 0.42.
    const ViewSeen uploading{{QueueSeen::State::running}, {{1, 1, "Job", {StandingSeen::Uploading{420'000}}}}};
    platform.moved(uploading, false, 0);
    draw_the_dock(platform);
    wait_for(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].entry, "application://app.zev.desktop.desktop");
    EXPECT_DOUBLE_EQ(seen[0].progress, 0.42);
    EXPECT_TRUE(seen[0].visible);
    EXPECT_EQ(platform.pending(), DockChange{});

    platform.moved(uploading, false, 0);
    draw_the_dock(platform);  // the same percent: nothing drawn
    platform.moved(ViewSeen{{QueueSeen::State::idle}, {}}, false, 0);
    draw_the_dock(platform);
    // Had the unchanged percent been drawn, it would be the second signal, still visible, and the
    // check on seen[1] would fail.
    wait_for(2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[1].visible);

    g_dbus_connection_signal_unsubscribe(listener, subscription);
    g_object_unref(listener);
}

}  // namespace
}  // namespace zev::upload::life
