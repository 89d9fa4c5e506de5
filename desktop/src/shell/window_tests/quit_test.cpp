// Quitting while uploads run: closing the main window asks first, once, and
// "Quit" ends the application. One run of the shell per test executable.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "desktop/src/shell/shell.hpp"
#include "store/fs/tests/support/temp_dir.hpp"
#include "desktop/src/shell/window_tests/support/welcome_seen.hpp"

namespace zev::shell {
namespace ZEV_TEST_FILE {

// Uploads running, as the upload subsystem would report them.
struct Uploading final : Busy {
    bool uploading() const override { return true; }
    bool begin_asking() override { return !std::exchange(asking, true); }
    void end_asking() override { asking = false; }
    bool asking = false;
};

// The quit question on screen: its message, and a press of one of its buttons.
GtkWidget* quit_question() {
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) found = GTK_WIDGET(w->data);
    }
    g_list_free(windows);
    return found;
}

TEST(WindowQuit, ClosingTheMainWindowWhileUploadingAsksBeforeQuitting) {
    fs::testing::TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    testing::welcome_seen(data.path());
    auto uploading = std::make_shared<Uploading>();
    int questions_seen = 0;
    std::string message;

    TestNeeds hooks;
    hooks.after_setup = [&](App& app) {
        app.state().manage<Busy>(uploading);
        app.close_window("main");
        // Asking to quit again while the question is up asks nothing more.
        app.quit_unless_kept_uploading();
        g_timeout_add(
            200,
            +[](gpointer data) -> gboolean {
                auto& [seen, text] = *static_cast<std::pair<int*, std::string*>*>(data);
                GtkWidget* dialog = quit_question();
                if (!dialog) return G_SOURCE_CONTINUE;
                ++*seen;
                gchar* said = nullptr;
                g_object_get(dialog, "text", &said, nullptr);
                *text = said ? said : "";
                g_free(said);
                gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
                return G_SOURCE_REMOVE;
            },
            new std::pair<int*, std::string*>(&questions_seen, &message));
    };
    EXPECT_EQ(run(std::move(hooks)), 0);
    EXPECT_EQ(questions_seen, 1);
    EXPECT_EQ(message, "Photos are still uploading.");
    EXPECT_FALSE(uploading->asking);
}

}  // namespace
}  // namespace zev::shell
