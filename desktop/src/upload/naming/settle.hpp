#pragma once

// Settling platform file names. Before frames are sent into an album each
// needs a file name no other photo there carries (compared by `NameKey`),
// and a frame whose content is already on the platform takes that photo
// instead. These functions only compute: they answer upload-record events
// for the caller to append.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "desktop/src/upload/naming/listing.hpp"

namespace zev::upload::naming {

using ::zev::provider::AlbumId;

using ::zev::provider::ConfirmedUpload;
using ::zev::provider::UploadFrame;

// A frame's current file state, or none when it cannot be read.
using NowOf = std::function<std::optional<FrameNow>(const std::string& frame)>;

// Names the frames planned for the album called `album_name` (compared in
// Unicode lower case) and listed as `listing`: adoptions of listed copies,
// maybe-duplicates under names earlier attempts may have left, and a named
// event for every frame that gets a name. Events grouped by frame in byte order.
std::vector<ledger::Event> settle(const ledger::Record& record, const ConfirmedUpload& upload,
                                  std::string_view album_name, const AlbumListing& listing, const NowOf& now_of,
                                  std::int64_t now_ms);

// As `settle`, given the upload's frames planned for the album, each with its
// kind as the upload's last frame of that name has it.
std::vector<ledger::Event> settle_frames(const ledger::Record& record,
                                         const std::map<std::string, PhotoKind>& album_frames,
                                         const AlbumListing& listing, const NowOf& now_of, std::int64_t now_ms);

// Where a frame is planned, as `adopt_elsewhere` asks it.
struct PlannedAlbum {
    enum class Kind : std::uint8_t { skip, no_album, album };
    Kind kind = Kind::skip;
    AlbumId album;
};

// Frames with nothing on the platform take a copy of theirs listed in
// another album than their planned one.
std::vector<ledger::Event> adopt_elsewhere(const ledger::Record& record, const ConfirmedUpload& upload,
                                           const std::function<PlannedAlbum(const UploadFrame&)>& planned_album,
                                           std::span<const AlbumListing> listings, const NowOf& now_of);
// As above over the upload frames given, in the upload's order: frames left
// out are those `planned_album` would skip.
std::vector<ledger::Event> adopt_elsewhere(const ledger::Record& record, std::span<const UploadFrame* const> frames,
                                           const std::function<PlannedAlbum(const UploadFrame&)>& planned_album,
                                           std::span<const AlbumListing> listings, const NowOf& now_of);

// Photos the record holds as gone that are listed again are taken back (or
// listed as maybe-duplicates); maybe-duplicate fixes about gone photos are
// seen made when listed, or gone when every album was listed without them.
std::vector<ledger::Event> restored(const ledger::Record& record, std::span<const AlbumListing> listings,
                                    bool all_listed);

}  // namespace zev::upload::naming
