/*
 * Answers an image request by narrowing it step by step: the address is cut to its path, the path
 * parsed into job, key and kind, and the job's directory found under the signed-in login. Only
 * then is the host asked for the bytes, and a step that yields nothing ends in the default
 * response.
 */
#include "desktop/src/scan/thumbs_scheme.hpp"

#include <exception>
#include <iostream>
#include <string>

#include "desktop/src/images/decode.hpp"

namespace zev::scan::thumbs {

using scan_dir::ScanDir;

// The query and fragment go first, so that a "://" or "/" inside them is not taken for the scheme
// or the path. With a scheme but no "//", what follows the colon is the path: "a:b/c" gives "b/c".
std::string_view uri_path(std::string_view uri) {
    if (const std::size_t end = uri.find_first_of("?#"); end != std::string_view::npos) uri = uri.substr(0, end);
    if (const std::size_t scheme = uri.find("://"); scheme != std::string_view::npos) {
        const std::string_view rest = uri.substr(scheme + 3);
        const std::size_t slash = rest.find('/');
        return slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    if (const std::size_t colon = uri.find(':'); colon != std::string_view::npos) return uri.substr(colon + 1);
    return uri;
}

Response served(std::vector<std::uint8_t> bytes) {
    Response response;
    response.status = 200;
    // Must come before the move below, which takes the bytes this test looks at.
    response.headers = {{"Content-Type", images::is_png(bytes) ? "image/png" : "image/jpeg"},
                        {"Cache-Control", "max-age=31536000, immutable"}};
    response.body = std::move(bytes);
    return response;
}

Response answer(std::string_view webview_label, std::string_view uri, SchemeHost& host) {
    if (webview_label == practice_label) return {};
    const auto parsed = images::parse_path(uri_path(uri));
    if (!parsed) return {};
    const auto login = host.whose();
    if (!login) return {};
    const auto dir = ScanDir::of(host.scans_root(), *login, parsed->job);
    if (!dir) return {};
    const std::filesystem::path roster_cache =
        host.rosters_root() / *login / (std::to_string(parsed->job.value) + ".roster");

    // Other kinds of work on this job, like a free slot, let the request through.
    const auto holder = host.slot_kind_for(parsed->job);
    if (holder && (*holder == slot_binding || *holder == slot_folders)) return {};

    try {
        auto bytes = host.on_demand(*dir, roster_cache, parsed->key, parsed->kind);
        if (!bytes) return {};
        return served(std::move(*bytes));
    } catch (const std::exception& e) {
        // A task that failed is an image that is not there; what failed is logged.
        std::cerr << "zev-desktop: thumbnails: " << e.what() << std::endl;
        return {};
    }
}

}  // namespace zev::scan::thumbs
