/*
 * Turns the upload record and album listings into events, leaving the record itself untouched.
 * `settle` narrows an upload to one album and hands it to `settle_frames`, which first adopts
 * listed copies of a frame's content, then raises maybe-duplicates, then picks names. The order
 * matters: names claimed by adoption go into a shared `taken` set that the naming steps consult,
 * and adopted photos are not raised as maybe-duplicates. `adopt_elsewhere` runs a similar adoption
 * across other albums, and `restored` compares the photos held as gone with what is listed now.
 */
#include "desktop/src/upload/naming/settle.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "core/unicode/unicode.hpp"
#include "core/upload/name_key.hpp"

namespace zev::upload::naming {

using ::zev::provider::AlbumId;
using ::zev::provider::AlbumPhoto;
using ::zev::provider::ConfirmedUpload;
using ::zev::provider::PhotoId;
using ::zev::provider::PhotoKind;
using ::zev::provider::UploadFrame;

using upload_names::NameKey;
using upload_names::Shape;

namespace {

using ledger::Event;
using ledger::Fix;
using ledger::FrameRecord;

// Fills `best_rank` until a first match is found. The empty `best` decides that case, so a real
// rank of this value would still be accepted.
constexpr std::uint32_t no_rank = 0xFFFFFFFFu;

const ledger::Attempt::Pending* pending_of(const FrameRecord& f) { return f.attempt ? f.attempt->pending() : nullptr; }

// The pending attempt's name, when it sends a new photo into `album`.
const std::string* pending_name_in(const FrameRecord& f, AlbumId album) {
    const auto* p = pending_of(f);
    // The result points at the attempt's own string, not at a copy, so callers keep `f` alive
    // while they use it.
    return p && p->album == album && !p->replacing ? &p->name : nullptr;
}

// Keeps `settle_frames` and `restored` from raising a maybe-duplicate again while the same one is
// still open. An entry that carries an `about` does not count.
bool is_open_maybe_duplicate(const ledger::Record& record, const std::string& frame, const PhotoId& photo) {
    return std::any_of(record.to_fix.begin(), record.to_fix.end(), [&](const ledger::ToFix& t) {
        return t.is_for(frame, photo) && std::holds_alternative<Fix::MaybeDuplicate>(t.fix.value) && t.about.empty();
    });
}

Event maybe_duplicate(const std::string& frame, const AlbumPhoto& p) {
    return Event::ToFix{frame, p.id, p.file_name, Fix{Fix::MaybeDuplicate{}}, ledger::FixAbout{}};
}

// `ours` goes into the event as given: `settle_frames` works it out from names the frame itself
// tried, while `adopt_elsewhere` passes false.
Event adoption(const std::string& frame, AlbumId album, const AlbumPhoto& p, const Version& v, bool ours) {
    return Event::Adopted{frame, album, p.file_name, p.id, v.sha256, v.sent, v.original, ours};
}

// The places of the listed photos whose size and CRC are a version's sent or
// original pair, ascending: those `carried` may find a version in.
std::vector<std::size_t> carrying(const ListingIndex& index, std::span<const Version> versions) {
    std::vector<std::size_t> out;
    for (const Version& v : versions)
        for (const SizeCrc& pair : {v.sent, v.original})
            for (std::size_t i : index.sized(pair.size, pair.crc)) out.push_back(i);
    // One place can be found several times, for example at place 3 twice when a version's sent and
    // original pairs are both {10, 1}; [3, 3] becomes [3]. The ascending order also lets callers
    // settle ties in favour of the earlier listed photo.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Answers whether a name can be used in one album. It refers to the record and the listing instead
// of copying them, and `index` must be built from that same listing, because its places are used
// to look into `listing.photos`.
struct Naming {
    const ledger::Record& record;
    AlbumId album;
    const AlbumListing& listing;
    ListingIndex index;
    // The frames the record holds each name for in this album. It is a set because two frames'
    // names can share a key.
    std::map<NameKey, std::set<std::string>> held_names;
    // Keys claimed during this run. The record cannot show them yet, since the events that claim
    // them have not been applied.
    std::set<NameKey> taken;

    // A name held by the frame itself does not block it; one other holder is enough to do so.
    bool held_by_another(const NameKey& key, const std::string& frame) const {
        auto at = held_names.find(key);
        if (at == held_names.end()) return false;
        return std::any_of(at->second.begin(), at->second.end(), [&](const std::string& f) { return f != frame; });
    }

    // For a frame without a photo, any listed photo under the key counts. For a frame with one,
    // its own photo is passed over, so it can keep the name it is listed under.
    bool listed_but_not_own(const NameKey& key, const FrameRecord& f) const {
        for (std::size_t i : index.named(key))
            if (!(f.photo && listing.photos[i].id == f.photo->photo)) return true;
        return false;
    }

    bool lists(const PhotoId& photo) const { return index.first(photo).has_value(); }

    bool free_for(const NameKey& key, const std::string& frame, const FrameRecord& f) const {
        if (listed_but_not_own(key, f) || taken.contains(key) || held_by_another(key, frame)) return false;
        // The frame's own lost and pending names in this album are refused too: a photo sent under
        // one may have arrived without its answer, so sending again under that name could meet it.
        // The same name lost in another album does not matter here.
        for (const ledger::LostName& l : f.lost_names)
            if (l.album == album && NameKey::of(l.name) == key) return false;
        if (const std::string* pending = pending_name_in(f, album); pending && NameKey::of(*pending) == key)
            return false;
        return true;
    }
};

// Names left by posts a stop cut off were not answers lost on the way: like
// the give-up counts, they do not hold the frame back from a fresh name.
std::size_t tries_of(const FrameRecord& f) {
    const auto* p = pending_of(f);
    // Names lost in any album count. Two uncut lost names, one cut one and a pending new photo
    // make 3 tries, which takes the frame off the ordinary naming path; without the pending
    // attempt it would be 2 and stay on it.
    const auto lost =
        std::count_if(f.lost_names.begin(), f.lost_names.end(), [](const ledger::LostName& l) { return !l.cut; });
    return static_cast<std::size_t>(lost) + (p && !p->replacing ? 1 : 0);
}

}  // namespace

std::vector<Event> settle(const ledger::Record& record, const ConfirmedUpload& upload, std::string_view album_name,
                          const AlbumListing& listing, const NowOf& now_of, std::int64_t now_ms) {
    std::map<std::string, PhotoKind> kinds;
    // Kinds are gathered over the whole upload before albums are looked at, so a later entry for
    // the same photo decides its kind even when that entry belongs to another album. A photo given
    // as individual in this album and then as group in another is settled here as group.
    for (const UploadFrame& frame : upload.frames) kinds.insert_or_assign(frame.photo, frame.kind);

    const std::string wanted_album = unicode::lowercase_text(album_name);
    std::map<std::string, PhotoKind> album_frames;
    // A frame without an album of its own falls under the upload's `one_album`. The first matching
    // entry for a photo is enough, as its kind was fixed above.
    for (const UploadFrame& frame : upload.frames)
        if (unicode::lowercase_text(frame.album.value_or(upload.one_album)) == wanted_album)
            album_frames.emplace(frame.photo, kinds.at(frame.photo));
    return settle_frames(record, album_frames, listing, now_of, now_ms);
}

std::vector<Event> settle_frames(const ledger::Record& record, const std::map<std::string, PhotoKind>& album_frames,
                                 const AlbumListing& listing, const NowOf& now_of, std::int64_t now_ms) {
    const AlbumId a = listing.album;
    Naming naming{record, a, listing, ListingIndex::of(listing.photos), {}, {}};
    for (const ledger::NameUse& use : record.names_in(a)) naming.held_names[NameKey::of(use.name)].insert(use.frame);

    struct Needing {
        std::string frame;
        FrameRecord record;
        FrameNow now;
        Shape shape;
    };
    // Filled once and then left alone: `to_name` and `ordinary` keep pointers to its elements,
    // which growing the vector could invalidate.
    std::vector<Needing> needing;
    for (const auto& [frame, kind] : album_frames) {
        FrameRecord f = record.frame(frame);
        std::optional<FrameNow> now = now_of(frame);
        // A frame that cannot be read or is refused gets neither an adoption nor a name, but the
        // maybe-duplicate step below still looks at it, as that one goes over `album_frames`.
        if (!now || now->refusal()) continue;
        // A photo taken over in another album stays there, so the frame needs no name in this one.
        if (f.photo && f.photo->adopted && f.photo->album != a) continue;
        if (needs_name(f, a, listing.photos, naming.index))
            needing.push_back({frame, std::move(f), std::move(*now), Shape::of(frame)});
    }

    // Being sorted by frame, the map gives the output its order. Within a frame, events keep the
    // order in which the steps below add them.
    std::map<std::string, std::vector<Event>> events;
    std::set<PhotoId> adopted;
    std::set<std::string> got_adoption;
    // Adoption of a listed copy of the frame's content.
    for (const Needing& n : needing) {
        // The frame's own photo is still listed here, so no copy is looked for; the frame goes on
        // to the naming steps.
        if (n.record.photo && n.record.photo->album == a && naming.lists(n.record.photo->photo)) continue;
        std::vector<Version> vers = versions(n.record, n.now);
        PhotoKind kind = album_frames.at(n.frame);
        std::optional<std::size_t> best;
        std::uint32_t best_rank = no_rank;
        const Version* best_version = nullptr;
        for (std::size_t i : carrying(naming.index, vers)) {
            const AlbumPhoto& p = listing.photos[i];
            const NameKey& key = naming.index.key(i);
            // With the check on `taken`, two frames of the same content cannot adopt the same
            // listed name: the first in byte order gets it, and the other must find another copy
            // or be named.
            if (record.made.contains(p.id) || naming.taken.contains(key) || naming.held_by_another(key, n.frame))
                continue;
            if (p.photo_kind() != kind) continue;
            const Version* v = carried(vers, p);
            if (!v) continue;
            // Matching content is not enough. The listed name must also be one the frame's shape
            // gives a rank.
            auto rank = n.shape.rank(key);
            if (!rank) continue;
            // The strict comparison leaves ties with the earlier place: ranks 2, 1 and 1 at places
            // 0, 3 and 5 select place 3.
            if (!best || *rank < best_rank) {
                best = i;
                best_rank = *rank;
                best_version = v;
            }
        }
        if (!best) continue;
        const AlbumPhoto& winner = listing.photos[*best];
        const NameKey& key = naming.index.key(*best);
        adopted.insert(winner.id);
        naming.taken.insert(key);
        // The copy counts as ours when it is listed under a name this frame lost in this album or,
        // as checked next, has pending here.
        bool ours = std::any_of(n.record.lost_names.begin(), n.record.lost_names.end(),
                                [&](const ledger::LostName& l) { return l.album == a && NameKey::of(l.name) == key; });
        if (const auto* p = pending_of(n.record); p && p->album == a && NameKey::of(p->name) == key) ours = true;
        events[n.frame].push_back(adoption(n.frame, a, winner, *best_version, ours));
        got_adoption.insert(n.frame);
    }

    // Maybe-duplicates under names an earlier attempt may have left.
    for (const auto& [frame, kind] : album_frames) {
        // This needs a pass of its own after all adoptions. Within the loop above, a photo that a
        // later frame goes on to adopt could already have been raised as a duplicate of an earlier
        // one.
        FrameRecord f = record.frame(frame);
        std::vector<std::string> names;
        for (const ledger::LostName& l : f.lost_names)
            if (l.album == a) names.push_back(l.name);
        if (const std::string* pending = pending_name_in(f, a)) names.push_back(*pending);
        for (const std::string& name : names) {
            NameKey key = NameKey::of(name);
            for (std::size_t i : naming.index.named(key)) {
                const AlbumPhoto& p = listing.photos[i];
                if (record.made.contains(p.id) || adopted.contains(p.id) ||
                    is_open_maybe_duplicate(record, frame, p.id))
                    continue;
                events[frame].push_back(maybe_duplicate(frame, p));
            }
        }
    }

    std::vector<const Needing*> to_name;
    for (const Needing& n : needing)
        if (!got_adoption.contains(n.frame)) to_name.push_back(&n);
    // Counts how many ordinary frames want the same plain name. If two do, the count is 2 and
    // neither gets it, so both move on to numbered candidates and the outcome does not depend on
    // which came first.
    std::map<NameKey, std::size_t> plain_count;
    for (const Needing* n : to_name)
        if (tries_of(n->record) <= 2) ++plain_count[NameKey::of(n->shape.name)];

    std::map<std::string, std::string> chosen;
    // Records the name and claims its key together, so that no later `free_for` hands the same key
    // to another frame.
    auto choose = [&](const Needing& n, std::string name, const NameKey& key) {
        chosen[n.frame] = std::move(name);
        naming.taken.insert(key);
    };
    // Frames tried three times or more get an old lost name back, an hour on.
    std::vector<const Needing*> ordinary;
    for (const Needing* n : to_name) {
        if (tries_of(n->record) <= 2) {
            ordinary.push_back(n);
            continue;
        }
        const ledger::LostName* oldest = nullptr;
        for (const ledger::LostName& l : n->record.lost_names) {
            // In whole milliseconds this means at least a full hour: with `now_ms` at 10,000,000,
            // a name lost at 6,400,000 qualifies and one lost at 6,400,001 does not. The first
            // half of the condition keeps the subtraction from overflowing for very low clock
            // values.
            bool an_hour_ago =
                now_ms >= std::numeric_limits<std::int64_t>::min() + 3'599'999 && l.at_ms < now_ms - 3'599'999;
            if (l.album == a && an_hour_ago && (!oldest || l.at_ms < oldest->at_ms)) oldest = &l;
        }
        // A frame with no old enough name in this album gets no named event in this run, and it
        // does not fall back to the ordinary path either.
        if (!oldest) continue;
        NameKey key = NameKey::of(oldest->name);
        // `free_for` cannot be used here, because it refuses the frame's own lost names and one of
        // those is being given back. The other three checks still apply.
        if (!naming.taken.contains(key) && !naming.held_by_another(key, n->frame) &&
            !naming.listed_but_not_own(key, n->record))
            choose(*n, oldest->name, key);
    }
    // Own name, then plain name, then candidates.
    for (const Needing* n : ordinary) {
        // Frames whose photo is listed here go first, so that their present name is claimed before
        // another frame can take it as a plain name or candidate.
        if (!n->record.photo || n->record.photo->album != a) continue;
        if (const std::optional<std::size_t> at = naming.index.first(n->record.photo->photo)) {
            const AlbumPhoto& p = listing.photos[*at];
            const NameKey& key = naming.index.key(*at);
            if (naming.free_for(key, n->frame, n->record)) choose(*n, p.file_name, key);
        }
    }
    for (const Needing* n : ordinary) {
        if (chosen.contains(n->frame)) continue;
        NameKey key = NameKey::of(n->shape.name);
        if (plain_count[key] == 1 && naming.free_for(key, n->frame, n->record)) choose(*n, n->shape.name, key);
    }
    for (const Needing* n : ordinary) {
        if (chosen.contains(n->frame)) continue;
        std::string first = n->shape.candidate(1);
        NameKey first_key = NameKey::of(first);
        if (naming.free_for(first_key, n->frame, n->record)) {
            choose(*n, first, first_key);
            continue;
        }
        bool found = false;
        // The counter is 64 bits wide so that it can pass the highest 32-bit rank and end the
        // loop; a 32-bit one would wrap to 0 and never fail the test.
        for (std::uint64_t rank = 2; rank <= 4294967295u && !found; ++rank) {
            std::string name = n->shape.candidate(static_cast<std::uint32_t>(rank));
            NameKey key = NameKey::of(name);
            if (naming.free_for(key, n->frame, n->record)) {
                choose(*n, name, key);
                found = true;
            }
        }
        if (!found) choose(*n, first, first_key);
    }
    // Adopted frames were left out of `to_name`, so no frame gets both an adoption and a name.
    for (const auto& [frame, name] : chosen) events[frame].push_back(Event::Named{frame, a, name});

    std::vector<Event> out;
    for (auto& [frame, list] : events)
        for (Event& e : list) out.push_back(std::move(e));
    return out;
}

std::vector<Event> adopt_elsewhere(const ledger::Record& record, const ConfirmedUpload& upload,
                                   const std::function<PlannedAlbum(const UploadFrame&)>& planned_album,
                                   std::span<const AlbumListing> listings, const NowOf& now_of) {
    std::vector<const UploadFrame*> frames;
    frames.reserve(upload.frames.size());
    for (const UploadFrame& f : upload.frames) frames.push_back(&f);
    return adopt_elsewhere(record, frames, planned_album, listings, now_of);
}

std::vector<Event> adopt_elsewhere(const ledger::Record& record, std::span<const UploadFrame* const> given,
                                   const std::function<PlannedAlbum(const UploadFrame&)>& planned_album,
                                   std::span<const AlbumListing> listings, const NowOf& now_of) {
    std::vector<const UploadFrame*> frames(given.begin(), given.end());
    // Frames are served in byte order of their photo, which settles who gets a copy that two of
    // them match. The stable sort keeps entries for the same photo in the order given.
    std::stable_sort(frames.begin(), frames.end(),
                     [](const UploadFrame* x, const UploadFrame* y) { return x->photo < y->photo; });

    // Each listing's index and the names the record holds there, worked out
    // once for every frame.
    struct Other {
        const AlbumListing* listing;
        ListingIndex index;
        std::map<NameKey, std::set<std::string>> held_names;
    };
    std::vector<Other> others;
    others.reserve(listings.size());
    for (const AlbumListing& listing : listings) {
        if (listing.photos.empty()) continue;  // nothing there to adopt
        Other other{&listing, ListingIndex::of(listing.photos), {}};
        for (const ledger::NameUse& use : record.names_in(listing.album))
            other.held_names[NameKey::of(use.name)].insert(use.frame);
        others.push_back(std::move(other));
    }

    std::vector<Event> out;
    std::set<PhotoId> adopted;
    // Keyed by album as well as name: a name taken in album 1 leaves the same name in album 2
    // open.
    std::set<std::pair<AlbumId, NameKey>> taken;
    // Stands in for frames the record does not know, so that `f` can be a reference in both cases.
    const FrameRecord none;
    for (const UploadFrame* frame : frames) {
        const auto known = record.frames.find(frame->photo);
        const FrameRecord& f = known == record.frames.end() ? none : known->second;
        // A pending attempt may still turn into a photo, so such a frame waits. This check and the
        // planned album come before `now_of`, which spares asking for the file state of frames
        // that are passed over anyway.
        if (f.photo || pending_of(f)) continue;
        PlannedAlbum planned = planned_album(*frame);
        if (planned.kind == PlannedAlbum::Kind::skip) continue;
        std::optional<FrameNow> now = now_of(frame->photo);
        if (!now || now->refusal()) continue;
        Shape shape = Shape::of(frame->photo);
        std::vector<Version> vers = versions(f, *now);

        // `version` points into this frame's `vers`, so a `Best` is good for one round of the
        // outer loop.
        struct Best {
            std::uint32_t rank;
            AlbumId album;
            std::size_t place;
            const AlbumListing* listing;
            const Version* version;
            NameKey key;
        };
        std::optional<Best> best;
        for (const Other& other : others) {
            const AlbumListing& listing = *other.listing;
            // With `no_album` there is no planned album to leave out, so all the listings are
            // searched.
            if (planned.kind == PlannedAlbum::Kind::album && listing.album == planned.album) continue;
            for (std::size_t i : carrying(other.index, vers)) {
                const AlbumPhoto& p = listing.photos[i];
                if (record.made.contains(p.id) || adopted.contains(p.id)) continue;
                if (p.photo_kind() != frame->kind) continue;
                const NameKey& key = other.index.key(i);
                if (taken.contains({listing.album, key})) continue;
                auto holders = other.held_names.find(key);
                bool held_by_another = holders != other.held_names.end() &&
                                       std::any_of(holders->second.begin(), holders->second.end(),
                                                   [&](const std::string& f) { return f != frame->photo; });
                if (held_by_another) continue;
                const Version* v = carried(vers, p);
                if (!v) continue;
                auto rank = shape.rank(key);
                if (!rank) continue;
                // Compares rank, then album id, then place, so the order of albums in `listings`
                // does not matter. Rank 1 in album 3 beats rank 2 in album 1, and at equal ranks
                // album 1 wins.
                bool better = !best || std::tie(*rank, listing.album.value, i) <
                                           std::tie(best->rank, best->album.value, best->place);
                if (better) best = Best{*rank, listing.album, i, &listing, v, key};
            }
        }
        if (!best) continue;
        const AlbumPhoto& winner = best->listing->photos[best->place];
        adopted.insert(winner.id);
        taken.insert({best->album, best->key});
        out.push_back(adoption(frame->photo, best->album, winner, *best->version, false));
    }
    return out;
}

std::vector<Event> restored(const ledger::Record& record, std::span<const AlbumListing> listings, bool all_listed) {
    std::vector<Event> out;
    if (!record.held.empty()) {
        // The record does not change during the run, so this remembers which frames have just got
        // a photo back. If two gone photos of one frame are listed again, the first is taken back
        // and the second is treated as a possible duplicate.
        std::set<std::string> taken_back;
        for (const AlbumListing& listing : listings) {
            for (const AlbumPhoto& p : listing.photos) {
                auto gone = record.held.find(p.id);
                if (gone == record.held.end()) continue;
                const std::string& frame = gone->second.first;
                const ledger::HeldPhoto& was = gone->second.second;
                auto known = record.frames.find(frame);
                bool holds_one = known != record.frames.end() && known->second.photo;
                if (!holds_one && !taken_back.contains(frame)) {
                    out.push_back(Event::Adopted{frame, listing.album, p.file_name, p.id, was.sha256, was.sent,
                                                 was.original, !was.adopted});
                    taken_back.insert(frame);
                    continue;
                }
                // A fix already marked as made for this photo is not raised afresh; the second
                // half of the function deals with it.
                bool marked = std::any_of(record.fixed.begin(), record.fixed.end(),
                                          [&](const ledger::ToFix& t) { return t.is_for(frame, p.id); });
                if (!is_open_maybe_duplicate(record, frame, p.id) && !marked) out.push_back(maybe_duplicate(frame, p));
            }
        }
    }
    std::set<PhotoId> listed;
    for (const AlbumListing& l : listings)
        for (const AlbumPhoto& p : l.photos) listed.insert(p.id);
    auto listed_anywhere = [&](const PhotoId& id) { return listed.contains(id); };
    std::set<std::pair<std::string, PhotoId>> looked_at;
    auto look_at = [&](const ledger::ToFix& t) {
        if (!std::holds_alternative<Fix::MaybeDuplicate>(t.fix.value) || !record.held.contains(t.photo)) return;
        // The same frame and photo can stand in both `to_fix` and `fixed`; the first look settles
        // the pair, so it gets at most one event here.
        if (!looked_at.insert({t.frame, t.photo}).second) return;
        if (listed_anywhere(t.photo)) {
            bool marked_unseen = std::any_of(record.fixed.begin(), record.fixed.end(), [&](const ledger::ToFix& m) {
                return m.is_for(t.frame, t.photo) && !record.seen.contains({m.frame, m.photo});
            });
            if (marked_unseen) out.push_back(Event::FixSeen{t.frame, t.photo});
        } else if (all_listed) {
            // Absence proves something only when all albums were listed. After a partial read the
            // fix is left as it is.
            out.push_back(Event::Gone{t.frame, t.photo});
        }
    };
    for (const ledger::ToFix& t : record.to_fix) look_at(t);
    // Marked fixes that were already seen are passed over, so they give no further event on later
    // runs.
    for (const ledger::ToFix& t : record.fixed)
        if (!record.seen.contains({t.frame, t.photo})) look_at(t);
    return out;
}

}  // namespace zev::upload::naming
