/*
 * Compares one album's listing with the record and the plan to find the frames to take up again.
 * The listing is indexed by photo id and by name key, the record supplies the frames tied to the
 * album, and each of these goes through three tests in turn: wrong kind, a name found on a foreign
 * photo, and a photo gone from the listing. Nothing is changed; the caller gets the names.
 */
#include "desktop/src/upload/albums/album_check.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "core/upload/name_key.hpp"

namespace zev::upload::albums {

using ::zev::provider::AlbumId;
using ::zev::provider::AlbumPhoto;
using ::zev::provider::PhotoId;
using ::zev::provider::UploadFrame;

using upload_names::NameKey;

// The map points into `prepared.frames`, so the plan must outlive it and stay unaltered. emplace
// leaves an existing entry alone, which is why the first of a repeated name stays.
PlanFrames plan_frames(const engine::Prepared& prepared) {
    PlanFrames frames;
    for (const UploadFrame& frame : prepared.frames) frames.emplace(frame.photo, &frame);
    return frames;
}

std::vector<std::string> taken_up_by(const ledger::Record& record, const engine::Prepared& prepared, AlbumId album,
                                     const std::vector<AlbumPhoto>& listing, const std::set<std::string>& worked) {
    return taken_up_by(record, plan_frames(prepared), album, listing, worked);
}

std::vector<std::string> taken_up_by(const ledger::Record& record, const PlanFrames& frames, AlbumId album,
                                     const std::vector<AlbumPhoto>& listing, const std::set<std::string>& worked) {
    // The listing and the record's names in the album, looked up by each frame.
    std::map<PhotoId, std::size_t> last_at;
    // Several photos may share one name key, so each key keeps all their positions in the listing.
    std::map<NameKey, std::vector<std::size_t>> named;
    for (std::size_t i = 0; i < listing.size(); ++i) {
        last_at.insert_or_assign(listing[i].id, i);
        named[NameKey::of(listing[i].file_name)].push_back(i);
    }
    std::map<std::string, std::set<NameKey>> uses;
    for (const ledger::NameUse& use : record.names_in(album)) uses[use.frame].insert(NameKey::of(use.name));

    // A frame neither holding a photo in the album, nor pending there, nor
    // holding a name there is never taken up: only the others are looked at.
    std::set<std::string> tied = record.tied_to(album);
    for (const auto& [name, keys] : uses) tied.insert(name);

    std::vector<std::string> out;
    for (const std::string& name : tied) {
        auto planned = frames.find(name);
        // The record may tie frames to the album that the plan does not have; those are left out.
        if (planned == frames.end()) continue;
        const UploadFrame* plan = planned->second;
        const ledger::FrameRecord frame = record.frame(name);
        const bool here = frame.photo && frame.photo->album == album;
        const AlbumPhoto* listed = nullptr;
        if (here)
            if (auto at = last_at.find(frame.photo->photo); at != last_at.end()) listed = &listing[at->second];

        bool take = false;
        if (listed) {
            const auto kind = listed->photo_kind();
            // A listed photo whose kind is not known is no mismatch.
            take = kind && *kind != plan->kind;
        }
        if (!take) {
            std::set<NameKey> names;
            if (auto own = uses.find(name); own != uses.end()) names = own->second;
            // A pending upload may already have put its photo in the album, so its name counts
            // beside the recorded ones. A replacing attempt adds no name.
            if (const ledger::Attempt::Pending* p = frame.attempt ? frame.attempt->pending() : nullptr;
                p && p->album == album && !p->replacing)
                names.insert(NameKey::of(p->name));
            // True for a photo that still speaks for taking the frame up: not one the upload made,
            // and not already listed to fix as this frame's possible duplicate. The same photo
            // listed for another frame still counts.
            auto unfixed = [&](std::size_t i) {
                const AlbumPhoto& p = listing[i];
                if (record.made.contains(p.id)) return false;
                return std::none_of(record.to_fix.begin(), record.to_fix.end(), [&](const ledger::ToFix& fix) {
                    return fix.is_for(name, p.id) && std::holds_alternative<ledger::Fix::MaybeDuplicate>(fix.fix.value);
                });
            };
            take = std::any_of(names.begin(), names.end(), [&](const NameKey& key) {
                auto under = named.find(key);
                return under != named.end() && std::any_of(under->second.begin(), under->second.end(), unfixed);
            });
        }
        // The missing photo counts only for frames in `worked`; any other frame whose photo left
        // the listing is not taken up for that.
        if (!take) take = here && !listed && worked.contains(name);
        if (take) out.push_back(name);
    }
    return out;
}

}  // namespace zev::upload::albums
