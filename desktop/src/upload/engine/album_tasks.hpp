#pragma once

// The album tasks that belong to a round: making an album the plan still
// lacks (once, however many tasks want it), followed by preparing it. The
// platform requests themselves belong to album planning, reached through
// `AlbumWork`.

#include <expected>
#include <string>
#include <vector>

#include "desktop/src/upload/engine/job_run.hpp"
#include "desktop/src/upload/engine/stop.hpp"

namespace zev::upload::engine {

// A photo that preparing an album found in another place.
struct FoundElsewhere {
    std::string frame;
    PhotoId photo;
    AlbumId album;
    friend bool operator==(const FoundElsewhere&, const FoundElsewhere&) = default;
};

// What preparing one album found.
struct AlbumPrepared {
    std::vector<std::string> hold;  // frames held back until the album phase ends
    std::vector<FoundElsewhere> elsewhere;
    bool changed = false;  // the album changed under the run
    bool empty() const { return hold.empty() && elsewhere.empty() && !changed; }
};

// What the album tasks need of album planning.
class AlbumWork {
public:
    virtual ~AlbumWork() = default;
    // Creates an album on the platform under the name the plan spells.
    virtual std::expected<AlbumId, Halt> make_album(JobRun& run, const std::string& name) = 0;
    // Readies one album before its frames go out.
    virtual std::expected<AlbumPrepared, Halt> prepare_album(JobRun& run, AlbumId album, bool flag, bool planned) = 0;
};

// The album of album key `key`: the one the run already knows, else made
// under `name` while holding the key's making lock, so two tasks that want
// the same album never both create it.
std::expected<AlbumId, Halt> make_planned(JobRun& run, AlbumWork& work, const std::string& key,
                                          const std::string& name);

// A make task's result: the album made (or found) and prepared.
struct Made {
    std::string key;
    std::expected<std::pair<AlbumId, AlbumPrepared>, Halt> made;
};

// The make task: `make_planned`, then preparing the album with both flags set.
Made make_task(JobRun& run, AlbumWork& work, const std::string& key, const std::string& name);

}  // namespace zev::upload::engine
