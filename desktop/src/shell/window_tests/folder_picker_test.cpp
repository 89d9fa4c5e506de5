// The folder picker on a virtual display: asked from a worker thread, the
// chooser opens on the main thread in folder mode with several folders
// allowed; choosing answers the folder, cancelling answers dismissed.
#include "desktop/src/shell/folder_picker.hpp"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "desktop/src/shell/window_tests/support/file_chooser.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::shell {
namespace ZEV_TEST_FILE {

// Runs pick() on a worker while the main loop prepares the chooser once it
// shows and then answers it once it is `ready`.
scan::Picked pick_answering(std::function<void(GtkWidget*)> prepare, std::function<bool(GtkWidget*)> ready,
                            std::function<void(GtkWidget*)> answer) {
    GtkFolderPicker picker([](std::function<void()> job) {
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            +[](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(job)),
            +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    });
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::optional<scan::Picked> picked;
    std::thread worker([&] {
        picked = picker.pick();
        g_idle_add(
            +[](gpointer l) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(l));
                return G_SOURCE_REMOVE;
            },
            loop);
    });
    // First the chooser is prepared; the answer follows once it is ready
    // (looked at every 100 ms, for at most a minute).
    struct Answering {
        std::function<void(GtkWidget*)> prepare;
        std::function<bool(GtkWidget*)> ready;
        std::function<void(GtkWidget*)> answer;
        int ticks_since_seen = -1;
    } answering{std::move(prepare), std::move(ready), std::move(answer)};
    const guint watch = g_timeout_add(
        100,
        +[](gpointer data) -> gboolean {
            auto& a = *static_cast<Answering*>(data);
            GtkWidget* chooser = testing::open_chooser();
            if (!chooser || !a.answer) return G_SOURCE_CONTINUE;
            if (a.ticks_since_seen < 0) a.prepare(chooser);
            if (++a.ticks_since_seen < 600 && !a.ready(chooser)) return G_SOURCE_CONTINUE;
            a.answer(chooser);
            a.answer = nullptr;
            return G_SOURCE_CONTINUE;
        },
        &answering);
    g_main_loop_run(loop);
    worker.join();
    g_source_remove(watch);
    g_main_loop_unref(loop);
    return *picked;
}

TEST(FolderPicker, AnswersTheChosenFolderOrDismissed) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    fs::testing::TempDir dir;
    const std::filesystem::path day = dir.path() / "Day 1";
    std::filesystem::create_directory(day);

    auto chosen = pick_answering(
        [&](GtkWidget* chooser) {
            EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
            EXPECT_TRUE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(chooser)));
            EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)),
                         "Choose the folders this job's photos were exported to.");
            gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), day.c_str());
        },
        [&](GtkWidget* chooser) { return testing::chooses_only(chooser, day); },
        [](GtkWidget* chooser) { gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT); });
    EXPECT_EQ(chosen.kind, scan::Picked::Kind::paths);
    ASSERT_EQ(chosen.paths.size(), 1u);
    EXPECT_EQ(chosen.paths[0], day);

    auto dismissed =
        pick_answering([](GtkWidget*) {}, [](GtkWidget*) { return true; },
                       [](GtkWidget* chooser) { gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL); });
    EXPECT_EQ(dismissed.kind, scan::Picked::Kind::dismissed);
    EXPECT_TRUE(dismissed.paths.empty());
}

}  // namespace
}  // namespace zev::shell
