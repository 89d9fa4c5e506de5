#pragma once

// Services faked on a private D-Bus bus for one test: each owns a well-known
// name and answers method calls and property reads on one object path from
// a thread of its own. Used with `keychain::testing::PrivateKeyring` in its
// bus-only form, which starts the bus.

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zev::upload::life::testing {

class FakeBus {
public:
    // Answers a method call through the invocation.
    using Method = std::function<void(const std::string& method, GVariant* parameters, GDBusMethodInvocation*)>;
    // Answers a property's value (a floating reference), or nullptr.
    using Property = std::function<GVariant*(const std::string& property)>;

    // Connects to the bus at `address`; throws std::runtime_error on failure.
    explicit FakeBus(const std::string& address);
    ~FakeBus();
    FakeBus(const FakeBus&) = delete;
    FakeBus& operator=(const FakeBus&) = delete;

    // Owns `name` and serves the interface described by `introspection`
    // (one <node> with one <interface>) at `path`.
    void serve(const std::string& name, const std::string& path, const std::string& introspection, Method method,
               Property property = {});

    // The service's own connection, to emit signals on.
    GDBusConnection* connection() const { return connection_; }

private:
    struct Served {
        Method method;
        Property property;
        std::string path;
        GDBusNodeInfo* node = nullptr;
        guint id = 0;
    };
    static const GDBusInterfaceVTable vtable;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    std::vector<std::unique_ptr<Served>> served_;
    std::thread thread_;
};

}  // namespace zev::upload::life::testing
