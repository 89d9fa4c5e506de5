/*
 * Carries a frame forward by deciding afresh at each step. work_frame calls deliver until the
 * outcome is something other than MoveOn; MoveOn means the run or its record now holds something
 * new, such as a bound album, a stored listing or an appended event, from which the next call
 * decides again. Nothing else is carried between steps, so a step has to leave its result there
 * before it answers MoveOn. album_for is the step that several deliveries may want at once, and it
 * lets one at a time through for each album key.
 */
#include "desktop/src/upload/send/deliver.hpp"

#include <mutex>

#include "desktop/src/upload/send/give_up.hpp"
#include "desktop/src/upload/send/undelivered.hpp"

namespace zev::upload::send {

using ::zev::provider::AlbumId;
using ::zev::provider::PhotoId;

namespace {

using ledger::Event;
using ledger::FailedWhy;
using ledger::Halt;
using O = DeliverOutcome;

const O done = O::Finished{std::nullopt, std::nullopt, 0};

// The lost answer's status goes out twice, inside the reason and as the outcome's own status.
O failed(FailedWhy::NeverAnswered why) { return O::Finished{FailedWhy{why}, std::nullopt, why.status}; }

O album_missing() { return O::Halted{Halt(Halt::AlbumGone{})}; }

// The album a held photo's new bytes or filings go to: where the photo sits,
// else the frame's album.
std::optional<AlbumId> photo_album(engine::JobRun& run, const provider::UploadFrame& frame) {
    if (auto sits = run.album_of_photo(frame.photo)) return sits;
    return run.album_of(frame);
}

}  // namespace

DeliverOutcome album_for(RunOf& of, const provider::UploadFrame& frame) {
    engine::JobRun& run = of.run();
    const std::string name = run.album_name_of(frame);
    const std::string key = run.album_key_of(frame);

    // One delivery lists and makes an album; the others wait here and find it bound.
    const std::shared_ptr<std::mutex> making = run.making(key);
    // The shared pointer is declared before the guard, so the mutex is unlocked before this hold
    // on it is dropped.
    std::lock_guard hold(*making);
    if (run.album_ids_by_key.lock()->contains(key)) return O::MoveOn{};

    // One listing of the job's albums serves every delivery that waited for
    // it: a list stored under a number above the one noted before waiting for
    // the permit was read meanwhile.
    const std::uint64_t noted = run.album_lists.load();
    std::map<std::string, AlbumId> found;
    {
        // The lock stays held during the listing, so other deliveries wait for its result. With 4
        // noted, a list stored under 5 was read while this one waited and is used; one stored
        // under 4 is older and the albums are listed again. The new list takes the counter's
        // raised value, here 5.
        auto index = run.album_index.lock();
        if (*index && (*index)->first > noted) {
            found = (*index)->second;
        } else {
            auto listed = albums::albums(of.albums());
            // Returns with the index unchanged, so the next delivery waiting here makes its own
            // listing.
            if (!listed) return O::Halted{listed.error()};
            found = *listed;
            *index = std::pair{run.album_lists.fetch_add(1) + 1, found};
        }
    }

    const roster::Upload& rules = of.albums().naming_rules();
    const std::string stored = rules.stored_name(name);
    AlbumId album;
    if (auto it = found.find(albums::album_key(rules, name)); it != found.end()) {
        album = it->second;
        // Asked before anything is bound, so a refusal leaves the run's album maps as they were.
        if (auto halt = of.albums().may_bind(key, album)) return O::Halted{*halt};
    } else {
        auto made = make_album(of.albums(), stored);
        if (!made) return O::Halted{made.error()};
        album = *made;
    }
    run.unmade.lock()->erase(key);
    // This is the entry tested at the top: deliveries still waiting on the same key return at once
    // after it is set.
    run.album_ids_by_key.lock()->insert_or_assign(key, album);
    run.album_names_by_id.lock()->insert_or_assign(album, stored);
    return O::MoveOn{};
}

DeliverOutcome deliver(Sender& sender, RunOf& of, const provider::UploadFrame& frame, bool may_send) {
    engine::JobRun& run = of.run();
    const std::string& name = frame.photo;

    // Frames whose album listing was unsettled when it was prepared wait.
    if (run.waiting.lock()->contains(name)) return O::Finished{FailedWhy{FailedWhy::Unplaced{}}, std::nullopt, 0};

    const std::optional<naming::FrameNow> now = run.now_of(name);
    if (!now) return O::Finished{FailedWhy{FailedWhy::Unreadable{}}, std::nullopt, 0};

    const std::optional<AlbumId> album = run.album_of(frame);
    // A frame may lack an album only while that album is still to be made; the AlbumUnmade step
    // then makes it.
    if (!album && !run.is_unmade(frame)) return album_missing();

    const naming::FramePlan plan{album, name, frame.passwords, frame.kind};
    std::optional<naming::Next> decided;
    {
        // Held together so that the decision rests on one state of both, and released before any
        // step appends to the record or asks the platform.
        auto record = run.record();
        auto listings = run.listings.lock();
        decided = next(*record, plan, *now, *listings);
    }
    // Refers into `decided`, which has to stay untouched for the rest of the function.
    const naming::Next::Step& step = decided->step;

    if (std::holds_alternative<naming::Next::Done>(step) || std::holds_alternative<naming::Next::Replace>(step) ||
        std::holds_alternative<naming::Next::File>(step)) {
        // Recorded before the step itself, so a record that cannot be written halts the frame with
        // nothing sent or filed. The record is let go at the end of this statement, before the
        // append.
        std::optional<Event> seen = fix_seen(*run.record(), name);
        if (seen)
            if (auto halt = run.append({std::move(*seen)})) return O::Halted{*halt};
    }

    const std::int64_t now_ms = run.clock.wall_ms();
    auto last_lost = [&] { return FailedWhy::NeverAnswered{run.last_lost(name)}; };

    if (std::holds_alternative<naming::Next::Done>(step)) return done;
    if (std::holds_alternative<naming::Next::AlbumUnmade>(step)) return album_for(of, frame);
    if (const auto* list = std::get_if<naming::Next::ListAlbum>(&step))
        return O::ListAlbum{list->album, list->agreed, run.lost_answer(name)};
    if (const auto* filed_list = std::get_if<naming::Next::ListFiled>(&step)) {
        albums::FiledList read = filed(of.filing(), filed_list->password, 50);
        if (const auto* halt = std::get_if<Halt>(&read.value)) return O::Halted{*halt};
        const std::vector<PhotoId>* photos = read.list();
        if (!photos) return O::Finished{FailedWhy{FailedWhy::FilingsWillNotRead{}}, std::nullopt, 0};
        // The next call finds this list among the listings and can decide with it.
        run.listings.lock()->filed_under(filed_list->password, *photos);
        return O::MoveOn{};
    }
    if (const auto* moved = std::get_if<naming::Next::MovedTo>(&step)) {
        // Read anew because the record was released after the decision; if the frame holds no
        // photo by now, there is no move to record. The event's last value tells whether the photo
        // sits outside the planned album, and is also true when the frame has no album.
        const ledger::FrameRecord held = run.record()->frame(name);
        if (held.photo)
            if (auto halt = run.append(
                    {Event::Moved{name, held.photo->photo, moved->album, moved->file_name, album != moved->album}}))
                return O::Halted{*halt};
        return O::MoveOn{};
    }
    if (std::holds_alternative<naming::Next::Name>(step)) {
        if (!album) return album_missing();
        if (gives_up_naming(run.record()->frame(name), *album, now_ms)) return failed(last_lost());
        return O::ListAlbum{*album, true, run.lost_answer(name)};
    }
    if (const auto* send_new = std::get_if<naming::Next::Send>(&step)) {
        if (!album) return album_missing();
        if (gives_up_naming(run.record()->frame(name), *album, now_ms)) return failed(last_lost());
        // Two new photos for this frame in one run are the limit; a third is not sent.
        if (of.new_photos_of(name) >= 2) return O::Finished{FailedWhy{FailedWhy::DidNotSettle{}}, std::nullopt, 0};
        if (run.listing_older_than(*album, run.tuning.listing_age)) return O::ListingStale{*album};
        // Asked last, so WouldSend means that every other condition for sending was met.
        if (!may_send) return O::WouldSend{};
        return send(sender, of.sends(), frame, send_new->name, *now, *album, std::nullopt);
    }
    if (const auto* replace = std::get_if<naming::Next::Replace>(&step)) {
        if (gives_up_replacing(run.record()->frame(name), now_ms)) return failed(last_lost());
        // New bytes follow the photo to the album it sits in, even when the plan names another
        // one.
        const std::optional<AlbumId> into = photo_album(run, frame);
        if (!into) return album_missing();
        if (!may_send) return O::WouldSend{};
        return send(sender, of.sends(), frame, replace->name, *now, *into, replace->photo);
    }
    if (std::holds_alternative<naming::Next::ReadBack>(step)) return O::ReadBack{name};
    if (const auto* file = std::get_if<naming::Next::File>(&step)) {
        const std::optional<AlbumId> into = photo_album(run, frame);
        if (!into) return album_missing();
        return file_photo(of.filing(), name, file->photo, *into, file->passwords);
    }
    if (const auto* fix = std::get_if<naming::Next::ListToFix>(&step)) {
        const ledger::FixAbout about = run.fix_about(name, fix->fix, frame);
        // The same fix with the same details is not written twice, so repeated rounds do not grow
        // the record. The frame counts as finished either way.
        if (run.record()->lists(name, fix->photo, fix->fix, about)) return done;
        if (auto halt = run.append({Event::ToFix{name, fix->photo, fix->name, fix->fix, about}}))
            return O::Halted{*halt};
        return done;
    }
    if (const auto* refused = std::get_if<naming::Next::Unsendable>(&step)) {
        // Bytes and reason are compared together: a changed file, or the same file refused for
        // another reason, is recorded anew.
        const ledger::RefusedFile same{now->sha256, refused->why};
        if (run.record()->frame(name).refused != same)
            if (auto halt = run.append({Event::Refused{name, now->sha256, refused->why}})) return O::Halted{*halt};
        return O::Finished{FailedWhy{FailedWhy::NotSent{refused->why}}, refused->why, 0};
    }
    // The frame's kind is not one the platform files.
    return O::Finished{FailedWhy{FailedWhy::NotFiled{0}}, std::nullopt, 0};
}

Worked work_frame(Sender& sender, RunOf& of, const engine::Work& item, std::uint32_t budget, bool may_send) {
    engine::JobRun& run = of.run();
    // Null when the item names a frame that is no longer delivered; `item.frame` then holds a
    // string.
    const std::size_t* place = std::get_if<std::size_t>(&item.frame);
    for (std::uint32_t step = 0; step < budget; ++step) {
        // A fresh interruption is reported with the run_halted flag clear; once the run holds a
        // halt, that one is reported instead, with the flag set. Both are asked before each step
        // and count only the steps already taken, whereas an outcome counts its own step: MoveOn
        // and then Finished gives 2.
        if (std::optional<Halt> stop = of.interruption(); stop && !run.halt_held())
            return Worked{O::Halted{*stop}, step, false};
        if (std::optional<Halt> held = run.halt_held()) return Worked{O::Halted{*held}, step, true};
        O outcome = place ? deliver(sender, of, run.prepared.frames.at(*place), may_send)
                          : undelivered(run, std::get<std::string>(item.frame));
        if (!outcome.is<O::MoveOn>()) return Worked{std::move(outcome), step + 1, false};
    }
    // A budget of 0 also ends here, with no step taken.
    return Worked{O::Finished{FailedWhy{FailedWhy::DidNotSettle{}}, std::nullopt, 0}, budget, false};
}

}  // namespace zev::upload::send
