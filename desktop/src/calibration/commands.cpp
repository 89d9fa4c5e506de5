/*
 * Carries out the calibration commands in two layers. The upper one takes a Scans and a
 * CalibrationCall, the lower one a ScanDir and an Operating. An upper function that writes calls
 * prepare, points op.phones at the prepared phones, calls its lower function through run, and
 * notes on the scans what could not be kept. The lower function reads the records, decides, and
 * appends its lines. calibration_candidates only reads, so it skips prepare. The answers are
 * variants, which to_wire and write_json turn into what the page gets.
 */
#include "desktop/src/calibration/commands.hpp"

#include <algorithm>
#include <exception>
#include <limits>
#include <set>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "core/clock/calibration_input.hpp"
#include "core/clock/candidates.hpp"
#include "desktop/src/scan/sources.hpp"
#include "wire/records.hpp"

namespace zev::calibration {

namespace sources = scan::sources;
namespace disk = scan::disk;
using scan::calibration_photos;
using scan::DiskResult;
using scan::indexed;
using scan::InputRefusal;
using scan::large_made;
using scan::Logical;
using scan::OperatorInput;
using scan::photo_ref;
using scan::PhotoRefDto;
using scan::PhotoRow;
using scan::Scans;
using scan::ScreenLine;
using scan::seen_on;

using scan_dir::ScanDir;

namespace {

using W = InputRefusal::Word;

wire::CalibrationRefused refused(const InputRefusal& refusal) { return {.detail = to_wire(refusal)}; }

// Maps each refusal of a typed time to the word of the same name. There is no default case, so a
// value added to the enum falls through to could_not_be_read until it gets its own line.
InputRefusal refusal_of(clock::TypedRefusal refusal) {
    using T = clock::TypedRefusal;
    switch (refusal) {
        case T::no_such_photo:
            return InputRefusal::of(W::no_such_photo);
        case T::could_not_be_read:
            return InputRefusal::of(W::could_not_be_read);
        case T::not_a_phone_on_this_job:
            return InputRefusal::of(W::not_a_phone_on_this_job);
        case T::not_a_time:
            return InputRefusal::of(W::not_a_time);
        case T::zone_unknown:
            return InputRefusal::of(W::zone_unknown);
    }
    return InputRefusal::of(W::could_not_be_read);
}

// What putting one photo through the slow read came to.
struct Picked {
    // None when the ladder read gave no code. That is still a finished pick with its line kept,
    // unlike a refusal, which is the error side of what pick returns.
    std::optional<clock::ScreenCode> code;
};

// The large preview, the ladder read of its bytes, the `picked` line, and the
// "seen" line when it read. The picked line stays when the seen line fails.
std::expected<Picked, InputRefusal> pick(const ScanDir& dir, const sources::Paths& paths, const PhotoRow& row,
                                         const Operating& op) {
    // Comes before both appends, so a photo whose preview cannot be had leaves neither a picked
    // nor a seen line.
    const auto bytes = large_made(dir, paths, row, *op.readers);
    if (!bytes) return std::unexpected(InputRefusal::of(W::could_not_be_read));
    Picked picked;
    if (auto decoded = op.readers->decode_ladder(*bytes)) picked.code = std::move(decoded->code);
    // The line starts with no decoded pair and is appended either way, so an attempt that read
    // nothing is on record too. The pair is the epoch first, then the session, copied because
    // picked.code is still needed for the seen line and the answer.
    OperatorInput::Picked line{row.id, std::nullopt, op.at_ms};
    if (picked.code) line.decoded = std::pair{picked.code->epoch_ms, picked.code->session};
    if (auto appended = disk::append_input(dir, OperatorInput{std::move(line)}); !appended) {
        return std::unexpected(InputRefusal::not_kept(appended.error().message()));
    }
    // The seen line goes second, so it never stands without its picked line. If it cannot be kept,
    // the whole pick answers with a refusal, although the code was read.
    if (auto appended = disk::append_screens(dir, seen_on(row, picked.code, op.at_ms)); !appended) {
        return std::unexpected(InputRefusal::not_kept(appended.error().message()));
    }
    return picked;
}

}  // namespace

// ---- Answers ----

wire::Tried to_wire(const Tried& tried) {
    using U = wire::Tried;
    if (const auto* decoded = std::get_if<Tried::Decoded>(&tried.value)) {
        return U::decoded(
            {.detail = {.epochMs = decoded->epoch_ms, .session = decoded->session, .offsetMs = decoded->offset_ms}});
    }
    if (std::holds_alternative<Tried::StillUndecoded>(tried.value)) return U::still_undecoded();
    // Refusal is the arm left once the others are tested, here and in the overloads below. An arm
    // added to one of these variants must be tested before this line, or std::get throws.
    return U::refused(refused(std::get<InputRefusal>(tried.value)));
}

wire::ReadByEye to_wire(const ReadByEye& read) {
    using U = wire::ReadByEye;
    if (const auto* kept = std::get_if<ReadByEye::Kept>(&read.value))
        return U::kept({.detail = {.offsetMs = kept->offset_ms}});
    return U::refused(refused(std::get<InputRefusal>(read.value)));
}

wire::Designated to_wire(const Designated& designated) {
    using U = wire::Designated;
    if (std::holds_alternative<Designated::Kept>(designated.value)) return U::kept();
    return U::refused(refused(std::get<InputRefusal>(designated.value)));
}

wire::ScreenDismissed to_wire(const ScreenDismissed& dismissed) {
    using U = wire::ScreenDismissed;
    if (std::holds_alternative<ScreenDismissed::Kept>(dismissed.value)) return U::kept();
    if (std::holds_alternative<ScreenDismissed::HoldsNothing>(dismissed.value)) return U::holds_nothing();
    return U::refused(refused(std::get<InputRefusal>(dismissed.value)));
}

wire::ChosenPhoto to_wire(const ChosenPhoto& chosen) {
    using U = wire::ChosenPhoto;
    if (const auto* decoded = std::get_if<ChosenPhoto::Decoded>(&chosen.value))
        return U::decoded({.detail = {.epochMs = decoded->epoch_ms, .session = decoded->session}});
    if (std::holds_alternative<ChosenPhoto::Designated>(chosen.value)) return U::designated();
    if (std::holds_alternative<ChosenPhoto::Excluded>(chosen.value)) return U::excluded();
    return U::refused(refused(std::get<InputRefusal>(chosen.value)));
}

wire::SetCalibrationPhotos to_wire(const SetCalibrationPhotos& set) {
    using U = wire::SetCalibrationPhotos;
    // The outcomes are already in wire form, each converted as it was pushed, so they pass through
    // unchanged.
    if (const auto* done = std::get_if<SetCalibrationPhotos::Set>(&set.value))
        return U::set({.detail = {.outcomes = done->outcomes}});
    return U::refused(refused(std::get<InputRefusal>(set.value)));
}

json::Out write_json(const Tried& tried) { return wire::to_json(to_wire(tried)); }
json::Out write_json(const ReadByEye& read) { return wire::to_json(to_wire(read)); }
json::Out write_json(const Designated& designated) { return wire::to_json(to_wire(designated)); }
json::Out write_json(const ScreenDismissed& dismissed) { return wire::to_json(to_wire(dismissed)); }
json::Out write_json(const SetCalibrationPhotos& set) { return wire::to_json(to_wire(set)); }

// ---- Operations ----

std::vector<PhotoRefDto> candidates_near(const ScanDir& dir, JobId job, std::string_view body, std::int64_t at_ms,
                                         bool whole_day) {
    const Logical logical = disk::read_logical(dir).value_or(Logical{});
    // The search covers only what calibration_photos draws from the index, and it takes the
    // whole-day choice as a flag beside the instant.
    const auto found =
        clock::nearby(calibration_photos(logical.index), clock::Search{std::string(body), at_ms, whole_day});
    std::vector<PhotoRefDto> out;
    out.reserve(found.size());
    for (const auto& ref : found) {
        const auto row = logical.index.find(ref.id);
        // photo_ref needs the shot reading, so a found id without a row or without that reading is
        // left out, and the answer can be shorter than what nearby found.
        if (row == logical.index.end() || !row->second.meta) continue;
        out.push_back(photo_ref(job, row->second, *row->second.meta));
    }
    return out;
}

Tried try_as_calibration(const ScanDir& dir, const Operating& op, std::string_view photo) {
    auto found = indexed(dir, photo);
    if (!found) return Tried{found.error()};
    // The file is bound along with the row because the photo paths are worked out from it.
    const auto& [file, row] = *found;
    const auto paths = sources::Paths::read(dir, file);
    if (!paths) return Tried{InputRefusal::of(W::could_not_be_read)};
    auto picked = pick(dir, *paths, row, op);
    if (!picked) return Tried{picked.error()};
    // No code is an answer of its own and not a refusal: the picked line has been kept by now.
    if (!picked->code) return Tried{Tried::StillUndecoded{}};
    const clock::ScreenCode& code = *picked->code;
    std::optional<std::int64_t> offset;
    // Read only once there is a code to place. If the index will not read here, the answer is
    // still Decoded with no offset, since the pick has already been kept.
    if (const auto logical = disk::read_logical(dir)) {
        offset =
            clock::decoded_offset(calibration_photos(logical->index), *op.phones, row.id, code.epoch_ms, code.session);
    }
    return Tried{Tried::Decoded{code.epoch_ms, code.session, offset}};
}

ReadByEye read_by_eye(const ScanDir& dir, const Operating& op, const ByEye& request) {
    auto found = indexed(dir, request.photo);
    if (!found) return ReadByEye{found.error()};
    const Logical logical = disk::read_logical(dir).value_or(Logical{});
    const clock::Input::Typed typed{request.photo, DeviceId{request.device}, request.hh_mm_ss};
    // Worked out before anything is appended, so a time that gives no offset is refused and leaves
    // no line behind. An index that will not read counts as one with no photos.
    const auto offset = clock::typed_reading(calibration_photos(logical.index), *op.phones, typed);
    if (!offset) return ReadByEye{refusal_of(offset.error())};
    // Keeps what the operator typed, not the offset worked out from it; the offset goes only into
    // the answer.
    const OperatorInput line{OperatorInput::Typed{request.photo, DeviceId{request.device}, request.hh_mm_ss, op.at_ms}};
    if (auto appended = disk::append_input(dir, line); !appended) {
        return ReadByEye{InputRefusal::not_kept(appended.error().message())};
    }
    return ReadByEye{ReadByEye::Kept{*offset}};
}

Designated designate(const ScanDir& dir, const Operating& op, std::string_view photo) {
    auto found = indexed(dir, photo);
    if (!found) return Designated{found.error()};
    // Needs only the photo's row: no image is read and no phone is looked at, which is why its
    // command asks prepare for no phones.
    const OperatorInput line{OperatorInput::Designated{found->second.id, op.at_ms}};
    if (auto appended = disk::append_input(dir, line); !appended) {
        return Designated{InputRefusal::not_kept(appended.error().message())};
    }
    return Designated{Designated::Kept{}};
}

ScreenDismissed dismiss_screen(const ScanDir& dir, const Operating& op, std::string_view session) {
    // Asked first, so that a job with no scan file answers no_folder and not could_not_be_read.
    if (!disk::read_scan_file(dir)) return ScreenDismissed{InputRefusal::of(W::no_folder)};
    const auto logical = disk::read_logical(dir);
    auto inputs = disk::read_inputs(dir);
    auto screens = disk::read_screens(dir);
    // All three records must read. Going on with one of them taken as empty could misjudge which
    // sessions are unheard, and the dismissal is decided on exactly that.
    if (!logical || !inputs || !screens) return ScreenDismissed{InputRefusal::of(W::could_not_be_read)};
    const auto unheard = clock::Unheard::of(calibration_photos(logical->index), calibration_inputs(*inputs),
                                            kept_screens(*screens), *op.phones);
    // A session that holds no unheard screens gets no line, so an unknown or mistyped session
    // leaves the file as it was.
    if (!unheard.holds.contains(std::string(session))) return ScreenDismissed{ScreenDismissed::HoldsNothing{}};
    const ScreenLine line{ScreenLine::Dismissed{std::string(session), op.at_ms}};
    if (auto appended = disk::append_screens(dir, {line}); !appended) {
        return ScreenDismissed{InputRefusal::not_kept(appended.error().message())};
    }
    return ScreenDismissed{ScreenDismissed::Kept{}};
}

SetCalibrationPhotos set_calibration_photos(const ScanDir& dir, const Operating& op, const Pass& pass,
                                            const std::vector<std::string>& photos) {
    const auto file = disk::read_scan_file(dir);
    if (!file) return SetCalibrationPhotos{InputRefusal::of(W::no_folder)};
    const auto logical = disk::read_logical(dir);
    if (!logical) return SetCalibrationPhotos{InputRefusal::of(W::could_not_be_read)};
    // Inputs or screens that will not read count as empty here, while the scan file and the index
    // are required.
    const auto inputs = disk::read_inputs(dir).value_or(std::vector<OperatorInput>{});
    const auto screens = disk::read_screens(dir).value_or(std::vector<ScreenLine>{});

    const auto calibrated = calibrate_rows(logical->index, inputs, screens, *op.phones);
    // The pass's screen photos as they stand before this request. They are worked out once, before
    // the first append, so the lines written below do not change what is compared.
    const auto standing = clock::screen_photos_under(calibration_photos(logical->index), *op.phones, calibrated,
                                                     clock::PassTarget{pass.body, DeviceId{pass.device}, pass.at_ms});
    // Looked up once a photo: the standing set (in ascending id order) and
    // the named ids by hash; the photos' paths are read once for them all.
    const std::unordered_set<std::string_view> current(standing.begin(), standing.end());

    SetCalibrationPhotos::Set set;
    // Holds views into `photos`, as `current` does into `standing`, so neither list may change
    // while the sets are in use.
    std::unordered_set<std::string_view> named;
    named.reserve(photos.size());
    // The outer optional says whether the paths have been looked up, the inner result whether that
    // worked. A failed lookup is therefore not tried again, and a request with nothing new to pick
    // does not look at all.
    std::optional<DiskResult<sources::Paths>> paths;
    for (const std::string& id : photos) {
        // The insert must come first: a photo that already stands is skipped but still counts as
        // named, which spares it from the exclusion below. With a and b standing and b, c, c asked
        // for, b is skipped, c is picked once, and a is excluded, so the outcomes are c, then a.
        if (!named.insert(id).second || current.contains(id)) continue;
        const auto row = logical->index.find(id);
        if (row == logical->index.end()) {
            // One photo's refusal does not stop the rest; the lines kept for earlier photos stay
            // and the loop goes on.
            set.outcomes.push_back({id, to_wire(ChosenPhoto{InputRefusal::of(W::no_such_photo)})});
            continue;
        }
        if (!paths) paths.emplace(sources::Paths::read(dir, *file));
        if (!*paths) {
            set.outcomes.push_back({id, to_wire(ChosenPhoto{InputRefusal::of(W::could_not_be_read)})});
            continue;
        }
        auto picked = pick(dir, **paths, row->second, op);
        if (!picked) {
            set.outcomes.push_back({id, to_wire(ChosenPhoto{picked.error()})});
        } else if (picked->code) {
            set.outcomes.push_back(
                {id, to_wire(ChosenPhoto{ChosenPhoto::Decoded{picked->code->epoch_ms, picked->code->session}})});
        } else {
            // Reported as designated, though what is on file is the picked line without a decoded
            // pair; no designated line is written.
            set.outcomes.push_back({id, to_wire(ChosenPhoto{ChosenPhoto::Designated{}})});
        }
    }
    // Every standing photo that was not named gets an excluded line, so an empty request excludes
    // them all. This runs even when some of the new photos were refused.
    for (const std::string& id : standing) {
        if (named.contains(id)) continue;
        if (auto appended = disk::append_input(dir, OperatorInput{OperatorInput::Excluded{id, op.at_ms}}); !appended) {
            set.outcomes.push_back({id, to_wire(ChosenPhoto{InputRefusal::not_kept(appended.error().message())})});
        } else {
            set.outcomes.push_back({id, to_wire(ChosenPhoto{ChosenPhoto::Excluded{}})});
        }
    }
    return SetCalibrationPhotos{std::move(set)};
}

// ---- Commands ----

namespace {

// The steps every command but the candidates takes before its operation: the
// login, the phones where asked, the instant, the slot check, the directory.
struct Prepared {
    ScanDir dir;
    clock::Phones phones;
    Operating op;
};

// The order of checks decides which refusal is given when several apply. A mistyped time sent
// while a scan is running answers a_scan_is_running, and a missing login comes before everything,
// so phones are not gathered for nobody.
std::expected<Prepared, InputRefusal> prepare(Scans& scans, const CalibrationCall& call, bool needs_phones,
                                              const std::optional<std::string_view>& typed = std::nullopt) {
    if (!call.login) return std::unexpected(InputRefusal::of(W::no_login));
    clock::Phones phones;
    // With no phones asked for, or no function to gather them, the set stays empty and is not an
    // error.
    if (needs_phones && call.phones) phones = call.phones();
    // One instant for the whole operation: every line a command appends carries this same at_ms.
    const std::int64_t at_ms = call.clock->wall_ms();
    if (scans.running_for(call.job)) return std::unexpected(InputRefusal::of(W::a_scan_is_running));
    if (typed && !clock::time_of_day_ms(*typed)) return std::unexpected(InputRefusal::of(W::not_a_time));
    auto dir = ScanDir::of(scans.where().scans, *call.login, call.job);
    if (!dir) return std::unexpected(InputRefusal::of(W::no_folder));
    // The phones pointer is left null because Prepared is moved out to the caller, and an address
    // taken here would be that of the local `phones`. Each command sets it once the struct is in
    // its final place.
    return Prepared{std::move(*dir), std::move(phones), Operating{nullptr, &scans.readers(), at_ms}};
}

// Rethrowing is the way to reach the message inside an exception_ptr. Something thrown that is not
// a std::exception has no message, so it gets a fixed text.
std::string failure_text(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "the task ended abnormally";
    }
}

// Runs the operation; a failure that escapes it is the task failure.
template <class Answer, class Operation, class OnFailure>
Answer run(Operation&& operation, OnFailure&& on_failure) {
    // Answer has to be named by the caller, since it cannot be deduced. It is also what lets the
    // operation and the failure handler agree on one return type.
    try {
        return operation();
    } catch (...) {
        return on_failure(failure_text(std::current_exception()));
    }
}

// Takes the result of std::get_if, so null simply means the answer was not a refusal. Other
// refusals are for the page alone and leave no fault on the scans.
void note_if_not_kept(Scans& scans, const InputRefusal* refusal) {
    if (refusal != nullptr && refusal->word == W::could_not_be_kept) scans.note_fault(refusal->why);
}

}  // namespace

std::vector<PhotoRefDto> calibration_candidates(Scans& scans, const CalibrationCall& call, std::string_view body,
                                                std::string_view /*device*/, std::int64_t at_ms, bool whole_day) {
    // No login, no directory and a failed search all give an empty list, which the page cannot
    // tell from no photo found. A running scan is not asked about, as nothing is written.
    if (!call.login) return {};
    const auto dir = ScanDir::of(scans.where().scans, *call.login, call.job);
    if (!dir) return {};
    return run<std::vector<PhotoRefDto>>([&] { return candidates_near(*dir, call.job, body, at_ms, whole_day); },
                                         [](const std::string&) { return std::vector<PhotoRefDto>{}; });
}

Tried try_photo_as_calibration(Scans& scans, const CalibrationCall& call, std::string_view photo) {
    auto prepared = prepare(scans, call, true);
    if (!prepared) return Tried{prepared.error()};
    prepared->op.phones = &prepared->phones;
    // A failure that escapes is answered as could_not_be_read, so it is not noted as a fault; only
    // a failed append is.
    Tried tried = run<Tried>([&] { return try_as_calibration(prepared->dir, prepared->op, photo); },
                             [](const std::string&) { return Tried{InputRefusal::of(W::could_not_be_read)}; });
    note_if_not_kept(scans, std::get_if<InputRefusal>(&tried.value));
    return tried;
}

ReadByEye read_calibration_by_eye(Scans& scans, const CalibrationCall& call, const ByEye& request) {
    // Passing the typed time lets prepare refuse text that is no time of day before the directory
    // is opened.
    auto prepared = prepare(scans, call, true, request.hh_mm_ss);
    if (!prepared) return ReadByEye{prepared.error()};
    prepared->op.phones = &prepared->phones;
    ReadByEye read =
        run<ReadByEye>([&] { return read_by_eye(prepared->dir, prepared->op, request); },
                       [](const std::string&) { return ReadByEye{InputRefusal::of(W::could_not_be_read)}; });
    note_if_not_kept(scans, std::get_if<InputRefusal>(&read.value));
    return read;
}

Designated designate_calibration_photo(Scans& scans, const CalibrationCall& call, std::string_view photo) {
    auto prepared = prepare(scans, call, false);
    if (!prepared) return Designated{prepared.error()};
    prepared->op.phones = &prepared->phones;
    // The only write here is the one append, so an escaped failure is answered as not kept, with
    // its text, and reaches the fault note below.
    Designated done = run<Designated>([&] { return designate(prepared->dir, prepared->op, photo); },
                                      [](const std::string& why) { return Designated{InputRefusal::not_kept(why)}; });
    note_if_not_kept(scans, std::get_if<InputRefusal>(&done.value));
    return done;
}

ScreenDismissed dismiss_screen(Scans& scans, const CalibrationCall& call, std::string_view session) {
    auto prepared = prepare(scans, call, true);
    if (!prepared) return ScreenDismissed{prepared.error()};
    prepared->op.phones = &prepared->phones;
    // Answers an escaped failure as not kept, the same way designate_calibration_photo does.
    ScreenDismissed done =
        run<ScreenDismissed>([&] { return dismiss_screen(prepared->dir, prepared->op, session); },
                             [](const std::string& why) { return ScreenDismissed{InputRefusal::not_kept(why)}; });
    note_if_not_kept(scans, std::get_if<InputRefusal>(&done.value));
    return done;
}

SetCalibrationPhotos set_calibration_photos(Scans& scans, const CalibrationCall& call, const Pass& pass,
                                            const std::vector<std::string>& photos) {
    auto prepared = prepare(scans, call, true);
    if (!prepared) return SetCalibrationPhotos{prepared.error()};
    prepared->op.phones = &prepared->phones;
    SetCalibrationPhotos set = run<SetCalibrationPhotos>(
        [&] { return set_calibration_photos(prepared->dir, prepared->op, pass, photos); },
        [](const std::string&) { return SetCalibrationPhotos{InputRefusal::of(W::could_not_be_read)}; });
    // Each photo's own failure to keep is noted; a refusal of the whole
    // request never is.
    if (const auto* done = std::get_if<SetCalibrationPhotos::Set>(&set.value)) {
        using Case = wire::ChosenPhoto::Case;
        // The outcomes are in wire form by now, so the case is checked before get, and the word
        // compared is the wire one. Two photos that could not be kept give two notes.
        for (const auto& chosen : done->outcomes) {
            if (chosen.outcome.which() != Case::refused) continue;
            const wire::InputRefusal& refusal = chosen.outcome.get<Case::refused>().detail;
            if (refusal.refusal == wire::InputRefusalWord::could_not_be_kept)
                scans.note_fault(refusal.why.value_or(""));
        }
    }
    return set;
}

}  // namespace zev::calibration
