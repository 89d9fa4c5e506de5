#pragma once

// Delivering one planned frame, one step at a time: the frame is checked,
// its next step is decided from the upload record, its current file and the
// round's listings, and exactly that step is taken: its album is made or
// found, its photo is filed under its access codes, a moved, refused or
// to-fix event is recorded, the photo is sent, or a request goes back to the
// round (list an album, read a photo back, wait for a listing).
//
// A frame gives up rather than send again and again: after repeated lost
// answers (never-answered), or when its file was answered twice in this run
// and still needs sending (did-not-settle).

#include <cstdint>
#include <utility>

#include "desktop/src/upload/send/run_of.hpp"

namespace zev::upload::send {

// One step on the planned frame. With `may_send` clear, a frame that would
// be sent now answers `WouldSend`; every other step still happens.
DeliverOutcome deliver(Sender& sender, RunOf& run, const provider::UploadFrame& frame, bool may_send);

// What working one item of a round came to: the outcome that ended it (a
// send's `Answered` means the frame was uploaded), the steps counted, and
// whether the run already held a halt before a step.
struct Worked {
    DeliverOutcome outcome;
    std::uint32_t steps = 0;
    bool run_halted = false;
};

// Takes one work item step by step, at most `budget` steps, until a step
// leaves something for the round; a frame still moving on after the budget
// did not settle. A planned frame is given by its place in the plan, a frame
// no longer delivered by its name.
Worked work_frame(Sender& sender, RunOf& run, const engine::Work& item, std::uint32_t budget, bool may_send);

// Makes or finds the frame's planned album and binds its key to it, once for
// every delivery that waits on the same album: `MoveOn`, or `Halted`.
DeliverOutcome album_for(RunOf& run, const provider::UploadFrame& frame);

}  // namespace zev::upload::send
