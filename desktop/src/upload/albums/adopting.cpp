#include "desktop/src/upload/albums/adopting.hpp"

#include <map>

namespace zev::upload::albums {

using ::zev::provider::ConfirmedUpload;
using ::zev::provider::UploadFrame;

std::optional<ledger::Halt> adopt_elsewhere(
    engine::JobRun& run, const std::function<naming::PlannedAlbum(const UploadFrame&)>& planned_album) {
    const std::vector<naming::AlbumListing> kept = run.album_listings.copy();
    if (kept.empty()) return std::nullopt;

    // The files are read before the record is locked.
    std::map<std::string, naming::FrameNow> noted;
    for (const UploadFrame& frame : run.prepared.frames) {
        {
            auto record = run.record();
            if (record->frame(frame.photo).photo) continue;
        }
        if (planned_album(frame).kind == naming::PlannedAlbum::Kind::skip) continue;
        if (std::optional<naming::FrameNow> now = run.now_of(frame.photo))
            noted.insert_or_assign(frame.photo, std::move(*now));
    }
    const naming::NowOf now_of = [&noted](const std::string& frame) -> std::optional<naming::FrameNow> {
        auto it = noted.find(frame);
        if (it == noted.end()) return std::nullopt;
        return it->second;
    };

    ConfirmedUpload upload;
    upload.job = run.job.id;
    upload.one_album = run.prepared.one_album;
    upload.frames = run.prepared.frames;
    std::vector<ledger::Event> events;
    {
        auto record = run.record();
        events = naming::adopt_elsewhere(*record, upload, planned_album, kept, now_of);
    }
    return run.append(std::move(events));
}

}  // namespace zev::upload::albums
