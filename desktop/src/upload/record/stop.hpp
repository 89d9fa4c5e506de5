#pragma once

// A stop as the upload record stores it: the photographer's remedy (tag
// "remedy", six names) and the stored cause (tag "cause", seventeen names).
// Both are objects whose tag comes first, followed by the variant's own keys
// in declared order. A reader takes the keys in any order, ignores keys it
// does not know, and needs each of the variant's own keys exactly once.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/strict.hpp"

namespace zev::upload::ledger {

// What the photographer can do about a stop.
struct Remedy {
    enum class Kind : std::uint8_t { free_space, sign_in_again, download_again, try_later, contact_support,
                                     album_for_everyone };
    Kind kind = Kind::try_later;
    std::uint64_t needed = 0;          // free_space
    std::uint64_t free = 0;            // free_space
    std::vector<std::string> albums;  // album_for_everyone

    static Remedy free_space(std::uint64_t needed, std::uint64_t free) { return {Kind::free_space, needed, free, {}}; }
    static Remedy album_for_everyone(std::vector<std::string> albums) {
        return {Kind::album_for_everyone, 0, 0, std::move(albums)};
    }
    static Remedy plain(Kind kind) { return {kind, 0, 0, {}}; }
    friend bool operator==(const Remedy&, const Remedy&) = default;
};

// A stop in its stored and shown form.
struct StopCause {
    enum class Kind : std::uint8_t {
        not_kept, not_this_job, ledger_unreadable, ledger_not_kept, no_room, job_not_found, album_not_found,
        into_album_for_everyone, album_not_made, album_will_not_list, passwords_changed, refused, faulted, no_stop,
        login_refused, unreachable, queue_not_kept,
    };
    Kind kind = Kind::no_stop;
    // "why" (ledger_not_kept, queue_not_kept), "error" (album_not_made,
    // refused), "album" (album_will_not_list) or "password" (passwords_changed).
    std::string text;
    std::uint64_t needed = 0;          // no_room
    std::uint64_t free = 0;            // no_room
    std::vector<std::string> albums;  // into_album_for_everyone
    std::uint16_t status = 0;          // faulted

    static StopCause plain(Kind kind) { return StopCause{kind, {}, 0, 0, {}, 0}; }
    static StopCause with_text(Kind kind, std::string text) { return StopCause{kind, std::move(text), 0, 0, {}, 0}; }
    static StopCause no_room(std::uint64_t needed, std::uint64_t free) {
        return StopCause{Kind::no_room, {}, needed, free, {}, 0};
    }
    static StopCause into_album_for_everyone(std::vector<std::string> albums) {
        return StopCause{Kind::into_album_for_everyone, {}, 0, 0, std::move(albums), 0};
    }
    static StopCause faulted(std::uint16_t status) { return StopCause{Kind::faulted, {}, 0, 0, {}, status}; }
    friend bool operator==(const StopCause&, const StopCause&) = default;
};

std::string_view remedy_name(Remedy::Kind kind);
std::string_view cause_name(StopCause::Kind kind);

// Reads the tag of an object tagged by `tag`: the object must carry the tag
// once, naming one of `names`; answers the name's index. `what` names the
// type in the invalid-type message ("internally tagged enum {what}").
json::Result<std::size_t> read_tag(const json::Value& v, std::string_view tag, std::span<const std::string_view> names,
                                   std::string_view what);

json::Out write_remedy(const Remedy& remedy);
json::Out write_cause(const StopCause& cause);
json::Result<Remedy> read_remedy(const json::Value& v);
json::Result<StopCause> read_cause(const json::Value& v);

}  // namespace zev::upload::ledger
