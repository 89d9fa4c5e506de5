/*
 * Runs a loopback HTTP server that plays the Zev service for tests, with a small client,
 * HttplibSender, to reach it. A challenge handed out by /enroll/challenge is held in issued_ and
 * spent by one /directory or /license/usage request, whose signature is then checked; mailbox
 * requests carry their signature in headers and need no challenge. The server answers on its own
 * threads while the test sets content and reads records from another, so the state they share is
 * guarded by mutex_. Each refusal is recorded by its code before it is sent.
 */
#include "directory/tests/support/fake_zev.hpp"

#include <stdexcept>
#include <botan/auto_rng.h>
#include <botan/ed25519.h>
#include <botan/hash.h>
#include <botan/hex.h>
#include <botan/pubkey.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>

#include "core/text/sha256.hpp"
#include "core/json/strict.hpp"
#include "core/json/tests/support/repeated_key.hpp"
#include "directory/device/device.hpp"
#include "core/support/tests/support/spin.hpp"

namespace zev::directory_testing {
namespace {

json::Out write_member(const directory::Member& m) {
    json::Out out = json::Out::object();
    out["person_id"] = m.person.text;
    out["display_name"] = m.display_name;
    // A member who was not removed still gets the key, with null as its value.
    out["removed_at_ms"] = m.removed_at_ms ? json::Out(*m.removed_at_ms) : json::Out(nullptr);
    return out;
}

// The code is pasted into the JSON without escaping, so it must hold no quotes or backslashes.
void refuse(httplib::Response& res, int status, const std::string& code) {
    res.status = status;
    res.set_content(R"({"error":")" + code + "\"}", "application/json");
}

// Whether the request carries the service's JSON headers as the service
// reads them: Accept "application/json" once, and on a POST Content-Type
// "application/json" once.
bool json_headers_kept(const httplib::Request& req, bool with_body) {
    auto once = [&](const char* name) {
        // The value is compared whole: "application/json; charset=utf-8" does not pass.
        return req.get_header_value_count(name) == 1 && req.get_header_value(name) == "application/json";
    };
    return once("Accept") && (!with_body || once("Content-Type"));
}

// Decimal digits, at least one.
bool decimal(std::string_view text) {
    // all_of is true for an empty range, hence the separate empty test. A sign is refused too, so
    // "-5" is not decimal.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// An Ed25519 key pair follows entirely from its seed, so the same fill byte gives the same keys on
// every run.
TestServiceKey TestServiceKey::from_seed(std::uint8_t fill) {
    TestServiceKey key;
    key.seed.fill(fill);
    Botan::Ed25519_PrivateKey private_key(Botan::secure_vector<std::uint8_t>(key.seed.begin(), key.seed.end()));
    const auto public_bytes = private_key.get_public_key();
    std::copy(public_bytes.begin(), public_bytes.end(), key.public_key.begin());
    return key;
}

// The lists are built from the inside out: each members or studios array is complete before it is
// moved into its parent. The returned text is what signed_reply signs, so it must not be
// reformatted afterwards.
std::string document_text(const DirectoryClaims& claims) {
    json::Out out = json::Out::object();
    out["format"] = "zev-directory.v1";
    out["device_id"] = claims.device.text;
    if (claims.own) {
        out["own"] = json::Out{{"person_id", claims.own->person.text}, {"display_name", claims.own->display_name}};
    } else {
        out["own"] = nullptr;
    }
    out["issued_at_ms"] = claims.issued_at_ms;
    out["expires_at_ms"] = claims.expires_at_ms;
    json::Out providers = json::Out::array();
    for (const auto& p : claims.providers) {
        json::Out studios = json::Out::array();
        for (const auto& s : p.studios) {
            json::Out members = json::Out::array();
            for (const auto& m : s.members) members.push_back(write_member(m));
            json::Out studio = json::Out::object();
            studio["studio"] = s.studio.value;
            studio["members"] = std::move(members);
            studios.push_back(std::move(studio));
        }
        json::Out provider = json::Out::object();
        provider["provider"] = p.provider;
        provider["studios"] = std::move(studios);
        providers.push_back(std::move(provider));
    }
    out["providers"] = std::move(providers);
    return json::write_compact(out);
}

// The signature covers the exact bytes of the document, which then travels as a JSON string inside
// the reply. A reader has to verify that string as received, before parsing it; writing the
// document out again could change its bytes.
std::string signed_reply(const std::string& document, const TestServiceKey& key) {
    Botan::Ed25519_PrivateKey private_key(Botan::secure_vector<std::uint8_t>(key.seed.begin(), key.seed.end()));
    Botan::AutoSeeded_RNG rng;
    Botan::PK_Signer signer(private_key, rng, "Pure");
    const auto signature =
        signer.sign_message(reinterpret_cast<const std::uint8_t*>(document.data()), document.size(), rng);
    json::Out out = json::Out::object();
    out["document"] = document;
    out["signature"] = device::base64url(signature);
    return json::write_compact(out);
}

std::string mailbox_page(const std::string& epoch, const std::string& next, bool caught_up,
                         const std::vector<MailboxRow>& rows) {
    json::Out list = json::Out::array();
    for (const auto& row : rows) {
        auto hash = Botan::HashFunction::create_or_throw("SHA-256");
        hash->update(reinterpret_cast<const std::uint8_t*>(row.bytes.data()), row.bytes.size());
        const auto digest = hash->final();
        json::Out o = json::Out::object();
        o["device"] = row.device;
        o["generation"] = row.generation;
        o["batch"] = row.batch;
        o["start"] = row.start;
        // A row's own sha256 replaces the computed one, so a page can carry a digest that does not
        // match its bytes. The computed digest is in lowercase hex.
        o["sha256"] = row.sha256.value_or(Botan::hex_encode(digest.data(), digest.size(), false));
        o["bytes"] =
            device::base64url(std::span(reinterpret_cast<const std::uint8_t*>(row.bytes.data()), row.bytes.size()));
        list.push_back(std::move(o));
    }
    json::Out out = json::Out::object();
    out["epoch"] = epoch;
    out["next"] = next;
    out["caught_up"] = caught_up;
    out["rows"] = std::move(list);
    return json::write_compact(out);
}

// Routes are registered first, then the port is bound, then the thread starts listening, so no
// request can arrive before its handler exists.
FakeZev::FakeZev() : key_(TestServiceKey::from_seed(0x5a)), server_(std::make_unique<httplib::Server>()) {
    server_->Post("/enroll/challenge", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        if (!json_headers_kept(req, true) || req.body != "{}") {
            refusals_.push_back("malformed_request");
            return refuse(res, 400, "malformed_request");
        }
        // The counter makes each challenge distinct. It stays in issued_ until a request spends
        // it; the 60000 ms in the answer starts no timer here.
        const std::string challenge = "challenge-" + std::to_string(next_challenge_++);
        issued_.insert(challenge);
        res.set_content(R"({"challenge":")" + challenge + R"(","expires_in_ms":60000})", "application/json");
    });
    server_->Post("/directory", [this](const httplib::Request& req, httplib::Response& res) {
        // Counted ahead of the checks, so refused requests are included.
        ++directory_requests_;
        std::lock_guard lock(mutex_);
        auto parsed = json::parse(req.body);
        // A body that repeats a key is refused before the lookups below, where a single value per
        // name is expected.
        if (!json_headers_kept(req, true) || !parsed || json::repeated_key(*parsed)) {
            refusals_.push_back("malformed_request");
            return refuse(res, 400, "malformed_request");
        }
        const json::Value* challenge = parsed ? parsed->find("challenge") : nullptr;
        const json::Value* device_id = parsed ? parsed->find("device_id") : nullptr;
        const json::Value* signature = parsed ? parsed->find("signature") : nullptr;
        if (!challenge || !device_id || !signature || !challenge->is_string() || !device_id->is_string() ||
            !signature->is_string()) {
            refusals_.push_back("malformed_request");
            return refuse(res, 400, "malformed_request");
        }
        // erase returns 0 for a challenge that was never issued or is already spent. It runs
        // before the key and proof checks, so a request refused for a bad proof has used up its
        // challenge and a retry needs a new one.
        if (issued_.erase(challenge->as_string()) == 0) {
            refusals_.push_back("bad_challenge");
            return refuse(res, 400, "bad_challenge");
        }
        auto sender_key = device::DevicePublicKey::from_encoded(device_id->as_string());
        if (!sender_key) {
            refusals_.push_back("unusable_device_key");
            return refuse(res, 400, "unusable_device_key");
        }
        auto proof = device::from_base64url(signature->as_string());
        // Rebuilt from the received challenge and device id, so a signature made for another
        // challenge or another device does not verify.
        const std::string message = directory::directory_proof_message(challenge->as_string(), device_id->as_string());
        if (!proof ||
            !sender_key->verifies({reinterpret_cast<const std::uint8_t*>(message.data()), message.size()}, *proof)) {
            refusals_.push_back("bad_device_proof");
            return refuse(res, 401, "bad_device_proof");
        }
        // Works on a copy, so content_ stays as served for later requests. The document names the
        // asking device unless serve gave a for_device, in which case the reply is addressed to
        // that one whoever asks.
        DirectoryClaims content = content_;
        content.device = DeviceId{for_device_.value_or(device_id->as_string())};
        res.set_content(signed_reply(document_text(content), key_), "application/json");
    });
    server_->Get(
        R"(/mailbox/([a-z0-9-]+)/(-?\d+)/(-?\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            MailboxAsk ask{req.matches[1],
                           req.matches[2],
                           req.matches[3],
                           req.get_param_value("after"),
                           0,
                           req.get_header_value("Zev-Device-Id")};
            const auto key = device::DevicePublicKey::from_encoded(req.get_header_value("Zev-Device-Key"));
            const auto signature = device::from_base64url(req.get_header_value("Zev-Signature"));
            const std::string sent_at = req.get_header_value("Zev-Sent-At-Ms");
            // The digits check has to come before std::stoll below, which throws on text that does
            // not start with a number.
            if (!json_headers_kept(req, false) || req.get_param_value_count("after") != 1 || !decimal(sent_at)) {
                std::lock_guard lock(mutex_);
                refusals_.push_back("malformed_request");
                return refuse(res, 400, "malformed_request");
            }
            // The key sent in the header must encode to the claimed device id; otherwise a caller
            // could sign with one key and ask as another device.
            bool verified = key && signature && key->encoded() == ask.device_id;
            if (verified) {
                ask.sent_at_ms = std::stoll(sent_at);
                // Uses the header's own text for the time, not the parsed number: "007" is signed
                // as "007", although it parses to 7.
                const std::string message = "zev-relay-page.v1|" + ask.provider + "|" + ask.studio + "|" + ask.job +
                                            "|" + ask.device_id + "|" + ask.after + "|" + sent_at;
                verified =
                    key->verifies({reinterpret_cast<const std::uint8_t*>(message.data()), message.size()}, *signature);
            }
            // The callback is copied under the lock and called after its release. It can therefore
            // call serve_mailbox or mailbox_asks itself, and a slow answer does not hold up the
            // other handlers.
            std::function<MailboxAnswer(const MailboxAsk&)> answer;
            {
                std::lock_guard lock(mutex_);
                if (!verified) {
                    refusals_.push_back("bad_device_proof");
                    return refuse(res, 401, "bad_device_proof");
                }
                // Reached only by verified requests, so refused ones leave no entry in
                // mailbox_asks.
                mailbox_asks_.push_back(ask);
                answer = mailbox_;
            }
            // Without a callback the reply is an empty page that is already caught up.
            const MailboxAnswer reply = answer ? answer(ask) : MailboxAnswer{200, mailbox_page("e1", "", true, {})};
            res.status = reply.status;
            res.set_content(reply.body, "application/json");
        });
    server_->Post("/license/usage", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        auto parsed = json::parse(req.body);
        // The order of the tests matters: parsed is checked before it is used, and the size before
        // the members are indexed. The body must hold exactly these three keys in this order, so
        // an extra, repeated or reordered key is refused.
        const bool shaped = json_headers_kept(req, true) && parsed && parsed->is_object() &&
                            parsed->members().size() == 3 && parsed->members()[0].key == "challenge" &&
                            parsed->members()[1].key == "record" && parsed->members()[2].key == "signature" &&
                            parsed->members()[0].value.is_string() && parsed->members()[1].value.is_string() &&
                            parsed->members()[2].value.is_string() &&
                            // The signature in URL-safe base64 without padding.
                            parsed->members()[2].value.as_string().find('=') == std::string::npos;
        if (!shaped) {
            refusals_.push_back("malformed_request");
            return refuse(res, 400, "malformed_request");
        }
        const std::string& challenge = parsed->members()[0].value.as_string();
        const std::string& record = parsed->members()[1].value.as_string();
        // Challenges come from the same pool as for /directory, so one spent there is refused
        // here, and a failed proof below still costs the challenge.
        if (issued_.erase(challenge) == 0) {
            refusals_.push_back("bad_challenge");
            return refuse(res, 400, "bad_challenge");
        }
        // The signature covers the SHA-256 of the record, not the record itself; changing one byte
        // of the record changes the message and fails the proof.
        const std::string message = "zev-license-usage.v1|" + challenge + "|" + text::sha256::hex_of(record);
        // The body names no device, so the proof is checked against the one set through enroll.
        auto device_key = device::DevicePublicKey::from_encoded(enrolled_);
        auto proof = device::from_base64url(parsed->members()[2].value.as_string());
        if (!device_key || !proof ||
            !device_key->verifies({reinterpret_cast<const std::uint8_t*>(message.data()), message.size()}, *proof)) {
            refusals_.push_back("bad_device_proof");
            return refuse(res, 401, "bad_device_proof");
        }
        // Kept before the scripted reply is chosen: a record answered with a scripted 503 and then
        // sent again appears twice.
        usage_records_.push_back(record);
        if (usage_script_.empty()) {
            res.set_content("{}", "application/json");
            return;
        }
        // Copies the pair out, since the erase on the next line destroys the front element.
        // Replies are used once each, in order; with a script of two, the third accepted record
        // gets "{}".
        auto [status, body] = usage_script_.front();
        usage_script_.erase(usage_script_.begin());
        res.status = status;
        res.set_content(body, "application/json");
    });
    // The system picks a free port, so several instances can run side by side. Binding before the
    // thread starts makes port_ known by the time base() can be called.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // The constructor returns only once the server is running, so a test can send requests, or
    // call go_down, straight away.
    if (!zev::spin_until([&] { return server_->is_running(); }))
        throw std::runtime_error("the loopback Zev service did not start");
}

// A std::thread that is still joinable when destroyed ends the process, so the server thread is
// joined here if go_down was not called before.
FakeZev::~FakeZev() { go_down(); }

// Ends in "/", so a caller that appends a path has to trim it first, as trimmed_base does.
std::string FakeZev::base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

// Replaces both values together under the lock, so no request sees new content with the old
// device. Passing nullopt goes back to addressing whichever device asks.
void FakeZev::serve(DirectoryClaims content, std::optional<std::string> for_device) {
    std::lock_guard lock(mutex_);
    content_ = std::move(content);
    for_device_ = std::move(for_device);
}

// After the first call the thread is no longer joinable, so later calls and the destructor return
// at once. port_ is kept: base() still names the old address, where this server no longer answers.
void FakeZev::go_down() {
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
}

// Takes effect from the next request that reads it; an empty function brings back the default
// page.
void FakeZev::serve_mailbox(std::function<MailboxAnswer(const MailboxAsk&)> answer) {
    std::lock_guard lock(mutex_);
    mailbox_ = std::move(answer);
}

// Returns a copy made under the lock, so the caller can walk it while new requests are being
// recorded.
std::vector<MailboxAsk> FakeZev::mailbox_asks() const {
    std::lock_guard lock(mutex_);
    return mailbox_asks_;
}

void FakeZev::enroll(std::string device_id) {
    std::lock_guard lock(mutex_);
    enrolled_ = std::move(device_id);
}

// Drops whatever is left of an earlier script instead of adding to it.
void FakeZev::script_usage(std::vector<std::pair<int, std::string>> replies) {
    std::lock_guard lock(mutex_);
    usage_script_ = std::move(replies);
}

std::vector<std::string> FakeZev::usage_records() const {
    std::lock_guard lock(mutex_);
    return usage_records_;
}

std::vector<std::string> FakeZev::refusals() const {
    std::lock_guard lock(mutex_);
    return refusals_;
}

service::Reply HttplibSender::send(const service::Request& request) {
    // "http://host:port/path": the client takes the scheme, host and port.
    const auto after_scheme = request.url.find("://");
    const auto path_start = request.url.find('/', after_scheme == std::string::npos ? 0 : after_scheme + 3);
    const std::string origin = request.url.substr(0, path_start);
    const std::string path = path_start == std::string::npos ? "/" : request.url.substr(path_start);
    httplib::Client client(origin);
    // Both limits are in seconds, so a server that is down or silent ends in a failed result and
    // not in a hanging test.
    client.set_connection_timeout(2);
    client.set_read_timeout(5);
    httplib::Headers headers;
    // Post takes the content type as its own argument and sets the header from it. Left among the
    // other headers it would be sent twice, and json_headers_kept accepts it only once. A GET goes
    // out without it.
    std::string content_type = "application/json";
    for (const auto& [name, value] : request.headers) {
        if (name == "Content-Type") {
            content_type = value;
        } else {
            headers.emplace(name, value);
        }
    }
    auto result =
        request.method == "GET" ? client.Get(path, headers) : client.Post(path, headers, request.body, content_type);
    // No answer becomes status 0 with an empty body, the same form TransportSender gives a failed
    // exchange.
    if (!result) return service::Reply{0, {}};
    return service::Reply{static_cast<std::uint16_t>(result->status), result->body};
}

}  // namespace zev::directory_testing
