#pragma once

// Taking a job's subject list from the platform in as a roster: repeated
// people dropped, one spelling settled for every group value the platform
// spells in several ways (by case or white space), dimensions built.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/roster/roster.hpp"

namespace zev::roster {

class RosterError {
public:
    enum class Kind : std::uint8_t { unusable_dimension, no_subjects };
    // A dimension field that is empty or names the same field as an earlier one.
    static RosterError unusable_dimension(std::string field) {
        return RosterError(Kind::unusable_dimension, std::move(field));
    }
    static RosterError no_subjects() { return RosterError(Kind::no_subjects, {}); }
    Kind kind() const { return kind_; }
    // The offending field (only for unusable_dimension).
    const std::string& field() const { return field_; }
    std::string message() const;
    friend bool operator==(const RosterError&, const RosterError&) = default;

private:
    RosterError(Kind kind, std::string field) : kind_(kind), field_(std::move(field)) {}
    Kind kind_;
    std::string field_;
};

// How often one spelling was seen.
struct Tally {
    std::uint64_t count = 0;  // groups over all kept subjects holding this exact spelling
    std::uint64_t first = 0;  // roster position of the first subject that held it
    friend bool operator==(const Tally&, const Tally&) = default;
};

// Every way the subjects spell each group value: field -> key (the lowercase
// of the spelling) -> spelling -> tally, ordered by bytes at every level.
class Spellings {
public:
    // Counts one group of the subject at roster position `position`.
    void count(const std::string& field, const std::string& spelling, std::uint64_t position);

    // The most common spelling of the value; a tie goes to the spelling seen
    // first, then to the later one in byte order. Nothing where the field or
    // key is unknown.
    std::optional<std::string> chosen(std::string_view field, std::string_view key) const;
    // The chosen spelling of every key of the field, in key order.
    std::vector<std::string> values(std::string_view field) const;

    using BySpelling = std::map<std::string, Tally, std::less<>>;
    using ByKey = std::map<std::string, BySpelling, std::less<>>;
    const std::map<std::string, ByKey, std::less<>>& entries() const { return entries_; }

private:
    std::map<std::string, ByKey, std::less<>> entries_;
};

// The value split at runs of Unicode White_Space, empty pieces ignored,
// joined with single spaces; case kept.
std::string group_spelling(std::string_view value);
// The key of a spelling: its Unicode lowercase (of the whole text).
std::string spelling_key(std::string_view spelling);

// Builds the roster of `subjects` (in delivered order) with `dimension_fields`
// in the provider's order and its `capabilities`. Refuses an empty or repeated
// dimension field, then an empty subject list; everything else is reported
// as issues inside the roster.
std::expected<Roster, RosterError> from_subjects(std::vector<Subject> subjects,
                                                 std::span<const std::string> dimension_fields,
                                                 const Capabilities& capabilities);

}  // namespace zev::roster
