#pragma once

// The `zev-thumb` scheme's answer to one request, as a plain function from the
// requesting webview and address to a response. Registering it with the
// webview shell, and running it off the webview's thread, is the shell's.
//
// Every refusal and failure is the default answer, 404 with no headers and an
// empty body; no error text reaches the webview. A served image is 200 with
// its content type and a year-long immutable cache header.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/domain/ids.hpp"
#include "desktop/src/images/names.hpp"
#include "desktop/src/scan/disk.hpp"

namespace zev::scan::thumbs {

// The kinds of image the scheme serves.
using images::Kind;

struct Response {
    std::uint16_t status = 404;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
    friend bool operator==(const Response&, const Response&) = default;
};

// What answering a request needs of the rest of the application.
class SchemeHost {
public:
    virtual ~SchemeHost() = default;
    // The signed-in login whose folders the application works on, or none.
    virtual std::optional<std::string> whose() = 0;
    // The data layout's `Scans` and `Rosters` folders.
    virtual std::filesystem::path scans_root() const = 0;
    virtual std::filesystem::path rosters_root() const = 0;
    // The kind of work holding the machine's job slot for this job, read under
    // the slot's lock and released before returning; none when the slot is
    // free or held for another job.
    virtual std::optional<std::uint8_t> slot_kind_for(JobId job) = 0;
    // The on-demand image: its bytes, made first where it is missing and may
    // be made, or none. Runs file work; the caller is off the webview thread.
    virtual std::optional<std::vector<std::uint8_t>> on_demand(const scan_dir::ScanDir& dir,
                                                               const std::filesystem::path& roster_cache,
                                                               std::string_view key, Kind kind) = 0;
};

// Slot kinds during which a job's images are not read: binding, unbinding or
// cancelling a scan (1); removing or reviewing a source folder, setting aside
// an upload record, ending a job (2).
inline constexpr std::uint8_t slot_binding = 1;
inline constexpr std::uint8_t slot_folders = 2;

// The webview of the practice window, which is never served images.
inline constexpr std::string_view practice_label = "practice";

// The path of a request URI without query or fragment; empty when it has none.
std::string_view uri_path(std::string_view uri);

// 200 with "Content-Type" ("image/png" for bytes that begin with the PNG
// signature, else "image/jpeg") and "Cache-Control: max-age=31536000,
// immutable".
Response served(std::vector<std::uint8_t> bytes);

Response answer(std::string_view webview_label, std::string_view uri, SchemeHost& host);

}  // namespace zev::scan::thumbs
