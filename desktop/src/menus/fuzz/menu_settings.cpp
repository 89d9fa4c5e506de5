// What the menus read from outside: the page's offers and the group-by
// setting file, over arbitrary bytes. The readers refuse or read; a map read
// from the file and written again reads back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "desktop/src/menus/model.hpp"
#include "desktop/src/menus/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto map = zev::menus::parse_group_by(text);
    if (zev::menus::parse_group_by(zev::menus::group_by_text(map)) != map) std::abort();
    if (auto value = zev::json::parse(text)) {
        (void)zev::menus::read_photos_offer(*value);
        if (auto offer = zev::menus::read_flag_menu_offer(*value)) {
            zev::menus::MenuState state;
            state.offer_flags(*offer);
            for (const auto& row : zev::menus::flag_items(*offer, false)) {
                const auto pressed = state.press_flag(row.id);
                if (row.enabled != pressed.has_value()) {
                    // An enabled row's press always reads back; a disabled
                    // one reads back only through an enabled twin.
                    bool twin = false;
                    for (const auto& other : offer->rows)
                        twin =
                            twin || (other.enabled && zev::menus::flag_menu_item(other.flag, other.raised) == row.id);
                    if (!twin) std::abort();
                }
            }
        }
    }
    return 0;
}
