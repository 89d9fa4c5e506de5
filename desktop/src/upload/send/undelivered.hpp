#pragma once
// A frame the confirmed upload no longer delivers, whose photo the upload
// record still holds: its album must be listed first; a photo still there is
// listed to fix (to be deleted by the photographer), a photo found in another
// album is recorded as moved there, and anything else needs nothing.
#include <string>
#include "desktop/src/upload/engine/job_run.hpp"
#include "desktop/src/upload/send/send.hpp"
namespace zev::upload::send {
// One step on the frame: `ListAlbum`, `MoveOn` after a move, `Finished`
// without a failure, or `Halted` when the record cannot be written.
DeliverOutcome undelivered(engine::JobRun& run, const std::string& frame);
// Before a planned frame that is done, replaced or filed goes on: when the
// record lists its held photo to fix (open, or fixed and not yet seen made),
// the "fix-seen" event for it; none otherwise.
std::optional<ledger::Event> fix_seen(const ledger::Record& record, const std::string& frame);
}  // namespace zev::upload::send
