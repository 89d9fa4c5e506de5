#pragma once

// The application's one HTTP transport, over libcurl. Two clients, each with
// its own pool of connections: the short client (30 s for a whole exchange,
// HTTP/2 or HTTP/1.1 as the server picks; the single-shot token grants
// HTTP/1.1 only) for platform requests, token grants and service requests,
// and the upload client (3600 s, HTTP/1.1 only) for photo uploads. Neither
// follows redirects: a 3xx comes back as a reply.
// No request leaves more than once: where a reused connection dies before
// any byte of the answer, the exchange fails (status 0, nothing, or
// outcome-unknown) rather than being sent again on its own.
// Plain http is allowed only to loopback hosts (127.0.0.1, ::1, localhost);
// everything else must be https, verified against the system's trust store.
//
// A reply's body is text, decoded from the charset the reply declares; a
// body that is not text in it, or in a charset this client does not know,
// comes back empty with the reply's status and headers.
//
// Every call blocks until its exchange ends; any number may run at once from
// any threads. Network failures never escape: each operation reports them
// in its own shape (status 0, nothing, or a SendFailure).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "provider/wire.hpp"

namespace zev::net {

// The most reply bytes any request takes in: the platform's JSON replies
// (account, jobs, roster and album pages, upload answers) and the Zev
// service's replies are all far below it. A reply that runs past it is cut
// off there and fails.
inline constexpr std::size_t reply_max_bytes = std::size_t{8} << 20;

struct TransportLimits {
    std::chrono::milliseconds short_total{30'000};
    std::chrono::milliseconds upload_total{3'600'000};
    std::size_t reply_max = reply_max_bytes;  // both clients
};

// A status and the reply body read whole.
struct Answer {
    std::uint16_t status = 0;
    std::string body;
    friend bool operator==(const Answer&, const Answer&) = default;
};

// Why `perform` has no answer: the exchange failed (not formed, no
// connection, out of time, a redirect, a body that broke off), or the reply
// ran past the reply limit and was cut off.
enum class ExchangeFault : std::uint8_t { failed, too_large };
std::string message(ExchangeFault fault);

// Why a single-shot request has no answer: it surely never reached the
// server, or it may have.
enum class SendFailure : std::uint8_t { never_sent, outcome_unknown };

// A body streamed chunk by chunk, which may fail while streaming.
class StreamedBody {
public:
    virtual ~StreamedBody() = default;
    virtual std::string content_type() const = 0;
    virtual std::uint64_t length() const = 0;
    // Fills `into` with the next bytes: how many (0 at the end), or nothing
    // when the body failed.
    virtual std::optional<std::size_t> read(std::span<char> into) = 0;
};

// Where a download's body goes, a chunk at a time.
class DownloadSink {
public:
    virtual ~DownloadSink() = default;
    // Keeps the next bytes; `stated` is the body's length as the server
    // stated it, when it stated one. False when they could not be kept.
    virtual bool take(std::string_view bytes, std::optional<std::uint64_t> stated) = 0;
};

// Readies libcurl once for the whole process, its memory handed out by
// functions that wipe every block it frees. Called before any libcurl use.
void http_library_init();

class Transport {
public:
    // "zev-desktop could not build its network client: {}" when either client
    // cannot be made. Servers' certificates must chain to `trusted_pem` (PEM
    // certificates) when it is given, else to the system's trust store.
    static std::expected<Transport, std::string> make(std::string user_agent, TransportLimits limits = {},
                                                      std::string trusted_pem = {});

    // GET (get set) or POST on the short client, the body always attached.
    // Failed when the request cannot be formed, the exchange fails or runs
    // out of time, the status is 300 to 399, or the body does not arrive
    // whole; too large when the body runs past the reply limit.
    std::expected<Answer, ExchangeFault> perform(bool get, std::string_view url, const provider::HeaderPairs& headers,
                                                 std::string_view body) const;
    // Exactly one request, as HTTP/1.1, on a fresh connection that is closed
    // afterwards, so nothing is ever sent twice. Every status but 300 to 399
    // is answered; a redirect, like any doubt after the request may have
    // left, is outcome-unknown, a reply cut off at the reply limit included;
    // a refused or failed connection, or a request that could not be formed,
    // is never-sent.
    std::expected<Answer, SendFailure> send_once(bool get, std::string_view url, const provider::HeaderPairs& headers,
                                                 std::string_view body) const;
    // A platform request on the short client: its method, URL, header pairs
    // in order and body only when it has one. Never fails: any failure, a
    // reply cut off at the reply limit included, is status 0 with no headers
    // and an empty body; every status is passed on.
    provider::ProviderReply fetch(const provider::ProviderRequest& request) const;
    // A photo upload on the upload client: POST to `url` with the header
    // pairs, then "Content-Type" and "Content-Length" from the body, then the
    // body streamed. A content type holding a control byte fails before
    // anything is sent. `stop`, polled while the exchange runs, ends it early
    // when it answers true. Failures, a reply cut off at the reply limit
    // included, are status 0.
    provider::ProviderReply post(std::string_view url, const provider::HeaderPairs& headers, StreamedBody& body,
                                 const std::function<bool()>& stop = {}) const;
    // A GET on the upload client whose body, from a 2xx answer only, is
    // streamed into `into`; no other answer's body is read. Failed when the
    // request cannot be formed, the connection is not made within 30 s, the
    // exchange fails or runs out of time, the body stalls below 1 byte a
    // second for a minute or does not arrive whole, `into` refuses a chunk,
    // or the status is not 2xx; too large as soon as the body runs past
    // `max` bytes.
    std::expected<void, ExchangeFault> download(std::string_view url, const provider::HeaderPairs& headers,
                                                std::uint64_t max, DownloadSink& into) const;

    struct Client;

private:
    Transport(std::shared_ptr<Client> short_client, std::shared_ptr<Client> upload_client)
        : short_(std::move(short_client)), upload_(std::move(upload_client)) {}
    std::shared_ptr<Client> short_;
    std::shared_ptr<Client> upload_;
};

// A bare connection and TLS handshake with `host` at `port`, made at
// `address` alone (an address literal, IPv6 in brackets) on a connection of
// its own: nothing is sent after the handshake and the connection is closed
// at once. True when it completes within `within`. The server's certificate
// must chain to `trusted_pem` (PEM certificates; the system's trust store
// when empty) and name `host`.
bool tls_handshake(std::string_view host, std::uint16_t port, std::string_view address, std::string_view trusted_pem,
                   std::chrono::milliseconds within);

}  // namespace zev::net
