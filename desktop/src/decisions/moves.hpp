#pragma once

// The operator's decisions on the photo sheet: moving photos to a person, a
// group or nobody (taking the name off), confirming a photo where it stands,
// and taking a press back. A press appends one line per photo to the job's
// "decisions.jsonl", all carrying one instant strictly later than every
// earlier line about any of its photos; an undo appends a withdrawal line.
// Nothing is ever rewritten. Presses and undos of every job go through one
// lock, so their reads and appends never interleave.
//
// What matching and the open subjects page say (where each photo is filed,
// which groups and rows exist, whether the photos' codes are read) comes
// through `Filing`.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/clock/calibration_input.hpp"
#include "core/clock/phones.hpp"
#include "core/domain/subject_ref.hpp"
#include "core/json/strict.hpp"
#include "desktop/src/scan/disk.hpp"
#include "desktop/src/scan/operator_lines.hpp"
#include "wire/records.hpp"

namespace zev::decisions {

// How many of the job's photos carry codes that are no answer about the
// codes this machine holds now.
using CodeReadiness = wire::CodeReadinessDto;

// Where one photo is filed as the photos view draws it.
struct Filed {
    std::vector<SubjectRef> matched;                // whom the matcher files it under, decisions aside
    std::optional<scan::WireGroup> matched_target;  // the group its log files it under
    std::vector<SubjectRef> subjects;               // whom it is filed under now
    friend bool operator==(const Filed&, const Filed&) = default;
};

// What a press needs of matching and of the job's open subjects page.
class Filing {
public:
    virtual ~Filing() = default;
    // The person a row key of the open subjects list names; none for no such
    // row, a walk-up nobody has tapped yet, or no list of this job open.
    virtual std::optional<SubjectRef> reference_of(std::string_view row_key) const = 0;
    // The first group destination of the open names whose key is `key`; none
    // when no names are open or none has that key.
    virtual std::optional<scan::WireGroup> group_for_key(std::string_view key) const = 0;
    // The key of `group` as the open names resolve it; none when no names
    // are open or they do not hold it.
    virtual std::optional<std::string> key_of(const scan::WireGroup& group) const = 0;
    // The readiness of the job's code tags over its photos.
    virtual CodeReadiness readiness(const scan::Logical& logical) const = 0;
    // The photos view over the logical index, the calibration and the
    // decisions: each drawn photo by id.
    virtual std::map<std::string, Filed> view(const scan::Logical& logical, const clock::Calibrated& calibrated,
                                              const std::vector<scan::Decision>& decisions) const = 0;
};

// Where a move sends its photos, as the page names it.
struct MoveTarget {
    enum class Kind : std::uint8_t { name, group };
    Kind kind = Kind::name;
    std::string key;  // a row key, or a group reading's key
    friend bool operator==(const MoveTarget&, const MoveTarget&) = default;
};

// A press an undo names: the photo and the instant its line carries.
struct PressRef {
    std::string photo;
    std::int64_t at_ms = 0;
    friend bool operator==(const PressRef&, const PressRef&) = default;
};

// The command arguments. "to": an object only, {"kind":"name"|"group",
// "key":text}; "press": {"photo":text,"atMs":i64}. Missing, repeated or
// mistyped keys are refused with the strict reader's messages.
json::Result<MoveTarget> read_move_target(const json::Value& v);
json::Result<PressRef> read_press(const json::Value& v);

struct MoveRefusal {
    enum class Word : std::uint8_t {
        no_login,
        no_folder,
        no_such_photo,
        nobody_there,
        group_gone,
        could_not_be_read,
        could_not_be_kept,
        a_scan_is_running,
        no_key,
        codes_not_read,
        changed,
    };
    Word word = Word::no_folder;
    std::string photo;    // no_such_photo
    std::string why;      // could_not_be_kept
    CodeReadiness codes;  // codes_not_read
    friend bool operator==(const MoveRefusal&, const MoveRefusal&) = default;
};

struct Moved {
    struct Done {
        std::uint32_t count = 0;  // lines written
        std::int64_t at_ms = 0;   // the press instant, by which an undo names the press
        friend bool operator==(const Done&, const Done&) = default;
    };
    std::variant<Done, MoveRefusal> value;
    friend bool operator==(const Moved&, const Moved&) = default;
};

struct UndoRefusal {
    enum class Word : std::uint8_t {
        no_login,
        no_folder,
        could_not_be_read,
        superseded,
        took_the_name_off,
        could_not_be_kept,
        a_scan_is_running,
    };
    Word word = Word::no_folder;
    std::string why;  // could_not_be_kept
    friend bool operator==(const UndoRefusal&, const UndoRefusal&) = default;
};

struct Undone {
    struct Done {
        friend bool operator==(const Done&, const Done&) = default;
    };
    std::variant<Done, UndoRefusal> value;
    friend bool operator==(const Undone&, const Undone&) = default;
};

wire::MoveRefusalWord to_wire(MoveRefusal::Word word);
wire::UndoRefusalWord to_wire(UndoRefusal::Word word);
std::string_view word(MoveRefusal::Word word);
std::string_view word(UndoRefusal::Word word);

// {"outcome":"moved","detail":{"count":N,"atMs":T}}, or
// {"outcome":"refused","detail":{"refusal":..}} with "photo", "why" or
// "codes" ({"notRead","unresolved","stale","unreadable"}) where the arm has one.
wire::Moved to_wire(const Moved& moved);
json::Out write_json(const Moved& moved);
// {"outcome":"undone"}, or {"outcome":"refused","detail":{"refusal":..}}
// with "why" for could-not-be-kept.
wire::Undone to_wire(const Undone& undone);
json::Out write_json(const Undone& undone);

// The blocking side of the three commands, under the one decisions lock.
// `now_ms` is the wall clock of the press; a press's instant is the later
// of it and one past the latest instant on file for any photo it names.
class Decisions {
public:
    // Files `photos` (in the order given, a photo named twice written twice)
    // under the target's person or group, or under nobody when there is no
    // target. Refuses, before writing anything: nobody-there, then no-folder,
    // group-gone, could-not-be-read (index), no-such-photo (hidden photos
    // count as missing), could-not-be-read (records), codes-not-read.
    Moved move_photos(const scan_dir::ScanDir& dir, const std::vector<std::string>& photos,
                      const std::optional<MoveTarget>& to, const clock::Phones& phones, const Filing& filing,
                      std::int64_t now_ms);
    // Confirms one photo under the person of `row_key`; refused "changed"
    // unless the view files it under exactly that person.
    Moved confirm_photo(const scan_dir::ScanDir& dir, const std::string& photo, std::string_view row_key,
                        const clock::Phones& phones, const Filing& filing, std::int64_t now_ms);
    // Takes back the press of `photo` at `at_ms` with a withdrawal line at
    // `now_ms`. The press's line must be the photo's last, carry exactly that
    // instant, decide something, and have been made over no standing
    // decision ("superseded" otherwise); a press that took the name off
    // cannot be taken back ("took-the-name-off").
    Undone undo_move(const scan_dir::ScanDir& dir, const std::string& photo, std::int64_t at_ms, std::int64_t now_ms);

private:
    Moved press(const scan_dir::ScanDir& dir, const std::vector<std::string>& photos,
                const std::optional<MoveTarget>& to, const std::optional<SubjectRef>& confirmed,
                const clock::Phones& phones, const Filing& filing, std::int64_t now_ms);
    std::mutex lock_;
};

}  // namespace zev::decisions
