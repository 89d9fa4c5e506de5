#pragma once

// The rows of a pop-up menu the page describes, as the `popup_menu` command
// reads them. The page states the whole menu; the back end reads it, shows
// it and answers the chosen row's own id, deciding nothing.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/strict.hpp"

namespace zev::app {

struct MenuEntry;

struct MenuItem {
    std::string id;
    std::string title;
    bool enabled = true;
    std::optional<bool> checked;
    std::optional<std::string> symbol;
    std::optional<std::string> subtitle;
    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};
struct MenuSeparator {
    friend bool operator==(const MenuSeparator&, const MenuSeparator&) = default;
};
struct MenuHeader {
    std::string title;
    friend bool operator==(const MenuHeader&, const MenuHeader&) = default;
};
struct MenuSubmenu {
    std::string title;
    std::optional<std::string> symbol;
    std::optional<bool> checked;
    std::vector<MenuEntry> entries;
    friend bool operator==(const MenuSubmenu&, const MenuSubmenu&) = default;
};

// One row, tagged by "kind" inside its own object (or, in the array form,
// the kind first and then the kind's fields in declared order).
struct MenuEntry {
    std::variant<MenuItem, MenuSeparator, MenuHeader, MenuSubmenu> row;
    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

json::Result<MenuEntry> read_menu_entry(const json::Value& v);
// A JSON array of rows ("invalid type: ..., expected a sequence" otherwise).
json::Result<std::vector<MenuEntry>> read_menu_entries(const json::Value& v);

// The ids of the item rows in depth-first order: the index of a row in this
// list is its tag when the menu is built.
std::vector<std::string> item_ids(const std::vector<MenuEntry>& entries);

}  // namespace zev::app
