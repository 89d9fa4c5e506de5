/*
 * Snapshots the frames about a code, reads the platform's list, and only then takes the record to
 * compare the two, so no record is held during the request. One pass judges the snapshot, a second
 * finds planned frames outside it through the listed photos. Findings are gathered under the locks
 * and appended once those are released. A complete check stores its snapshot in by_password, where
 * codes_to_check compares it with the present frames to leave out unchanged codes.
 */
#include "desktop/src/upload/send/checks.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zev::upload::send {

using ::zev::provider::PasswordId;
using ::zev::provider::PhotoId;

namespace {

using engine::JobRun;
using ledger::Event;
using ledger::FrameRecord;
using ledger::Halt;

struct Entry {
    std::string frame;
    PhotoId photo;
};

// Whether the record already lists the photo to fix: on its open list, or
// among its fixed entries not yet seen made.
bool listed_to_fix(const ledger::Record& record, const PhotoId& photo) {
    // Kept as a local so that both ends of the search below come from the same object.
    auto of_photo = [&](const ledger::ToFix& fix) { return fix.photo == photo; };
    if (std::any_of(record.to_fix.begin(), record.to_fix.end(), of_photo)) return true;
    const auto unseen = record.marked_unseen();
    return std::any_of(unseen.begin(), unseen.end(), of_photo);
}

}  // namespace

std::optional<Halt> check(JobRun& run, albums::PlatformReads& reads, albums::FilingCache& cache, PasswordId password) {
    // Each entry pairs the frame's record with its change counter; both are taken before the read
    // so that a change made during it shows up in pass A.
    const auto snapshot = run.about(password);
    // Asked again after the read: a frame may finish its work meanwhile, or only begin it, and
    // either set alone would miss one of these.
    const std::set<std::string> working_at_start = run.working_set();

    std::set<PhotoId> held;
    for (const auto& [name, entry] : snapshot)
        if (entry.first.photo) held.insert(entry.first.photo->photo);
    // Clamped before narrowing, since a count of 2^32 + 1 would otherwise wrap to 1. Two frames
    // holding the same photo count once.
    const auto limit =
        static_cast<std::uint32_t>(std::min<std::size_t>(held.size(), std::numeric_limits<std::uint32_t>::max()));

    albums::FiledList read = filed(reads, password, limit);
    std::vector<PhotoId> listed;
    if (const auto* list = read.list()) {
        listed = *list;
    } else if (const auto* halt = std::get_if<Halt>(&read.value)) {
        // A gone code outside the plan falls through with `listed` empty, so each frame recorded
        // under it then disagrees.
        if (!halt->is<Halt::PasswordGone>() || run.frames_of.contains(password)) return *halt;
    } else {
        return std::nullopt;  // not read whole: nothing changes
    }
    cache.put(password, listed);
    const std::set<PhotoId> platform(listed.begin(), listed.end());

    std::vector<Entry> entries;
    bool skipped = false;
    // Runs parallel to `entries`: the flag at index i belongs to the entry at index i.
    std::vector<bool> mismatch;
    {
        auto record = run.record();
        const std::set<std::string> working_now = run.working_set();
        auto busy = [&](const std::string& name) {
            return working_at_start.contains(name) || working_now.contains(name);
        };
        // The per-frame change counters are held for the two passes only.
        std::optional counts{run.touched.lock()};
        auto count_of = [&](const std::string& name) {
            auto it = (*counts)->find(name);
            return it == (*counts)->end() ? std::uint64_t{0} : it->second;
        };

        // Pass A: the frames about the code as they stood before the read.
        for (const auto& [name, entry] : snapshot) {
            if (!entry.first.photo) continue;
            const FrameRecord now = record->frame(name);
            // The counter catches what comparing records cannot: a frame changed and changed back
            // compares equal, but its counter has moved on.
            if (busy(name) || now != entry.first || count_of(name) != entry.second) {
                skipped = true;
                continue;
            }
            if (now.read_back_due) continue;
            const PhotoId& photo = now.photo->photo;
            // True in both directions. With p1 and p2 listed, a frame holding p3 that is recorded
            // under the code disagrees, and so does one holding p1 that is not.
            if (platform.contains(photo) != now.passwords.contains(password)) entries.push_back({name, photo});
        }
        // Pass B: planned frames the platform files under the code that the
        // record knew nothing of, found from the photos it lists.
        std::set<std::string> listed_frames;
        for (const PhotoId& photo : platform)
            for (const std::string& name : record->holding(photo)) listed_frames.insert(name);
        for (const std::string& name : listed_frames) {
            const FrameRecord& frame = record->frames.at(name);
            if (snapshot.contains(name) || !run.places.contains(name)) continue;
            if (frame.read_back_due || frame.passwords.contains(password)) continue;
            // Tested after the agreement checks, so a busy frame that already agrees does not
            // leave the code unchecked.
            if (busy(name)) {
                skipped = true;
                continue;
            }
            entries.push_back({name, frame.photo->photo});
        }
        // Released before filed_pairs is locked, so this function does not hold both locks at
        // once.
        counts.reset();

        auto failed = run.filed_pairs.lock();
        for (const Entry& entry : entries) {
            const bool gave_up = failed->contains({entry.frame, password}) && platform.contains(entry.photo);
            mismatch.push_back(!listed_to_fix(*record, entry.photo) && !gave_up);
        }
    }

    std::vector<Event> events;
    for (std::size_t i = 0; i < entries.size(); ++i)
        events.emplace_back(Event::ReadBackDue{entries[i].frame, entries[i].photo, mismatch[i]});
    // A failed append returns before the code is stored as checked.
    if (auto halt = run.append(std::move(events))) return halt;

    if (!skipped) {
        std::map<std::string, FrameRecord> frames;
        // Stores the frames as they stood before the events just appended. If those events alter a
        // frame's record, the code no longer matches and is picked again.
        for (const auto& [name, entry] : snapshot) frames.emplace(name, entry.first);
        run.by_password.lock()->insert_or_assign(password, std::move(frames));
    }
    return std::nullopt;
}

std::vector<PasswordId> codes_to_check(JobRun& run, const std::set<PasswordId>& queued,
                                       const std::set<PasswordId>& given_up) {
    std::set<PasswordId> codes;
    for (const auto& [code, frames] : run.frames_of) codes.insert(code);
    {
        auto record = run.record();
        for (const auto& [name, place] : run.places)
            if (auto it = record->frames.find(name); it != record->frames.end())
                codes.insert(it->second.passwords.begin(), it->second.passwords.end());
    }
    // A copy, so the lock is not held while the loop gathers each code's frames.
    const auto checked = run.by_password.copy();
    std::vector<PasswordId> out;
    for (PasswordId code : codes) {
        if (queued.contains(code) || given_up.contains(code)) continue;
        const auto about = run.about(code);
        // Also true for a code with no frames at all, which is therefore left out.
        if (std::none_of(about.begin(), about.end(), [](const auto& entry) { return entry.second.first.photo; }))
            continue;
        std::map<std::string, FrameRecord> now;
        for (const auto& [name, entry] : about) now.emplace(name, entry.first);
        // Compares records only, without the counters. A code with no complete check in this run
        // has no entry here and is kept.
        if (auto it = checked.find(code); it != checked.end() && it->second == now) continue;
        out.push_back(code);
    }
    return out;
}

}  // namespace zev::upload::send
