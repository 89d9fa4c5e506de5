#pragma once

// The application's icon choice: the three icons it ships, the `AppIcon`
// setting file in the data directory (absent for the default), and choosing,
// which keeps the choice before drawing it and puts the file back when the
// drawing fails, so the desktop never shows an icon the next launch would not.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "store/fs/files.hpp"
#include "wire/types.hpp"

namespace zev::look {

enum class AppIconChoice : std::uint8_t { warm_reveal, inside_out, plum_anchor };
// "warm-reveal", "inside-out", "plum-anchor".
std::string_view word_of(AppIconChoice choice);
// The choices' words, in the choices' order.
std::span<const std::string_view> app_icon_words();
std::optional<AppIconChoice> app_icon_of(std::string_view word);
// A choice as the page is given it.
wire::AppIconChoice to_wire(AppIconChoice choice);
// The chooser's rows in order: [{"choice":"warm-reveal","name":"Warm Reveal"}, ...].
std::vector<wire::AppIconRow> app_icon_rows();

enum class AppIconRefusal : std::uint8_t { not_shipped, could_not_draw, could_not_keep };
// {"outcome":"applied","detail":"inside-out"} or {"outcome":"refused","detail":"could-not-keep"}.
struct AppIconChosen {
    std::variant<AppIconChoice, AppIconRefusal> value;
    friend bool operator==(const AppIconChosen&, const AppIconChosen&) = default;
};
wire::AppIconChosen to_wire(const AppIconChosen& chosen);

// What the setting file says: the default when absent, none when it names
// no icon shipped or cannot be read.
std::optional<AppIconChoice> stored_app_icon(const std::filesystem::path& data_dir);
fs::IoResult<void> keep_app_icon(const std::filesystem::path& data_dir, AppIconChoice choice);

// Draws a choice where the desktop shows the application's icon: none when
// drawn, else why not.
using DrawIcon = std::function<std::optional<AppIconRefusal>(AppIconChoice)>;
// This desktop has no tile whose icon an application may change at run time.
std::optional<AppIconRefusal> no_icon_tile(AppIconChoice);

// Kept first, then drawn; a drawing that fails puts the file back.
AppIconChosen choose_app_icon(AppIconChoice choice, const std::filesystem::path& data_dir, const DrawIcon& draw);

}  // namespace zev::look
