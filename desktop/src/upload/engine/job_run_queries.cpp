/*
 * Answers the upload tasks' questions about one job by joining three sources: the plan, fixed when
 * the run was made, the replayed record, and what the platform has listed so far. Album questions
 * go from a frame to its lower-case album key and from there to the bound album. Frame questions
 * look the name up in the record under its lock. A few methods also change shared state: listings
 * are compared with what was sent, and answers about single albums are noted. Where one query
 * builds on another, the inner one has released its locks before the outer one takes its own.
 */
#include <algorithm>
#include <map>
#include <string_view>

#include "desktop/src/upload/engine/job_run.hpp"

namespace zev::upload::engine {

using ::zev::provider::AlbumId;
using ::zev::provider::AlbumPhoto;
using ::zev::provider::PasswordId;

namespace {

bool is_group(const provider::UploadFrame& frame) { return frame.kind == ::zev::provider::PhotoKind::group; }

// A frame with no attempt, or whose attempt is no longer pending, gives a null pointer and so
// matches no album.
bool pending_in(const FrameRecord& frame, AlbumId album) {
    const ledger::Attempt::Pending* pending = frame.attempt ? frame.attempt->pending() : nullptr;
    return pending && pending->album == album;
}

bool is_maybe_duplicate(const ledger::ToFix& fix) {
    return std::holds_alternative<ledger::Fix::MaybeDuplicate>(fix.fix.value);
}

}  // namespace

std::vector<std::string> JobRun::album_names() const { return album_names_; }

// The span looks into a map that is const for the life of the run, so it needs no lock but must
// not outlive the run. An unknown key gives an empty span, which lets callers loop without a
// check.
std::span<const std::size_t> JobRun::places_keyed(const std::string& key) const {
    auto it = places_by_key_.find(key);
    if (it == places_by_key_.end()) return {};
    return it->second;
}

// Names not bound yet are left out, so the answer can be shorter than the list of names: with A, B
// and C planned and only A and C bound, it holds A and C in that order.
std::vector<std::pair<std::string, AlbumId>> JobRun::album_ids() const {
    const std::vector<std::string> names = album_names();
    std::vector<std::pair<std::string, AlbumId>> out;
    auto ids = album_ids_by_key.lock();
    for (const std::string& name : names) {
        if (auto it = ids->find(key_of(name)); it != ids->end()) out.emplace_back(name, it->second);
    }
    return out;
}

// Bound albums come first and a planned binding is added only when its album is not there yet.
// Names bound to 7 and 9 with planned bindings to 9 and 4 give 7, 9, 4.
std::vector<AlbumId> JobRun::planned_albums() const {
    std::vector<AlbumId> out;
    for (const auto& [name, id] : album_ids()) out.push_back(id);
    auto bound = planned.lock();
    for (const auto& [key, id] : *bound) {
        if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
    }
    return out;
}

// A frame that is the plan's own object is recognised by its address and uses the key worked out
// beforehand. A copy of a frame is not recognised, so its key is worked out again from its album
// name.
std::optional<AlbumId> JobRun::album_of(const provider::UploadFrame& frame) const {
    if (const std::optional<std::size_t> place = place_of(frame)) return album_at(*place);
    return album_by_key(key_of(album_name_of(frame)), is_group(frame));
}

std::optional<AlbumId> JobRun::album_at(std::size_t place) const {
    return album_by_key(album_keys.at(place), is_group(prepared.frames[place]));
}

// The inner block releases the first lock before the second is taken, so the two are never held
// together here. A real binding wins over a planned one.
std::optional<AlbumId> JobRun::album_by_key(const std::string& key, bool group) const {
    {
        auto ids = album_ids_by_key.lock();
        if (auto it = ids->find(key); it != ids->end()) return it->second;
    }
    // Only group photos may fall back on a planned binding; an individual photo has no album until
    // its key is really bound.
    if (!group) return std::nullopt;
    auto bound = planned.lock();
    if (auto it = bound->find(key); it != bound->end()) return it->second;
    return std::nullopt;
}

// Passes the plan's own element rather than a copy, so that the lookup by address in `place_of`
// can find it.
std::optional<AlbumId> JobRun::album_of_frame(const std::string& frame) const {
    auto it = places.find(frame);
    if (it == places.end()) return std::nullopt;
    return album_of(prepared.frames[it->second.first]);
}

bool JobRun::is_unmade(const provider::UploadFrame& frame) const {
    if (const std::optional<std::size_t> place = place_of(frame)) return is_unmade_at(*place);
    return unmade.lock()->contains(key_of(album_name_of(frame)));
}

bool JobRun::is_unmade_at(std::size_t place) const { return unmade.lock()->contains(album_keys.at(place)); }

// The answer refers either into the plan or into `work` itself, so a caller passing a named `Work`
// must keep it alive while using the name.
const std::string& JobRun::name_of(const Work& work) const {
    if (const std::size_t* place = std::get_if<std::size_t>(&work.frame)) return prepared.frames.at(*place).photo;
    return std::get<std::string>(work.frame);
}

// The plan is asked before the record is locked, as that lookup takes locks of its own. A frame
// with no album yet compares unequal to `album` and goes on to the record.
bool JobRun::touches(const std::string& frame, AlbumId album) const {
    if (album_of_frame(frame) == album) return true;
    auto record = record_.lock();
    auto it = record->frames.find(frame);
    if (it == record->frames.end()) return false;
    const FrameRecord& f = it->second;
    if (f.photo && f.photo->album == album) return true;
    return pending_in(f, album);
}

// The map's mutex covers just the lookup; the caller locks the key's mutex afterwards, so waiting
// on one album does not hold up tasks working on another. Binding by reference stores a newly made
// mutex in the map for the next caller.
std::shared_ptr<std::mutex> JobRun::making(const std::string& key) {
    std::lock_guard hold(making_locks_mutex_);
    std::shared_ptr<std::mutex>& lock = making_locks_[key];
    if (!lock) lock = std::make_shared<std::mutex>();
    return lock;
}

std::set<AlbumId> JobRun::albums_held() const {
    std::set<AlbumId> out;
    auto record = record_.lock();
    for (const auto& [name, frame] : record->frames) {
        if (frame.photo) out.insert(frame.photo->album);
    }
    auto add_duplicate = [&](const ledger::ToFix& fix) {
        if (!is_maybe_duplicate(fix)) return;
        // The fix names only a photo, so its album comes from the record's held photos; a photo
        // not found there adds nothing.
        if (auto held = record->held.find(fix.photo); held != record->held.end()) out.insert(held->second.second.album);
    };
    for (const ledger::ToFix& fix : record->to_fix) add_duplicate(fix);
    for (const ledger::ToFix& fix : record->marked_unseen()) add_duplicate(fix);
    return out;
}

bool JobRun::lost_answer(const std::string& frame) const {
    auto record = record_.lock();
    auto it = record->frames.find(frame);
    return it != record->frames.end() && it->second.attempt && it->second.attempt->pending();
}

std::optional<AlbumId> JobRun::album_of_photo(const std::string& frame) const {
    auto record = record_.lock();
    auto it = record->frames.find(frame);
    if (it == record->frames.end() || !it->second.photo) return std::nullopt;
    return it->second.photo->album;
}

// Both locks stay held until the map is complete, so its records and counts belong to one moment.
// A frame reached by both loops just gets the same entry again, and one without a count answers 0.
std::map<std::string, std::pair<FrameRecord, std::uint64_t>> JobRun::about(PasswordId password) const {
    std::map<std::string, std::pair<FrameRecord, std::uint64_t>> out;
    auto record = record_.lock();
    auto counts = touched.lock();
    auto entry = [&](const std::string& name) {
        auto touched_count = counts->find(name);
        return std::pair{record->frame(name), touched_count == counts->end() ? 0 : touched_count->second};
    };
    if (auto planned_frames = frames_of.find(password); planned_frames != frames_of.end()) {
        for (const std::string& name : planned_frames->second) out.insert_or_assign(name, entry(name));
    }
    for (const std::string& name : record->filed_under(password))
        if (places.contains(name)) out.insert_or_assign(name, entry(name));
    return out;
}

Counts JobRun::counts(std::span<const std::string> leave_out) const {
    std::set<PasswordId> checked;
    for (const auto& [password, frames] : *by_password.lock()) checked.insert(password);

    Counts out;
    auto record = record_.lock();
    auto closed_photos = closed.lock();
    for (const auto& [name, place] : places) {
        const provider::UploadFrame& plan_frame = prepared.frames[place.first];
        auto it = record->frames.find(name);
        // Stands in for a plan frame the record does not know: it has no photo, so it cannot count
        // as uploaded.
        const FrameRecord empty;
        const FrameRecord& frame = it == record->frames.end() ? empty : it->second;
        bool counts_as_uploaded = false;
        if (!is_group(plan_frame)) {
            // As a set, a password listed twice in the plan counts once and order does not matter
            // in the comparison below.
            const std::set<PasswordId> wanted(plan_frame.passwords.begin(), plan_frame.passwords.end());
            const bool all_checked =
                std::all_of(wanted.begin(), wanted.end(), [&](PasswordId p) { return checked.contains(p); });
            // An individual photo counts only when every wanted password has been checked and the
            // filing matches exactly. With 1 and 2 wanted, a photo filed under 1 alone does not
            // count, and neither does one filed under 1, 2 and 3.
            counts_as_uploaded = all_checked && frame.photo && frame.passwords == wanted;
        } else {
            counts_as_uploaded = frame.photo && closed_photos->contains(frame.photo->photo);
        }
        if (counts_as_uploaded && std::find(leave_out.begin(), leave_out.end(), name) == leave_out.end())
            ++out.uploaded;
    }
    // `leave_out` affects only the uploaded count; these two cover the whole record.
    out.to_fix = record->to_fix.size();
    out.mismatched = record->mismatched.size();
    return out;
}

ledger::FixAbout JobRun::fix_about(const std::string& frame_name, const ledger::Fix& fix,
                                   const std::optional<provider::UploadFrame>& plan_frame) const {
    // A copy, so the record's lock is released before the listings are locked.
    const FrameRecord frame = record_.lock()->frame(frame_name);

    bool group = false;
    if (frame.photo) {
        auto seen = listings.lock();
        const AlbumPhoto* listed = seen->listed(frame.photo->album, frame.photo->photo);
        if (!listed) {
            // The photo may be listed in an album other than the recorded one. If it is listed
            // nowhere, it is treated as not a group photo.
            if (auto elsewhere = seen->sits(frame.photo->photo, frame.photo->album)) listed = elsewhere->photo;
        }
        group = listed && listed->photo_kind() == ::zev::provider::PhotoKind::group;
    }

    ledger::FixAbout about;
    about.group = group;
    const auto* del = std::get_if<ledger::Fix::Delete>(&fix.value);
    if (!del) return about;
    using W = ledger::Wrong;
    switch (del->why) {
        case W::filed_under_somebody_else:
        case W::kind_changed:
            about.filed.assign(frame.passwords.begin(), frame.passwords.end());
            if (plan_frame) about.wanted = plan_frame->passwords;
            break;
        case W::no_longer_delivered:
            about.filed.assign(frame.passwords.begin(), frame.passwords.end());
            break;
        case W::in_another_album:
            if (frame.photo) {
                auto names = album_names_by_id.lock();
                if (auto it = names->find(frame.photo->album); it != names->end()) about.album = it->second;
            }
            if (plan_frame) about.belongs_in = album_name_of(*plan_frame);
            break;
    }
    return about;
}

std::vector<Event> JobRun::stored_from(AlbumId album, std::span<const AlbumPhoto> listed) {
    std::vector<Event> out;
    // Held together with the record's lock, in this order, for the whole comparison. The events
    // are only returned, so the caller has to append them.
    auto to_compare = stored.lock();
    auto record = record_.lock();
    // The first listed photo of each id and name.
    std::map<std::pair<std::string_view, std::string_view>, const AlbumPhoto*> first;
    for (const AlbumPhoto& p : listed) first.try_emplace({p.id.text(), p.file_name}, &p);
    // The frames holding a photo in the album are among those tied to it, in the same name order.
    for (const std::string& name : record->tied_to(album)) {
        const auto known = record->frames.find(name);
        if (known == record->frames.end()) continue;
        const FrameRecord& frame = known->second;
        if (!frame.photo || frame.photo->album != album || !to_compare->contains(frame.photo->photo)) continue;
        const ledger::HeldPhoto& held = *frame.photo;
        // Both id and name must match; a photo not found this way stays in `stored` for a later
        // listing.
        const auto at = first.find({held.photo.text(), held.name});
        if (at == first.end()) continue;
        const AlbumPhoto* found = at->second;
        // Removed before the comparison, so a photo listed without a size or CRC-32 is dropped too
        // and gives no event. Equal sizes with different CRC-32 values do give one.
        to_compare->erase(held.photo);
        if (found->file_size && found->file_crc &&
            (*found->file_size != held.sent.size || *found->file_crc != held.sent.crc)) {
            out.emplace_back(
                Event::Stored{name, held.photo, held.sent, ledger::SizeCrc{*found->file_size, *found->file_crc}});
        }
    }
    return out;
}

bool JobRun::on_the_list(AlbumId album) const {
    std::optional<net::Clock::Instant> made;
    {
        auto at = made_at.lock();
        if (auto it = at->find(album); it != at->end()) made = it->second;
    }
    auto list = album_list.lock();
    if (!*list) return true;
    if ((*list)->listed.contains(album)) return true;
    // The list cannot show an album made after it was taken. With a list from second 10, an album
    // made at second 12 counts as listed, while one made at second 8 does not.
    return made && *made >= (*list)->at;
}

bool JobRun::listing_older_than(AlbumId album, std::chrono::milliseconds age) const {
    auto at = listed_at.lock();
    auto it = at->find(album);
    if (it == at->end()) return true;
    const net::Clock::Instant now = clock.now();
    // A listing stamped later than `now` counts as zero time old instead of giving a negative age.
    // An album never listed has already answered true above.
    const auto elapsed = now > it->second ? now - it->second : net::Clock::Instant::duration::zero();
    return elapsed > age;
}

std::optional<ledger::JobStop> JobRun::may_bind(const std::string& key, AlbumId album) const {
    const bool everyone = for_everyone.lock()->contains(album);
    for (std::size_t i : places_keyed(key)) {
        // Group photos never prevent a binding, so the first individual photo under the key
        // decides the answer.
        if (is_group(prepared.frames[i])) continue;
        if (!everyone) return std::nullopt;
        auto names = album_names_by_id.lock();
        auto it = names->find(album);
        return ledger::JobStop{ledger::JobStop::IntoAlbumForEveryone{{it == names->end() ? key : it->second}}};
    }
    return std::nullopt;
}

void JobRun::held_for_everyone(AlbumId album, bool everyone) {
    auto held = for_everyone.lock();
    if (everyone) {
        held->insert(album);
    } else {
        held->erase(album);
    }
}

void JobRun::answered_by_id(AlbumId album, std::uint64_t listing_number, bool in_job) {
    auto list = album_list.lock();
    // An answer is kept only for the list it was asked against: if list 3 prompted the question
    // and list 4 is now held, it is dropped.
    if (!*list || (*list)->number != listing_number) return;
    if (in_job) {
        (*list)->listed.insert(album);
    } else {
        (*list)->not_the_jobs.insert(album);
    }
}

std::set<AlbumId> JobRun::held_in_job() const {
    std::set<AlbumId> out;
    for (AlbumId album : albums_held()) {
        if (on_the_list(album)) out.insert(album);
    }
    return out;
}

}  // namespace zev::upload::engine
