/*
 * Maps a job's access codes to a flat list of (subject, code) rows in a sealed document, and back.
 * Sealing writes the number of pairs into the preamble and leaves the nonce and encryption to the
 * envelope code. Opening lets the envelope code check and decrypt the file, then rebuilds the map
 * row by row, refusing bad codes and repeats, and last compares the number of pairs with the
 * preamble's claim.
 */
#include "core/sealed/codes_cache.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <utility>

#include "core/support/try.hpp"

namespace zev::sealed::codes_cache {

namespace {

constexpr std::array<std::uint32_t, 2> read_versions{1, 2};
constexpr sealed::EnvelopeRules rules{format_word, read_versions, /*empty_body_is_no_preamble_line=*/true};

struct Preamble {
    std::string account;
    JobId job;
    std::int64_t pulled_at_ms = 0;
    std::uint32_t codes = 0;
    std::string nonce;
};

// Both versions share these keys, so the version argument goes unused. Format and version are read
// here for their types alone and then dropped; probe judges their values.
json::Result<Preamble> read_preamble(std::uint32_t, std::string_view line) {
    return json::read_document(line, [](const json::Value& v) -> json::Result<Preamble> {
        auto record = ZEV_TRY(
            json::Record::open(v, "Preamble", {"format", "version", "account", "job", "pulled_at_ms", "codes", "nonce"},
                               json::UnknownKeys::refuse));
        ZEV_TRY(record.required("format", json::read_string));
        ZEV_TRY(record.required("version", json::read_u32));
        Preamble p;
        p.account = ZEV_TRY(record.required("account", json::read_string));
        p.job = ZEV_TRY(record.required("job", read_job_id));
        p.pulled_at_ms = ZEV_TRY(record.required("pulled_at_ms", json::read_i64));
        p.codes = ZEV_TRY(record.required("codes", json::read_u32));
        p.nonce = ZEV_TRY(record.required("nonce", json::read_string));
        return p;
    });
}

// The code stays plain text at this stage; open turns it into an AccessCode, so that a refusal can
// name its row.
struct WireCode {
    SubjectId subject;
    std::string code;
};

json::Result<WireCode> read_wire_code(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "WireCode", {"subject", "code"}));
    WireCode row;
    row.subject = ZEV_TRY(record.required("subject", read_subject_id));
    row.code = ZEV_TRY(record.required("code", json::read_string));
    return row;
}

json::Result<std::vector<WireCode>> read_wire_codes(const json::Value& v) {
    auto record = ZEV_TRY(json::Record::open(v, "WireCodes", {"codes"}));
    return record.required("codes", [](const json::Value& rows) { return json::read_array(rows, read_wire_code); });
}

}  // namespace

// Sums in 64 bits so the clamp sees the full total. seal writes this number and open compares with
// it, so both sides must clamp alike.
std::uint32_t count(const CodesBySubject& codes) {
    std::uint64_t total = 0;
    for (const auto& [subject, set] : codes) total += set.size();
    return total > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(total);
}

OpenError OpenError::from_fault(sealed::OpenFault fault) {
    OpenError e(Kind::envelope);
    e.fault_ = std::move(fault);
    return e;
}

// Rows count from 0 in this and the other row errors. The refusal is kept as text, so the error
// does not depend on the AccessCodeError afterwards.
OpenError OpenError::row_not_a_code(std::uint64_t row, const AccessCodeError& refusal) {
    OpenError e(Kind::row_not_a_code);
    e.first_ = row;
    e.text_ = refusal.message();
    return e;
}

OpenError OpenError::subject_repeated(std::uint64_t row, std::uint64_t first_row) {
    OpenError e(Kind::subject_repeated);
    e.first_ = row;
    e.second_ = first_row;
    return e;
}

OpenError OpenError::row_repeated(std::uint64_t row, std::uint64_t first_row) {
    OpenError e(Kind::row_repeated);
    e.first_ = row;
    e.second_ = first_row;
    return e;
}

OpenError OpenError::count_mismatch(std::uint32_t claimed, std::uint32_t held) {
    OpenError e(Kind::count_mismatch);
    e.first_ = claimed;
    e.second_ = held;
    return e;
}

// `first_` and `second_` change meaning with the kind: rows for the row errors, claimed and held
// counts for count_mismatch. "1 and 2" is written by hand and has to follow read_versions.
std::string OpenError::message() const {
    switch (kind_) {
        case Kind::envelope:
            return sealed::message(fault_, {"the codes cache", "the sealed codes", format_word, "1 and 2"});
        case Kind::row_not_a_code:
            return fmt::format("codes cache row {} is not a code: {}", first_, text_);
        case Kind::subject_repeated:
            return fmt::format("codes cache row {} names the subject row {} already does", first_, second_);
        case Kind::row_repeated:
            return fmt::format("codes cache row {} repeats row {}", first_, second_);
        case Kind::count_mismatch:
            return fmt::format("the codes cache claims {} codes; its body holds {}", first_, second_);
    }
    return {};
}

std::expected<std::string, SealError> seal(const SealingKey& key, const Nonce& nonce, const CachedCodes& codes) {
    json::Out preamble = json::Out::object();
    preamble["format"] = format_word;
    preamble["version"] = written_version;
    preamble["account"] = codes.account;
    preamble["job"] = codes.job.value;
    preamble["pulled_at_ms"] = codes.pulled_at_ms;
    preamble["codes"] = count(codes.codes);
    json::Out rows = json::Out::array();
    // Map and set order fix the row order, so equal codes give equal rows. A subject with an empty
    // set writes no row and adds nothing to the count; after open it is absent from the map.
    for (const auto& [subject, set] : codes.codes) {
        for (const AccessCode& code : set) {
            json::Out row = json::Out::object();
            row["subject"] = subject.value;
            row["code"] = code.text();
            rows.push_back(std::move(row));
        }
    }
    json::Out body = json::Out::object();
    body["codes"] = std::move(rows);
    return sealed::seal(key, nonce, std::move(preamble), body);
}

std::expected<CachedCodes, OpenError> open(const SealingKey& key, std::string_view account, JobId job,
                                           std::string_view file) {
    auto opened = sealed::open<Preamble>(key, account, job, file, rules, read_preamble);
    if (!opened) return std::unexpected(OpenError::from_fault(opened.error()));
    auto rows = read_wire_codes(opened->body);
    // A row list of the wrong shape counts as an unparsable body; body_end stands in when the
    // error has no position of its own.
    if (!rows) return std::unexpected(OpenError::from_fault(sealed::body_fault(rows.error(), opened->body_end)));

    CodesBySubject codes;
    // These two maps remember the row where a subject or pair first appeared, for the error
    // messages; try_emplace leaves that first row in place on a repeat.
    std::map<SubjectId, std::uint64_t> subject_rows;
    std::map<std::pair<SubjectId, std::string>, std::uint64_t> pair_rows;
    for (std::uint64_t r = 0; r < rows->size(); ++r) {
        WireCode& row = (*rows)[r];
        auto code = AccessCode::make(row.code);
        if (!code) return std::unexpected(OpenError::row_not_a_code(r, code.error()));
        auto [subject_at, first_time] = subject_rows.try_emplace(row.subject, r);
        // Comes before the pair check, so in version 1 a repeated pair is reported as a repeated
        // subject. Take valid rows (7, a), (7, b), (7, a): version 1 stops at row 1, version 2 at
        // row 2, both naming row 0.
        if (!first_time && opened->version == 1)
            return std::unexpected(OpenError::subject_repeated(r, subject_at->second));
        auto [pair_at, new_pair] = pair_rows.try_emplace({row.subject, row.code}, r);
        if (!new_pair) return std::unexpected(OpenError::row_repeated(r, pair_at->second));
        codes[row.subject].insert(std::move(*code));
    }
    std::uint32_t held = count(codes);
    if (held != opened->preamble.codes) return std::unexpected(OpenError::count_mismatch(opened->preamble.codes, held));
    return CachedCodes{std::move(opened->preamble.account), opened->preamble.job, opened->preamble.pulled_at_ms,
                       std::move(codes)};
}

// The `sealed::` is needed: a bare decode_nonce would name this function and recurse.
std::expected<Nonce, std::string> decode_nonce(std::string_view text) { return sealed::decode_nonce(text); }

}  // namespace zev::sealed::codes_cache
