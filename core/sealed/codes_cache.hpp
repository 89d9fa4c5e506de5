#pragma once

// The access-code cache document ("zev.codes-cache"): the codes the platform
// issued for one job's subjects, sealed under the roster sealing key. Version
// 2 is written; versions 1 (at most one row per subject) and 2 are read.

#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "core/domain/access_code.hpp"
#include "core/domain/ids.hpp"
#include "core/sealed/envelope.hpp"

namespace zev::sealed::codes_cache {

using sealed::Envelope;
using sealed::Nonce;
using sealed::SealError;
using sealed::SealingKey;

using CodesBySubject = std::map<SubjectId, std::set<AccessCode>>;

struct CachedCodes {
    std::string account;
    JobId job;
    std::int64_t pulled_at_ms = 0;
    CodesBySubject codes;
    friend bool operator==(const CachedCodes&, const CachedCodes&) = default;
};

inline constexpr std::string_view format_word = "zev.codes-cache";
inline constexpr std::uint32_t written_version = 2;

// The number of (subject, code) pairs, saturating at 4294967295.
std::uint32_t count(const CodesBySubject& codes);

// Why a codes cache text would not open: the envelope's faults, then the
// body's own checks, in the order they are made.
class OpenError {
public:
    enum class Kind : std::uint8_t {
        envelope,
        row_not_a_code,
        subject_repeated,
        row_repeated,
        count_mismatch,
    };
    static OpenError from_fault(sealed::OpenFault fault);
    static OpenError row_not_a_code(std::uint64_t row, const AccessCodeError& refusal);
    static OpenError subject_repeated(std::uint64_t row, std::uint64_t first_row);
    static OpenError row_repeated(std::uint64_t row, std::uint64_t first_row);
    static OpenError count_mismatch(std::uint32_t claimed, std::uint32_t held);

    Kind kind() const { return kind_; }
    // The envelope's fault; null for the body's own arms.
    const sealed::OpenFault* envelope() const { return kind_ == Kind::envelope ? &fault_ : nullptr; }
    std::string message() const;

private:
    explicit OpenError(Kind kind) : kind_(kind) {}
    Kind kind_;
    sealed::OpenFault fault_{};
    std::string text_;
    std::uint64_t first_ = 0;
    std::uint64_t second_ = 0;
};

// Seals `codes` as version 2: the preamble carries format, version, account,
// job, pulled_at_ms, codes (the count) and nonce; the body {"codes":[{"subject",
// "code"}...]} lists rows subject by subject ascending, codes ascending.
std::expected<std::string, SealError> seal(const SealingKey& key, const Nonce& nonce, const CachedCodes& codes);

// Opens a codes cache text for the expected account and job; the first
// failing check decides the error.
std::expected<CachedCodes, OpenError> open(const SealingKey& key, std::string_view account, JobId job,
                                           std::string_view file);

// The preamble's nonce: 24 bytes, or the reason ("{n} bytes, not 24" or the
// base64 decoder's description).
std::expected<Nonce, std::string> decode_nonce(std::string_view text);

}  // namespace zev::sealed::codes_cache
