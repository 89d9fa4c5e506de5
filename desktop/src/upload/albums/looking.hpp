#pragma once
// Recognising a frame's photo among the photos an album lists when the
// upload record does not say where it is: a listed photo is the frame's when
// its stored bytes match what the frame's file would send (or the file
// itself, or what the frame's pending attempt sent), its kind is the frame's,
// its file name is one of the names the frame may carry, and neither the
// photo nor its name there belongs to another frame. `Taking` holds what one
// computation already gave to an earlier frame.
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>
#include "core/upload/name_key.hpp"
#include "desktop/src/upload_record/record.hpp"
#include "provider/values.hpp"
namespace zev::upload::albums {
// The photos and the names (album, name key) claimed so far.
struct Taking {
    std::set<provider::PhotoId> photos;
    std::set<std::pair<provider::AlbumId, upload_names::NameKey>> names;
    void claim(provider::AlbumId album, const provider::AlbumPhoto& photo) {
        photos.insert(photo.id);
        names.emplace(album, upload_names::NameKey::of(photo.file_name));
    }
};
// A frame being looked for, with the sizes and CRCs its photo may have.
struct Looking {
    std::vector<ledger::SizeCrc> candidates;
    // The rank of `photo` (listed in `album`) as the frame's photo, lower
    // being better; none when it cannot be the frame's.
    std::optional<std::uint32_t> rank(const ledger::Record& record, const provider::UploadFrame& frame,
                                      provider::AlbumId album, const provider::AlbumPhoto& photo,
                                      const Taking& taking) const;
};
}  // namespace zev::upload::albums
