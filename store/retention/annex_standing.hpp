#pragma once

// Whether a job's walk-up annex still owes anything before the job's names
// may be erased: rows the provider has not answered, or answered rows whose
// walk-up this device's journal has not yet bound. Only reads; takes no lock.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/domain/subject_ref.hpp"
#include "core/sealed/envelope.hpp"
#include "store/cache/annex.hpp"

namespace zev::store::retention {

struct AnnexStanding {
    struct Clear {
        friend bool operator==(const Clear&, const Clear&) = default;
    };
    // Walk-ups the provider has not answered, and answered (created) walk-ups
    // whose provisional reference this device has not bound; both saturate.
    struct Holds {
        std::uint32_t unanswered = 0;
        std::uint32_t unretired = 0;
        friend bool operator==(const Holds&, const Holds&) = default;
    };
    // An annex temporary stands (or could not be examined), or the roster
    // path names no roster.
    struct Interrupted {
        friend bool operator==(const Interrupted&, const Interrupted&) = default;
    };
    struct Fault {
        cache::annex::AnnexFault fault;
    };
    std::variant<Clear, Holds, Interrupted, Fault> value;

    bool clear() const { return std::holds_alternative<Clear>(value); }
};

// How the annex beside `roster_path` stands for an erase. `bound` is what
// this device's journal has already bound (may be empty).
AnnexStanding annex_standing(const std::filesystem::path& roster_path, std::string_view account,
                             const sealed::SealingKey& key, std::span<const ProvisionalRef> bound);

// The reason an erase gives for a standing that is not clear: "the job still
// holds {} walk-ups the provider has not answered for, and {} it has answered
// for that this device has not retired"; "an interrupted walk-up annex write
// stands beside this job, so its rows count as unanswered"; "{fault}, so its
// rows count as unanswered". Nothing for `Clear`.
std::optional<std::string> standing_reason(const AnnexStanding& standing);

}  // namespace zev::store::retention
