#pragma once

// The update host: the manifest and the bundle it names, asked for over the
// application's transport, and the file a bundle is downloaded into.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zev::update {

// The most bytes a manifest reply may hold; a longer one is cut off there.
inline constexpr std::size_t manifest_max_bytes = std::size_t{64} * 1024;

// A downloaded bundle: an unnamed file of its own, gone with its last
// holder, so nothing of it is left on disk after a crash.
class Bundle {
public:
    // An empty bundle file in `dir`; nothing when none can be made there.
    static std::shared_ptr<Bundle> make(const std::filesystem::path& dir);
    // In the system's temporary folder.
    static std::shared_ptr<Bundle> make();
    ~Bundle();
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    // Adds `bytes` at the end; false when they could not all be written.
    bool append(std::string_view bytes);
    std::uint64_t size() const { return size_; }
    // Up to `into.size()` bytes from `offset`: how many (0 at the end), or
    // nothing when reading failed. Any number of readers may read at once.
    std::optional<std::size_t> read_at(std::uint64_t offset, std::span<char> into) const;

private:
    explicit Bundle(int fd) : fd_(fd) {}
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// The User-Agent header set of every updater request; nothing when the text
// is not a valid header value (a byte below 32 other than tab, or 127).
std::optional<std::vector<std::pair<std::string, std::string>>> updater_headers(std::string_view user_agent);
// The start-up failure when the User-Agent is refused.
inline constexpr std::string_view updater_header_fault = "updater: failed to parse header value";

// Why a request of the updater came to nothing: the exchange failed (no
// connection, an error status for a download, a body that broke off or
// fell short), or the reply ran past what its reader may take.
enum class HostFault : std::uint8_t { failed, too_large };
std::string message(HostFault fault);

// The requests of the updater: the manifest and the bundle. The bundle's
// chunk callback receives each chunk's length and the total the server
// stated, if it stated a whole number.
class UpdateHost {
public:
    virtual ~UpdateHost() = default;
    struct Reply {
        std::uint16_t status = 0;
        std::string body;
    };
    // The manifest, of at most `manifest_max_bytes`.
    virtual std::expected<Reply, HostFault> get(const std::string& url) = 0;
    // Streams the body of a 2xx answer into `into`: exactly `size` bytes,
    // too large as soon as it runs past them.
    virtual std::expected<void, HostFault> download(
        const std::string& url, std::uint64_t size, Bundle& into,
        const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& on_chunk) = 0;
};

// How long the updater's requests may take, whole: the manifest check as
// long as the platform's short requests, the bundle as long as a photo's
// upload. A request still running then has failed.
struct HostLimits {
    std::chrono::milliseconds check_total{30'000};
    std::chrono::milliseconds download_total{3'600'000};
};

// The HTTP host over libcurl, every request carrying `headers`. Plain http
// only to loopback hosts. Besides `limits`, a request whose body stalls below
// 1 byte a second for a minute fails.
std::unique_ptr<UpdateHost> make_http_host(std::vector<std::pair<std::string, std::string>> headers,
                                           HostLimits limits = {});

}  // namespace zev::update
