/*
 * Decides which listed photos count as the run's own and uses that to judge two fresh reads of an
 * album against a listing held earlier. `holds` is the one test of ownership; `left_out_of` and
 * `kept_in` split a listing by it, and `beside` compares the two halves separately. Nothing here
 * changes the record or the listings.
 */
#include "desktop/src/upload/albums/ours.hpp"

#include <algorithm>
#include <tuple>

namespace zev::upload::albums {

using ::zev::provider::AlbumPhoto;
using ::zev::provider::PhotoId;

// A name in `names` is enough by itself, whatever the id. Otherwise the id must be known, the name
// unchanged, and the bytes must match one of the accepted bodies unless `any_bytes` waives that.
bool Ours::holds(const AlbumPhoto& listed) const {
    if (names.contains(listed.file_name)) return true;
    auto it = photos.find(listed.id);
    if (it == photos.end() || it->second.name != listed.file_name) return false;
    const OurPhoto& ours = it->second;
    if (ours.any_bytes) return true;
    // Bytes that cannot be compared count as not ours.
    if (!listed.file_size || !listed.file_crc) return false;
    ledger::SizeCrc shown{*listed.file_size, *listed.file_crc};
    return shown == ours.sent || (ours.other_bytes && shown == *ours.other_bytes);
}

std::vector<AlbumPhoto> Ours::left_out_of(std::span<const AlbumPhoto> listed) const {
    std::vector<AlbumPhoto> out;
    for (const AlbumPhoto& p : listed)
        if (!holds(p)) out.push_back(p);
    return out;
}

std::set<PhotoId> Ours::kept_in(std::span<const AlbumPhoto> listed) const {
    std::set<PhotoId> out;
    for (const AlbumPhoto& p : listed)
        if (photos.contains(p.id) && holds(p)) out.insert(p.id);
    return out;
}

Ours::Verdict Ours::beside(const naming::AlbumListing& known, std::span<const AlbumPhoto> first,
                           std::span<const AlbumPhoto> second) const {
    const std::set<PhotoId> k0 = kept_in(known.photos);
    auto within = [&](const std::set<PhotoId>& read) {
        return std::includes(read.begin(), read.end(), k0.begin(), k0.end());
    };
    // Each read must still show every photo of ours that the known listing showed; extra ones do
    // no harm. With 1 and 2 known, reads of {1, 2, 3} and {1, 2} pass, while {1, 3} gives
    // `ours_altered`.
    if (!within(kept_in(first)) || !within(kept_in(second))) return Verdict::ours_altered;

    auto same = [](const AlbumPhoto& a, const AlbumPhoto& b) {
        return a.file_name == b.file_name && a.file_size == b.file_size && a.file_crc == b.file_crc;
    };
    // A photo of ours present in only one read is no disagreement here; only differing details
    // under the same id are.
    for (const AlbumPhoto& a : first) {
        if (!holds(a)) continue;
        for (const AlbumPhoto& b : second)
            if (b.id == a.id && !same(a, b)) return Verdict::reads_disagree;
    }
    std::vector<AlbumPhoto> others_first = left_out_of(first);
    std::vector<AlbumPhoto> others_second = left_out_of(second);
    if (!naming::AgreedListing::of(known.album, others_first, others_second)) return Verdict::reads_disagree;

    using Shown = std::tuple<std::string, std::string, std::optional<std::uint64_t>, std::optional<std::uint32_t>>;
    auto shown = [](std::span<const AlbumPhoto> listed) {
        std::set<Shown> out;
        for (const AlbumPhoto& p : listed) out.emplace(p.id.text(), p.file_name, p.file_size, p.file_crc);
        return out;
    };
    // Compared as sets, so neither the order of the listing nor a repeated row makes the album
    // look changed.
    return shown(left_out_of(known.photos)) == shown(others_first) ? Verdict::unchanged : Verdict::changed_beside;
}

}  // namespace zev::upload::albums
