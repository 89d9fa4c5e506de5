#pragma once

// Checking for, downloading and installing signed updates.
//
// On Linux the application carries a small updater of its own in place of a
// webview shell's: the manifest is asked for at the configured endpoint with
// "{{target}}" as "linux" and "{{arch}}" as `uname -m`; the bundle it names is
// a tar.gz holding the new program, streamed with the application's
// User-Agent into an unnamed file of its own, verified against the
// configuration's minisign public key (Ed25519), unpacked beside the
// installed program, swapped in by one rename and started again in place of
// this process.
//
// The manifest: {"version": "2.1.0", "platforms": {"linux-x86_64":
// {"url": "...", "size": 123, "signature": "..."}}}, the size being the
// bundle's length in bytes and the signature the base64 text of a minisign
// signature file for the bundle. The signature's trusted comment names what
// it vouches for, in minisign's tab-separated fields:
// "timestamp:1766131200\tfile:zev-desktop-2.1.0.tar.gz\tversion:2.1.0"; the
// file must be the last part of the bundle's address and the version the
// manifest's, newer than the running one. A 204 answer means nothing newer.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "wire/records.hpp"

namespace zev::update {

// Whether this build checks for a newer one, and where.
struct UpdateChecking {
    struct Checks {
        std::string endpoint;
        friend bool operator==(const Checks&, const Checks&) = default;
    };
    struct DevPinned {
        friend bool operator==(const DevPinned&, const DevPinned&) = default;
    };
    struct DebugBuild {
        friend bool operator==(const DebugBuild&, const DebugBuild&) = default;
    };
    struct NoKey {
        friend bool operator==(const NoKey&, const NoKey&) = default;
    };
    std::variant<Checks, DevPinned, DebugBuild, NoKey> value;
    friend bool operator==(const UpdateChecking&, const UpdateChecking&) = default;
};
wire::UpdateChecking to_wire(const UpdateChecking& checking);

// The configuration holds a key but no usable address.
struct NoEndpoint {};
std::string message(NoEndpoint);

// What a check came to.
struct CheckOutcome {
    struct Available {
        std::string version;
        friend bool operator==(const Available&, const Available&) = default;
    };
    struct UpToDate {
        friend bool operator==(const UpToDate&, const UpToDate&) = default;
    };
    struct CouldNotCheck {
        friend bool operator==(const CouldNotCheck&, const CouldNotCheck&) = default;
    };
    std::variant<Available, UpToDate, CouldNotCheck> value;
    friend bool operator==(const CheckOutcome&, const CheckOutcome&) = default;
};
wire::CheckOutcome to_wire(const CheckOutcome& outcome);
// The payload of "update-checked": {"outcome": {...}}.
nlohmann::ordered_json update_checked(const CheckOutcome& outcome);

// Why an install did not happen.
using InstallRefusal = wire::InstallRefusal;

// What pressing Install came to: restarting, or refused for a reason.
struct Installed {
    std::optional<InstallRefusal> refused;  // none: restarting
    friend bool operator==(const Installed&, const Installed&) = default;
};
wire::Installed to_wire(const Installed& installed);

// Where an install has got to; the payload of "update-progress" is
// {"step": step}.
struct UpdateStep {
    struct Downloading {
        std::uint64_t downloaded = 0;
        std::optional<std::uint64_t> total;
        friend bool operator==(const Downloading&, const Downloading&) = default;
    };
    struct Installing {
        friend bool operator==(const Installing&, const Installing&) = default;
    };
    std::variant<Downloading, Installing> value;
    friend bool operator==(const UpdateStep&, const UpdateStep&) = default;
};
wire::UpdateStep to_wire(const UpdateStep& step);
nlohmann::ordered_json update_progress(const UpdateStep& step);

// A newer build a check found: its version as the manifest states it, and
// what downloading and verifying it takes.
struct Release {
    std::string version;
    std::string url;
    std::uint64_t size = 0;  // the bundle's length in bytes, as the manifest states it
    std::string signature;
    friend bool operator==(const Release&, const Release&) = default;
};

// The most bytes a manifest reply may hold; a longer one is cut off there.
inline constexpr std::size_t manifest_max_bytes = std::size_t{64} * 1024;

// What a release's signature vouches for, read from its trusted comment:
// tab-separated "name:value" fields, of which "file" and "version" are
// taken. Nothing when either is missing, empty or given twice.
struct SignedRelease {
    std::string file;
    std::string version;
    friend bool operator==(const SignedRelease&, const SignedRelease&) = default;
};
std::optional<SignedRelease> read_trusted_comment(std::string_view comment);
// The file a bundle's address names: its last path part, without a query
// or fragment.
std::string bundle_file_name(std::string_view url);
// True when what is signed is `release` as the manifest offers it (its file
// and version) and that version is newer than `current_version`.
bool vouches_for(const SignedRelease& signed_release, const Release& release, std::string_view current_version);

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

// The updater's settings from the configuration's "updater" plugin settings.
struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;
};

// The machine's architecture as `uname -m` names it ("x86_64", "aarch64").
std::string machine_architecture();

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

// Newer-than for version texts "major.minor.patch[-pre][+build]": a
// pre-release sorts before its release; build parts are ignored. Nothing when
// either text is not a version.
std::optional<bool> is_newer(std::string_view candidate, std::string_view current);

// Reads a manifest for this platform ("linux-" and the architecture):
// nothing newer, a newer release, or nothing at all when it does not read
// (a newer release without its address, a size above 0 or its signature).
std::optional<std::optional<Release>> read_manifest(std::string_view body, std::string_view current_version,
                                                    std::string_view architecture);

// What taking the machine for an install takes: waiting for a settling slot,
// then the install mark and the job slot together. The held value gives both
// back when dropped.
class InstallGate {
public:
    virtual ~InstallGate() = default;
    virtual void settle() = 0;
    virtual std::optional<std::shared_ptr<void>> hold() = 0;
};

// Unpacking, swapping and starting the new program.
class Installer {
public:
    virtual ~Installer() = default;
    virtual bool install(const Bundle& bundle) = 0;
    // Starts the installed program in place of this process. False when it
    // could not be started; true when the restart is on its way.
    virtual bool restart() = 0;
};

// Starting a program in place of this process.
class Exec {
public:
    virtual ~Exec() = default;
    // Replaces this process by `program` started with `arguments` (the
    // first being its name); returns only when that failed, with its errno.
    virtual int replace(const std::filesystem::path& program, const std::vector<std::string>& arguments) = 0;
};
// The system's `execv`.
std::shared_ptr<Exec> system_exec();

// Where a restart runs: the shell hands `start` to its main loop's way out,
// which runs it after the exit clean-up; false when `start` came back (the
// new program could not be started and the application runs on).
using WayOut = std::function<bool(const std::function<void()>& start)>;

// The two events of a check and an install, each as its payload record.
using UpdateEvent = std::variant<wire::UpdateChecked, wire::UpdateProgress>;
using Emit = std::function<void(const UpdateEvent& event)>;
using Now = std::function<std::chrono::steady_clock::time_point()>;

// What the build was made as. A build made against a developer machine's
// service pins (the ZEV_DEVELOPER_PINS build option) never checks: it is
// "debug-build" when it carries debug assertions, "dev-pinned" otherwise. A
// build with the production pins checks as its configuration says.
struct BuildConditions {
    bool checks_for_updates = true;
    bool debug_assertions = false;
};
// This build's conditions.
BuildConditions this_build();

// The application-wide updater state.
class Updates {
public:
    // From the configuration's "updater" settings (a JSON object or null),
    // for a build made under `build`.
    static std::expected<Updates, NoEndpoint> make(const nlohmann::json* updater, std::string_view architecture,
                                                   BuildConditions build = {});
    Updates(UpdateChecking checking, std::string pubkey) : checking_(std::move(checking)), pubkey_(std::move(pubkey)) {}
    Updates(Updates&& other) noexcept;

    const UpdateChecking& checking() const { return checking_; }
    const std::string& pubkey() const { return pubkey_; }

    void keep(std::optional<Release> release);
    std::optional<Release> found() const;
    std::shared_ptr<const Bundle> downloaded(std::string_view version) const;
    void keep_downloaded(std::optional<std::pair<std::string, std::shared_ptr<const Bundle>>> pair);
    void mark_begun() { begun_.store(true, std::memory_order_release); }
    bool begun() const { return begun_.load(std::memory_order_acquire); }
    // Keeps the install's holds until the process ends.
    void hold_until_exit(std::shared_ptr<void> held);

private:
    UpdateChecking checking_;
    std::string pubkey_;
    mutable std::mutex found_lock_;
    std::optional<Release> found_;
    mutable std::mutex downloaded_lock_;
    std::optional<std::pair<std::string, std::shared_ptr<const Bundle>>> downloaded_;
    std::atomic<bool> begun_{false};
    std::mutex held_lock_;
    std::vector<std::shared_ptr<void>> held_;
};

// One check: asks the manifest at the endpoint and keeps what it found.
CheckOutcome check(Updates& updates, UpdateHost& host, std::string_view current_version, std::string_view architecture);
// The launch check: after `wait`, unless a check has begun meanwhile; tells
// the page only of an available build.
void check_at_launch(Updates& updates, UpdateHost& host, std::string_view current_version,
                     std::string_view architecture, const std::function<void()>& wait, const Emit& emit);
// The menu's check: tells the page whatever it came to.
void check_on_demand(Updates& updates, UpdateHost& host, std::string_view current_version,
                     std::string_view architecture, const Emit& emit);

// Pressing Install: a bundle is installed only when its signature vouches
// for the found release and for a version newer than `current_version`.
Installed install(Updates& updates, UpdateHost& host, std::string_view current_version, InstallGate& gate,
                  Installer& installer, const Emit& emit, const Now& now);

// The Linux installer: `program` is the installed executable; the bundle
// must hold a regular file of the same name at its top. `arguments` start
// the new program (the first being its name), through `exec` on `way_out`;
// without a way out the restart is made at once.
class ProgramInstaller final : public Installer {
public:
    ProgramInstaller(std::filesystem::path program, std::vector<std::string> arguments,
                     std::shared_ptr<Exec> exec = system_exec(), WayOut way_out = {})
        : program_(std::move(program)),
          arguments_(std::move(arguments)),
          exec_(std::move(exec)),
          way_out_(std::move(way_out)) {}
    bool install(const Bundle& bundle) override;
    // Replaces this process by the installed program on the way out; false
    // when that failed.
    bool restart() override;

private:
    std::filesystem::path program_;
    std::vector<std::string> arguments_;
    std::shared_ptr<Exec> exec_;
    WayOut way_out_;
};

}  // namespace zev::update
