// The menu bar without a display: its table of items and accelerators, the
// enabled states the page's offers give, the presses and the events they
// send, the order of offers, and the view choices kept across launches.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/src/app/bodies.hpp"
#include "desktop/src/ipc/dispatch.hpp"
#include "desktop/src/ipc/events.hpp"
#include "desktop/src/menus/menus.hpp"
#include "desktop/src/menus/settings.hpp"
#include "desktop/src/menus/studio.hpp"
#include "store/fs/tests/support/temp_dir.hpp"

namespace zev::app {
namespace ZEV_TEST_FILE {

using namespace zev::menus;

using Flag = ipc::FlagKindDto;

// Every item of the bar, depth first: (identifier, text, accelerator).
struct Row {
    std::string id, text, accel;
    friend bool operator==(const Row&, const Row&) = default;
};
void flatten(const std::vector<Entry>& entries, std::vector<Row>& out) {
    for (const Entry& e : entries) {
        if (e.kind == EntryKind::separator) {
            out.push_back({"-", "", ""});
            continue;
        }
        out.push_back({e.id, e.text, e.accel});
        flatten(e.children, out);
    }
}

TEST(MenuBar, TheTableOfItemsAndAccelerators) {
    const auto bar = layout("Zev");
    std::vector<std::string> titles;
    for (const Menu& m : bar) titles.push_back(m.title);
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Zev", "File", "Edit", "View", "Photos", "Names", "Job", "Window", "Help"}));
    std::vector<Row> rows;
    for (const Menu& m : bar) flatten(m.entries, rows);
    const std::vector<Row> expected = {
        {"std:about", "About Zev", ""},
        {"check-for-updates", "Check for Updates…", ""},
        {"-", "", ""},
        {"settings", "Settings…", "<Control>comma"},
        {"-", "", ""},
        {"std:hide", "Hide Zev", ""},
        {"-", "", ""},
        {"quit", "Quit Zev", "<Control>q"},
        {"open-job", "Open Job…", "<Control>l"},
        {"-", "", ""},
        {"quick-look", "Quick Look", "<Control>y"},
        {"std:undo", "Undo", "<Control>z"},
        {"std:redo", "Redo", "<Shift><Control>z"},
        {"-", "", ""},
        {"std:cut", "Cut", "<Control>x"},
        {"std:copy", "Copy", "<Control>c"},
        {"std:paste", "Paste", "<Control>v"},
        {"std:select-all", "Select All", "<Control>a"},
        {"-", "", ""},
        {"search", "Search", "<Control>f"},
        {"inspector", "Show Inspector", "<Control>i"},
        {"-", "", ""},
        {"group-by", "Group By", ""},
        {"-", "", ""},
        {"zoom-in", "Zoom In", "<Control>KP_Add"},
        {"zoom-out", "Zoom Out", "<Control>minus"},
        {"-", "", ""},
        {"show-hidden", "Show Hidden Photos", ""},
        {"photos-hide", "Hide", "BackSpace"},
        {"-", "", ""},
        {"photos-move", "Move to…", ""},
        {"photos-remove-name", "Remove Name", ""},
        {"flag", "Flag", ""},
        {"job-download", "Download", ""},
        {"job-reopen", "Re-open", ""},
        {"-", "", ""},
        {"job-finish", "Discard from this computer", ""},
        {"std:minimize", "Minimize", "<Control>m"},
        {"-", "", ""},
        {"std:close-window", "Close Window", "<Control>w"},
        {"learn", "Learn Zev", ""},
        {"show-welcome", "Show Welcome Again", ""},
        {"practice", "Practice Photo Day…", ""},
        {"-", "", ""},
        {"show-tips", "Show Tips", ""},
        {"reset-tips", "Reset Tips", ""},
        {"-", "", ""},
        {"diagnostics", "Diagnostics", ""},
    };
    EXPECT_EQ(rows, expected);
}

TEST(MenuBar, TheLinuxBarMarksAnAccessKeyOnEveryTitleAndItemAndHasNoHide) {
    const auto bar = linux_layout("Zev");
    std::vector<std::string> titles;
    for (const Menu& m : bar) titles.push_back(m.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"_Zev", "_File", "_Edit", "_View", "_Photos", "_Names", "_Job",
                                                "_Window", "_Help"}));
    std::vector<Row> rows;
    for (const Menu& m : bar) flatten(m.entries, rows);
    std::vector<std::string> texts;
    for (const Row& r : rows) texts.push_back(r.id == "-" ? "-" : r.text);
    const std::vector<std::string> expected = {
        "_About Zev",
        "_Check for Updates…",
        "-",
        "_Settings…",
        "-",
        "_Quit Zev",
        "_Open Job…",
        "-",
        "_Quick Look",
        "_Undo",
        "_Redo",
        "-",
        "Cu_t",
        "_Copy",
        "_Paste",
        "Select _All",
        "-",
        "_Search",
        "Show _Inspector",
        "-",
        "_Group By",
        "-",
        "_Zoom In",
        "Zoom _Out",
        "-",
        "_Show Hidden Photos",
        "_Hide",
        "-",
        "_Move to…",
        "_Remove Name",
        "_Flag",
        "_Download",
        "_Re-open",
        "-",
        "Discard from _this computer",
        "Mi_nimize",
        "-",
        "_Close Window",
        "_Learn Zev",
        "_Show Welcome Again",
        "_Practice Photo Day…",
        "-",
        "Show _Tips",
        "_Reset Tips",
        "-",
        "_Diagnostics",
    };
    EXPECT_EQ(texts, expected);
}

TEST(MenuBar, AccessKeysAreDistinctWhereLettersAllowAndKeepTheirLetterAcrossARetitle) {
    struct Case {
        std::vector<std::string> texts;
        std::vector<char> preferred;
        std::vector<std::string> marked;
    };
    const std::vector<Case> cases = {
        // A word's first letter first, then any free letter, then the first
        // word's letter shared when every letter is taken.
        {{"Zoom In", "Zoom Out", "Zoo"}, {}, {"_Zoom In", "Zoom _Out", "_Zoo"}},
        {{"ab", "ba", "ab"}, {}, {"_ab", "_ba", "_ab"}},
        // A text's own underscore is no key; a text without letters has none.
        {{"Class_2", "…"}, {}, {"_Class__2", "…"}},
        // A preferred letter the text lacks falls back to the rule.
        {{"Hide Inspector", "Hint"}, {'x', 'h'}, {"Hide _Inspector", "_Hint"}},
    };
    for (const Case& c : cases) EXPECT_EQ(with_access_keys(c.texts, c.preferred), c.marked);

    EXPECT_EQ(with_access_key("Hide Inspector", access_key_of("Show _Inspector")), "Hide _Inspector");
    EXPECT_EQ(with_access_key("Done with this job", access_key_of("Discard from _this computer")),
              "Done with _this job");
    EXPECT_EQ(with_access_key("Done", 't'), "Done");
    EXPECT_EQ(access_key_of("A__b"), 0);
    EXPECT_EQ(access_key_of("A__b_c"), 'c');
}

// The enabled state of every driven item, by identifier, from a snapshot.
std::map<std::string, bool> enabled(const Snapshot& s) {
    std::map<std::string, bool> out;
    for (const auto& [id, item] : s.items) out[id] = item.enabled;
    for (const Shown& item : s.job) out[item.id] = item.enabled;
    return out;
}

TEST(MenuBar, PageDrivenItemsStartDisabledAndFollowTheOffers) {
    MenuState state;
    const auto start = state.snapshot();
    // The page drives every item but Show Tips and Check for Updates…, which
    // only a build that never checks dims.
    for (const auto& [id, on] : enabled(start)) EXPECT_EQ(on, id == "show-tips" || id == "check-for-updates") << id;
    EXPECT_EQ(start.items.at("show-tips").checked, true);
    EXPECT_TRUE(start.group_by.empty());
    EXPECT_FALSE(start.group_by_enabled);
    EXPECT_TRUE(start.flags.empty());
    EXPECT_FALSE(start.flags_enabled);

    state.offer_photos({.hide = true, .move_to = false, .remove_name = true, .show_hidden = false}, false);
    state.offer_tile_zoom(true, false);
    state.show_inspector(true, true);
    state.offer_search(true);
    state.offer_open_job(false);
    state.offer_quick_look(true);
    state.apply_job_menu(jobs::RowOffer::finish(jobs::CloseControl::done));
    const auto s = state.snapshot();
    const std::map<std::string, bool> expected = {
        {"photos-hide", true}, {"photos-move", false}, {"photos-remove-name", true}, {"show-hidden", false},
        {"zoom-in", true},     {"zoom-out", false},    {"inspector", true},          {"search", true},
        {"open-job", false},   {"quick-look", true},   {"show-tips", true},          {"job-download", false},
        {"job-reopen", false}, {"job-finish", true},   {"check-for-updates", true},
    };
    EXPECT_EQ(enabled(s), expected);
    EXPECT_EQ(s.items.at("inspector").text, "Hide Inspector");
    EXPECT_EQ(s.job[2].text, "Done with this job");

    // File -> Quick Look says which way it goes while the viewer is up.
    state.set_quick_look_shown(true);
    EXPECT_EQ(state.snapshot().items.at("quick-look").text, "Hide Quick Look");
    EXPECT_TRUE(state.snapshot().items.at("quick-look").enabled);
    state.set_quick_look_shown(false);
    EXPECT_EQ(state.snapshot().items.at("quick-look").text, "Quick Look");

    // The inspector's word goes with its pane: no pane, not live, whatever it says.
    state.show_inspector(false, true);
    EXPECT_FALSE(state.snapshot().items.at("inspector").enabled);
    EXPECT_EQ(state.snapshot().items.at("inspector").text, "Hide Inspector");
}

TEST(MenuBar, ThePracticeWindowDimsPhotosAndFlagsOverTheKeptOffers) {
    MenuState state;
    state.offer_flags(FlagMenuOffer{7, "subject:1", {{Flag::absent, true, "Absent", true}}});
    state.offer_photos({true, true, true, true}, /*practice_in_front=*/true);
    auto s = state.snapshot();
    for (const char* id : {"photos-hide", "photos-move", "photos-remove-name", "show-hidden"})
        EXPECT_FALSE(s.items.at(id).enabled) << id;

    state.set_practice_in_front(true);
    s = state.snapshot();
    EXPECT_FALSE(s.flags.at(0).enabled);
    EXPECT_FALSE(s.flags_enabled);

    // The main window in front again: the kept offers show, without a new one.
    state.set_practice_in_front(false);
    s = state.snapshot();
    EXPECT_TRUE(s.flags.at(0).enabled);
    EXPECT_TRUE(s.flags_enabled);
    for (const char* id : {"photos-hide", "photos-move", "photos-remove-name", "show-hidden"})
        EXPECT_TRUE(s.items.at(id).enabled) << id;
}

TEST(MenuBar, ThePracticeWindowInFrontMakesLiveTheItemsItsPageAnswers) {
    const char* answered[] = {"open-job", "quick-look", "search", "inspector", "zoom-in", "zoom-out"};
    MenuState state;
    // The main window on a job with its pane open and its viewer up, its
    // tiles at their largest.
    state.show_inspector(true, true);
    state.set_quick_look_shown(true);
    state.offer_tile_zoom(false, true);

    state.set_practice_in_front(true);
    auto s = state.snapshot();
    for (const char* id : answered) {
        EXPECT_TRUE(s.items.at(id).enabled) << id;
        EXPECT_EQ(state.item_enabled(id).value_or(true), true) << id;
    }
    // The main window's words say nothing of the practice page's panes.
    EXPECT_EQ(s.items.at("inspector").text, "Show Inspector");
    EXPECT_EQ(s.items.at("quick-look").text, "Quick Look");
    EXPECT_FALSE(s.items.at("show-hidden").enabled) << "the practice page does not answer it";

    // Offers the main window's page makes meanwhile are kept, not shown.
    state.offer_search(false);
    state.show_inspector(false, false);
    EXPECT_TRUE(state.snapshot().items.at("search").enabled);
    EXPECT_TRUE(state.snapshot().items.at("inspector").enabled);

    state.set_practice_in_front(false);
    s = state.snapshot();
    const std::pair<const char*, bool> kept[] = {{"open-job", false},  {"quick-look", false}, {"search", false},
                                                 {"inspector", false}, {"zoom-in", false},    {"zoom-out", true}};
    for (auto [id, enabled] : kept) EXPECT_EQ(s.items.at(id).enabled, enabled) << id;
    EXPECT_EQ(s.items.at("inspector").text, "Show Inspector");
    EXPECT_EQ(s.items.at("quick-look").text, "Hide Quick Look");
}

TEST(MenuBar, FlagRowsAreKeptWhenTheirIdentifiersMatchAndRebuiltOtherwise) {
    MenuState state;
    const FlagMenuOffer first{
        7, "subject:1", {{Flag::eyes_closed, true, "Eyes Closed", true}, {Flag::absent, false, "Not Absent", false}}};
    state.offer_flags(first);
    auto s = state.snapshot();
    ASSERT_EQ(s.flags.size(), 2u);
    EXPECT_EQ(s.flags[0], (Shown{"flag-menu:EyesClosed:1", "Eyes Closed", true, {}}));
    EXPECT_EQ(s.flags[1], (Shown{"flag-menu:Absent:0", "Not Absent", false, {}}));
    const auto built = s.flags_built;

    // Same identifiers, new words and states: retitled in place.
    state.offer_flags(FlagMenuOffer{
        8, "walk-up:x", {{Flag::eyes_closed, true, "Eyes Shut", false}, {Flag::absent, false, "Here", true}}});
    s = state.snapshot();
    EXPECT_EQ(s.flags_built, built);
    EXPECT_EQ(s.flags[0].text, "Eyes Shut");
    EXPECT_TRUE(s.flags[1].enabled);

    // Another direction for one row: rebuilt.
    state.offer_flags(FlagMenuOffer{8, "walk-up:x", {{Flag::eyes_closed, false, "Eyes Open", true}}});
    EXPECT_GT(state.snapshot().flags_built, built);

    for (const auto& emptied :
         {std::optional<FlagMenuOffer>{}, std::optional<FlagMenuOffer>{FlagMenuOffer{8, "k", {}}}}) {
        state.offer_flags(emptied);
        s = state.snapshot();
        EXPECT_TRUE(s.flags.empty());
        EXPECT_FALSE(s.flags_enabled);
    }
}

std::vector<std::pair<std::string, std::optional<bool>>> ticks(const Snapshot& s) {
    std::vector<std::pair<std::string, std::optional<bool>>> out;
    for (const Shown& item : s.group_by) out.emplace_back(item.text + "=" + item.id, item.checked);
    return out;
}

TEST(MenuBar, GroupByOffersFillTickAndEmptyTheSubmenu) {
    MenuState state;
    state.offer_group_by({"Group", "Teacher"}, "Teacher");
    auto s = state.snapshot();
    EXPECT_TRUE(s.group_by_enabled);
    EXPECT_EQ(ticks(s), (std::vector<std::pair<std::string, std::optional<bool>>>{
                            {"None=group-by-none", false}, {"Group=group-by:0", false}, {"Teacher=group-by:1", true}}));
    const auto built = s.group_by_built;

    struct Case {
        std::optional<std::string> chosen;
        std::vector<bool> ticked;
    };
    const Case cases[] = {
        {std::nullopt, {true, false, false}}, {"Nobody", {false, false, false}}, {"Group", {false, true, false}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.value_or("null"));
        state.offer_group_by({"Group", "Teacher"}, c.chosen);
        s = state.snapshot();
        EXPECT_EQ(s.group_by_built, built);  // the same choices keep their items
        for (std::size_t i = 0; i < c.ticked.size(); ++i) EXPECT_EQ(s.group_by[i].checked, c.ticked[i]);
    }

    state.offer_group_by({"Room", "Room"}, "Room");
    s = state.snapshot();
    EXPECT_EQ(s.group_by[1].checked, true);
    EXPECT_EQ(s.group_by[2].checked, false);

    state.offer_group_by({}, std::nullopt);
    s = state.snapshot();
    EXPECT_TRUE(s.group_by.empty());
    EXPECT_FALSE(s.group_by_enabled);
    const auto emptied = s.group_by_built;
    state.offer_group_by({}, std::nullopt);
    EXPECT_EQ(state.snapshot().group_by_built, emptied);
}

// A bar with its events caught: (event, payload) as the page would hear them.
struct Bench {
    std::vector<std::pair<std::string, std::string>> heard;
    std::vector<std::string> practice_scripts;
    std::vector<std::string> did;
    bool practice = false;
    std::optional<jobs::RowOffer> selected;
    std::shared_ptr<ipc::AppState> app = std::make_shared<ipc::AppState>();
    std::shared_ptr<Menus> menus;
    std::optional<std::string> login = "anna";

    explicit Bench(std::optional<std::filesystem::path> data_dir = std::nullopt) {
        auto registry = std::make_shared<ipc::EventRegistry>();
        EXPECT_FALSE(ipc::register_events(*registry));
        auto events = std::make_shared<const ipc::Events>(
            registry,
            [this](const std::string& name, const std::string& payload) { heard.emplace_back(name, payload); });
        MenusHost host;
        host.bring_forward = [this] { did.push_back("focus"); };
        host.practice_in_front = [this] { return practice; };
        host.run_in_practice = [this](const std::string& script) {
            practice_scripts.push_back(script);
            return true;
        };
        host.quit = [this] { did.push_back("quit"); };
        host.open_settings = [this] { did.push_back("settings"); };
        host.check_for_updates = [this] { did.push_back("check"); };
        host.act_on_the_selected_job = [this, events] {
            did.push_back("job");
            if (selected) events->emit(ipc::event::ActOnTheSelectedJob{.act = jobs::to_wire(*selected)});
        };
        host.open_address = [this](const std::string& address) {
            did.push_back("open " + address);
            return true;
        };
        host.whose = [this] { return login; };
        host.events = [events] { return events; };
        menus = std::make_shared<Menus>(std::move(host), std::move(data_dir));
        app->manage(menus);
    }

    // Calls a command as the page does, in order, each answered before the next.
    ipc::Answer call(const std::string& command, const std::string& arguments) {
        ipc::Dispatcher d(app::built_bodies(), [](std::function<void()> task) { task(); }, app);
        auto parsed = json::parse(arguments);
        EXPECT_TRUE(parsed) << arguments;
        ipc::Answer answer{false, "unanswered"};
        ipc::Call c{command, parsed ? std::move(*parsed) : json::Value(), "main", nullptr,
                    [&answer](ipc::Answer a) { answer = std::move(a); }};
        EXPECT_TRUE(d(c));
        return answer;
    }
};

TEST(MenuPress, EachItemReachesThePageAsItsTypedEventAfterFocus) {
    Bench b;
    b.menus->state.offer_group_by({"Group", "Room"}, std::nullopt);
    b.menus->state.offer_flags(FlagMenuOffer{
        12, "subject:4", {{Flag::needs_review, true, "Needs Review", true}, {Flag::absent, true, "Absent", false}}});
    b.selected = jobs::RowOffer::reopen();
    struct Case {
        std::string id;
        std::string event;  // empty: nothing is sent
        std::string payload;
    };
    const Case cases[] = {
        {"search", "search", "null"},
        {"open-job", "open-job", "null"},
        {"inspector", "toggle-inspector", "null"},
        {"quick-look", "quick-look", "null"},
        {"zoom-in", "tile-zoom", R"({"larger":true})"},
        {"zoom-out", "tile-zoom", R"({"larger":false})"},
        {"diagnostics", "open-diagnostics", "null"},
        {"show-welcome", "show-welcome", "null"},
        {"group-by:+1", "group-by", R"({"field":"Room"})"},
        {"group-by-none", "group-by", R"({"field":null})"},
        {"photos-hide", "photos-menu-pressed", R"({"act":"hide"})"},
        {"photos-move", "photos-menu-pressed", R"({"act":"moveTo"})"},
        {"photos-remove-name", "photos-menu-pressed", R"({"act":"removeName"})"},
        {"show-hidden", "photos-menu-pressed", R"({"act":"showHidden"})"},
        {"flag-menu:NeedsReview:1", "flag-from-menu",
         R"({"job":12,"key":"subject:4","flag":"needs-review","raised":true})"},
        {"job-finish", "act-on-the-selected-job", R"({"act":{"act":"reopen"}})"},
        // A disabled row, an unknown row, and identifiers nobody knows send nothing.
        {"flag-menu:Absent:1", "", ""},
        {"flag-menu:EyesClosed:1", "", ""},
        {"group-by:", "", ""},
        {"std:copy", "", ""},
        {"nothing", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        b.heard.clear();
        b.did.clear();
        menu_pressed(*b.menus, c.id);
        if (c.event.empty()) {
            EXPECT_TRUE(b.heard.empty());
            continue;
        }
        ASSERT_EQ(b.heard.size(), 1u);
        EXPECT_EQ(b.heard[0].first, c.event);
        EXPECT_EQ(b.heard[0].second, c.payload);
        ASSERT_FALSE(b.did.empty());
        EXPECT_TRUE(b.did.front() == "focus" || b.did.front() == "job");
    }

    b.did.clear();
    for (const char* id : {"quit", "settings", "check-for-updates"}) menu_pressed(*b.menus, id);
    EXPECT_EQ(b.did, (std::vector<std::string>{"quit", "settings", "focus", "check"}));

    // A build that never checks for updates dims the item, and a press that
    // still arrives checks nothing.
    EXPECT_TRUE(b.menus->state.snapshot().items.at("check-for-updates").enabled);
    b.menus->state.offer_update_check(false);
    EXPECT_FALSE(b.menus->state.snapshot().items.at("check-for-updates").enabled);
    EXPECT_EQ(b.menus->state.snapshot().items.at("check-for-updates").text, "Check for Updates…");
    b.did.clear();
    menu_pressed(*b.menus, "check-for-updates");
    EXPECT_TRUE(b.did.empty());
}

TEST(MenuPress, GroupByIndexesReadStrictlyAndTheFirstOfEqualChoicesIsTicked) {
    Bench b;
    b.menus->state.offer_group_by({"A", "B", "C"}, "A");
    for (const char* id :
         {"group-by:", "group-by:+", "group-by:-1", "group-by:1x", "group-by:3", "group-by:99999999999999999999999"}) {
        SCOPED_TRACE(id);
        menu_pressed(*b.menus, id);
        EXPECT_TRUE(b.heard.empty());
        EXPECT_EQ(b.menus->state.snapshot().group_by[1].checked, true);  // the tick stayed on A
    }
    menu_pressed(*b.menus, "group-by:+2");
    auto s = b.menus->state.snapshot();
    EXPECT_EQ(s.group_by[3].checked, true);
    EXPECT_EQ(s.group_by[1].checked, false);

    b.menus->state.offer_group_by({"Same", "Same"}, std::nullopt);
    b.heard.clear();
    menu_pressed(*b.menus, "group-by:1");
    s = b.menus->state.snapshot();
    EXPECT_EQ(s.group_by[1].checked, true);
    EXPECT_EQ(s.group_by[2].checked, false);
    EXPECT_EQ(b.heard.at(0).second, R"({"field":"Same"})");
}

TEST(MenuPress, WithThePracticeWindowInFrontRoutedPressesGoToItsPage) {
    Bench b;
    b.practice = true;
    b.menus->state.offer_flags(FlagMenuOffer{1, "k", {{Flag::absent, true, "Absent", true}}});
    for (const char* id : {"search", "group-by:0", "job-download", "photos-hide", "flag-menu:Absent:1"})
        menu_pressed(*b.menus, id);
    EXPECT_TRUE(b.heard.empty());
    EXPECT_EQ(b.practice_scripts, (std::vector<std::string>{R"(window.zevPracticeMenu?.("search");)",
                                                            R"(window.zevPracticeMenu?.("group-by:0");)",
                                                            R"(window.zevPracticeMenu?.("job-download");)"}));
    menu_pressed(*b.menus, "diagnostics");
    ASSERT_EQ(b.heard.size(), 1u);
    EXPECT_EQ(b.heard[0].first, "open-diagnostics");
}

TEST(MenuPress, ThePageMayPressOnlyItsSixItemsAndOnlyWhileEnabled) {
    Bench b;
    struct Case {
        const char* id;
        bool search_on;
        std::vector<std::string> did;
    };
    const Case cases[] = {
        {"settings", false, {"settings"}}, {"search", false, {}}, {"search", true, {"focus"}}, {"quit", true, {}},
        {"diagnostics", true, {}},         {"unknown", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        b.did.clear();
        b.call("offer_search", c.search_on ? R"({"offered":true})" : R"({"offered":false})");
        const auto answer = b.call("press_menu_item", std::string(R"({"id":")") + c.id + "\"}");
        EXPECT_EQ(answer, ipc::Answer::null());
        EXPECT_EQ(b.did, c.did);
    }
}

TEST(MenuOffers, TheArrivingScreensOfferStaysWhenOffersComeInTheOrderSent) {
    Bench b;
    // The job screen arrives and makes its offers.
    for (const auto& [command, args] : std::vector<std::pair<std::string, std::string>>{
             {"offer_search", R"({"offered":true})"},
             {"offer_photos", R"({"offer":{"hide":true,"moveTo":true,"removeName":false,"showHidden":true}})"},
             {"offer_group_by", R"({"choices":["Group"],"chosen":null})"},
             {"show_inspector", R"({"offered":true,"showing":false})"},
             {"offer_tile_zoom", R"({"larger":true,"smaller":true})"},
             // It leaves: its empty offers, then the jobs list arrives with its own.
             {"offer_search", R"({"offered":false})"},
             {"offer_photos", R"({"offer":[false,false,false,false]})"},
             {"offer_group_by", R"({"choices":[]})"},
             {"show_inspector", R"({"offered":false,"showing":false})"},
             {"offer_tile_zoom", R"({"larger":false,"smaller":false})"},
             {"offer_flags", R"({"offer":null})"},
             {"offer_search", R"({"offered":true})"},
             {"offer_open_job", R"({"offered":true})"},
             {"offer_photos", R"({"offer":{"hide":false,"moveTo":false,"removeName":false,"showHidden":true}})"},
         }) {
        SCOPED_TRACE(command + " " + args);
        EXPECT_EQ(b.call(command, args), ipc::Answer::null());
    }
    const auto s = b.menus->state.snapshot();
    const std::map<std::string, bool> expected = {
        {"search", true},       {"open-job", true},     {"inspector", false},
        {"zoom-in", false},     {"zoom-out", false},    {"quick-look", false},
        {"photos-hide", false}, {"photos-move", false}, {"photos-remove-name", false},
        {"show-hidden", true},  {"show-tips", true},    {"job-download", false},
        {"job-reopen", false},  {"job-finish", false},  {"check-for-updates", true},
    };
    EXPECT_EQ(enabled(s), expected);
    EXPECT_TRUE(s.group_by.empty());
}

TEST(MenuOffers, AMalformedOfferIsRefusedAndLeavesTheKeptOne) {
    Bench b;
    ASSERT_EQ(b.call("offer_photos", R"({"offer":{"hide":true,"moveTo":true,"removeName":true,"showHidden":true}})"),
              ipc::Answer::null());
    struct Case {
        const char* command;
        const char* args;
        const char* detail;
    };
    const Case cases[] = {
        {"offer_photos", R"({"offer":{"hide":false}})", "missing field `moveTo`"},
        {"offer_photos",
         R"({"offer":{"hide":false,"hide":false,"moveTo":false,"removeName":false,"showHidden":false}})",
         "duplicate field `hide`"},
        {"offer_photos", R"({"offer":{"hide":1,"moveTo":false,"removeName":false,"showHidden":false}})",
         "invalid type: integer `1`, expected a boolean"},
        {"offer_photos", R"({"offer":[true,true]})", "invalid length 2, expected struct PhotosOffer with 4 elements"},
        {"offer_photos", R"({"offer":"all"})", "invalid type: string \"all\", expected struct PhotosOffer"},
        {"offer_flags",
         R"({"offer":{"job":1,"key":"k","rows":[{"flag":"red","raised":true,"title":"x","enabled":true}]}})",
         "unknown variant `red`, expected one of `absent`, `needs-review`, `eyes-closed`, `reshoot-requested`"},
        {"offer_flags", R"({"offer":{"job":1.5,"key":"k","rows":[]}})",
         "invalid type: floating point `1.5`, expected i64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const auto answer = b.call(c.command, c.args);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.json, json::write_compact(json::Out(
                                   fmt::format("invalid args `offer` for command `{}`: {}", c.command, c.detail))));
    }
    EXPECT_TRUE(b.menus->state.snapshot().items.at("photos-hide").enabled);
}

TEST(ViewChoices, TileSizeIsHeldToItsRangeAndReadBackLeniently) {
    fs::testing::TempDir dir;
    Bench b(dir.path());
    const auto file = dir.path() / "TileSize";
    const auto contents = [&]() -> std::optional<std::string> {
        std::ifstream in(file, std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct Chosen {
        const char* percent;
        const char* answer;
        std::optional<std::string> stored;
    };
    const Chosen chosen[] = {
        {"150", "150", "150"}, {"1000", "300", "300"}, {"50", "100", std::nullopt}, {"100", "100", std::nullopt}};
    for (const Chosen& c : chosen) {
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(b.call("choose_tile_size", std::string(R"({"percent":)") + c.percent + "}").json, c.answer);
        EXPECT_EQ(contents(), c.stored);
        EXPECT_EQ(b.call("tile_size", "{}").json, c.answer);
    }
    EXPECT_FALSE(b.call("choose_tile_size", R"({"percent":70000})").ok);
    EXPECT_FALSE(b.call("choose_tile_size", R"({"percent":-1})").ok);

    struct Stored {
        const char* text;
        std::uint16_t reads;
    };
    const Stored stored[] = {{" 250 \n", 250}, {"099", 100},   {"-7", 100},
                             {"+200", 200},    {"150.5", 100}, {"abc", 100},
                             {"", 100},        {"+", 100},     {"12345678901234567890", 100},
                             {"301", 300}};
    for (const Stored& s : stored) {
        SCOPED_TRACE(s.text);
        std::ofstream(file, std::ios::binary) << s.text;
        EXPECT_EQ(stored_tile_size(dir.path()), s.reads);
    }
}

TEST(ViewChoices, TheGroupByChoiceSurvivesARestartPerLoginAndJob) {
    fs::testing::TempDir dir;
    {
        Bench first(dir.path());
        first.call("choose_group_by", R"({"job":12,"field":"Teacher"})");
        first.call("choose_group_by", R"({"job":9,"field":"Grade"})");
        first.login = "bert";
        first.call("choose_group_by", R"({"job":12,"field":"Room"})");
    }
    std::ifstream in(dir.path() / "GroupBy.json", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              R"({"anna":{"12":"Teacher","9":"Grade"},"bert":{"12":"Room"}})");

    // A new launch reads what the last one chose.
    Bench next(dir.path());
    EXPECT_EQ(next.call("group_by", R"({"job":12})").json, R"("Teacher")");
    EXPECT_EQ(next.call("group_by", R"({"job":10})").json, "null");
    next.login.reset();
    EXPECT_EQ(next.call("group_by", R"({"job":12})").json, "null");
    next.call("choose_group_by", R"({"job":12,"field":null})");  // nobody signed in: nothing kept
    next.login = "anna";
    EXPECT_EQ(next.call("group_by", R"({"job":12})").json, R"("Teacher")");

    for (const char* login : {"anna", "bert"}) {
        next.login = login;
        next.call("choose_group_by", R"({"job":12})");
    }
    next.login = "anna";
    next.call("choose_group_by", R"({"job":9,"field":null})");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "GroupBy.json"));
    EXPECT_EQ(next.call("group_by", R"({"job":9})").json, "null");
}

TEST(ViewChoices, ADamagedGroupByFileReadsEmptyAndConcurrentChoicesBothLand) {
    fs::testing::TempDir dir;
    std::ofstream(dir.path() / "GroupBy.json") << R"({"anna":{"12":5,"9":"Grade"}})";
    EXPECT_TRUE(read_group_by(dir.path()).empty());
    ASSERT_TRUE(keep_group_by(dir.path(), "anna", 3, "Room"));
    EXPECT_EQ(read_group_by(dir.path()), (GroupByMap{{"anna", {{"3", "Room"}}}}));

    std::vector<std::thread> choosers;
    for (int job = 100; job < 108; ++job)
        choosers.emplace_back([&dir, job] { (void)keep_group_by(dir.path(), "anna", job, "G" + std::to_string(job)); });
    for (auto& t : choosers) t.join();
    EXPECT_EQ(read_group_by(dir.path()).at("anna").size(), 9u);
}

TEST(Studio, AddressesAreFormedFromTheJobOrArticleOnly) {
    Bench b;
    EXPECT_EQ(b.call("show_job_in_provider", R"({"job":4711})").json, "true");
    EXPECT_EQ(b.call("show_job_in_provider", R"({"job":-5})").json, "true");
    EXPECT_EQ(b.call("show_help_article", R"({"article":"album-photo-limit"})").json, "true");
    EXPECT_EQ(b.did,
              (std::vector<std::string>{"open https://app.gotphoto.com/config_jobs_photos/index/4711",
                                        "open https://app.gotphoto.com/config_jobs_photos/index/-5",
                                        "open https://help.gotphoto.com/en/support/solutions/articles/103000291512"}));
    b.did.clear();
    const auto refused = b.call("show_help_article", R"({"article":"https://evil.example"})");
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(b.did.empty());

    EXPECT_EQ(b.call("fix_menu_items", "{}").json,
              "{\"movePhoto\":\"Move photo to\u2026\",\"addCode\":\"Add Access Code\u2026\"}");
    EXPECT_EQ(b.call("manual_upload_tool", "{}").json, R"("EasyUpload")");

    struct Case {
        const char* address;
        bool admitted;
    };
    const Case cases[] = {{"https://app.gotphoto.com/config_jobs_photos/index/1", true},
                          {"https://help.gotphoto.com", true},
                          {"http://app.gotphoto.com/x", false},
                          {"https://app.gotphoto.com.evil.example/", false},
                          {"https://app.gotphoto.com@evil.example/", false},
                          {"file:///etc/passwd", false},
                          {"https://app.gotphoto.com/a b", false}};
    for (const Case& c : cases) EXPECT_EQ(may_open(c.address), c.admitted) << c.address;
}

}  // namespace
}  // namespace zev::app
