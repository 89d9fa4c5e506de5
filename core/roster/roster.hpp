#pragma once

// A job's roster: its subjects, dimensions, the provider's capabilities and
// what intake found; the digest devices compare; and the text operations
// every screen, writer and uploader applies to roster names.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/domain/group.hpp"
#include "core/domain/ids.hpp"
#include "core/json/strict.hpp"

namespace zev::roster {

struct Subject {
    SubjectId id;
    std::string given_name;   // untrimmed; may be empty
    std::string family_name;  // untrimmed; may be empty
    std::vector<Group> groups;
    friend bool operator==(const Subject&, const Subject&) = default;
};

// One level the roster's people are grouped by.
struct GroupDimension {
    std::string field;
    std::optional<std::uint64_t> column;  // only for column-based subject sources
    std::vector<std::string> values;      // distinct, ascending by bytes

    // Worth offering as a level: more than one value.
    bool is_groupable() const { return values.size() > 1; }
    friend bool operator==(const GroupDimension&, const GroupDimension&) = default;
};

// What the provider that produced a roster can do, as it stated it then.
struct Capabilities {
    bool pull_roster = false;
    bool requires_column_mapping = false;
    bool list_jobs = false;
    bool create_subject = false;
    bool creation_makes_findable = false;
    bool edit_subject = false;
    bool attest_actor = false;
    std::optional<std::uint32_t> max_subjects_per_image;
    friend bool operator==(const Capabilities&, const Capabilities&) = default;
};

// One finding of intake. `line` counts lines of a line-numbered subject
// source; it is empty for subjects that came from the platform.
struct IngestIssue {
    struct ShortRow {
        std::uint64_t line = 0, found = 0, expected = 0;
        friend bool operator==(const ShortRow&, const ShortRow&) = default;
    };
    struct ExtraCells {
        std::uint64_t line = 0, found = 0, expected = 0;
        friend bool operator==(const ExtraCells&, const ExtraCells&) = default;
    };
    struct UnusableSubjectId {
        std::optional<std::uint64_t> line;
        friend bool operator==(const UnusableSubjectId&, const UnusableSubjectId&) = default;
    };
    struct RepeatedSubjectId {
        std::optional<std::uint64_t> line;
        SubjectId id;
        friend bool operator==(const RepeatedSubjectId&, const RepeatedSubjectId&) = default;
    };
    struct SubjectWithoutName {
        std::optional<std::uint64_t> line;
        SubjectId id;
        friend bool operator==(const SubjectWithoutName&, const SubjectWithoutName&) = default;
    };
    struct DimensionWithoutValues {
        std::string field;
        friend bool operator==(const DimensionWithoutValues&, const DimensionWithoutValues&) = default;
    };
    struct CellHoldsLineBreak {
        std::uint64_t line = 0;
        friend bool operator==(const CellHoldsLineBreak&, const CellHoldsLineBreak&) = default;
    };
    using Kind = std::variant<ShortRow, ExtraCells, UnusableSubjectId, RepeatedSubjectId, SubjectWithoutName,
                              DimensionWithoutValues, CellHoldsLineBreak>;
    Kind kind;

    // The kind's stored name: "short_row", "extra_cells", "unusable_subject_id",
    // "repeated_subject_id", "subject_without_name", "dimension_without_values",
    // "cell_holds_line_break".
    std::string_view name() const;
    friend bool operator==(const IngestIssue&, const IngestIssue&) = default;
};

// A roster's fingerprint of which people it holds.
struct RosterDigest {
    std::uint32_t subjects = 0;  // distinct ids, saturating at 4294967295
    std::uint32_t checksum = 0;  // CRC-32 of each distinct id's decimal text and LF, ascending
    friend bool operator==(const RosterDigest&, const RosterDigest&) = default;
};

// {"subjects":N,"checksum":N}; reading also takes the two-element array form.
json::Result<RosterDigest> read_roster_digest(const json::Value& v);
json::Out write_json(const RosterDigest& digest);

struct Roster {
    std::vector<Subject> subjects;  // roster order; no two share an id
    std::vector<GroupDimension> dimensions;
    Capabilities capabilities;
    std::vector<IngestIssue> issues;

    RosterDigest digest() const;
    friend bool operator==(const Roster&, const Roster&) = default;
};

// The platform's rules for the names photos and albums get there.
struct Upload {
    std::vector<std::string> album_fields;
    std::string separator;
    std::vector<std::pair<char32_t, char32_t>> name_replaced;
    std::uint64_t name_limit = 0;
    std::optional<std::uint32_t> max_subjects;

    // `name` with each character of `name_replaced` swapped for its partner,
    // cut after `name_limit` characters (Unicode scalar values). Nothing trimmed.
    std::string stored_name(std::string_view name) const;
    friend bool operator==(const Upload&, const Upload&) = default;
};

// How subject codes are written into a photo file.
struct Embed {
    std::string prefix;
    std::optional<std::uint32_t> code_limit;

    // The prefix, then the codes joined by "," in the order given.
    std::string value(std::span<const std::string> codes) const;
    friend bool operator==(const Embed&, const Embed&) = default;
};

// The two names trimmed of Unicode White_Space, joined by `separator` when
// both are non-empty; one alone without it; neither: empty.
std::string joined(std::string_view first, std::string_view second, std::string_view separator);

// Text folded for search: every character lowercased (full mapping), the
// Latin-1 accented lowercase letters taken to their base letter, everything
// that is not alphanumeric dropped. "Anne-Marie O'Neil" -> "annemarieoneil".
std::string folded(std::string_view text);
// Appends `folded(text)` to `out`.
void fold_into(std::string& out, std::string_view text);

// True for an ASCII letter or digit or a Unicode Alphabetic or Numeric character.
bool is_search_alphanumeric(char32_t c);

// Appends the search words of `text`: each white-space-separated piece folded,
// then, when cutting it at non-alphanumeric characters leaves two or more
// parts, each part folded. "O'Neil" -> "oneil", "o", "neil".
void searchable_words(std::string_view text, std::vector<std::string>& words);

}  // namespace zev::roster
