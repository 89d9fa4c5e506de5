/*
 * Builds the User-Agent text from a sender and a version. The visit over the sender's kind yields
 * the product name and, as a side effect, fills a list of platform words; the contacts go last and
 * the list is joined into the bracketed comment. Free text from the caller must pass is_http_token
 * first, while OS versions are built from integers and need no check.
 */
#include "core/user_agent/user_agent.hpp"

#include <fmt/format.h>

#include <vector>

namespace zev::user_agent {

std::string OsVersion::text() const {
    // 17.4.0 gives "17.4", and 17.4.1 gives "17.4.1".
    if (patch == 0) return fmt::format("{}.{}", major, minor);
    return fmt::format("{}.{}.{}", major, minor, patch);
}

bool is_http_token(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        // Plain ranges keep the locale out of it; bytes outside ASCII match neither test and fail.
        bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && std::string_view("!#$%&'*+-.^_|~`").find(c) == std::string_view::npos) return false;
    }
    return true;
}

namespace {

// Joins lambdas into one visitor; with no catch-all arm, a new variant alternative will not
// compile until it is handled.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace

UserAgent UserAgent::make(const Sender& sender, std::string_view version) {
    std::vector<std::string> parts;
    std::string_view product = std::visit(
        Overloaded{
            [&](const Sender::Ios& ios) -> std::string_view {
                parts.push_back("iOS " + ios.version.text());
                return "Zev-iOS";
            },
            [&](const Sender::Android& android) -> std::string_view {
                // "14" gives "Android 14"; "14 beta" holds a space, so only "Android" stays.
                parts.push_back(is_http_token(android.release) ? "Android " + android.release : "Android");
                return "Zev-Android";
            },
            [&](const Sender::Desktop& desktop) -> std::string_view {
                std::visit(Overloaded{
                               [&](const Sender::MacOs& mac) { parts.push_back("macOS " + mac.version.text()); },
                               [&](const Sender::Windows& win) { parts.push_back("Windows " + win.version.text()); },
                               [&](const Sender::OtherSystem& other) {
                                   if (is_http_token(other.name)) parts.push_back(other.name);
                               },
                           },
                           desktop.system);
                if (is_http_token(desktop.architecture)) parts.push_back(desktop.architecture);
                return "Zev-Desktop";
            },
            [](const Sender::Backend&) -> std::string_view { return "zev-backend"; },
            [](const Sender::Console&) -> std::string_view { return "zev-console"; },
            [](const Sender::CommandLine&) -> std::string_view { return "zev-cli"; },
        },
        sender.kind);
    parts.push_back(fmt::format("+{}", user_agent_contact_url));
    parts.emplace_back(user_agent_contact_email);
    // Tokens cannot contain brackets or semicolons, so no caller's text can end the comment early
    // or split a part.
    std::string comment = fmt::format("{}", fmt::join(parts, "; "));
    if (is_http_token(version)) return UserAgent(fmt::format("{}/{} ({})", product, version, comment));
    return UserAgent(fmt::format("{} ({})", product, comment));
}

}  // namespace zev::user_agent
