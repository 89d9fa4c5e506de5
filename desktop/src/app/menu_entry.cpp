/*
 * Turns the page's JSON description of a pop-up menu into typed rows and lists the ids of the rows
 * that are items. Reading goes through the wire records first, so a malformed row is refused there
 * and the conversion after it has no error to report. Submenus nest, so both the conversion and
 * the id walk recurse once per level.
 */
#include "desktop/src/app/menu_entry.hpp"

#include "wire/records.hpp"
#include "core/support/try.hpp"

namespace zev::app {
namespace {

// Declared ahead because a list converts its rows and a submenu row converts its list.
MenuEntry entry_of(const wire::MenuEntry& entry);

std::vector<MenuEntry> entries_of(const std::vector<wire::MenuEntry>& entries) {
    std::vector<MenuEntry> out;
    out.reserve(entries.size());
    for (const wire::MenuEntry& entry : entries) out.push_back(entry_of(entry));
    return out;
}

MenuEntry entry_of(const wire::MenuEntry& entry) {
    using C = wire::MenuEntry::Case;
    switch (entry.which()) {
        case C::item: {
            const wire::MenuItem& item = entry.get<C::item>();
            return MenuEntry{MenuItem{item.id, item.title, item.enabled, item.checked, item.symbol, item.subtitle}};
        }
        case C::separator:
            return MenuEntry{MenuSeparator{}};
        case C::header:
            return MenuEntry{MenuHeader{entry.get<C::header>().title}};
        case C::submenu:
            break;
    }
    const wire::MenuSubmenu& submenu = entry.get<C::submenu>();
    return MenuEntry{MenuSubmenu{submenu.title, submenu.symbol, submenu.checked, entries_of(submenu.entries)}};
}

// A submenu adds the ids inside it and none of its own: item a, a submenu of b and c, then item d
// give a, b, c, d, so d has index 3.
void collect(const std::vector<MenuEntry>& entries, std::vector<std::string>& ids) {
    for (const MenuEntry& entry : entries) {
        if (const auto* item = std::get_if<MenuItem>(&entry.row)) ids.push_back(item->id);
        if (const auto* submenu = std::get_if<MenuSubmenu>(&entry.row)) collect(submenu->entries, ids);
    }
}

}  // namespace

json::Result<MenuEntry> read_menu_entry(const json::Value& v) {
    auto entry = ZEV_TRY(wire::read<wire::MenuEntry>(v));
    return entry_of(entry);
}

json::Result<std::vector<MenuEntry>> read_menu_entries(const json::Value& v) {
    return json::read_array(v, read_menu_entry);
}

std::vector<std::string> item_ids(const std::vector<MenuEntry>& entries) {
    std::vector<std::string> ids;
    collect(entries, ids);
    return ids;
}

}  // namespace zev::app
