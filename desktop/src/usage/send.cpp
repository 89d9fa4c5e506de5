/*
 * Delivers one person's waiting reports to the license service. send_usage first leaves early when
 * there is nothing to send or no key or person to send it for, then takes the outbox's lock, files
 * unfiled reports and queues the readable ones. For each report it fetches a fresh challenge,
 * signs it together with the record's hash and posts the result. parse_usage sorts the reply into
 * stored, keep or drop, which decides whether the file is deleted and whether the run goes on.
 */
#include "desktop/src/usage/send.hpp"

#include <fmt/format.h>
#include <ostream>
#include <utility>
#include <vector>

#include "core/text/sha256.hpp"
#include "core/json/strict.hpp"
#include "directory/device/device.hpp"
#include "core/text/quote.hpp"

namespace zev::usage {

namespace fs = std::filesystem;
using service::LicenseError;

namespace {

// Compares the body with surrounding JSON whitespace ignored: "  {}\n" matches "{}", but "{ }"
// does not, and an all-blank body matches nothing.
bool blank_around(std::string_view body, std::string_view inner) {
    const auto first = body.find_first_not_of(" \t\n\r");
    if (first == std::string_view::npos) return false;
    const auto last = body.find_last_not_of(" \t\n\r");
    return body.substr(first, last - first + 1) == inner;
}

// These three refusals end the run, while any other kept report lets the next one be tried.
bool stops_sending(const UsageOutcome& outcome) {
    if (outcome.arm != UsageOutcome::Arm::keep_pending || !outcome.refusal) return false;
    const auto* license = std::get_if<LicenseError>(&outcome.refusal->why);
    if (license == nullptr) return false;
    const auto kind = license->kind();
    return kind == LicenseError::Kind::bad_device_proof || kind == LicenseError::Kind::rate_limited ||
           kind == LicenseError::Kind::service_unavailable;
}

}  // namespace

std::string UsageRefusal::debug() const {
    if (std::holds_alternative<UnusableRecord>(why)) return "UnusableRecord";
    return "License(" + std::get<LicenseError>(why).debug() + ")";
}

std::string UsageOutcome::debug() const {
    switch (arm) {
        case Arm::stored:
            return "Stored";
        case Arm::keep_pending:
            return "KeepPending(" + (refusal ? refusal->debug() : std::string()) + ")";
        case Arm::drop:
            return "Drop(" + (refusal ? refusal->debug() : std::string()) + ")";
    }
    return {};
}

// Deletion follows from stored and drop, so doubtful replies keep the report. A 200 with an
// unexpected body is kept as unreadable, and an error body without a code is kept as unrecognized.
// Only an unusable record or a removed device drops it.
UsageOutcome parse_usage(const service::Reply& reply) {
    using Arm = UsageOutcome::Arm;
    if (reply.status == 200) {
        if (blank_around(reply.body, "{}") || blank_around(reply.body, "[]")) return {Arm::stored, std::nullopt};
        return {Arm::keep_pending, UsageRefusal{LicenseError::of(LicenseError::Kind::unreadable)}};
    }
    const auto code = service::read_error_body(reply.body);
    if (!code) return {Arm::keep_pending, UsageRefusal{LicenseError::unrecognized(reply.status)}};
    if (*code == "unusable_record") return {Arm::drop, UsageRefusal{UsageRefusal::UnusableRecord{}}};
    const LicenseError error = LicenseError::from_code(*code, reply.status);
    if (error.kind() == LicenseError::Kind::device_removed) return {Arm::drop, UsageRefusal{error}};
    return {Arm::keep_pending, UsageRefusal{error}};
}

// The signed text binds the record by its SHA-256, so the record posted must be byte for byte the
// one hashed here.
std::string usage_message(std::string_view challenge, std::string_view record) {
    return fmt::format("zev-license-usage.v1|{}|{}", challenge, text::sha256::hex_of(record));
}

service::Request usage_request(std::string_view base, std::string_view challenge, std::string_view record,
                               std::string_view signature) {
    // The record travels as a quoted string, not as a nested object, which preserves the text the
    // signature covers.
    std::string body = "{\"challenge\":" + text::quote::quoted(challenge, text::quote::Style::json) +
                       ",\"record\":" + text::quote::quoted(record, text::quote::Style::json) +
                       ",\"signature\":" + text::quote::quoted(signature, text::quote::Style::json) + "}";
    return service::Request{"POST", service::trimmed_base(base) + "/license/usage", service::json_headers(),
                            std::move(body)};
}

std::optional<std::string> person_of(const directory::Colleagues& colleagues) {
    if (!colleagues.own) return std::nullopt;
    return colleagues.own->person.text;
}

// Runs the cheap tests before asking for the signing key. An early return leaves the report files
// as they are for a later run.
void send_usage(const SendRun& run) {
    if (run.outbox.count() == 0) return;
    auto filed = device::filed_public_key(run.items).get();
    if (!filed || !filed->has_value()) return;
    if (!run.person) return;
    const std::string& person = *run.person;
    if (!run.outbox.waiting_for(person)) return;
    auto key = device::signing_key(run.items).get();
    if (!key) return;

    // Held to the end of the run. The queue is built under it, so a report that another run has
    // just sent and deleted is not sent again.
    std::lock_guard lock(run.outbox.sending());
    // waiting_for can answer true from an unfiled report alone, without validating the id, so it
    // is tested here before it becomes a folder name.
    if (!valid_person_id(person)) return;
    const fs::path folder = run.outbox.dir() / person;
    run.outbox.file_unfiled(person, folder, run.now_ms);
    clear_stale_temporaries(folder, run.now_ms);

    std::vector<std::pair<fs::path, std::string>> queue;
    for (const fs::path& path : reports_in(folder)) {
        ReportReading read = reading(path, FileKind::filed);
        // A readable report with another person's id is neither queued nor deleted.
        if (auto* ok = std::get_if<ReportReading::Read>(&read.value); ok != nullptr && ok->person_id == person) {
            queue.emplace_back(path, std::move(ok->record));
        } else if (std::holds_alternative<ReportReading::Damaged>(read.value)) {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    }

    // Once set, the remaining reports are passed over and their files stay for a later run.
    bool stopped = false;
    for (const auto& [path, record] : queue) {
        if (stopped) continue;
        const std::string name = path.filename().string();
        std::optional<UsageOutcome> outcome;
        // Requested anew for each report, as the challenge is part of the message that is signed.
        const service::Reply challenge_reply = run.sender.send(service::enroll_challenge_request(run.base));
        if (auto challenge = service::parse_enroll_challenge(challenge_reply)) {
            const std::string message = usage_message(*challenge, record);
            const auto signature = key->sign({reinterpret_cast<const std::uint8_t*>(message.data()), message.size()});
            const service::Reply reply =
                run.sender.send(usage_request(run.base, *challenge, record, device::base64url(signature)));
            // A status of 0 is not parsed as an answer, so the outcome stays empty and the run
            // stops below with the report kept.
            if (reply.status != 0) outcome = parse_usage(reply);
        }
        if (!outcome) {
            run.err << fmt::format("zev-desktop: usage report {} kept: no challenge\n", name);
            stopped = true;
            continue;
        }
        if (outcome->arm == UsageOutcome::Arm::keep_pending) {
            run.err << fmt::format("zev-desktop: usage report {} kept: {}\n", name, outcome->debug());
            stopped = stops_sending(*outcome);
        } else {
            // Stored and dropped reports both end here. If the removal fails, the file stays and a
            // later run sends it again.
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    }
}

}  // namespace zev::usage
