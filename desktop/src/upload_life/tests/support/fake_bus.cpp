/*
 * Runs a D-Bus service on a connection, main context and thread of its own, so a test can block in
 * a call while the service answers. GDBus hands calls and property reads to two static callbacks,
 * which pass them to the functions held in a `Served`. `serve` registers the object on the service
 * thread, then requests the bus name from the caller's thread. Each `Served` sits behind a
 * `unique_ptr`, so the raw pointer GDBus keeps stays valid while `served_` grows.
 */
#include "desktop/src/upload_life/tests/support/fake_bus.hpp"

#include <future>
#include <stdexcept>

namespace zev::upload::life::testing {
namespace {

template <class Served>
GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError** error,
                      gpointer data);
// A template because `Served` is private to `FakeBus`: the type is named only where `vtable` is
// defined, which has access to it.
template <class Served>
void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
               GDBusMethodInvocation* invocation, gpointer data) {
    static_cast<Served*>(data)->method(method, parameters, invocation);
}

template <class Served>
GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError** error,
                      gpointer data) {
    auto* served = static_cast<Served*>(data);
    GVariant* value = served->property ? served->property(property) : nullptr;
    // GDBus needs the error set whenever a property getter returns null, so a missing callback and
    // an unknown property both end here.
    if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return value;
}

}  // namespace

const GDBusInterfaceVTable FakeBus::vtable = {on_method<FakeBus::Served>, on_property<FakeBus::Served>, nullptr, {}};

FakeBus::FakeBus(const std::string& address) {
    GError* error = nullptr;
    // The message bus flag makes GDBus perform the Hello handshake, without which the bus would
    // not accept later calls such as RequestName.
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection_) {
        std::string message = error ? error->message : "no connection";
        g_clear_error(&error);
        throw std::runtime_error("fake bus service cannot connect: " + message);
    }
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    thread_ = std::thread([this] {
        // Objects registered from this thread get their callbacks in `context_` because it is the
        // thread default here.
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
}

FakeBus::~FakeBus() {
    // Objects are unregistered before the connection closes, and the loop is quit and joined
    // before anything it uses is released.
    for (auto& served : served_) {
        g_dbus_connection_unregister_object(connection_, served->id);
        g_dbus_node_info_unref(served->node);
    }
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_main_loop_quit(loop_);
    thread_.join();
    g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void FakeBus::serve(const std::string& name, const std::string& path, const std::string& introspection, Method method,
                    Property property) {
    GError* error = nullptr;
    auto served = std::make_unique<Served>();
    served->method = std::move(method);
    served->property = std::move(property);
    served->path = path;
    served->node = g_dbus_node_info_new_for_xml(introspection.c_str(), &error);
    if (!served->node) {
        g_clear_error(&error);
        throw std::runtime_error("bad introspection for " + name);
    }
    // Registered from the service's own thread, so calls are dispatched in
    // its context, the thread default there.
    struct Registration {
        FakeBus* bus;
        Served* served;
        std::promise<guint> done;
    } registration{this, served.get(), {}};
    // `registration` lives on this stack frame, and waiting on the future keeps `serve` from
    // returning before the callback has set the id.
    auto registered = registration.done.get_future();
    g_main_context_invoke(
        context_,
        [](gpointer data) -> gboolean {
            auto* r = static_cast<Registration*>(data);
            // Only the first interface of the node is registered. No destroy notify is given, so
            // the `Served` stays owned on this side and must outlive the registration.
            r->done.set_value(g_dbus_connection_register_object(r->bus->connection_, r->served->path.c_str(),
                                                                r->served->node->interfaces[0], &vtable, r->served,
                                                                nullptr, nullptr));
            return G_SOURCE_REMOVE;
        },
        &registration);
    served->id = registered.get();
    if (served->id == 0) {
        g_dbus_node_info_unref(served->node);
        g_clear_error(&error);
        throw std::runtime_error("cannot serve " + path);
    }
    // The name is requested after the object is registered, so a client that sees the name appear
    // finds the object there. Flag 4 is D-Bus's "do not queue": a name already taken gives an
    // immediate refusal instead of a place in line.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    // Stored before the reply is checked, so that when a throw follows, the destructor still
    // unregisters the object and releases the node.
    served_.push_back(std::move(served));
    if (!reply) {
        g_clear_error(&error);
        throw std::runtime_error("cannot own " + name);
    }
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    // 1 means this connection became the primary owner; any other answer leaves the name with
    // someone else.
    if (answer != 1) throw std::runtime_error("another owns " + name);
}

}  // namespace zev::upload::life::testing
