#pragma once

// The walk-up annex document ("zev.walk-up-annex", versions 3 and 4): sealed
// by the handset edition under the roster sealing key, only opened here.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/annex/walk_up.hpp"
#include "core/domain/ids.hpp"
#include "core/sealed/envelope.hpp"

namespace zev::annex {

inline constexpr std::string_view format_word = "zev.walk-up-annex";

// Line 1 in the shape of its version; version 3 claims 0 edits.
struct Preamble {
    std::string format;
    std::uint32_t version = 0;
    std::string account;
    JobId job;
    std::uint32_t rows = 0;
    std::uint32_t unanswered = 0;
    std::uint32_t refused = 0;
    std::uint32_t edits = 0;
    std::string nonce;
};

// Why an annex would not open: the envelope's faults, then the body's own
// checks, in the order of the opening steps.
class OpenError {
public:
    enum class Kind : std::uint8_t {
        envelope,
        row_without_key,
        count_mismatch,
        edit_without_walk_up_key,
        edit_without_change,
        edit_saved_beyond_saves,
        edit_repeats_person,
        row_repeats_key,
    };
    static OpenError from_fault(sealed::OpenFault fault);
    // The arms that name positions: one (row or edit) or two (this, earlier).
    static OpenError at(Kind kind, std::uint64_t position, std::uint64_t earlier = 0);
    static OpenError count_mismatch(std::uint32_t rows, std::uint32_t unanswered, std::uint32_t edits,
                                    std::uint32_t held_rows, std::uint32_t held_unanswered, std::uint32_t held_edits);

    Kind kind() const { return kind_; }
    // The envelope's fault; null for the body's own arms.
    const sealed::OpenFault* envelope() const { return kind_ == Kind::envelope ? &fault_ : nullptr; }
    std::string message() const;

private:
    explicit OpenError(Kind kind) : kind_(kind) {}
    Kind kind_;
    sealed::OpenFault fault_{};
    std::uint64_t numbers_[6] = {};
};

// Reads line 1 strictly in the shape of `version` (3 or 4): every key
// required, none repeated, no other key. Nothing (the outer nullopt) for any
// other version.
std::optional<json::Result<Preamble>> strict_preamble(std::uint32_t version, std::string_view line);

// Opens an annex for the expected account and job: the envelope's steps,
// then rows, edits, repeated keys and the preamble's counts, in that order.
std::expected<Annex, OpenError> open(const sealed::SealingKey& key, std::string_view account, JobId job,
                                     std::string_view file);

}  // namespace zev::annex
