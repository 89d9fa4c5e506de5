/*
 * Decides when uploads that had stopped for want of a connection should be asked for again. A loop
 * on its own thread wakes each tick and runs one check, which compares two clocks to notice a
 * sleep and otherwise knocks at the upload host if the back-off allows it. The knock resolves the
 * host and tries its addresses in turn until a TLS handshake completes. Failures are reported to
 * the shared Runs, which spaces out the knocks.
 */
#include "desktop/src/upload_life/knock.hpp"

#include "core/support/gcc_diagnostic.hpp"
#include "net/transport.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace zev::upload::life {

std::vector<SocketAddress> resolve(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver would list each address once per type, and each would be
    // knocked at again.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    std::vector<SocketAddress> out;
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) return out;
    for (addrinfo* at = found; at; at = at->ai_next) {
        // Guards the copy below, whose target holds just a sockaddr_storage.
        if (at->ai_addrlen > sizeof(sockaddr_storage)) continue;
        SocketAddress address;
        std::memcpy(&address.address, at->ai_addr, at->ai_addrlen);
        address.length = at->ai_addrlen;
        out.push_back(address);
    }
    ::freeaddrinfo(found);
    return out;
}

namespace {

// A host must be a DNS name or an address literal to be sent as the server
// name.
bool valid_server_name(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    // The colon admits IPv6 literals, though not bracketed ones. The unsigned char parameter
    // matters: isalnum is undefined for negative values.
    return std::all_of(host.begin(), host.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-' || c == ':'; });
}

// The address as libcurl's resolve entries write it: IPv6 in brackets.
std::optional<std::string> address_text(const SocketAddress& at) {
    char text[INET6_ADDRSTRLEN] = {};
    if (at.address.ss_family == AF_INET && at.length >= sizeof(sockaddr_in)) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&at.address);
        if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) return std::nullopt;
        return std::string(text);
    }
    if (at.address.ss_family == AF_INET6 && at.length >= sizeof(sockaddr_in6)) {
        const auto* in = reinterpret_cast<const sockaddr_in6*>(&at.address);
        if (!::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text)) return std::nullopt;
        // gcc 12 takes the bracket put before the address for a copy of more than 2^63 bytes (its bug 105651).
        ZEV_GCC_DIAGNOSTIC(push)
        ZEV_GCC_DIAGNOSTIC(ignored "-Wrestrict")
        ZEV_GCC_DIAGNOSTIC(ignored "-Wstringop-overflow")
        return "[" + std::string(text) + "]";
        ZEV_GCC_DIAGNOSTIC(pop)
    }
    return std::nullopt;
}

}  // namespace

bool handshake_at(const std::string& host, std::uint16_t port, const std::vector<SocketAddress>& addresses,
                  const std::string& trusted_pem) {
    if (!valid_server_name(host)) return false;
    for (const auto& at : addresses) {
        const auto address = address_text(at);
        // An address of another family has no text and is skipped. The timeout applies per
        // address, so three silent ones can hold the caller for 15 s.
        if (address && net::tls_handshake(host, port, *address, trusted_pem, knock_timeout)) return true;
    }
    return false;
}

bool handshake(const std::string& host, std::uint16_t port) { return handshake_at(host, port, resolve(host, port)); }

// The clocks are read through needs_, not the moved-from parameter; this relies on needs_ being
// declared before the two instants.
Watch::Watch(WatchNeeds needs) : needs_(std::move(needs)), wall_(needs_.wall()), monotonic_(needs_.monotonic()) {}

void Watch::check() {
    const WallInstant wall = needs_.wall();
    const Instant monotonic = needs_.monotonic();
    // A wall clock set back gives a negative span, which is clamped to zero and so never looks
    // like a sleep.
    const auto wall_ran = std::max(std::chrono::duration_cast<Duration>(wall - wall_), Duration::zero());
    const auto monotonic_ran = std::max(monotonic - monotonic_, Duration::zero());
    // Stored before any return, so one sleep is reported once and not again at the next tick.
    wall_ = wall;
    monotonic_ = monotonic;
    // With 330 s on the wall clock and 30 s on the monotonic one, the gap of 300 s exceeds the
    // threshold and counts as a sleep; a gap of exactly 60 s does not. Setting the wall clock
    // forward by more than that looks the same.
    if (wall_ran > monotonic_ran && wall_ran - monotonic_ran > sleep_threshold) {
        needs_.run(Occasion::Woke);
        return;
    }
    if (!needs_.runs->knock_due(needs_.holding(), monotonic)) return;
    const auto host = needs_.upload_host();
    if (!host) {
        // Having no host counts as an unanswered knock, so the back-off applies here too.
        needs_.runs->unanswered(needs_.monotonic());
        return;
    }
    if (needs_.reachable(host->first, host->second)) {
        needs_.run(Occasion::WayBack);
    } else {
        // The clock is read again because the knock may have taken many seconds; the back-off
        // counts from its end.
        needs_.runs->unanswered(needs_.monotonic());
    }
}

void watch_for_a_way_back(WatchNeeds needs, std::stop_token stop) {
    Watch watch(std::move(needs));
    std::mutex mutex;
    std::condition_variable_any asked;
    std::unique_lock lock(mutex);
    // The first check comes a tick after start, never at once.
    for (;;) {
        // Sleeps a tick, or less when a stop is asked.
        asked.wait_for(lock, stop, watch_tick, [] { return false; });
        if (stop.stop_requested()) return;
        // The mutex guards no data and exists for the wait. A stop asked during a check takes
        // effect once that check returns.
        lock.unlock();
        watch.check();
        lock.lock();
    }
}

}  // namespace zev::upload::life
