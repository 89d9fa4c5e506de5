#pragma once

// Making one album on the platform so that a creation whose answer was lost
// never leaves two albums: an uncertain answer is followed by a look at the
// job's albums before the creation is sent again.

#include <map>
#include <optional>
#include <string>

#include "desktop/src/upload/albums/reading.hpp"
#include "desktop/src/upload/engine/job_run.hpp"

namespace zev::upload::albums {

using ::zev::provider::AlbumId;

class AlbumMaking : public AlbumReads {
public:
    // The run's refusal to bind the planned album `key` to `album` (an album
    // held for everyone that individual frames would go into), if any.
    virtual std::optional<ledger::Halt> may_bind(const std::string& key, AlbumId album) = 0;
};

// Makes the album named `name` (as the platform stores it) and answers its
// id: a new album is handed over with an empty agreed listing; one found
// after an uncertain answer is answered as found. At most nine creations.
std::expected<AlbumId, ledger::Halt> make_album(AlbumMaking& run, const std::string& name,
                                                const AlbumTuning& tuning = {});

// Binds each planned album name to the album of the same stored name that
// the platform has (`found`: lower-cased name to album), or marks it to be
// made unless the run leaves it unmade. An album held for everyone that
// individual frames would go into stops the job, and nothing is rebound.
std::optional<ledger::Halt> make_albums(engine::JobRun& run, const std::map<std::string, AlbumId>& found);

}  // namespace zev::upload::albums
