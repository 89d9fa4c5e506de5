#pragma once

// The operator's record lines of a job's scan directory, each one compact
// JSON object per line: move decisions (`decisions.jsonl`), calibration
// inputs (`calibration.jsonl`), hidden photos (`hidden.jsonl`) and clock
// screens seen or dismissed (`screens.jsonl`). Writers emit only the
// canonical object forms; readers also take each record as an array of its
// fields in declared order.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/domain/dimension_field.hpp"
#include "core/domain/ids.hpp"
#include "core/domain/subject_ref.hpp"
#include "core/json/strict.hpp"

namespace zev::scan {

// A group as a decision names it: the value `anchor` holds on `field` in the
// names held when the line is read. Written {"type":"group","anchor":..,"field":..}.
struct WireGroup {
    SubjectId anchor;
    DimensionField field;
    friend bool operator==(const WireGroup&, const WireGroup&) = default;
};

// A destination: a person or a group, written without a tag of its own.
using WireMovedTo = std::variant<SubjectRef, WireGroup>;

enum class DecisionKind : std::uint8_t { Moved, Confirmed, Withdrawn };

struct Decision {
    std::string photo;
    std::optional<WireMovedTo> to;
    std::vector<SubjectRef> from;
    std::optional<WireGroup> from_group;
    std::int64_t at_ms = 0;
    DecisionKind kind = DecisionKind::Moved;
    friend bool operator==(const Decision&, const Decision&) = default;

    // The line that takes this one back at `at_ms`: same photo and
    // destination, the destination named as its origin, kind withdrawn. None
    // for a line without destination.
    std::optional<Decision> withdrawing(std::int64_t at_ms) const;
    // Whether the line only returns its photo to where the matcher had it:
    // never for a confirmation or a line without destination; for a person,
    // no origin group and an origin of exactly that person; for a group, no
    // origin people and that same origin group.
    bool puts_back() const;
};

// The `at_ms` a new move or confirmation gets: the later of `now_ms` and one
// millisecond after the latest `at_ms` on file for any of `photos`, held at
// the i64 maximum.
std::int64_t next_at_ms(const std::vector<Decision>& on_file, const std::vector<std::string>& photos,
                        std::int64_t now_ms);

// One line of `calibration.jsonl`, tag key "input".
struct OperatorInput {
    struct Typed {
        std::string photo;
        DeviceId device;
        std::string hh_mm_ss;
        std::int64_t at_ms = 0;
        friend bool operator==(const Typed&, const Typed&) = default;
    };
    struct Picked {
        std::string photo;
        std::optional<std::pair<std::int64_t, std::string>> decoded;  // instant shown, session digits
        std::int64_t at_ms = 0;
        friend bool operator==(const Picked&, const Picked&) = default;
    };
    struct Designated {
        std::string photo;
        std::int64_t at_ms = 0;
        friend bool operator==(const Designated&, const Designated&) = default;
    };
    struct Excluded {
        std::string photo;
        std::int64_t at_ms = 0;
        friend bool operator==(const Excluded&, const Excluded&) = default;
    };
    std::variant<Typed, Picked, Designated, Excluded> value;
    const std::string& photo() const;
    friend bool operator==(const OperatorInput&, const OperatorInput&) = default;
};

// One line of `screens.jsonl`, tag key "line".
struct ScreenLine {
    struct Seen {
        std::string session;
        std::string body;
        std::optional<std::int64_t> shot_at_ms;
        std::int64_t at_ms = 0;
        friend bool operator==(const Seen&, const Seen&) = default;
    };
    struct Dismissed {
        std::string session;
        std::int64_t at_ms = 0;
        friend bool operator==(const Dismissed&, const Dismissed&) = default;
    };
    std::variant<Seen, Dismissed> value;
    friend bool operator==(const ScreenLine&, const ScreenLine&) = default;
};

// One line of `hidden.jsonl`.
struct HiddenLine {
    std::string photo;
    bool hidden = false;
    std::int64_t at_ms = 0;
    friend bool operator==(const HiddenLine&, const HiddenLine&) = default;
};

namespace operator_lines {

json::Out write_json(const WireGroup& group);
json::Out write_json(const Decision& decision);
json::Out write_json(const OperatorInput& input);
json::Out write_json(const ScreenLine& line);
json::Out write_json(const HiddenLine& line);

json::Result<WireGroup> read_wire_group(const json::Value& v);
json::Result<Decision> read_decision(const json::Value& v);
json::Result<OperatorInput> read_input(const json::Value& v);
json::Result<ScreenLine> read_screen_line(const json::Value& v);
json::Result<HiddenLine> read_hidden_line(const json::Value& v);

// One line's bytes into its record: only JSON white space may follow it.
json::Result<Decision> decode_decision(std::string_view line);
json::Result<OperatorInput> decode_input(std::string_view line);
json::Result<ScreenLine> decode_screen_line(std::string_view line);
json::Result<HiddenLine> decode_hidden_line(std::string_view line);

}  // namespace operator_lines

}  // namespace zev::scan
