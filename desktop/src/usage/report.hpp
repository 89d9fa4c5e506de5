#pragma once

// A job's usage report and its wire record. The record is the compact JSON
// text the Zev service parses: its keys, their order, their number forms and
// the keys left out are part of the protocol. A report becomes a record only
// through `UsageReport::check`.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zev::usage {

// One photographer's counts within one job.
struct PhotographerUsage {
    std::string person_id;
    std::uint64_t subjects = 0;
    std::uint64_t taps = 0;
    std::uint64_t photos = 0;
    std::uint64_t photos_reassigned = 0;
    std::optional<std::int64_t> sitting_p50_ms;
    friend bool operator==(const PhotographerUsage&, const PhotographerUsage&) = default;
};

// One job's usage counts.
struct JobUsage {
    std::uint64_t cameras = 0;
    std::uint64_t photos = 0;
    std::uint64_t photos_unassigned = 0;
    std::uint64_t photos_placed_by_hand = 0;
    std::uint64_t photos_tagged = 0;
    std::uint64_t photos_tagged_reassigned = 0;
    std::uint64_t photos_tag_disagrees = 0;
    std::uint64_t photos_unknown_tag = 0;
    std::uint64_t roster_subjects = 0;
    std::uint64_t subjects = 0;
    std::uint64_t taps = 0;
    std::uint64_t group_taps = 0;
    std::uint64_t absent = 0;
    std::uint64_t needs_review = 0;
    std::uint64_t reshoot_requested = 0;
    std::vector<PhotographerUsage> photographers;
    friend bool operator==(const JobUsage&, const JobUsage&) = default;
};

using PhotographerReport = PhotographerUsage;

enum class AlbumScheme : std::uint8_t { one, group, teacher, group_and_teacher };
std::string_view album_scheme_name(AlbumScheme scheme);

// How far the job had come when the report was made.
struct Finish {
    struct Committed {
        friend bool operator==(const Committed&, const Committed&) = default;
    };
    struct Uploaded {
        AlbumScheme album_scheme = AlbumScheme::one;
        std::uint64_t upload_bytes = 0;
        std::int64_t upload_active_ms = 0;
        std::uint64_t photos_to_fix = 0;
        std::uint64_t readback_mismatches = 0;
        friend bool operator==(const Uploaded&, const Uploaded&) = default;
    };
    std::variant<Committed, Uploaded> value;

    static Finish committed() { return {Committed{}}; }
    static Finish uploaded(Uploaded u) { return {u}; }
    friend bool operator==(const Finish&, const Finish&) = default;
};

// Why a report cannot become a wire record.
enum class UnusableReport : std::uint8_t {
    control_character,
    too_many_photographers,
    photographer_twice,
    count_out_of_range,
    part_larger_than_whole,
};
std::string message(UnusableReport why);

inline constexpr std::size_t max_photographers = 50;
inline constexpr std::size_t max_person_id_bytes = 64;

class CheckedReport;

struct UsageReport {
    std::string provider;
    std::int64_t studio_id = 0;
    std::int64_t job_id = 0;
    std::int64_t committed_at_ms = 0;
    JobUsage counts;  // its photographers are the report's, in person-id order
    Finish finish = Finish::committed();

    // Answers the report unchanged as checked, or the first refusal.
    static std::expected<CheckedReport, UnusableReport> check(UsageReport report);
    friend bool operator==(const UsageReport&, const UsageReport&) = default;
};

class CheckedReport {
public:
    const UsageReport& report() const { return report_; }
    // The compact wire record.
    std::string record() const;

private:
    friend struct UsageReport;
    explicit CheckedReport(UsageReport r) : report_(std::move(r)) {}
    UsageReport report_;
};

// Drops unnamable and surplus photographers, checks the report and answers
// its wire record.
std::expected<std::string, UnusableReport> usage_record(UsageReport report);

// Assembles a report from a job's counts.
UsageReport report(JobUsage usage, std::string_view provider, std::int64_t studio_id, std::int64_t job_id,
                   std::int64_t committed_at_ms, Finish finish);

// True when the text holds a code point below U+0020 or in U+007F..U+009F.
bool has_control_character(std::string_view text);

}  // namespace zev::usage
