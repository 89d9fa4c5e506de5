/*
 * Turns a journal's one-line hand-on record into a DrainState. The file is loaded under a size
 * bound, then the parser cuts the line at its tabs and takes the fields strictly left to right,
 * because the version and the route decide how many more must follow. The result is whole or
 * nothing: a field that does not fit yields a separate Unreadable state, not the partly filled
 * one.
 */
#include "store/drain/drain_state.hpp"

#include <charconv>
#include <vector>

#include "store/fs/files.hpp"

namespace zev::drain {

namespace {

template <class T>
std::optional<T> number(std::string_view text) {
    // from_chars accepts no leading plus, so one is dropped here: "+7" gives 7, while "++7" and
    // "+" give nothing.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || (std::is_unsigned_v<T> && text.front() == '-')) return std::nullopt;
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the field: "12x" stops at the x, and a value too large for T sets ec.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

DrainState parse_drain_state(std::string_view text) {
    DrainState unreadable;
    unreadable.state = DrainState::State::Unreadable;
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        std::size_t tab = text.find('\t', start);
        // Empty fields are kept, so a trailing tab adds one more field and is refused by the count
        // at the end.
        fields.push_back(text.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    DrainState out;
    out.state = DrainState::State::Read;
    std::size_t at = 0;
    auto next = [&]() -> std::optional<std::string_view> {
        if (at >= fields.size()) return std::nullopt;
        return fields[at++];
    };
    auto kind = next();
    if (!kind || *kind != "zev.drain") return unreadable;
    auto version = next();
    auto v = version ? number<std::uint32_t>(*version) : std::nullopt;
    if (!v || (*v != 2 && *v != 3)) return unreadable;
    out.version = *v;
    auto handed = next();
    auto h = handed ? number<std::uint64_t>(*handed) : std::nullopt;
    if (!h) return unreadable;
    out.handed = *h;
    auto instant = next();
    if (!instant) return unreadable;
    if (*instant != "none") {
        auto i = number<std::int64_t>(*instant);
        if (!i) return unreadable;
        out.instant = *i;
    }
    // Version 2 goes straight on to the route. In version 3, the fields zev.drain, 3, 120, none,
    // 7, relay, abc, 90 give handed 120, no instant, extra 7, relay "abc" and count 90.
    if (out.version == 3) {
        auto extra = next();
        if (!extra) return unreadable;
        if (*extra != "none") {
            auto e = number<std::uint64_t>(*extra);
            if (!e) return unreadable;
            out.extra = *e;
        }
    }
    auto route = next();
    if (!route) return unreadable;
    if (*route == "none") {
        out.route = DrainState::Route::None;
    } else if (*route == "relay") {
        auto relay = next();
        auto count = next();
        auto c = count ? number<std::uint64_t>(*count) : std::nullopt;
        if (!relay || relay->empty() || !c) return unreadable;
        out.route = DrainState::Route::Relay;
        out.relay = std::string(*relay);
        out.count = *c;
    } else if (*route == "handoff") {
        auto count = next();
        auto c = count ? number<std::uint64_t>(*count) : std::nullopt;
        if (!c) return unreadable;
        out.route = DrainState::Route::Handoff;
        out.count = *c;
    } else {
        return unreadable;
    }
    if (at != fields.size()) return unreadable;
    return out;
}

DrainState read_drain_state(const std::filesystem::path& journal_directory) {
    auto text = fs::read_whole(journal_directory / "drain.state", 64 * 1024);
    if (!text) {
        // A missing directory also ends in ENOENT and so counts as Absent; a file over 65536 bytes
        // is Unreadable.
        if (text.error().fault == fs::ReadFault::io && text.error().io.not_found()) return DrainState{};
        DrainState unreadable;
        unreadable.state = DrainState::State::Unreadable;
        return unreadable;
    }
    return parse_drain_state(*text);
}

}  // namespace zev::drain
