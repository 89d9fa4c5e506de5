/*
 * Builds the practice window's texts and judges where it may go, using pure functions with no
 * shared state. `address` passes each value through `form_encoded`, so an "&" or "#" inside a name
 * can't split the hash. `navigation` looks for the same "practice&" that `address` writes, so the
 * two must change together.
 */
#include "desktop/src/onboarding/practice.hpp"

#include <fmt/format.h>

#include "wire/records.hpp"

namespace zev::onboarding::practice {

std::string form_encoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // `char` may be signed; without the cast, bytes from 0x80 up could be negative and print
        // wrongly as hex.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '*' || byte == '-' || byte == '.' || byte == '_';
        if (plain) {
            out += c;
        } else if (byte == ' ') {
            // A literal "+" is not in the plain set and becomes "%2B", so it stays distinct from a
            // space.
            out += '+';
        } else {
            out += fmt::format("%{:02X}", byte);
        }
    }
    return out;
}

std::string address(std::string_view platform, std::string_view noun, std::string_view nouns_json) {
    return "index.html#practice&platform=" + form_encoded(platform) + "&noun=" + form_encoded(noun) +
           "&nouns=" + form_encoded(nouns_json);
}

std::string symbols_script(const std::map<std::string, look::Symbol>& drawn) {
    // Starting from an explicit object makes an empty map print as "{}".
    json::Out map = json::Out::object();
    for (const auto& [name, symbol] : drawn) map[name] = wire::to_json(symbol);
    return "window.__ZEV_PRACTICE_SYMBOLS__ = { pointSize: 32, drawn: " + json::write_compact(map) + " };";
}

std::string colours_script(const std::optional<json::Out>& colours) {
    return "window.zevPracticeColors = " + (colours ? json::write_compact(*colours) : std::string("null")) + ";";
}

Navigation navigation(std::string_view target, std::string_view origin) {
    // The sentinels are compared first and whole; they hold no "#", so the checks below would
    // refuse them.
    if (target == exit_address) return Navigation::exit;
    if (target == finished_address) return Navigation::finished;
    const std::size_t hash = target.find('#');
    if (hash == std::string_view::npos) return Navigation::refuse;
    const std::string_view fragment = target.substr(hash + 1);
    const std::string_view before = target.substr(0, hash);
    // The text before the first "#" must be this page exactly, or go on with "?". The size test
    // guards the index that follows it, and "index.htmlx" is refused because its next character is
    // "x".
    const std::string page = std::string(origin) + "/index.html";
    // The page itself, with or without a query.
    if (before != page && !(before.starts_with(page) && before.size() > page.size() && before[page.size()] == '?'))
        return Navigation::refuse;
    // "practice&" is 9 characters, so it passes with nothing after it, while "practice" alone, at
    // 8, is refused.
    if (fragment.size() < 9 || !fragment.starts_with("practice&")) return Navigation::refuse;
    return Navigation::allow;
}

}  // namespace zev::onboarding::practice
