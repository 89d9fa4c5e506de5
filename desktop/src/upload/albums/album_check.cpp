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

std::vector<std::string> taken_up_by(const ledger::Record& record, const engine::Prepared& prepared, AlbumId album,
                                     const std::vector<AlbumPhoto>& listing, const std::set<std::string>& worked) {
    std::map<std::string, const UploadFrame*> frames;  // by name
    for (const UploadFrame& frame : prepared.frames) frames.emplace(frame.photo, &frame);
    // The listing and the record's names in the album, looked up by each frame.
    std::map<PhotoId, std::size_t> last_at;
    std::map<NameKey, std::vector<std::size_t>> named;
    for (std::size_t i = 0; i < listing.size(); ++i) {
        last_at.insert_or_assign(listing[i].id, i);
        named[NameKey::of(listing[i].file_name)].push_back(i);
    }
    std::map<std::string, std::set<NameKey>> uses;
    for (const ledger::NameUse& use : record.names_in(album)) uses[use.frame].insert(NameKey::of(use.name));

    std::vector<std::string> out;
    for (const auto& [name, plan] : frames) {
        const ledger::FrameRecord frame = record.frame(name);
        const bool here = frame.photo && frame.photo->album == album;
        const AlbumPhoto* listed = nullptr;
        if (here)
            if (auto at = last_at.find(frame.photo->photo); at != last_at.end()) listed = &listing[at->second];

        bool take = false;
        if (listed) {
            const auto kind = listed->photo_kind();
            take = kind && *kind != plan->kind;
        }
        if (!take) {
            std::set<NameKey> names;
            if (auto own = uses.find(name); own != uses.end()) names = own->second;
            if (const ledger::Attempt::Pending* p = frame.attempt ? frame.attempt->pending() : nullptr;
                p && p->album == album && !p->replacing)
                names.insert(NameKey::of(p->name));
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
        if (!take) take = here && !listed && worked.contains(name);
        if (take) out.push_back(name);
    }
    return out;
}

}  // namespace zev::upload::albums
