/*
 * Keeps the page's commands as rows of string literals and turns them, the first time they are
 * asked for, into parsed descriptors. Control runs from command_table to build, which walks rows,
 * reads each type spelling with Type::parse and derives the page's keys with lower_camel;
 * find_command looks names up in an index over that same table. The results live in function-local
 * statics that do not change once built, so pointers and views into them hold until the process
 * shuts down. A spelling that cannot be read stops the process when the table is first built,
 * whichever command was asked for.
 */
#include "desktop/src/ipc/commands.hpp"

#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <unordered_map>

namespace zev::ipc {
namespace {

// The text is a view with no terminator of its own, so it is printed with an explicit length,
// which printf takes as an int. What is shown is the piece parse was holding, which for a nested
// type can be the inner part alone: `Vec<a_b>` reports `a_b`.
[[noreturn]] void bad_spelling(std::string_view text) {
    std::fprintf(stderr, "zev-desktop: the command table spells a type it cannot read: %.*s\n",
                 static_cast<int>(text.size()), text.data());
    std::abort();
}

// Takes off the space character alone, so a tab or newline stays and is refused later by parse.
// The emptiness test comes first because front and back of an empty view are undefined.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Splits "A, B<C, D>" at its top-level commas.
std::vector<std::string_view> top_level_parts(std::string_view s) {
    std::vector<std::string_view> parts;
    // Counts the angle brackets still open. In `Vec<A>, Result<B, C>` the comma at 6 is met at
    // depth 0 and splits, the one after B is met at depth 1 and does not, which leaves two parts.
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '<') ++depth;
        if (s[i] == '>') --depth;
        if (s[i] == ',' && depth == 0) {
            // For `Diagnostics, DiagnosticsFault` the comma is at 11: the first part is the 11
            // characters before it, start moves to 12, and trimming drops the space after the
            // comma.
            parts.push_back(trimmed(s.substr(start, i - start)));
            start = i + 1;
        }
    }
    // The last part has no comma after it, so it is added here, and even empty input gives one
    // part. `Option<>` therefore reaches parse as one empty part, passes the count of arguments
    // and is refused by the test for an empty name.
    parts.push_back(trimmed(s.substr(start)));
    return parts;
}

// One command as it is typed in the table, in literals and plain values; build turns it into a
// Command.
struct Row {
    const char* name;
    const char* doc;
    // Argument name in snake_case, then its type in the notation Type::parse reads. Their order is
    // carried over into Command::args.
    std::vector<std::pair<const char*, const char*>> args;
    const char* reply;  // "" for none
    bool async;
};

// clang-format off
const std::vector<Row>& rows() {
    // Initialised on the first call, once even if several threads arrive together. Row order is
    // the order command_table gives out, so inserting or moving a row shifts the commands after
    // it. A new type name is accepted here as long as it is letters and digits; whether it is
    // declared is a separate question, which contract::undeclared answers.
    static const std::vector<Row> table = {
    {"device_noun", "The word every sentence uses for this hardware: \"computer\".",
     {}, "String", false},
    {"platform_nouns", "The names of the operating system's own parts that sentences mention: the file browser, the Dock, where the key is kept.",
     {}, "PlatformNouns", false},
    {"provider_name", "What the photo platform is called in every sentence that names it: \"GotPhoto\".",
     {}, "String", false},
    {"system_colors", "The selection colours chosen in System Settings, resolved on the main thread; null where none can be given, and the stylesheet's own keywords stand.",
     {}, "Option<SystemColors>", true},
    {"window_in_front", "Whether the calling window is the key window.",
     {}, "bool", false},
    {"system_symbol", "A system symbol rasterized for the page on the main thread; null where none can be drawn, and the page draws an empty box of the text's size.",
     {{"name", "String"}, {"point_size", "f64"}, {"weight", "u16"}, {"scale", "f64"}}, "Option<Symbol>", true},
    {"diagnostics", "The services this build carries and the state of its keys.",
     {}, "Result<Diagnostics, DiagnosticsFault>", true},
    {"session", "What a sign-in screen should be drawing, deciding nothing.",
     {}, "SessionView", true},
    {"restore_session", "Reads what this machine holds and decides what to show.",
     {}, "SessionView", true},
    {"sign_in", "Signs in to the photo platform and stores what comes back.",
     {{"username", "String"}, {"password", "String"}}, "SessionView", true},
    {"renew_if_due", "Spends the refresh token where the session is inside its renewal window, and does nothing where it is not.",
     {}, "SessionView", true},
    {"refresh_directory", "Fetches a fresher colleague directory where one is owed, and answers with what this machine now holds.",
     {}, "Option<DirectoryReading>", true},
    {"sign_out", "Releases the login in use and closes the pane that was reading it.",
     {}, "SessionView", true},
    {"jobs", "What the jobs list should be drawing, asking nobody anything.",
     {{"query", "String"}, {"today", "String"}}, "JobsView", true},
    {"restore_jobs", "The list this account last pulled, read from disk with no network.",
     {{"query", "String"}, {"today", "String"}}, "JobsView", true},
    {"refresh_jobs", "Pulls the job list again and answers with what to draw.",
     {{"query", "String"}, {"today", "String"}}, "JobsView", true},
    {"holdings", "What this machine holds for every job on the list, in the list's order.",
     {}, "Holdings", true},
    {"peer_files", "What this machine has read back out of the other cameras' mailboxes.",
     {}, "PeersReadout", true},
    {"select_job", "Tells the back end which row the Job menu acts on; null is a list with nothing selected.",
     {{"job", "Option<JobKey>"}}, "", true},
    {"popup_job_menu", "Puts the selected row's acts up as the platform's context menu at the pointer.",
     {{"job", "JobKey"}, {"x", "f64"}, {"y", "f64"}}, "", true},
    {"popup_menu", "Puts a menu the page describes up under a control of its own; answers the id of the row chosen, null for a menu dismissed.",
     {{"entries", "Vec<MenuEntry>"}, {"x", "f64"}, {"y", "f64"}}, "Option<String>", true},
    {"quick_look", "Shows `photos` in the system's Quick Look panel opened at `at`, or follows a pick, or closes the panel, as `how` says.",
     {{"job", "JobKey"}, {"photos", "Vec<String>"}, {"at", "Option<String>"}, {"how", "Look"}, {"asked", "LookAsk"}}, "", true},
    {"offer_quick_look", "Says whether a photo is picked on the screen that is showing, which is what File → Quick Look opens.",
     {{"offered", "bool"}}, "", false},
    {"offer_search", "Says whether the screen that is showing has a field to search (Edit → Search).",
     {{"offered", "bool"}}, "", false},
    {"press_menu_item", "Runs menu item `id` through the handler a menu press runs, for a key chord the page caught.",
     {{"id", "String"}}, "", true},
    {"offer_open_job", "Says whether the screen that is showing is one a job can be switched from (File → Open Job…).",
     {{"offered", "bool"}}, "", false},
    {"show_inspector", "What the inspector item should say (\"Show Inspector\" or \"Hide Inspector\") and whether it is pressable at all.",
     {{"offered", "bool"}, {"showing", "bool"}}, "", false},
    {"drag_window", "Moves the window from a press on the title bar the page draws.",
     {}, "", false},
    {"zoom_window", "Zooms the window from a double press on that bar, as the platform's own title bar does.",
     {}, "", false},
    {"download_roster", "Pulls one job's subjects onto this machine, sealed, with their codes and the colleagues' journals.",
     {{"job", "JobKey"}, {"progress", "Channel<DownloadStep>"}}, "Downloaded", true},
    {"finish_job", "Ends a job, in whichever of its two acts the row was drawing.",
     {{"job", "JobKey"}, {"control", "CloseControlDto"}, {"warned", "Option<UploadLeftDto>"}}, "Finished", true},
    {"reopen_job", "Puts an ended job back on the list as one to shoot again.",
     {{"job", "JobKey"}}, "Reopened", true},
    {"subjects", "One job's people, and what the journals beside them say happened.",
     {{"job", "JobKey"}, {"asked", "Asked"}}, "SubjectsView", true},
    {"reread_subjects", "The same screen, with both of the job's files read again whatever this machine holds.",
     {{"job", "JobKey"}, {"asked", "Asked"}}, "SubjectsView", true},
    {"subject_timeline", "One person's whole morning, for the inspector beside the list.",
     {{"job", "JobKey"}, {"subject", "String"}, {"order", "SubjectOrderDto"}}, "Vec<SubjectEntryDto>", true},
    {"hour_cycle", "Which way this machine is set to draw a clock.",
     {}, "HourCycle", false},
    {"app_icon", "Which icon the Dock draws the application with; null where the kept choice names an icon this build no longer ships.",
     {}, "Option<AppIconChoice>", false},
    {"app_icons", "The icons this build ships, in the order the Settings window offers them.",
     {}, "Vec<AppIconRow>", false},
    {"choose_app_icon", "Draws `choice` on the Dock and keeps it for the next launch.",
     {{"choice", "AppIconChoice"}}, "AppIconChosen", true},
    {"keep_awake", "Whether the computer is kept awake while photos upload, as this process holds it.",
     {}, "bool", false},
    {"choose_keep_awake", "Keeps the setting for the next launch and holds it from now on, an upload running included, or neither.",
     {{"keep_awake", "bool"}}, "KeepAwakeChosen", false},
    {"tile_size", "How large the photo tiles are drawn, as a percentage of the size they were designed at.",
     {}, "u16", false},
    {"choose_tile_size", "Keeps `percent` for later launches, held to the range, and answers the size held to the range.",
     {{"percent", "u16"}}, "u16", false},
    {"welcome_owed", "Whether this Mac is still owed the welcome.",
     {}, "bool", false},
    {"welcome_continued", "Continue pressed on the welcome, kept for every later launch.",
     {}, "", false},
    {"tips", "Which tips this Mac is done with, and whether tips are shown.",
     {}, "Kept", false},
    {"retire_tip", "Retires `tip`, dismissed or acted on, and answers what is kept now.",
     {{"tip", "Tip"}}, "Kept", false},
    {"guide", "Where this Mac stands with practice, for the jobs list's offer.",
     {}, "Guide", false},
    {"decline_practice", "The jobs list's offer of practice, dismissed without opening it.",
     {}, "", false},
    {"open_practice", "Opens the practice photo day: the jobs list's offer pressed.",
     {}, "", false},
    {"offer_tile_zoom", "Says which way the photo tiles can still go on the screen that is showing (View → Zoom In, Zoom Out); both false where no screen draws them.",
     {{"larger", "bool"}, {"smaller", "bool"}}, "", false},
    {"group_by", "The dimension this job's names were last grouped by on this machine; null where they never were or nobody is signed in.",
     {{"job", "JobKey"}}, "Option<String>", true},
    {"choose_group_by", "Keeps `field` as this job's grouping for every later launch, or takes it off where it is null.",
     {{"job", "JobKey"}, {"field", "Option<String>"}}, "", true},
    {"offer_group_by", "Fills View → Group By with a no-grouping row and `choices`, ticking `chosen`, or empties and disables it where `choices` is empty.",
     {{"choices", "Vec<String>"}, {"chosen", "Option<String>"}}, "", false},
    {"offer_flags", "Fills Names → Flag with the rows the page built for the selected card, or empties and dims it where there is no offer.",
     {{"offer", "Option<FlagMenuOffer>"}}, "", false},
    {"offer_photos", "Which of the Photos menu's items are pressable, as the screen that is showing last said.",
     {{"offer", "PhotosOffer"}}, "", false},
    {"close_subjects", "Lets go of the job's names, because the screen drawing them has closed.",
     {}, "", true},
    {"normalize_login", "A login with whatever a paste dragged along taken off each end.",
     {{"raw", "String"}}, "String", false},
    {"choose_folder", "Puts the platform's folder picker up and binds what it chooses to `job`.",
     {{"job", "JobKey"}, {"warned", "Option<UploadLeftDto>"}}, "Chosen", true},
    {"bind_folder", "Binds what was dropped on the job to it: one folder, or a refusal that says what else it was.",
     {{"job", "JobKey"}, {"paths", "Vec<String>"}, {"warned", "Option<UploadLeftDto>"}}, "Bound", true},
    {"source_folders", "The attached folders and the changed-copy review holds, by job identity.",
     {{"job", "JobKey"}}, "Result<Folders, String>", true},
    {"remove_source_folder", "Takes a folder out of the job's scope, and only that, under the job slot and the exact reading the confirmation showed.",
     {{"job", "JobKey"}, {"path", "String"}, {"shown", "String"}}, "Result<(), String>", true},
    {"review_source_photo", "Splits reviewed external content into a new photo, withheld at first.",
     {{"job", "JobKey"}, {"source", "String"}, {"shown", "String"}}, "Result<(), String>", true},
    {"open_source_folder", "Opens an attached root folder in the platform's file browser, and nothing else.",
     {{"job", "JobKey"}, {"path", "String"}}, "Result<(), String>", true},
    {"unbind_folder", "Lets go of the job's folder and everything read out of it.",
     {{"job", "JobKey"}, {"warned", "Option<UploadLeftDto>"}}, "Unbound", true},
    {"scan", "Reads the job's folder: the first time, after a pause, after a quit, or again over a folder that changed.",
     {{"job", "JobKey"}, {"progress", "Channel<ScanStep>"}}, "Scanned", true},
    {"pause_scan", "Asks the running scan to stop after the file in hand and keep what it read.",
     {{"job", "JobKey"}}, "Paused", false},
    {"cancel_scan", "Cancels the job's scan: a running one stops after the file in hand and erases what it read; a paused or interrupted one is erased at once. Either way the job has no folder afterwards.",
     {{"job", "JobKey"}, {"warned", "Option<UploadLeftDto>"}}, "Canceling", true},
    {"photo_sheet", "Everything the job screen draws about photos, in one reply.",
     {{"job", "JobKey"}}, "PhotoSheet", true},
    {"commit_plan", "What the job's commit would come to, and every reason it cannot, writing nothing.",
     {{"job", "JobKey"}}, "CommitReading", true},
    {"commit_job", "Writes the codes into every photo the job's plan delivers.",
     {{"job", "JobKey"}, {"progress", "Channel<CommitStep>"}}, "CommitOutcome", true},
    {"restore_job", "Puts back every photo the job's photo write ledger names as written.",
     {{"job", "JobKey"}, {"progress", "Channel<CommitStep>"}}, "RestoreOutcome", true},
    {"calibration_candidates", "The photos shot by `body` near the pass at `atMs` on `device`, for the pick sheet; `wholeDay` widens the search to the calendar day.",
     {{"job", "JobKey"}, {"body", "String"}, {"device", "String"}, {"at_ms", "Instant"}, {"whole_day", "bool"}}, "Vec<PhotoRefDto>", true},
    {"try_photo_as_calibration", "Puts a picked photo through the heavier decode of its clock screen.",
     {{"job", "JobKey"}, {"photo", "String"}}, "Tried", true},
    {"read_calibration_by_eye", "Keeps a time read off a photo's clock screen by eye, \"HH:MM:SS\", against the phone whose screen it is.",
     {{"job", "JobKey"}, {"photo", "String"}, {"device", "String"}, {"hh_mm_ss", "String"}}, "ReadByEye", true},
    {"designate_calibration_photo", "Records that a photo is a clock screen that will not read, so it is kept out of the matching.",
     {{"job", "JobKey"}, {"photo", "String"}}, "Designated", true},
    {"dismiss_screen", "Records that the phone whose screens carried `session` tapped nothing of this job, so the cameras that photographed them are filed by their codes again.",
     {{"job", "JobKey"}, {"session", "String"}}, "ScreenDismissed", true},
    {"move_photos", "Files `photos` under the person or group `to` names and keeps the decision beside the scan; null files them under nobody.",
     {{"job", "JobKey"}, {"photos", "Vec<String>"}, {"to", "Option<MoveTargetDto>"}}, "Moved", true},
    {"confirm_photo", "Confirms one photo under the person whose row key is `to`, where the page drew it.",
     {{"job", "JobKey"}, {"photo", "String"}, {"to", "String"}}, "Moved", true},
    {"undo_move", "Takes back one press of `move_photos`, named by its photo and the instant its reply gave.",
     {{"job", "JobKey"}, {"press", "PressDto"}}, "Undone", true},
    {"hide_photos", "Hides `photos` in the job.",
     {{"job", "JobKey"}, {"photos", "Vec<String>"}}, "Hid", true},
    {"unhide_photos", "Shows hidden `photos` in the job again.",
     {{"job", "JobKey"}, {"photos", "Vec<String>"}}, "Hid", true},
    {"hidden_photos", "The photos hidden in the job, and none where nobody is signed in.",
     {{"job", "JobKey"}}, "HiddenPhotosDto", true},
    {"photos_on_provider", "How many of `photos` are on the photo platform already, for the hide prompt's sentence that they stay there.",
     {{"job", "JobKey"}, {"photos", "Vec<String>"}}, "u32", true},
    {"set_flag", "Raises or clears `flag` on the person whose row key is `key`, in this machine's own journal for the job.",
     {{"job", "JobKey"}, {"key", "String"}, {"flag", "FlagKindDto"}, {"raised", "bool"}}, "FlagWritten", true},
    {"set_calibration_photos", "Makes `photos` the clock-screen photos of `body` under the pass at `atMs` on `device`.",
     {{"job", "JobKey"}, {"body", "String"}, {"device", "String"}, {"at_ms", "Instant"}, {"photos", "Vec<String>"}}, "SetCalibrationPhotos", true},
    {"install_update", "Installs the newer build the last check found, then quits and reopens.",
     {}, "Installed", true},
    {"uploads", "The uploads as the screens draw them, read from what is held.",
     {}, "UploadsShown", true},
    {"stop_upload", "Stops the job's upload as the screen drew it; `press` is the press its row named.",
     {{"job", "JobKey"}, {"press", "u32"}}, "Stopping", true},
    {"mark_fix_done", "Records that the photographer did every fix listed for `photo`, the photo of `frame` in the job's upload.",
     {{"job", "JobKey"}, {"frame", "String"}, {"photo", "String"}}, "Marked", true},
    {"mark_fixes_done", "Marks every fix in `fixes` done, in one write.",
     {{"job", "JobKey"}, {"fixes", "Vec<FixKey>"}}, "Marked", true},
    {"clear_uploads", "Clears every row that may be cleared off the uploads popover and answers how many went.",
     {}, "u32", true},
    {"set_aside_upload_record", "Sets the job's unreadable upload record aside, which releases the job from the hold it keeps.",
     {{"job", "JobKey"}}, "SetAside", true},
    {"show_job_in_provider", "Opens the job's photos page in the platform's web app in the default browser; answers whether the system took it.",
     {{"job", "JobKey"}}, "bool", true},
    {"show_help_article", "Opens an article of the platform's help in the default browser; answers whether the system took it.",
     {{"article", "Article"}}, "bool", true},
    {"manual_upload_tool", "What the platform calls its own tool for uploading by hand.",
     {}, "String", false},
    {"fix_menu_items", "The names of the platform web app's menu items that a fix's sentence puts in bold.",
     {}, "FixMenuItems", false},
    {"survey_upload", "What an upload of the job would come to under every album scheme, read now and confirming nothing.",
     {{"job", "JobKey"}, {"asked", "bool"}, {"fresh", "bool"}, {"progress", "Channel<SurveyProgress>"}}, "Surveying", true},
    {"stop_upload_survey", "Stops the sheet's survey of the job before its next request.",
     {{"job", "JobKey"}}, "", false},
    {"upload_job", "Confirms the job's upload under the scheme named by `fields`, queues it, then runs the queue.",
     {{"job", "JobKey"}, {"fields", "Vec<String>"}, {"seen", "String"}}, "UploadPressed", true},
    {"retry_uploads", "Runs the upload queue now, as a press does.",
     {}, "", false},
    {"show_account", "Opens the Settings window, whose first section is the account.",
     {}, "", true},
    {"has_lid", "Whether this Mac has a lid, for the sentence about sleep while uploading.",
     {}, "bool", true},
    };
    return table;
}
// clang-format on

std::vector<Command> build() {
    // Makes one Command from each row in turn, so a position in the result is the same position in
    // the table.
    std::vector<Command> commands;
    commands.reserve(rows().size());
    for (const Row& row : rows()) {
        Command c;
        c.name = row.name;
        c.doc = row.doc;
        // The pair `at_ms`, `Instant` becomes an Arg with name `at_ms`, key `atMs` and kind
        // instant. The type text is parsed here, so a Command holds the tree and not the spelling.
        for (const auto& [name, type] : row.args) c.args.push_back(Arg{name, lower_camel(name), Type::parse(type)});
        // An empty spelling leaves the optional unset, which tells a command without a reply apart
        // from one whose reply is the type `()`. It has to be tested first, because parse stops
        // the process on empty text.
        if (*row.reply != '\0') c.reply = Type::parse(row.reply);
        c.async = row.async;
        commands.push_back(std::move(c));
    }
    return commands;
}

}  // namespace

// Tries three shapes in turn: a spelling from the fixed list, a bare name of letters and digits,
// and an outer word with arguments in angle brackets, whose parts go through parse again.
// `Result<Folders, String>` has its bracket at 6, so outer is `Result`, inner holds `Folders` and
// `String`, and what comes back is a node of kind result with a named type and a string as its
// children.
Type Type::parse(std::string_view text) {
    text = trimmed(text);
    // The keys are views of string literals, which last as long as the process. `()` has to be
    // listed, since its characters would fail the letters and digits test further down. A new
    // plain kind needs an entry here as well as a case in spelled.
    static const std::unordered_map<std::string_view, Kind> plain = {
        {"bool", Kind::boolean}, {"u16", Kind::u16},       {"u32", Kind::u32},        {"i64", Kind::i64},
        {"f64", Kind::f64},      {"String", Kind::string}, {"JobKey", Kind::job_key}, {"Instant", Kind::instant},
        {"Json", Kind::json},    {"()", Kind::unit},
    };
    // Looked up first, because `bool` or `String` would otherwise pass as a named type, and the
    // contract check would then search for a declaration of that name. The match is
    // case-sensitive: `string` is not in the list and becomes a named type.
    if (auto it = plain.find(text); it != plain.end()) return Type{it->second, {}, {}};
    const auto open = text.find('<');
    if (open == std::string_view::npos) {
        // The loop below has nothing to reject in an empty text, so it is refused separately.
        if (text.empty()) bad_spelling(text);
        for (char ch : text) {
            // Also catches a stray `>` or comma, as in `u16>`, and an underscore. The cast matters
            // because isalnum is undefined for most negative values.
            if (!std::isalnum(static_cast<unsigned char>(ch))) bad_spelling(text);
        }
        // A word that gets this far is taken as a named type, even a mistyped one such as `Strng`;
        // parse does not look for its declaration. The name is copied, so the Type does not depend
        // on the text it was read from.
        return Type{Kind::named, std::string(text), {}};
    }
    // The closing bracket must be the last character, so `Vec<T>x` is refused. With a `<` before
    // it, at least two characters remain from open onwards, which keeps the subtraction below from
    // wrapping round.
    if (text.back() != '>') bad_spelling(text);
    // Not trimmed again, so with a space before the bracket, as in `Option <T>`, it matches none
    // of the outer words.
    const std::string_view outer = text.substr(0, open);
    // Taking off two drops both brackets: `Vec<FixKey>` has 11 characters and its bracket at 3, so
    // this takes 6 characters from position 4, `FixKey`.
    const auto inner = top_level_parts(text.substr(open + 1, text.size() - open - 2));
    Type t;
    // Each arm tests the number of parts together with the word, so `Option<A, B>` or `Result<A>`
    // ends in the refusal. spelled and the contract check index into args without looking at its
    // size and rest on these counts.
    if (outer == "Option" && inner.size() == 1) {
        t.kind = Kind::option;
    } else if (outer == "Vec" && inner.size() == 1) {
        t.kind = Kind::vec;
    } else if (outer == "Map" && inner.size() == 1) {
        t.kind = Kind::map;
    } else if (outer == "Result" && inner.size() == 2) {
        t.kind = Kind::result;
    } else if (outer == "Channel" && inner.size() == 1) {
        t.kind = Kind::channel;
        // The step type is kept twice: its spelling in name, and its parsed form in args like the
        // arguments of the other kinds.
        t.name = std::string(inner[0]);
    } else {
        // Must not return, because t has no kind that fits and the loop below would go on to fill
        // it.
        bad_spelling(text);
    }
    // Parts are added in the order written, so for a Result args[0] is the value and args[1] the
    // fault. The recursion ends because each part is shorter than the text it came from.
    for (std::string_view part : inner) t.args.push_back(parse(part));
    return t;
}

// Rebuilds the notation from the tree, asking each child for its own spelling. Spacing comes out
// in one form whatever was read: `Result<A,B>` gives `Result<A, B>`. A Type put together without
// parse needs one child for option, vec, map and channel, and two for result.
std::string Type::spelled() const {
    switch (kind) {
        case Kind::boolean:
            return "bool";
        case Kind::u16:
            return "u16";
        case Kind::u32:
            return "u32";
        case Kind::i64:
            return "i64";
        case Kind::f64:
            return "f64";
        case Kind::string:
            return "String";
        case Kind::job_key:
            return "JobKey";
        case Kind::instant:
            return "Instant";
        case Kind::unit:
            return "()";
        case Kind::option:
            return "Option<" + args[0].spelled() + ">";
        case Kind::vec:
            return "Vec<" + args[0].spelled() + ">";
        case Kind::map:
            return "Map<" + args[0].spelled() + ">";
        case Kind::json:
            return "Json";
        case Kind::result:
            return "Result<" + args[0].spelled() + ", " + args[1].spelled() + ">";
        // Spelled from the child and not from name, so the two need to agree where a channel is
        // built without parse.
        case Kind::channel:
            return "Channel<" + args[0].spelled() + ">";
        case Kind::named:
            return name;
    }
    // Each kind returns inside the switch; this line is reached only by a value outside the
    // enumeration.
    return name;
}

std::span<const Command> command_table() {
    // One thread builds the table while others wait, and it is kept for the rest of the process.
    // The span refers to this vector, so callers may hold on to it and to pointers to its entries.
    static const std::vector<Command> table = build();
    return table;
}

const Command* find_command(std::string_view name) {
    // Made once, from the finished table. Its keys are views of the names inside the commands and
    // its values point at the commands, which works because that vector is not resized after it is
    // built.
    static const auto index = [] {
        std::unordered_map<std::string_view, const Command*> map;
        // emplace leaves an existing entry alone, so if two rows shared a name only the earlier
        // one could be found here.
        for (const Command& c : command_table()) map.emplace(c.name, &c);
        return map;
    }();
    auto it = index.find(name);
    return it == index.end() ? nullptr : it->second;
}

// Drops each underscore and raises the letter after it. In `whole_day` the underscore is skipped
// and sets the flag, `d` is written as `D` and the flag is cleared, which gives `wholeDay`.
// Underscores in a row count as one and a trailing one disappears, so `a_b` and `a__b` both give
// `aB`; two arguments of one command must not differ in that way alone.
std::string lower_camel(std::string_view snake) {
    std::string out;
    out.reserve(snake.size());
    bool upper_next = false;
    for (char ch : snake) {
        if (ch == '_') {
            upper_next = true;
            continue;
        }
        // toupper leaves a digit as it is, so `size_2` gives `size2`. The cast is needed because
        // toupper, like isalnum, is undefined for most negative values.
        out.push_back(upper_next ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch);
        upper_next = false;
    }
    return out;
}

}  // namespace zev::ipc
