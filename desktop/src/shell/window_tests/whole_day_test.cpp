// The whole picture day through the real program, driven from outside over
// WebDriver as a photographer would: sign in, find the job, download its
// names and the phones' logs, drop the photo folder and scan, read the
// calibration panel, move a photo to another name and back, write the codes
// (the finish bar's native menu answered from the keyboard), upload through
// the upload sheet and see the job's upload end; then quit, start again and
// find the same state. Every press and key goes through the X server at its
// place on the screen, under the busy watch. Pictures of each step go to
// ZEV_SCREENS_DIR when it is set.

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/src/shell/window_tests/support/busy_watch.hpp"
#include "desktop/src/shell/window_tests/support/page_run.hpp"
#include "desktop/src/shell/window_tests/support/webdriver.hpp"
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

// Each step is the body of an async script: the page helpers, then
// `job`, `photos` and the driver's callback from its arguments. A step
// presses as a person does, through the X server: `await press(find)` hands
// the driver the middle of the element `find` is (or answers, asked again on
// each frame) once it rests in view and is what the page has at that point,
// and `await pressKeys(names)` the keys to type (xdotool's names); the test
// presses there and runs `resume_step`, which hands the driver the step's
// next ask or its answer. A press goes on once the page has heard it, on the
// element aimed at; the shared helpers press the same way (`window.zevPress`).
std::string step(const std::string& body) {
    return std::string(testing::steps_script) + R"js(
const [job, photos, done] = arguments;
window.__JOB__ = job;
const { until, $, $$, type, text, record, frames, drawnInView, walkList, drawsTheSheet, unfoldCalibration } =
  window.zevSteps(100);
const row = () => $(`.job[data-job="${job}"]`);
window.__zevDay = { answer: done, resume: null };
const handOver = (v) => { const day = window.__zevDay, answer = day.answer; day.answer = null; answer(v); };
const ask = (what) => new Promise((resume) => { window.__zevDay.resume = resume; handOver(what); });
const named = (el) => el ? el.outerHTML.slice(0, 120) : "nothing";
// What `until(f)` answers, or a fault naming what never came.
const sure = async (f, what) => {
  const v = await until(f);
  if (!v) throw new Error(what);
  return v;
};
// The element `find` names and the middle of its box, once it is in the
// page and in view, its box the same on two frames in a row and the page's
// element at its middle it or one inside it: a list drawn afresh moves its
// rows, or puts new ones in their place, and a panel that fills in later
// pushes its buttons down. Scrolled into view while it is not there.
// Whether an animation or transition of `el` or of a box around it is still
// to run its course: a sheet that drops in can hold its box for two frames
// before its animation starts on a loaded machine, then move under the press.
const moving = (el) => document.getAnimations().some((a) => {
  const target = a.effect?.target;
  if (!target || !(target === el || target.contains(el))) return false;
  if (!(a.pending || a.playState === "running")) return false;
  return Number.isFinite(a.effect.getComputedTiming().endTime);
});
const aim = async (find) => {
  const look = typeof find === "function" ? find : () => find;
  const same = (a, b) => a.left === b.left && a.top === b.top && a.width === b.width && a.height === b.height;
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  const bound = performance.now() + 100000;
  let was = null, box = null, why = "it was never there";
  while (performance.now() < bound) {
    const el = look();
    if (!el || !el.isConnected) {
      why = el ? "it was taken out of the page: " + named(el) : "it was never there";
      was = null;
    } else {
      const r = el.getBoundingClientRect();
      const x = r.left + r.width / 2, y = r.top + r.height / 2;
      const hit = r.width >= 1 && r.height >= 1 ? document.elementFromPoint(x, y) : null;
      const there = hit !== null && (hit === el || el.contains(hit));
      if (there && was === el && same(box, r) && !moving(el)) return { el, x, y };
      if (!there) {
        why = named(el) + (hit ? " is under " + named(hit) : " is not in view");
        el.scrollIntoView({ block: "nearest", inline: "nearest" });
      } else {
        why = named(el) + (moving(el) ? " was still being moved by an animation" : " kept moving");
      }
      was = el;
      box = r;
    }
    await frame();
  }
  throw new Error("the element to press did not come to rest in view: " + why);
};
const press = async (find) => {
  const { el, x, y } = await aim(find);
  let heard = null;
  const down = (e) => { if (!heard && e.button === 0) heard = { on: e.target, inside: e.target === el || el.contains(e.target) }; };
  window.addEventListener("mousedown", down, true);
  try {
    await ask({ press: { x, y } });
    if (!(await until(() => heard, 60))) throw new Error("the press on " + named(el) + " never reached the page");
    if (!heard.inside) throw new Error("the press on " + named(el) + " landed on " + named(heard.on));
  } finally {
    window.removeEventListener("mousedown", down, true);
  }
};
const pressKeys = async (names) => {
  let heard = 0;
  const down = () => { heard += 1; };
  window.addEventListener("keydown", down, true);
  try {
    await ask({ keys: names });
    const typed = names.split(" ").filter((n) => n !== "").length;
    if (!(await until(() => heard >= typed, 60))) throw new Error("the keys " + names + " never reached the page");
  } finally {
    window.removeEventListener("keydown", down, true);
  }
};
window.zevPress = { press, keys: pressKeys };
(async () => {
)js" + body +
           R"js(
})().then(handOver, (e) => handOver({ fault: String(e) + " " + String(e && e.stack) }));
)js";
}

// Goes on with the step whose press or keys were answered.
constexpr const char* resume_step = R"js(
const day = window.__zevDay, resume = day.resume;
day.answer = arguments[arguments.length - 1];
day.resume = null;
resume();
)js";

// Where the page's origin is on the screen: the page is told to note the
// next place the pointer moves to (`listen_for_pointer`), the pointer is
// moved to a place inside it, and the page answers where it saw the pointer
// (`pointer_seen`).
constexpr const char* listen_for_pointer = R"js(
const done = arguments[arguments.length - 1];
window.__zevPointer = null;
const seen = (e) => {
  window.removeEventListener("mousemove", seen, true);
  window.__zevPointer = { x: e.clientX, y: e.clientY };
};
window.addEventListener("mousemove", seen, true);
// The page's middle, in the screen's coordinates as the page has them.
done({ x: Math.round(window.screenX + window.outerWidth / 2),
       y: Math.round(window.screenY + window.outerHeight - window.innerHeight / 2) });
)js";
constexpr const char* pointer_seen = R"js(
const done = arguments[arguments.length - 1];
const { until } = window.zevSteps(30);
until(() => window.__zevPointer).then((p) => done(p ?? { unseen: true }));
)js";

// Runs xdotool with `args`; whether it ended well.
bool xdotool(const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>("xdotool")};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Where the pointer is on the screen.
struct Pointer {
    int x = -1, y = -1;
};
Pointer pointer() {
    Pointer at;
    if (FILE* out = ::popen("xdotool getmouselocation --shell 2>/dev/null", "r")) {
        char line[128];
        while (std::fgets(line, sizeof line, out)) {
            std::sscanf(line, "X=%d", &at.x);
            std::sscanf(line, "Y=%d", &at.y);
        }
        ::pclose(out);
    }
    return at;
}
std::pair<int, int> pointer_at() {
    const Pointer at = pointer();
    return {at.x, at.y};
}

// xdotool's words that move the pointer to (`x`, `y`) and wait until it is
// there; none when it is there already, since xdotool would wait for a move
// that never comes.
std::vector<std::string> move_to(int x, int y) {
    if (pointer_at() == std::pair{x, y}) return {};
    return {"mousemove", "--sync", std::to_string(x), std::to_string(y)};
}

// Whether a pop-up menu is on the screen: a viewable window of a menu's
// type among the screen's top windows (the program is another process: its
// menus are found through the X server).
bool menu_is_up() {
    FILE* list = ::popen("xwininfo -root -children 2>/dev/null", "r");
    if (!list) return false;
    std::vector<std::string> windows;
    char line[512];
    while (std::fgets(line, sizeof line, list)) {
        const std::string_view l(line);
        const auto at = l.find("0x");
        if (at == std::string_view::npos || l.find_first_not_of(' ') != at) continue;
        windows.emplace_back(l.substr(at, l.find(' ', at) - at));
    }
    ::pclose(list);
    for (const std::string& w : windows) {
        const std::string ask = "xwininfo -id " + w + " 2>/dev/null | grep -q 'Map State: IsViewable' && xprop -id " +
                                w + " _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q '_MENU'";
        if (std::system(ask.c_str()) == 0) return true;
    }
    return false;
}

// The X server's word of each window put on the screen and of each property
// set on the root window, read line by line from an xev watching the root.
class ScreenEvents {
public:
    ScreenEvents() {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for xev");
        posix_spawn_file_actions_t acts;
        posix_spawn_file_actions_init(&acts);
        posix_spawn_file_actions_adddup2(&acts, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&acts, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>("xev"),
                        const_cast<char*>("-root"),
                        const_cast<char*>("-event"),
                        const_cast<char*>("substructure"),
                        const_cast<char*>("-event"),
                        const_cast<char*>("property"),
                        nullptr};
        const int spawned = ::posix_spawnp(&pid_, "xev", &acts, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&acts);
        ::close(out[1]);
        from_ = out[0];
        if (spawned != 0) {
            ::close(from_);
            throw std::runtime_error("xev could not be started");
        }
    }
    ~ScreenEvents() {
        ::close(from_);
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    ScreenEvents(const ScreenEvents&) = delete;
    ScreenEvents& operator=(const ScreenEvents&) = delete;

    // The next line xev writes, or nothing when none came by `give_up`.
    std::optional<std::string> line(std::chrono::steady_clock::time_point give_up) {
        while (true) {
            if (const auto end = kept_.find('\n'); end != std::string::npos) {
                std::string line = kept_.substr(0, end);
                kept_.erase(0, end + 1);
                return line;
            }
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now()).count();
            pollfd ready{from_, POLLIN, 0};
            if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) != 1) return std::nullopt;
            char chunk[4096];
            const ssize_t got = ::read(from_, chunk, sizeof chunk);
            if (got <= 0) return std::nullopt;
            kept_.append(chunk, static_cast<std::size_t>(got));
        }
    }

private:
    pid_t pid_ = -1;
    int from_ = -1;
    std::string kept_;
};

// Waits, for at most a minute, until a menu is on the screen: looked for
// once the watch on the screen is seen to hear the server, then again each
// time a window is put on the screen. The watch hears the server once it is
// told of a property set on the root window for it; xev says nothing when it
// starts listening, so the property is set again, at growing gaps, until it
// is told of.
bool menu_comes_up() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    ScreenEvents events;
    bool heard = false;
    std::chrono::milliseconds gap(1);
    while (!heard && std::chrono::steady_clock::now() < give_up) {
        if (std::system("xprop -root -f _ZEV_WATCHING 8s -set _ZEV_WATCHING yes") != 0) return false;
        const auto until = std::min(std::chrono::steady_clock::now() + gap, give_up);
        for (auto line = events.line(until); line && !heard; line = events.line(until))
            heard = line->find("(_ZEV_WATCHING)") != std::string::npos;
        gap = std::min(gap * 2, std::chrono::milliseconds(100));
    }
    if (!heard) return false;
    if (menu_is_up()) return true;
    while (const auto line = events.line(give_up))
        if (line->starts_with("MapNotify") && menu_is_up()) return true;
    return menu_is_up();
}

class Day {
public:
    Day(testing::WebDriver& driver, std::int64_t job, std::string photos, testing::BusyWatch& busy)
        : driver_(driver), job_(job), photos_(std::move(photos)), busy_(busy) {}

    // A new start of the program: its page's place on the screen is found
    // again at its first press.
    void started() { origin_.reset(); }

    // Runs one step, pressing where it asks, and, when pictures are asked
    // for, takes one named `picture` afterwards.
    nlohmann::json run(const std::string& body, const std::string& picture = {}) {
        nlohmann::json out;
        try {
            out = driver_.run(step(body), {job_, photos_});
            while (out.is_object() && (out.contains("press") || out.contains("keys"))) {
                answer(out);
                out = driver_.run(resume_step);
            }
        } catch (const std::exception& e) {
            // Which step it was: its picture's name, and its first line.
            throw std::runtime_error("[" + picture + "]" + body.substr(0, body.find('\n', 1)) + ": " + e.what());
        }
        if (const char* dir = std::getenv("ZEV_SCREENS_DIR"); dir && *dir && !picture.empty()) {
            // The symbols in view are drawn first (each is fetched on its
            // own); one that cannot be drawn holds the picture a few seconds.
            driver_.run(step(R"js(
  await until(() => !$$(".system-symbol > i.blank").some((i) => i.getClientRects().length > 0), 5);
  return {};
)js"),
                        {job_, photos_});
            driver_.picture(std::filesystem::path(dir) / (picture + ".png"));
        }
        return out;
    }

    // Waits until the busy watch has looked at a whole window after the
    // last step.
    void settle() {
        busy_.step("the page's last step");
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        busy_.settle([loop] { g_main_loop_quit(loop); });
        g_main_loop_run(loop);
        g_main_loop_unref(loop);
    }

private:
    // The page's point (0, 0) on the screen: the pointer moved into the
    // page's middle, where the page sees it.
    std::pair<int, int> origin() {
        if (origin_) return *origin_;
        const nlohmann::json guess = driver_.run(listen_for_pointer);
        int x = guess.at("x").get<int>(), y = guess.at("y").get<int>();
        if (pointer_at() == std::pair{x, y}) ++x;
        if (!xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)}))
            throw std::runtime_error("the pointer could not be moved into the page");
        const nlohmann::json seen = driver_.run(pointer_seen);
        if (!seen.contains("x")) throw std::runtime_error("the page never saw the pointer come in");
        origin_ = std::pair{x - static_cast<int>(std::lround(seen.at("x").get<double>())),
                            y - static_cast<int>(std::lround(seen.at("y").get<double>()))};
        return *origin_;
    }

    // Presses, or types the keys, the page asked for in `ask`.
    void answer(const nlohmann::json& ask) {
        const auto [ox, oy] = origin();
        busy_.step(ask.dump());
        if (ask.contains("press")) {
            const int x = ox + static_cast<int>(std::lround(ask["press"].at("x").get<double>()));
            const int y = oy + static_cast<int>(std::lround(ask["press"].at("y").get<double>()));
            std::vector<std::string> args = move_to(x, y);
            args.insert(args.end(), {"mousedown", "1", "mouseup", "1"});
            if (!xdotool(args)) throw std::runtime_error("xdotool failed to press " + ask.dump());
            return;
        }
        // Into the page's top left corner, which holds no control. The window
        // has the keyboard already: the program, the one on the virtual
        // display, gives it to its window as it comes up. The keys are typed
        // without naming a window, which would send them as events the
        // toolkit does not take from a person.
        if (const auto move = move_to(ox + 2, oy + 2); !move.empty() && !xdotool(move))
            throw std::runtime_error("xdotool failed to move the pointer into the page");
        std::vector<std::string> args{"key"};
        std::istringstream each(ask["keys"].get<std::string>());
        for (std::string name; each >> name;) args.push_back(name);
        if (!xdotool(args)) throw std::runtime_error("xdotool failed to type " + ask.dump());
    }

    testing::WebDriver& driver_;
    std::int64_t job_;
    std::string photos_;
    testing::BusyWatch& busy_;
    std::optional<std::pair<int, int>> origin_;
};

constexpr const char* sign_in = R"js(
  type(await until(() => $("#login")), "ann");
  type($("#password"), "pw");
  await press(() => { const b = $("form.door button[type=submit]"); return b && !b.disabled && b; });
  return { listed: Boolean(await until(() => row())) };
)js";

constexpr const char* find_and_download = R"js(
  const field = await until(() => $("#find-a-job"));
  type(field, "Oak");
  // The list once it draws the back end's answer to the find.
  const listed = () => $$(".job[data-job]").map((r) => Number(r.dataset.job)).sort();
  const d = new Date(), pad = (n) => String(n).padStart(2, "0");
  const asked = { query: "Oak", today: `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}` };
  await until(async () => {
    const answer = (await window.__ZEV_IPC__.invoke("jobs", asked)).rows.map((r) => Number(r.id)).sort();
    return JSON.stringify(listed()) === JSON.stringify(answer);
  });
  const found = listed();
  await press(() => row()?.querySelector(".doing button"));
  const ready = Boolean(await until(() => row()?.hasAttribute("data-openable")));
  return { found, ready };
)js";

constexpr const char* open_and_scan = R"js(
  await press(() => row()?.querySelector(".doing button[aria-label^='Open']"));
  await sure(() => $(".dropwell"), "the job never opened on its drop well");
  const dropped = new DataTransfer();
  dropped.setData("text/uri-list", photos);
  window.dispatchEvent(new DragEvent("drop", { dataTransfer: dropped, bubbles: true, cancelable: true }));
  await until(() => $(".scanband"));
  await until(() => !$(".scanband") && !$(".dropwell"));
  await until(() => $$(".frame[data-photo]").length > 0);
  const sheet = await window.__ZEV_IPC__.invoke("photo_sheet", { job });
  return { frames: $$(".frame[data-photo]").length, photos: sheet.photos.photos.length };
)js";

constexpr const char* read_calibration = R"js(
  await until(() => $(".calib") && !$(".calib-row.decoding"));
  await sure(unfoldCalibration, "the calibration section never unfolded");
  return { tally: $$(".calib summary .tally").map(text), cameras: $$(".calib-row").length };
)js";

// Moves a photo filed under one name to another through the inspector's
// Move to sheet, then back again.
constexpr const char* move_and_back = R"js(
  const ipc = window.__ZEV_IPC__;
  const sheet = async () => (await ipc.invoke("photo_sheet", { job })).photos.photos;
  const keys = async (id) => ((await sheet()).find((p) => p.id === id)?.subjects ?? []).map((s) => s.key);
  const list = () => $(".jobpage-list");
  // The grid at rest: it draws the job's sheet as the back end has it now
  // (a move is drawn once the sheet is read again, the tile in its new row
  // and gone from the old one), and every line in its view (the inspector
  // coming up narrows the grid, which lays its lines out again).
  const atRest = async () => drawnInView(list()) && (await drawsTheSheet());
  // Selects the photo `id` by a press on its tile in the row of the name
  // `key`: the row found in the grid, and opened when the tile is among the
  // photos its line leaves out.
  const pick = async (id, key) => {
    await sure(atRest, "the grid never came to draw the job's sheet");
    const rowOf = () => $(`.subject[data-subject="${CSS.escape(key)}"]`);
    const tile = () => rowOf()?.querySelector(`.frame[data-photo="${CSS.escape(id)}"]`);
    if (!rowOf() && !(await walkList(list(), rowOf))) throw new Error(`the grid draws no row of ${key}`);
    if (!tile()) {
      if (!rowOf().querySelector("button.more")) throw new Error(`the row of ${key} draws no tile of ${id}`);
      await press(() => rowOf()?.querySelector("button.more"));
      await sure(tile, `the row of ${key}, opened, never drew ${id}`);
    }
    tile().scrollIntoView({ block: "center" });
    // The grid draws the lines now in view on the turn after the scroll:
    // the tile is pressed where it is drawn then.
    await frames();
    await sure(() => drawnInView(list()), "the grid never drew the lines in view");
    await press(tile);
    await sure(() => text($("#photo-head")) === id.split("/").pop(), `the inspector never showed ${id}`);
  };
  const moveTo = async (id, key, name) => {
    await pick(id, key);
    // Drawn a little after the photo's head.
    await press(() => $$(".inspector .ways button").find((b) => text(b) === "Move to…"));
    const find = await sure(() => $("dialog.moving[open] #move-to-name"), "the Move to sheet never came up");
    await press(find);
    type(find, name);
    await sure(() => $("dialog.moving [role=option][aria-selected=true]"), `no name ${name} was offered`);
    await pressKeys("Return");
    await sure(() => !$("dialog.moving[open]"), "the Move to sheet never went down");
  };
  if (!$("aside.inspector")) await press(() => $('button[aria-label="Inspector"]'));
  await sure(() => $("aside.inspector"), "the inspector never came up");
  await sure(atRest, "the grid never came to draw the job's sheet");
  const rows = $$(".subject[data-subject]");
  const from = rows.find((r) => r.querySelector(".frame[data-photo]"));
  const photo = from.querySelector(".frame[data-photo]").dataset.photo;
  const onto = rows.find((r) => r !== from && !r.querySelector(`.frame[data-photo="${CSS.escape(photo)}"]`));
  const out = { photo, from: from.dataset.subject, to: onto.dataset.subject };
  const fromName = text(from.querySelector(".who .lead"));
  await moveTo(photo, out.from, text(onto.querySelector(".who .lead")));
  out.moved = Boolean(await until(async () => (await keys(photo)).includes(out.to)));
  await moveTo(photo, out.to, fromName);
  out.back = Boolean(await until(async () => { const k = await keys(photo); return k.includes(out.from) && !k.includes(out.to); }));
  return out;
)js";

// Opens the finish bar's native menu with its arrow, once the one asked for
// before is down; the test then answers it from the keyboard. The rows the
// page asks the shell to put up are kept as it asks.
constexpr const char* open_finish_menu = R"js(
  const face = await until(() => $(".combo .combo-face"));
  await until(() => window.__finishMenuDown !== false);
  window.__finishRows = null;
  const fetched = window.fetch;
  window.fetch = (address, init) => {
    if (!String(address).endsWith("/popup_menu")) return fetched(address, init);
    window.fetch = fetched;
    window.__finishRows = JSON.parse(init.body).entries;
    window.__finishMenuDown = false;
    return fetched(address, init).finally(() => { window.__finishMenuDown = true; });
  };
  await press($(".combo .combo-arrow"));
  return { face: face.getAttribute("aria-label") };
)js";

// The rows of the finish bar's menu, once the page has asked for it:
// whether it asked, and whether Write Codes into Photos… is enabled.
constexpr const char* finish_menu_rows = R"js(
  const rows = await until(() => window.__finishRows);
  const write = (rows ?? []).find((r) => r.title === "Write Codes into Photos…");
  return { asked: rows !== null, write: Boolean(write && write.enabled) };
)js";

// Whether the write question came up.
constexpr const char* write_question_up = R"js(
  return { up: Boolean(await until(() => $("dialog[open] #commit-question"))) };
)js";

// Confirms the write question and waits for its outcome.
constexpr const char* write_codes = R"js(
  const question = await until(() => $("dialog[open] #commit-question") && $("dialog[open]"));
  const asked = text(question.querySelector("h2"));
  const watch = record(() => text($(".commit-result .message")) || null);
  await press(question.querySelector("button.primary"));
  const done = await until(() => { const t = text($(".commit-result .message")); return t && t.includes("now carr") && t; });
  const seen = watch.stop();
  const upload = await until(() => { const l = $(".combo .combo-face")?.getAttribute("aria-label"); return l && l.startsWith("Upload to") && l; });
  return { asked, done, upload, writing: seen.filter((t) => t.startsWith("Writing ")) };
)js";

// Opens the viewer on a photo filed under a name, whose codes were just
// written, and waits for its large picture (made now, from the coded file)
// to be the one drawn; closes it again.
constexpr const char* view_a_coded_photo = R"js(
  const row = await until(() => $$(".subject[data-subject]").find((r) => r.querySelector(".frame[data-photo]")));
  row.focus();
  await pressKeys("Return");
  const frame = await sure(() => document.activeElement?.dataset?.photo && document.activeElement,
                           "Return never took the focus into the row's photos");
  await pressKeys("space");
  await sure(() => $("dialog.viewer")?.open === true, "the viewer never opened");
  const shown = await until(() => {
    const img = $(".viewer-stage img.viewer-photo:not(.viewer-under)");
    if (!img) return null;
    if (!img.src.endsWith(".large.jpg")) return { large: false, src: img.src };
    return img.complete && img.naturalWidth > 0 && { large: true, width: img.naturalWidth };
  });
  await pressKeys("Escape");
  await sure(() => $("dialog.viewer")?.open !== true, "the viewer never closed");
  return { photo: frame.dataset.photo, shown: shown ?? null };
)js";

// The finish bar's face words once the page has settled what the job's
// ended upload left: "Uploaded", the changes still to upload, or the photos
// to fix (the face reads "Upload to…" only until the left changes are read).
const std::string settled_face = R"js(
  const faceWords = () => $(".combo .combo-face")?.getAttribute("aria-label") ?? null;
  const settled = () => { const l = faceWords(); return l && (l === "Uploaded" || /^Upload \d+ Changes?…$/.test(l) || / to Fix$/.test(l)) && l; };
)js";

// Opens the upload sheet from the finish bar, uploads, and waits for the
// job's row on the uploads board to end and the face to say where it left
// the job.
const std::string upload = settled_face + R"js(
  const ipc = window.__ZEV_IPC__;
  const faces = record(faceWords);
  await press($(".combo .combo-face"));
  await sure(() => $("dialog.sheet.uploading[open]"), "the upload sheet never came up");
  await until(() => $("dialog.sheet.uploading .up-albums") || $("dialog.sheet.uploading .up-line.refused"));
  const refused = text($("dialog.sheet.uploading .up-line.refused"));
  const act = await until(() => { const b = $(".up-sheet-act"); return b && !b.disabled && b; });
  await press(act);
  await sure(() => !$("dialog.sheet.uploading[open]"), "the upload sheet never went down");
  const row = await until(async () => {
    const shown = await ipc.invoke("uploads", {});
    const r = shown.rows.find((x) => x.job === job);
    return r && ["ended", "stopped", "discarded"].includes(r.standing.standing) && r;
  });
  const face = (await until(settled)) ?? faceWords();
  // Drawn before the picture is taken.
  await frames();
  return { refused, standing: row?.standing?.standing ?? null, face, faces: faces.stop() };
)js";

// After a new start: the session is restored or signed in again, and the
// job opens on its scanned photos without a folder asked for, its face
// saying where its upload left it.
const std::string reopen = settled_face + R"js(
  await until(() => $("#login") || row());
  if (!row()) {
    type($("#login"), "ann");
    type($("#password"), "pw");
    await press(() => { const b = $("form.door button[type=submit]"); return b && !b.disabled && b; });
  }
  await press(() => row()?.querySelector(".doing button[aria-label^='Open']"));
  await until(() => $$(".frame[data-photo]").length > 0);
  const sheet = await window.__ZEV_IPC__.invoke("photo_sheet", { job });
  const shown = await window.__ZEV_IPC__.invoke("uploads", {});
  const up = shown.rows.find((x) => x.job === job);
  const face = (await until(settled)) ?? faceWords();
  await frames();
  return { dropwell: Boolean($(".dropwell")), frames: $$(".frame[data-photo]").length,
           photos: sheet.photos.photos.length, standing: up?.standing?.standing ?? null, face };
)js";

TEST(PictureDay, ThroughTheRealProgramAndAgainAfterARestart) {
    keychain::testing::PrivateKeyring keyring;
    const testing::PictureDay day = testing::plan_day({.seed = 9, .subjects = 24, .photos = 96});
    const std::int64_t job = day.job.value;
    fs::testing::TempDir data;
    const auto photos = data.path() / "Picture Day";
    testing::write_day(day, data.path() / "elsewhere", photos);

    // Raw files cannot carry codes: this folder holds only what can.
    for (const auto& entry : std::filesystem::directory_iterator(photos)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext != ".jpg" && ext != ".jpeg") std::filesystem::remove(entry.path());
    }

    provider::testing::FakePlatform platform;
    testing::offer_day(platform, day);
    // Each subject's access code, the walk-up the platform created, and room
    // for the photos in both accounts the upload reads.
    std::map<std::int64_t, std::int64_t> password_of;  // subject -> password id
    platform.edit([&](provider::testing::FakeStudio& s) {
        for (const std::int64_t account : {std::int64_t{5}, static_cast<std::int64_t>(day.studio.value)})
            s.storage[account] = provider::testing::FakeStorage{1ull << 32, 1u << 20, (1ull << 32) - (1u << 20), false};
        for (const auto& w : day.walk_ups)
            if (auto subject = w.created_subject())
                s.subjects[job].push_back({static_cast<std::int64_t>(subject->value), w.given_name, w.family_name,
                                           "Oak Primary", "1A", "Ms Hill"});
        std::int64_t id = 9000;
        for (const auto& [subject, code] : day.access_codes) {
            password_of[static_cast<std::int64_t>(subject.value)] = id;
            s.passwords.push_back(provider::testing::FakePassword{
                id++, job, code, static_cast<std::int64_t>(subject.value), "photo", true});
        }
    });
    directory_testing::FakeZev relay;
    testing::serve_day_logs(relay, day);
    ASSERT_TRUE(testing::file_device_key());
    testing::use_loopback(data.path(), platform.base(), relay.base());

    testing::WebDriver driver;
    testing::BusyWatch busy;
    Day steps(driver, job, "file://" + photos.string(), busy);
    int sheet_photos = 0;
    {
        driver.start(ZEV_DESKTOP_BINARY);
        steps.started();
        const auto signed_in = steps.run(sign_in, "day-signed-in");
        SCOPED_TRACE(signed_in.dump());
        ASSERT_EQ(signed_in.value("listed", false), true);
        // The password grant went to the platform's token endpoint.
        std::vector<std::string> grants;
        for (const auto& r : platform.requests())
            if (r.form.contains("grant_type"))
                grants.push_back(r.form.at("grant_type") + " " + r.method + " " + r.target);
        ASSERT_FALSE(grants.empty());
        EXPECT_EQ(grants.front(), "password POST /oauth/access_token");
        for (const auto& grant : grants) EXPECT_TRUE(grant.ends_with(" POST /oauth/access_token")) << grant;

        const auto downloaded = steps.run(find_and_download, "day-downloaded");
        SCOPED_TRACE(downloaded.dump());
        ASSERT_EQ(downloaded.value("ready", false), true);
        EXPECT_EQ(downloaded["found"], nlohmann::json::array({job}));

        const auto scanned = steps.run(open_and_scan, "day-scanned");
        SCOPED_TRACE(scanned.dump());
        ASSERT_FALSE(scanned.contains("fault"));
        EXPECT_GT(scanned.value("frames", 0), 0);
        sheet_photos = scanned.value("photos", 0);
        EXPECT_GT(sheet_photos, 0);

        const auto calibration = steps.run(read_calibration, "day-calibration");
        SCOPED_TRACE(calibration.dump());
        ASSERT_FALSE(calibration.contains("fault"));
        EXPECT_GE(calibration.value("cameras", 0), 1);

        const auto moved = steps.run(move_and_back, "day-moved-back");
        SCOPED_TRACE(moved.dump());
        ASSERT_FALSE(moved.contains("fault"));
        EXPECT_EQ(moved.value("moved", false), true);
        EXPECT_EQ(moved.value("back", false), true);

        // The finish bar's arrow puts up the native menu; its first row,
        // Write Codes into Photos…, is chosen from the keyboard once the
        // menu is on the screen. Until the page has read the plan the row is
        // dimmed: the menu is put away and asked for again, for at most two
        // minutes.
        bool asked = false;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!asked && std::chrono::steady_clock::now() < limit) {
            const auto menu = steps.run(open_finish_menu);
            SCOPED_TRACE(menu.dump());
            ASSERT_FALSE(menu.contains("fault"));
            const auto rows = steps.run(finish_menu_rows);
            SCOPED_TRACE(rows.dump());
            ASSERT_TRUE(rows.value("asked", false)) << "the page did not ask for its menu";
            ASSERT_TRUE(menu_comes_up()) << "the finish bar's menu never came up";
            if (!rows.value("write", false)) {
                ASSERT_EQ(std::system("xdotool key Escape"), 0);
                continue;
            }
            ASSERT_EQ(std::system("xdotool key --delay 150 Down Return"), 0);
            asked = steps.run(write_question_up).value("up", false);
            ASSERT_TRUE(asked) << "the write question never came up";
        }
        ASSERT_TRUE(asked) << "the write row stayed dimmed";
        const auto written = steps.run(write_codes, "day-written");
        SCOPED_TRACE(written.dump());
        ASSERT_FALSE(written.contains("fault"));
        EXPECT_TRUE(written["asked"].get<std::string>().starts_with("Write access codes into"));
        EXPECT_FALSE(written["writing"].empty());
        EXPECT_TRUE(written["done"].get<std::string>().ends_with("now carry their access codes."));
        EXPECT_EQ(written["upload"], "Upload to GotPhoto…");

        // A coded photo's large picture is made on demand after the write.
        const auto viewed = steps.run(view_a_coded_photo, "day-coded-viewed");
        SCOPED_TRACE(viewed.dump());
        ASSERT_FALSE(viewed.contains("fault"));
        EXPECT_EQ(viewed["shown"].value("large", false), true);
        EXPECT_GT(viewed["shown"].value("width", 0), 0);

        const auto uploaded = steps.run(upload, "day-uploaded");
        SCOPED_TRACE(uploaded.dump());
        ASSERT_FALSE(uploaded.contains("fault"));
        EXPECT_TRUE(uploaded["refused"].is_null());
        EXPECT_EQ(uploaded["standing"], "ended");
        // The finished upload looks finished: nothing is offered to upload again.
        EXPECT_EQ(uploaded["face"], "Uploaded");
        steps.settle();
        driver.end();
        ASSERT_TRUE(testing::wait_until_unlocked(data.path() / "app.zev.desktop" / "instance.lock"))
            << "the first copy never let its data folder go";
    }
    // The platform holds every photo filed to one name once, in an album of
    // the job, filed under that name's code.
    {
        const provider::testing::FakeStudio studio = platform.studio();
        std::set<std::int64_t> albums;
        for (const auto& a : studio.albums)
            if (a.job == job) albums.insert(a.id);
        std::map<std::string, int> copies;
        std::map<std::string, const provider::testing::FakePhoto*> by_file;
        for (const auto& p : studio.photos) {
            ++copies[p.file_name];
            by_file[p.file_name] = &p;
        }
        int checked = 0;
        for (const auto& photo : day.photos) {
            if (!std::filesystem::exists(photos / photo.file)) continue;
            if (photo.expected.is != testing::Filing::Is::subjects || photo.in_band ||
                photo.expected.subjects.size() != 1)
                continue;
            ++checked;
            auto found = by_file.find(photo.file);
            ASSERT_NE(found, by_file.end()) << photo.file << " is not on the platform";
            EXPECT_EQ(copies[photo.file], 1) << photo.file;
            EXPECT_TRUE(albums.contains(found->second->album)) << photo.file;
            const auto password = password_of.at(static_cast<std::int64_t>(photo.expected.subjects.front().value));
            const auto& filed =
                studio.filings.count(password) ? studio.filings.at(password) : std::vector<std::string>{};
            EXPECT_NE(std::find(filed.begin(), filed.end(), found->second->id), filed.end())
                << photo.file << " is not filed under its code";
        }
        EXPECT_GT(checked, 5);
    }
    {
        driver.start(ZEV_DESKTOP_BINARY);
        steps.started();
        const auto again = steps.run(reopen, "day-again");
        SCOPED_TRACE(again.dump());
        ASSERT_FALSE(again.contains("fault"));
        EXPECT_EQ(again.value("dropwell", true), false);
        EXPECT_GT(again.value("frames", 0), 0);
        EXPECT_EQ(again.value("photos", 0), sheet_photos);
        EXPECT_EQ(again["standing"], "ended");
        EXPECT_EQ(again["face"], "Uploaded");
        steps.settle();
        driver.end();
    }
    EXPECT_EQ(busy.findings(), std::vector<std::string>{});
}

}  // namespace
}  // namespace zev::shell
