#pragma once

// The menu bar as data: its layout (menus, items, identifiers, accelerators)
// and the live state of every item the page drives, kept from the page's
// offers. No toolkit here: the window shell draws the bar from `layout` and
// redraws it from `MenuState::snapshot` whenever the state says it changed.
//
// Identifiers are kebab-case texts; two families are made at run time:
// "group-by:" and a choice's index, and "flag-menu:" with a flag kind's name
// and "1" (raise) or "0" (clear). Accelerators are in GTK's notation, with
// Ctrl where the design's other platform uses Command.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/strict.hpp"
#include "desktop/src/ipc/transfer.hpp"
#include "desktop/src/jobs/holdings.hpp"
#include "desktop/src/jobs/job_menu.hpp"

namespace zev::menus {

// ---- Layout ---------------------------------------------------------------

enum class EntryKind : std::uint8_t { plain, check, predefined, separator, submenu };

// Predefined items act by themselves in the shell; `menu_pressed` knows none
// of their identifiers (all begin "std:").
struct Entry {
    EntryKind kind = EntryKind::plain;
    std::string id;  // item identifier; a submenu's is its own name ("group-by", "flag", "learn")
    std::string text;
    std::string accel;            // GTK accelerator, empty for none
    std::vector<Entry> children;  // submenus only; "group-by" and "flag" are filled at run time
};

struct Menu {
    std::string title;
    std::vector<Entry> entries;
};

// The bar, left to right, with every item's starting text. `product` names
// the Quit item and the Learn submenu.
std::vector<Menu> layout(std::string_view product);

// The bar as a GNOME desktop draws it: no Hide item (a GNOME desktop hides
// no application as a whole), and every menu title and item with an access
// key, marked GTK's way ("_File"; a text's own "_" doubled). The keys of the
// Edit and Window items and of About and Quit are the usual GNOME ones; the
// others take the first letter of a word that no earlier title of the same
// menu took, so Alt+F, O opens a job.
std::vector<Menu> linux_layout(std::string_view product);

// `texts` with an access key each, chosen as above among them; `preferred`
// (by position, 0 for none) goes first.
std::vector<std::string> with_access_keys(const std::vector<std::string>& texts,
                                          const std::vector<char>& preferred = {});
// `text` with `key` marked where it first starts a word, else where it first
// stands (either case); just escaped when the text has no such letter.
std::string with_access_key(std::string_view text, char key);
// The marked key of a text made by the two above, lower case; 0 for none.
char access_key_of(std::string_view marked);

// Identifiers of the run-time families.
inline constexpr std::string_view group_by_none = "group-by-none";
inline constexpr std::string_view group_by_prefix = "group-by:";
inline constexpr std::string_view flag_menu_prefix = "flag-menu:";
std::string group_by_item(std::size_t index);
std::string flag_menu_item(ipc::FlagKindDto flag, bool raised);

// ---- Offers ---------------------------------------------------------------

struct PhotosOffer {
    bool hide = false;
    bool move_to = false;
    bool remove_name = false;
    bool show_hidden = false;
    friend bool operator==(const PhotosOffer&, const PhotosOffer&) = default;
};
// An object of the four booleans ("hide", "moveTo", "removeName",
// "showHidden"; others ignored) or an array of four in that order.
json::Result<PhotosOffer> read_photos_offer(const json::Value& v);

struct FlagMenuRow {
    ipc::FlagKindDto flag = ipc::FlagKindDto::absent;
    bool raised = false;
    std::string title;
    bool enabled = false;
    friend bool operator==(const FlagMenuRow&, const FlagMenuRow&) = default;
};
struct FlagMenuOffer {
    std::int64_t job = 0;
    std::string key;
    std::vector<FlagMenuRow> rows;
    friend bool operator==(const FlagMenuOffer&, const FlagMenuOffer&) = default;
};
json::Result<FlagMenuOffer> read_flag_menu_offer(const json::Value& v);

using PhotosMenuAct = wire::PhotosMenuAct;
// "photos-hide", "photos-move", "photos-remove-name", "show-hidden"; else none.
std::optional<PhotosMenuAct> photos_act_of_item(std::string_view id);
// "hide", "moveTo", "removeName", "showHidden".
std::string_view json_word(PhotosMenuAct act);

// A Flag row's press as the page hears it.
struct FlagPressed {
    std::int64_t job = 0;
    std::string key;
    ipc::FlagKindDto flag = ipc::FlagKindDto::absent;
    bool raised = false;
    friend bool operator==(const FlagPressed&, const FlagPressed&) = default;
};

// One row of the Flag submenu: (identifier, text, enabled), none without an
// offer; the practice window in front dims every row.
struct FlagItem {
    std::string id;
    std::string text;
    bool enabled = false;
    friend bool operator==(const FlagItem&, const FlagItem&) = default;
};
std::vector<FlagItem> flag_items(const std::optional<FlagMenuOffer>& offer, bool practice_in_front);

// ---- State ----------------------------------------------------------------

// What one item shows now.
struct Shown {
    std::string id;
    std::string text;
    bool enabled = false;
    std::optional<bool> checked;  // check items only
    friend bool operator==(const Shown&, const Shown&) = default;
};

struct Snapshot {
    std::map<std::string, Shown, std::less<>> items;  // every fixed item the page drives, by identifier
    std::vector<Shown> group_by;                      // "group-by-none" first, then one per choice
    bool group_by_enabled = false;
    std::uint64_t group_by_built = 0;  // counts rebuilds: equal means the same items were kept
    std::vector<Shown> flags;
    bool flags_enabled = false;
    std::uint64_t flags_built = 0;
    std::vector<Shown> job;  // download, re-open, finish
};

// The items' state behind three locks of their own (photos, flags, group-by)
// and one for the single items. Every change calls `changed` afterwards,
// outside the locks, so the shell can redraw on its own thread.
class MenuState {
public:
    MenuState();

    void on_change(std::function<void()> changed);

    void offer_photos(const PhotosOffer& offer, bool practice_in_front);
    void offer_flags(std::optional<FlagMenuOffer> offer);
    void offer_group_by(std::vector<std::string> choices, const std::optional<std::string>& chosen);
    void offer_tile_zoom(bool larger, bool smaller);
    // Titled before it is enabled, so a live item never shows the last screen's word.
    void show_inspector(bool offered, bool showing);
    void offer_open_job(bool offered);
    // Whether this build checks for updates at all: a build without the
    // updater's key dims Check for Updates… (Diagnostics says why).
    void offer_update_check(bool checks);
    void offer_search(bool offered);
    void offer_quick_look(bool offered);
    // The viewer went up (true) or down: File -> Quick Look says which way it goes.
    void set_quick_look_shown(bool shown);
    // The practice window gained (true) or lost (false) the focus: dims or
    // restores the Photos items and the Flag rows over the kept offers, and
    // makes live, at their resting words, the items the practice page
    // answers itself (Open Job…, Quick Look, Search, Show Inspector, Zoom
    // In, Zoom Out), or gives them back the main window's offers.
    void set_practice_in_front(bool in_front);
    void apply_job_menu(const std::optional<jobs::RowOffer>& offer);
    void set_show_tips(bool shown);

    // A press of "group-by-none" or "group-by:<index>": moves the tick and
    // answers the chosen field (an empty optional inside for None); none when
    // the identifier names no offered choice, and then no tick moves.
    std::optional<std::optional<std::string>> press_group_by(std::string_view id);
    // A press of a Flag row, read back through the kept offer; none when no
    // offer is kept or no enabled row has the identifier.
    std::optional<FlagPressed> press_flag(std::string_view id) const;
    // The enabled state of the six page-pressable items; none for any other.
    std::optional<bool> item_enabled(std::string_view id) const;

    Snapshot snapshot() const;

private:
    void notify() const;
    void apply_photos_locked();
    void apply_flags_locked();
    void apply_items_locked();

    std::function<void()> changed_;

    mutable std::mutex items_mutex_;  // the single items and the Job items
    std::map<std::string, Shown, std::less<>> items_;
    std::vector<Shown> job_;
    // The items the practice page answers, as the main window's page offers
    // them, and whether the practice window is in front.
    std::map<std::string, Shown, std::less<>> kept_;
    bool items_practice_ = false;

    mutable std::mutex photos_held_;
    PhotosOffer photos_offer_;
    bool photos_practice_ = false;

    mutable std::mutex flags_held_;
    std::optional<FlagMenuOffer> flag_offer_;
    bool flags_practice_ = false;
    std::vector<Shown> flag_rows_;
    bool flags_enabled_ = false;
    std::uint64_t flags_built_ = 0;

    mutable std::mutex group_by_offer_;
    std::vector<std::string> choices_;
    std::vector<Shown> group_by_items_;
    std::uint64_t group_by_built_ = 0;
};

// The Quick Look item's two texts.
inline constexpr std::string_view quick_look_text = "Quick Look";
inline constexpr std::string_view hide_quick_look_text = "Hide Quick Look";

// The Inspector item's two texts.
inline constexpr std::string_view show_inspector_text = "Show Inspector";
inline constexpr std::string_view hide_inspector_text = "Hide Inspector";

}  // namespace zev::menus
