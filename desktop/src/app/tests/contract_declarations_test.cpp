// The declared records and enumerations the page is handed: every name the
// command table and the events use is declared, the declarations are whole,
// and the writers write exactly what is declared.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/strict.hpp"
#include "desktop/src/ipc/commands.hpp"
#include "desktop/src/ipc/contract.hpp"
#include "desktop/src/ipc/events.hpp"
#include "desktop/src/ipc/transfer.hpp"
#include "desktop/src/jobs/download.hpp"
#include "desktop/src/jobs/finish.hpp"
#include "desktop/src/jobs/flags.hpp"
#include "desktop/src/jobs/holdings.hpp"
#include "desktop/src/jobs/view.hpp"
#include "desktop/src/look/app_icon.hpp"
#include "desktop/src/look/colours.hpp"
#include "desktop/src/look/nouns.hpp"
#include "desktop/src/look/symbols.hpp"
#include "desktop/src/menus/studio.hpp"
#include "desktop/src/onboarding/onboarding.hpp"
#include "desktop/src/commit/progress.hpp"
#include "desktop/src/commit/records.hpp"
#include "desktop/src/commit/restore.hpp"
#include "desktop/src/calibration/commands.hpp"
#include "desktop/src/scan/commands.hpp"
#include "desktop/src/scan/folders.hpp"
#include "desktop/src/decisions/hidden.hpp"
#include "desktop/src/decisions/moves.hpp"
#include "desktop/src/scan/run.hpp"
#include "desktop/src/scan/steps.hpp"
#include "desktop/src/update/diagnostics.hpp"
#include "desktop/src/update/update.hpp"
#include "desktop/src/upload/board/replies.hpp"
#include "desktop/src/upload/confirm/prepared.hpp"
#include "desktop/src/upload_record/record_tasks.hpp"
#include "directory/colleagues/colleagues.hpp"
#include "session/signin/view.hpp"

namespace zev::app {

using ipc::ActorDto;
using ipc::Arg;
using ipc::Command;
using ipc::command_table;
using ipc::event_type_names;
using ipc::FlagKindDto;
using ipc::SubjectEntryDto;
using ipc::SubjectEntryKindDto;
using ipc::SubjectPointerDto;
using ipc::Type;

namespace ZEV_TEST_FILE {

using ipc::contract::Declaration;

// The first mismatch of `value` against the declared type `type`, as the
// reply check words it; empty when it conforms.
std::vector<std::string> problems(const json::Out& value, std::string_view type) {
    // Dumping the value and parsing it again puts the check on the text form rather than on the
    // tree in memory, so a writer whose output does not even parse is reported as a problem too,
    // with the text in the message.
    auto parsed = json::parse(value.dump());
    if (!parsed) return {"not JSON: " + value.dump()};
    // The check hands back at most one fault, so the result holds either nothing or a single
    // message. That is why the checker's own test below compares the size with 1 and never with a
    // higher count. The direction is writing because the values come from the application's own
    // writers.
    if (auto fault = ipc::contract::check(*parsed, Type::parse(type), ipc::contract::Direction::writing))
        return {fault->message()};
    return {};
}

using Written = std::vector<std::pair<std::string, json::Out>>;

// Each entry pairs the name of a declared type with the JSON its writer made, and the name is
// later parsed as a type, so it must be spelled as the declarations spell it. One name may appear
// many times, once for each form of the value that should be checked.
Written session_written() {
    using namespace signin;
    Written out;
    SignedIn in{"ana@studio.example", {StudioId{7}, StudioId{9}}, 1'760'000'000'000, true};
    // A default-constructed view is written as well as filled ones, so the declaration also has to
    // admit the state in which nothing has been set.
    out.emplace_back("SessionView", to_json(SessionView{}));
    out.emplace_back("SessionView", to_json(SessionView{SessionPhase{in}, true, {}, true}));
    out.emplace_back("SessionView", to_json(SessionView{SessionPhase{SessionPhase::Renewing{"ana"}}, false,
                                                        SessionStanding{SessionStanding::Ended{}}, false}));
    // Every arm is listed under the common type Arm so that unlike structs can share one vector.
    // An arm that wraps other choices appears more than once: Refused with and without a number
    // after its code, Accounts for damaged and for refused, NotReleased with an absent status and
    // with -1.
    const std::vector<SignInFault::Arm> faults = {
        SignInFault::Refused{ProviderRefusal{ProviderRefusal::Code::unrecognized, 403}},
        SignInFault::Refused{ProviderRefusal{ProviderRefusal::Code::studios_not_read}},
        SignInFault::NoStudio{},
        SignInFault::Accounts{AccountsFault{AccountsFault::Damaged{}}},
        SignInFault::Accounts{AccountsFault{AccountsFault::Refused{KeychainRefusal::refused(-25308)}}},
        SignInFault::NotKept{KeychainRefusal::wrong_size(12, 32)},
        SignInFault::NotReleased{KeychainRefusal::not_moved(std::nullopt)},
        SignInFault::NotReleased{KeychainRefusal::unreadable(-1)},
        SignInFault::RenewingElsewhere{},
        SignInFault::NoLogin{},
    };
    // Every fault goes into an otherwise identical signed-out view, so a mismatch reported for one
    // of these ten entries points at the way that fault is written. With the three views above,
    // this function gives thirteen entries, all named SessionView.
    for (const auto& fault : faults)
        out.emplace_back("SessionView", to_json(SessionView{SessionPhase{SessionPhase::SignedOut{}}, false,
                                                            SessionStanding::failed(fault), true}));
    return out;
}

Written look_written() {
    Written out;
    // The symbol is filled field by field with small made-up values; the check compares keys and
    // types, so the picture itself need not be a real symbol.
    look::Symbol symbol;
    symbol.url = "data:image/png;base64,AA==";
    symbol.pixelsWide = 32;
    symbol.pixelsHigh = 30;
    symbol.pixelScale = 2;
    symbol.ink = look::Ink{1, 2, 30, 28};
    out.emplace_back("Symbol", wire::to_json(symbol));
    look::PlatformNouns nouns;
    nouns.platform = "Linux";
    out.emplace_back("PlatformNouns", wire::to_json(nouns));
    look::Swatch swatch{"#0a84ff", "#ffffff", "#0064e1", "#ffffff", "#b3d7ff"};
    // One swatch stands in all four places. That is enough here, because the declared shape is
    // what gets compared and not whether the colours differ.
    out.emplace_back("SystemColors", wire::to_json(look::SystemColors{{swatch, swatch}, {swatch, swatch}}));
    // These rows come from the application's own function and not from a sample built here, so
    // every row it returns is checked, including rows added to it later. The same holds for the
    // fix menu items below.
    out.emplace_back("Vec<AppIconRow>", wire::to_json(look::app_icon_rows()));
    // A reply that is either a choice or a refusal is written once each way under the same name,
    // since a check of one form says nothing about the other.
    out.emplace_back("AppIconChosen",
                     wire::to_json(look::to_wire(look::AppIconChosen{look::AppIconChoice::inside_out})));
    out.emplace_back("AppIconChosen",
                     wire::to_json(look::to_wire(look::AppIconChosen{look::AppIconRefusal::could_not_keep})));
    out.emplace_back("FixMenuItems", wire::to_json(menus::fix_menu_items()));
    out.emplace_back("Kept",
                     onboarding::tips::Kept{true, {onboarding::Tip::folder, onboarding::Tip::finish}}.to_json());
    out.emplace_back("Guide", onboarding::guide::Guide{true, false, true}.to_json());
    return out;
}

Written jobs_written() {
    Written out;
    jobs::JobsView view;
    // The first row fills its optional day and count; the second leaves both as nullopt and has an
    // empty school name. Between them they check that the declaration accepts the optional values
    // both present and absent.
    view.rows.push_back(
        jobs::JobRow{JobId{4711}, "Spring portraits", "Hill School", jobs::Band::past, jobs::Day{2026, 4, 2, 12}, 120});
    view.rows.push_back(jobs::JobRow{JobId{4712}, "Leavers", "", jobs::Band::active, std::nullopt, std::nullopt});
    view.held = 2;
    view.pulled_at_ms = 1'760'000'000'000;
    view.refusal = jobs::JobsRefusal::could_not_reach;
    view.query = "hill";
    out.emplace_back("JobsView", jobs::write_json(view));
    out.emplace_back("JobsView", jobs::write_json(jobs::JobsView{}));

    jobs::Holdings holdings;
    holdings.reading = 3;
    // The two holdings are opposites on purpose: the first has a value in each optional place, the
    // second has nullopt in all four. A field declared as required but written as absent would
    // show up only through the second.
    holdings.jobs.push_back(jobs::JobHolding{
        JobId{4711}, jobs::Standing::held_and_closed, jobs::SubjectsCount{jobs::SubjectsCount::From::estimated, 40}, 1,
        2, jobs::CloseControl::done, jobs::RowOffer::finish(jobs::CloseControl::remove_from_device), true, true});
    holdings.jobs.push_back(jobs::JobHolding{JobId{4712}, jobs::Standing::absent, std::nullopt, std::nullopt,
                                             std::nullopt, std::nullopt, jobs::RowOffer::download(), false, false});
    out.emplace_back("Holdings", jobs::to_json(holdings));

    relay::PullReport report;
    report.peers = 2;
    report.stranded.push_back({"device-a", 3});
    report.refusal = relay::PullRefusal::worth_asking_again;
    // The journals part of a kept download is itself one of three things: a report, a reason it
    // was not asked for, or a reason the mailbox did not open. The loop puts each into the same
    // Kept value, giving three entries that differ only there.
    for (jobs::Journals journals : {jobs::Journals{report}, jobs::Journals{jobs::NotAsked::the_app_is_too_old},
                                    jobs::Journals{jobs::MailboxNotOpened::already_being_read}})
        out.emplace_back("Downloaded", jobs::to_json(jobs::Downloaded{jobs::Downloaded::Kept{12, journals, true, 1}}));
    // The two outcomes other than Kept follow: a refusal about the roster, and a result that
    // carries no fields of its own.
    out.emplace_back("Downloaded", jobs::to_json(jobs::Downloaded{jobs::RosterRefusal::nobody_on_the_job}));
    out.emplace_back("Downloaded", jobs::to_json(jobs::Downloaded{jobs::Downloaded::SomebodyElsesNow{}}));
    out.emplace_back("DownloadStep", jobs::to_json(jobs::DownloadStep::journals));

    out.emplace_back("Finished", jobs::to_json(jobs::Finished{jobs::Finished::Removed{}}));
    out.emplace_back("Finished",
                     jobs::to_json(jobs::Finished{jobs::Finished::Stale{jobs::CloseControl::remove_from_device}}));
    out.emplace_back("Finished", jobs::to_json(jobs::Finished{jobs::Finished::TheUploadLeftWork{{2, 1}}}));
    out.emplace_back("FlagWritten", jobs::FlagWritten::saved().to_json());
    out.emplace_back("FlagWritten", jobs::FlagWritten::unavailable("not on this computer").to_json());

    // The entries cover five kinds of entry and three forms of actor: one with an id and a name,
    // one with an id but no name, and none at all.
    std::vector<SubjectEntryDto> entries;
    using Kind = SubjectEntryKindDto;
    entries.push_back(SubjectEntryDto{1, Kind::sat_down({true, false}), true, ActorDto{"device-a", "Ana"}, false});
    entries.push_back(SubjectEntryDto{2, Kind::flag({FlagKindDto::eyes_closed, true}), false, std::nullopt, true});
    entries.push_back(SubjectEntryDto{3, Kind::coverage({true}), false, ActorDto{"device-b", std::nullopt}, false});
    entries.push_back(
        SubjectEntryDto{4, Kind::moved_on({{SubjectPointerDto{"subject:7", "Ana Berg"}}}), false, std::nullopt, false});
    entries.push_back(SubjectEntryDto{5, Kind::corrected(), false, std::nullopt, false});
    // The entries are written one by one and gathered into an array because the declared type is a
    // Vec. They are then checked as one value, so a fault in any entry fails the whole list, and
    // only the first is named.
    json::Out list = json::Out::array();
    for (const auto& entry : entries) list.push_back(wire::to_json(entry));
    out.emplace_back("Vec<SubjectEntryDto>", std::move(list));
    return out;
}

Written scan_written() {
    using namespace scan;
    using calibration::ReadByEye;
    using calibration::Tried;
    using decisions::CodeReadiness;
    using decisions::Hid;
    using decisions::HideRefusal;
    using decisions::Moved;
    using decisions::MoveRefusal;
    Written out;
    const BodyCountDto body{"4011", "EOS R6", 12};
    const PhotoRefDto ref{"p1", "zev://tile/p1", "zev://thumb/p1", "4011", "EOS R6", 1'760'000'000'000};
    // This one state is reused: it is filled as a finished scan, written, then altered to a paused
    // one and written again. Each write has to stay ahead of the change that follows it, or the
    // scanned form would never be checked.
    ScanStateDto state;
    state.folder = "/photos/day";
    state.state = ScanPhaseDto::scanned({{12, 1, 1'760'000'000'000}});
    state.bodies = {body};
    // One unreadable photo has a detail text and the other an empty one, and they differ in
    // container and reason as well.
    state.unreadable = {
        unreadable_dto("p9", photo::Container::cr3, photo::Unreadable{photo::Unreadable::Why::Io, "short read"}),
        unreadable_dto("p8", photo::Container::jpeg, photo::Unreadable{photo::Unreadable::Why::NoExif, {}})};
    out.emplace_back("Bound", write_json(scan::Bound{state}));
    // Only the folder and the phase change here; the bodies and the unreadable photos stay from
    // the first form. The folder is now absent, and so is the second value of the paused phase.
    state.folder = std::nullopt;
    state.state = ScanPhaseDto::paused({{3, std::nullopt}});
    out.emplace_back("Chosen", write_json(Chosen{state}));
    out.emplace_back("Chosen", write_json(Chosen{Chosen::Dismissed{}}));
    // A refusal made with of() starts from its word alone, and whatever belongs to that word is
    // set afterwards: the work left and the folder for the first, the other job's id for the
    // second. The third in the loop below keeps the word alone, so the bare form is checked too.
    BindRefusal left = BindRefusal::of(BindRefusal::Word::the_upload_left_work);
    left.left = {2, 1};
    left.folder = "/photos/old";
    BindRefusal other = BindRefusal::of(BindRefusal::Word::bound_to_another_job);
    other.job = JobId{12};
    for (const BindRefusal& refusal : {left, other, BindRefusal::of(BindRefusal::Word::several_dropped)})
        out.emplace_back("Bound", write_json(scan::Bound{refusal}));
    out.emplace_back("Unbound", write_json(Unbound{Unbound::Outcome::the_upload_left_work, {1, 0}}));
    out.emplace_back("Canceling", write_json(Canceling{Canceling::Outcome::the_upload_left_work, {1, 0}}));
    out.emplace_back("Canceling", write_json(Canceling{Canceling::Outcome::only_continues, {}}));
    out.emplace_back("Paused", write_json(Paused::another_jobs));
    out.emplace_back("Scanned", write_json(Scanned{Scanned::Finished{12, {body}, 1}}));
    out.emplace_back("Scanned", write_json(Scanned{Scanned::Paused{3, 12}}));
    out.emplace_back("Scanned",
                     write_json(Scanned{Scanned::Refused{Scanned::Refused::Why::could_not_be_kept, "disk full"}}));
    // The steps are given with growing payloads: counting has none, found has plain numbers, read
    // nests a list of bodies and thumbnailed a list of photos. The nested records are therefore
    // checked inside a step as well as elsewhere.
    out.emplace_back("ScanStep", wire::to_json(ScanStep::counting()));
    out.emplace_back("ScanStep", wire::to_json(ScanStep::found({{12, 1, 2, 0}})));
    out.emplace_back("ScanStep", wire::to_json(ScanStep::read({{3, 12, {body}}})));
    out.emplace_back("ScanStep", wire::to_json(ScanStep::thumbnailed({{3, 12, {ref}}})));
    out.emplace_back("Vec<PhotoRefDto>", wire::to_json(std::vector<PhotoRefDto>{ref}));

    out.emplace_back("Moved", write_json(Moved{Moved::Done{2, 1'760'000'000'000}}));
    // This refusal is built by hand because it carries the readiness counts next to its word. The
    // four counts are all different, which makes them easy to tell apart in the JSON a failure
    // prints.
    MoveRefusal codes;
    codes.word = MoveRefusal::Word::codes_not_read;
    codes.codes = CodeReadiness{1, 2, 3, 4};
    out.emplace_back("Moved", write_json(Moved{codes}));
    out.emplace_back("Hid", write_json(Hid{3u}));
    HideRefusal held = HideRefusal::of(HideRefusal::Word::slot_held);
    held.by = SlotHolder::this_codes;
    out.emplace_back("Hid", write_json(Hid{held}));
    out.emplace_back("Tried", write_json(Tried{Tried::Decoded{1'760'000'000'000, "s1", std::nullopt}}));
    out.emplace_back("Tried", write_json(Tried{InputRefusal::not_kept("disk full")}));
    // The kept value is negative, so the declared type has to be one that allows numbers below
    // zero.
    out.emplace_back("ReadByEye", write_json(ReadByEye{ReadByEye::Kept{-3000}}));
    return out;
}

Written commit_written() {
    using namespace commit;
    Written out;
    out.emplace_back("CommitStep", write_json(CommitStep{CommitStep::Written{2, 5}}));
    // A step without fields is written next to one with two counts, since an empty case still has
    // to match its declared form.
    out.emplace_back("CommitStep", write_json(CommitStep{CommitStep::Preparing{}}));
    // The outcome is written with one refused frame in its list, because an empty list would leave
    // the frame's own record unchecked.
    WrittenDto written;
    written.written = 4;
    written.refused = {FrameRefusalDto{"p1", {FrameWhyDto::carries_another_code}}};
    written.codesAsOfMs = 1'760'000'000'000;
    out.emplace_back("CommitOutcome", write_json(CommitOutcome{written}));
    out.emplace_back("CommitOutcome", write_json(CommitOutcome{CommitRefusal{CommitRefusal::NoKey{}}}));
    out.emplace_back("RestoreOutcome",
                     write_json(RestoreOutcome{RestoredDto{3, {FrameRefusalDto{"p2", {FrameWhyDto::gone}}}}}));
    return out;
}

Written upload_written() {
    Written out;
    out.emplace_back("Stopping", upload::engine::replies::write_json(upload::engine::replies::Stopping::pressed_again));
    out.emplace_back("Marked", upload::engine::replies::write_json(upload::engine::replies::Marked::not_a_photo));
    out.emplace_back("SetAside",
                     upload::ledger::SetAside{upload::ledger::SetAside::Outcome::could_not, "gone"}.to_json());
    out.emplace_back("UploadPressed", upload::confirm::write_json(upload::confirm::UploadPressed{7u}));
    // The reason is chosen first and the names that explain it are added after, so the list is
    // checked with an entry in it.
    upload::confirm::NotReady blocked =
        upload::confirm::NotReady::of(upload::confirm::NotReady::Why::without_a_password);
    blocked.without = {"Ana"};
    out.emplace_back("UploadPressed", upload::confirm::write_json(upload::confirm::UploadPressed{blocked}));
    out.emplace_back("Installed",
                     wire::to_json(update::to_wire(update::Installed{update::InstallRefusal::could_not_download})));
    // A default Installed is the form without a refusal, the counterpart of the entry above it.
    out.emplace_back("Installed", wire::to_json(update::to_wire(update::Installed{})));
    out.emplace_back("DiagnosticsFault", wire::to_json(update::to_wire(update::MintNeverAnswered{})));
    out.emplace_back("DirectoryReading", directory::DirectoryReading{3, 1, 10, 20}.to_json());
    return out;
}

// Realistic values through the real writers, by declared type name.
Written written() {
    Written out;
    // The list works because all six functions have the same signature and so decay to one pointer
    // type. A new group of writers has to be added here, or its values never reach the test that
    // checks them. Each part's result lives for the whole inner loop, so its items can be moved
    // out.
    for (auto part : {session_written, look_written, jobs_written, scan_written, commit_written, upload_written})
        for (auto& item : part()) out.push_back(std::move(item));
    return out;
}

// Realistic event payloads, by payload type name.
Written event_payloads() {
    Written out;
    // The name comes from the event type itself and the payload from payload_of, so neither is
    // retyped here and a renamed event cannot leave an old name behind.
    auto add = [&out](const auto& event) {
        out.emplace_back(std::string(event.type_name), ipc::event::payload_of(event));
    };
    add(ipc::event::ActOnTheSelectedJob{jobs::to_wire(jobs::RowOffer::finish(jobs::CloseControl::done))});
    add(ipc::event::TileZoom{true});
    add(ipc::event::GroupBy{"class"});
    add(ipc::event::GroupBy{std::nullopt});
    add(ipc::event::FlagFromMenu{4711, "subject:7", FlagKindDto::needs_review, true});
    add(ipc::event::QuickLookShown{true});
    add(ipc::event::PhotosMenuPressed{wire::PhotosMenuAct::move_to});
    add(ipc::event::ShowUploadedJob{4711});
    // An event whose payload has several forms or an optional value may be added more than once,
    // as the update progress and the grouping are; the set of names built from this list later
    // drops the repeats.
    add(ipc::event::UpdateChecked{update::to_wire({update::CheckOutcome::Available{"2.1.0"}})});
    add(ipc::event::UpdateProgress{update::to_wire({update::UpdateStep::Downloading{10, std::nullopt}})});
    add(ipc::event::UpdateProgress{update::to_wire({update::UpdateStep::Installing{}})});
    add(ipc::event::TipsChanged{onboarding::tips::Kept{false, {onboarding::Tip::matched}}.to_wire()});
    add(ipc::event::GuideChanged{onboarding::guide::Guide{true, true, false}.to_wire()});
    return out;
}

// Every declaration carries its sentences and names only declared types; a
// union's case is a record that does not repeat the union's tag. (The
// compile-time constants already refuse a repeated key or a name that is no
// C++ name.)
TEST(ContractDeclarations, CarryTheirSentencesAndNameOnlyDeclaredTypes) {
    // Types are collected from fields, choice payloads and aliases over all declarations and
    // looked up together at the end, so one run lists every undeclared name instead of stopping at
    // the first.
    std::vector<Type> types;
    for (const Declaration& d : ipc::contract::declarations()) {
        EXPECT_TRUE(d.doc.ends_with(".")) << d.name << ": " << d.doc;
        for (const ipc::contract::Field& f : d.fields) {
            EXPECT_TRUE(f.doc.ends_with(".")) << d.name << "." << f.key << ": " << f.doc;
            types.push_back(f.type);
        }
        std::set<std::string> words;
        for (const ipc::contract::Choice& c : d.choices) {
            EXPECT_TRUE(words.insert(c.word).second) << d.name << " repeats " << c.word;
            EXPECT_TRUE(c.doc.ends_with(".")) << d.name << " " << c.word << ": " << c.doc;
            if (c.payload) types.push_back(*c.payload);
            // Plain enumerations are done at this point; only the cases of a tagged union must go
            // on to name a record.
            if (d.kind != Declaration::Kind::tagged_union) continue;
            // This is an assertion that ends the test because the next line dereferences the
            // payload. The found record is asserted for the same reason before its kind and fields
            // are read.
            ASSERT_TRUE(c.payload && c.payload->kind == Type::Kind::named) << d.name << " case " << c.word;
            const Declaration* record = ipc::contract::find_declaration(c.payload->name);
            ASSERT_TRUE(record) << c.payload->name;
            EXPECT_EQ(record->kind, Declaration::Kind::record) << d.name << " case " << c.word;
            for (const ipc::contract::Field& f : record->fields)
                EXPECT_NE(f.key, d.tag) << record->name << " repeats the tag";
        }
        if (d.alias) types.push_back(*d.alias);
    }
    EXPECT_EQ(ipc::contract::undeclared(types), std::vector<std::string>{});
}

TEST(ContractDeclarations, DeclareEveryTypeTheCommandTableNames) {
    std::vector<Type> types;
    for (const Command& c : command_table()) {
        for (const Arg& a : c.args) types.push_back(a.type);
        // A command without a reply adds only its arguments.
        if (c.reply) types.push_back(*c.reply);
    }
    EXPECT_EQ(ipc::contract::undeclared(types), std::vector<std::string>{});
}

// The events with a payload: each is declared as a record of its type name,
// and a realistic payload conforms to it.
TEST(ContractDeclarations, DeclareEveryEventPayloadAsWritten) {
    for (const auto& [name, payload] : event_payloads()) {
        // A payload whose name is not declared ends the test here, since there would be nothing to
        // compare its value with.
        ASSERT_TRUE(ipc::contract::find_declaration(name)) << name << " is not declared";
        EXPECT_EQ(problems(payload, name), std::vector<std::string>{}) << name << ": " << payload.dump();
    }
    // This goes the other way round: every event name that has a declaration must also have a
    // sample above, so a newly declared event fails until one is added. Names without a
    // declaration are passed over, as events that carry no payload.
    std::set<std::string> names;
    for (const auto& [name, _] : event_payloads()) names.insert(name);
    for (std::string_view event : event_type_names()) {
        if (ipc::contract::find_declaration(event)) {
            EXPECT_TRUE(names.contains(std::string(event))) << event << " has no payload written here";
        }
    }
}

// The real writers, run on realistic values, write exactly the declared keys
// with the declared types.
TEST(ContractDeclarations, WritersWriteWhatIsDeclared) {
    for (const auto& [type, value] : written()) {
        EXPECT_EQ(problems(value, type), std::vector<std::string>{}) << type << ": " << value.dump();
    }
}

// The check finds a missing key, an undeclared key, a wrong type and an
// unknown word.
TEST(ContractDeclarations, TheCheckerFindsEachKindOfMismatch) {
    // A conforming value comes first, and each of the next three differs from it in one thing
    // only: a key left out, a key too many, a number where text belongs. Without the conforming
    // case, a checker that refused everything would pass.
    EXPECT_EQ(problems(json::Out{{"field", "class"}, {"value", "3b"}}, "GroupDto"), std::vector<std::string>{});
    EXPECT_EQ(problems(json::Out{{"field", "class"}}, "GroupDto").size(), 1u);
    EXPECT_EQ(problems(json::Out{{"field", "class"}, {"value", "3b"}, {"extra", 1}}, "GroupDto").size(), 1u);
    EXPECT_EQ(problems(json::Out{{"field", 1}, {"value", "3b"}}, "GroupDto").size(), 1u);
    EXPECT_EQ(problems(json::Out("eyes-closed"), "FlagKindDto"), std::vector<std::string>{});
    EXPECT_EQ(problems(json::Out("eyes-shut"), "FlagKindDto").size(), 1u);
    // The number 3 is an element of the list and not the list itself, so finding it shows that the
    // check goes into the elements of a Vec.
    EXPECT_EQ(problems(json::Out::array({json::Out("absent"), json::Out(3)}), "Vec<FlagKindDto>").size(), 1u);
}

}  // namespace ZEV_TEST_FILE
}  // namespace zev::app
