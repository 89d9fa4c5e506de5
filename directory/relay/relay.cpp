/*
 * Signs and sends one page request after another for a job's mailbox, sorts each reply into a page
 * or a kind of refusal, and hands it to peers::MailboxPull, which holds the cursor and files the
 * rows. pull_mailbox drives the rest: page_message gives the text to sign, page_request builds the
 * GET around that signature, and read_reply turns the answer into what the pull records. The
 * message and the request must be given the same cursor and time, or the signature won't match
 * what is sent. Totals gather in a PullReport, which to_wire and to_json turn into the page's
 * form.
 */
#include "directory/relay/relay.hpp"

#include "wire/records.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <set>

#include "core/saturating/saturating.hpp"
#include "core/support/try.hpp"
#include "core/text/hex.hpp"

namespace zev::relay {

namespace {

// Printable ASCII passes, so a CR or LF can't end a header line early. Bytes from 0x80 up fail
// whether char is signed or not: as negative numbers they are below 0x20, as positive ones above
// 0x7e.
bool fits_a_header(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

}  // namespace

std::expected<DeviceCredentials, CredentialsRefused> DeviceCredentials::make(std::string device_id,
                                                                             const device::DeviceSigningKey& key) {
    // The empty test has to come first, because front() and back() need at least one character.
    // Spaces inside the id are accepted, as in "a b".
    if (device_id.empty() || device_id.size() > 128 || !fits_a_header(device_id) || device_id.front() == ' ' ||
        device_id.back() == ' ')
        return std::unexpected(CredentialsRefused{});
    return DeviceCredentials(std::move(device_id), key);
}

namespace {

bool is_unreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes. The cursor "c 1/+"
// becomes "c%201%2F%2B", which keeps "+" from being read as a space and "/" or "&" from changing
// the query.
std::string percent_encoded(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (is_unreserved(c)) {
            out += c;
        } else {
            // Where char is signed, a byte such as 0xE9 would be negative; the cast makes it 233
            // before it is written as two hex digits.
            const auto b = static_cast<unsigned char>(c);
            out += '%';
            text::hex::append(out, b, text::hex::Case::upper);
        }
    }
    return out;
}

// Besides letters, digits and hyphens pass. The provider goes into the URL path without escaping,
// so this set has to stay within characters a path takes as they are.
bool is_lowercase_word(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

json::Result<peers::PageRow> read_row(const json::Value& v) {
    auto r = ZEV_TRY(json::Record::open(v, "Row", {"device", "generation", "batch", "start", "sha256", "bytes"}));
    peers::PageRow row;
    row.device = ZEV_TRY(r.required("device", json::read_string));
    row.generation = ZEV_TRY(r.required("generation", json::read_u64));
    row.batch = ZEV_TRY(r.required("batch", json::read_u64));
    row.start = ZEV_TRY(r.required("start", json::read_u64));
    row.sha256 = ZEV_TRY(r.required("sha256", json::read_string));
    const auto text = ZEV_TRY(r.required("bytes", json::read_string));
    auto bytes = device::from_base64url(text);
    // Padded or otherwise non-canonical text is an error of the document, not an empty row, so
    // damaged bytes don't reach the store as data.
    if (!bytes) return std::unexpected(json::Error::custom("`bytes` is not unpadded base64url"));
    row.bytes.assign(bytes->begin(), bytes->end());
    return row;
}

json::Result<peers::Page> read_page(const json::Value& v) {
    auto r = ZEV_TRY(json::Record::open(v, "Page", {"epoch", "next", "caught_up", "rows"}));
    peers::Page page;
    page.epoch = ZEV_TRY(r.required("epoch", json::read_string));
    page.next = ZEV_TRY(r.required("next", json::read_string));
    page.caught_up = ZEV_TRY(r.required("caught_up", json::read_bool));
    page.rows = ZEV_TRY(r.required("rows", [](const json::Value& a) { return json::read_array(a, read_row); }));
    return page;
}

// The time stays optional because a clock_skew refusal without it still has a meaning: there is no
// clock to retry with, and the pass ends.
struct ErrorBody {
    std::string code;
    std::optional<std::int64_t> server_time_ms;
};

json::Result<ErrorBody> read_error(const json::Value& v) {
    auto r = ZEV_TRY(json::Record::open(v, "Error", {"error", "server_time_ms"}));
    auto code = ZEV_TRY(r.required("error", json::read_string));
    auto time = ZEV_TRY(r.optional("server_time_ms", json::read_i64));
    return ErrorBody{std::move(code), time};
}

// Compares before adding, since the sum itself could wrap. With a = 4294967290 and b = 10 the room
// left is 5, so the result is held at 4294967295.
std::uint32_t add_saturating(std::uint32_t a, std::uint32_t b) {
    return b > std::numeric_limits<std::uint32_t>::max() - a ? std::numeric_limits<std::uint32_t>::max() : a + b;
}

PullRefusal refusal_of(peers::RelayRefusal r) {
    switch (r) {
        case peers::RelayRefusal::worth_asking_again:
            return PullRefusal::worth_asking_again;
        case peers::RelayRefusal::refused_outright:
            return PullRefusal::refused_outright;
        case peers::RelayRefusal::the_app_must_be_updated:
            return PullRefusal::the_app_must_be_updated;
    }
    return PullRefusal::worth_asking_again;
}

}  // namespace

// The bytes built here are what gets signed, so a change to the order, the separators or the
// version word changes the signature. The cursor goes in raw, while the URL carries it
// percent-encoded.
std::string page_message(const Mailbox& mailbox, const DeviceCredentials& credentials, std::string_view cursor,
                         std::int64_t sent_at_ms) {
    std::string out = "zev-relay-page.v1|";
    out += mailbox.provider;
    out += '|' + std::to_string(mailbox.studio.value) + '|' + std::to_string(mailbox.job.value) + '|';
    out += credentials.device_id();
    out += '|';
    out += cursor;
    out += '|' + std::to_string(sent_at_ms);
    return out;
}

// Puts an already made signature into a request and does not check it against the other arguments.
// The caller must pass the cursor and time that went through page_message.
std::optional<service::Request> page_request(std::string_view base, const Mailbox& mailbox,
                                             const DeviceCredentials& credentials, std::string_view cursor,
                                             std::int64_t sent_at_ms, std::span<const std::uint8_t> signature) {
    // Checked before anything is put together, because both texts go out unescaped, the provider
    // in the path and the device id in a header.
    if (!is_lowercase_word(mailbox.provider) || !fits_a_header(credentials.device_id())) return std::nullopt;
    service::Request request;
    request.method = "GET";
    request.url = service::trimmed_base(base) + "/mailbox/" + mailbox.provider + "/" +
                  std::to_string(mailbox.studio.value) + "/" + std::to_string(mailbox.job.value) +
                  "?after=" + percent_encoded(cursor);
    request.headers = {
        {"Accept", "application/json"},
        {"Zev-Device-Key", credentials.key().public_key().encoded()},
        {"Zev-Device-Id", credentials.device_id()},
        {"Zev-Sent-At-Ms", std::to_string(sent_at_ms)},
        {"Zev-Signature", device::base64url(signature)},
    };
    return request;
}

// Status 200 is read as a page and nothing else. For other statuses the code in the body decides,
// not the number, so a 400 or a 403 is final just when its code is on the list below.
peers::RelayAnswer read_reply(const service::Reply& reply) {
    using peers::RelayRefusal;
    if (reply.status == 200) {
        auto page = json::read_document(reply.body, read_page);
        // A 200 whose body doesn't read, such as a page without "next", is treated as a passing
        // fault and doesn't move the cursor.
        if (!page) return {RelayRefusal::worth_asking_again};
        return {std::move(*page)};
    }
    if (auto body = json::read_document(reply.body, read_error)) {
        const auto& code = body->code;
        if (code == "clock_skew") return {peers::ClockSkew{body->server_time_ms}};
        if (code == "malformed_request" || code == "digest_mismatch" || code == "device_removed" ||
            code == "duplicate_batch_index" || code == "batch_too_large")
            return {RelayRefusal::refused_outright};
        if (code == "update_required") return {RelayRefusal::the_app_must_be_updated};
    }
    // Rate limits, an unavailable service, an unknown code or status, a body
    // that will not read: another attempt may answer.
    return {RelayRefusal::worth_asking_again};
}

std::string_view word(PullRefusal refusal) {
    switch (refusal) {
        case PullRefusal::worth_asking_again:
            return "worth-asking-again";
        case PullRefusal::refused_outright:
            return "refused-outright";
        case PullRefusal::the_app_must_be_updated:
            return "the-app-must-be-updated";
        case PullRefusal::could_not_be_stored:
            return "could-not-be-stored";
    }
    return "worth-asking-again";
}

std::string_view word(peers::PullNotOpened::Kind kind) {
    switch (kind) {
        case peers::PullNotOpened::Kind::already_being_read:
            return "already-being-read";
        case peers::PullNotOpened::Kind::could_not_be_read:
            return "could-not-be-read";
        case peers::PullNotOpened::Kind::could_not_be_stored:
            return "could-not-be-stored";
    }
    return "could-not-be-read";
}

namespace {

// The last arm leaves the switch for the shared return, so a value outside the enum also reads as
// could_not_be_stored here.
wire::PullRefusal to_wire(PullRefusal refusal) {
    switch (refusal) {
        case PullRefusal::worth_asking_again:
            return wire::PullRefusal::worth_asking_again;
        case PullRefusal::refused_outright:
            return wire::PullRefusal::refused_outright;
        case PullRefusal::the_app_must_be_updated:
            return wire::PullRefusal::the_app_must_be_updated;
        case PullRefusal::could_not_be_stored:
            break;
    }
    return wire::PullRefusal::could_not_be_stored;
}

}  // namespace

wire::PullReport to_wire(const PullReport& report) {
    // Batch indexes are unsigned 64-bit but the wire's are signed, so signed_of holds large ones
    // at the top: 2^63 becomes 9223372036854775807.
    std::vector<wire::StrandedPeer> stranded;
    for (const auto& s : report.stranded)
        stranded.push_back({.deviceId = s.device_id, .batchIndex = sat::signed_of(s.batch_index)});
    std::optional<wire::PullRefusal> refusal;
    if (report.refusal) refusal = to_wire(*report.refusal);
    return {.peers = report.peers,
            .appended = report.appended,
            .frozen = report.frozen,
            .rows = report.rows,
            .resumeWasWhole = report.resume_was_whole,
            .endedAtThePageCeiling = report.ended_at_the_page_ceiling,
            .stranded = std::move(stranded),
            .refusal = refusal};
}

json::Out to_json(const PullReport& report) { return wire::to_json(to_wire(report)); }

// The outer loop takes one page per turn and the inner loop makes one or two attempts at it. Ends
// reached after opening go through finish, and a refusal is set in the report, not returned as an
// error; the error side is for a pull that could not be opened.
std::expected<PullReport, peers::PullNotOpened> pull_mailbox(const std::filesystem::path& job_directory,
                                                             const Mailbox& mailbox,
                                                             const DeviceCredentials& credentials,
                                                             std::string_view base, service::Sender& sender,
                                                             const net::Clock& clock) {
    auto opened = ZEV_TRY(peers::MailboxPull::open(job_directory, credentials.device_id()));
    peers::MailboxPull pull = std::move(opened);

    PullReport report;
    report.resume_was_whole = pull.resumed_whole();
    std::set<std::string> touched;
    std::uint32_t pages = 0;
    std::uint32_t fruitless = 0;
    // Peers is taken from the set at the end because a device can appear on many pages and should
    // count once. The set's size is capped before it is narrowed to 32 bits.
    auto finish = [&] {
        report.peers = static_cast<std::uint32_t>(
            std::min<std::size_t>(touched.size(), std::numeric_limits<std::uint32_t>::max()));
        return report;
    };

    while (true) {
        // Counts pages, not requests: a clock-skew retry stays in the inner loop and costs nothing
        // against the ceiling.
        if (pages >= MAX_PAGES) {
            report.ended_at_the_page_ceiling = true;
            return finish();
        }
        ++pages;
        // Both are set afresh for each page, so each page has its own single retry and starts from
        // the local clock again, even if the relay's time was used for the page before.
        bool retried = false;
        std::int64_t sent_at = clock.wall_ms();
        while (true) {
            if (pull.broken() || pull.finished()) return finish();
            pull.note_request(pull.cursor(), sent_at);
            const auto message = page_message(mailbox, credentials, pull.cursor(), sent_at);
            const auto signature =
                credentials.key().sign({reinterpret_cast<const std::uint8_t*>(message.data()), message.size()});
            auto request = page_request(base, mailbox, credentials, pull.cursor(), sent_at, signature);
            if (!request) return finish();
            const auto reply = sender.send(*request);
            // Status 0 stands for no reply at all, so there is nothing to record, and the cursor
            // stays where it was for a later pass.
            if (reply.status == 0) {
                report.refusal = PullRefusal::worth_asking_again;
                return finish();
            }
            // The pull is moved in and handed back, and it must be put back before the loop goes
            // on, since the next cursor() reads the new state. The counts are added before the
            // turn is looked at, so rows already filed are reported even when the turn ends the
            // pass.
            auto recorded = peers::MailboxPull::record(std::move(pull), read_reply(reply));
            pull = std::move(recorded.pull);
            touched.insert(recorded.applied.devices.begin(), recorded.applied.devices.end());
            report.appended = add_saturating(report.appended, recorded.applied.appended);
            report.frozen = add_saturating(report.frozen, recorded.applied.frozen);
            report.rows = add_saturating(report.rows, recorded.applied.rows);
            // Replaced, not added to: a peer waiting for a batch on one page may get it on the
            // next and should then drop out of the report.
            report.stranded = pull.waiting();

            if (const auto* page = std::get_if<peers::PageRecorded>(&recorded.turn)) {
                if (page->caught_up) return finish();
                // A streak, not a total: one productive page sets it back to 0, and eight
                // fruitless ones in a row end the pass. Caught up is tested first, so a last page
                // that brings nothing still ends normally.
                fruitless = page->fruitless ? fruitless + 1 : 0;
                if (fruitless >= MAX_FRUITLESS_PAGES) {
                    report.ended_at_the_page_ceiling = true;
                    return finish();
                }
                // Leaves the attempt loop, so the outer loop takes the next page.
                break;
            }
            if (const auto* skew = std::get_if<peers::ClockSkew>(&recorded.turn)) {
                // The same cursor is asked again, signed anew with the relay's time. A second
                // skew, or one without a time, ends the pass, so a relay that keeps answering this
                // way can't hold the loop.
                if (skew->server_time_ms && !retried) {
                    retried = true;
                    sent_at = *skew->server_time_ms;
                    continue;
                }
                report.refusal = PullRefusal::worth_asking_again;
                return finish();
            }
            if (const auto* refusal = std::get_if<peers::RelayRefusal>(&recorded.turn)) {
                report.refusal = refusal_of(*refusal);
                return finish();
            }
            // What is left after a page, a skew and a relay refusal is a turn the store could not
            // complete.
            report.refusal = PullRefusal::could_not_be_stored;
            return finish();
        }
    }
}

}  // namespace zev::relay
