/*
 * Gives each event type its page-side name and works out which listening webviews an event goes
 * to. `register_events` fills an `EventRegistry` with kebab-case names and has to run before the
 * first emission, because `Events::name_or_stop` ends the process on a type without a name.
 * `EventHub` records the listeners pages add through `call`, builds one delivery per matching
 * listener, and drops a webview's listeners in `forget`. Registry and hub each guard their tables
 * with their own mutex.
 */
#include "desktop/src/ipc/events.hpp"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>

namespace zev::ipc {

// Puts a hyphen before every capital but a leading one: "TileZoom" becomes "tile-zoom", and a run
// of capitals is split letter by letter, "ABTest" to "a-b-test".
std::string kebab_case(std::string_view type_name) {
    std::string out;
    for (std::size_t i = 0; i < type_name.size(); ++i) {
        // `isupper` and `tolower` are undefined for negative values, which a plain `char` can
        // hold.
        const auto ch = static_cast<unsigned char>(type_name[i]);
        if (std::isupper(ch)) {
            if (i > 0) out.push_back('-');
            out.push_back(static_cast<char>(std::tolower(ch)));
        } else {
            out.push_back(static_cast<char>(ch));
        }
    }
    return out;
}

// Lowers the first letter only: "TileZoom" becomes "tileZoom". An empty name stays empty.
std::string page_key(std::string_view type_name) {
    std::string out(type_name);
    if (!out.empty()) out[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[0])));
    return out;
}

namespace {

template <class... T>
constexpr std::array<std::string_view, sizeof...(T)> names_of() {
    return {T::type_name...};
}

// The order the builder registers them in.
constexpr auto event_names =
    names_of<event::OpenDiagnostics, event::ActOnTheSelectedJob, event::Search, event::OpenJob, event::ToggleInspector,
             event::TileZoom, event::GroupBy, event::FlagFromMenu, event::QuickLook, event::QuickLookShown,
             event::PhotosMenuPressed, event::UpdateChecked, event::UpdateProgress, event::UploadsChanged,
             event::ScanSlotFreed, event::PhotosReread, event::ShowUploadedJob, event::ShowWelcome, event::TipsChanged,
             event::GuideChanged>();

// The fold runs left to right and stops registering at the first fault, which it returns. Types
// before that one stay registered.
template <class... T>
std::optional<std::string> add_all(EventRegistry& registry) {
    std::optional<std::string> fault;
    ((fault = fault ? fault : registry.add(std::type_index(typeid(T)), T::type_name)), ...);
    return fault;
}

}  // namespace

std::span<const std::string_view> event_type_names() { return event_names; }

// Uniqueness is judged on the kebab-case name, so two types whose names convert alike collide and
// the second is refused with nothing changed. One lock covers both maps, which keeps them in step.
std::optional<std::string> EventRegistry::add(std::type_index type, std::string_view type_name) {
    std::unique_lock lock(mutex_);
    std::string name = kebab_case(type_name);
    if (by_name_.contains(name)) return fmt::format("Another event with name {} is already registered!", name);
    // Copies the name, which the next line then moves away.
    by_name_.emplace(name, type);
    names_.insert_or_assign(type, std::move(name));
    return std::nullopt;
}

// Returns a copy, so the result stays valid after the lock is released.
std::optional<std::string> EventRegistry::name_of(std::type_index type) const {
    std::shared_lock lock(mutex_);
    auto it = names_.find(type);
    if (it == names_.end()) return std::nullopt;
    return it->second;
}

// The list repeats `event_names`. A new event belongs in both: left out here it stops the process
// when emitted, left out there it is absent from `event_type_names`.
std::optional<std::string> register_events(EventRegistry& registry) {
    return add_all<event::OpenDiagnostics, event::ActOnTheSelectedJob, event::Search, event::OpenJob,
                   event::ToggleInspector, event::TileZoom, event::GroupBy, event::FlagFromMenu, event::QuickLook,
                   event::QuickLookShown, event::PhotosMenuPressed, event::UpdateChecked, event::UpdateProgress,
                   event::UploadsChanged, event::ScanSlotFreed, event::PhotosReread, event::ShowUploadedJob,
                   event::ShowWelcome, event::TipsChanged, event::GuideChanged>(registry);
}

// Having no registry at all counts as not registered.
std::string Events::name_or_stop(std::type_index type, std::string_view type_name) const {
    auto name = registry_ ? registry_->name_of(type) : std::nullopt;
    if (!name) {
        std::fprintf(stderr, "zev-desktop: the event %.*s was emitted before it was registered\n",
                     static_cast<int>(type_name.size()), type_name.data());
        std::abort();
    }
    return *name;
}

// The only command granted is listen, from the labels "main" and "settings". Checks come before
// the lock, so a refused call uses up no id.
Answer EventHub::call(std::string_view command, const json::Value& arguments, std::uint64_t webview,
                      std::string_view label) {
    const bool granted = command == "plugin:event|listen" && (label == "main" || label == "settings");
    if (!granted) return Answer::refusal(fmt::format("{} not allowed on window `{}`", command, label));
    const json::Value* event = arguments.find("event");
    const json::Value* handler = arguments.find("handler");
    if (!event || !event->is_string()) return Answer::refusal("plugin:event|listen needs an event name");
    // An absent handler is turned into an error with an unused text, so it shares the refusal for
    // one that is no u32.
    auto callback = handler ? json::read_u32(*handler) : std::unexpected(json::Error::custom(""));
    if (!callback) return Answer::refusal("plugin:event|listen needs a handler callback");
    std::lock_guard lock(mutex_);
    // One counter serves all webviews, so listener ids differ across them. Listening twice to an
    // event makes two listeners, and both are delivered to.
    const std::uint32_t id = next_id_++;
    listeners_.push_back(Listener{webview, id, *callback, event->as_string()});
    return Answer::value(id);
}

// Only builds the deliveries, in the order the listeners were added; the caller runs them once the
// lock is released. Names must match exactly, and `payload_json` must be JSON text, since it is
// embedded as a value: {"event":"tile-zoom","id":3,"payload":...}.
std::vector<EventHub::Delivery> EventHub::deliveries(std::string_view event, const std::string& payload_json) const {
    std::vector<Delivery> out;
    std::lock_guard lock(mutex_);
    for (const Listener& l : listeners_) {
        if (l.event != event) continue;
        json::Out record = json::Out::object();
        record["event"] = event;
        record["id"] = l.id;
        record["payload"] = json::Out::parse(payload_json);
        out.push_back(Delivery{l.webview, l.callback, json::write_compact(record)});
    }
    return out;
}

// Removes every listener of the webview. Deliveries already built for it are not withdrawn, and
// its ids are not handed out again.
void EventHub::forget(std::uint64_t webview) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [&](const Listener& l) { return l.webview == webview; });
}

}  // namespace zev::ipc
