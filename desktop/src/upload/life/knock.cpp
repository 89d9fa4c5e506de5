/*
 * Checks whether a host answers by completing a TLS handshake with it, and decides on a timer when
 * an upload run should start again. A host name becomes a list of addresses; they are tried in
 * order with a bounded connect and a Botan client fed by hand from the socket, until one handshake
 * completes. The watch loop checks once per tick: it compares how far two clocks have run to
 * notice a sleep, and otherwise knocks when the shared run state says one is due. A knock that
 * fails is reported back to that state, while an answered one starts a run.
 */
#include "desktop/src/upload/life/knock.hpp"

#include <botan/auto_rng.h>
#include <botan/certstor_system.h>
#include <botan/credentials_manager.h>
#include <botan/tls_callbacks.h>
#include <botan/tls_client.h>
#include <botan/tls_policy.h>
#include <botan/tls_session_manager.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace zev::upload::life {

// A failed lookup gives an empty list, which handshake_at turns into false. The resolver's order
// is kept, and addresses are tried in that order.
std::vector<SocketAddress> resolve(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    std::vector<SocketAddress> out;
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) return out;
    for (addrinfo* at = found; at; at = at->ai_next) {
        // Keeps the copy below inside the fixed-size sockaddr_storage.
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

constexpr int timeout_ms = static_cast<int>(std::chrono::milliseconds(knock_timeout).count());

// Closes the descriptor on every way out of handshake_one. It is passed by reference, since a copy
// would close the same descriptor twice.
struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

// A TCP connection within the connect timeout, then 5 s read and write
// timeouts; false on any failure.
bool connect_within(Socket& socket, const SocketAddress& to) {
    // Non-blocking, so that connect returns at once and the poll below sets how long to wait,
    // instead of the kernel's own connect timeout.
    socket.fd = ::socket(to.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket.fd < 0) return false;
    if (::connect(socket.fd, reinterpret_cast<const sockaddr*>(&to.address), to.length) != 0) {
        if (errno != EINPROGRESS) return false;
        pollfd wait{socket.fd, POLLOUT, 0};
        // 0 means the time ran out and -1 an error; both count as no connection.
        if (::poll(&wait, 1, timeout_ms) != 1) return false;
        // Writable only means the attempt has ended: a refused connection wakes the poll too, and
        // SO_ERROR tells the two apart.
        int failure = 0;
        socklen_t size = sizeof failure;
        if (::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0 || failure != 0) return false;
    }
    // Back to blocking, because the send and receive timeouts set below need it. Left
    // non-blocking, the first recv would fail with EAGAIN and handshake_one would give up before
    // the server could reply.
    const int flags = ::fcntl(socket.fd, F_GETFL);
    if (flags < 0 || ::fcntl(socket.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return false;
    timeval limit{static_cast<time_t>(knock_timeout.count()), 0};
    return ::setsockopt(socket.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0 &&
           ::setsockopt(socket.fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

// Hands Botan the store to check the server's chain against. The store is borrowed and must
// outlive the client.
class Trust final : public Botan::Credentials_Manager {
public:
    explicit Trust(Botan::Certificate_Store* store) : store_(store) {}
    std::vector<Botan::Certificate_Store*> trusted_certificate_authorities(const std::string&,
                                                                           const std::string&) override {
        return {store_};
    }

private:
    Botan::Certificate_Store* store_;
};

// Carries the client's outgoing bytes to the socket. Callbacks have no way to return an error
// here, so they set `failed`, which handshake_one looks at before each read and once more at the
// end.
class Wire final : public Botan::TLS::Callbacks {
public:
    explicit Wire(int fd) : fd_(fd) {}
    void tls_emit_data(const uint8_t data[], size_t size) override {
        while (size > 0 && !failed) {
            // send may take only part: of 500 bytes with 300 taken, the next turn sends the other
            // 200. MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that
            // would end the process.
            const ssize_t sent = ::send(fd_, data, size, MSG_NOSIGNAL);
            if (sent <= 0) {
                failed = true;
                return;
            }
            data += sent;
            size -= static_cast<size_t>(sent);
        }
    }
    void tls_record_received(uint64_t, const uint8_t[], size_t) override {}
    void tls_alert(Botan::TLS::Alert) override { failed = true; }
    bool tls_session_established(const Botan::TLS::Session&) override { return false; }
    bool failed = false;

private:
    int fd_;
};

// The library's defaults, except that a chain without revocation data is
// accepted, as the HTTPS client accepts it.
class KnockPolicy final : public Botan::TLS::Policy {
public:
    bool require_cert_revocation_info() const override { return false; }
};

// A host must be a DNS name or an address literal to be sent as the server
// name.
bool valid_server_name(const std::string& host) {
    // 253 is the longest a DNS name can be in text form. The colon below lets IPv6 literals
    // through, and the unsigned char parameter keeps isalnum defined for bytes above 127.
    if (host.empty() || host.size() > 253) return false;
    return std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-' || c == ':';
    });
}

bool handshake_one(const std::string& host, std::uint16_t port, const SocketAddress& at,
                   Botan::Certificate_Store& trusted) {
    Socket socket;
    if (!connect_within(socket, at)) return false;
    try {
        // The objects the client works with are declared before it, so they are destroyed after
        // it.
        Wire wire(socket.fd);
        Trust trust(&trusted);
        Botan::AutoSeeded_RNG rng;
        Botan::TLS::Session_Manager_Noop sessions;
        KnockPolicy policy;
        Botan::TLS::Client client(wire, sessions, trust, policy, rng, Botan::TLS::Server_Information(host, port));
        std::uint8_t buffer[16 * 1024];
        while (!client.is_active()) {
            if (wire.failed || client.is_closed()) return false;
            const ssize_t got = ::recv(socket.fd, buffer, sizeof buffer, 0);
            // 0 is a peer that closed and -1 an error or a timeout; neither leaves a handshake to
            // finish.
            if (got <= 0) return false;
            client.received_data(buffer, static_cast<size_t>(got));
        }
        // Answered: the socket closes at once, with no close message.
        return !wire.failed;
    } catch (...) {
        return false;
    }
}

}  // namespace

bool handshake_at(const std::string& host, std::uint16_t port, const std::vector<SocketAddress>& addresses,
                  Botan::Certificate_Store* trusted) {
    if (!valid_server_name(host)) return false;
    std::unique_ptr<Botan::Certificate_Store> system;
    if (!trusted) {
        try {
            // Opened once for all the addresses and owned here until the return; a store passed in
            // stays the caller's.
            system = std::make_unique<Botan::System_Certificate_Store>();
        } catch (...) {
            return false;
        }
        trusted = system.get();
    }
    for (const auto& at : addresses)
        if (handshake_one(host, port, at, *trusted)) return true;
    return false;
}

bool handshake(const std::string& host, std::uint16_t port) {
    return handshake_at(host, port, resolve(host, port));
}

// Both clocks are read through `needs_`, so it must be declared before them in the class. These
// readings are what the first check measures from.
Watch::Watch(WatchNeeds needs) : needs_(std::move(needs)), wall_(needs_.wall()), monotonic_(needs_.monotonic()) {}

void Watch::check() {
    const WallInstant wall = needs_.wall();
    const Instant monotonic = needs_.monotonic();
    // A clock set back would give a negative span, which counts as no time passed.
    const auto wall_ran = std::max(std::chrono::duration_cast<Duration>(wall - wall_), Duration::zero());
    const auto monotonic_ran = std::max(monotonic - monotonic_, Duration::zero());
    // Stored before any return, so each check measures only from the one before and a single sleep
    // is noticed once.
    wall_ = wall;
    monotonic_ = monotonic;
    // If the wall clock ran 600 s and the monotonic one 5 s, the gap of 595 s is held against the
    // threshold. Waking starts a run without a knock.
    if (wall_ran > monotonic_ran && wall_ran - monotonic_ran > sleep_threshold) {
        needs_.run(Occasion::Woke);
        return;
    }
    if (!needs_.runs->knock_due(needs_.holding(), monotonic)) return;
    const auto host = needs_.upload_host();
    if (!host) {
        needs_.runs->unanswered(needs_.monotonic());
        return;
    }
    if (needs_.reachable(host->first, host->second)) {
        needs_.run(Occasion::WayBack);
    } else {
        // The clock is read afresh, since the knock itself may have taken seconds since
        // `monotonic` was read.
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
        lock.unlock();
        watch.check();
        lock.lock();
    }
}

}  // namespace zev::upload::life
