/*
 * Decides the next step for a frame that is no longer delivered, and whether a listed fix counts
 * as seen. `undelivered` picks the step from the record and the listings under their locks, then
 * writes the resulting event with the locks released. A failed write comes back as `Halted`.
 */
#include "desktop/src/upload/send/undelivered.hpp"

#include <algorithm>

namespace zev::upload::send {

using ::zev::provider::PhotoId;

namespace {

using ledger::Event;
using O = DeliverOutcome;

const O done = O::Finished{std::nullopt, std::nullopt, 0};

}  // namespace

DeliverOutcome undelivered(engine::JobRun& run, const std::string& frame) {
    // Frames whose album listing was unsettled when it was prepared wait.
    if (run.waiting.lock()->contains(frame)) return done;

    std::optional<naming::Next> next;
    // Copied out under the lock because the `Moved` event below needs the id after the record is
    // released.
    std::optional<PhotoId> held;
    {
        // Both locks end with this block, before `run.record()` is taken again and `run.append` is
        // called further down.
        auto record = run.record();
        auto listings = run.listings.lock();
        next = next_undelivered(*record, frame, *listings);
        if (auto it = record->frames.find(frame); it != record->frames.end() && it->second.photo)
            held = it->second.photo->photo;
    }

    if (const auto* list = std::get_if<naming::Next::ListAlbum>(&next->step))
        return O::ListAlbum{list->album, list->agreed, false};
    if (const auto* moved = std::get_if<naming::Next::MovedTo>(&next->step)) {
        if (held)
            if (auto halt = run.append({Event::Moved{frame, *held, moved->album, moved->file_name, true}}))
                return O::Halted{*halt};
        return O::MoveOn{};
    }
    if (const auto* fix = std::get_if<naming::Next::ListToFix>(&next->step)) {
        const ledger::FixAbout about = run.fix_about(frame, fix->fix, std::nullopt);
        // An entry equal in frame, photo, fix and details is not written twice, so repeating the
        // step leaves the record as it is.
        if (run.record()->lists(frame, fix->photo, fix->fix, about)) return done;
        if (auto halt = run.append({Event::ToFix{frame, fix->photo, fix->name, fix->fix, about}}))
            return O::Halted{*halt};
    }
    return done;
}

std::optional<ledger::Event> fix_seen(const ledger::Record& record, const std::string& frame) {
    auto it = record.frames.find(frame);
    // Without a held photo there is nothing a fix entry could be matched against.
    if (it == record.frames.end() || !it->second.photo) return std::nullopt;
    const PhotoId& photo = it->second.photo->photo;
    auto of_pair = [&](const ledger::ToFix& fix) { return fix.is_for(frame, photo); };
    const auto unseen = record.marked_unseen();
    if (std::any_of(record.to_fix.begin(), record.to_fix.end(), of_pair) ||
        std::any_of(unseen.begin(), unseen.end(), of_pair))
        return Event::FixSeen{frame, photo};
    return std::nullopt;
}

}  // namespace zev::upload::send
