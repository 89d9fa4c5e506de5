/*
 * Ranks a listed photo as a frame's own by ruling out mismatches in turn (bytes, earlier claims,
 * kind, name, then what the record already ties down), while leaving it to the caller to claim the
 * chosen photo in `taking` before ranking the next frame.
 */
#include "desktop/src/upload/albums/looking.hpp"

#include <algorithm>

namespace zev::upload::albums {

using ::zev::provider::AlbumId;
using ::zev::provider::AlbumPhoto;
using ::zev::provider::UploadFrame;

using upload_names::NameKey;
using upload_names::rank_among_its_names;

std::optional<std::uint32_t> Looking::rank(const ledger::Record& record, const UploadFrame& frame, AlbumId album,
                                           const AlbumPhoto& photo, const Taking& taking) const {
    // Without both a size and a CRC the bytes cannot be compared, and a matching name alone is
    // never enough.
    if (!photo.file_size || !photo.file_crc) return std::nullopt;
    const ledger::SizeCrc listed{*photo.file_size, *photo.file_crc};
    if (std::find(candidates.begin(), candidates.end(), listed) == candidates.end()) return std::nullopt;
    if (taking.photos.contains(photo.id)) return std::nullopt;
    if (photo.photo_kind() != frame.kind) return std::nullopt;
    const std::optional<std::uint32_t> rank = rank_among_its_names(frame.photo, photo.file_name);
    if (!rank) return std::nullopt;
    if (record.held.contains(photo.id)) return std::nullopt;
    if (!record.holding(photo.id).empty()) return std::nullopt;
    const NameKey key = NameKey::of(photo.file_name);
    if (taking.names.contains({album, key})) return std::nullopt;
    // The frame's own use of the name is no obstacle; another frame's is, compared by key rather
    // than spelling.
    for (const ledger::NameUse& use : record.names_in(album))
        if (use.frame != frame.photo && NameKey::of(use.name) == key) return std::nullopt;
    return rank;
}

}  // namespace zev::upload::albums
