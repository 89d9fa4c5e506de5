#pragma once

// Cutting a people list by one dimension, optionally kept apart by a second
// (one class name in two schools): every row in exactly one section.

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/roster/listing.hpp"
#include "core/roster/roster.hpp"

namespace zev::roster {

// Where a section's value is held. Orders Job, then Named (by value bytes),
// then Unassigned.
struct SectionScope {
    struct Job {
        friend auto operator<=>(const Job&, const Job&) = default;
    };
    struct Named {
        std::string value;
        friend auto operator<=>(const Named&, const Named&) = default;
    };
    struct Unassigned {
        friend auto operator<=>(const Unassigned&, const Unassigned&) = default;
    };
    std::variant<Job, Named, Unassigned> kind;

    static SectionScope job() { return SectionScope{Job{}}; }
    static SectionScope named(std::string value) { return SectionScope{Named{std::move(value)}}; }
    static SectionScope unassigned() { return SectionScope{Unassigned{}}; }
    friend auto operator<=>(const SectionScope&, const SectionScope&) = default;
};

struct Sectioning {
    std::string by;                    // the field whose value names a row's section
    std::optional<std::string> scope;  // the field that keeps equal values of `by` apart

    // Trims a request to what the roster honours: nothing unless a dimension
    // named `field` holds more than one value; the scope kept only when given,
    // different from `field` and held by a dimension with more than one value.
    static std::optional<Sectioning> of(std::span<const GroupDimension> dimensions, std::string_view field,
                                        const std::optional<std::string>& scope);
    friend bool operator==(const Sectioning&, const Sectioning&) = default;
};

struct Section {
    std::optional<std::string> value;  // empty for the rows that hold none
    SectionScope scope;
    std::vector<std::uint64_t> rows;  // positions in the list that was cut, ascending
    friend bool operator==(const Section&, const Section&) = default;
};

// The sections of `rows`, ordered by value bytes then scope, with the rows
// holding no value in one last section (no value, scope Job).
std::vector<Section> sections(std::span<const std::reference_wrapper<const Listed>> rows, const Sectioning& sectioning);
// The same over a whole list.
std::vector<Section> sections(std::span<const Listed> rows, const Sectioning& sectioning);

}  // namespace zev::roster
