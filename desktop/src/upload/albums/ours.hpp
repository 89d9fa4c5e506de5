#pragma once

// The run's own photos as the upload record knows them (`Ours`), by which
// two reads of an album are judged beside a listing the run already holds.

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "desktop/src/upload/naming/listing.hpp"

namespace zev::upload::albums {

using ::zev::provider::AlbumPhoto;
using ::zev::provider::PhotoId;

struct OurPhoto {
    std::string name;                            // its file name on the platform
    ledger::SizeCrc sent;                        // the bytes sent
    std::optional<ledger::SizeCrc> other_bytes;  // a second body that also counts as unchanged
    bool any_bytes = false;                      // held whatever size and CRC are listed
};

struct Ours {
    enum class Verdict : std::uint8_t { ours_altered, changed_beside, unchanged, reads_disagree };

    std::map<PhotoId, OurPhoto> photos;
    std::set<std::string> names;  // listed photos under these names count as ours

    bool holds(const AlbumPhoto& listed) const;
    std::vector<AlbumPhoto> left_out_of(std::span<const AlbumPhoto> photos) const;
    std::set<PhotoId> kept_in(std::span<const AlbumPhoto> photos) const;
    // Two fresh reads of the known listing's album, judged beside it.
    Verdict beside(const naming::AlbumListing& known, std::span<const AlbumPhoto> first,
                   std::span<const AlbumPhoto> second) const;
};

}  // namespace zev::upload::albums
