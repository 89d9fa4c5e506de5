/*
 * Reads the job's albums and keeps what was learned in `AlbumState`, so that later steps of the
 * run can go without some requests. A full album list replaces the record and raises its
 * generation; a direct read of one album adds its answer only to the generation it started from.
 * `listing_of` builds on both: it settles whether the album is on the list, tries a listing handed
 * over earlier, and otherwise reads the photos until two reads in a row agree. A failed request
 * becomes a halt through `halt_of`, while a reply that is refused becomes a job stop.
 */
#include "desktop/src/upload/albums/reading.hpp"

#include <algorithm>

#include "core/unicode/unicode.hpp"
#include "provider/pulls.hpp"
#include "core/support/try.hpp"

namespace zev::upload::albums {

using ::zev::provider::AlbumId;
using ::zev::provider::AlbumPhoto;

namespace {

using ledger::Halt;
using ledger::JobStop;

Halt refused(const provider::ProviderError& error) { return Halt::job(JobStop::Refused{error}); }

bool not_found(const provider::ProviderError& error) {
    return error.kind() == provider::ProviderError::Kind::not_found;
}

// The photos are compared with a copy of themselves, which is what the unchecked dereference
// relies on. The copy has to be made before `photos` is moved away. Callers use this for a list
// already found to agree, and with no photos for an album that is missing.
naming::AgreedListing agreed_of(AlbumId album, std::vector<AlbumPhoto> photos) {
    std::vector<AlbumPhoto> same = photos;
    return *naming::AgreedListing::of(album, std::move(photos), same);
}

}  // namespace

// ---- AlbumState -------------------------------------------------------------

std::optional<AlbumList> AlbumState::albums_listed() const {
    std::lock_guard lock(list_mutex_);
    return albums_listed_;
}

std::map<AlbumId, std::string> AlbumState::names_by_id() const {
    std::lock_guard lock(names_mutex_);
    return names_by_id_;
}

std::set<AlbumId> AlbumState::for_everyone() const {
    std::lock_guard lock(everyone_mutex_);
    return for_everyone_;
}

std::set<AlbumId> AlbumState::gone_from_job() const {
    std::lock_guard lock(gone_mutex_);
    return gone_from_job_;
}

std::optional<net::Clock::Instant> AlbumState::agreed_at(AlbumId album) const {
    std::lock_guard lock(agreed_mutex_);
    auto it = agreed_at_.find(album);
    if (it == agreed_at_.end()) return std::nullopt;
    return it->second;
}

// Names and flags are merged: an album absent from the new list keeps the name and flag it had.
// The record of listed and gone albums is replaced whole, so answers from direct reads made under
// the older list are dropped with it.
void AlbumState::listed(const std::vector<provider::Album>& albums, net::Clock::Instant read_at) {
    {
        std::lock_guard names(names_mutex_);
        std::lock_guard everyone(everyone_mutex_);
        for (const provider::Album& a : albums) {
            names_by_id_.insert_or_assign(a.id, a.name);
            if (a.job_wide)
                for_everyone_.insert(a.id);
            else
                for_everyone_.erase(a.id);
        }
    }
    std::lock_guard lock(list_mutex_);
    AlbumList next;
    for (const provider::Album& a : albums) next.listed.insert(a.id);
    // The first list gets generation 1, which leaves 0 free for `album_in_job` to mean that there
    // was no list when it asked.
    next.generation = (albums_listed_ ? albums_listed_->generation : 0) + 1;
    next.read_at = read_at;
    albums_listed_ = std::move(next);
}

// Takes the two locks in the same order as `listed`; the reverse order here could deadlock the
// two.
void AlbumState::named(AlbumId album, const std::string& name, bool job_wide) {
    std::lock_guard names(names_mutex_);
    names_by_id_.insert_or_assign(album, name);
    std::lock_guard everyone(everyone_mutex_);
    if (job_wide)
        for_everyone_.insert(album);
    else
        for_everyone_.erase(album);
}

void AlbumState::answered_by_id(AlbumId album, std::uint64_t generation, bool found) {
    std::lock_guard lock(list_mutex_);
    // An answer to a question asked under an older list is dropped. For example, a direct read
    // begun under generation 2 that returns after list 3 is stored leaves list 3 as it is.
    if (!albums_listed_ || albums_listed_->generation != generation) return;
    (found ? albums_listed_->listed : albums_listed_->gone).insert(album);
}

// With no list yet the answer is yes, and the photo read itself finds out whether the album
// exists. An album this run made at or after the start of the list read also counts, since that
// list may have been read too early to show it.
bool AlbumState::on_the_list(AlbumId album) const {
    std::optional<AlbumList> list = albums_listed();
    if (!list) return true;
    if (list->listed.contains(album)) return true;
    std::lock_guard lock(made_mutex_);
    auto made = made_at_.find(album);
    return made != made_at_.end() && made->second >= list->read_at;
}

void AlbumState::made(AlbumId album, net::Clock::Instant at) {
    std::lock_guard lock(made_mutex_);
    made_at_.insert_or_assign(album, at);
}

std::optional<net::Clock::Instant> AlbumState::made_at(AlbumId album) const {
    std::lock_guard lock(made_mutex_);
    auto made = made_at_.find(album);
    if (made == made_at_.end()) return std::nullopt;
    return made->second;
}

void AlbumState::hand_over(naming::AgreedListing listing, net::Clock::Instant at) {
    std::lock_guard lock(handed_mutex_);
    // The id is taken out first because the next line moves the listing away.
    AlbumId album = listing.listing().album;
    handed_over_.insert_or_assign(album, std::pair{std::move(listing), at});
}

// Removes the entry as it returns it, so one handed-over listing serves one caller at most. A
// caller that then finds it too old has used it up and must read the album itself.
std::optional<std::pair<naming::AgreedListing, net::Clock::Instant>> AlbumState::take_handed_over(AlbumId album) {
    std::lock_guard lock(handed_mutex_);
    auto it = handed_over_.find(album);
    if (it == handed_over_.end()) return std::nullopt;
    auto out = std::move(it->second);
    handed_over_.erase(it);
    return out;
}

std::optional<std::pair<std::vector<AlbumPhoto>, net::Clock::Instant>> AlbumState::take_raw_read(AlbumId album) {
    std::lock_guard lock(raw_mutex_);
    auto it = raw_reads_.find(album);
    if (it == raw_reads_.end()) return std::nullopt;
    auto out = std::move(it->second);
    raw_reads_.erase(it);
    return out;
}

void AlbumState::agreed(AlbumId album, net::Clock::Instant at) {
    std::lock_guard lock(agreed_mutex_);
    agreed_at_.insert_or_assign(album, at);
}

void AlbumState::gone(AlbumId album) {
    std::lock_guard lock(gone_mutex_);
    gone_from_job_.insert(album);
}

// ---- reads --------------------------------------------------------------------

std::expected<std::vector<std::pair<AlbumId, std::string>>, ledger::Halt> album_list(AlbumReads& run) {
    // The time is taken before the first page, not after the last. An album made while the pages
    // are being read then has a later time than the list, and `on_the_list` accepts it even if the
    // pages missed it.
    const net::Clock::Instant started = run.clock().now();
    const provider::GotPhoto& platform = run.platform();
    provider::AlbumPull pull(run.job(), 1, 100);
    while (!pull.done()) {
        auto reply = run.requests().read(run.run_requests(),
                                         [&](std::string_view token) { return *pull.request(platform, token); });
        if (!reply) return std::unexpected(halt_of(run, reply.error()));
        // Noted before `accept` runs on the pull. Not found on page 1 means the job is missing; on
        // a later page it is passed on as a refusal like other errors.
        const bool first = pull.page() == 1;
        if (auto accepted = pull.accept(platform, *reply); !accepted) {
            if (first && not_found(accepted.error())) return std::unexpected(Halt::job(JobStop::JobNotFound{}));
            return std::unexpected(refused(accepted.error()));
        }
    }
    std::vector<provider::Album> found = pull.finish();
    // Stored only once all pages are in, so a halt halfway leaves the earlier record untouched.
    run.albums().listed(found, started);
    std::vector<std::pair<AlbumId, std::string>> out;
    for (const provider::Album& a : found) out.emplace_back(a.id, a.name);
    return out;
}

std::expected<std::optional<std::string>, ledger::Halt> album_in_job(AlbumReads& run, AlbumId album) {
    std::optional<AlbumList> list = run.albums().albums_listed();
    // An album already found missing under this list is answered without a request. That answer
    // lasts until the next full list replaces the record.
    if (list && list->gone.contains(album)) return std::optional<std::string>();
    // The generation is fixed before the request goes out, so that a list stored in the meantime
    // does not receive this older answer.
    const std::uint64_t generation = list ? list->generation : 0;
    const provider::GotPhoto& platform = run.platform();
    const JobId job = run.job();
    auto reply = run.requests().read(run.run_requests(),
                                     [&](std::string_view token) { return platform.album_request(token, job, album); });
    if (!reply) return std::unexpected(halt_of(run, reply.error()));
    provider::Read<provider::AlbumInfo> info = platform.parse_album(*reply);
    if (!info) {
        if (not_found(info.error())) {
            run.albums().answered_by_id(album, generation, false);
            return std::optional<std::string>();
        }
        return std::unexpected(refused(info.error()));
    }
    run.albums().named(album, info->name, info->job_wide);
    run.albums().answered_by_id(album, generation, true);
    return std::optional<std::string>(info->name);
}

std::expected<std::optional<provider::AlbumPhotoPull>, ledger::Halt> album_page(PlatformReads& run,
                                                                                provider::AlbumPhotoPull pull) {
    const provider::GotPhoto& platform = run.platform();
    auto reply =
        run.requests().read(run.run_requests(), [&](std::string_view token) { return *pull.request(platform, token); });
    if (!reply) return std::unexpected(halt_of(run, reply.error()));
    if (auto accepted = pull.accept(platform, *reply); !accepted) {
        // A missing album is nothing rather than a halt here; `album_photos` decides by `strict`
        // which it becomes.
        if (not_found(accepted.error())) return std::optional<provider::AlbumPhotoPull>();
        return std::unexpected(refused(accepted.error()));
    }
    return std::optional<provider::AlbumPhotoPull>(std::move(pull));
}

std::expected<std::optional<std::vector<AlbumPhoto>>, ledger::Halt> album_photos(AlbumReads& run, AlbumId album,
                                                                                 bool strict) {
    // Each round starts over with a new pull from page 1, so pages of two rounds are never mixed.
    // Rounds 0 to 3 are tried; when round 3 also fails to finish, 3 + 1 > 3 ends it with the job
    // stop.
    for (int relisted = 0;; ++relisted) {
        provider::AlbumPhotoPull pull(run.job(), album, 1, 100);
        while (!pull.done()) {
            auto page = ZEV_TRY(album_page(run, std::move(pull)));
            if (!page) {
                if (strict) return std::unexpected(Halt(Halt::AlbumGone{}));
                return std::optional<std::vector<AlbumPhoto>>();
            }
            pull = std::move(*page);
        }
        auto photos = pull.finish();
        if (photos) return std::optional<std::vector<AlbumPhoto>>(std::move(*photos));
        if (relisted + 1 > 3) return std::unexpected(Halt::job(JobStop::AlbumWillNotList{album}));
    }
}

std::string album_key(const roster::Upload& rules, std::string_view name) {
    return unicode::lowercase_text(rules.stored_name(name));
}

std::expected<std::map<std::string, AlbumId>, ledger::Halt> albums(AlbumReads& run) {
    auto listed = ZEV_TRY(album_list(run));
    std::map<std::string, AlbumId> out;
    std::set<AlbumId> on_list;
    for (const auto& [id, name] : listed) {
        out.emplace(album_key(run.naming_rules(), name), id);
        on_list.insert(id);
    }
    // These come after the listed albums, and `emplace` does not overwrite, so a held album cannot
    // take a key from one on the list.
    for (AlbumId held : run.albums_held()) {
        if (on_list.contains(held)) continue;
        auto name = album_in_job(run, held);
        if (!name) {
            // A job stop while reading one held album only leaves that album out of the map. Other
            // halts end the whole read.
            if (name.error().is<Halt::Job>()) continue;
            return std::unexpected(name.error());
        }
        if (*name) out.emplace(album_key(run.naming_rules(), **name), held);
    }
    return out;
}

std::expected<Listed, ledger::Halt> listing_of(AlbumReads& run, AlbumId album, bool agree, bool strict,
                                               const AlbumTuning& tuning) {
    AlbumState& state = run.albums();
    if (!state.on_the_list(album)) {
        auto name = album_in_job(run, album);
        if (!name) {
            if (!strict && name.error().is<Halt::Job>()) return Listed{Listed::Unsettled{}};
            return std::unexpected(name.error());
        }
        if (!*name) {
            // The album is noted as gone and gets an agreed listing without photos, so the caller
            // can treat it like an album that was read and found empty.
            state.gone(album);
            return Listed{agreed_of(album, {})};
        }
    }
    if (auto handed = state.take_handed_over(album)) {
        // A listing up to `listing_age` old, 300,000 ms or five minutes by default, is used
        // without a request. An older one falls through to the reads below.
        if (run.clock().now() - handed->second <= tuning.listing_age) return Listed{std::move(handed->first)};
    }
    // A read: its photos, or empty for a missing album; a job stop not
    // strict is unsettled.
    auto read = [&]() -> std::expected<std::vector<AlbumPhoto>, std::optional<Halt>> {
        auto photos = album_photos(run, album, strict);
        if (!photos) {
            if (!strict && photos.error().is<Halt::Job>()) return std::unexpected(std::nullopt);
            return std::unexpected(photos.error());
        }
        return photos->value_or(std::vector<AlbumPhoto>{});
    };
    // Called directly and not through `read`, which turns a missing album into an empty list. Here
    // the two must stay apart: a missing album is settled by one read, an empty one still needs a
    // second when `agree` is set.
    auto first = album_photos(run, album, strict);
    if (!first) {
        if (!strict && first.error().is<Halt::Job>()) return Listed{Listed::Unsettled{}};
        return std::unexpected(first.error());
    }
    if (!*first) return Listed{agreed_of(album, {})};
    std::vector<AlbumPhoto> earlier = std::move(**first);
    if (!agree) return Listed{Listed::Once{naming::AlbumListing{std::move(earlier), album}}};

    if (auto raw = state.take_raw_read(album)) {
        if (run.clock().now() - raw->second <= tuning.listing_age) {
            if (auto agreed = naming::AgreedListing::of(album, earlier, raw->first)) {
                state.agreed(album, run.clock().now());
                return Listed{agreed_of(album, std::move(earlier))};
            }
        }
    }
    for (int disagreed = 0;;) {
        auto again = read();
        if (!again) {
            // An error with no halt inside is how `read` reports a job stop when not strict; a
            // halt inside is passed on.
            if (!again.error()) return Listed{Listed::Unsettled{}};
            return std::unexpected(*again.error());
        }
        if (naming::AgreedListing::of(album, earlier, *again)) {
            state.agreed(album, run.clock().now());
            return Listed{agreed_of(album, std::move(earlier))};
        }
        // Counts disagreeing pairs. The fourth one gives up, after the first read and four more.
        if (++disagreed > 3) {
            if (strict) return std::unexpected(Halt::job(JobStop::AlbumWillNotList{album}));
            return Listed{Listed::Unsettled{}};
        }
        // The nap doubles with each disagreement: 2,000 ms times 1, 2 and 4 gives 2, 4 and 8 s.
        // The default cap of 60 s is not reached in three naps.
        auto nap = std::min(tuning.nap_cap, tuning.nap_base * (1 << (disagreed - 1)));
        if (auto halt = run.requests().nap(run.run_requests(), nap)) return std::unexpected(halt_of(run, *halt));
        // The next read is compared with this one, not with the first. An album that changed
        // during the reads can therefore still agree once it holds still for two reads in a row.
        earlier = std::move(*again);
    }
}

}  // namespace zev::upload::albums
