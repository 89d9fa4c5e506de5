#include "desktop/src/upload/albums/album_check.hpp"

#include <algorithm>
#include <map>

#include "core/upload/name_key.hpp"

namespace zev::upload {

std::vector<std::string> taken_up_by(const ledger::Record& record, const engine::Prepared& prepared, AlbumId album,
                                     const std::vector<AlbumPhoto>& listing, const std::set<std::string>& worked) {
    std::map<std::string, const UploadFrame*> frames;  // by name
    for (const UploadFrame& frame : prepared.frames) frames.emplace(frame.photo, &frame);
    const std::vector<ledger::NameUse> uses = record.names_in(album);

    std::vector<std::string> out;
    for (const auto& [name, plan] : frames) {
        const ledger::FrameRecord frame = record.frame(name);
        const bool here = frame.photo && frame.photo->album == album;
        const AlbumPhoto* listed = nullptr;
        if (here)
            for (const AlbumPhoto& p : listing)
                if (p.id == frame.photo->photo) listed = &p;

        bool take = false;
        if (listed) {
            const auto kind = listed->photo_kind();
            take = kind && *kind != plan->kind;
        }
        if (!take) {
            std::set<NameKey> names;
            for (const ledger::NameUse& use : uses)
                if (use.frame == name) names.insert(NameKey::of(use.name));
            if (const ledger::Attempt::Pending* p = frame.attempt ? frame.attempt->pending() : nullptr;
                p && p->album == album && !p->replacing)
                names.insert(NameKey::of(p->name));
            take = std::any_of(listing.begin(), listing.end(), [&](const AlbumPhoto& p) {
                if (record.made.contains(p.id) || !names.contains(NameKey::of(p.file_name))) return false;
                return std::none_of(record.to_fix.begin(), record.to_fix.end(), [&](const ledger::ToFix& fix) {
                    return fix.is_for(name, p.id) && std::holds_alternative<ledger::Fix::MaybeDuplicate>(fix.fix.value);
                });
            });
        }
        if (!take) take = here && !listed && worked.contains(name);
        if (take) out.push_back(name);
    }
    return out;
}

}  // namespace zev::upload
