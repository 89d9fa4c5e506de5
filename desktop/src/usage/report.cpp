/*
 * Turns a job's counts into the compact JSON record that is staged and sent. usage_record is the
 * whole path: it trims the photographer list, passes the report through UsageReport::check, and
 * asks the resulting CheckedReport for its text. check is where a CheckedReport is made, so record
 * can write its values without testing them again. The small put helpers append to one shared
 * string and work out commas from its last character, which makes the order of calls the order of
 * keys.
 */
#include "desktop/src/usage/report.hpp"
#include "core/support/try.hpp"
#include "core/text/quote.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <set>
#include <utility>

namespace zev::usage {

namespace {

// Both limits are inclusive, since check refuses only what lies above them. 1 << 40 is
// 1,099,511,627,776 bytes.
constexpr std::uint64_t u32_max = 4294967295ULL;
constexpr std::uint64_t max_upload_bytes = 1ULL << 40;

void put_string(std::string& out, std::string_view text) { text::quote::append(out, text, text::quote::Style::json); }

// A comma is needed unless the object was just opened, and the last character tells which. After
// "{" the key studio_id gives {"studio_id": and, once 7 is appended, job_id gives ,"job_id": next.
// The string must not be empty, as back() on an empty string is undefined. Array elements need
// their own commas, because "[" is not recognised here.
void put_key(std::string& out, std::string_view key) {
    if (out.back() != '{') out += ',';
    put_string(out, key);
    out += ':';
}

template <class N>
void put_number(std::string& out, std::string_view key, N value) {
    put_key(out, key);
    out += std::to_string(value);
}

// A zero leaves the key out altogether, so a reader must take the missing key as 0.
template <class N>
void put_unless_zero(std::string& out, std::string_view key, N value) {
    if (value != 0) put_number(out, key, value);
}

// Gathers the counts so that check can test their range in one loop. A count added to JobUsage
// must be added here and the array size raised, or it goes unchecked; with too few initializers
// the remaining places would silently be 0.
std::array<std::uint64_t, 15> job_counts(const JobUsage& u) {
    return {u.cameras,
            u.photos,
            u.photos_unassigned,
            u.photos_placed_by_hand,
            u.photos_tagged,
            u.photos_tagged_reassigned,
            u.photos_tag_disagrees,
            u.photos_unknown_tag,
            u.roster_subjects,
            u.subjects,
            u.taps,
            u.group_taps,
            u.absent,
            u.needs_review,
            u.reshoot_requested};
}

// Decides which photographers usage_record keeps. The length limit is in bytes, so a name outside
// ASCII reaches it with fewer than 64 characters.
bool nameable(const PhotographerUsage& p) {
    return !p.person_id.empty() && p.person_id.size() <= max_person_id_bytes && !has_control_character(p.person_id);
}

}  // namespace

// Works on UTF-8 bytes without decoding. C2 85 (U+0085) is found, while C2 A0, the no-break space,
// passes. C2 is never a continuation byte in valid UTF-8, so it cannot be met in the middle of
// another character. The cast matters where char is signed, as bytes from 0x80 up would otherwise
// compare as below 0x20.
bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return true;
        // U+0080..U+009F are encoded as C2 80..C2 9F.
        if (byte == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

std::string_view album_scheme_name(AlbumScheme scheme) {
    switch (scheme) {
        case AlbumScheme::one:
            return "one";
        case AlbumScheme::group:
            return "group";
        case AlbumScheme::teacher:
            return "teacher";
        case AlbumScheme::group_and_teacher:
            return "group_and_teacher";
    }
    // Reached only by a value outside the enumeration.
    return "one";
}

std::string message(UnusableReport why) {
    switch (why) {
        case UnusableReport::control_character:
            return "a name in the record carries a control character";
        case UnusableReport::too_many_photographers:
            return fmt::format("the record names more than {} photographers", max_photographers);
        case UnusableReport::photographer_twice:
            return "the record names one photographer twice";
        case UnusableReport::count_out_of_range:
            return "a count in the record is past any job's";
        case UnusableReport::part_larger_than_whole:
            return "a count in the record is larger than the count it is part of";
    }
    return {};
}

// Stops at the first refusal, so the order of the tests decides which reason is reported. Ranges
// are tested before parts are compared with wholes, because the sum further down relies on them.
// The report is moved into the result last, as the references, views and pointer used until then
// all refer to it.
std::expected<CheckedReport, UnusableReport> UsageReport::check(UsageReport r) {
    const auto& people = r.counts.photographers;
    if (has_control_character(r.provider)) return std::unexpected(UnusableReport::control_character);
    for (const auto& p : people) {
        if (has_control_character(p.person_id)) return std::unexpected(UnusableReport::control_character);
    }
    if (people.size() > max_photographers) return std::unexpected(UnusableReport::too_many_photographers);
    // Holds views into the report's own strings, which stay unchanged while the set is in use.
    std::set<std::string_view> seen;
    for (const auto& p : people) {
        if (!seen.insert(p.person_id).second) return std::unexpected(UnusableReport::photographer_twice);
    }
    for (const std::uint64_t n : job_counts(r.counts)) {
        if (n > u32_max) return std::unexpected(UnusableReport::count_out_of_range);
    }
    for (const auto& p : people) {
        if (p.subjects > u32_max || p.taps > u32_max || p.photos > u32_max || p.photos_reassigned > u32_max) {
            return std::unexpected(UnusableReport::count_out_of_range);
        }
    }
    // Null for a job that is committed but not uploaded, which has no upload figures to check.
    const auto* up = std::get_if<Finish::Uploaded>(&r.finish.value);
    // The active time is signed, so the limit is cast to match; a negative value passes here and
    // is refused near the end. The limit of 4,294,967,295 ms is about 49.7 days.
    if (up != nullptr &&
        (up->upload_bytes > max_upload_bytes || up->upload_active_ms > static_cast<std::int64_t>(u32_max) ||
         up->photos_to_fix > u32_max || up->readback_mismatches > u32_max)) {
        return std::unexpected(UnusableReport::count_out_of_range);
    }
    // The two tag counts are tested as a sum because both are parts of the unassigned photos. With
    // 10 unassigned, 6 that disagree and 5 with an unknown tag make 11 and are refused, though
    // each alone would fit.
    const JobUsage& c = r.counts;
    // Each count is below 2^32 here, so the sum cannot wrap.
    if (c.photos_unassigned > c.photos || c.photos_placed_by_hand > c.photos_unassigned || c.photos_tagged > c.photos ||
        c.photos_tagged_reassigned > c.photos_tagged ||
        c.photos_tag_disagrees + c.photos_unknown_tag > c.photos_unassigned) {
        return std::unexpected(UnusableReport::part_larger_than_whole);
    }
    for (const auto& p : people) {
        // A missing median is accepted; only one that is present and negative is refused.
        if (p.photos_reassigned > p.photos || (p.sitting_p50_ms && *p.sitting_p50_ms < 0)) {
            return std::unexpected(UnusableReport::part_larger_than_whole);
        }
    }
    if (up != nullptr && up->upload_active_ms < 0) return std::unexpected(UnusableReport::part_larger_than_whole);
    return CheckedReport(std::move(r));
}

std::string CheckedReport::record() const {
    const UsageReport& r = report_;
    const JobUsage& c = r.counts;
    // The opening brace must be in place before the first put_key, which looks at the last
    // character.
    std::string out = "{";
    put_key(out, "provider");
    put_string(out, r.provider);
    put_number(out, "studio_id", r.studio_id);
    put_number(out, "job_id", r.job_id);
    put_number(out, "committed_at_ms", r.committed_at_ms);
    put_number(out, "cameras", c.cameras);
    put_number(out, "photos", c.photos);
    put_number(out, "photos_unassigned", c.photos_unassigned);
    put_number(out, "photos_placed_by_hand", c.photos_placed_by_hand);
    // These four counts and group_taps are left out when zero, while the other job counts are
    // written even as 0.
    put_unless_zero(out, "photos_tagged", c.photos_tagged);
    put_unless_zero(out, "photos_tagged_reassigned", c.photos_tagged_reassigned);
    put_unless_zero(out, "photos_tag_disagrees", c.photos_tag_disagrees);
    put_unless_zero(out, "photos_unknown_tag", c.photos_unknown_tag);
    put_number(out, "roster_subjects", c.roster_subjects);
    put_number(out, "subjects", c.subjects);
    put_number(out, "taps", c.taps);
    put_unless_zero(out, "group_taps", c.group_taps);
    put_number(out, "absent", c.absent);
    put_number(out, "needs_review", c.needs_review);
    put_number(out, "reshoot_requested", c.reshoot_requested);
    put_key(out, "photographers");
    out += '[';
    // Commas between the array's objects are placed by hand, since put_key handles only those
    // inside an object.
    bool first = true;
    for (const auto& p : c.photographers) {
        if (!first) out += ',';
        first = false;
        out += '{';
        put_key(out, "person_id");
        put_string(out, p.person_id);
        put_number(out, "subjects", p.subjects);
        put_number(out, "taps", p.taps);
        put_number(out, "photos", p.photos);
        put_number(out, "photos_reassigned", p.photos_reassigned);
        put_key(out, "sitting_p50_ms");
        // The key stays and holds null when there is no median, unlike the counts that are left
        // out at zero.
        out += p.sitting_p50_ms ? std::to_string(*p.sitting_p50_ms) : std::string("null");
        out += '}';
    }
    out += ']';
    // A committed job gets no finish key at all.
    if (const auto* up = std::get_if<Finish::Uploaded>(&r.finish.value)) {
        put_key(out, "finish");
        out += "{";
        put_key(out, "uploaded");
        out += "{";
        put_key(out, "album_scheme");
        put_string(out, album_scheme_name(up->album_scheme));
        put_number(out, "upload_bytes", up->upload_bytes);
        put_number(out, "upload_active_ms", up->upload_active_ms);
        put_number(out, "photos_to_fix", up->photos_to_fix);
        put_number(out, "readback_mismatches", up->readback_mismatches);
        out += "}}";
    }
    out += '}';
    return out;
}

// Unnamable photographers go first, so they cannot take one of the 50 places. Photographers listed
// twice are not merged; check refuses them afterwards.
std::expected<std::string, UnusableReport> usage_record(UsageReport r) {
    auto& people = r.counts.photographers;
    std::erase_if(people, [](const PhotographerUsage& p) { return !nameable(p); });
    if (people.size() > max_photographers) {
        std::vector<const PhotographerUsage*> ranked;
        ranked.reserve(people.size());
        for (const auto& p : people) ranked.push_back(&p);
        // Most photos first, and on equal photos the smaller person id. Of 52 people the last two
        // in this order are dropped. Sorting pointers leaves the list itself in its original
        // order.
        std::ranges::stable_sort(ranked, [](const PhotographerUsage* a, const PhotographerUsage* b) {
            if (a->photos != b->photos) return a->photos > b->photos;
            return a->person_id < b->person_id;
        });
        // Owns copies of the ids, because erase_if moves elements within the list while the set is
        // being consulted, and pointers or views into it would no longer match.
        std::set<std::string> kept;
        for (std::size_t i = 0; i < max_photographers; ++i) kept.insert(ranked[i]->person_id);
        std::erase_if(people, [&](const PhotographerUsage& p) { return !kept.contains(p.person_id); });
    }
    auto checked = ZEV_TRY(UsageReport::check(std::move(r)));
    return checked.record();
}

// Only assembles the values; a report made here may still be refused by check.
UsageReport report(JobUsage usage, std::string_view provider, std::int64_t studio_id, std::int64_t job_id,
                   std::int64_t committed_at_ms, Finish finish) {
    return UsageReport{std::string(provider), studio_id, job_id, committed_at_ms, std::move(usage), finish};
}

}  // namespace zev::usage
