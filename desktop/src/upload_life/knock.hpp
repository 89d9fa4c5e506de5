#pragma once

// The way back after the platform could not be reached: a watch that wakes
// every 30 s, asks for a run when the machine has slept, and knocks at the
// upload host with a bare connection and TLS handshake when the back-off
// kept by `Runs` allows. An answered knock asks for a run (`WayBack`); an
// unanswered one doubles the back-off. Nothing but the handshake is sent.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <sys/socket.h>

#include "desktop/src/upload_life/runs.hpp"

namespace zev::upload::life {

inline constexpr auto watch_tick = std::chrono::seconds(30);
inline constexpr auto sleep_threshold = std::chrono::seconds(60);
inline constexpr auto knock_timeout = std::chrono::seconds(5);

struct SocketAddress {
    sockaddr_storage address{};
    socklen_t length = 0;
};

// Resolves `host` and `port` to every TCP address it has, in the resolver's
// order; empty when it resolves to none.
std::vector<SocketAddress> resolve(const std::string& host, std::uint16_t port);

// True when a TLS handshake with `host` completes at one of `addresses`,
// tried in order until one answers. The handshake is the transport's, as for every
// other request: the server's certificate must chain to `trusted_pem` (PEM
// certificates; the system's trust store when empty) and name `host`. At
// most 5 s for each address's connection and handshake.
bool handshake_at(const std::string& host, std::uint16_t port, const std::vector<SocketAddress>& addresses,
                  const std::string& trusted_pem = {});

// `handshake_at` every address the host resolves to, with the system's roots.
bool handshake(const std::string& host, std::uint16_t port);

using WallInstant = std::chrono::system_clock::time_point;

// What the watch needs of the application.
struct WatchNeeds {
    std::shared_ptr<Runs> runs;
    std::function<Instant()> monotonic;
    std::function<WallInstant()> wall;
    // Whether this process holds a signed-in session.
    std::function<bool()> holding;
    // The upload host and port to knock at, when there is one.
    std::function<std::optional<std::pair<std::string, std::uint16_t>>()> upload_host;
    // The knock; false on any failure.
    std::function<bool(const std::string&, std::uint16_t)> reachable;
    // Asks for a run (`run_uploads`).
    std::function<void(Occasion)> run;
};

// The watch's state between ticks: the instants of the previous check.
class Watch {
public:
    // Takes both instants now.
    explicit Watch(WatchNeeds needs);
    // One check, made after each 30 s sleep.
    void check();

private:
    WatchNeeds needs_;
    WallInstant wall_;
    Instant monotonic_;
};

// The task body: sleeps a tick, checks, until `stop` is asked (at quit).
// Start it on a thread of its own at setup.
void watch_for_a_way_back(WatchNeeds needs, std::stop_token stop);

}  // namespace zev::upload::life
