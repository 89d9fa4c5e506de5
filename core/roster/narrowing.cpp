/*
 * Splits rows by the values they hold on successive dimension levels, and replays or prints a path
 * of such values. An Arrangement fixes the levels, filter_menu hands pointers to the rows to the
 * recursive branches(), and the flat menu that results links its entries by index. narrowing()
 * checks a requested path against the same levels and rows, so a path taken from the menu is kept
 * whole while the rows and levels stay the same.
 */
#include "core/roster/narrowing.hpp"

#include <algorithm>
#include <map>
#include <string_view>

namespace zev::roster {

namespace {

constexpr std::string_view separator = " \u00b7 ";

}  // namespace

Arrangement Arrangement::everything(std::span<const GroupDimension> dimensions) {
    Arrangement arrangement;
    for (const GroupDimension& dimension : dimensions) {
        if (!dimension.is_groupable()) continue;
        // A dimension named by a blank field cannot be a level.
        if (auto field = DimensionField::try_from(dimension.field)) arrangement.levels.push_back(std::move(*field));
    }
    return arrangement;
}

// With levels Grade, Class and rows (5,A), (5,B), (6,A) the menu becomes 5, 5/A, 5/B, 6, 6/A with
// counts 2, 1, 1, 1, 1. The top call answers 0 and 3, and entry 0 has 1 and 2 as its deeper
// branches.
std::vector<std::size_t> branches(std::span<const Listed* const> rows, std::span<const DimensionField> levels,
                                  const std::vector<Group>& path, std::vector<FilterOption>& menu,
                                  std::vector<std::size_t>* counts) {
    std::vector<std::size_t> made;
    if (levels.empty()) return made;
    const std::string& field = levels.front().text();
    // The rows holding each value on this level, values in byte order, rows
    // in their order.
    std::map<std::string_view, std::vector<const Listed*>> by_value;
    // Rows with no value on this level join no branch, so a branch's count can exceed the sum of
    // those below it.
    for (const Listed* row : rows)
        if (const std::string* value = value_on(row->groups(), field)) by_value[*value].push_back(row);

    for (const auto& [value, selected] : by_value) {
        std::vector<Group> deeper_path = path;
        deeper_path.push_back(Group{field, std::string(value)});
        std::size_t index = menu.size();
        menu.push_back(FilterOption{deeper_path, {}});
        if (counts) counts->push_back(selected.size());
        made.push_back(index);
        auto deeper = branches(selected, levels.subspan(1), deeper_path, menu, counts);
        // The recursion appends to the menu and may reallocate it, so the entry is reached again
        // by index; a reference taken earlier would dangle.
        menu[index].deeper = std::move(deeper);
    }
    return made;
}

// `counts` is appended to and not cleared, so it must come in empty to line up with the new menu.
FilterMenu filter_menu(std::span<const Listed> rows, const Arrangement& arrangement, std::vector<std::size_t>* counts) {
    std::vector<const Listed*> all;
    all.reserve(rows.size());
    for (const Listed& row : rows) all.push_back(&row);
    FilterMenu out;
    out.roots = branches(all, arrangement.levels, {}, out.menu, counts);
    return out;
}

std::vector<Group> narrowing(std::span<const Listed> rows, const Arrangement& arrangement,
                             std::span<const Group> requested) {
    std::vector<const Listed*> selected;
    selected.reserve(rows.size());
    for (const Listed& row : rows) selected.push_back(&row);
    std::vector<Group> result;
    std::size_t depth = std::min(requested.size(), arrangement.levels.size());
    for (std::size_t i = 0; i < depth; ++i) {
        const Group& wanted = requested[i];
        if (wanted.field != arrangement.levels[i].text()) break;
        // `selected` shrinks from level to level: for a request of 5 then C where nobody in 5
        // holds C, the second round empties it and only 5 is kept. Values must match byte for
        // byte.
        std::erase_if(selected, [&](const Listed* row) {
            const std::string* held = value_on(row->groups(), wanted.field);
            return !held || *held != wanted.value;
        });
        if (selected.empty()) break;
        result.push_back(wanted);
    }
    return result;
}

std::string narrowing_label(std::span<const Group> narrowing) {
    std::string out;
    for (std::size_t i = 0; i < narrowing.size(); ++i) {
        if (i) out.append(separator);
        out.append(narrowing[i].value);
    }
    return out;
}

std::string group_detail_on(std::span<const Group> groups, std::span<const DimensionField> levels) {
    std::string out;
    // Tracked apart from `out`, so that a held but empty value still counts when the next
    // separator is decided.
    bool any = false;
    for (const DimensionField& level : levels) {
        const std::string* value = value_on(groups, level.text());
        if (!value) continue;
        if (any) out.append(separator);
        out.append(*value);
        any = true;
    }
    return out;
}

}  // namespace zev::roster
