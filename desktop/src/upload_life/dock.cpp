/*
 * Turns the dock change pending in Platform into one LauncherEntry signal on the session bus, and
 * reports back to Platform only when that signal was sent.
 */
#include "desktop/src/upload_life/dock.hpp"

#include <gio/gio.h>

#include <string>

namespace zev::upload::life {

bool show_progress(std::optional<std::uint64_t> percent) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    // The protocol takes a fraction, so 42 percent is sent as 0.42.
    g_variant_builder_add(&properties, "{sv}", "progress",
                          g_variant_new_double(percent ? static_cast<double>(*percent) / 100.0 : 0.0));
    g_variant_builder_add(&properties, "{sv}", "progress-visible", g_variant_new_boolean(percent.has_value()));
    const std::string entry(launcher_entry);
    const bool sent =
        g_dbus_connection_emit_signal(bus, nullptr, "/app/zev/desktop", "com.canonical.Unity.LauncherEntry", "Update",
                                      g_variant_new("(sa{sv})", entry.c_str(), &properties), &error) != FALSE;
    g_clear_error(&error);
    // Emitting only queues the message; the flush writes it out before this reference to the
    // connection is dropped.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return sent;
}

void draw_the_dock(Platform& platform) {
    const DockChange change = platform.pending();
    if (change.kind == DockChange::Kind::unchanged) return;
    const std::optional<std::uint64_t> shown =
        change.kind == DockChange::Kind::show ? std::optional(change.percent) : std::nullopt;
    // The bus call runs between two separate locks of Platform. If the progress moves meanwhile,
    // it differs from what is recorded here and the next call draws it.
    if (show_progress(shown)) platform.drawn(shown);
}

}  // namespace zev::upload::life
