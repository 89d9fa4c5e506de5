#pragma once

// Why one frame of a job's run failed. The run ends by writing each failed
// frame's failure into the upload record's ended event as the frame's "why",
// the same kind with the same payload, so the engine's failure and the
// record's stored form are one type: an object tagged by "failure"
// ("refused", "not-sent", "unreadable", "not-filed", "filings-will-not-read",
// "never-answered", "did-not-settle", "unplaced"), followed by the kind's
// own keys ("status" for refused, not-filed and never-answered, 0 for none;
// "refusal" for not-sent: "code-remains" or "unreadable").

#include "desktop/src/upload_record/row.hpp"

namespace zev::upload::engine {

using FrameFailure = ledger::FailedWhy;

inline json::Out write_failure(const FrameFailure& failure) { return ledger::write_failed_why(failure); }
inline json::Result<FrameFailure> read_failure(const json::Value& v) { return ledger::read_failed_why(v); }

}  // namespace zev::upload::engine
