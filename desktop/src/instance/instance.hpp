#pragma once

// One running copy per data directory. The running copy holds an exclusive
// advisory lock on `instance.lock` for its whole life and listens on a
// loopback TCP port published in `instance.port`; a later copy asks it, over
// that port, to bring its main window forward ("focus\n", answered "ok\n")
// and exits.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <cstdint>
#include <string>
#include <system_error>
#include <variant>

namespace zev::instance {

using Clock = std::chrono::steady_clock;

// The held lock: released only when the process ends.
struct Holder {
    std::filesystem::path dir;
    int lock = -1;  // the open, locked `instance.lock`

    // Opens a port on 127.0.0.1, publishes it (through `instance.port.fresh`,
    // five attempts 100 ms apart) and starts the thread "zev-instance", which
    // serves requests with `on_request` until the process ends. The failure's
    // kind otherwise; nothing is retried and the lock stays held.
    std::error_code listen_reading_for(std::function<void()> on_request) const;
};

struct Held {
    Holder holder;
};
struct Forwarded {
    bool answered = false;
};
struct Unlocked {
    std::error_code kind;
};
using Claimed = std::variant<Held, Forwarded, Unlocked>;

// Takes the lock in `dir`, or asks the copy holding it to come forward
// (2 s), or, when the lock cannot be used at all but a port file exists,
// asks for 300 ms. Never fails otherwise.
Claimed claim(const std::filesystem::path& dir);

// Asks the running copy to come forward; true only when it answered "ok\n"
// within `timeout`. Retries every 100 ms, reading the port file afresh.
bool forward(const std::filesystem::path& dir, Clock::duration timeout);

// True when exactly `expected.size()` bytes arrived on `fd` before `deadline`
// and equal `expected`.
bool reads_exactly(int fd, std::string_view expected, Clock::time_point deadline);

// Accepts connections on `listener` forever, one at a time: a request of
// exactly "focus\n" within `timeout` runs `on_request`, then is answered "ok\n".
[[noreturn]] void serve(int listener, Clock::duration timeout, const std::function<void()>& on_request);

// The port number `instance.port` holds: decimal 0 to 65535 with white space
// around it and an optional leading "+"; none for anything else.
std::optional<std::uint16_t> read_port(std::string_view text);

// The stderr lines of the three outcomes.
std::string forwarded_line(const std::filesystem::path& dir, bool answered);
std::string unlocked_line(const std::filesystem::path& dir, std::error_code kind);
std::string unserved_line(std::error_code kind);

}  // namespace zev::instance

namespace zev::instance {

// The application's local data directory, `$XDG_DATA_HOME/app.zev.desktop`
// (an absolute XDG_DATA_HOME only), else `$HOME/.local/share/app.zev.desktop`;
// none when neither resolves.
std::optional<std::filesystem::path> data_directory(const char* xdg_data_home, const char* home);

}  // namespace zev::instance
