#pragma once

// The roster cache document ("zev.roster-cache", version 3): one job's
// roster as last pulled, sealed under the roster sealing key. Its preamble
// names the account, job, studio, subject count and pull time without the key.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/domain/ids.hpp"
#include "core/roster/roster.hpp"
#include "core/sealed/envelope.hpp"

namespace zev::sealed::roster_cache {

using sealed::Nonce;
using sealed::SealError;
using sealed::SealingKey;

inline constexpr std::string_view format_word = "zev.roster-cache";
inline constexpr std::uint32_t version = 3;

struct CachedRoster {
    std::string account;
    JobId job;
    std::optional<StudioId> studio;
    std::int64_t pulled_at_ms = 0;
    roster::Roster roster;
    friend bool operator==(const CachedRoster&, const CachedRoster&) = default;
};

// The eight values of line 1, as found.
struct Preamble {
    std::string format;
    std::uint32_t version = 0;
    std::string account;
    JobId job;
    std::optional<StudioId> studio;
    std::uint32_t subjects = 0;
    std::int64_t pulled_at_ms = 0;
    std::string nonce;
    friend bool operator==(const Preamble&, const Preamble&) = default;
};

// Why a roster cache would not open: only the envelope's faults, which
// come in the order of the opening steps.
class OpenError {
public:
    explicit OpenError(sealed::OpenFault fault) : fault_(std::move(fault)) {}
    const sealed::OpenFault* envelope() const { return &fault_; }
    std::string message() const;

private:
    sealed::OpenFault fault_;
};

// Seals the document: the preamble holds format, version 3, account, job,
// studio (null when none), the digest's distinct subject count, pulled_at_ms
// and the nonce; the body is the roster as subjects, dimensions,
// capabilities and issues, nothing sorted or merged.
std::expected<std::string, SealError> seal(const SealingKey& key, const Nonce& nonce, const CachedRoster& roster);

// Opens a roster cache for the expected account and job.
std::expected<CachedRoster, OpenError> open(const SealingKey& key, std::string_view account, JobId job,
                                            std::string_view file);

// Line 1's values without the key: strict for version 3, lenient about
// other keys for any other version; nothing for anything else.
std::optional<Preamble> preamble(std::string_view file);

// The preamble's nonce: 24 bytes, or the reason.
std::expected<Nonce, std::string> decode_nonce(std::string_view text);

// The sealed body and back. Neither checks anything: the body was sealed
// from a roster that met the roster's rules.
json::Out write_wire_roster(const roster::Roster& roster);
json::Result<roster::Roster> read_wire_roster(const json::Value& v);

}  // namespace zev::sealed::roster_cache
