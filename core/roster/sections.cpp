/*
 * Cuts a people list into sections by the value each row holds on one field, optionally kept apart
 * by a second. Sectioning::of first reduces a request to fields worth cutting by; cut then gathers
 * row positions in an ordered map, so the map's key order becomes the section order. Both sections
 * overloads share cut and differ only in how a position leads to its row.
 */
#include "core/roster/sections.hpp"

#include <algorithm>
#include <map>

namespace zev::roster {

namespace {

bool groupable(std::span<const GroupDimension> dimensions, std::string_view field) {
    return std::any_of(dimensions.begin(), dimensions.end(),
                       [&](const GroupDimension& d) { return d.field == field && d.is_groupable(); });
}

template <class RowAt>
std::vector<Section> cut(std::size_t count, RowAt row_at, const Sectioning& sectioning) {
    // The key's value is a view into the row's own groups, so `row_at` must return a reference to
    // a lasting row, not a copy.
    std::map<std::pair<std::string_view, SectionScope>, std::vector<std::uint64_t>> gathered;
    std::vector<std::uint64_t> without_value;
    for (std::size_t position = 0; position < count; ++position) {
        std::span<const Group> groups = row_at(position).groups();
        const std::string* value = value_on(groups, sectioning.by);
        if (!value) {
            without_value.push_back(position);
            continue;
        }
        // Job stands when no scope field was asked for. A row lacking the scope field gets
        // Unassigned, which keeps it apart from the named scopes.
        SectionScope scope = SectionScope::job();
        if (sectioning.scope) {
            const std::string* held = value_on(groups, *sectioning.scope);
            scope = held ? SectionScope::named(*held) : SectionScope::unassigned();
        }
        gathered[{*value, std::move(scope)}].push_back(position);
    }
    std::vector<Section> out;
    out.reserve(gathered.size() + 1);
    // Map keys are const, so the value and scope are copied while the positions can be moved.
    for (auto& [key, positions] : gathered)
        out.push_back(Section{std::string(key.first), key.second, std::move(positions)});
    // These rows are not divided by scope, and no such section appears when every row has a value.
    if (!without_value.empty()) out.push_back(Section{std::nullopt, SectionScope::job(), std::move(without_value)});
    return out;
}

}  // namespace

std::optional<Sectioning> Sectioning::of(std::span<const GroupDimension> dimensions, std::string_view field,
                                         const std::optional<std::string>& scope) {
    if (!groupable(dimensions, field)) return std::nullopt;
    Sectioning sectioning{std::string(field), std::nullopt};
    // An unsuitable scope is dropped without refusing the whole request.
    if (scope && *scope != field && groupable(dimensions, *scope)) sectioning.scope = *scope;
    return sectioning;
}

std::vector<Section> sections(std::span<const std::reference_wrapper<const Listed>> rows,
                              const Sectioning& sectioning) {
    return cut(rows.size(), [&](std::size_t i) -> const Listed& { return rows[i].get(); }, sectioning);
}

std::vector<Section> sections(std::span<const Listed> rows, const Sectioning& sectioning) {
    return cut(rows.size(), [&](std::size_t i) -> const Listed& { return rows[i]; }, sectioning);
}

}  // namespace zev::roster
