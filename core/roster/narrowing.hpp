#pragma once

// Narrowing a job's people down the roster's dimensions: the levels offered,
// the menu of every narrowing that selects somebody, how much of an earlier
// narrowing still holds, and the texts drawn for it.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "core/domain/dimension_field.hpp"
#include "core/domain/group.hpp"
#include "core/roster/listing.hpp"
#include "core/roster/roster.hpp"

namespace zev::roster {

// The levels a narrowing may be made down, broadest first.
struct Arrangement {
    std::vector<DimensionField> levels;

    // The field of every dimension with more than one value, in roster order.
    static Arrangement everything(std::span<const GroupDimension> dimensions);
    friend bool operator==(const Arrangement&, const Arrangement&) = default;
};

// One branch of the menu.
struct FilterOption {
    std::vector<Group> path;          // the groups selecting it, broadest first; never empty
    std::vector<std::size_t> deeper;  // indices into the menu of the branches one level below, in value order
    friend bool operator==(const FilterOption&, const FilterOption&) = default;
};

struct FilterMenu {
    std::vector<FilterOption> menu;  // every branch in pre-order
    std::vector<std::size_t> roots;  // top-level branches, in value order
    friend bool operator==(const FilterMenu&, const FilterMenu&) = default;
};

// Appends to `menu` the branches of the first of `levels` over `rows` (one per
// value a row holds there, ascending by bytes), each followed by its subtree
// under `path`; answers their indices. With `counts`, it is kept parallel to
// `menu` and each branch's entry is the number of rows its path selects.
std::vector<std::size_t> branches(std::span<const Listed* const> rows, std::span<const DimensionField> levels,
                                  const std::vector<Group>& path, std::vector<FilterOption>& menu,
                                  std::vector<std::size_t>* counts = nullptr);

// The whole menu over `rows` and every level of `arrangement`; with `counts`,
// the rows each branch selects, parallel to the menu.
FilterMenu filter_menu(std::span<const Listed> rows, const Arrangement& arrangement,
                       std::vector<std::size_t>* counts = nullptr);

// The longest leading part of `requested` whose every group is about the
// arrangement's level at its depth and, with the groups before it, selects
// at least one row.
std::vector<Group> narrowing(std::span<const Listed> rows, const Arrangement& arrangement,
                             std::span<const Group> requested);

// The narrowing's values joined by " · "; empty for no narrowing.
std::string narrowing_label(std::span<const Group> narrowing);

// The row's values on `levels`, in level order, skipping levels it holds
// none on, joined by " · ".
std::string group_detail_on(std::span<const Group> groups, std::span<const DimensionField> levels);

}  // namespace zev::roster
