/*
 * Works out how each frame of a run stands against the photos its albums hold, and how many bytes
 * remain to be sent. `albums_and_to_send` lists the albums on several threads, stores the agreed
 * listings for later steps, appends restored events if asked, and then calls `standing_of`. That
 * goes through the frames in two passes: first the photo the record holds or a match in the
 * frame's own album, then matches in the other albums. Photos claimed along the way are kept in
 * one `Taking`, which every later ranking is given.
 */
#include "desktop/src/upload/albums/standing.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "core/unicode/unicode.hpp"
#include "core/upload/name_key.hpp"
#include "desktop/src/upload/albums/followed.hpp"
#include "desktop/src/upload/albums/looking.hpp"
#include "desktop/src/upload/naming/settle.hpp"

namespace zev::upload::albums {

using ::zev::provider::AlbumId;
using ::zev::provider::AlbumPhoto;
using ::zev::provider::PasswordId;
using ::zev::provider::PhotoId;
using ::zev::provider::PhotoKind;
using ::zev::provider::UploadFrame;

namespace {

using engine::JobRun;
using ledger::Halt;
using Fare = confirm::PhotoState::Elsewhere::Fare;

using ListingMap = std::map<AlbumId, std::vector<AlbumPhoto>>;

// The pointer leads into the caller's vector, so it holds only while that vector is left
// unchanged.
const AlbumPhoto* find_in(const std::vector<AlbumPhoto>& photos, const PhotoId& id) {
    auto it = std::find_if(photos.begin(), photos.end(), [&](const AlbumPhoto& p) { return p.id == id; });
    return it == photos.end() ? nullptr : &*it;
}

bool listed_anywhere(const ListingMap& listings, const PhotoId& id) {
    return std::any_of(listings.begin(), listings.end(),
                       [&](const auto& l) { return find_in(l.second, id) != nullptr; });
}

// A frame still being looked for after the first pass.
struct Sought {
    // Points into the run's prepared frames, which must stay in place until the second pass is
    // over.
    const UploadFrame* frame;
    std::optional<AlbumId> planned;
    Looking looking;
    naming::FrameNow now;
};

// What a found candidate leaves to send: nothing when it holds the file's
// own bytes or the bytes the file would send, else the bytes to send.
std::uint64_t bytes_beside(const AlbumPhoto& photo, const naming::FrameNow& now) {
    // Size and checksum are read without a test, so the photo must have both. With an original of
    // 900 bytes and 700 to send, a photo equal to either gives 0 and a different one gives 700; if
    // the bytes to send are not known, the result is 0.
    const ledger::SizeCrc found{*photo.file_size, *photo.file_crc};
    const ledger::SizeCrc* sent = now.sent.bytes();
    if (found == now.original || (sent && found == *sent)) return 0;
    return sent ? sent->size : 0;
}

std::uint64_t sent_size(const naming::FrameNow& now) {
    const ledger::SizeCrc* sent = now.sent.bytes();
    return sent ? sent->size : 0;
}

}  // namespace

// An album with no entry in `listings` is treated as if it held nothing, so a photo that sits only
// there is not found. The caller leaves out unsettled albums and enters a gone album with an empty
// list.
Standing standing_of(JobRun& run, const roster::Upload& rules, const std::map<std::string, AlbumId>& albums,
                     const std::map<AlbumId, std::vector<AlbumPhoto>>& listings) {
    Standing out;
    const std::set<AlbumId> for_everyone = run.for_everyone.copy();
    auto album_named = [&](std::string_view name) -> std::optional<AlbumId> {
        if (auto it = albums.find(album_key(rules, name)); it != albums.end()) return it->second;
        return std::nullopt;
    };

    for (const std::string& name : run.album_names()) {
        confirm::AlbumStanding standing;
        standing.name = name;
        standing.id = album_named(name);
        if (standing.id) standing.for_everyone = for_everyone.contains(*standing.id);
        const std::string key = JobRun::key_of(name);
        const std::span<const std::size_t> places = run.places_keyed(key);
        standing.takes_a_person = std::any_of(places.begin(), places.end(), [&](std::size_t i) {
            return run.prepared.frames[i].kind != PhotoKind::group;
        });
        out.albums.push_back(std::move(standing));
    }

    std::vector<const UploadFrame*> frames;
    for (const UploadFrame& frame : run.prepared.frames) frames.push_back(&frame);
    // Frames claim photos in turn, so the order decides who gets a photo that two of them match.
    // Sorting by `photo` makes that independent of the order in which the frames were prepared.
    std::sort(frames.begin(), frames.end(),
              [](const UploadFrame* a, const UploadFrame* b) { return a->photo < b->photo; });

    Taking taking;
    std::vector<Sought> sought;
    auto settle = [&](const UploadFrame& frame, confirm::PhotoState state, std::uint64_t bytes) {
        out.states.insert_or_assign(frame.photo, std::move(state));
        out.bytes.insert_or_assign(frame.photo, bytes);
    };

    for (const UploadFrame* frame : frames) {
        const std::optional<naming::FrameNow> now = run.now_of(frame->photo);
        // A frame with no current reading, or with a refusal, is still given a state, but with 0
        // bytes it adds nothing to the total.
        if (!now || now->refusal()) {
            settle(*frame, confirm::PhotoState{confirm::PhotoState::ToSend{}}, 0);
            continue;
        }
        const std::optional<AlbumId> planned = album_named(run.album_name_of(*frame));
        const std::set<PasswordId> wanted(frame->passwords.begin(), frame->passwords.end());

        // The photo the record holds, else the first photo the record ever
        // held under this frame's name that some album still lists.
        ledger::FrameRecord held_record;
        std::optional<ledger::HeldPhoto> held;
        bool duplicate = false;
        {
            auto record = run.record();
            held_record = record->frame(frame->photo);
            held = held_record.photo;
            if (!held) {
                for (const auto& [id, entry] : record->held)
                    if (entry.first == frame->photo && listed_anywhere(listings, id)) {
                        held = entry.second;
                        break;
                    }
            }
            if (held) {
                // Looks for a second photo recorded for the same frame that an album still lists.
                // If the frame holds A, and B is recorded and listed too, the frame counts as
                // changed, unless B is already on the `to_fix` list for it.
                for (const auto& [id, entry] : record->held) {
                    if (entry.first != frame->photo || id == held->photo || !listed_anywhere(listings, id)) continue;
                    const bool listed =
                        std::any_of(record->to_fix.begin(), record->to_fix.end(),
                                    [&](const ledger::ToFix& fix) { return fix.is_for(frame->photo, id); });
                    if (!listed) duplicate = true;
                }
            }
        }

        // Where the held photo sits: its recorded album first, then the others.
        std::optional<AlbumId> sits;
        const AlbumPhoto* listed = nullptr;
        if (held) {
            if (auto it = listings.find(held->album); it != listings.end()) {
                listed = find_in(it->second, held->photo);
                if (listed) sits = held->album;
            }
            // The `!sits` test skips the loop when the recorded album has the photo and stops it
            // at the first other album that does. `listed` and `sits` therefore speak of the same
            // photo, and `listed` is not used below unless `sits` is set.
            for (auto it = listings.begin(); !sits && it != listings.end(); ++it) {
                if (it->first == held->album) continue;
                listed = find_in(it->second, held->photo);
                if (listed) {
                    sits = it->first;
                    taking.claim(it->first, *listed);
                }
            }
        }

        if (!sits) {
            Looking looking;
            looking.candidates.push_back(now->original);
            if (const ledger::SizeCrc* sent = now->sent.bytes())
                looking.candidates.insert(looking.candidates.begin(), *sent);
            // An attempt still pending may have used other bytes than the file has now, so its
            // sent and original bytes are looked for as well, after those of the current file.
            if (held_record.attempt) {
                if (const ledger::Attempt::Pending* pending = held_record.attempt->pending()) {
                    looking.candidates.push_back(pending->sent);
                    looking.candidates.push_back(pending->original);
                }
            }
            const AlbumPhoto* best = nullptr;
            if (planned) {
                if (auto it = listings.find(*planned); it != listings.end()) {
                    std::optional<std::uint32_t> best_rank;
                    auto record = run.record();
                    for (const AlbumPhoto& photo : it->second) {
                        auto rank = looking.rank(*record, *frame, *planned, photo, taking);
                        // The lowest rank wins; on a tie the photo listed first stays, because
                        // only a strictly lower rank replaces it.
                        if (rank && (!best_rank || *rank < *best_rank)) {
                            best_rank = rank;
                            best = &photo;
                        }
                    }
                }
            }
            if (best) {
                taking.claim(*planned, *best);
                const std::uint64_t bytes = bytes_beside(*best, *now);
                settle(*frame, confirm::PhotoState{confirm::PhotoState::ToReplace{bytes}}, bytes);
            } else {
                // Put off until every frame has tried its own album. Searching the others right
                // away could claim a photo that a later frame would find in its own album.
                sought.push_back(Sought{frame, planned, std::move(looking), *now});
            }
            continue;
        }

        // False also when the planned album does not exist yet, since `planned` is then empty.
        const bool in_place = planned && *sits == *planned;
        const std::optional<PhotoKind> kind = listed->photo_kind();
        // This comes before the kind and change tests: a photo still in its recorded album, not
        // adopted, whose frame now belongs elsewhere has the fare `deleted` whether or not its
        // file changed. An adopted photo, or one found outside its recorded album, goes on to
        // those tests.
        if (*sits == held->album && !in_place && !held->adopted) {
            settle(*frame, confirm::PhotoState{confirm::PhotoState::Elsewhere{*sits, Fare::deleted, 0}}, 0);
            continue;
        }
        // A photo whose kind is not known passes this test and is judged by its content alone.
        if (kind && *kind != frame->kind) {
            if (in_place) {
                settle(*frame, confirm::PhotoState{confirm::PhotoState::ToReplace{0}}, 0);
            } else {
                settle(*frame, confirm::PhotoState{confirm::PhotoState::Elsewhere{*sits, Fare::deleted, 0}}, 0);
            }
            continue;
        }
        const bool other_file = now->sha256 != held->sha256;
        // Any of the four reasons makes the photo changed, but only a different file costs bytes.
        // New passwords on a photo in its place give `ToReplace` with 0 bytes; a new file that
        // sends 700 bytes gives `ToReplace` with 700.
        const bool changed = other_file || held_record.read_back_due || held_record.passwords != wanted || duplicate;
        const std::uint64_t bytes = other_file ? sent_size(*now) : 0;
        if (!changed) {
            settle(*frame,
                   in_place ? confirm::PhotoState{confirm::PhotoState::Here{}}
                            : confirm::PhotoState{confirm::PhotoState::Elsewhere{*sits, Fare::stays, 0}},
                   0);
        } else if (in_place) {
            settle(*frame, confirm::PhotoState{confirm::PhotoState::ToReplace{bytes}}, bytes);
        } else {
            settle(*frame, confirm::PhotoState{confirm::PhotoState::Elsewhere{*sits, Fare::changed, bytes}}, bytes);
        }
    }

    // Frames with nothing found in their own album are looked for in the others.
    for (const Sought& s : sought) {
        const AlbumPhoto* best = nullptr;
        AlbumId best_album;
        std::optional<std::uint32_t> best_rank;
        {
            auto record = run.record();
            for (const auto& [album, photos] : listings) {
                // The planned album was searched in the first pass, so it is left out here.
                if (s.planned && album == *s.planned) continue;
                for (const AlbumPhoto& photo : photos) {
                    auto rank = s.looking.rank(*record, *s.frame, album, photo, taking);
                    if (rank && (!best_rank || *rank < *best_rank)) {
                        best_rank = rank;
                        best = &photo;
                        best_album = album;
                    }
                }
            }
        }
        if (best) {
            taking.claim(best_album, *best);
            const std::uint64_t bytes = bytes_beside(*best, s.now);
            settle(*s.frame, confirm::PhotoState{confirm::PhotoState::Elsewhere{best_album, Fare::changed, bytes}},
                   bytes);
        } else {
            // Nothing was found in any listing, so the full size to send counts, or 0 when that
            // size is not known.
            settle(*s.frame, confirm::PhotoState{confirm::PhotoState::ToSend{}}, sent_size(s.now));
        }
    }

    for (const auto& [frame, state] : out.states) {
        const auto* elsewhere = std::get_if<confirm::PhotoState::Elsewhere>(&state.value);
        // An `Elsewhere` photo counts only with the fare `changed`. For example, `ToReplace` with
        // 700, `Elsewhere` changed with 300 and `Elsewhere` deleted add up to 1,000.
        const bool counts = !elsewhere || elsewhere->fare == Fare::changed;
        if (counts) out.to_send += out.bytes[frame];
    }
    return out;
}

std::expected<AlbumPlan, Halt> albums_and_to_send(JobRun& run, AlbumReads& reads,
                                                  const std::map<std::string, AlbumId>& albums,
                                                  const ReadListings& handed, bool restores) {
    // Albums that this run's frames go into. They are listed strictly below, so a job stop there
    // halts the run, while for another album it only leaves the listing unsettled.
    std::set<AlbumId> planned;
    for (const std::string& name : run.album_names())
        if (auto it = albums.find(album_key(reads.naming_rules(), name)); it != albums.end())
            planned.insert(it->second);

    // The albums the platform holds for everyone, as the album reads found them.
    const std::set<AlbumId> everyone = reads.albums().for_everyone();
    for (const auto& [key, album] : albums) run.held_for_everyone(album, everyone.contains(album));

    std::set<AlbumId> to_list = reads.albums_held();
    for (const auto& [key, album] : albums) to_list.insert(album);
    AlbumState& state = reads.albums();
    // Stored before the workers start, so that `listing_of` can take a recent listing instead of
    // reading the album again. Listings of albums not to be listed are ignored.
    for (const auto& [album, listing] : handed)
        if (to_list.contains(album)) state.hand_over(listing.first, listing.second);

    // The listings run as many at a time as photos may be in flight.
    const std::vector<AlbumId> queue(to_list.begin(), to_list.end());
    struct Outcome {
        AlbumId album;
        std::optional<naming::AgreedListing> agreed;
        bool gone = false;
    };
    std::mutex outcomes_mutex;
    std::vector<Outcome> outcomes;  // in the order they complete
    bool all_listed = true;
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // Each index is handed out once by the shared counter, so no two threads list the same
        // album.
        for (std::size_t i = next++; i < queue.size(); i = next++) {
            const AlbumId album = queue[i];
            auto listed = listing_of(reads, album, true, planned.contains(album));
            // Taken only after the listing is back, so the requests run side by side. It guards
            // both `outcomes` and `all_listed`.
            std::lock_guard lock(outcomes_mutex);
            if (!listed) {
                // A planned album that is gone is a result, not a halt. Other halts are set on the
                // run and looked at once all threads are done.
                if (listed.error().is<Halt::AlbumGone>()) {
                    outcomes.push_back(Outcome{album, std::nullopt, true});
                } else {
                    run.halt(listed.error());
                }
            } else if (auto* agreed = std::get_if<naming::AgreedListing>(&listed->value)) {
                outcomes.push_back(Outcome{album, std::move(*agreed), false});
            } else {
                all_listed = false;
            }
        }
    };
    // At least one and at most one per album. With 4 in flight and 10 albums, three workers start
    // and the calling thread is the fourth; with no albums no worker starts and `work` returns at
    // once.
    const std::size_t width =
        std::min<std::size_t>(std::max<std::uint32_t>(run.pace.lock()->in_flight(), 1), queue.size());
    {
        // The threads join at the end of this block, which is why `outcomes` and `all_listed` can
        // be read without the lock afterwards.
        std::vector<std::jthread> workers;
        for (std::size_t i = 1; i < width; ++i) workers.emplace_back(work);
        work();
    }
    if (auto halt = engine::halt_of(run)) return std::unexpected(*halt);

    std::map<AlbumId, std::vector<AlbumPhoto>> photos;
    std::vector<naming::AlbumListing> agreed;
    const net::Clock::Instant now = reads.clock().now();
    for (Outcome& outcome : outcomes) {
        if (outcome.gone) {
            photos.insert_or_assign(outcome.album, std::vector<AlbumPhoto>{});
            continue;
        }
        // The photos and the listing are copied before the listing is moved into `state`, from
        // where a later `listing_of` can take it. The one used by the workers was removed when it
        // was taken.
        photos.insert_or_assign(outcome.album, outcome.agreed->listing().photos);
        agreed.push_back(outcome.agreed->listing());
        state.hand_over(std::move(*outcome.agreed), now);
    }

    // The events are appended before `standing_of` runs, so that it judges the frames by the
    // restored record. `all_listed` is false as soon as one album stayed unsettled; a gone album
    // does not change it.
    if (restores) {
        std::vector<ledger::Event> events;
        {
            auto record = run.record();
            events = restored(*record, agreed, all_listed);
        }
        if (auto halt = run.append(std::move(events))) return std::unexpected(*halt);
    }
    *run.album_listings.lock() = agreed;

    Standing standing = standing_of(run, reads.naming_rules(), albums, photos);
    UnmadeAndFollowed unmade = unmade_and_followed(run.prepared, standing.states);
    *run.unmade.lock() = std::move(unmade.unmade);
    *run.planned.lock() = std::move(unmade.followed);
    return AlbumPlan{std::move(standing.albums), standing.to_send};
}

}  // namespace zev::upload::albums
