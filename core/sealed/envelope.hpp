#pragma once

// The sealed envelope shared by the roster cache, the access-code cache and
// the walk-up annex: line 1 is a compact JSON preamble anyone can read, line 2
// the base64 XChaCha20-Poly1305 ciphertext and tag of the compact JSON body.
// Line 1 with its LF, exactly as it stands in the file, is the associated
// data, so the preamble cannot change without the body failing to open.
//
// Pure: nothing here reads a file or keeps state between calls.

#include <botan/secmem.h>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/domain/ids.hpp"
#include "core/json/strict.hpp"
#include "core/support/try.hpp"

namespace zev::sealed {

inline constexpr std::size_t key_size = 32;
inline constexpr std::size_t nonce_size = 24;
inline constexpr std::size_t tag_size = 16;

// The roster sealing key: 32 bytes held in a buffer that is overwritten with
// zeros when it is freed. Copies are separate buffers, each wiped alike.
class SealingKey {
public:
    explicit SealingKey(std::span<const std::uint8_t, key_size> bytes) : bytes_(bytes.begin(), bytes.end()) {}
    // Only exactly 32 bytes make a key.
    static std::optional<SealingKey> from(std::span<const std::uint8_t> bytes);

    std::span<const std::uint8_t, key_size> bytes() const {
        return std::span<const std::uint8_t, key_size>(bytes_.data(), key_size);
    }
    bool all_zero() const;

private:
    Botan::secure_vector<std::uint8_t> bytes_;
};

// One seal's nonce, drawn afresh for every seal.
using Nonce = std::array<std::uint8_t, nonce_size>;

bool all_zero(std::span<const std::uint8_t> bytes);

// Why a roster cache or access-code cache would not seal. Cases in the order
// the sealing steps test them.
class SealError {
public:
    enum class Kind : std::uint8_t {
        key_all_zero,
        nonce_all_zero,
        would_not_serialize,
        preamble_holds_line_break,
        body_would_not_seal
    };
    static SealError key_all_zero() { return SealError(Kind::key_all_zero, {}); }
    static SealError nonce_all_zero() { return SealError(Kind::nonce_all_zero, {}); }
    static SealError would_not_serialize(std::string writer_message) {
        return SealError(Kind::would_not_serialize, std::move(writer_message));
    }
    static SealError preamble_holds_line_break() { return SealError(Kind::preamble_holds_line_break, {}); }
    static SealError body_would_not_seal() { return SealError(Kind::body_would_not_seal, {}); }

    Kind kind() const { return kind_; }
    // "the roster cache key is all zero", "the roster cache nonce is all zero",
    // "the roster cache would not serialize: {}", "the roster cache preamble
    // holds a line break", "the roster cache body would not seal"
    std::string message() const;
    friend bool operator==(const SealError&, const SealError&) = default;

private:
    SealError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    Kind kind_;
    std::string text_;
};

// Seals a document: refuses an all-zero key, then an all-zero nonce; writes
// `preamble` (whose keys stand in the document's order) compactly with
// "nonce" appended last; refuses a preamble holding CR or LF; writes `body`
// compactly and encrypts it under line 1 plus LF. Answers the file's text:
// line 1, LF, base64 of ciphertext and tag, LF.
std::expected<std::string, SealError> seal(const SealingKey& key, const Nonce& nonce, json::Out preamble,
                                           const json::Out& body);

// Decodes a preamble's "nonce": canonical base64 of exactly 24 bytes. The
// reason is the decoder's description, or "{n} bytes, not 24". All-zero bytes
// are the caller's to refuse.
std::expected<Nonce, std::string> decode_nonce(std::string_view text);

// Why the shared opening steps refused a file; each document turns it into
// its own error with its own words.
struct OpenFault {
    enum class Kind : std::uint8_t {
        key_all_zero,
        nonce_all_zero,
        no_preamble_line,
        preamble_unparsable,  // text: the JSON reader's message
        other_format,         // text: the claimed format word
        other_version,        // version
        nonce_unusable,       // text: decode_nonce's reason
        other_job,            // account, job: as the preamble names them
        body_not_base64,      // text: the decoder's description
        not_sealed_under_key,
        body_unparsable,  // position: line and column within the plaintext
    };
    Kind kind;
    std::string text;
    std::uint32_t version = 0;
    std::string account;
    JobId job;
    json::Position position;
};

// The words a document lends the shared faults' sentences.
struct FaultWords {
    std::string_view name;         // "the roster cache"
    std::string_view sealed_name;  // "the sealed roster", as the body is named
    std::string_view format;       // the format word a file should claim
    std::string_view reads;        // the versions this build reads: "3", "1 and 2"
};

// The fault's sentence in the document's words: "{name} key is all zero",
// "{name} nonce is all zero", "{name} has no preamble line", "{name} preamble
// would not parse: {}", "{name} claims format {}, not {format}", "{name} is
// version {}; this build reads {reads}", "{name} nonce is unusable: {}",
// "{name} holds account {}'s job {}, which was not the one asked for",
// "{name} body is not base64: {}", "{name} was not sealed under this key",
// "{sealed_name} would not parse at line {} column {}".
std::string message(const OpenFault& fault, const FaultWords& words);

// What one document tells the shared opening steps.
struct EnvelopeRules {
    std::string_view format;
    std::span<const std::uint32_t> versions;  // the versions the document reads
    // An empty body line answers no_preamble_line (codes cache, annex) rather
    // than going on to fail authentication (roster cache).
    bool empty_body_is_no_preamble_line = false;
};

// The three values every document's full preamble carries.
struct PreambleCore {
    std::string account;
    JobId job;
    std::string nonce;
};

// The line-1 probe: "format" (string) and "version" (u32), both required,
// other keys skipped, a repeated key refused.
struct Envelope {
    std::string format;
    std::uint32_t version = 0;
};
json::Result<Envelope> read_envelope(std::string_view line);

// An opened envelope: the version line 1 claims, its full preamble, and the
// body's JSON.
template <class P>
struct Unsealed {
    std::uint32_t version = 0;
    P preamble;
    json::Value body;
    json::Position body_end;  // where the plaintext ends
};

namespace detail {

struct Probed {
    std::size_t line_end = 0;  // offset of the first LF
    std::uint32_t version = 0;
};
std::expected<Probed, OpenFault> probe(const SealingKey& key, std::string_view file, const EnvelopeRules& rules);
struct Plain {
    json::Value body;
    json::Position end;
};
std::expected<Plain, OpenFault> unseal(const SealingKey& key, std::string_view file, std::size_t line_end,
                                       const PreambleCore& core, std::string_view expected_account, JobId expected_job,
                                       const EnvelopeRules& rules);

}  // namespace detail

// The shared opening steps in their order: key, line 1, probe, format,
// version, the document's full preamble (`read_preamble(version, line)`,
// answering a json::Result<P> whose P has `account`, `job` and `nonce`),
// account and job, nonce, body text, base64, authentication, body JSON
// syntax. The document reads the body and makes its own checks after.
template <class P, class ReadPreamble>
std::expected<Unsealed<P>, OpenFault> open(const SealingKey& key, std::string_view expected_account, JobId expected_job,
                                           std::string_view file, const EnvelopeRules& rules,
                                           ReadPreamble&& read_preamble) {
    auto probed = ZEV_TRY(detail::probe(key, file, rules));
    auto preamble = read_preamble(probed.version, file.substr(0, probed.line_end));
    if (!preamble) {
        return std::unexpected(
            OpenFault{OpenFault::Kind::preamble_unparsable, preamble.error().message(), 0, {}, {}, {}});
    }
    PreambleCore core{preamble->account, preamble->job, preamble->nonce};
    auto body = ZEV_TRY(detail::unseal(key, file, probed.line_end, core, expected_account, expected_job, rules));
    return Unsealed<P>{probed.version, std::move(*preamble), std::move(body.body), body.end};
}

// The body_unparsable fault for a reader's refusal of the body. A syntax
// fault keeps its position; a fault found after parsing (a missing field, a
// wrong type) names the body's end, where a streaming reader would stand.
OpenFault body_fault(const json::Error& error, json::Position body_end);

}  // namespace zev::sealed
