#pragma once

// What an upload run knows of the platform's albums in one round, and the
// step a frame needs next there. `Listings` holds the round's album listings
// (single reads and agreed ones), the photos filed under passwords, and the
// agreed listings kept across rounds; `next` and `next_undelivered` decide a
// frame's next step from the upload record, the plan and these listings,
// without I/O, clock or waiting.
//
// The platform's photo is given here in the small form this code needs of it.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/upload/name_key.hpp"
#include "desktop/src/upload_record/record.hpp"
#include "provider/values.hpp"
#include "desktop/src/upload/naming/frame_now.hpp"

namespace zev::upload::naming {

using ledger::AlbumId;
using ledger::PasswordId;
using ledger::PhotoId;
using ledger::SizeCrc;

using ::zev::provider::AlbumPhoto;
using ::zev::provider::ListedKind;
using ::zev::provider::PhotoKind;

struct AlbumListing {
    std::vector<AlbumPhoto> photos;  // in the platform's order
    AlbumId album;
    friend bool operator==(const AlbumListing&, const AlbumListing&) = default;
};

// A listing two successive reads of the album agreed on.
class AgreedListing {
public:
    // Agreed when both reads hold the same set of (id, name, size, crc),
    // whatever their order, repeats or kinds; then the first read as it came.
    static std::optional<AgreedListing> of(AlbumId album, std::vector<AlbumPhoto> first,
                                           std::span<const AlbumPhoto> second);
    const AlbumListing& listing() const { return listing_; }

private:
    explicit AgreedListing(AlbumListing listing) : listing_(std::move(listing)) {}
    AlbumListing listing_;
};

// Where a listing's photos are, found by id, by name key and by size and
// CRC, worked out once when the listing is read and kept in step as photos
// are added; places are indexes into the listing's photos, ascending.
class ListingIndex {
public:
    static ListingIndex of(std::span<const AlbumPhoto> photos);
    // The place of the first photo listed under the id.
    std::optional<std::size_t> first(const PhotoId& photo) const;
    // The places of the photos whose names have the key.
    std::span<const std::size_t> named(const upload_names::NameKey& key) const;
    // The places of the photos listed with that size and CRC.
    std::span<const std::size_t> sized(std::uint64_t size, std::uint32_t crc) const;
    const upload_names::NameKey& key(std::size_t place) const { return keys_[place]; }
    // The photo at `place` went last into the listing.
    void add(std::size_t place, const AlbumPhoto& photo);

private:
    struct SizeCrcHash {
        std::size_t operator()(const std::pair<std::uint64_t, std::uint32_t>& v) const {
            return std::hash<std::uint64_t>{}(v.first * 0x9E3779B97F4A7C15ull ^ v.second);
        }
    };
    std::vector<upload_names::NameKey> keys_;
    std::unordered_map<std::string, std::size_t> first_;
    std::unordered_map<std::string, std::vector<std::size_t>> named_;
    std::unordered_map<std::pair<std::uint64_t, std::uint32_t>, std::vector<std::size_t>, SizeCrcHash> sized_;
};

// A listing with its index.
struct IndexedListing {
    AlbumListing listing;
    ListingIndex index;
    static IndexedListing of(AlbumListing listing);
    const AlbumPhoto* find(const PhotoId& photo) const;
};

struct Sits {
    AlbumId album;
    const AlbumPhoto* photo;
};

class Listings {
public:
    struct Fresh {
        AlbumListing listing;
        bool agreed = false;
        ListingIndex index;
    };
    // Listings read this round; a later one for an album replaces the earlier.
    void read(AlbumListing listing);
    void read(const AgreedListing& agreed);
    // The kept agreed listings, replacing the previous ones; of two for one
    // album the later wins.
    void every_album(std::span<const AlbumListing> kept);
    // The photos the platform files under `password`, replacing an earlier set.
    void filed_under(PasswordId password, std::vector<PhotoId> photos);
    // Whether the album's fresh listing, else its kept one, holds the photo;
    // none when neither is known.
    std::optional<bool> known_to_list(AlbumId album, const PhotoId& photo) const;
    // The album's listing: the fresh one with whether two reads agreed on it,
    // else the kept one (agreed); none when neither is known.
    std::optional<std::pair<AlbumListing, bool>> listing_of(AlbumId album) const;
    // Whether two reads agreed on the album's listing, as `listing_of` tells
    // it, without a copy of the listing.
    std::optional<bool> agreed_on(AlbumId album) const;
    // The photo as the album's fresh listing, else its kept one, lists it.
    const AlbumPhoto* listed(AlbumId album, const PhotoId& photo) const;
    // The first place the photo is listed, fresh listings first, leaving out
    // `except` (and, among kept ones, every album read this round).
    std::optional<Sits> sits(const PhotoId& photo, AlbumId except) const;
    // Whether the album's fresh listing holds the photo.
    bool lists(AlbumId album, const PhotoId& photo) const;
    // A photo the platform answered a send with goes last into the album's
    // fresh listing, once; an album not read this round is left alone.
    void answered(AlbumId album, AlbumPhoto photo);

    const std::map<AlbumId, Fresh>& fresh() const { return fresh_; }
    const std::map<PasswordId, std::set<PhotoId>>& filed() const { return filed_; }

private:
    std::map<AlbumId, Fresh> fresh_;
    std::map<PasswordId, std::set<PhotoId>> filed_;
    std::map<AlbumId, IndexedListing> kept_;
};

// What the plan asks of a frame.
struct FramePlan {
    std::optional<AlbumId> album;  // none while its album is not made
    std::string name;
    std::vector<PasswordId> passwords;
    PhotoKind kind = PhotoKind::individual;
};

// The step a frame needs next.
struct Next {
    struct Done {
        friend bool operator==(const Done&, const Done&) = default;
    };
    struct AlbumUnmade {
        friend bool operator==(const AlbumUnmade&, const AlbumUnmade&) = default;
    };
    struct ListAlbum {
        AlbumId album;
        bool agreed = false;
        friend bool operator==(const ListAlbum&, const ListAlbum&) = default;
    };
    struct ListFiled {
        PasswordId password;
        friend bool operator==(const ListFiled&, const ListFiled&) = default;
    };
    struct MovedTo {
        std::string file_name;
        AlbumId album;
        friend bool operator==(const MovedTo&, const MovedTo&) = default;
    };
    struct Name {
        friend bool operator==(const Name&, const Name&) = default;
    };
    struct Send {
        std::string name;
        friend bool operator==(const Send&, const Send&) = default;
    };
    struct Replace {
        PhotoId photo;
        std::string name;
        friend bool operator==(const Replace&, const Replace&) = default;
    };
    struct ReadBack {
        PhotoId photo;
        friend bool operator==(const ReadBack&, const ReadBack&) = default;
    };
    struct File {
        PhotoId photo;
        std::vector<PasswordId> passwords;  // ascending
        friend bool operator==(const File&, const File&) = default;
    };
    struct ListToFix {
        PhotoId photo;
        std::string name;
        ledger::Fix fix;
        friend bool operator==(const ListToFix&, const ListToFix&) = default;
    };
    struct Unsendable {
        ledger::Refusal why;
        friend bool operator==(const Unsendable&, const Unsendable&) = default;
    };
    struct KindUnknown {
        friend bool operator==(const KindUnknown&, const KindUnknown&) = default;
    };
    using Step = std::variant<Done, AlbumUnmade, ListAlbum, ListFiled, MovedTo, Name, Send, Replace, ReadBack, File,
                              ListToFix, Unsendable, KindUnknown>;
    Step step;
    template <class S>
    requires std::is_constructible_v<Step, S&&> && (!std::is_same_v<std::remove_cvref_t<S>, Next>)Next(S&& s)
        : step(std::forward<S>(s)) {}
    friend bool operator==(const Next&, const Next&) = default;
};

// The next step of a frame the plan delivers.
Next next(const ledger::Record& record, const FramePlan& plan, const FrameNow& now, const Listings& listings);
// The next step of a frame the plan no longer delivers.
Next next_undelivered(const ledger::Record& record, const std::string& frame, const Listings& listings);

// The known forms of a frame's content: the current file, the pending
// attempt's, the held photo's.
struct Version {
    std::string sha256;
    SizeCrc sent;
    SizeCrc original;
    friend bool operator==(const Version&, const Version&) = default;
};
std::vector<Version> versions(const ledger::FrameRecord& frame, const FrameNow& now);
// The first version a listed photo carries (its size and CRC equal a
// version's sent or original pair), if any.
const Version* carried(std::span<const Version> versions, const AlbumPhoto& photo);

// Whether the frame must get a name in `album` before it is sent there.
bool needs_name(const ledger::FrameRecord& frame, AlbumId album, std::span<const AlbumPhoto> listing);
// The same, with the listing's index at hand.
bool needs_name(const ledger::FrameRecord& frame, AlbumId album, std::span<const AlbumPhoto> listing,
                const ListingIndex& index);

}  // namespace zev::upload::naming
