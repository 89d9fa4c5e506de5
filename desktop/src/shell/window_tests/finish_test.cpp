// Finishing a job from its page in WebKitGTK against the loopback platform
// and relay, through the real back end and a private keyring: once the
// picture day is scanned and matched, Write Codes from the finish bar's menu
// asks its question, shows its progress and its outcome, and leaves each
// photo carrying its subjects' access codes with the bar offering the
// upload; Reset from the same menu puts every photo back as it was.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "desktop/src/photo/carried.hpp"
#include "desktop/src/shell/shell.hpp"
#include "desktop/src/shell/window_tests/support/menu_on_screen.hpp"
#include "desktop/src/shell/window_tests/support/page_run.hpp"
#include "desktop/src/shell/window_tests/support/x_press.hpp"
#include "desktop/tests/support/picture_day.hpp"
#include "directory/device/device.hpp"
#include "directory/tests/support/fake_zev.hpp"
#include "provider/tests/support/fake_platform.hpp"
#include "session/keychain/items.hpp"
#include "session/keychain/secret_service.hpp"
#include "session/keychain/tests/support/private_keyring.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::shell {
namespace ZEV_TEST_FILE {

// The page script does the clicking and the test does the judging, joined by posted messages and
// one closing JSON report. A "menu:" message is posted before the arrow is pressed, so the native
// side is already waiting when the GTK menu comes up; a dismissed menu answers null and the script
// asks again. "check:written" has the codes read from the files while they still hold them, before
// the reset step starts. The report then lands in page.report, and the test compares it with the
// planned day, the menus it recorded and the bytes it read from the folder beforehand.
constexpr const char* page_hook = R"js(
const consoleErrors = [];
{ const original = console.error; console.error = (...a) => { consoleErrors.push(a.map((x) => String(x) + " " + String(x && x.stack)).join(" ").slice(0, 1500)); original(...a); }; }
window.addEventListener("load", async () => {
  const { post, until, $, $$, text, shot, openTheJob, dropThePhotos } = window.zevSteps(60);
  const face = () => $(".combo .combo-face");
  const line = () => text($(".commit-result .message"));
  // The result line as drawn: its words where they can be seen in the window
  // (inside it, with a size), else null.
  const seen = () => {
    const m = $(".commit-result .message");
    if (!m) return null;
    const r = m.getBoundingClientRect();
    const at = document.elementFromPoint(r.left + Math.min(20, r.width / 2), r.top + r.height / 2);
    return r.width > 0 && r.height > 0 && r.top >= 0 && r.bottom <= window.innerHeight && at && m.contains(at) ? text(m) : null;
  };
  // Every message line the commit shows, in order, as it changes.
  const lines = [];
  new MutationObserver(() => {
    const t = line();
    if (t && lines[lines.length - 1] !== t) lines.push(t);
  }).observe(document.body, { subtree: true, childList: true, characterData: true });
  // The answers of the native menus the page puts up, as they come back.
  const menuAnswers = [];
  const fetched = window.fetch;
  window.fetch = async (address, init) => {
    const answer = await fetched(address, init);
    if (String(address).endsWith("/popup_menu")) menuAnswers.push(JSON.parse(await answer.clone().text()));
    return answer;
  };
  // Chooses the menu row `title` from the finish bar's arrow, again while
  // the row is not yet enabled (the plan is being read: the menu is then
  // dismissed), until `opened`.
  const choose = async (title, opened) => {
    for (let n = 0; n < 400; n++) {
      const asked = menuAnswers.length;
      post("menu:" + title);
      await window.zevPress.press($(".combo .combo-arrow"));
      const answered = await until(() => menuAnswers.length > asked && { chosen: menuAnswers[asked] });
      if (!answered) return null;
      if (answered.chosen !== null) return await until(opened);
    }
    return null;
  };
  const out = {};
  try {
    await openTheJob();
    post("step:scan");
    dropThePhotos();
    await until(() => !$(".scanband") && face());
    out.before = face().getAttribute("aria-label");

    post("step:write");
    const question = await choose("Write Codes into Photos…", () => $("dialog[open] #commit-question") && $("dialog[open]"));
    out.question = text(question.querySelector("h2"));
    out.questionSays = text(question.querySelector("#commit-question-says"));
    await shot("finish-write-question");
    await window.zevPress.press(question.querySelector("button.primary"));
    out.done = await until(() => { const t = line(); return t && t.includes("now carr") && t; });
    out.progress = lines.filter((t) => t.startsWith("Writing ") || t === "Preparing…");
    out.spoken = await until(() => { const t = text($(".live[role=status]")); return t && t.includes("now carr") && t; });
    post("check:written");
    out.after = (await until(() => { const l = face()?.getAttribute("aria-label"); return l && l.startsWith("Upload to") && l; }));
    out.faceClass = $(".combo").className;
    out.writtenSeen = seen();
    await shot("finish-written");

    post("step:reset");
    lines.length = 0;
    const reset = await choose("Reset Photos…", () => $("dialog[open] #reset-question") && $("dialog[open]"));
    out.resetQuestion = text(reset.querySelector("h2"));
    await window.zevPress.press(reset.querySelector("button.destructive"));
    out.resetDone = await until(() => { const t = line(); return t && t.startsWith("Reset ") && t; });
    out.resetProgress = lines.filter((t) => t.startsWith("Resetting "));
    out.resetSeen = seen();
    await shot("finish-reset");
  } catch (e) {
    out.fault = String(e) + " " + (e && e.stack);
    out.errors = consoleErrors.slice(0, 3);
  }
  out.lines = lines;
  // The page at rest once its last step has answered.
  await window.zevPress.settle();
  post(JSON.stringify(out));
});
)js";

// Every label's text under `widget`, in order.
void label_texts(GtkWidget* widget, std::vector<std::string>& out) {
    // gtk_label_get_text gives the words as displayed, without mnemonic underscores or markup, so
    // they can be compared with a plain title. The pointer belongs to the label, hence the copy
    // into a string.
    if (GTK_IS_LABEL(widget)) out.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
    // A plain label is no container, so the walk ends here for it. Children are visited depth
    // first, and the first text found is what choose_when_up takes as the row's title.
    if (!GTK_IS_CONTAINER(widget)) return;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c; c = c->next) label_texts(GTK_WIDGET(c->data), out);
    // The list is a fresh copy owned by this call, but the widgets in it still belong to the
    // container: only the list is freed.
    g_list_free(children);
}

// Once a menu is up: the row titled `title` is chosen when it is enabled,
// with the menu's rows (their texts, whether enabled) kept under the title;
// otherwise the menu is dismissed.
void choose_when_up(std::string title, nlohmann::json& seen) {
    // The title moves into the callback, which runs later, when the menu shows. The record is held
    // by reference and has to outlive that moment; the test's menus does, as it is declared before
    // run() and read after it.
    testing::when_menu_is_up([title = std::move(title), &seen](GtkMenuShell* menu) {
        nlohmann::json rows = nlohmann::json::array();
        GtkWidget* chosen = nullptr;
        GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
        for (GList* c = children; c; c = c->next) {
            auto* row = GTK_WIDGET(c->data);
            std::vector<std::string> texts;
            label_texts(row, texts);
            // An item without a label, as a separator is, gets no entry, so sizes and indices in
            // the record count titled rows only.
            if (texts.empty()) continue;
            rows.push_back({{"texts", texts}, {"enabled", static_cast<bool>(gtk_widget_get_sensitive(row))}});
            // Tries pile up across menus, a disabled row as "Reset Photos… (disabled)", and are
            // there for the failure output. The first push turns the missing value into an array.
            seen["tries"].push_back(texts.front() + (gtk_widget_get_sensitive(row) ? "" : " (disabled)"));
            // The loop goes on after a match, so that the record also holds the rows below the
            // chosen one.
            if (texts.front() == title && gtk_widget_get_sensitive(row)) chosen = row;
        }
        g_list_free(children);
        if (chosen) {
            // Kept only for the menu the row is chosen from. A title that was never enabled leaves
            // no entry, and reading it later gives null with size 0.
            seen[title] = rows;
            // Pressed with the pointer, as a person chooses it.
            testing::press_widget(chosen, [menu, title](bool pressed) {
                if (pressed) return;
                ADD_FAILURE() << "the menu row " << title << " could not be pressed";
                // The page is waiting for this menu's answer, so after a failed press the menu
                // still has to be taken down.
                gtk_menu_shell_cancel(menu);
            });
        } else {
            // A row that is disabled or absent ends here. The page gets null as its answer and
            // asks for the menu again, up to 400 times.
            gtk_menu_shell_cancel(menu);
        }
    });
}

// Binary mode and stream buffer iterators keep each byte, whitespace included, which the
// comparison after the reset needs. A file that cannot be opened reads as empty.
std::vector<std::uint8_t> read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What each JPEG of the folder carries, by file name.
std::map<std::string, photo::Carried> carried_in(const std::filesystem::path& folder) {
    std::map<std::string, photo::Carried> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // The comparison is case-sensitive: "a.JPG" is read, while "a.jpg" and "a.PNG" are passed
        // over.
        if (entry.path().extension() != ".JPG") continue;
        // Keyed by the bare file name, so that a result can be looked up with the file name of a
        // planned photo.
        out[entry.path().filename().string()] = photo::carried::in_jpeg_header(read_all(entry.path()), "CODE=");
    }
    return out;
}

TEST(FinishBar, WritesCodesWithProgressOffersUploadAndResets) {
    // Declared first and so destroyed last, after the fakes and the data folder.
    keychain::testing::PrivateKeyring keyring;
    const testing::PictureDay day = testing::plan_day({.seed = 5, .subjects = 24, .photos = 96});
    const std::int64_t job = day.job.value;
    fs::testing::TempDir data;
    const auto photos = data.path() / "Picture Day";
    testing::write_day(day, data.path() / "elsewhere", photos);
    // The raw photo is left out: only JPEGs and PNGs can carry codes.
    for (const auto& photo : day.photos)
        if (photo.kind == testing::DayPhoto::Kind::tiff) std::filesystem::remove(photos / photo.file);
    // Taken after the raw photos are removed and before the app runs. It covers whatever is left
    // in the folder, not only JPEGs, so a change to any of those files shows at the end.
    std::map<std::string, std::vector<std::uint8_t>> originals;
    for (const auto& entry : std::filesystem::directory_iterator(photos))
        originals[entry.path().filename().string()] = read_all(entry.path());

    provider::testing::FakePlatform platform;
    testing::offer_day(platform, day);
    // Every subject's access code on the platform.
    platform.edit([&](provider::testing::FakeStudio& studio) {
        // Raised before each use, so the first password gets id 101, the next 102.
        std::int64_t id = 100;
        for (const auto& [subject, code] : day.access_codes)
            studio.passwords.push_back({++id, job, code, subject.value});
    });

    directory_testing::FakeZev relay;
    testing::serve_day_logs(relay, day);
    ASSERT_TRUE(testing::file_device_key());
    // Needs the addresses of both fakes, so it follows their construction, and it comes before
    // run().
    testing::use_loopback(data.path(), platform.base(), relay.base());

    TestNeeds hooks;
    testing::add_day_scripts(hooks, job, photos);
    // The script reads window.zevSteps and window.zevPress only inside its load handler, so they
    // need not exist yet when the script itself is evaluated.
    hooks.page_scripts.push_back(page_hook);
    testing::PageRun page;
    nlohmann::json menus = nlohmann::json::object();
    std::map<std::string, photo::Carried> written;
    // Answers true for the two kinds of message handled here and false for the rest, such as
    // "step:scan" and the closing report.
    page.answer = [&](App&, const std::string& message) {
        if (message.starts_with("menu:")) {
            // Drops the five characters of "menu:", so "menu:Reset Photos…" becomes "Reset
            // Photos…". The same words serve as the row to look for and as the key in menus.
            choose_when_up(message.substr(5), menus);
            return true;
        }
        if (message == "check:written") {
            // Read during the run, since the reset that follows takes the codes out again and
            // nothing would be left to look at after run().
            written = carried_in(photos);
            return true;
        }
        return false;
    };
    page.on_timeout = [] {
        if (GtkWidget* menu = testing::menu_on_screen()) gtk_menu_shell_cancel(GTK_MENU_SHELL(menu));
    };
    testing::watch_page(hooks, page, 200);
    testing::BusyWatch busy;
    testing::answer_presses(hooks, &busy);

    // The callbacks hold references to menus, written and photos, which is why these are locals of
    // the test that live past this call.
    EXPECT_EQ(run(std::move(hooks)), 0);
    EXPECT_EQ(busy.findings(), std::vector<std::string>{});
    const nlohmann::json& report = page.report;
    // Only an expectation, so that the last step and the menus are printed before the missing
    // report stops the test below.
    EXPECT_FALSE(page.timed_out) << "the page stopped answering after the step " << page.last_step
                                 << "\nmenus: " << menus.dump();
    ASSERT_FALSE(report.is_null());
    SCOPED_TRACE(report.dump(1) + "\nmenus: " + menus.dump());
    // The script sets a fault when a step throws. The values of later steps are then missing, and
    // comparing them would only bury the cause.
    ASSERT_FALSE(report.contains("fault"));

    // Matched, the job is ready to upload; the menu offers the write.
    EXPECT_EQ(report["before"], "Upload to GotPhoto…");
    const nlohmann::json& write_menu = menus["Write Codes into Photos…"];
    // Also stops the test when the row was never chosen: the entry is then null, its size 0, and
    // the indexing below would have nothing to read.
    ASSERT_EQ(write_menu.size(), 2u);
    EXPECT_EQ(write_menu[0]["texts"], nlohmann::json::array({"Write Codes into Photos…"}));
    EXPECT_EQ(write_menu[1]["texts"], nlohmann::json::array({"Reset Photos…"}));
    EXPECT_FALSE(write_menu[1]["enabled"].get<bool>()) << "nothing written yet to reset";

    // The question counts the files; the outcome counts what was written.
    std::smatch asked;
    const std::string question = report["question"].get<std::string>();
    ASSERT_TRUE(std::regex_match(
        question, asked, std::regex(R"(Write access codes into (\d+) physical files across the attached folders\?)")))
        << question;
    // The number comes from the question itself, and the outcome, the progress lines and the reset
    // texts are held to it. If the question says 60, each of them has to say 60.
    const int count = std::stoi(asked[1]);
    EXPECT_GT(count, 10);
    EXPECT_EQ(report["questionSays"],
              "Zev keeps a copy of each photo's metadata on this computer, so you can undo the changes.");
    EXPECT_EQ(report["done"], std::to_string(count) + " photos now carry their access codes.");
    // The outcome is drawn where it can be read, not only put in the page.
    EXPECT_EQ(report["writtenSeen"], report["done"]);
    // Only the beginning is compared, as the live region may hold more words after the outcome.
    EXPECT_TRUE(report["spoken"].get<std::string>().starts_with("Oak Primary. " + std::to_string(count) +
                                                                " photos now carry their access codes."))
        << report["spoken"];

    // Progress 1..of, rising, ending at all of them.
    const auto& progress = report["progress"];
    ASSERT_FALSE(progress.empty());
    // Starting at 0 makes the first number at least 1. Lines such as 3, 7, 12 pass, while 3, 3 or
    // 7, 5 fail. Gaps are allowed because the page records what it catches on screen, not each
    // file written.
    int last = 0;
    for (const auto& step : progress) {
        const std::string text = step.get<std::string>();
        if (text == "Preparing…") continue;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(text, m, std::regex(R"(Writing (\d+) of (\d+)…)"))) << text;
        EXPECT_GT(std::stoi(m[1]), last);
        EXPECT_EQ(std::stoi(m[2]), count);
        last = std::stoi(m[1]);
    }
    // Had the page shown nothing but "Preparing…", the loop would have skipped each line and left
    // this at 0.
    EXPECT_GT(last, 0);

    // Each photo filed to named subjects carries exactly their codes.
    ASSERT_FALSE(written.empty());
    int coded = 0;
    for (const auto& photo : day.photos) {
        if (photo.kind != testing::DayPhoto::Kind::jpeg || photo.expected.is != testing::Filing::Is::subjects ||
            photo.in_band)
            continue;
        photo::CodeSet codes;
        bool all_issued = true;
        for (const SubjectId subject : photo.expected.subjects) {
            const auto code = day.access_codes.find(subject);
            // One subject without an issued code rules the whole photo out of the comparison,
            // instead of comparing it with part of its codes.
            if (code == day.access_codes.end()) {
                all_issued = false;
                break;
            }
            // Codes are expected in lower case whatever case they were issued in: "AB12" is looked
            // for as "ab12". The cast to unsigned char is needed because tolower is undefined for
            // negative values.
            std::string lower = code->second;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            codes.insert(lower);
        }
        if (!all_issued) continue;
        ++coded;
        EXPECT_EQ(written[photo.file], photo::Carried::of(codes)) << photo.file;
    }
    // Guards against a day on which the filters above leave too few photos for the comparison to
    // mean much.
    EXPECT_GT(coded, 10);

    // Written, the bar offers the upload.
    EXPECT_EQ(report["after"], "Upload to GotPhoto…");
    // The class string is compared whole, so an added class or another order of the same classes
    // fails too.
    EXPECT_EQ(report["faceClass"], "combo accent ready");

    // Reset through the bar: every file holds its bytes again.
    const nlohmann::json& reset_menu = menus["Reset Photos…"];
    // This menu was recorded on the try in which the reset row was enabled, which is after the
    // write.
    ASSERT_EQ(reset_menu.size(), 2u);
    EXPECT_TRUE(reset_menu[0]["enabled"].get<bool>()) << "written again once more";
    EXPECT_EQ(report["resetQuestion"], "Reset " + std::to_string(count) + " photos to their previous state?");
    EXPECT_EQ(report["resetDone"], "Reset " + std::to_string(count) + " photos.");
    EXPECT_EQ(report["resetSeen"], report["resetDone"]);
    // A file that has gone missing reads as empty and fails as well. Files added to the folder are
    // not noticed, as the loop goes by the names recorded before the run.
    for (const auto& [name, bytes] : originals) EXPECT_EQ(read_all(photos / name), bytes) << name;
}

}  // namespace
}  // namespace zev::shell
