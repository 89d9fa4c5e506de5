/*
 * Turns photo rows into the lists and small records the page is sent. The body counts take rows
 * from an index, a list of pointers or the part of an index a walk reached, and all end in
 * `count_bodies`. `unreadable_of` covers the rows that count leaves out, those without metadata,
 * and `photo_ref` describes a single readable row.
 */
#include "desktop/src/scan/steps.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include "desktop/src/images/names.hpp"
#include "desktop/src/scan/last_scan.hpp"
#include "desktop/src/scan/walk.hpp"
#include "wire/records.hpp"
#include "core/saturating/saturating.hpp"

namespace zev::scan {

namespace {

// Takes any range of row pointers, so no row is copied. Rows with bodies B, A, B give A with 1 and
// B with 2, the map supplying the order.
template <class Rows>
std::vector<BodyCountDto> count_bodies(const Rows& rows) {
    std::map<std::string, BodyCountDto> bodies;
    for (const PhotoRow* row : rows) {
        if (!row->meta) continue;
        auto [it, fresh] = bodies.try_emplace(row->meta->body);
        // Only the first row of a body names the model; a later row with the same body and another
        // model just adds to the count.
        if (fresh) {
            it->second.body = row->meta->body;
            it->second.model = row->meta->model;
        }
        it->second.photos = sat::next(it->second.photos);
    }
    std::vector<BodyCountDto> out;
    out.reserve(bodies.size());
    for (auto& [key, body] : bodies) out.push_back(std::move(body));
    return out;
}

}  // namespace

UnreadableDto unreadable_dto(std::string id, photo::Container container, const photo::Unreadable& why) {
    // The page's words, in the order of the index's own.
    static constexpr wire::Container containers[] = {wire::Container::jpeg, wire::Container::png, wire::Container::tiff,
                                                     wire::Container::cr3};
    static constexpr wire::UnreadableWhy whys[] = {
        wire::UnreadableWhy::no_exif, wire::UnreadableWhy::no_date_time_original,
        wire::UnreadableWhy::undecodable_stamp, wire::UnreadableWhy::container, wire::UnreadableWhy::io};
    // The tables are indexed by the enumerator's number without a bounds check, so adding or
    // reordering a value in `photo::Container` or `Unreadable::Why` needs the same change above.
    UnreadableDto out{.id = std::move(id),
                      .container = containers[static_cast<std::size_t>(container)],
                      .why = {.why = whys[static_cast<std::size_t>(why.why)], .detail = std::nullopt}};
    // For the other reasons `detail` stays null, even if `why` carries one.
    if (why.why == photo::Unreadable::Why::Container || why.why == photo::Unreadable::Why::Io)
        out.why.detail = why.detail;
    return out;
}

std::vector<BodyCountDto> bodies_of(const Index& rows) {
    std::vector<const PhotoRow*> all;
    all.reserve(rows.size());
    for (const auto& [id, row] : rows) all.push_back(&row);
    return count_bodies(all);
}

std::vector<BodyCountDto> bodies_of(const std::vector<const PhotoRow*>& rows) { return count_bodies(rows); }

std::vector<BodyCountDto> bodies_among(const Index& rows, const Reached& reached) {
    std::vector<const PhotoRow*> among;
    // `reached` must be sorted by id, as the side-by-side walk never steps back: rows a, b, c with
    // a and c reached count a and c.
    for_each_reached(rows, reached, [&](const PhotoRow& row) { among.push_back(&row); });
    return count_bodies(among);
}

std::vector<UnreadableDto> unreadable_of(const Index& rows) {
    std::vector<UnreadableDto> out;
    for (const auto& [id, row] : rows)
        if (!row.meta) out.push_back(unreadable_dto(row.id, row.container, row.meta.error()));
    return out;
}

// `meta` comes separately, so the caller has already settled that the photo reads. Both addresses
// share one key and differ only in the kind of image.
PhotoRefDto photo_ref(JobId job, const PhotoRow& row, const photo::PhotoMeta& meta) {
    const std::string key = last_scan::thumb_key_of(row);
    return PhotoRefDto{.id = row.id,
                       .tile = images::address(false, job, key, images::Kind::tile),
                       .thumbnail = images::address(false, job, key, images::Kind::thumbnail),
                       .body = meta.body,
                       .model = meta.model,
                       .shotAtMs = meta.shot_at_ms};
}

}  // namespace zev::scan
