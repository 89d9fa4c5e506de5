#pragma once

// The upload run's reads of the job's albums on the platform: the job's
// album list, one album read directly, an album's photos, the albums by
// their key, and the listing of an album the run may act on. What the reads
// learn is kept in the run's `AlbumState` for later steps of the same run.
// Every request goes through the run's request path (`Requests::read`).

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/roster/roster.hpp"
#include "provider/pulls.hpp"
#include "desktop/src/upload/naming/listing.hpp"
#include "desktop/src/upload/albums/passwords.hpp"
#include "net/clock.hpp"

namespace zev::upload::albums {

using ::zev::provider::AlbumId;
using ::zev::provider::AlbumPhoto;

// The run's record of the job's latest album listing.
struct AlbumList {
    std::set<AlbumId> listed;  // the listing's albums, and those a direct read found since
    std::set<AlbumId> gone;    // albums a direct read found missing since
    std::uint64_t generation = 0;
    net::Clock::Instant read_at;
};

// The album side of a job's run state; each field behind its own lock,
// taken for one step and never across a request. `names_by_id` is taken
// before `for_everyone` when both are held.
class AlbumState {
public:
    std::optional<AlbumList> albums_listed() const;
    std::map<AlbumId, std::string> names_by_id() const;
    std::set<AlbumId> for_everyone() const;
    std::set<AlbumId> gone_from_job() const;
    std::optional<net::Clock::Instant> agreed_at(AlbumId album) const;

    // The whole listing: names set, for-everyone flags, the record replaced
    // with the next generation.
    void listed(const std::vector<provider::Album>& albums, net::Clock::Instant read_at);
    void named(AlbumId album, const std::string& name, bool job_wide);
    // Adds the album to the record's listed (found) or gone set, only while
    // the record is still of `generation`.
    void answered_by_id(AlbumId album, std::uint64_t generation, bool found);
    // Whether the run may take the album as on the job's listing.
    bool on_the_list(AlbumId album) const;
    void made(AlbumId album, net::Clock::Instant at);
    // When this run made the album; none when it did not.
    std::optional<net::Clock::Instant> made_at(AlbumId album) const;
    void hand_over(naming::AgreedListing listing, net::Clock::Instant at);
    std::optional<std::pair<naming::AgreedListing, net::Clock::Instant>> take_handed_over(AlbumId album);
    std::optional<std::pair<std::vector<AlbumPhoto>, net::Clock::Instant>> take_raw_read(AlbumId album);
    void agreed(AlbumId album, net::Clock::Instant at);
    void gone(AlbumId album);

private:
    mutable std::mutex list_mutex_;
    std::optional<AlbumList> albums_listed_;
    mutable std::mutex names_mutex_;
    std::map<AlbumId, std::string> names_by_id_;
    mutable std::mutex everyone_mutex_;
    std::set<AlbumId> for_everyone_;
    mutable std::mutex agreed_mutex_;
    std::map<AlbumId, net::Clock::Instant> agreed_at_;
    mutable std::mutex raw_mutex_;
    std::map<AlbumId, std::pair<std::vector<AlbumPhoto>, net::Clock::Instant>> raw_reads_;
    mutable std::mutex handed_mutex_;
    std::map<AlbumId, std::pair<naming::AgreedListing, net::Clock::Instant>> handed_over_;
    mutable std::mutex gone_mutex_;
    std::set<AlbumId> gone_from_job_;
    mutable std::mutex made_mutex_;
    std::map<AlbumId, net::Clock::Instant> made_at_;
};

// What album reads need of one job's run beyond the platform readings.
class AlbumReads : public PlatformReads {
public:
    virtual AlbumState& albums() = 0;
    virtual net::Clock& clock() = 0;
    // The platform's naming rules (its stored names).
    virtual const roster::Upload& naming_rules() const = 0;
    // The album ids the job's upload record names, ascending.
    virtual std::set<AlbumId> albums_held() = 0;
};

// The tuning these reads use: the listing age, and the nap base and cap.
struct AlbumTuning {
    std::chrono::milliseconds listing_age{300'000};
    std::chrono::milliseconds nap_base{2'000};
    std::chrono::milliseconds nap_cap{60'000};
};

// The job's albums as (id, name) in listing order.
std::expected<std::vector<std::pair<AlbumId, std::string>>, ledger::Halt> album_list(AlbumReads& run);
// The album's name while the job has it; nothing when it does not.
std::expected<std::optional<std::string>, ledger::Halt> album_in_job(AlbumReads& run, AlbumId album);
// The album's photos (listing order, each id once); nothing for a missing
// album when not strict (strict: the album-gone halt). Listed again at once
// when the counts do not add up, at most four times in all.
std::expected<std::optional<std::vector<AlbumPhoto>>, ledger::Halt> album_photos(AlbumReads& run, AlbumId album,
                                                                                 bool strict);
// Reads the pull's next page of an album's photos: the advanced pull (which
// may now be done), nothing when the album is missing, or the halt.
std::expected<std::optional<provider::AlbumPhotoPull>, ledger::Halt> album_page(PlatformReads& run,
                                                                                provider::AlbumPhotoPull pull);
// The album key: the platform's stored name, lower-cased.
std::string album_key(const roster::Upload& rules, std::string_view name);
// The job's albums by key (the album listed first keeps a shared key), with
// the albums the record names that the listing lacks, read directly.
std::expected<std::map<std::string, AlbumId>, ledger::Halt> albums(AlbumReads& run);

// What `listing_of` yields.
struct Listed {
    struct Once {
        naming::AlbumListing listing;
        friend bool operator==(const Once&, const Once&) = default;
    };
    struct Unsettled {
        friend bool operator==(const Unsettled&, const Unsettled&) = default;
    };
    std::variant<naming::AgreedListing, Once, Unsettled> value;
};

// The listing of an album the run may act on: handed over by the making of
// the album, agreed by two reads (naps of 2, 4 and 8 s between disagreeing
// reads, at most five reads), or, without `agree`, one read.
std::expected<Listed, ledger::Halt> listing_of(AlbumReads& run, AlbumId album, bool agree, bool strict,
                                               const AlbumTuning& tuning = {});

}  // namespace zev::upload::albums
