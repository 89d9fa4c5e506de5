/*
 * Gets an upload run's albums ready and settles where its photos ended up. A make task finds or
 * creates one album and prepares it; the end of the phase then takes the held-back frames and the
 * photos found elsewhere, fills in the album listings it lacks and appends what it learned to the
 * record. The re-read of an aged album is separate and stands on the listing the run already
 * holds. They share state through JobRun, whose listings and record locks are let go before a
 * platform read or an append.
 */
#include "desktop/src/upload/engine/album_tasks.hpp"

#include <mutex>

#include "desktop/src/upload/engine/rounds.hpp"

namespace zev::upload::engine {

using ::zev::provider::AlbumId;
using ::zev::provider::AlbumPhoto;
using ::zev::provider::PhotoId;

std::expected<AlbumId, ledger::Halt> make_planned(JobRun& run, AlbumWork& work, const std::string& key,
                                                  const std::string& name) {
    // The shared pointer is declared before the guard, so the mutex outlives the hold on it.
    std::shared_ptr<std::mutex> making = run.making(key);
    // Held across lookup, creation and store. Of two tasks wanting one key, the second waits here
    // and then finds the first one's id; if the first failed, nothing was stored and the second
    // tries for itself.
    std::lock_guard hold(*making);
    {
        // The map's own lock covers just the lookup, so a slow creation does not block tasks
        // working on other keys.
        auto ids = run.album_ids_by_key.lock();
        if (auto it = ids->find(key); it != ids->end()) return it->second;
    }
    auto made = work.make_album(run, name);
    if (!made) return std::unexpected(std::move(made.error()));
    run.album_ids_by_key.lock()->insert_or_assign(key, *made);
    return *made;
}

// The key goes back with a failure as well as a success, so a result can be matched to its album
// either way.
Made make_task(JobRun& run, AlbumWork& work, const std::string& key, const std::string& name) {
    auto album = make_planned(run, work, key, name);
    if (!album) return Made{key, std::unexpected(std::move(album.error()))};
    auto prepared = work.prepare_album(run, *album, true, true);
    if (!prepared) return Made{key, std::unexpected(std::move(prepared.error()))};
    return Made{key, std::pair{*album, std::move(*prepared)}};
}

}  // namespace zev::upload::engine

namespace zev::upload::engine {

// A working frame with no row, no attempt or no pending part adds nothing, and two frames giving
// the same name yield one entry.
std::set<std::string> ours_in(JobRun& run, AlbumId album) {
    std::set<std::string> names;
    const std::set<std::string> working = run.working_set();
    auto record = run.record();
    for (const std::string& frame : working) {
        auto it = record->frames.find(frame);
        if (it == record->frames.end() || !it->second.attempt) continue;
        const ledger::Attempt::Pending* pending = it->second.attempt->pending();
        if (pending && pending->album == album) names.insert(pending->name);
    }
    return names;
}

// Works in three passes: pick the photos still to place, read the albums without an agreed
// listing, then judge the photos against the fuller listings. Any halt returned ends the phase
// early; what was appended before it stays.
std::optional<ledger::Halt> prepare_rest(Uploads& engine, JobRun& run, AlbumReads& reads,
                                         const std::set<std::string>& held,
                                         const std::vector<FoundElsewhere>& elsewhere,
                                         const std::set<std::string>& waiting, bool changed) {
    (void)engine;
    (void)changed;
    struct ToPlace {
        std::string frame;
        PhotoId photo;
        AlbumId album;
    };
    std::vector<ToPlace> to_place;
    {
        auto record = run.record();
        auto listings = run.listings.lock();
        for (const std::string& name : held) {
            auto it = record->frames.find(name);
            if (it == record->frames.end() || !it->second.photo) continue;
            const ledger::HeldPhoto& photo = *it->second.photo;
            if (listings->known_to_list(photo.album, photo.photo) == true) continue;
            if (listings->sits(photo.photo, photo.album)) continue;
            to_place.push_back(ToPlace{name, photo.photo, photo.album});
        }
    }

    // While one album would not read, a photo's absence proves nothing. With three albums and the
    // second unreadable, a photo missing from the other two is not written as gone; its frame goes
    // into run.waiting.
    bool unreadable = false;
    if (!to_place.empty() || !elsewhere.empty()) {
        auto albums = reads.album_list(run);
        if (!albums) return albums.error();
        for (AlbumId album : *albums) {
            if (run.listings.lock()->agreed_on(album)) continue;
            // The erase both tests and clears the mark, so a relisted album takes this stricter
            // reading once and its former agreement is dropped first.
            if (run.relisted.lock()->erase(album) > 0) {
                run.agreed.lock()->erase(album);
                auto agreed = reads.listing_of(run, album);
                if (!agreed) {
                    // A Halt::Job costs this album alone and the loop goes on; another kind of
                    // halt ends the phase.
                    if (!agreed.error().is<ledger::Halt::Job>()) return agreed.error();
                    unreadable = true;
                    continue;
                }
                run.listings.lock()->read(*agreed);
            } else {
                auto photos = reads.album_photos(run, album);
                if (!photos) {
                    if (!photos.error().is<ledger::Halt::Job>()) return photos.error();
                    unreadable = true;
                    continue;
                }
                run.listings.lock()->read(naming::AlbumListing{std::move(*photos), album});
            }
        }
    }

    std::vector<Event> placed;
    {
        auto listings = run.listings.lock();
        auto held_back = run.waiting.lock();
        for (const ToPlace& p : to_place) {
            if (listings->lists(p.album, p.photo)) continue;
            if (auto sits = listings->sits(p.photo, p.album)) {
                const std::optional<AlbumId> planned = run.album_of_frame(p.frame);
                // True when the plan gives the frame no album, or one other than where the photo
                // sits: planned 7 and found in 9 is adopted, found in 7 is not.
                const bool adopted = !planned || *planned != sits->album;
                placed.emplace_back(Event::Moved{p.frame, p.photo, sits->album, sits->photo->file_name, adopted});
            } else if (!unreadable) {
                placed.emplace_back(Event::Gone{p.frame, p.photo});
            } else {
                held_back->insert(p.frame);
            }
        }
    }
    if (auto halt = run.append(std::move(placed))) return halt;

    std::vector<Event> seen;
    {
        std::set<std::pair<std::string, PhotoId>> unseen;
        auto record = run.record();
        // Limits the fix-seen events to fixes the record still marks unseen, so one already seen
        // is not written again.
        for (const ledger::ToFix& fix : record->marked_unseen()) unseen.emplace(fix.frame, fix.photo);
        auto listings = run.listings.lock();
        for (const FoundElsewhere& found : elsewhere) {
            if (listings->listed(found.album, found.photo) || listings->sits(found.photo, found.album)) {
                if (unseen.contains({found.frame, found.photo}))
                    seen.emplace_back(Event::FixSeen{found.frame, found.photo});
            } else if (!unreadable) {
                seen.emplace_back(Event::Gone{found.frame, found.photo});
            }
        }
    }
    if (auto halt = run.append(std::move(seen))) return halt;

    // The set passed on is the parameter; frames put back above went into run.waiting.
    return reads.adopt_elsewhere(run, waiting);
}

std::optional<Rereading> freshen(Uploads& engine, JobRun& run, AlbumReads& reads, AlbumId album,
                                 net::Clock::Instant listed) {
    std::vector<AlbumPhoto> held;
    {
        auto listings = run.listings.lock();
        auto known = listings->listing_of(album);
        if (!known || !known->second) return std::nullopt;
        // Copied out so that the listings lock is not held through the reads and naps below.
        held = known->first.photos;
    }
    for (std::uint32_t repeat = 0;; ++repeat) {
        auto read = reads.album_photos(run, album);
        if (!read) return Rereading::faulted;
        // The run's own names are gathered anew on each pass, since attempts can change during a
        // nap.
        switch (reads.beside(run, album, *read, held, ours_in(run, album))) {
            case Beside::disagree: {
                // Repeat counts from 0, so a listing that keeps disagreeing is read four times,
                // with naps of backoff 1, 2 and 3 between the reads.
                if (repeat == 3) return Rereading::disagreed;
                if (nap(engine, run, run.tuning.backoff(repeat + 1))) return Rereading::faulted;
                continue;
            }
            case Beside::ours_changed:
                return Rereading::ours_changed;
            case Beside::others_changed:
                return Rereading::others_changed;
            case Beside::as_held: {
                if (run.append(run.stored_from(album, *read))) return Rereading::faulted;
                auto at = run.listed_at.lock();
                // The time moves forward only if it is still the one the caller saw; a newer time
                // stored meanwhile is kept.
                if (auto it = at->find(album); it != at->end() && it->second == listed) it->second = run.clock.now();
                return Rereading::refreshed;
            }
        }
    }
}

}  // namespace zev::upload::engine
