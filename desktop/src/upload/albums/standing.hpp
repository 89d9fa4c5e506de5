#pragma once
// Where a run's plan stands against what the platform lists now: for every
// planned album, whether the job already has it, whether it is held for
// everyone and would take a person's photo; for every frame, what becomes of
// its photo (sent new, changed in its album or in another, left where it
// sits, listed to delete) and the bytes it still has to send. The run's album
// plan (`albums_and_to_send`) lists the job's albums first and leaves in the
// run what its first rounds use: the agreed listings, the albums not to make
// and the albums class photos follow their people into (the run's planned
// albums, which a group frame goes into when its own album is not made).
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <vector>

#include "desktop/src/upload/albums/reading.hpp"
#include "desktop/src/upload/confirm/sheet.hpp"
#include "desktop/src/upload/engine/job_run.hpp"

namespace zev::upload::albums {

using ::zev::provider::AlbumId;
using ::zev::provider::AlbumPhoto;

// The plan's standing on the platform.
struct Standing {
    std::vector<confirm::AlbumStanding> albums;         // in the plan's album order
    std::map<std::string, confirm::PhotoState> states;  // by frame name
    std::map<std::string, std::uint64_t> bytes;         // what each frame would send; 0 when nothing
    std::uint64_t to_send = 0;                          // bytes of the frames sent new or changed
    friend bool operator==(const Standing&, const Standing&) = default;
};

// The standing of the run's plan, given the job's albums by key (the stored
// name, lower-cased) and the albums' listings. Reads the frames' files.
Standing standing_of(engine::JobRun& run, const roster::Upload& rules, const std::map<std::string, AlbumId>& albums,
                     const std::map<AlbumId, std::vector<AlbumPhoto>>& listings);

// What the run's album plan gives the job's run.
struct AlbumPlan {
    std::vector<confirm::AlbumStanding> albums;
    std::uint64_t to_send = 0;
};

// Listings a survey read, with when it read them.
using ReadListings = std::map<AlbumId, std::pair<naming::AgreedListing, net::Clock::Instant>>;

// Lists the job's albums (and those the record holds photos in), several at
// a time, keeps the agreed listings in the run, restores the record's gone
// photos when `restores` is set, and works out the standing. A planned album
// found gone counts as listed empty; an album whose reads never settle goes
// without a listing. The run's halt when one was raised while listing.
std::expected<AlbumPlan, ledger::Halt> albums_and_to_send(engine::JobRun& run, AlbumReads& reads,
                                                          const std::map<std::string, AlbumId>& albums,
                                                          const ReadListings& handed, bool restores);

}  // namespace zev::upload::albums
