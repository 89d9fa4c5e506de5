/*
 * Gathers the frames to consider, either the whole plan or chosen places, and passes them to one
 * shared routine. That routine reads the files of frames without a recorded photo, lets
 * naming::adopt_elsewhere turn record and listings into events, and appends those events to the
 * run.
 */
#include "desktop/src/upload/albums/adopting.hpp"

#include <map>
#include <vector>

namespace zev::upload::albums {

using ::zev::provider::UploadFrame;

namespace {

std::optional<ledger::Halt> adopt_among(engine::JobRun& run, std::span<const UploadFrame* const> frames,
                                        const std::function<naming::PlannedAlbum(const UploadFrame&)>& planned_album) {
    const std::vector<naming::AlbumListing> kept = run.album_listings.copy();
    // Leaves before any file is read, since without listings there is nothing to adopt from.
    if (kept.empty()) return std::nullopt;

    // The files are read before the record is locked.
    std::map<std::string, naming::FrameNow> noted;
    for (const UploadFrame* frame : frames) {
        if (planned_album(*frame).kind == naming::PlannedAlbum::Kind::skip) continue;
        {
            // The block ends this hold on the record before now_of reads the file, and a fresh one
            // is taken for the next frame.
            auto record = run.record();
            const auto known = record->frames.find(frame->photo);
            if (known != record->frames.end() && known->second.photo) continue;
        }
        if (std::optional<naming::FrameNow> now = run.now_of(frame->photo))
            noted.insert_or_assign(frame->photo, std::move(*now));
    }
    // Answers from the files noted above and reads none itself, as it is called while the record
    // is held. A frame whose file gave nothing stays without an answer.
    const naming::NowOf now_of = [&noted](const std::string& frame) -> std::optional<naming::FrameNow> {
        auto it = noted.find(frame);
        if (it == noted.end()) return std::nullopt;
        return it->second;
    };

    std::vector<ledger::Event> events;
    {
        auto record = run.record();
        events = naming::adopt_elsewhere(*record, frames, planned_album, kept, now_of);
    }
    return run.append(std::move(events));
}

}  // namespace

std::optional<ledger::Halt> adopt_elsewhere(
    engine::JobRun& run, const std::function<naming::PlannedAlbum(const UploadFrame&)>& planned_album) {
    std::vector<const UploadFrame*> frames;
    frames.reserve(run.prepared.frames.size());
    for (const UploadFrame& frame : run.prepared.frames) frames.push_back(&frame);
    return adopt_among(run, frames, planned_album);
}

std::optional<ledger::Halt> adopt_elsewhere(
    engine::JobRun& run, std::span<const std::size_t> places,
    const std::function<naming::PlannedAlbum(const UploadFrame&)>& planned_album) {
    std::vector<const UploadFrame*> frames;
    frames.reserve(places.size());
    // A place beyond the plan throws std::out_of_range.
    for (std::size_t place : places) frames.push_back(&run.prepared.frames.at(place));
    return adopt_among(run, frames, planned_album);
}

}  // namespace zev::upload::albums
