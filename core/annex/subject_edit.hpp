#pragma once

// Edits of a person's names and groups recorded in the walk-up annex by the
// handset edition: which person, the changes the platform answered and at
// most one change still pending. Read here only to open the annex whole.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/annex/provider_state.hpp"
#include "core/domain/ids.hpp"
#include "core/json/strict.hpp"

namespace zev::annex {

// A walk-up's key within its annex: opaque text compared byte for byte; its
// text form is the text itself.
using WalkUpKey = std::string;

// A normalised change of one person. Names, when present, carry no leading
// or trailing Unicode White_Space (and may be empty); a group value, when
// present, is non-empty and trimmed; an absent value clears the field.
struct Amendment {
    std::optional<std::string> given_name;
    std::optional<std::string> family_name;
    std::map<std::string, std::optional<std::string>> groups;  // field names as read, byte order

    static Amendment make(std::optional<std::string> given_name, std::optional<std::string> family_name,
                          std::map<std::string, std::optional<std::string>> groups);
    bool changes_nothing() const { return !given_name && !family_name && groups.empty(); }
    friend bool operator==(const Amendment&, const Amendment&) = default;
};

struct AnsweredChange {
    Amendment amendment;
    std::uint64_t saved = 0;
    std::int64_t at_ms = 0;
    friend bool operator==(const AnsweredChange&, const AnsweredChange&) = default;
};

struct PendingChange {
    Amendment amendment;
    std::uint64_t saved = 0;
    std::int64_t made_at_ms = 0;
    EditState state;
    friend bool operator==(const PendingChange&, const PendingChange&) = default;
};

// An issued subject or a walk-up (non-empty key). A subject and a walk-up are
// never the same person, whatever the key's text.
struct EditTarget {
    std::variant<SubjectId, WalkUpKey> person;
    friend bool operator==(const EditTarget&, const EditTarget&) = default;
};

struct SubjectEdit {
    EditTarget target;
    std::vector<AnsweredChange> answered;  // file order
    std::optional<PendingChange> pending;
    friend bool operator==(const SubjectEdit&, const SubjectEdit&) = default;
};

// The edit record as written in the annex body, before it is checked.
struct WireEdit {
    EditTarget target;  // a walk-up key may still be empty here
    struct Answered {
        Amendment amendment;  // already normalised
        std::uint64_t saved = 0;
        std::int64_t at_ms = 0;
    };
    std::vector<Answered> answered;
    std::optional<PendingChange> pending;
};

// Why an edit record would not convert.
enum class EditRefusal : std::uint8_t { without_walk_up_key, without_change };

// Reads one edit record: "target" ({"kind":"subject","subject_id"} or
// {"kind":"walk_up","key"}), "answered", "pending" (present, may be null),
// amendments with "given_name" and "family_name" (string or null) and
// "groups" ([{"field","value": string or null}]), turned into `Amendment`s
// (the last change of a field stands).
json::Result<WireEdit> read_wire_edit(const json::Value& v);

// Refuses a walk-up target with an empty key, then an edit with no answered
// change and no pending part, or an answered change that changes nothing.
std::expected<SubjectEdit, EditRefusal> into_edit(WireEdit wire);

}  // namespace zev::annex
