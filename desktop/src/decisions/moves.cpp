#include "desktop/src/decisions/moves.hpp"

#include <algorithm>

#include "desktop/src/ipc/contract.hpp"
#include "desktop/src/calibration/calibration.hpp"
#include "desktop/src/scan/sources.hpp"
#include "core/support/try.hpp"

namespace zev::scan {
namespace {

Moved refused(MoveRefusal::Word word) { return Moved{MoveRefusal{word, {}, {}, {}}}; }
Undone refused(UndoRefusal::Word word) { return Undone{UndoRefusal{word, {}}}; }

std::uint32_t count_of(std::size_t n) { return n > 0xFFFF'FFFFu ? 0xFFFF'FFFFu : static_cast<std::uint32_t>(n); }

DiskResult<Logical> logical_index(const ScanDir& dir) {
    auto physical = ZEV_TRY(disk::read_physical_index(dir));
    auto projected = ZEV_TRY(sources::project(dir, std::move(physical)));
    return disk::logical_of(dir, std::move(projected));
}

// One buffer of compact lines, so a press reaches the file in one append.
std::string lines_of(const std::vector<Decision>& lines) {
    std::string out;
    for (const Decision& d : lines) {
        out += json::write_compact(operator_lines::write_json(d));
        out += '\n';
    }
    return out;
}

}  // namespace

json::Result<MoveTarget> read_move_target(const json::Value& v) {
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, "internally tagged enum MoveTargetDto"));
    auto r = ZEV_TRY(json::Record::open(v, "MoveTargetDto", {"kind", "key"}));
    auto kind = ZEV_TRY(r.required("kind", [](const json::Value& k) {
        return json::read_variant(k, {"name", "group"}, "internally tagged enum MoveTargetDto");
    }));
    auto key = ZEV_TRY(r.required("key", json::read_string));
    return MoveTarget{kind == 0 ? MoveTarget::Kind::name : MoveTarget::Kind::group, std::move(key)};
}

json::Result<PressRef> read_press(const json::Value& v) {
    auto r = ZEV_TRY(json::Record::open(v, "PressDto", {"photo", "atMs"}));
    auto photo = ZEV_TRY(r.required("photo", json::read_string));
    auto at = ZEV_TRY(r.required("atMs", json::read_i64));
    return PressRef{std::move(photo), at};
}

std::string_view word(MoveRefusal::Word word) {
    using W = MoveRefusal::Word;
    switch (word) {
        case W::no_login:
            return contract::MoveRefusalWord::no_login;
        case W::no_folder:
            return contract::MoveRefusalWord::no_folder;
        case W::no_such_photo:
            return contract::MoveRefusalWord::no_such_photo;
        case W::nobody_there:
            return contract::MoveRefusalWord::nobody_there;
        case W::group_gone:
            return contract::MoveRefusalWord::group_gone;
        case W::could_not_be_read:
            return contract::MoveRefusalWord::could_not_be_read;
        case W::could_not_be_kept:
            return contract::MoveRefusalWord::could_not_be_kept;
        case W::a_scan_is_running:
            return contract::MoveRefusalWord::a_scan_is_running;
        case W::no_key:
            return contract::MoveRefusalWord::no_key;
        case W::codes_not_read:
            return contract::MoveRefusalWord::codes_not_read;
        case W::changed:
            return contract::MoveRefusalWord::changed;
    }
    return contract::MoveRefusalWord::could_not_be_read;
}

std::string_view word(UndoRefusal::Word word) {
    using W = UndoRefusal::Word;
    switch (word) {
        case W::no_login:
            return contract::UndoRefusalWord::no_login;
        case W::no_folder:
            return contract::UndoRefusalWord::no_folder;
        case W::could_not_be_read:
            return contract::UndoRefusalWord::could_not_be_read;
        case W::superseded:
            return contract::UndoRefusalWord::superseded;
        case W::took_the_name_off:
            return contract::UndoRefusalWord::took_the_name_off;
        case W::could_not_be_kept:
            return contract::UndoRefusalWord::could_not_be_kept;
        case W::a_scan_is_running:
            return contract::UndoRefusalWord::a_scan_is_running;
    }
    return contract::UndoRefusalWord::could_not_be_read;
}

json::Out write_json(const Moved& moved) {
    using U = contract::Moved;
    if (const auto* done = std::get_if<Moved::Done>(&moved.value)) {
        using D = contract::MovedDone;
        contract::Case<U, contract::MovedCase> out(U::moved);
        contract::Object<D> detail;
        detail[D::count] = done->count;
        detail[D::atMs] = done->at_ms;
        out[contract::MovedCase::detail] = std::move(detail).done();
        return std::move(out).done();
    }
    using D = contract::MoveRefusal;
    const auto& refusal = std::get<MoveRefusal>(moved.value);
    contract::Case<U, contract::MoveRefusedCase> out(U::refused);
    contract::Object<D> detail;
    detail[D::refusal] = word(refusal.word);
    if (refusal.word == MoveRefusal::Word::no_such_photo) detail[D::photo] = refusal.photo;
    if (refusal.word == MoveRefusal::Word::could_not_be_kept) detail[D::why] = refusal.why;
    if (refusal.word == MoveRefusal::Word::codes_not_read) {
        detail[D::codes] = wire::to_json(refusal.codes);
    }
    out[contract::MoveRefusedCase::detail] = std::move(detail).done();
    return std::move(out).done();
}

json::Out write_json(const Undone& undone) {
    using U = contract::Undone;
    if (std::holds_alternative<Undone::Done>(undone.value)) return contract::tag_only(U::undone);
    using D = contract::UndoRefusal;
    const auto& refusal = std::get<UndoRefusal>(undone.value);
    contract::Case<U, contract::UndoRefusedCase> out(U::refused);
    contract::Object<D> detail;
    detail[D::refusal] = word(refusal.word);
    if (refusal.word == UndoRefusal::Word::could_not_be_kept) detail[D::why] = refusal.why;
    out[contract::UndoRefusedCase::detail] = std::move(detail).done();
    return std::move(out).done();
}

Moved Decisions::move_photos(const ScanDir& dir, const std::vector<std::string>& photos,
                             const std::optional<MoveTarget>& to, const Phones& phones, const Filing& filing,
                             std::int64_t now_ms) {
    if (to && to->kind == MoveTarget::Kind::name && !filing.reference_of(to->key))
        return refused(MoveRefusal::Word::nobody_there);
    return press(dir, photos, to, std::nullopt, phones, filing, now_ms);
}

Moved Decisions::confirm_photo(const ScanDir& dir, const std::string& photo, std::string_view row_key,
                               const Phones& phones, const Filing& filing, std::int64_t now_ms) {
    const auto person = filing.reference_of(row_key);
    if (!person) return refused(MoveRefusal::Word::nobody_there);
    return press(dir, {photo}, MoveTarget{MoveTarget::Kind::name, std::string(row_key)}, person, phones, filing,
                 now_ms);
}

Moved Decisions::press(const ScanDir& dir, const std::vector<std::string>& photos, const std::optional<MoveTarget>& to,
                       const std::optional<SubjectRef>& confirmed, const Phones& phones, const Filing& filing,
                       std::int64_t now_ms) {
    const std::lock_guard hold(lock_);
    using W = MoveRefusal::Word;
    if (!disk::read_scan_file(dir)) return refused(W::no_folder);

    std::optional<WireGroup> group;
    if (to && to->kind == MoveTarget::Kind::group) {
        group = filing.group_for_key(to->key);
        if (!group) return refused(W::group_gone);
    }
    auto logical = logical_index(dir);
    if (!logical) return refused(W::could_not_be_read);
    for (const std::string& photo : photos)
        if (!logical->visible.contains(photo)) return Moved{MoveRefusal{W::no_such_photo, photo, {}, {}}};

    auto inputs = disk::read_inputs(dir);
    auto decisions = disk::read_decisions(dir);
    auto screens = disk::read_screens(dir);
    if (!inputs || !decisions || !screens) return refused(W::could_not_be_read);

    const calibration::Calibrated calibrated = calibrate_rows(logical->index, *inputs, *screens, phones);
    const CodeReadiness codes = filing.readiness(*logical);
    if (codes.notRead > 0 || codes.unresolved > 0 || codes.stale > 0)
        return Moved{MoveRefusal{W::codes_not_read, {}, {}, codes}};
    const std::map<std::string, Filed> view = filing.view(*logical, calibrated, *decisions);

    if (confirmed) {
        const auto drawn = view.find(photos.front());
        if (drawn == view.end() || drawn->second.subjects != std::vector<SubjectRef>{*confirmed})
            return refused(W::changed);
    }

    const std::int64_t at_ms = next_at_ms(*decisions, photos, now_ms);
    std::vector<Decision> lines;
    lines.reserve(photos.size());
    for (const std::string& photo : photos) {
        Decision line;
        line.photo = photo;
        line.at_ms = at_ms;
        line.kind = confirmed ? DecisionKind::Confirmed : DecisionKind::Moved;
        if (const auto drawn = view.find(photo); drawn != view.end()) {
            line.from = drawn->second.matched;
            line.from_group = drawn->second.matched_target;
        }
        if (confirmed) {
            line.to = WireMovedTo(*confirmed);
        } else if (group) {
            // A group photo moved to the group it is already filed under keeps
            // its own naming of that group, so the line reads as putting back.
            const bool same = line.from_group && filing.key_of(*line.from_group) == to->key;
            line.to = WireMovedTo(same ? *line.from_group : *group);
        } else if (to) {
            line.to = WireMovedTo(*filing.reference_of(to->key));
        }
        lines.push_back(std::move(line));
    }
    if (!lines.empty()) {
        if (auto appended = disk::append_lines(dir.file(disk::decisions_jsonl), lines_of(lines)); !appended)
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
    if (last == decisions->rend() || last->at_ms != at_ms || last->puts_back()) return refused(W::superseded);
    // What stood for the photo before the press: its latest earlier line,
    // unless that line only put the photo back.
    const auto before = std::find_if(std::next(last), decisions->rend(), about);
    if (before != decisions->rend() && !before->puts_back()) return refused(W::superseded);

    const auto withdrawal = last->withdrawing(now_ms);
    if (!withdrawal) return refused(W::took_the_name_off);
    if (auto appended = disk::append_decision(dir, *withdrawal); !appended)
        return Undone{UndoRefusal{W::could_not_be_kept, appended.error().message()}};
    return Undone{Undone::Done{}};
}

}  // namespace zev::scan
