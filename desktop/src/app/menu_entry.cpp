#include "desktop/src/app/menu_entry.hpp"

#include "core/support/try.hpp"

#include <array>
#include <fmt/format.h>

namespace zev::ipc {
namespace {

constexpr std::array<std::string_view, 4> kinds = {"item", "separator", "header", "submenu"};
// The fields each kind takes, in declared order (the array form's order).
const std::array<std::vector<std::string_view>, 4> fields_of = {{
    {"id", "title", "enabled", "checked", "symbol", "subtitle"},
    {},
    {"title"},
    {"title", "symbol", "checked", "entries"},
}};
constexpr std::array<std::string_view, 4> variant_names = {"Item", "Separator", "Header", "Submenu"};

json::Result<MenuEntry> read_fields(std::size_t kind, const json::Value& fields) {
    if (kind == 1) return MenuEntry{MenuSeparator{}};
    const std::string name = fmt::format("variant MenuEntry::{}", variant_names[kind]);
    auto record = ZEV_TRY(json::Record::open(fields, name, fields_of[kind]));
    if (kind == 0) {
        MenuItem item;
        item.id = ZEV_TRY(record.required("id", json::read_string));
        item.title = ZEV_TRY(record.required("title", json::read_string));
        item.enabled = ZEV_TRY(record.required("enabled", json::read_bool));
        item.checked = ZEV_TRY(record.optional("checked", json::read_bool));
        item.symbol = ZEV_TRY(record.optional("symbol", json::read_string));
        item.subtitle = ZEV_TRY(record.optional("subtitle", json::read_string));
        return MenuEntry{std::move(item)};
    }
    if (kind == 2) {
        MenuHeader header;
        header.title = ZEV_TRY(record.required("title", json::read_string));
        return MenuEntry{std::move(header)};
    }
    MenuSubmenu submenu;
    submenu.title = ZEV_TRY(record.required("title", json::read_string));
    submenu.symbol = ZEV_TRY(record.optional("symbol", json::read_string));
    submenu.checked = ZEV_TRY(record.optional("checked", json::read_bool));
    submenu.entries = ZEV_TRY(record.required("entries", read_menu_entries));
    return MenuEntry{std::move(submenu)};
}

void collect(const std::vector<MenuEntry>& entries, std::vector<std::string>& ids) {
    for (const MenuEntry& entry : entries) {
        if (const auto* item = std::get_if<MenuItem>(&entry.row)) ids.push_back(item->id);
        if (const auto* submenu = std::get_if<MenuSubmenu>(&entry.row)) collect(submenu->entries, ids);
    }
}

}  // namespace

json::Result<MenuEntry> read_menu_entry(const json::Value& v) {
    if (v.is_array()) {
        const auto& items = v.items();
        if (items.empty()) return std::unexpected(json::Error::custom("invalid length 0, expected tag"));
        const std::size_t kind = ZEV_TRY(json::read_variant(items[0], kinds, "enum MenuEntry"));
        const std::size_t want = fields_of[kind].size();
        const std::size_t given = items.size() - 1;
        if (given > want) {
            return std::unexpected(json::Error::custom(
                fmt::format("invalid length {}, expected {} element{} in sequence", given, want, want == 1 ? "" : "s")));
        }
        if (kind == 1) return MenuEntry{MenuSeparator{}};
        return read_fields(kind, json::Value::array(std::vector<json::Value>(items.begin() + 1, items.end())));
    }
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, "internally tagged enum MenuEntry"));
    const json::Value* tag = nullptr;
    for (const json::Member& m : v.members()) {
        if (m.key != "kind") continue;
        if (tag) return std::unexpected(json::Error::custom("duplicate field `kind`"));
        tag = &m.value;
    }
    if (!tag) return std::unexpected(json::Error::custom("missing field `kind`"));
    const std::size_t kind = ZEV_TRY(json::read_variant(*tag, kinds, "enum MenuEntry"));
    return read_fields(kind, v);
}

json::Result<std::vector<MenuEntry>> read_menu_entries(const json::Value& v) {
    return json::read_array(v, read_menu_entry);
}

std::vector<std::string> item_ids(const std::vector<MenuEntry>& entries) {
    std::vector<std::string> ids;
    collect(entries, ids);
    return ids;
}

}  // namespace zev::ipc
