/*
 * Brings the run's record in line with a fresh reading of one album. The reading is stored first;
 * then frames whose photos moved or vanished are worked out, maybe-duplicates are checked, file
 * names are settled, and photos are adopted through `adopt_elsewhere`. The later steps need an
 * agreed listing and are skipped without one. Events are gathered under the run's locks and
 * appended after these are released, each batch before the next step reads the record.
 */
#include "desktop/src/upload/albums/preparing.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "desktop/src/upload/albums/adopting.hpp"
#include "desktop/src/upload/naming/settle.hpp"
#include "core/support/try.hpp"

namespace zev::upload::albums {

using ::zev::provider::AlbumId;
using ::zev::provider::AlbumPhoto;
using ::zev::provider::PhotoId;
using ::zev::provider::UploadFrame;

namespace {

using engine::JobRun;
using ledger::Event;
using ledger::Halt;

// The pointer leads into `listing` itself and holds only as long as its photos are left unchanged.
const AlbumPhoto* find_in(const naming::AlbumListing& listing, const PhotoId& id) {
    auto it =
        std::find_if(listing.photos.begin(), listing.photos.end(), [&](const AlbumPhoto& p) { return p.id == id; });
    return it == listing.photos.end() ? nullptr : &*it;
}

bool maybe_duplicate(const ledger::ToFix& fix) {
    return std::holds_alternative<ledger::Fix::MaybeDuplicate>(fix.fix.value);
}

}  // namespace

// What the caller must act on comes back in `AlbumPrepared`: `unsettled`, frames whose photo is
// gone, and maybe-duplicates no longer listed. A halt drops that result, but the events appended
// before it are not taken back.
std::expected<AlbumPrepared, Halt> prepare_album(JobRun& run, AlbumReads& reads, AlbumId album, bool agree,
                                                 bool strict) {
    auto listed = ZEV_TRY(listing_of(reads, album, agree, strict));
    AlbumPrepared out;

    // Only an agreed listing may add stored photos to the record; a single read is kept as a
    // listing but proves nothing here.
    if (const auto* agreed = std::get_if<naming::AgreedListing>(&listed.value)) {
        if (auto halt = run.append(run.stored_from(album, agreed->listing().photos))) return std::unexpected(*halt);
    }
    {
        auto listings = run.listings.lock();
        if (const auto* agreed = std::get_if<naming::AgreedListing>(&listed.value)) {
            listings->read(*agreed);
            if (reads.albums().on_the_list(album)) {
                auto kept = run.album_listings.lock();
                const bool known = std::any_of(kept->begin(), kept->end(),
                                               [&](const naming::AlbumListing& l) { return l.album == album; });
                // The first listing kept for an album stays; later readings do not replace it in
                // `album_listings`.
                if (!known) kept->push_back(agreed->listing());
            }
        } else if (const auto* once = std::get_if<Listed::Once>(&listed.value)) {
            listings->read(once->listing);
        } else {
            out.unsettled = true;
        }
    }
    // An unsettled reading leaves the earlier time in place, so the album does not pass for
    // freshly listed.
    if (!out.unsettled) run.listed_at.lock()->insert_or_assign(album, reads.clock().now());

    // Photos that moved into the album, or out of it, and photos it lost.
    std::vector<Event> moved;
    {
        auto record = run.record();
        auto listings = run.listings.lock();
        auto unsure = run.waiting.lock();
        const auto fresh = listings->fresh().find(album);
        const bool read = fresh != listings->fresh().end();
        const bool agreed = read && fresh->second.agreed;
        // A photo counts as adopted unless the plan puts its frame into that very album. For a
        // frame planned for album 5, a move to 5 gives false and a move to 8 gives true; a frame
        // outside the plan always gives true.
        auto adopted = [&](const std::string& frame, AlbumId into) {
            const std::optional<AlbumId> planned = run.album_of_frame(frame);
            return !run.places.contains(frame) || !planned || *planned != into;
        };
        // Only frames holding a photo in the album, or one its fresh listing
        // shows, can give an event here: those are looked at, in the
        // record's order of frames.
        const std::set<std::string>& tied = record->tied_to(album);
        // A copy, because frames found through the fresh listing are added to it; the set also
        // keeps a frame tied in both ways from being looked at twice.
        std::set<std::string> looked_at(tied.begin(), tied.end());
        if (read)
            for (const AlbumPhoto& p : fresh->second.listing.photos)
                for (const std::string& frame : record->holding(p.id)) looked_at.insert(frame);
        for (const std::string& frame : looked_at) {
            const auto known = record->frames.find(frame);
            if (known == record->frames.end() || !known->second.photo) continue;
            const ledger::HeldPhoto& held = *known->second.photo;
            // The record has the photo in another album. It is noted as moved here only if the
            // fresh listing shows it; otherwise this album says nothing about it.
            if (held.album != album) {
                if (!read) continue;
                if (const std::optional<std::size_t> at = fresh->second.index.first(held.photo)) {
                    const AlbumPhoto& here = fresh->second.listing.photos[*at];
                    moved.emplace_back(Event::Moved{frame, held.photo, album, here.file_name, adopted(frame, album)});
                }
                continue;
            }
            // In a settled reading, a photo still listed where the record has it needs no event.
            // After an unsettled one this shortcut is not taken.
            if (!out.unsettled && listings->known_to_list(album, held.photo) == true) continue;
            // Another known place is tried before the photo is given up. If the record has photo
            // 12 in album 5 and a listing shows it in 8, the frame moves to 8; only when no place
            // is found can it count as gone.
            if (auto sits = listings->sits(held.photo, album)) {
                moved.emplace_back(
                    Event::Moved{frame, held.photo, sits->album, sits->photo->file_name, adopted(frame, sits->album)});
            } else if (out.unsettled) {
                // A photo missing from an unsettled reading may still be there, so its frame waits
                // instead of being reported gone.
                unsure->insert(frame);
            } else if (agreed) {
                // Absence counts only in an agreed listing; after a single read the frame is
                // neither gone nor waiting.
                out.gone.push_back(frame);
            }
        }
    }
    if (auto halt = run.append(std::move(moved))) return std::unexpected(*halt);

    // Copied out so that the steps below can use the listing without holding the `listings` lock.
    std::optional<naming::AlbumListing> agreed;
    {
        auto listings = run.listings.lock();
        const auto fresh = listings->fresh().find(album);
        if (fresh != listings->fresh().end() && fresh->second.agreed) agreed = fresh->second.listing;
    }
    if (!agreed) return out;

    // Maybe-duplicates tied to the album: seen when listed, else gone.
    std::vector<Event> seen;
    {
        auto record = run.record();
        const std::vector<ledger::ToFix> unseen = record->marked_unseen();
        std::set<std::pair<std::string, PhotoId>> marked;
        for (const ledger::ToFix& fix : unseen) marked.emplace(fix.frame, fix.photo);
        // A frame is tied to the album by a photo of its own there that was not adopted, or by a
        // name the record says it uses there.
        auto tied = [&](const std::string& frame) {
            auto it = record->frames.find(frame);
            if (it != record->frames.end() && it->second.photo && !it->second.photo->adopted &&
                it->second.photo->album == album)
                return true;
            auto names = record->names.find(album);
            return names != record->names.end() &&
                   std::any_of(names->second.begin(), names->second.end(),
                               [&](const ledger::NameUse& use) { return use.frame == frame; });
        };
        auto look = [&](const ledger::ToFix& fix) {
            if (!maybe_duplicate(fix) || !tied(fix.frame)) return;
            if (find_in(*agreed, fix.photo)) {
                // Only fixes still marked unseen give an event; one already seen and still listed
                // needs nothing.
                if (marked.contains({fix.frame, fix.photo})) seen.emplace_back(Event::FixSeen{fix.frame, fix.photo});
                return;
            }
            // Matched by photo alone, so a photo found in both lists below, or under two frames,
            // is reported once, with the frame met first.
            const bool there = std::any_of(out.fixes_gone.begin(), out.fixes_gone.end(),
                                           [&](const auto& gone) { return std::get<1>(gone) == fix.photo; });
            if (!there) out.fixes_gone.emplace_back(fix.frame, fix.photo, album);
        };
        for (const ledger::ToFix& fix : record->to_fix) look(fix);
        for (const ledger::ToFix& fix : unseen) look(fix);
    }
    if (auto halt = run.append(std::move(seen))) return std::unexpected(*halt);

    // The planned album names that go into the album get their file names.
    std::vector<std::string> names;
    for (const auto& [name, id] : run.album_ids())
        if (id == album) names.push_back(name);
    {
        // Adds planned names bound to this album that `album_ids` did not give; names are bound by
        // key but gathered as spelled, hence the search for repeats.
        const std::map<std::string, AlbumId> bound = run.planned.copy();
        for (const std::string& name : run.album_names()) {
            auto it = bound.find(JobRun::key_of(name));
            if (it != bound.end() && it->second == album && std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        }
    }
    // The plan's places under those names: the only frames the naming and
    // the adoption below can look at.
    std::vector<std::size_t> places;
    for (const std::string& name : names) {
        const std::string key = JobRun::key_of(name);
        // Filled before the record is locked, so `settle_frames` gets each frame's state from this
        // map and `now_of` need not turn to the run under that lock. A frame without a state is
        // answered with none.
        std::map<std::string, naming::FrameNow> noted;
        // Each frame of the album with its kind as the plan's last frame of that name has it.
        std::map<std::string, provider::PhotoKind> album_frames;
        for (std::size_t i : run.places_keyed(key)) {
            places.push_back(i);
            const UploadFrame& frame = run.prepared.frames[i];
            album_frames.emplace(frame.photo, run.prepared.frames[run.places.at(frame.photo).first].kind);
            if (std::optional<naming::FrameNow> now = run.now_of(frame.photo))
                noted.insert_or_assign(frame.photo, std::move(*now));
        }
        const naming::NowOf now_of = [&noted](const std::string& frame) -> std::optional<naming::FrameNow> {
            auto it = noted.find(frame);
            if (it == noted.end()) return std::nullopt;
            return it->second;
        };
        std::vector<Event> named;
        {
            auto record = run.record();
            named = naming::settle_frames(*record, album_frames, *agreed, now_of, run.clock.wall_ms());
        }
        // Appended name by name, so a halt here leaves the names settled earlier in the record.
        if (auto halt = run.append(std::move(named))) return std::unexpected(*halt);
    }

    // Names this album only for frames the run itself sends there; any other frame gets a default
    // `PlannedAlbum`.
    auto planned_album = [&run, album](const UploadFrame& frame) {
        const std::optional<AlbumId> into = run.album_of(frame);
        if (into && *into == album) return naming::PlannedAlbum{naming::PlannedAlbum::Kind::album, album};
        return naming::PlannedAlbum{};
    };
    // Two spellings with one key bring in the same places twice. `unique` drops only neighbours,
    // so the sort has to come first.
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    if (auto halt = adopt_elsewhere(run, places, planned_album)) return std::unexpected(*halt);
    return out;
}

}  // namespace zev::upload::albums
