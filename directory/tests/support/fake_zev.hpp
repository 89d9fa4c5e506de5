#pragma once

// A loopback fake of the Zev service (cpp-httplib) and a libcurl-free sender
// that reaches it. The fake issues enrolment challenges, checks every signed
// request with the sender's own device key, and answers directory requests
// with a document signed by a test Ed25519 key.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "directory/colleagues/colleagues.hpp"
#include "directory/service/service.hpp"

namespace httplib {
class Server;
}

namespace zev::directory_testing {

using directory::DirectoryClaims;

// The Ed25519 key pair the fake signs directories with (from a fixed seed).
struct TestServiceKey {
    std::array<std::uint8_t, 32> seed{};
    std::array<std::uint8_t, 32> public_key{};
    static TestServiceKey from_seed(std::uint8_t fill);
};

// A document's JSON text in the directory format.
std::string document_text(const DirectoryClaims& claims);
// The signed reply {"document","signature"} for a document text.
std::string signed_reply(const std::string& document, const TestServiceKey& key);

// One mailbox page request that passed the signature check.
struct MailboxAsk {
    std::string provider;
    std::string studio;
    std::string job;
    std::string after;
    std::int64_t sent_at_ms = 0;
    std::string device_id;
};
struct MailboxAnswer {
    int status = 200;
    std::string body;
};
// A row of a mailbox page; its digest is worked out from the bytes unless given.
struct MailboxRow {
    std::string device;
    std::uint64_t generation = 1;
    std::uint64_t batch = 0;
    std::uint64_t start = 0;
    std::string bytes;
    std::optional<std::string> sha256 = std::nullopt;
};
// A page body {"epoch","next","caught_up","rows"} with the bytes in base64url.
std::string mailbox_page(const std::string& epoch, const std::string& next, bool caught_up,
                         const std::vector<MailboxRow>& rows);

class FakeZev {
public:
    FakeZev();
    ~FakeZev();
    FakeZev(const FakeZev&) = delete;
    FakeZev& operator=(const FakeZev&) = delete;

    // "http://127.0.0.1:<port>/"
    std::string base() const;
    const TestServiceKey& key() const { return key_; }

    // What the next directories hold; the device id is the requester's
    // unless `for_device` names another.
    void serve(DirectoryClaims content, std::optional<std::string> for_device = std::nullopt);
    // Stops answering: every later request fails to connect.
    void go_down();

    // How the mailbox answers each signed page request.
    void serve_mailbox(std::function<MailboxAnswer(const MailboxAsk&)> answer);
    // The page requests that verified, in order.
    std::vector<MailboxAsk> mailbox_asks() const;

    std::size_t directory_requests() const { return directory_requests_.load(); }

    // Usage reports: requests are checked against this device's key (its
    // text form); a checked request takes the next scripted reply (status,
    // body), or 200 "{}" once the script is spent.
    void enroll(std::string device_id);
    void script_usage(std::vector<std::pair<int, std::string>> replies);
    // The records of every checked usage request, in order.
    std::vector<std::string> usage_records() const;
    // Why the fake refused requests, in order ("bad_challenge", ...).
    std::vector<std::string> refusals() const;

private:
    TestServiceKey key_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::set<std::string> issued_;
    DirectoryClaims content_;
    std::optional<std::string> for_device_;
    std::vector<std::string> refusals_;
    std::function<MailboxAnswer(const MailboxAsk&)> mailbox_;
    std::vector<MailboxAsk> mailbox_asks_;
    std::string enrolled_;
    std::vector<std::pair<int, std::string>> usage_script_;
    std::vector<std::string> usage_records_;
    std::atomic<std::size_t> directory_requests_{0};
    std::uint64_t next_challenge_ = 1;
};

// Sends requests with cpp-httplib; a request that gets no reply is status 0.
class HttplibSender final : public service::Sender {
public:
    service::Reply send(const service::Request& request) override;
};

}  // namespace zev::directory_testing
