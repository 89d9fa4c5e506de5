// A plain WebKitGTK window, as small as one can be written: the yardstick
// scripts/bench-compare times the application's start-up against. It opens
// one window of the main window's size with a web view on the default web
// context and default settings but one: it is drawn as the application's
// windows are (by the web process, without GL compositing), so the two
// starts do the same drawing work. It loads the address given, or a short
// page of text.
//   zev-bench-plain-window [URL]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* page = R"(<!doctype html><html><head><meta charset="utf-8"><title>Plain</title></head>
<body style="font-family: sans-serif; margin: 48px"><h1>A plain window</h1>
<p>Text that a first paint shows, in the window's default font.</p>
<button>A button</button></body></html>)";

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1180, 800);
    gtk_window_set_title(GTK_WINDOW(window), "Plain");
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    if (argc > 1)
        webkit_web_view_load_uri(view, argv[1]);
    else
        webkit_web_view_load_html(view, page, nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
