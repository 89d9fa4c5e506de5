/*
 * Builds the menu bar's layout and its access keys, turns the page's offers from JSON into typed
 * values, and keeps the live state of the items that change. MenuState's setters store the new
 * value, recompute the shown rows under a lock, then release it and notify, so a listener can call
 * snapshot() to redraw. While the practice window is in front, offers are kept aside rather than
 * lost, and the rows are worked out from them again when it leaves. Item ids are built here too,
 * and press_group_by and press_flag match a pressed id against the latest offer.
 */
#include "desktop/src/menus/model.hpp"

#include "desktop/src/ipc/contract.hpp"
#include "wire/records.hpp"
#include "core/support/try.hpp"

#include <fmt/format.h>

#include <charconv>
#include <limits>

namespace zev::menus {
namespace {

Entry plain(std::string id, std::string text, std::string accel = {}) {
    return Entry{EntryKind::plain, std::move(id), std::move(text), std::move(accel), {}};
}
Entry predefined(std::string id, std::string text, std::string accel = {}) {
    return Entry{EntryKind::predefined, std::move(id), std::move(text), std::move(accel), {}};
}
Entry separator() { return Entry{EntryKind::separator, {}, {}, {}, {}}; }
Entry submenu(std::string id, std::string text, std::vector<Entry> children = {}) {
    return Entry{EntryKind::submenu, std::move(id), std::move(text), {}, std::move(children)};
}

// The items the page drives, with their starting text; all start disabled.
constexpr std::pair<std::string_view, std::string_view> driven_items[] = {
    {"open-job", "Open Job…"},
    {"quick-look", "Quick Look"},
    {"search", "Search"},
    {"inspector", "Show Inspector"},
    {"zoom-in", "Zoom In"},
    {"zoom-out", "Zoom Out"},
    {"show-hidden", "Show Hidden Photos"},
    {"photos-hide", "Hide"},
    {"photos-move", "Move to…"},
    {"photos-remove-name", "Remove Name"},
};

// The items the practice page answers itself, each with the word it shows
// while the practice window is in front: the main window's words (a job's
// pane open, its viewer up) say nothing of the practice page's.
constexpr std::pair<std::string_view, std::string_view> practice_answered[] = {
    {"open-job", "Open Job…"},          {"quick-look", quick_look_text}, {"search", "Search"},
    {"inspector", show_inspector_text}, {"zoom-in", "Zoom In"},          {"zoom-out", "Zoom Out"},
};

// The rows come from job_acts even with no offer, so the constructor can fill the Job menu before
// any job is selected. The check state is left empty, as these items carry no tick.
std::vector<Shown> job_items(const std::optional<jobs::RowOffer>& offer) {
    std::vector<Shown> items;
    for (const auto& act : jobs::job_acts(offer)) items.push_back(Shown{act.id, act.text, act.enabled, {}});
    return items;
}

// An optional "+", then one or more decimal digits and nothing else, within
// the range of a machine word.
std::optional<std::size_t> read_index(std::string_view text) {
    // std::from_chars does not accept a plus sign, so one is removed first. "+2" reads as 2, while
    // "++2" fails at the digit check below.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
    }
    std::size_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits too large for std::size_t end here with an out-of-range error and give nullopt rather
    // than a wrapped index.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Maps the wire enum to the ipc enum by name, so neither depends on the other's numeric values.
// The last kind breaks out to the final return, which gives every path a value.
ipc::FlagKindDto flag_of(wire::FlagKindDto flag) {
    switch (flag) {
        case wire::FlagKindDto::absent:
            return ipc::FlagKindDto::absent;
        case wire::FlagKindDto::needs_review:
            return ipc::FlagKindDto::needs_review;
        case wire::FlagKindDto::eyes_closed:
            return ipc::FlagKindDto::eyes_closed;
        case wire::FlagKindDto::reshoot_requested:
            break;
    }
    return ipc::FlagKindDto::reshoot_requested;
}

}  // namespace

// The ids here are the ones menu_pressed and MenuState look for, so a renamed id must change in
// all of them. "group-by" and "flag" start as empty submenus because their rows come from offers.
std::vector<Menu> layout(std::string_view product) {
    std::vector<Menu> bar;
    bar.push_back(
        {"Zev",
         {predefined("std:about", fmt::format("About {}", product)), plain("check-for-updates", "Check for Updates…"),
          separator(), plain("settings", "Settings…", "<Control>comma"), separator(),
          predefined("std:hide", fmt::format("Hide {}", product)), separator(),
          plain("quit", fmt::format("Quit {}", product), "<Control>q")}});
    bar.push_back(
        {"File",
         {plain("open-job", "Open Job…", "<Control>l"), separator(), plain("quick-look", "Quick Look", "<Control>y")}});
    bar.push_back(
        {"Edit",
         {predefined("std:undo", "Undo", "<Control>z"), predefined("std:redo", "Redo", "<Shift><Control>z"),
          separator(), predefined("std:cut", "Cut", "<Control>x"), predefined("std:copy", "Copy", "<Control>c"),
          predefined("std:paste", "Paste", "<Control>v"), predefined("std:select-all", "Select All", "<Control>a"),
          separator(), plain("search", "Search", "<Control>f")}});
    bar.push_back(
        {"View",
         {plain("inspector", std::string(show_inspector_text), "<Control>i"), separator(),
          submenu("group-by", "Group By"), separator(), plain("zoom-in", "Zoom In", "<Control>KP_Add"),
          plain("zoom-out", "Zoom Out", "<Control>minus"), separator(), plain("show-hidden", "Show Hidden Photos")}});
    bar.push_back({"Photos",
                   {plain("photos-hide", "Hide", "BackSpace"), separator(), plain("photos-move", "Move to…"),
                    plain("photos-remove-name", "Remove Name")}});
    bar.push_back({"Names", {submenu("flag", "Flag")}});
    Menu job{"Job", {}};
    // Taken from the same source as the live job rows, so ids and order agree with what job_items
    // later gives. The separator sets the finish item apart from those before it.
    for (const auto& act : jobs::job_acts(std::nullopt)) {
        if (act.id == "job-finish") job.entries.push_back(separator());
        job.entries.push_back(plain(act.id, act.text));
    }
    bar.push_back(std::move(job));
    bar.push_back({"Window",
                   {predefined("std:minimize", "Minimize", "<Control>m"), separator(),
                    predefined("std:close-window", "Close Window", "<Control>w")}});
    // Built by hand because the helpers above have no check kind. The tick itself is not part of
    // the layout; MenuState holds it under "show-tips".
    Entry show_tips{EntryKind::check, "show-tips", "Show Tips", {}, {}};
    bar.push_back({"Help",
                   {submenu("learn", fmt::format("Learn {}", product),
                            {plain("show-welcome", "Show Welcome Again"), plain("practice", "Practice Photo Day…"),
                             separator(), show_tips, plain("reset-tips", "Reset Tips")}),
                    separator(), plain("diagnostics", "Diagnostics")}});
    return bar;
}

namespace {

// ASCII letters and digits only. The bytes of a multi-byte character such as the "…" in some
// titles never match, so an access key mark cannot split one.
bool key_letter(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'); }
char lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

// Where `key` stands in `text`: at a word's start first, else anywhere.
std::optional<std::size_t> key_place(std::string_view text, char key) {
    std::optional<std::size_t> anywhere;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (lower(text[i]) != lower(key) || !key_letter(text[i])) continue;
        // A word start wins at once, while a match inside a word is only remembered: 'i' in "Show
        // Inspector" gives 5, and 't' in "Cut" gives 2 after the loop.
        if (i == 0 || !key_letter(text[i - 1])) return i;
        if (!anywhere) anywhere = i;
    }
    return anywhere;
}

std::string marked_at(std::string_view text, std::optional<std::size_t> at) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (at && i == *at) out += '_';
        out += text[i];
        // In a marked title a single underscore announces the access key, so a real one is
        // doubled. "a_b" marked at 0 becomes "_a__b".
        if (text[i] == '_') out += '_';
    }
    return out;
}

// The first letter of `text` not in `taken`: word starts first, then any.
std::optional<std::size_t> free_place(std::string_view text, const std::string& taken) {
    // The first pass accepts word starts only, the second any letter. With 'z' and 'i' taken,
    // "Zoom Out" gives its 'O' and not the first 'o'.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (!key_letter(text[i]) || taken.find(lower(text[i])) != std::string::npos) continue;
            if (pass == 1 || i == 0 || !key_letter(text[i - 1])) return i;
        }
    }
    return std::nullopt;
}

// The usual GNOME keys of the standard items and of the items that are
// retitled later, so a retitle keeps its key.
char usual_key(std::string_view id) {
    constexpr std::pair<std::string_view, char> keys[] = {
        {"std:about", 'a'},        {"quit", 'q'},           {"std:undo", 'u'},
        {"std:redo", 'r'},         {"std:cut", 't'},        {"std:copy", 'c'},
        {"std:paste", 'p'},        {"std:select-all", 'a'}, {"std:minimize", 'n'},
        {"std:close-window", 'c'}, {"inspector", 'i'},      {"quick-look", 'q'},
        {"job-finish", 't'},
    };
    for (auto [item, key] : keys) {
        if (item == id) return key;
    }
    // Zero means no preference, and with_access_keys then picks a letter itself.
    return 0;
}

// Works on one menu level at a time and calls itself for the children, since access keys need to
// differ only among items shown together.
std::vector<Entry> keyed(std::vector<Entry> entries) {
    std::vector<Entry> out;
    for (Entry& e : entries) {
        // Hide goes with the separator that set it apart.
        if (e.id == "std:hide") {
            // In the first menu, Settings, separator, Hide, separator, Quit becomes Settings,
            // separator, Quit. Without this step two separators would stand side by side.
            if (!out.empty() && out.back().kind == EntryKind::separator) out.pop_back();
            continue;
        }
        out.push_back(std::move(e));
    }
    std::vector<std::string> texts;
    std::vector<char> preferred;
    for (const Entry& e : out) {
        // Separators have no title and are left out of `texts`. The loop that writes the marked
        // titles back must skip the same entries, or `next` would give a title to the wrong item.
        if (e.kind == EntryKind::separator) continue;
        texts.push_back(e.text);
        preferred.push_back(usual_key(e.id));
    }
    const auto marked = with_access_keys(texts, preferred);
    std::size_t next = 0;
    for (Entry& e : out) {
        if (e.kind == EntryKind::separator) continue;
        e.text = marked[next++];
        e.children = keyed(std::move(e.children));
    }
    return out;
}

}  // namespace

// Works in two rounds, so that preferred keys are reserved before any other title picks a letter.
// {"Quick", "Quit"} with 'q' preferred for the second gives "Q_uick" and "_Quit". A `preferred`
// shorter than `texts` counts as no preference for the rest.
std::vector<std::string> with_access_keys(const std::vector<std::string>& texts, const std::vector<char>& preferred) {
    std::vector<std::optional<std::size_t>> at(texts.size());
    std::string taken;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const char key = i < preferred.size() ? preferred[i] : '\0';
        if (key == 0) continue;
        // A preferred key that does not occur in the title leaves the place empty, and the second
        // round then treats the title like one without a preference.
        at[i] = key_place(texts[i], key);
        if (at[i]) taken += lower(key);
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (at[i]) continue;
        at[i] = free_place(texts[i], taken);
        // Every letter taken: the first word's, shared (GTK cycles through them).
        if (!at[i]) at[i] = free_place(texts[i], {});
        // A title without any ASCII letter or digit still has no place here and stays unmarked.
        // Otherwise its letter is recorded so that later titles avoid it.
        if (at[i]) taken += lower(texts[i][*at[i]]);
    }
    std::vector<std::string> out;
    for (std::size_t i = 0; i < texts.size(); ++i) out.push_back(marked_at(texts[i], at[i]));
    return out;
}

// For a single title changed on its own: the key is placed without regard to its neighbours. With
// key 0, or a key the title lacks, there is no mark, but underscores are still doubled.
std::string with_access_key(std::string_view text, char key) {
    return marked_at(text, key == 0 ? std::nullopt : key_place(text, key));
}

char access_key_of(std::string_view marked) {
    // Stops one short of the end, so a trailing underscore is never read past. A doubled
    // underscore is skipped as a pair: "a__b_c" gives 'c'.
    for (std::size_t i = 0; i + 1 < marked.size(); ++i) {
        if (marked[i] != '_') continue;
        if (marked[i + 1] != '_') return lower(marked[i + 1]);
        ++i;
    }
    return 0;
}

// The same bar as layout, with access keys added: the titles are marked as one group, then each
// menu's entries by themselves.
std::vector<Menu> linux_layout(std::string_view product) {
    std::vector<Menu> bar = layout(product);
    std::vector<std::string> titles;
    for (const Menu& m : bar) titles.push_back(m.title);
    const auto marked = with_access_keys(titles);
    for (std::size_t i = 0; i < bar.size(); ++i) {
        bar[i].title = marked[i];
        bar[i].entries = keyed(std::move(bar[i].entries));
    }
    return bar;
}

// The index is the choice's place in the offer, and press_group_by reads it back from the end of
// the id.
std::string group_by_item(std::size_t index) { return fmt::format("{}{}", group_by_prefix, index); }

// Raising and clearing the same flag are two items, told apart by the final 1 or 0. press_flag
// builds this id again for each row instead of taking it apart.
std::string flag_menu_item(ipc::FlagKindDto flag, bool raised) {
    return fmt::format("{}{}:{}", flag_menu_prefix, ipc::debug_name(flag), raised ? "1" : "0");
}

json::Result<PhotosOffer> read_photos_offer(const json::Value& v) {
    auto offer = ZEV_TRY(wire::read<wire::PhotosOffer>(v));
    return PhotosOffer{offer.hide, offer.moveTo, offer.removeName, offer.showHidden};
}

json::Result<FlagMenuOffer> read_flag_menu_offer(const json::Value& v) {
    auto offer = ZEV_TRY(wire::read<wire::FlagMenuOffer>(v));
    std::vector<FlagMenuRow> rows;
    // The order of the offer is kept, because apply_flags_locked compares the rows by position to
    // decide whether the submenu must be rebuilt.
    for (const wire::FlagMenuRow& row : offer.rows)
        rows.push_back(FlagMenuRow{flag_of(row.flag), row.raised, row.title, row.enabled});
    return FlagMenuOffer{offer.job, std::move(offer.key), std::move(rows)};
}

std::optional<PhotosMenuAct> photos_act_of_item(std::string_view id) {
    if (id == "photos-hide") return PhotosMenuAct::hide;
    if (id == "photos-move") return PhotosMenuAct::move_to;
    if (id == "photos-remove-name") return PhotosMenuAct::remove_name;
    if (id == "show-hidden") return PhotosMenuAct::show_hidden;
    return std::nullopt;
}

std::string_view json_word(PhotosMenuAct act) {
    switch (act) {
        case PhotosMenuAct::hide:
            return ipc::contract::PhotosMenuAct::hide;
        case PhotosMenuAct::move_to:
            return ipc::contract::PhotosMenuAct::move_to;
        case PhotosMenuAct::remove_name:
            return ipc::contract::PhotosMenuAct::remove_name;
        case PhotosMenuAct::show_hidden:
            return ipc::contract::PhotosMenuAct::show_hidden;
    }
    return ipc::contract::PhotosMenuAct::hide;
}

// With the practice window in front the rows stay and are only disabled, so their ids do not
// change. No offer gives no rows.
std::vector<FlagItem> flag_items(const std::optional<FlagMenuOffer>& offer, bool practice_in_front) {
    std::vector<FlagItem> items;
    if (!offer) return items;
    for (const FlagMenuRow& row : offer->rows)
        items.push_back(FlagItem{flag_menu_item(row.flag, row.raised), row.title, row.enabled && !practice_in_front});
    return items;
}

MenuState::MenuState() {
    for (auto [id, text] : driven_items)
        items_.emplace(std::string(id), Shown{std::string(id), std::string(text), false, {}});
    // Copies the starting entries, so items_ must be filled first. at() throws if an id in
    // practice_answered is absent from driven_items, which ties the two lists together.
    for (auto [id, text] : practice_answered) kept_.emplace(std::string(id), items_.at(std::string(id)));
    items_.emplace("show-tips", Shown{"show-tips", "Show Tips", true, true});
    items_.emplace("check-for-updates", Shown{"check-for-updates", "Check for Updates…", true, {}});
    job_ = job_items(std::nullopt);
}

void MenuState::on_change(std::function<void()> changed) { changed_ = std::move(changed); }

// The callers here run this after their locks are released, because a listener that calls
// snapshot() takes those same locks. Without a listener it does nothing.
void MenuState::notify() const {
    if (changed_) changed_();
}

// The caller holds photos_held_, and items_mutex_ is taken inside it; any code needing both must
// keep that order. If Hide is offered while practice is in front it shows disabled, and the stored
// offer enables it again once practice leaves.
void MenuState::apply_photos_locked() {
    const bool live = !photos_practice_;
    std::lock_guard items(items_mutex_);
    items_["photos-hide"].enabled = live && photos_offer_.hide;
    items_["photos-move"].enabled = live && photos_offer_.move_to;
    items_["photos-remove-name"].enabled = live && photos_offer_.remove_name;
    items_["show-hidden"].enabled = live && photos_offer_.show_hidden;
}

// kept_ holds what the main window last asked for and items_ what is shown. With practice in front
// these items show their resting word and are enabled; afterwards text and state come back from
// kept_. The caller holds items_mutex_.
void MenuState::apply_items_locked() {
    for (auto [id, resting] : practice_answered) {
        const Shown& kept = kept_.at(std::string(id));
        Shown& shown = items_[std::string(id)];
        shown.text = items_practice_ ? std::string(resting) : kept.text;
        shown.enabled = items_practice_ || kept.enabled;
    }
}

void MenuState::apply_flags_locked() {
    const auto rows = flag_items(flag_offer_, flags_practice_);
    // The sizes are compared first, so the loop cannot index past flag_rows_. Only ids are
    // compared, as a changed title or enabled state does not call for new rows.
    bool same = rows.size() == flag_rows_.size();
    for (std::size_t i = 0; same && i < rows.size(); ++i) same = rows[i].id == flag_rows_[i].id;
    if (same) {
        // The same rows in the same order: retitled and re-enabled in place.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            flag_rows_[i].text = rows[i].text;
            flag_rows_[i].enabled = rows[i].enabled;
        }
    } else {
        flag_rows_.clear();
        for (const FlagItem& row : rows) flag_rows_.push_back(Shown{row.id, row.text, row.enabled, {}});
        // Grows only when the set or order of rows changes, so a reader of the snapshot can tell a
        // rebuild from an update in place.
        ++flags_built_;
    }
    // Concerns the submenu as a whole: it needs an offer with at least one row, and the practice
    // window must not be in front.
    flags_enabled_ = flag_offer_ && !flags_practice_ && !flag_offer_->rows.empty();
}

// The practice flag arrives with the offer and replaces the one set_practice_in_front stored, so
// both are applied in a single step under one lock.
void MenuState::offer_photos(const PhotosOffer& offer, bool practice_in_front) {
    {
        std::lock_guard held(photos_held_);
        photos_offer_ = offer;
        photos_practice_ = practice_in_front;
        apply_photos_locked();
    }
    notify();
}

// An empty offer removes the rows. The practice flag is left as it was, so an offer made during
// practice is stored but shown disabled.
void MenuState::offer_flags(std::optional<FlagMenuOffer> offer) {
    {
        std::lock_guard held(flags_held_);
        flag_offer_ = std::move(offer);
        apply_flags_locked();
    }
    notify();
}

void MenuState::offer_group_by(std::vector<std::string> choices, const std::optional<std::string>& chosen) {
    {
        std::lock_guard held(group_by_offer_);
        // The same choices keep their rows and only the tick moves. The comparison has to come
        // before `choices` is moved from.
        const bool keep = choices == choices_ && group_by_items_.empty() == choices.empty();
        if (!keep) {
            group_by_items_.clear();
            choices_.clear();
            if (!choices.empty()) {
                group_by_items_.push_back(Shown{std::string(group_by_none), "None", true, false});
                for (std::size_t i = 0; i < choices.size(); ++i)
                    group_by_items_.push_back(Shown{group_by_item(i), choices[i], true, false});
            }
            choices_ = std::move(choices);
            ++group_by_built_;
        }
        // Row 0 is None and choice i stands in row i + 1: with {"Team", "Grade"} and "Grade"
        // chosen, the tick is 2. A chosen value that is not among the choices leaves this empty,
        // and then no row is ticked.
        std::optional<std::size_t> tick;
        if (!chosen) {
            tick = 0;
        } else {
            for (std::size_t i = 0; i < choices_.size(); ++i) {
                if (choices_[i] == *chosen) {
                    tick = i + 1;
                    break;
                }
            }
        }
        for (std::size_t i = 0; i < group_by_items_.size(); ++i) group_by_items_[i].checked = tick == i;
    }
    notify();
}

void MenuState::offer_tile_zoom(bool larger, bool smaller) {
    {
        std::lock_guard lock(items_mutex_);
        // Written to kept_ and not to items_, so an offer made while practice is in front does not
        // disturb what is shown but takes effect when practice leaves. The other offers of
        // practice-answered items work the same way.
        kept_.at("zoom-in").enabled = larger;
        kept_.at("zoom-out").enabled = smaller;
        apply_items_locked();
    }
    notify();
}

// The title follows `showing` and the enabled state follows `offered`, so the item can name an
// open inspector and still be disabled.
void MenuState::show_inspector(bool offered, bool showing) {
    {
        std::lock_guard lock(items_mutex_);
        Shown& item = kept_.at("inspector");
        item.text = std::string(showing ? hide_inspector_text : show_inspector_text);
        item.enabled = offered;
        apply_items_locked();
    }
    notify();
}

// Changes the title alone; whether the item can be pressed is left to offer_quick_look.
void MenuState::set_quick_look_shown(bool shown) {
    {
        std::lock_guard lock(items_mutex_);
        kept_.at("quick-look").text = std::string(shown ? hide_quick_look_text : quick_look_text);
        apply_items_locked();
    }
    notify();
}

void MenuState::offer_open_job(bool offered) {
    {
        std::lock_guard lock(items_mutex_);
        kept_.at("open-job").enabled = offered;
        apply_items_locked();
    }
    notify();
}

void MenuState::offer_update_check(bool checks) {
    {
        std::lock_guard lock(items_mutex_);
        // Goes straight to items_, as the practice page does not answer this item and kept_ has no
        // entry for it. menu_pressed reads this state again before it starts a check.
        items_["check-for-updates"].enabled = checks;
    }
    notify();
}

void MenuState::offer_search(bool offered) {
    {
        std::lock_guard lock(items_mutex_);
        kept_.at("search").enabled = offered;
        apply_items_locked();
    }
    notify();
}

void MenuState::offer_quick_look(bool offered) {
    {
        std::lock_guard lock(items_mutex_);
        kept_.at("quick-look").enabled = offered;
        apply_items_locked();
    }
    notify();
}

// Updates three groups one after another and notifies once at the end, so a listener redraws a
// single time. The first block must give up items_mutex_ before the last, because
// apply_photos_locked takes it again.
void MenuState::set_practice_in_front(bool in_front) {
    {
        std::lock_guard lock(items_mutex_);
        items_practice_ = in_front;
        apply_items_locked();
    }
    {
        std::lock_guard held(flags_held_);
        flags_practice_ = in_front;
        apply_flags_locked();
    }
    {
        std::lock_guard held(photos_held_);
        photos_practice_ = in_front;
        apply_photos_locked();
    }
    notify();
}

void MenuState::apply_job_menu(const std::optional<jobs::RowOffer>& offer) {
    {
        std::lock_guard lock(items_mutex_);
        // The whole list is replaced, so no text or state of the previously selected job remains.
        job_ = job_items(offer);
    }
    notify();
}

void MenuState::set_show_tips(bool shown) {
    {
        std::lock_guard lock(items_mutex_);
        items_["show-tips"].checked = shown;
    }
    notify();
}

// An empty outer result means there is no such item and nothing changed. An outer value holding
// nullopt means None was pressed. On success the tick moves here at once, without waiting for a
// new offer from the page.
std::optional<std::optional<std::string>> MenuState::press_group_by(std::string_view id) {
    std::optional<std::optional<std::string>> field;
    {
        std::lock_guard held(group_by_offer_);
        std::size_t tick = 0;
        if (id == group_by_none) {
            field.emplace(std::nullopt);
        } else if (id.starts_with(group_by_prefix)) {
            const auto index = read_index(id.substr(group_by_prefix.size()));
            // An index from an older, longer list may lie past the end of the current choices; it
            // is turned down before any tick moves.
            if (!index || *index >= choices_.size()) return std::nullopt;
            field.emplace(choices_[*index]);
            // The first of two equal choices is the one ticked.
            for (std::size_t i = 0; i < choices_.size(); ++i) {
                // With {"Team", "Grade", "Team"} a press of index 2 ticks row 1, the same row
                // offer_group_by ticks when it looks up "Team".
                if (choices_[i] == choices_[*index]) {
                    tick = i + 1;
                    break;
                }
            }
        } else {
            return std::nullopt;
        }
        for (std::size_t i = 0; i < group_by_items_.size(); ++i) group_by_items_[i].checked = i == tick;
    }
    notify();
    return field;
}

// Searches the latest offer rather than the shown rows, so an id that is no longer offered gives
// nothing. Practice is not considered here; menu_pressed checks for it first.
std::optional<FlagPressed> MenuState::press_flag(std::string_view id) const {
    std::lock_guard held(flags_held_);
    if (!flag_offer_) return std::nullopt;
    for (const FlagMenuRow& row : flag_offer_->rows) {
        // Disabled rows are passed over, so if two rows share an id the first enabled one answers.
        if (row.enabled && flag_menu_item(row.flag, row.raised) == id)
            return FlagPressed{flag_offer_->job, flag_offer_->key, row.flag, row.raised};
    }
    return std::nullopt;
}

std::optional<bool> MenuState::item_enabled(std::string_view id) const {
    if (id == "settings") return true;
    // Other ids get no answer at all, which may_press treats as not pressable. For these five the
    // answer is the shown state, so it is true while the practice window is in front.
    if (id != "search" && id != "open-job" && id != "inspector" && id != "zoom-in" && id != "zoom-out")
        return std::nullopt;
    std::lock_guard lock(items_mutex_);
    auto it = items_.find(id);
    if (it == items_.end()) return std::nullopt;
    return it->second.enabled;
}

// Copies everything out, so the caller can work without a lock. Each group is copied under its own
// lock and agrees within itself, but a change may fall between two groups; that change's own
// notify then brings the listener back.
Snapshot MenuState::snapshot() const {
    Snapshot s;
    {
        std::lock_guard held(flags_held_);
        s.flags = flag_rows_;
        s.flags_enabled = flags_enabled_;
        s.flags_built = flags_built_;
    }
    {
        std::lock_guard held(group_by_offer_);
        s.group_by = group_by_items_;
        s.group_by_enabled = !choices_.empty();
        s.group_by_built = group_by_built_;
    }
    // Taken only after the two earlier locks are released, so no two of them are held together
    // here.
    std::lock_guard lock(items_mutex_);
    s.items = items_;
    s.job = job_;
    return s;
}

}  // namespace zev::menus
