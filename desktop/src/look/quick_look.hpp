#pragma once

// Quick Look over the photos picked on a job's screen. On this desktop the
// page shows them in its own viewer; the back end keeps the order of the
// page's asks (calls travel apart and may overtake one another), decides
// which asks open or close the viewer, and says whether it is up with the
// "quick-look-shown" event, which the page and the File menu follow.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/json/strict.hpp"

namespace zev::look {

// What a press, a pick or a screen closing asks: "toggle" (Space), "follow"
// (the pick moved) or "close" (the pick emptied or the screen leaves).
enum class Look : std::uint8_t { toggle, follow, close };
// A string, or a map whose one key is the word and whose value is null.
json::Result<Look> read_look(const json::Value& v);

// Where an ask stands: the page load that sent it and its place among that
// load's asks (the first is 1).
struct LookAsk {
    std::uint32_t page = 0;
    std::uint32_t seq = 0;
    friend bool operator==(const LookAsk&, const LookAsk&) = default;
};
// {"page":p,"seq":s} (other keys ignored) or [p, s].
json::Result<LookAsk> read_look_ask(const json::Value& v);

// Drops asks a later one has overtaken: a follow only above every accepted
// ask of its load, a toggle or close only above the last accepted toggle or
// close, so a toggle is never lost to a follow that arrived first. A new page
// load starts afresh.
class AskOrder {
public:
    bool accept(LookAsk ask, Look how);

private:
    std::optional<std::uint32_t> page_;
    std::uint32_t highest_ = 0;
    std::uint32_t last_toggle_ = 0;
};

// What an accepted ask does to the viewer.
enum class Act : std::uint8_t { nothing, open, close };
// Up: toggle and close close it; a follow shows the new pick where it is up.
// Not up: only a toggle opens it, from the window in front, with a photo to show.
Act act(bool shown, Look how, std::size_t photos, bool caller_in_front);

}  // namespace zev::look
