/*
 * Files photos under a person or a group, confirms a filing, and undoes a press, all by appending
 * decision lines; lines already on file are not rewritten. move_photos and confirm_photo resolve
 * the person and go through press, which reads the job's files, checks the whole request and
 * writes its lines in one append. undo_move appends a line that withdraws an earlier one. Both
 * hold the same lock from the first read to the append. The readers turn incoming JSON into
 * arguments, and the to_wire functions turn results into the answer.
 */
#include "desktop/src/decisions/moves.hpp"

#include <algorithm>
#include <map>

#include "desktop/src/calibration/calibration.hpp"
#include "desktop/src/scan/sources.hpp"
#include "core/support/try.hpp"

namespace zev::decisions {

namespace operator_lines = scan::operator_lines;
namespace disk = scan::disk;
using scan::Decision;
using scan::DecisionKind;
using scan::next_at_ms;
using scan::WireGroup;
using scan::WireMovedTo;

using calibration::calibrate_rows;

using scan_dir::ScanDir;
namespace {

// For refusals that need no detail; those that carry a photo, a reason or code counts are built
// where they arise.
Moved refused(MoveRefusal::Word word) { return Moved{MoveRefusal{word, {}, {}, {}}}; }
Undone refused(UndoRefusal::Word word) { return Undone{UndoRefusal{word, {}}}; }

// Counts beyond 32 bits stop at the largest value and do not wrap.
std::uint32_t count_of(std::size_t n) { return n > 0xFFFF'FFFFu ? 0xFFFF'FFFFu : static_cast<std::uint32_t>(n); }

// One buffer of compact lines, so a press reaches the file in one append.
std::string lines_of(const std::vector<Decision>& lines) {
    std::string out;
    for (const Decision& d : lines) {
        out += json::write_compact(operator_lines::write_json(d));
        // The last line ends in a newline too, so the next append starts on a line of its own.
        out += '\n';
    }
    return out;
}

}  // namespace

json::Result<MoveTarget> read_move_target(const json::Value& v) {
    // Checked before the record is opened, so the error for a wrong type names the tagged enum.
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, "internally tagged enum MoveTargetDto"));
    auto r = ZEV_TRY(json::Record::open(v, "MoveTargetDto", {"kind", "key"}));
    // The result is the position in this list, so 0 means name and 1 means group. Reordering the
    // list would swap the two kinds below.
    auto kind = ZEV_TRY(r.required("kind", [](const json::Value& k) {
        return json::read_variant(k, {"name", "group"}, "internally tagged enum MoveTargetDto");
    }));
    auto key = ZEV_TRY(r.required("key", json::read_string));
    return MoveTarget{kind == 0 ? MoveTarget::Kind::name : MoveTarget::Kind::group, std::move(key)};
}

// Reads the pair that undo_move needs: the photo, and the time its press was given.
json::Result<PressRef> read_press(const json::Value& v) {
    auto r = ZEV_TRY(json::Record::open(v, "PressDto", {"photo", "atMs"}));
    auto photo = ZEV_TRY(r.required("photo", json::read_string));
    auto at = ZEV_TRY(r.required("atMs", json::read_i64));
    return PressRef{std::move(photo), at};
}

wire::MoveRefusalWord to_wire(MoveRefusal::Word word) {
    using W = MoveRefusal::Word;
    using V = wire::MoveRefusalWord;
    // Lists the words without a default, so a compiler can warn about one that is added and not
    // mapped here.
    switch (word) {
        case W::no_login:
            return V::no_login;
        case W::no_folder:
            return V::no_folder;
        case W::no_such_photo:
            return V::no_such_photo;
        case W::nobody_there:
            return V::nobody_there;
        case W::group_gone:
            return V::group_gone;
        case W::could_not_be_read:
            return V::could_not_be_read;
        case W::could_not_be_kept:
            return V::could_not_be_kept;
        case W::a_scan_is_running:
            return V::a_scan_is_running;
        case W::no_key:
            return V::no_key;
        case W::codes_not_read:
            return V::codes_not_read;
        case W::changed:
            return V::changed;
    }
    return V::could_not_be_read;
}

wire::UndoRefusalWord to_wire(UndoRefusal::Word word) {
    using W = UndoRefusal::Word;
    using V = wire::UndoRefusalWord;
    switch (word) {
        case W::no_login:
            return V::no_login;
        case W::no_folder:
            return V::no_folder;
        case W::could_not_be_read:
            return V::could_not_be_read;
        case W::superseded:
            return V::superseded;
        case W::took_the_name_off:
            return V::took_the_name_off;
        case W::could_not_be_kept:
            return V::could_not_be_kept;
        case W::a_scan_is_running:
            return V::a_scan_is_running;
    }
    return V::could_not_be_read;
}

std::string_view word(MoveRefusal::Word word) { return wire::word(to_wire(word)); }
std::string_view word(UndoRefusal::Word word) { return wire::word(to_wire(word)); }

wire::Moved to_wire(const Moved& moved) {
    if (const auto* done = std::get_if<Moved::Done>(&moved.value))
        return wire::Moved::moved({.detail = {.count = done->count, .atMs = done->at_ms}});
    const auto& refusal = std::get<MoveRefusal>(moved.value);
    wire::MoveRefusal detail{.refusal = to_wire(refusal.word)};
    // Each word carries only its own detail.
    if (refusal.word == MoveRefusal::Word::no_such_photo) detail.photo = refusal.photo;
    if (refusal.word == MoveRefusal::Word::could_not_be_kept) detail.why = refusal.why;
    if (refusal.word == MoveRefusal::Word::codes_not_read) detail.codes = refusal.codes;
    return wire::Moved::refused({.detail = std::move(detail)});
}

wire::Undone to_wire(const Undone& undone) {
    // A successful undo has nothing to report beyond the word itself.
    if (std::holds_alternative<Undone::Done>(undone.value)) return wire::Undone::undone();
    const auto& refusal = std::get<UndoRefusal>(undone.value);
    wire::UndoRefusal detail{.refusal = to_wire(refusal.word)};
    if (refusal.word == UndoRefusal::Word::could_not_be_kept) detail.why = refusal.why;
    return wire::Undone::refused({.detail = std::move(detail)});
}

json::Out write_json(const Moved& moved) { return wire::to_json(to_wire(moved)); }

json::Out write_json(const Undone& undone) { return wire::to_json(to_wire(undone)); }

Moved Decisions::move_photos(const ScanDir& dir, const std::vector<std::string>& photos,
                             const std::optional<MoveTarget>& to, const clock::Phones& phones, const Filing& filing,
                             std::int64_t now_ms) {
    // press looks this key up again and uses the result unchecked, so an unknown person has to be
    // turned away here. Group keys are resolved in press. An empty target is allowed and files the
    // photos under nobody.
    if (to && to->kind == MoveTarget::Kind::name && !filing.reference_of(to->key))
        return refused(MoveRefusal::Word::nobody_there);
    return press(dir, photos, to, std::nullopt, phones, filing, now_ms);
}

Moved Decisions::confirm_photo(const ScanDir& dir, const std::string& photo, std::string_view row_key,
                               const clock::Phones& phones, const Filing& filing, std::int64_t now_ms) {
    const auto person = filing.reference_of(row_key);
    if (!person) return refused(MoveRefusal::Word::nobody_there);
    // Passing the person as confirmed makes press compare the photo's present filing with it and
    // write a Confirmed line.
    return press(dir, {photo}, MoveTarget{MoveTarget::Kind::name, std::string(row_key)}, person, phones, filing,
                 now_ms);
}

// With confirmed set, photos must hold at least one entry, because the check below looks at the
// first. confirm_photo passes exactly one.
Moved Decisions::press(const ScanDir& dir, const std::vector<std::string>& photos, const std::optional<MoveTarget>& to,
                       const std::optional<SubjectRef>& confirmed, const clock::Phones& phones, const Filing& filing,
                       std::int64_t now_ms) {
    // Held from the first read to the append, so two presses on this object cannot both decide
    // from the same old lines.
    const std::lock_guard hold(lock_);
    using W = MoveRefusal::Word;
    if (!disk::read_scan_file(dir)) return refused(W::no_folder);

    std::optional<WireGroup> group;
    if (to && to->kind == MoveTarget::Kind::group) {
        group = filing.group_for_key(to->key);
        if (!group) return refused(W::group_gone);
    }
    auto logical = disk::read_logical(dir);
    if (!logical) return refused(W::could_not_be_read);
    // Every photo is checked before anything is written. One that is not shown refuses the whole
    // press and is named in the answer.
    for (const std::string& photo : photos)
        if (!logical->visible.contains(photo)) return Moved{MoveRefusal{W::no_such_photo, photo, {}, {}}};

    auto inputs = disk::read_inputs(dir);
    auto decisions = disk::read_decisions(dir);
    auto screens = disk::read_screens(dir);
    if (!inputs || !decisions || !screens) return refused(W::could_not_be_read);

    const clock::Calibrated calibrated = calibrate_rows(logical->index, *inputs, *screens, phones);
    const CodeReadiness codes = filing.readiness(*logical);
    // One count above zero is enough to refuse, and all the counts go back with the refusal.
    if (codes.notRead > 0 || codes.unresolved > 0 || codes.stale > 0)
        return Moved{MoveRefusal{W::codes_not_read, {}, {}, codes}};
    // How the photos are filed at this moment. It serves the check of a confirmation and gives
    // each line what the photo is moved from.
    const std::map<std::string, Filed> view = filing.view(*logical, calibrated, *decisions);

    if (confirmed) {
        const auto drawn = view.find(photos.front());
        // A confirmation holds only while the photo is filed under exactly this one person. If it
        // has been moved since, or is filed under two people, the answer is changed and nothing is
        // written.
        if (drawn == view.end() || drawn->second.subjects != std::vector<SubjectRef>{*confirmed})
            return refused(W::changed);
    }

    // One time for the whole press. The answer carries this value and not now_ms, and undo_move
    // finds the press by it.
    const std::int64_t at_ms = next_at_ms(*decisions, photos, now_ms);
    // The key of each group the photos are filed under, resolved once a group.
    std::map<GroupTarget, std::optional<std::string>> keys;
    // Returning a reference is sound, because entries of a std::map stay in place when others are
    // added. A group without a key is remembered too, so it is not looked up again.
    const auto key_of = [&](const WireGroup& from) -> const std::optional<std::string>& {
        const GroupTarget target{from.anchor, from.field};
        auto found = keys.find(target);
        if (found == keys.end()) found = keys.emplace(target, filing.key_of(from)).first;
        return found->second;
    };
    std::vector<Decision> lines;
    lines.reserve(photos.size());
    for (const std::string& photo : photos) {
        Decision line;
        line.photo = photo;
        line.at_ms = at_ms;
        line.kind = confirmed ? DecisionKind::Confirmed : DecisionKind::Moved;
        // A photo missing from the view leaves both from fields empty.
        if (const auto drawn = view.find(photo); drawn != view.end()) {
            line.from = drawn->second.matched;
            line.from_group = drawn->second.matched_target;
        }
        if (confirmed) {
            line.to = WireMovedTo(*confirmed);
        } else if (group) {
            // A group photo moved to the group it is already filed under keeps
            // its own naming of that group, so the line reads as putting back.
            const bool same = line.from_group && key_of(*line.from_group) == to->key;
            line.to = WireMovedTo(same ? *line.from_group : *group);
        } else if (to) {
            // Without any target this is skipped, and the line's empty destination takes the photo
            // off whoever it was filed under.
            line.to = WireMovedTo(*filing.reference_of(to->key));
        }
        lines.push_back(std::move(line));
    }
    // An empty list writes nothing and answers with a count of 0. Repeated photos are not merged:
    // a, a gives two lines and a count of 2.
    if (!lines.empty()) {
        if (auto appended = disk::append_lines(dir.file(scan_dir::decisions_jsonl), lines_of(lines)); !appended)
            return Moved{MoveRefusal{W::could_not_be_kept, {}, appended.error().message(), {}}};
    }
    return Moved{Moved::Done{count_of(lines.size()), at_ms}};
}

Undone Decisions::undo_move(const ScanDir& dir, const std::string& photo, std::int64_t at_ms, std::int64_t now_ms) {
    const std::lock_guard hold(lock_);
    using W = UndoRefusal::Word;
    if (!disk::read_scan_file(dir)) return refused(W::no_folder);
    auto decisions = disk::read_decisions(dir);
    if (!decisions) return refused(W::could_not_be_read);

    const auto about = [&photo](const Decision& d) { return d.photo == photo; };
    const auto last = std::find_if(decisions->rbegin(), decisions->rend(), about);
    // The press can be undone only while it is the photo's latest line. No line at all, a later
    // line with another time, or a latest line that itself puts the photo back all answer
    // superseded.
    if (last == decisions->rend() || last->at_ms != at_ms || last->puts_back()) return refused(W::superseded);
    // What stood for the photo before the press: its latest earlier line,
    // unless that line only put the photo back.
    const auto before = std::find_if(std::next(last), decisions->rend(), about);
    // With moves at 10 and 30, undoing 30 is refused, because the move at 10 stood before it. With
    // a line at 20 that put the photo back, it is allowed.
    if (before != decisions->rend() && !before->puts_back()) return refused(W::superseded);

    // Some lines have no withdrawing counterpart; for those the answer is took_the_name_off and
    // the record stays as it is.
    const auto withdrawal = last->withdrawing(now_ms);
    if (!withdrawal) return refused(W::took_the_name_off);
    // The pressed line stays on file, and the withdrawal becomes the photo's latest line. Asking
    // for the same undo again finds that line and not the press.
    if (auto appended = disk::append_decision(dir, *withdrawal); !appended)
        return Undone{UndoRefusal{W::could_not_be_kept, appended.error().message()}};
    return Undone{Undone::Done{}};
}

}  // namespace zev::decisions
