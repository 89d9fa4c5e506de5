#pragma once
// Readying one album before a run's frames go into it: its listing is taken
// (agreed, read once, or unsettled), what the platform stored for the run's
// photos is recorded, photos that moved in or out of the album are followed,
// photos it no longer holds are noted, and, with an agreed listing, the
// frames planned for it get their file names and adopt copies already there.
#include <expected>
#include <string>
#include <tuple>
#include <vector>

#include "desktop/src/upload/albums/reading.hpp"
#include "desktop/src/upload/engine/job_run.hpp"

namespace zev::upload::albums {

using ::zev::provider::AlbumId;
using ::zev::provider::PhotoId;

struct AlbumPrepared {
    // Frames whose held photo the agreed listing lacks and no other known listing holds.
    std::vector<std::string> gone;
    // Maybe-duplicates listed to fix, tied to the album, that its agreed listing lacks.
    std::vector<std::tuple<std::string, PhotoId, AlbumId>> fixes_gone;
    // The album's listing could not be had.
    bool unsettled = false;
    friend bool operator==(const AlbumPrepared&, const AlbumPrepared&) = default;
};

// Readies `album`; `agree` asks for two agreeing reads, `strict` makes a
// missing album the album-gone halt. Events appended before a halt stay.
std::expected<AlbumPrepared, ledger::Halt> prepare_album(engine::JobRun& run, AlbumReads& reads, AlbumId album,
                                                         bool agree, bool strict);

}  // namespace zev::upload::albums
