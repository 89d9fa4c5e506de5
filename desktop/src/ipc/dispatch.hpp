#pragma once

// The back end's one entry for the page. A call names a command and carries
// one JSON object of arguments; the dispatcher finds the command in the table
// by its exact name, reads each argument with its type's reader (the first
// refusal answers the call and nothing of the command runs), runs the body
// and answers exactly once. Synchronous commands run on the delivering
// thread before the handler returns; asynchronous ones are handed whole,
// argument reading included, to the worker pool.
//
// Refusals are JSON texts:
//   "invalid args `{key}` for command `{name}`: {detail}"
//   "invalid channel value `{value}`, expected a string in the `__CHANNEL__:ID` format"
//   "Command {name} not found"                        (no such command)
//   "practice reaches no command"                     (the practice fence)
//   "state not managed for field `{key}` on command `{name}`. You must call `.manage()` before using this command"
//   "command {name} is not available in this build"   (a body not built yet)

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/json/strict.hpp"
#include "desktop/src/ipc/commands.hpp"
#include "core/support/try.hpp"

namespace zev::ipc {

// One answer: a JSON text that resolves the page's call, or one that rejects it.
struct Answer {
    bool ok = true;
    std::string json;

    static Answer value(const json::Out& v) { return {true, json::write_compact(v)}; }
    static Answer null() { return {true, "null"}; }
    // A refusal: the message as a JSON text.
    static Answer refusal(std::string_view message) { return {false, json::write_compact(json::Out(message))}; }
    // A command's own error value (the five `Result` commands).
    static Answer error_value(const json::Out& v) { return {false, json::write_compact(v)}; }
    friend bool operator==(const Answer&, const Answer&) = default;
};

// The calling page, as far as the back end may reach it: running one of the
// callbacks the page registered, with a JSON argument. Callable from any
// thread; the shell carries it to the page's own thread.
class Page {
public:
    virtual ~Page() = default;
    virtual void run_callback(std::uint32_t callback, std::string json_argument) = 0;
};

using Bytes = std::vector<std::uint8_t>;
using Payload = std::variant<json::Value, Bytes>;

struct Call {
    std::string command;
    Payload payload;
    std::string label;                  // the calling webview's label
    std::shared_ptr<Page> page;         // the calling page; channels are bound to it
    std::function<void(Answer)> reply;  // called exactly once, from any thread
};

// Handles a call: true when it took the call (and answers it, now or from a
// task); false when the name is not its own, the call left untouched.
using Handler = std::function<bool(Call&)>;

inline constexpr std::string_view practice_label = "practice";
inline constexpr std::string_view practice_refusal = "practice reaches no command";

// Answers every call from the webview labelled exactly "practice" with the
// practice refusal (handled); passes every other call to `inner` unchanged.
Handler fenced(Handler inner);

// Hands `call` to `handler`; a call it does not take is answered
// "Command {name} not found".
void invoke(const Handler& handler, Call call);

// A progress channel: messages numbered from 0 in sending order, delivered to
// the calling page's callback as {"index":n,"message":m}; when the last copy
// of the handle goes, the end marker {"index":next,"end":true} follows.
class Channel {
public:
    Channel(std::uint32_t callback, std::shared_ptr<Page> page);
    std::uint32_t id() const;
    void send(const json::Out& message);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// The callback number of a channel reference "__CHANNEL__:<u32>" (an
// optional leading "+"), or none.
std::optional<std::uint32_t> channel_reference(std::string_view text);

// Application-wide state objects, found by type. Registered at start-up,
// read by any thread afterwards.
class AppState {
public:
    template <class T>
    void manage(std::shared_ptr<T> object) {
        std::lock_guard lock(mutex_);
        objects_.insert_or_assign(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(object)));
    }
    template <class T>
    std::shared_ptr<T> find() const {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(std::type_index(typeid(T)));
        return it == objects_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

// What a command body is handed: its arguments already read and checked.
class Invocation {
public:
    Invocation(const Command& command, const json::Value& arguments, std::string label, std::optional<Channel> channel,
               std::shared_ptr<AppState> state)
        : command_(command),
          arguments_(arguments),
          label_(std::move(label)),
          channel_(std::move(channel)),
          state_(std::move(state)) {}

    const Command& command() const { return command_; }
    // The argument sent under `key` (checked against its type), or null.
    const json::Value* argument(std::string_view key) const;
    std::string_view label() const { return label_; }
    // A body's own refusal of argument `key`, in the dispatcher's words:
    // "invalid args `{key}` for command `{name}`: {detail}".
    Answer invalid(std::string_view key, const json::Error& fault) const;
    // The progress channel, for a command that takes one. Dropping it ends it.
    std::optional<Channel>& channel() { return channel_; }

    // A registered state object; its absence is the "state not managed" refusal.
    template <class T>
    std::expected<std::shared_ptr<T>, Answer> state(std::string_view field) const {
        auto found = state_ ? state_->find<T>() : nullptr;
        if (!found) return std::unexpected(state_missing(field));
        return found;
    }

private:
    Answer state_missing(std::string_view field) const;
    const Command& command_;
    const json::Value& arguments_;
    std::string label_;
    std::optional<Channel> channel_;
    std::shared_ptr<AppState> state_;
};

using Body = std::function<Answer(Invocation&)>;

// A command body over one service the application state holds: `f` gets the
// service and the call; without the service the call answers the "state not
// managed" refusal naming `field`.
template <class Service, class F>
Body over_state(std::string field, F f) {
    return [field = std::move(field), f](Invocation& inv) -> Answer {
        auto service = inv.state<Service>(field);
        if (!service) return service.error();
        return f(**service, inv);
    };
}
using Bodies = std::unordered_map<std::string, Body>;

// How a module's bodies reach what they work over when the application keeps
// it in a type the module cannot name (one built above it): through the
// module's own narrow interface.
template <class Interface>
using Reach = std::function<std::expected<std::shared_ptr<Interface>, Answer>(const Invocation&)>;

// The `Service` the application state holds, as the `Interface` it provides;
// without it the call answers the "state not managed" refusal naming `field`.
template <class Service, class Interface>
Reach<Interface> reach_state(std::string field) {
    return [field = std::move(field)](const Invocation& inv) -> std::expected<std::shared_ptr<Interface>, Answer> {
        auto found = ZEV_TRY(inv.state<Service>(field));
        return std::shared_ptr<Interface>(found);
    };
}

// A command body over a reached service: `f` gets the service and the call.
template <class Interface, class F>
Body over_reach(Reach<Interface> reach, F f) {
    return [reach = std::move(reach), f](Invocation& inv) -> Answer {
        auto service = reach(inv);
        if (!service) return service.error();
        return f(**service, inv);
    };
}

// Why a registration was refused.
struct RegistryError {
    enum class Kind : std::uint8_t { not_in_table, registered_twice };
    Kind kind;
    std::string name;

    // "`{name}` is not a command of the table" / "command `{name}` has a body already"
    std::string message() const;
    friend bool operator==(const RegistryError&, const RegistryError&) = default;
};

// The one way the modules hand their command bodies to the dispatcher. Each
// module registers the bodies it owns (`register_bodies(Registry&, ...)`);
// the table stays the single list of commands, so a name it does not hold, or
// one registered a second time, is refused and kept as a fault the start-up
// reports from `take`.
class Registry {
public:
    // Registers `body` as the command `name`'s.
    void add(std::string_view name, Body body);
    // Puts `body` in place of the one `name` has, or as its first: only for
    // what a test run swaps in. A name outside the table is refused.
    void replace(std::string_view name, Body body);
    // The refusals so far, in registration order.
    const std::vector<RegistryError>& faults() const { return faults_; }
    // The bodies registered, or every refusal when there was one.
    std::expected<Bodies, std::vector<RegistryError>> take() &&;

private:
    Bodies bodies_;
    std::vector<RegistryError> faults_;
};
// Runs a task on the worker pool.
using Spawn = std::function<void(std::function<void()>)>;

// Reads the arguments of `command` from `payload` in parameter order, each
// checked against its type (records and enumerations against their
// declarations, `desktop/src/ipc/contract.hpp`): the first refusal, or the
// channel when the command takes one. An absent `Option` argument is none.
std::expected<std::optional<Channel>, Answer> read_arguments(const Command& command, const Payload& payload,
                                                             const std::shared_ptr<Page>& page);

class Dispatcher {
public:
    // `bodies` holds the commands that exist in this build; the others answer
    // that they are not available.
    Dispatcher(Bodies bodies, Spawn spawn, std::shared_ptr<AppState> state);
    bool operator()(Call& call) const;

private:
    struct Shared;
    std::shared_ptr<const Shared> shared_;
};

}  // namespace zev::ipc
