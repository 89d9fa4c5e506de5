#pragma once

// Typed events the back end pushes to every window, the constants the page is
// given, and the shell's side of event listening.
//
// An event's name is its payload type's name in kebab-case
// (`ActOnTheSelectedJob` -> "act-on-the-selected-job"); the page's key is the
// type name with its first letter lower-cased. Emitters name the payload
// type only: the registry, filled once at start-up, gives the name.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "core/json/strict.hpp"
#include "desktop/src/ipc/contract.hpp"
#include "desktop/src/ipc/dispatch.hpp"
#include "wire/records.hpp"

namespace zev::ipc {

std::string kebab_case(std::string_view type_name);
std::string page_key(std::string_view type_name);

// Payload types: an event of no payload is a unit type here, sending null;
// every other payload is its generated record.
namespace event {

#define ZEV_UNIT_EVENT(T)                                 \
    struct T {                                            \
        static constexpr std::string_view type_name = #T; \
    }
ZEV_UNIT_EVENT(OpenDiagnostics);
ZEV_UNIT_EVENT(Search);
ZEV_UNIT_EVENT(OpenJob);
ZEV_UNIT_EVENT(ToggleInspector);
ZEV_UNIT_EVENT(QuickLook);
ZEV_UNIT_EVENT(UploadsChanged);
ZEV_UNIT_EVENT(ScanSlotFreed);
ZEV_UNIT_EVENT(PhotosReread);
ZEV_UNIT_EVENT(ShowWelcome);
#undef ZEV_UNIT_EVENT

using wire::ActOnTheSelectedJob;
using wire::FlagFromMenu;
using wire::GroupBy;
using wire::GuideChanged;
using wire::PhotosMenuPressed;
using wire::QuickLookShown;
using wire::ShowUploadedJob;
using wire::TileZoom;
using wire::TipsChanged;
using wire::UpdateChecked;
using wire::UpdateProgress;

// What an event of payload `T` sends.
template <class T>
json::Out payload_of(const T& payload) {
    if constexpr (requires { wire::to_json(payload); })
        return wire::to_json(payload);
    else
        return nullptr;
}

}  // namespace event

// The payload type names of the 20 events, in registration order.
std::span<const std::string_view> event_type_names();

// Payload type -> event name, filled at start-up, read under a shared lock.
class EventRegistry {
public:
    // Refuses a name already present:
    // "Another event with name {name} is already registered!".
    std::optional<std::string> add(std::type_index type, std::string_view type_name);
    std::optional<std::string> name_of(std::type_index type) const;

private:
    mutable std::shared_mutex mutex_;
    std::unordered_map<std::type_index, std::string> names_;
    std::map<std::string, std::type_index, std::less<>> by_name_;
};

// Records every event of the table, in order. Fails only on a repeated name.
std::optional<std::string> register_events(EventRegistry& registry);

// Emits typed events to every window: the registry names the event, the
// payload goes out as JSON, nobody is waited for.
class Events {
public:
    using ToEveryWindow = std::function<void(const std::string& event, const std::string& payload_json)>;
    Events(std::shared_ptr<const EventRegistry> registry, ToEveryWindow deliver)
        : registry_(std::move(registry)), deliver_(std::move(deliver)) {}

    template <class T>
    void emit(const T& payload) const {
        deliver_(name_or_stop(std::type_index(typeid(T)), T::type_name),
                 json::write_compact(event::payload_of(payload)));
    }

private:
    // Emitting an unregistered payload type is a programming fault: the
    // process stops.
    std::string name_or_stop(std::type_index type, std::string_view type_name) const;
    std::shared_ptr<const EventRegistry> registry_;
    ToEveryWindow deliver_;
};

// The shell's event plugin: listeners the pages registered, per webview, and
// the one shell command a page may call ("plugin:event|listen", from the
// windows "main" and "settings"). Every other shell command is refused.
class EventHub {
public:
    struct Delivery {
        std::uint64_t webview;
        std::uint32_t callback;
        std::string record;  // {"event":name,"id":listener,"payload":...}
    };

    bool is_shell_command(std::string_view command) const { return command.starts_with("plugin:"); }
    // Answers a shell command from webview `webview` labelled `label`.
    Answer call(std::string_view command, const json::Value& arguments, std::uint64_t webview, std::string_view label);
    // What emitting `event` to every window delivers, listener by listener.
    std::vector<Delivery> deliveries(std::string_view event, const std::string& payload_json) const;
    // A webview that went away, or loaded a new page, keeps no listeners.
    void forget(std::uint64_t webview);

private:
    struct Listener {
        std::uint64_t webview;
        std::uint32_t id;
        std::uint32_t callback;
        std::string event;
    };
    mutable std::mutex mutex_;
    std::uint32_t next_id_ = 1;
    std::vector<Listener> listeners_;
};

}  // namespace zev::ipc
