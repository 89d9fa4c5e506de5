/*
 * Takes a page's call from arrival to its one answer. `invoke` gives the call to a handler, and a
 * `Dispatcher` used as that handler finds the command in the table, runs it at once or passes it
 * to the pool, and in both cases goes through `Shared::run`: arguments are read and checked, the
 * body runs, the reply is sent. Bodies come from a `Registry`, which collects registration faults
 * until `take`. A `Channel` carries numbered messages to the page while a body works, and its
 * shared state sends the end marker when the last handle goes.
 */
#include "desktop/src/ipc/dispatch.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>

#include "core/support/gcc_diagnostic.hpp"
#include "desktop/src/ipc/contract.hpp"

namespace zev::ipc {
namespace {

constexpr std::string_view channel_prefix = "__CHANNEL__:";

const json::Value& empty_object() {
    static const json::Value empty = json::Value::object({});
    return empty;
}

std::string invalid_args(std::string_view key, std::string_view name, std::string_view detail) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, name, detail);
}

}  // namespace

// The refusal returns true so that `invoke` does not answer a second time. `call.reply` has been
// moved from by then.
Handler fenced(Handler inner) {
    return [inner = std::move(inner)](Call& call) -> bool {
        if (call.label == practice_label) {
            auto reply = std::move(call.reply);
            reply(Answer::refusal(practice_refusal));
            return true;
        }
        return inner(call);
    };
}

// A handler that returns false must leave `call.reply` in place, since it is used right after.
void invoke(const Handler& handler, Call call) {
    if (handler(call)) return;
    call.reply(Answer::refusal(fmt::format("Command {} not found", call.command)));
}

// Shared by the copies of one channel. `next` is the index of the coming message and so also the
// count sent: after messages 0 and 1 the end marker carries index 2. The destructor takes no lock
// because no handle is left to send through.
struct Channel::State {
    std::uint32_t callback;
    std::shared_ptr<Page> page;
    std::mutex mutex;
    std::uint64_t next = 0;

    ~State() {
        if (page) page->run_callback(callback, fmt::format(R"({{"index":{},"end":true}})", next));
    }
};

Channel::Channel(std::uint32_t callback, std::shared_ptr<Page> page) : state_(std::make_shared<State>()) {
    state_->callback = callback;
    state_->page = std::move(page);
}

std::uint32_t Channel::id() const { return state_->callback; }

// The lock is held through `run_callback`, so deliveries reach the page object in index order even
// when several threads send. `run_callback` must therefore not send on the same channel before it
// returns.
void Channel::send(const json::Out& message) {
    std::lock_guard lock(state_->mutex);
    json::Out delivery = json::Out::object();
    delivery["index"] = state_->next++;
    delivery["message"] = message;
    if (state_->page) state_->page->run_callback(state_->callback, json::write_compact(delivery));
}

// "__CHANNEL__:+7" gives 7. A bare prefix, "++7", "-7" and "4294967296", which is one above the
// u32 range, give none.
std::optional<std::uint32_t> channel_reference(std::string_view text) {
    if (!text.starts_with(channel_prefix)) return std::nullopt;
    std::string_view digits = text.substr(channel_prefix.size());
    // `from_chars` accepts no leading plus, so one is removed here.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char ch : digits) {
        if (ch < '0' || ch > '9') return std::nullopt;
    }
    std::uint32_t id = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return id;
}

// Null when the page left out an `Option` argument, the one kind `read_arguments` lets be absent.
const json::Value* Invocation::argument(std::string_view key) const { return arguments_.find(key); }

Answer Invocation::invalid(std::string_view key, const json::Error& fault) const {
    return Answer::refusal(invalid_args(key, command_.name, fault.message()));
}

Answer Invocation::state_missing(std::string_view field) const {
    return Answer::refusal(fmt::format(
        "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command", field,
        command_.name));
}

// gcc 12 does not see that only an engaged std::optional<Channel> destroys a
// channel, and warns that the empty one's shared count is read (its bug 80635).
ZEV_GCC_DIAGNOSTIC(push)
ZEV_GCC_DIAGNOSTIC(ignored "-Wmaybe-uninitialized")
std::expected<std::optional<Channel>, Answer> read_arguments(const Command& command, const Payload& payload,
                                                             const std::shared_ptr<Page>& page) {
    // A refusal that comes after a channel argument was read destroys this channel on return, so
    // the page gets its end marker (index 0) before the refusal.
    std::optional<Channel> channel;
    const auto* value = std::get_if<json::Value>(&payload);
    // JSON that is no object reads as an empty one: `Option` arguments are none and the first
    // other argument is refused as missing.
    const json::Value& object = value && value->is_object() ? *value : empty_object();
    for (const Arg& arg : command.args) {
        // Tested inside the loop, so a command without arguments accepts a bytes payload, while
        // one with arguments refuses it even if they are all `Option`.
        if (!value) {
            return std::unexpected(Answer::refusal(
                invalid_args(arg.key, command.name,
                             fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                         command.name, arg.key))));
        }
        const json::Value* found = object.find(arg.key);
        if (!found) {
            if (arg.type.kind == Type::Kind::option) continue;
            return std::unexpected(Answer::refusal(invalid_args(
                arg.key, command.name, fmt::format("command {} missing required key {}", command.name, arg.key))));
        }
        if (auto fault = contract::check(*found, arg.type, contract::Direction::reading)) {
            return std::unexpected(Answer::refusal(invalid_args(arg.key, command.name, fault->message())));
        }
        if (arg.type.kind == Type::Kind::channel) {
            auto id = channel_reference(found->as_string());
            if (!id) {
                return std::unexpected(Answer::refusal(
                    fmt::format("invalid channel value `{}`, expected a string in the `__CHANNEL__:ID` format",
                                found->as_string())));
            }
            // There is room for one channel per command; a second channel argument would replace
            // the first and thereby end it.
            channel.emplace(*id, page);
        }
    }
    return channel;
}
ZEV_GCC_DIAGNOSTIC(pop)

namespace {

#ifdef NDEBUG
// A constant instead of a conditional call, so `hold_to_declaration` is compiled in release builds
// too.
constexpr bool check_replies = false;
#else
constexpr bool check_replies = true;
#endif

// A reply that does not match its declared type is a writer's fault: in a
// debug or test build it stops the process, naming the command and the
// mismatch, so every test that reaches a writer checks it field by field.
void hold_to_declaration(const Command& command, const Answer& answer) {
    // Refusals are not held to the declared type, nor are commands that declare no reply.
    if (!answer.ok || !command.reply) return;
    // For a `Result` command an ok answer holds the bare success value, so it is compared with the
    // first type argument.
    const Type& declared = command.reply->kind == Type::Kind::result ? command.reply->args[0] : *command.reply;
    auto value = json::parse(answer.json);
    std::string fault;
    if (!value) {
        fault = value.error().message();
    } else if (auto mismatch = contract::check(*value, declared, contract::Direction::writing)) {
        fault = mismatch->message();
    } else {
        return;
    }
    std::fprintf(stderr, "zev-desktop: the reply of `%s` does not match its declared type %s: %s\n  reply: %s\n",
                 command.name.c_str(), declared.spelled().c_str(), fault.c_str(), answer.json.c_str());
    std::abort();
}

}  // namespace

std::string RegistryError::message() const {
    switch (kind) {
        case Kind::not_in_table:
            return fmt::format("`{}` is not a command of the table", name);
        case Kind::registered_twice:
            return fmt::format("command `{}` has a body already", name);
    }
    return {};
}

// On a second registration `emplace` keeps the first body and the name is recorded as a fault.
void Registry::add(std::string_view name, Body body) {
    if (!find_command(name)) {
        faults_.push_back({RegistryError::Kind::not_in_table, std::string(name)});
    } else if (!bodies_.emplace(std::string(name), std::move(body)).second) {
        faults_.push_back({RegistryError::Kind::registered_twice, std::string(name)});
    }
}

// Unlike `add`, an existing body is no fault here.
void Registry::replace(std::string_view name, Body body) {
    if (!find_command(name)) {
        faults_.push_back({RegistryError::Kind::not_in_table, std::string(name)});
        return;
    }
    bodies_.insert_or_assign(std::string(name), std::move(body));
}

// One fault withholds all the bodies. Either way the registry's contents are moved out, hence the
// call on an rvalue.
std::expected<Bodies, std::vector<RegistryError>> Registry::take() && {
    if (!faults_.empty()) return std::unexpected(std::move(faults_));
    return std::move(bodies_);
}

// Held as const by the dispatcher and by its pending tasks, so concurrent runs read `bodies`
// without a lock.
struct Dispatcher::Shared {
    Bodies bodies;
    Spawn spawn;
    std::shared_ptr<AppState> state;

    // Reads the arguments, runs the body, answers.
    void run(const Command& command, Call& call) const {
        // Moved out first, so every path below answers through this one local function.
        auto reply = std::move(call.reply);
        auto channel = read_arguments(command, call.payload, call.page);
        if (!channel) {
            reply(std::move(channel).error());
            return;
        }
        const auto* value = std::get_if<json::Value>(&call.payload);
        const json::Value& arguments = value && value->is_object() ? *value : empty_object();
        // The invocation refers to `command` and to the payload inside `call`; both must outlive
        // it, and a body must not keep it.
        Invocation invocation(command, arguments, call.label, std::move(*channel), state);
        auto body = bodies.find(command.name);
        // The lookup follows argument reading, so bad arguments to a command without a body get
        // the argument refusal, not the "not available" one.
        Answer answer = body == bodies.end()
                            ? Answer::refusal(fmt::format("command {} is not available in this build", command.name))
                            : body->second(invocation);
        // The channel's end marker goes before the answer when the body kept no copy.
        invocation.channel().reset();
        // Checked before the reply goes out, so a mismatch stops the process before the page sees
        // it.
        if (check_replies) hold_to_declaration(command, answer);
        reply(std::move(answer));
    }
};

Dispatcher::Dispatcher(Bodies bodies, Spawn spawn, std::shared_ptr<AppState> state)
    : shared_(std::make_shared<Shared>(Shared{std::move(bodies), std::move(spawn), std::move(state)})) {}

// An unknown name returns false with the call untouched, which lets `invoke` answer it.
bool Dispatcher::operator()(Call& call) const {
    const Command* command = find_command(call.command);
    if (!command) return false;
    if (!command->async) {
        shared_->run(*command, call);
        return true;
    }
    // The task owns the call and a share of the state, so it may outlive this dispatcher.
    // `command` is a plain pointer, so the table entry must stay valid until the task ends.
    shared_->spawn([shared = shared_, command, call = std::move(call)]() mutable { shared->run(*command, call); });
    return true;
}

}  // namespace zev::ipc
