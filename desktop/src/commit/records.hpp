#pragma once

// What the commit sends the page: the reply of a commit (`CommitOutcome`),
// the one reason nothing was attempted (`CommitRefusal`), the photos held out
// for carrying too many names (`OverCodeLimitDto`), one frame that could not
// be written or put back (`FrameRefusalDto`), the readiness reading
// (`CommitReading`, `Reading`, `CommitReadinessDto`), its blockers
// (`CommitBlockerDto`) and the journals' findings inside them (`FindingDto`).
// Plain values written once as compact JSON; the page holds every sentence.
// Counts and sequence numbers stop at 4294967295.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/event/integrity.hpp"
#include "core/json/strict.hpp"
#include "core/match/plan.hpp"
#include "desktop/src/ledger/rows.hpp"
#include "desktop/src/scan/retag.hpp"
#include "wire/records.hpp"

namespace zev::commit {

// ---- CommitRefusal ----

struct CommitRefusal {
    struct NoLogin {};
    struct NoFolder {};
    struct NotScanned {};
    struct AScanIsRunning {};
    struct NoNamesForThisJob {};
    struct NoKey {};
    struct NothingRecorded {};
    struct CodesNotRead {
        scan::CodeReadinessDto codes;
    };
    struct CouldNotBeRead {};
    struct NotCalibrated {
        std::string body;
    };
    struct NoCodes {};
    struct NothingToWriteInto {};
    struct WithoutACode {
        std::vector<std::string> without;
        std::vector<std::string> several;
    };
    struct NotJpeg {
        std::vector<std::string> frames;
    };
    std::variant<NoLogin, NoFolder, NotScanned, AScanIsRunning, NoNamesForThisJob, NoKey, NothingRecorded, CodesNotRead,
                 CouldNotBeRead, NotCalibrated, NoCodes, NothingToWriteInto, WithoutACode, NotJpeg>
        value;
};
wire::CommitRefusal to_wire(const CommitRefusal& refusal);
json::Out write_json(const CommitRefusal& refusal);

// ---- the over-limit record ----

using OverLimitPhotoDto = wire::OverLimitPhotoDto;
using OverCodeLimitDto = wire::OverCodeLimitDto;

// ---- one frame refused ----

using FrameWhyDto = wire::FrameWhyDto;
// The ledger's refusal as the page is told it.
FrameWhyDto why_of(const ledger::FrameRefusal& refusal);

// {"frame": ..., "why": {"why": word}}.
using FrameRefusalDto = wire::FrameRefusalDto;

// ---- findings and blockers ----

// One journal finding as the page reads it: the finding's kind and fields
// with every sequence number saturated.
using FindingDto = wire::FindingDto;
FindingDto finding_dto(const event::Finding& finding);

using CommitBlockerDto = wire::CommitBlockerDto;
CommitBlockerDto blocker_dto(const matching::Blocker& blocker);

// ---- the reading ----

using CommitReadinessDto = wire::CommitReadinessDto;

// "status": "read" with the reading, or "refused" with why.
struct Reading {
    std::variant<CommitReadinessDto, CommitRefusal> value;
};
wire::CommitPlanReading to_wire(const Reading& reading);
json::Out write_json(const Reading& reading);

// The reply of `commit_plan`.
struct CommitReading {
    std::uint32_t committed = 0;
    Reading reading;
};
wire::CommitReading to_wire(const CommitReading& reading);
json::Out write_json(const CommitReading& reading);

// ---- the commit's reply ----

using WrittenDto = wire::WrittenDto;

struct CommitOutcome {
    std::variant<WrittenDto, CommitReadinessDto, CommitRefusal> value;  // written, blocked, refused
};
wire::CommitOutcome to_wire(const CommitOutcome& outcome);
json::Out write_json(const CommitOutcome& outcome);

}  // namespace zev::commit
