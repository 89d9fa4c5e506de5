/*
 * Builds the Linux menu bar from one GTK menu model and one action group, which the attached
 * windows share, and keeps both in step with the menus' state. A press, by menu or by key,
 * activates an action that leads either to the standard items handled here or on to
 * menus::menu_pressed. A change of state posts a sync to the main loop, and changes that come
 * before it runs share that one post. Beside the bar, the code registers the window commands and
 * gives the menus their host callbacks, several of which do their GTK work on the main thread
 * through on_main_and_wait.
 */
#include "desktop/src/shell/menus_bar.hpp"

#include <webkit2/webkit2.h>

#include <future>

#include "desktop/src/ipc/events.hpp"
#include "desktop/src/app/jobs_bodies.hpp"
#include "desktop/src/app/update_bodies.hpp"
#include "desktop/src/menus/studio.hpp"
#include "desktop/src/shell/shell.hpp"

namespace zev::shell {
namespace {

// The prefix of the actions' full names. It has to be the name under which attach inserts the
// group: the item std:undo points at menu.std.undo.
constexpr const char* group_name = "menu";

// Asks who owns the default context, which is the thread running the main loop. Before the loop
// runs this can be false even on the thread that will run it.
bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

// Runs `job` on the main thread and waits for its answer; `fallback` when
// the loop ends without running it.
template <class T>
T on_main_and_wait(const MenusNeeds& needs, std::function<T()> job, T fallback) {
    // On the main thread the job runs directly: posted, it would wait for a loop that is itself
    // waiting here.
    if (on_main_thread()) return job();
    auto answer = std::make_shared<std::promise<T>>();
    auto got = answer->get_future();
    needs.post([answer, job = std::move(job)] { answer->set_value(job()); });
    try {
        return got.get();
    } catch (const std::future_error&) {
        return fallback;
    }
}

// The Edit menu's standard items, as the page's own editing commands.
const char* editing_command(std::string_view id) {
    if (id == "std:undo") return WEBKIT_EDITING_COMMAND_UNDO;
    if (id == "std:redo") return WEBKIT_EDITING_COMMAND_REDO;
    if (id == "std:cut") return WEBKIT_EDITING_COMMAND_CUT;
    if (id == "std:copy") return WEBKIT_EDITING_COMMAND_COPY;
    if (id == "std:paste") return WEBKIT_EDITING_COMMAND_PASTE;
    if (id == "std:select-all") return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    // Null also serves as a test: build takes an id without a command as no Edit item and may bind
    // its keys.
    return nullptr;
}

// The Linux form of a layout's shortcut: the shortcut shown, and every key
// that presses the item. F1 is a GNOME program's help, and this one has no
// help pages, so no item takes it. Hide is the photo grid's own key: the grid takes
// Delete and Backspace, and the bar shows Delete, the key that removes the
// picked items in a Linux file manager or photo viewer; a bare key is never
// bound at the bar, where it would be taken from every text field.
struct LinuxShortcut {
    std::string shown;
    std::vector<std::string> bound;
};

LinuxShortcut linux_shortcut(std::string_view id, const std::string& accel) {
    // Shows one chord but takes three, because plus is Shift with the equals key on many layouts
    // and the keypad sends a key of its own.
    if (id == "zoom-in") return {"<Control>plus", {"<Control>plus", "<Control>equal", "<Control>KP_Add"}};
    if (id == "photos-hide") return {"Delete", {}};
    // An item without a shortcut gives one empty string to bind, which build passes over.
    return {accel, {accel}};
}

// Items any window presses from its keys, with or without the bar.
bool window_wide(std::string_view id) { return id == "std:close-window" || id == "std:minimize" || id == "quit"; }

// The data of one action's handler; the signal's destroy function deletes it together with the
// connection.
struct Activation {
    MenuBar* bar;
    std::string id;
};

}  // namespace

// Action names may hold letters, digits, dashes and dots, but no colon, so std:undo becomes
// std.undo. Two ids that differ only in a colon and a dot would end up as the same action.
std::string action_name(std::string_view id) {
    std::string name(id);
    for (char& ch : name) {
        if (ch == ':') ch = '.';
    }
    return name;
}

MenuBar::MenuBar(std::shared_ptr<menus::Menus> menus, About about, MenusNeeds needs,
                 std::shared_ptr<std::atomic<bool>> practice_in_front)
    : menus_(std::move(menus)),
      about_(std::move(about)),
      needs_(std::move(needs)),
      practice_in_front_(std::move(practice_in_front)) {
    actions_ = g_simple_action_group_new();
    const auto shown = menus_->state.snapshot();
    bar_ = g_menu_new();
    // The menus are built first, because build fills slots_ and the actions below are made from
    // those slots.
    for (const menus::Menu& menu : menus::linux_layout(about_.product)) {
        GMenu* built = build(menu.entries);
        g_menu_append_submenu(bar_, menu.title.c_str(), G_MENU_MODEL(built));
        g_object_unref(built);
    }
    // Every item with a handle starts as the state says; the others are
    // always enabled.
    for (const auto& [id, slot] : slots_) {
        auto it = shown.items.find(id);
        if (it != shown.items.end()) {
            add_action(id, it->second.enabled, it->second.checked);
        } else {
            // Job items are listed apart from the other items and carry no check mark.
            bool job_item = false;
            for (const menus::Shown& j : shown.job) {
                if (j.id == id) {
                    add_action(id, j.enabled, std::nullopt);
                    job_item = true;
                }
            }
            if (!job_item) add_action(id, true, std::nullopt);
        }
    }
    // The state keeps the callback and the loop keeps the posted job, and either may outlast the
    // bar. The weak pointers let both find out that it is gone before they touch this.
    std::weak_ptr<bool> alive = alive_;
    std::weak_ptr<std::atomic<bool>> due = sync_due_;
    menus_->state.on_change([this, alive, due, post = needs_.post] {
        auto flag = due.lock();
        // The flag stays up from the first change until its sync starts, so ten changes in a row
        // post one job.
        if (!flag || flag->exchange(true)) return;
        post([this, alive, due] {
            // Lowered before the sync reads the state: a change that arrives during the reading
            // then posts another sync and is not lost.
            if (auto d = due.lock()) d->store(false);
            if (alive.lock()) sync();
        });
    });
    // Fills the Group By and Flag submenus, which build left empty, and picks up a change made
    // between the snapshot above and the setting of the callback.
    sync();
}

MenuBar::~MenuBar() {
    // Taken off first, so that no new sync is posted while the bar is being torn down.
    menus_->state.on_change({});
    for (Drawn& drawn : drawn_) {
        for (GtkWidget** item : {&drawn.group_by, &drawn.flag}) {
            // GTK would otherwise write null into these records when the widgets go, after the
            // records themselves are freed. A pointer already null had its widget destroyed and
            // needs no removal.
            if (*item) g_object_remove_weak_pointer(G_OBJECT(*item), reinterpret_cast<gpointer*>(item));
        }
    }
    // Turns a sync still waiting in the loop into a job that does nothing.
    alive_.reset();
    if (bar_) g_object_unref(bar_);
    if (actions_) g_object_unref(actions_);
}

GMenuItem* MenuBar::item(const std::string& id, const std::string& text, const std::string& accel) const {
    const std::string detailed = std::string(group_name) + "." + action_name(id);
    GMenuItem* made = g_menu_item_new(text.c_str(), detailed.c_str());
    // Only the words shown beside the item; the keys that press it are in accelerators_ and are
    // matched by key_pressed.
    if (!accel.empty()) g_menu_item_set_attribute(made, "accel", "s", accel.c_str());
    return made;
}

// Cuts the flat list of entries into sections at its separators, calling itself for submenus: the
// entries A, separator, B, C become a section of one item and a section of two.
GMenu* MenuBar::build(const std::vector<menus::Entry>& entries) {
    GMenu* menu = g_menu_new();
    GMenu* section = g_menu_new();
    const auto close_section = [&] {
        // A separator at either end, or two in a row, leaves an empty section, which is not added.
        if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0)
            g_menu_append_section(menu, nullptr, G_MENU_MODEL(section));
        g_object_unref(section);
    };
    for (const menus::Entry& entry : entries) {
        switch (entry.kind) {
            case menus::EntryKind::separator:
                close_section();
                section = g_menu_new();
                break;
            case menus::EntryKind::submenu: {
                GMenu* child = nullptr;
                if (entry.id == "group-by" || entry.id == "flag") {
                    // These two are left empty here and filled by refill from the state. The
                    // pointers kept are borrowed: the menu model holds the submenus once the local
                    // reference is dropped.
                    child = g_menu_new();
                    (entry.id == "group-by" ? group_by_ : flags_) = child;
                } else {
                    child = build(entry.children);
                }
                GMenuItem* sub = g_menu_item_new_submenu(entry.text.c_str(), G_MENU_MODEL(child));
                g_menu_append_item(section, sub);
                g_object_unref(sub);
                g_object_unref(child);
                break;
            }
            default: {
                const LinuxShortcut shortcut = linux_shortcut(entry.id, entry.accel);
                GMenuItem* made = item(entry.id, entry.text, shortcut.shown);
                // The index is read before the item is appended, so it is the place the item is
                // about to take. The section is borrowed: it will have an item, so close_section
                // adds it to the menu, which then keeps it alive.
                slots_[entry.id] = Slot{section, g_menu_model_get_n_items(G_MENU_MODEL(section)), entry.text,
                                        shortcut.shown, menus::access_key_of(entry.text)};
                g_menu_append_item(section, made);
                g_object_unref(made);
                // Ctrl chords and function keys are taken before the page.
                // The Edit items stay the page's own keys, and a bare key
                // would be taken from every text field, so it is shown, not
                // bound.
                for (const std::string& accel : shortcut.bound) {
                    // Stays 0 for an empty shortcut, for an Edit item and for text that does not
                    // parse, and then nothing is bound.
                    guint key = 0;
                    GdkModifierType mods{};
                    if (!accel.empty() && !editing_command(entry.id)) gtk_accelerator_parse(accel.c_str(), &key, &mods);
                    const bool function_key = key >= GDK_KEY_F1 && key <= GDK_KEY_F35;
                    if (key != 0 && ((mods & GDK_CONTROL_MASK) || function_key))
                        accelerators_.push_back({key, mods, entry.id});
                }
                break;
            }
        }
    }
    close_section();
    return menu;
}

void MenuBar::add_action(const std::string& id, bool enabled, std::optional<bool> checked) {
    const std::string name = action_name(id);
    // A check mark needs an action with a boolean state. Whether there is one is settled here,
    // when the action is made.
    GSimpleAction* action = checked
                                ? g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(*checked))
                                : g_simple_action_new(name.c_str(), nullptr);
    g_simple_action_set_enabled(action, enabled);
    // With a handler connected, GSimpleAction does not flip a boolean state by itself: the mark
    // moves when set_action sets it from the state.
    g_signal_connect_data(
        action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
            auto* a = static_cast<Activation*>(data);
            a->bar->activated(a->id);
        }),
        new Activation{this, id}, [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); },
        GConnectFlags{});
    g_action_map_add_action(G_ACTION_MAP(actions_), G_ACTION(action));
    g_object_unref(action);
}

void MenuBar::set_action(const std::string& id, bool enabled, std::optional<bool> checked) {
    GAction* action = g_action_map_lookup_action(G_ACTION_MAP(actions_), action_name(id).c_str());
    // The state may name an item that the layout does not have; it is passed over.
    if (!action) return;
    g_simple_action_set_enabled(G_SIMPLE_ACTION(action), enabled);
    // Holds only for an action made with a state, so an id must not gain a check mark after
    // add_action made it without one.
    if (checked) g_simple_action_set_state(G_SIMPLE_ACTION(action), g_variant_new_boolean(*checked));
}

void MenuBar::retitle(const std::string& id, const std::string& plain) {
    auto it = slots_.find(id);
    if (it == slots_.end()) return;
    Slot& slot = it->second;
    // The item keeps its access key where the new words have its letter.
    std::string text = menus::with_access_key(plain, slot.key);
    // Zero means that the new words lack the old letter, as when _Pause becomes Resume, and a key
    // is then chosen from the new words. The slot keeps its first key, so words that have the
    // letter again get it back.
    if (menus::access_key_of(text) == 0) text = menus::with_access_keys({plain})[0];
    if (slot.text == text) return;
    // A model's item is fixed once added: the retitled one takes its place.
    GMenuItem* made = item(id, text, slot.accel);
    // Removed and put back at the same index, so the places recorded for the section's other items
    // still hold.
    g_menu_remove(slot.section, slot.index);
    g_menu_insert_item(slot.section, slot.index, made);
    g_object_unref(made);
    slot.text = text;
}

// Replaces a whole submenu and its actions. The ids hold what the last filling added: the old
// actions are removed by them, and they are then written anew for the next time.
void MenuBar::refill(GMenu* submenu, std::vector<std::string>& ids, const std::vector<menus::Shown>& rows) {
    g_menu_remove_all(submenu);
    for (const std::string& id : ids) g_action_map_remove_action(G_ACTION_MAP(actions_), action_name(id).c_str());
    ids.clear();
    // One text for each row in the same order, which the shared index below relies on.
    const auto texts = keyed_texts(rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const menus::Shown& row = rows[i];
        // The action is added before its item, so the item finds its action as soon as it is in
        // the menu.
        add_action(row.id, row.enabled, row.checked);
        GMenuItem* made = item(row.id, texts[i], {});
        g_menu_append_item(submenu, made);
        g_object_unref(made);
        ids.push_back(row.id);
    }
}

void MenuBar::sync() {
    // One snapshot serves the whole pass, so the items, the job rows and both submenus show the
    // same moment.
    const auto s = menus_->state.snapshot();
    for (const auto& [id, shown] : s.items) {
        // The text first, so a live item never shows the last screen's word.
        retitle(id, shown.text);
        set_action(id, shown.enabled, shown.checked);
    }
    for (const menus::Shown& j : s.job) {
        retitle(j.id, j.text);
        set_action(j.id, j.enabled, std::nullopt);
    }
    // The submenu is refilled when the state's build mark has moved or the number of rows differs.
    // The count also covers the first call, when the marks may agree while the submenu is still
    // empty.
    if (s.group_by_built != group_by_built_ || group_by_ids_.size() != s.group_by.size()) {
        refill(group_by_, group_by_ids_, s.group_by);
        group_by_built_ = s.group_by_built;
    } else {
        // With the same rows, only the enabled state and the check mark are brought up to date.
        for (const menus::Shown& row : s.group_by) set_action(row.id, row.enabled, row.checked);
    }
    if (s.flags_built != flags_built_ || flag_ids_.size() != s.flags.size()) {
        refill(flags_, flag_ids_, s.flags);
        flags_built_ = s.flags_built;
    } else {
        // The same rows: retitled in place and re-enabled.
        const auto texts = keyed_texts(s.flags);
        for (std::size_t i = 0; i < s.flags.size(); ++i) {
            // These rows have no slot to remember their words, so the label is read back from the
            // model. It comes with a reference, which is dropped after the comparison.
            GVariant* label = g_menu_model_get_item_attribute_value(G_MENU_MODEL(flags_), static_cast<int>(i),
                                                                    G_MENU_ATTRIBUTE_LABEL, G_VARIANT_TYPE_STRING);
            const bool same = label && texts[i] == g_variant_get_string(label, nullptr);
            if (label) g_variant_unref(label);
            if (!same) {
                GMenuItem* made = item(s.flags[i].id, texts[i], {});
                // Only a row whose words changed is replaced, in its own place, so the indices of
                // the rows after it stay right.
                g_menu_remove(flags_, static_cast<int>(i));
                g_menu_insert_item(flags_, static_cast<int>(i), made);
                g_object_unref(made);
            }
            set_action(s.flags[i].id, s.flags[i].enabled, std::nullopt);
        }
    }
    // A model's submenu has no enabled state of its own: its drawn item is
    // dimmed directly.
    for (const Drawn& drawn : drawn_) {
        // The pointers are null for an item that was not found and for one whose window has
        // closed.
        if (drawn.group_by) gtk_widget_set_sensitive(drawn.group_by, s.group_by_enabled);
        if (drawn.flag) gtk_widget_set_sensitive(drawn.flag, s.flags_enabled);
    }
}

std::vector<std::string> MenuBar::keyed_texts(const std::vector<menus::Shown>& rows) {
    std::vector<std::string> texts;
    for (const menus::Shown& row : rows) texts.push_back(row.text);
    return menus::with_access_keys(texts);
}

void MenuBar::activated(const std::string& id) {
    // The prefix decides who acts: std:minimize is handled here, while quit has no prefix and goes
    // to the menus like the program's own items.
    if (id.starts_with("std:")) {
        standard(id);
        return;
    }
    menus::menu_pressed(*menus_, id);
}

GtkWidget* MenuBar::active_view() const {
    for (const char* label : {"main", "settings", "practice"}) {
        GtkWidget* window = needs_.window(label);
        if (window && gtk_window_is_active(GTK_WINDOW(window))) return needs_.view(label);
    }
    // With none of the three windows active, the main one's view is taken; this may be null, and
    // the caller checks.
    return needs_.view("main");
}

void MenuBar::standard(const std::string& id) {
    if (const char* command = editing_command(id)) {
        if (GtkWidget* view = active_view()) webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view), command);
        return;
    }
    GtkWidget* main = needs_.window("main");
    // Comes before the search for a front window, because the dialog can do without one: with no
    // main window it opens without a parent.
    if (id == "std:about") {
        gtk_show_about_dialog(main ? GTK_WINDOW(main) : nullptr, "program-name", about_.product.c_str(), "version",
                              about_.version.c_str(), "comments", about_.what.c_str(), "logo-icon-name",
                              about_.icon.c_str(), "website", about_.website.c_str(), nullptr);
        return;
    }
    // The window the key or the menu press came to; else the one in front.
    GtkWidget* front = pressed_in_;
    if (!front) front = window_of_current_event();
    for (const char* label : {"main", "settings", "practice"}) {
        GtkWidget* window = needs_.window(label);
        if (!front && window && gtk_window_is_active(GTK_WINDOW(window))) front = window;
    }
    if (!front) return;
    if (id == "std:minimize") gtk_window_iconify(GTK_WINDOW(front));
    // Asks the window to close as its title bar's button would, so the window's own handling of a
    // close request still runs.
    if (id == "std:close-window") gtk_window_close(GTK_WINDOW(front));
}

void MenuBar::focus_moved() {
    GtkWidget* practice = needs_.window("practice");
    const bool in_front = practice && gtk_window_is_active(GTK_WINDOW(practice));
    // The exchange gives back the old value, so the state is told only when the answer changes:
    // main to settings is silent, main to practice is not.
    if (practice_in_front_->exchange(in_front) != in_front) menus_->state.set_practice_in_front(in_front);
}

GtkWidget* MenuBar::window_of_current_event() const {
    GdkEvent* event = gtk_get_current_event();
    GtkWidget* widget = event ? gtk_get_event_widget(event) : nullptr;
    // The event is a copy that has to be freed; the widget found from it is borrowed and stays
    // usable.
    if (event) gdk_event_free(event);
    // A menu's item lives in a pop-up of its own: the window is the one
    // whose bar the menu hangs from.
    while (widget) {
        // Each round climbs one pop-up. An item in a submenu leads to the menu item that opened
        // it, from there to the bar's title, and then to the window. Null comes back when there is
        // no event or the climb ends outside the three windows.
        GtkWidget* top = gtk_widget_get_toplevel(widget);
        for (const char* label : {"main", "settings", "practice"})
            if (top && top == needs_.window(label)) return top;
        GtkWidget* menu = gtk_widget_get_ancestor(widget, GTK_TYPE_MENU);
        widget = menu ? gtk_menu_get_attach_widget(GTK_MENU(menu)) : nullptr;
    }
    return nullptr;
}

bool MenuBar::key_pressed(GtkWidget* window, GdkEventKey* event, bool window_wide_only) {
    // Shift turns the letter into its capital, so both sides are compared in lower case and Shift
    // is left to the modifiers: Ctrl+Shift+S matches on s with Control and Shift. The mask drops
    // Caps Lock and Num Lock, which would otherwise spoil the match.
    const guint key = gdk_keyval_to_lower(event->keyval);
    auto mods = static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
    // "+" is a shifted key on most layouts: Ctrl+Shift+= is Ctrl++.
    if (key == GDK_KEY_plus) mods = static_cast<GdkModifierType>(mods & ~GDK_SHIFT_MASK);
    for (const Accelerator& accel : accelerators_) {
        if (gdk_keyval_to_lower(accel.key) != key || accel.mods != mods) continue;
        // False leaves the key to the window, and so to the page inside it.
        if (window_wide_only && !window_wide(accel.id)) return false;
        const std::string name = action_name(accel.id);
        // A disabled item does not swallow its key either: the page still gets it.
        if (!g_action_group_get_action_enabled(G_ACTION_GROUP(actions_), name.c_str())) return false;
        // Close Window and Minimize act on the window the key came to.
        pressed_in_ = window;
        // The handler runs inside this call, so pressed_in_ is set just around it; left set, it
        // would send a later menu press to this window.
        g_action_group_activate_action(G_ACTION_GROUP(actions_), name.c_str(), nullptr);
        pressed_in_ = nullptr;
        return true;
    }
    return false;
}

// The drawn item titled `title` in one of the bar's menus.
GtkWidget* drawn_item(GtkWidget* bar, std::string_view title) {
    GtkWidget* found = nullptr;
    // Looks at the items directly inside the bar's menus and no deeper. The title is compared with
    // its underscore, as the model spells it.
    GList* menus = gtk_container_get_children(GTK_CONTAINER(bar));
    for (GList* m = menus; m && !found; m = m->next) {
        GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(m->data));
        if (!submenu) continue;
        GList* items = gtk_container_get_children(GTK_CONTAINER(submenu));
        for (GList* i = items; i && !found; i = i->next) {
            const char* text = GTK_IS_MENU_ITEM(i->data) ? gtk_menu_item_get_label(GTK_MENU_ITEM(i->data)) : nullptr;
            if (text && title == text) found = GTK_WIDGET(i->data);
        }
        // Frees the list, not the widgets, which still belong to the menu.
        g_list_free(items);
    }
    g_list_free(menus);
    return found;
}

GtkWidget* MenuBar::attach(GtkWidget* window, GtkWidget* view, bool every_key) {
    // Makes the menu prefix known in this window; without it the bar's items would find no actions
    // and stay insensitive.
    gtk_widget_insert_action_group(window, group_name, G_ACTION_GROUP(actions_));
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // The bar follows the shared model, so what retitle and refill change there shows in each
    // attached window.
    GtkWidget* bar = gtk_menu_bar_new_from_model(G_MENU_MODEL(bar_));
    // A closed window's drawn items are gone: their records go with them.
    std::erase_if(drawn_, [](const Drawn& d) { return !d.group_by && !d.flag; });
    // The weak pointers set below hold the addresses of this record's fields, so drawn_ has to
    // keep its elements where they are when others are added or erased.
    Drawn& drawn = drawn_.emplace_back();
    // Found by the exact titles, so a change of words or access key in the layout has to be made
    // here too, or the submenu is no longer dimmed.
    for (auto [item, title] : {std::pair{&drawn.group_by, "_Group By"}, std::pair{&drawn.flag, "_Flag"}}) {
        *item = drawn_item(bar, title);
        // GTK sets the field to null when the widget is destroyed, which is how a closed window's
        // record is recognised.
        if (*item) g_object_add_weak_pointer(G_OBJECT(*item), reinterpret_cast<gpointer*>(item));
    }
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
    // The new bar's two submenu items have not been dimmed yet; the sync also reaches them now
    // that their record is in place.
    sync();
    // Both handlers run before the window passes the key on, so TRUE keeps it from the page. The
    // other branch takes only the keys that any window answers to.
    if (every_key) {
        g_signal_connect(window, "key-press-event",
                         G_CALLBACK(+[](GtkWidget* window, GdkEventKey* event, gpointer self) -> gboolean {
                             return static_cast<MenuBar*>(self)->key_pressed(window, event, false) ? TRUE : FALSE;
                         }),
                         this);
    } else {
        take_window_keys(window);
    }
    return box;
}

// Needs no bar in the window, only the shared accelerators and actions. The handler holds a bare
// this, so the bar has to be there for as long as the window can get keys.
void MenuBar::take_window_keys(GtkWidget* window) {
    g_signal_connect(window, "key-press-event",
                     G_CALLBACK(+[](GtkWidget* window, GdkEventKey* event, gpointer self) -> gboolean {
                         return static_cast<MenuBar*>(self)->key_pressed(window, event, true) ? TRUE : FALSE;
                     }),
                     this);
}

void register_window_bodies(ipc::Registry& registry, MenusNeeds needs) {
    registry.add("window_in_front", [needs](ipc::Invocation& inv) {
        // Asks about the window the call came from, by its label; a label without a window answers
        // false.
        const bool in_front = on_main_and_wait<bool>(
            needs,
            [needs, label = std::string(inv.label())] {
                GtkWidget* window = needs.window(label);
                return window && gtk_window_is_active(GTK_WINDOW(window));
            },
            false);
        return ipc::Answer::value(in_front);
    });
    registry.add("zoom_window", [needs](ipc::Invocation& inv) {
        // The result is dropped: the page gets null whether or not a window was found.
        on_main_and_wait<bool>(
            needs,
            [needs, label = std::string(inv.label())] {
                GtkWidget* window = needs.window(label);
                if (!window) return false;
                // Toggled on the maximized state, so a second double press restores.
                if (gtk_window_is_maximized(GTK_WINDOW(window))) {
                    gtk_window_unmaximize(GTK_WINDOW(window));
                } else {
                    gtk_window_maximize(GTK_WINDOW(window));
                }
                return true;
            },
            false);
        return ipc::Answer::null();
    });
    registry.add("drag_window", [needs](ipc::Invocation& inv) {
        on_main_and_wait<bool>(
            needs,
            [needs, label = std::string(inv.label())] {
                GtkWidget* window = needs.window(label);
                // A window that is not in front is not dragged, as the
                // platform's own title bar does not drag it either.
                if (!window || !gtk_window_is_active(GTK_WINDOW(window))) return false;
                // Null until the window is realized; each step below passes the null on, and the
                // drag is then not started.
                GdkWindow* surface = gtk_widget_get_window(window);
                GdkSeat* seat = surface ? gdk_display_get_default_seat(gdk_window_get_display(surface)) : nullptr;
                GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
                if (!pointer) return false;
                GdkModifierType held{};
                gint x = 0, y = 0;
                // Measured against the root window, because the move drag takes its start in root
                // coordinates. The same call reports which buttons are down now, and the button
                // may have been let go since the page sent the command.
                gdk_window_get_device_position(gdk_screen_get_root_window(gdk_window_get_screen(surface)), pointer, &x,
                                               &y, &held);
                // Only the press in progress moves the window.
                if (!(held & GDK_BUTTON1_MASK)) return false;
                // The command carries no GTK event, so the button is given as 1, the one just
                // tested, and the time as the current one.
                gtk_window_begin_move_drag(GTK_WINDOW(window), 1, x, y, GDK_CURRENT_TIME);
                return true;
            },
            false);
        return ipc::Answer::null();
    });
}

std::shared_ptr<menus::Menus> register_menus(App& app, ipc::Runtime& runtime, MenusNeeds needs,
                                             std::optional<std::filesystem::path> data_dir,
                                             std::shared_ptr<std::atomic<bool>> practice_in_front) {
    // The callbacks keep app and runtime by reference, so both have to outlive the menus made
    // here.
    menus::MenusHost host;
    host.bring_forward = [&app] { app.bring_forward(); };
    // Reads a shared flag and not GTK, so it can be answered without a trip to the main thread.
    host.practice_in_front = [practice_in_front] { return practice_in_front->load(); };
    host.run_in_practice = [needs](const std::string& script) {
        return on_main_and_wait<bool>(
            needs,
            [needs, script] {
                GtkWidget* view = needs.view("practice");
                if (!view) return false;
                // Starts the script and returns: with no callback given, true means that it was
                // handed to the view, not that it ran to its end.
                webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(),
                                                    static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                                    nullptr, nullptr);
                return true;
            },
            false);
    };
    host.quit = [&app] { app.quit_unless_kept_uploading(); };
    host.check_for_updates = [&app, &runtime] {
        // Posted, so the press does not wait for the check. The service is looked up when the task
        // runs, and without one nothing happens.
        runtime.post([&app] {
            auto updates = app.state().find<app::UpdateService>();
            if (updates) updates->check_on_demand(app::update_events(app.state().find<ipc::Events>()));
        });
    };
    // The act is the selected row's offer when the task runs, whichever
    // item was pressed; the page runs it as its own button would.
    host.act_on_the_selected_job = [&app, &runtime] {
        runtime.post([&app] {
            app.bring_forward();
            auto jobs = app.state().find<app::JobsService>();
            auto events = app.state().find<ipc::Events>();
            if (!jobs || !events) return;
            // Without an offer nothing is sent, though the window has come forward by then.
            if (auto offer = jobs->rosters.offered())
                events->emit(ipc::event::ActOnTheSelectedJob{.act = jobs::to_wire(*offer)});
        });
    };
    host.open_address = [needs](const std::string& address) { return open_address(needs, address); };
    host.whose = [&app]() -> std::optional<std::string> {
        auto jobs = app.state().find<app::JobsService>();
        // Nothing stands both for no jobs service and for nobody logged in.
        return jobs ? jobs->whose() : std::nullopt;
    };
    host.events = [&app]() -> std::shared_ptr<const ipc::Events> { return app.state().find<ipc::Events>(); };
    auto menus = std::make_shared<menus::Menus>(std::move(host), std::move(data_dir));
    // The application's state and the caller get the same object, so commands and the menu bar
    // work on one set of menus.
    app.state().manage(menus);
    return menus;
}

bool open_address(const MenusNeeds& needs, const std::string& address) {
    // Tested before the main thread is troubled: an address turned down here never reaches the
    // desktop and answers false.
    if (!menus::may_open(address)) return false;
    return on_main_and_wait<bool>(
        needs,
        [address] {
            GError* error = nullptr;
            // True means that a program was launched for the address, not that it has loaded
            // anything. On failure the error is only freed, and false is all the caller learns.
            const bool taken = g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error);
            if (error) g_error_free(error);
            return taken;
        },
        false);
}

}  // namespace zev::shell
