#include "desktop/src/shell/popup.hpp"

#include <future>
#include <memory>

#include <fmt/format.h>

#include "desktop/src/ipc/events.hpp"
#include "desktop/src/app/jobs_bodies.hpp"
#include "desktop/src/jobs/holdings_commands.hpp"
#include "desktop/src/jobs/job_menu.hpp"
#include "desktop/src/look/symbols.hpp"

namespace zev::shell {
namespace {

constexpr const char* index_key = "zev-menu-index";
constexpr const char* chosen_key = "zev-menu-chosen";

// The row's leading symbol, from the icon theme; an unknown name draws none.
GtkWidget* symbol_image(const std::optional<std::string>& symbol) {
    if (!symbol) return nullptr;
    const std::string_view icon = look::icon_for(*symbol);
    if (icon.empty()) return nullptr;
    return gtk_image_new_from_icon_name(std::string(icon).c_str(), GTK_ICON_SIZE_MENU);
}

// A menu item: a check item when `checked` is given (its state is the
// value), a plain one otherwise; the symbol, the title and, under it, the
// subtitle in the item's own box.
GtkWidget* row_item(const std::string& title, std::optional<bool> checked, const std::optional<std::string>& symbol,
                    const std::optional<std::string>& subtitle) {
    GtkWidget* item = checked ? gtk_check_menu_item_new() : gtk_menu_item_new();
    if (checked) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), *checked);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    if (GtkWidget* image = symbol_image(symbol)) gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
    GtkWidget* lines = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* label = gtk_label_new(title.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_box_pack_start(GTK_BOX(lines), label, FALSE, FALSE, 0);
    if (subtitle) {
        GtkWidget* second = gtk_label_new(subtitle->c_str());
        gtk_label_set_xalign(GTK_LABEL(second), 0);
        gtk_style_context_add_class(gtk_widget_get_style_context(second), "dim-label");
        gtk_box_pack_start(GTK_BOX(lines), second, FALSE, FALSE, 0);
    }
    gtk_box_pack_start(GTK_BOX(box), lines, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
    return item;
}

void on_activate(GtkMenuItem* item, gpointer) {
    auto* chosen = static_cast<int*>(g_object_get_data(G_OBJECT(item), chosen_key));
    if (chosen) *chosen = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), index_key));
}

}  // namespace

GtkWidget* built(const std::vector<app::MenuEntry>& entries, int* chosen, int& next_index) {
    GtkWidget* menu = gtk_menu_new();
    for (const app::MenuEntry& entry : entries) {
        GtkWidget* row = nullptr;
        if (std::holds_alternative<app::MenuSeparator>(entry.row)) {
            row = gtk_separator_menu_item_new();
        } else if (const auto* header = std::get_if<app::MenuHeader>(&entry.row)) {
            // A section title over the rows below it: drawn bold, never chosen.
            row = gtk_menu_item_new();
            GtkWidget* label = gtk_label_new(nullptr);
            char* markup = g_markup_printf_escaped("<b>%s</b>", header->title.c_str());
            gtk_label_set_markup(GTK_LABEL(label), markup);
            g_free(markup);
            gtk_label_set_xalign(GTK_LABEL(label), 0);
            gtk_container_add(GTK_CONTAINER(row), label);
            gtk_widget_set_sensitive(row, FALSE);
        } else if (const auto* submenu = std::get_if<app::MenuSubmenu>(&entry.row)) {
            row = row_item(submenu->title, submenu->checked, submenu->symbol, std::nullopt);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(row), built(submenu->entries, chosen, next_index));
        } else {
            const auto& item = std::get<app::MenuItem>(entry.row);
            row = row_item(item.title, item.checked, item.symbol, item.subtitle);
            gtk_widget_set_sensitive(row, item.enabled);
            g_object_set_data(G_OBJECT(row), index_key, GINT_TO_POINTER(next_index++));
            g_object_set_data(G_OBJECT(row), chosen_key, chosen);
            g_signal_connect(row, "activate", G_CALLBACK(on_activate), nullptr);
        }
        gtk_widget_show_all(row);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), row);
    }
    return menu;
}

std::optional<std::string> pop_up(GtkWidget* view, const std::vector<app::MenuEntry>& entries, double x, double y) {
    // One menu on screen at a time: a call that arrives while one runs (the
    // menu's own loop runs other main-thread work) shows nothing.
    static bool showing = false;
    if (showing || !view || !gtk_widget_get_realized(view)) return std::nullopt;
    GdkWindow* window = gtk_widget_get_window(view);
    if (!window) return std::nullopt;

    const std::vector<std::string> ids = app::item_ids(entries);
    int chosen = -1;
    int next_index = 0;
    GtkWidget* menu = built(entries, &chosen, next_index);
    g_object_ref_sink(menu);
    gtk_menu_attach_to_widget(GTK_MENU(menu), view, nullptr);

    // Runs modally: a loop of its own until the menu goes down. The end is
    // taken on the next turn, after a chosen row's activation has run.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    const gulong deactivated = g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell*, gpointer data) {
                                                    g_idle_add(
                                                        [](gpointer l) -> gboolean {
                                                            g_main_loop_quit(static_cast<GMainLoop*>(l));
                                                            return G_SOURCE_REMOVE;
                                                        },
                                                        data);
                                                }),
                                                loop);
    const GdkRectangle at{static_cast<int>(x), static_cast<int>(y), 1, 1};
    // The press that asked for the menu reached the page, not GTK: a press
    // on the view stands in for it, so the menu takes the pointer as a menu
    // opened by a click does.
    GdkEvent* trigger = gtk_get_current_event();
    if (!trigger) {
        trigger = gdk_event_new(GDK_BUTTON_PRESS);
        trigger->button.window = GDK_WINDOW(g_object_ref(window));
        trigger->button.time = GDK_CURRENT_TIME;
        trigger->button.button = 1;
        trigger->button.x = x;
        trigger->button.y = y;
        if (GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window)))
            gdk_event_set_device(trigger, gdk_seat_get_pointer(seat));
    }
    gtk_menu_popup_at_rect(GTK_MENU(menu), window, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);
    if (gtk_widget_get_visible(menu)) {
        showing = true;
        g_main_loop_run(loop);
        showing = false;
    }
    g_signal_handler_disconnect(menu, deactivated);
    g_main_loop_unref(loop);
    gtk_menu_detach(GTK_MENU(menu));
    gtk_widget_destroy(menu);
    g_object_unref(menu);

    if (chosen < 0 || static_cast<std::size_t>(chosen) >= ids.size()) return std::nullopt;
    return ids[static_cast<std::size_t>(chosen)];
}

void register_popup_bodies(ipc::Registry& registry, PopupNeeds needs) {
    registry.add("popup_menu", [needs](ipc::Invocation& inv) -> ipc::Answer {
        // The table declares the rows as a record; they are read here, and a
        // bad one refuses the call as every other argument does.
        const json::Value* raw = inv.argument("entries");
        static const json::Value missing = json::Value::null();
        auto entries = app::read_menu_entries(raw ? *raw : missing);
        if (!entries) {
            return ipc::Answer::refusal(
                fmt::format("invalid args `entries` for command `popup_menu`: {}", entries.error().message()));
        }
        const double x = inv.argument("x") ? json::read_f64(*inv.argument("x")).value_or(0) : 0;
        const double y = inv.argument("y") ? json::read_f64(*inv.argument("y")).value_or(0) : 0;

        auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
        auto got = answer->get_future();
        needs.post([needs, answer, label = std::string(inv.label()), rows = std::move(*entries), x, y] {
            // Only the window in front puts a menu up.
            answer->set_value(pop_up(needs.focused_view(label), rows, x, y));
        });
        // A job dropped unrun (the loop ended) answers as a dismissed menu.
        std::optional<std::string> id;
        try {
            id = got.get();
        } catch (const std::future_error&) {
            id.reset();
        }
        return id ? ipc::Answer::value(json::Out(*id)) : ipc::Answer::null();
    });
    registry.add("popup_job_menu", [needs](ipc::Invocation& inv) -> ipc::Answer {
        auto jobs = inv.state<app::JobsService>("jobs");
        if (!jobs) return jobs.error();
        std::optional<std::int64_t> job;
        if (const json::Value* v = inv.argument("job")) {
            if (auto id = json::read_i64(*v)) job = *id;
        }
        const double x = inv.argument("x") ? json::read_f64(*inv.argument("x")).value_or(0) : 0;
        const double y = inv.argument("y") ? json::read_f64(*inv.argument("y")).value_or(0) : 0;
        auto& rosters = (*jobs)->rosters;
        // A right-click selects the row under the pointer, whatever the page
        // said before, and the menu bar's Job items follow it.
        if (job) jobs::select_job(rosters, JobId{*job}, (*jobs)->job_menu);
        std::vector<app::MenuEntry> entries;
        for (const auto& act : jobs::job_acts(rosters.offered()))
            entries.push_back({app::MenuItem{act.id, act.text, act.enabled, {}, {}, {}}});

        auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
        auto got = answer->get_future();
        needs.post([needs, answer, rows = std::move(entries), x, y] {
            GtkWidget* view = needs.window_view ? needs.window_view("main") : nullptr;
            answer->set_value(view ? pop_up(view, rows, x, y) : std::nullopt);
        });
        std::optional<std::string> id;
        try {
            id = got.get();
        } catch (const std::future_error&) {
            id.reset();
        }
        // A press acts on what the selected row offers when it is handled,
        // whichever item it was, as a press in the menu bar does.
        if (id && jobs::is_job_act(*id)) {
            if (needs.bring_forward) needs.bring_forward();
            auto events = inv.state<ipc::Events>("events");
            if (auto offer = rosters.offered(); offer && events)
                (*events)->emit(ipc::event::ActOnTheSelectedJob{.act = jobs::to_wire(*offer)});
        }
        return ipc::Answer::null();
    });
}

}  // namespace zev::shell
