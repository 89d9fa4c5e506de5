#pragma once

// The album tasks that belong to a round: making an album the plan still
// lacks (once, however many tasks want it), followed by preparing it. The
// platform requests themselves belong to album planning, reached through
// `AlbumWork`.

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <vector>

#include "desktop/src/upload/engine/job_run.hpp"
#include "desktop/src/upload_record/stop.hpp"
#include "desktop/src/upload/engine/uploads.hpp"

namespace zev::upload::engine {

using ::zev::provider::AlbumId;
using ::zev::provider::AlbumPhoto;
using ::zev::provider::PhotoId;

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
    virtual std::expected<AlbumId, ledger::Halt> make_album(JobRun& run, const std::string& name) = 0;
    // Readies one album before its frames go out.
    virtual std::expected<AlbumPrepared, ledger::Halt> prepare_album(JobRun& run, AlbumId album, bool flag,
                                                                     bool planned) = 0;
};

// How a fresh read of an album compares with the listing the run held.
enum class Beside : std::uint8_t { disagree, ours_changed, others_changed, as_held };

// What the end of the album phase and the re-read of an aged album need of
// album planning's platform reads.
class AlbumReads : public AlbumWork {
public:
    // The job's albums in the platform's order.
    virtual std::expected<std::vector<AlbumId>, ledger::Halt> album_list(JobRun& run) = 0;
    // One album read until two reads agree.
    virtual std::expected<naming::AgreedListing, ledger::Halt> listing_of(JobRun& run, AlbumId album) = 0;
    // One album read once.
    virtual std::expected<std::vector<AlbumPhoto>, ledger::Halt> album_photos(JobRun& run, AlbumId album) = 0;
    // Adopts photos already on the platform for the plan frames among `names`.
    virtual std::optional<ledger::Halt> adopt_elsewhere(JobRun& run, const std::set<std::string>& names) = 0;
    // Compares a fresh read with the listing the run held, given the names
    // the run's working frames give their photos there.
    virtual Beside beside(JobRun& run, AlbumId album, const std::vector<AlbumPhoto>& read,
                          const std::vector<AlbumPhoto>& held, const std::set<std::string>& ours) = 0;
};

// The end of the album phase: what became of the photos of frames held back
// during preparation ("moved", "gone", or left waiting when an album would not
// read) and of the photos found elsewhere ("fix-seen", "gone"), then adoption.
std::optional<ledger::Halt> prepare_rest(Uploads& engine, JobRun& run, AlbumReads& reads,
                                         const std::set<std::string>& held,
                                         const std::vector<FoundElsewhere>& elsewhere,
                                         const std::set<std::string>& waiting, bool changed);

// Re-reads an album whose listing (read at `listed`) aged while its frames
// wait: why, or none when the run held no agreed listing of it.
std::optional<Rereading> freshen(Uploads& engine, JobRun& run, AlbumReads& reads, AlbumId album,
                                 net::Clock::Instant listed);

// For the working frames whose current attempt goes into `album`, the name
// that attempt gives the photo there.
std::set<std::string> ours_in(JobRun& run, AlbumId album);

// The album of album key `key`: the one the run already knows, else made
// under `name` while holding the key's making lock, so two tasks that want
// the same album never both create it.
std::expected<AlbumId, ledger::Halt> make_planned(JobRun& run, AlbumWork& work, const std::string& key,
                                                  const std::string& name);

// A make task's result: the album made (or found) and prepared.
struct Made {
    std::string key;
    std::expected<std::pair<AlbumId, AlbumPrepared>, ledger::Halt> made;
};

// The make task: `make_planned`, then preparing the album with both flags set.
Made make_task(JobRun& run, AlbumWork& work, const std::string& key, const std::string& name);

}  // namespace zev::upload::engine
