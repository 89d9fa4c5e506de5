/*
 * Works out the next step for a frame by weighing the upload record, the plan and the current file
 * against what the platform's albums were seen to hold. Album listings are stored with an index by
 * id, name key and size with CRC, and a listing read this round outranks one kept from before.
 * When the evidence is too thin to decide, the answer is a request for a listing, and the question
 * can be put again once it has been read in. The same name check guards both sending a new photo
 * and replacing a held one.
 */
#include "desktop/src/upload/naming/listing.hpp"

#include <algorithm>
#include <tuple>

#include "core/upload/name_key.hpp"

namespace zev::upload::naming {

using ::zev::provider::AlbumId;
using ::zev::provider::AlbumPhoto;
using ::zev::provider::PasswordId;
using ::zev::provider::PhotoId;
using ::zev::provider::PhotoKind;

using upload_names::NameKey;

namespace {

using ledger::Fix;
using ledger::FrameRecord;
using ledger::Wrong;

// The index must have been built from this same listing. The pointer goes into its photo vector,
// so it lasts only until that vector changes.
const AlbumPhoto* find_photo(const AlbumListing& listing, const ListingIndex& index, const PhotoId& id) {
    const std::optional<std::size_t> at = index.first(id);
    return at ? &listing.photos[*at] : nullptr;
}
const AlbumPhoto* find_photo(const Listings::Fresh& fresh, const PhotoId& id) {
    return find_photo(fresh.listing, fresh.index, id);
}

Next to_fix(const ledger::HeldPhoto& held, Fix fix) { return Next::ListToFix{held.photo, held.name, std::move(fix)}; }
Next delete_because(const ledger::HeldPhoto& held, Wrong why) { return to_fix(held, Fix{Fix::Delete{why}}); }

// Steps for a frame that holds nothing on the platform (or whose photo has
// vanished from an agreed listing).
Next new_photo(const FrameRecord& f, const FramePlan& plan, const FrameNow& now, const Listings& listings) {
    // Checked first, so a refused file is reported without asking for a listing.
    if (const ledger::Refusal* why = now.refusal()) return Next::Unsendable{*why};
    if (!plan.album) return Next::AlbumUnmade{};
    auto fresh = listings.fresh().find(*plan.album);
    if (fresh == listings.fresh().end() || !fresh->second.agreed) return Next::ListAlbum{*plan.album, true};
    if (needs_name(f, *plan.album, fresh->second.listing.photos, fresh->second.index)) return Next::Name{};
    // needs_name returned false, which it does only when `fixed_name` is set for this album; the
    // dereference rests on that.
    return Next::Send{f.fixed_name->name};
}

}  // namespace

ListingIndex ListingIndex::of(std::span<const AlbumPhoto> photos) {
    ListingIndex out;
    out.keys_.reserve(photos.size());
    for (std::size_t i = 0; i < photos.size(); ++i) out.add(i, photos[i]);
    return out;
}

std::optional<std::size_t> ListingIndex::first(const PhotoId& photo) const {
    auto at = first_.find(photo.text());
    if (at == first_.end()) return std::nullopt;
    return at->second;
}

std::span<const std::size_t> ListingIndex::named(const NameKey& key) const {
    auto at = named_.find(key.text());
    if (at == named_.end()) return {};
    return at->second;
}

std::span<const std::size_t> ListingIndex::sized(std::uint64_t size, std::uint32_t crc) const {
    auto at = sized_.find({size, crc});
    if (at == sized_.end()) return {};
    return at->second;
}

// `place` must equal the number of photos added so far, because `keys_` is filled by position. An
// id listed twice keeps its first place: ids A, B, A give A the place 0, while the name and size
// lists hold every place. A photo without a size or a CRC is left out of `sized_`.
void ListingIndex::add(std::size_t place, const AlbumPhoto& photo) {
    NameKey key = NameKey::of(photo.file_name);
    first_.try_emplace(photo.id.text(), place);
    named_[key.text()].push_back(place);
    if (photo.file_size && photo.file_crc) sized_[{*photo.file_size, *photo.file_crc}].push_back(place);
    keys_.push_back(std::move(key));
}

IndexedListing IndexedListing::of(AlbumListing listing) {
    // Built before the listing is moved from. The index holds places, not pointers, so it still
    // fits after the move.
    ListingIndex index = ListingIndex::of(listing.photos);
    return IndexedListing{std::move(listing), std::move(index)};
}

const AlbumPhoto* IndexedListing::find(const PhotoId& photo) const { return find_photo(listing, index, photo); }

std::optional<AgreedListing> AgreedListing::of(AlbumId album, std::vector<AlbumPhoto> first,
                                               std::span<const AlbumPhoto> second) {
    using Seen = std::tuple<PhotoId, std::string, std::optional<std::uint64_t>, std::optional<std::uint32_t>>;
    // A size or CRC given in one read and missing in the other counts as a difference, as a
    // changed value does.
    auto set_of = [](std::span<const AlbumPhoto> photos) {
        std::set<Seen> out;
        for (const AlbumPhoto& p : photos) out.emplace(p.id, p.file_name, p.file_size, p.file_crc);
        return out;
    };
    if (set_of(first) != set_of(second)) return std::nullopt;
    return AgreedListing(AlbumListing{std::move(first), album});
}

void Listings::read(AlbumListing listing) {
    ListingIndex index = ListingIndex::of(listing.photos);
    const AlbumId album = listing.album;
    // A single read marks the album as not agreed even when an agreed listing stood here before.
    fresh_.insert_or_assign(album, Fresh{std::move(listing), false, std::move(index)});
}

void Listings::read(const AgreedListing& agreed) {
    fresh_.insert_or_assign(agreed.listing().album,
                            Fresh{agreed.listing(), true, ListingIndex::of(agreed.listing().photos)});
}

void Listings::every_album(std::span<const AlbumListing> kept) {
    kept_.clear();
    for (const AlbumListing& listing : kept) kept_.insert_or_assign(listing.album, IndexedListing::of(listing));
}

void Listings::filed_under(PasswordId password, std::vector<PhotoId> photos) {
    // An empty list still makes an entry, which tells a password known to hold no photos from one
    // not read yet; `next` asks for a listing only in the second case.
    filed_[password] =
        std::set<PhotoId>(std::make_move_iterator(photos.begin()), std::make_move_iterator(photos.end()));
}

std::optional<bool> Listings::known_to_list(AlbumId album, const PhotoId& photo) const {
    // The fresh listing answers alone: a photo missing from it is false even if the kept listing
    // still has it.
    if (auto f = fresh_.find(album); f != fresh_.end()) return find_photo(f->second, photo) != nullptr;
    if (auto k = kept_.find(album); k != kept_.end()) return k->second.find(photo) != nullptr;
    return std::nullopt;
}

std::optional<std::pair<AlbumListing, bool>> Listings::listing_of(AlbumId album) const {
    if (auto f = fresh_.find(album); f != fresh_.end()) return std::pair{f->second.listing, f->second.agreed};
    if (auto k = kept_.find(album); k != kept_.end()) return std::pair{k->second.listing, true};
    return std::nullopt;
}

std::optional<bool> Listings::agreed_on(AlbumId album) const {
    if (auto f = fresh_.find(album); f != fresh_.end()) return f->second.agreed;
    if (kept_.contains(album)) return true;
    return std::nullopt;
}

// Null means either not listed or album unknown; known_to_list tells the two apart.
const AlbumPhoto* Listings::listed(AlbumId album, const PhotoId& photo) const {
    if (auto f = fresh_.find(album); f != fresh_.end()) return find_photo(f->second, photo);
    if (auto k = kept_.find(album); k != kept_.end()) return k->second.find(photo);
    return nullptr;
}

std::optional<Sits> Listings::sits(const PhotoId& photo, AlbumId except) const {
    for (const auto& [album, f] : fresh_) {
        if (album == except) continue;
        if (const AlbumPhoto* p = find_photo(f, photo)) return Sits{album, p};
    }
    for (const auto& [album, kept] : kept_) {
        // A fresh listing was searched above, and an older kept one must not bring back a photo
        // that has since left the album.
        if (album == except || fresh_.contains(album)) continue;
        if (const AlbumPhoto* p = kept.find(photo)) return Sits{album, p};
    }
    return std::nullopt;
}

bool Listings::lists(AlbumId album, const PhotoId& photo) const {
    auto f = fresh_.find(album);
    return f != fresh_.end() && find_photo(f->second, photo) != nullptr;
}

void Listings::answered(AlbumId album, AlbumPhoto photo) {
    auto f = fresh_.find(album);
    if (f == fresh_.end()) return;
    auto& photos = f->second.listing.photos;
    if (f->second.index.first(photo.id)) {
        // An answer about a photo listed already moves it last: the places
        // after it shift, so the index is worked out again.
        std::erase_if(photos, [&](const AlbumPhoto& p) { return p.id == photo.id; });
        photos.push_back(std::move(photo));
        f->second.index = ListingIndex::of(photos);
        return;
    }
    // A new id shifts no places, so the index takes one more entry instead of being rebuilt. With
    // A, B, C listed, an answer about B would give A, C, B and move C from 2 to 1, hence the
    // rebuild above.
    photos.push_back(std::move(photo));
    f->second.index.add(photos.size() - 1, photos.back());
}

// The order of the checks decides the answer: first where the held photo is, then its kind and
// album, a read-back that is due, its passwords, and last its bytes. Each step can take for
// granted what the earlier ones settled.
Next next(const ledger::Record& record, const FramePlan& plan, const FrameNow& now, const Listings& listings) {
    const FrameRecord f = record.frame(plan.name);
    if (!f.photo) return new_photo(f, plan, now, listings);
    const ledger::HeldPhoto& held = *f.photo;
    auto fresh = listings.fresh().find(held.album);
    if (fresh == listings.fresh().end()) return Next::ListAlbum{held.album, false};
    const Listings::Fresh& listed = fresh->second;
    const AlbumPhoto* p = find_photo(listed, held.photo);
    // Missing from its album, the photo may sit in another known one. If not, only an agreed
    // listing proves it gone, and the frame then starts over as new; after a single read an agreed
    // one is asked for.
    if (!p) {
        if (auto elsewhere = listings.sits(held.photo, held.album))
            return Next::MovedTo{elsewhere->photo->file_name, elsewhere->album};
        if (listed.agreed) return new_photo(f, plan, now, listings);
        return Next::ListAlbum{held.album, true};
    }
    // A kind the listing doesn't tell passes here and is met again before filing.
    if (p->photo_kind() && *p->photo_kind() != plan.kind) return delete_because(held, Wrong::kind_changed);
    // An adopted photo may stay in an album other than the planned one.
    if (!held.adopted && (!plan.album || *plan.album != held.album))
        return delete_because(held, Wrong::in_another_album);
    if (f.read_back_due) return Next::ReadBack{held.photo};

    // set_difference needs both sides in ascending order; the set provides that for the plan and
    // drops repeats. Recorded {1, 2} against planned {2, 3} gives stray 1 and missing 3.
    std::set<PasswordId> wanted(plan.passwords.begin(), plan.passwords.end());
    std::vector<PasswordId> stray;
    std::vector<PasswordId> missing;
    std::set_difference(f.passwords.begin(), f.passwords.end(), wanted.begin(), wanted.end(),
                        std::back_inserter(stray));
    std::set_difference(wanted.begin(), wanted.end(), f.passwords.begin(), f.passwords.end(),
                        std::back_inserter(missing));
    // Only a swap of one password for one other can be mended. Recorded {1, 2} against planned {2}
    // has a stray with nothing to take its place, so the photo is to be deleted.
    if (stray.size() > 1 || (stray.size() == 1 && missing.size() != 1))
        return delete_because(held, Wrong::filed_under_somebody_else);
    if (stray.size() == 1) {
        PasswordId from = stray[0];
        PasswordId to = missing[0];
        auto under = listings.filed().find(to);
        if (under == listings.filed().end()) return Next::ListFiled{to};
        // Already under the new password, the photo only has to leave the old one. If it is not
        // there, the code can be replaced only when the old password is the sole one recorded.
        if (under->second.contains(held.photo)) return to_fix(held, Fix{Fix::Move{from, to}});
        if (f.passwords.size() == 1) return to_fix(held, Fix{Fix::ReplaceCode{from, to}});
        return delete_because(held, Wrong::filed_under_somebody_else);
    }

    // The listing may show the bytes of a replacement whose answer never came.
    bool lost_bytes_shown = false;
    // The listing is held against what the record says was sent. A difference counts only if it
    // matches a lost replacement of this very photo.
    if (p->file_size && p->file_crc && (*p->file_size != held.sent.size || *p->file_crc != held.sent.crc)) {
        SizeCrc shown{*p->file_size, *p->file_crc};
        lost_bytes_shown =
            std::any_of(f.lost_replaces.begin(), f.lost_replaces.end(),
                        [&](const ledger::LostReplace& l) { return l.photo == held.photo && l.sent == shown; });
    }
    // An equal hash is not enough: if the file was changed, a replacement's answer was lost and
    // the file was then put back, the hash matches the record while the platform shows the other
    // bytes, and they must be replaced.
    bool current = now.sha256 == held.sha256 && !lost_bytes_shown;
    if (current) {
        // A group photo is done without being filed under the missing passwords, which is why an
        // unknown kind stops the filing below.
        if (missing.empty() || plan.kind == PhotoKind::group) return Next::Done{};
        if (!p->photo_kind()) return Next::KindUnknown{};
        return Next::File{held.photo, missing};
    }
    // Reached only when bytes have to go out, so a refusal does not disturb a held photo that is
    // current.
    if (const ledger::Refusal* why = now.refusal()) return Next::Unsendable{*why};
    if (!listed.agreed) return Next::ListAlbum{held.album, true};
    if (f.fixed_name && !needs_name(f, held.album, listed.listing.photos, listed.index))
        return Next::Replace{held.photo, f.fixed_name->name};
    // Only an adopted photo can still be outside the planned album here, as the check further up
    // caught the others. It has no usable name where it is, so it is to be deleted rather than
    // named.
    if (!plan.album || *plan.album != held.album) return delete_because(held, Wrong::in_another_album);
    return Next::Name{};
}

Next next_undelivered(const ledger::Record& record, const std::string& frame, const Listings& listings) {
    auto known = record.frames.find(frame);
    // A frame with no record or no held photo has nothing on the platform to take down.
    if (known == record.frames.end() || !known->second.photo) return Next::Done{};
    const ledger::HeldPhoto& held = *known->second.photo;
    auto fresh = listings.fresh().find(held.album);
    if (fresh == listings.fresh().end()) return Next::ListAlbum{held.album, false};
    if (find_photo(fresh->second, held.photo)) return delete_because(held, Wrong::no_longer_delivered);
    if (auto elsewhere = listings.sits(held.photo, held.album))
        return Next::MovedTo{elsewhere->photo->file_name, elsewhere->album};
    return Next::Done{};
}

std::vector<Version> versions(const FrameRecord& frame, const FrameNow& now) {
    std::vector<Version> out;
    const SizeCrc own = now.original;
    const SizeCrc* sent = now.sent.bytes();
    // A refused file has no bytes to send, so its own size and CRC fill both places. The current
    // file goes first because `carried` returns the first match.
    out.push_back(Version{now.sha256, sent ? *sent : own, own});
    if (const ledger::Attempt::Pending* p = frame.attempt ? frame.attempt->pending() : nullptr)
        out.push_back(Version{p->sha256, p->sent, p->original});
    if (frame.photo) out.push_back(Version{frame.photo->sha256, frame.photo->sent, frame.photo->original});
    return out;
}

const Version* carried(std::span<const Version> versions, const AlbumPhoto& photo) {
    if (!photo.file_size || !photo.file_crc) return nullptr;
    SizeCrc listed{*photo.file_size, *photo.file_crc};
    // Matching `original` as well recognises a photo that was uploaded with nothing cut out. The
    // pointer goes into the caller's versions.
    for (const Version& v : versions)
        if (v.sent == listed || v.original == listed) return &v;
    return nullptr;
}

bool needs_name(const FrameRecord& frame, AlbumId album, std::span<const AlbumPhoto> listing) {
    // Indexes the whole listing on each call; a caller that already has the index should use the
    // other overload.
    return needs_name(frame, album, listing, ListingIndex::of(listing));
}

bool needs_name(const FrameRecord& frame, AlbumId album, std::span<const AlbumPhoto> listing,
                const ListingIndex& index) {
    // A name settled for another album doesn't count in this one.
    if (!frame.fixed_name || frame.fixed_name->album != album) return true;
    NameKey settled = NameKey::of(frame.fixed_name->name);
    const PhotoId* own = frame.photo ? &frame.photo->photo : nullptr;
    const std::span<const std::size_t> under_it = index.named(settled);
    bool own_listed_under_it =
        own && std::any_of(under_it.begin(), under_it.end(), [&](std::size_t i) { return listing[i].id == *own; });
    // A send that was lost or is still pending may yet turn up under this name, so the name is
    // given up. That doesn't apply once the frame's own photo is listed under it, nor to a pending
    // replacement, which adds no new photo.
    if (!own_listed_under_it) {
        bool lost_there = std::any_of(frame.lost_names.begin(), frame.lost_names.end(), [&](const ledger::LostName& l) {
            return l.album == album && NameKey::of(l.name) == settled;
        });
        const ledger::Attempt::Pending* p = frame.attempt ? frame.attempt->pending() : nullptr;
        bool pending_there = p && p->album == album && !p->replacing && NameKey::of(p->name) == settled;
        if (lost_there || pending_there) return true;
    }
    // Another photo with the same name key forces a new name. If places 0 and 3 share the key and
    // 0 is the frame's own photo, place 3 makes this true; with place 0 alone it is false.
    return std::any_of(under_it.begin(), under_it.end(), [&](std::size_t i) { return !own || listing[i].id != *own; });
}

}  // namespace zev::upload::naming
