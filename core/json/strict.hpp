#pragma once

// The one strict JSON reader every record reader goes through, and the writer
// helpers. Reading happens in two steps: `parse` turns text into a `Value`
// tree (keeping repeated keys and the exact text of numbers), then the record
// readers below check types, fields and ranges with one set of messages:
//
//   "missing field `x`"                         a required key is absent
//   "duplicate field `x`"                       a known key is repeated
//   "unknown field `x`, expected `a` or `b`"    where a reader refuses unknown keys
//   "unknown variant `x`, expected one of `a`, `b`, `c`"
//   "invalid type: string \"x\", expected i64"  found-words: string "x", integer `5`,
//                                               floating point `1.5`, boolean `true`,
//                                               sequence, map, unit value
//   "invalid value: integer `-1`, expected u64" an integer out of the field's range
//   "invalid length 2, expected struct X with 3 elements"
//
// A syntax fault carries its position: its message reads
// "{description} at line {L} column {C}". Faults found while reading a record
// know no position and read as the description alone. Every fault also has a
// kind (`Fault`), so callers decide on the kind, never on the words.

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/support/try.hpp"

namespace zev::json {

struct Position {
    std::size_t line = 0;    // 1-based
    std::size_t column = 0;  // 1-based; 0 when the fault is at a line's start
    friend bool operator==(const Position&, const Position&) = default;
};

// What a fault is, whatever words describe it: the text's syntax faults
// (each with one fixed sentence), the record readers' faults (whose
// descriptions name the field, type or value), and `other` for a reader's
// own faults.
enum class Fault : std::uint8_t {
    eof_value,
    eof_object,
    eof_list,
    eof_string,
    trailing_characters,
    control_character,
    invalid_unicode,
    lone_surrogate,
    invalid_escape,
    invalid_number,
    number_out_of_range,
    key_must_be_string,
    expected_colon,
    expected_comma_or_brace,
    expected_comma_or_bracket,
    expected_ident,
    expected_value,
    recursion_limit,
    missing_field,
    duplicate_field,
    unknown_field,
    unknown_variant,
    invalid_type,
    invalid_value,
    invalid_length,
    other,
};

// The fault's sentence: a syntax fault's whole description ("EOF while
// parsing a string"), or the head of a record fault's ("missing field").
std::string_view sentence(Fault fault);
// The text ended before its value did (any of the "EOF while parsing" faults).
bool is_eof(Fault fault);

class Error {
public:
    // A reader's own fault (`Fault::other`) with no known position.
    static Error custom(std::string description) { return Error(Fault::other, std::move(description), std::nullopt); }
    // A record fault: its kind and the description naming what it is about.
    static Error of(Fault fault, std::string description) { return Error(fault, std::move(description), std::nullopt); }
    // A syntax fault at its place; its description is the fault's sentence.
    static Error at(Fault fault, Position where) { return Error(fault, std::string(sentence(fault)), where); }

    Fault fault() const { return fault_; }
    const std::string& description() const { return description_; }
    const std::optional<Position>& position() const { return position_; }
    // "{description} at line {L} column {C}", or the description alone.
    std::string message() const;

    friend bool operator==(const Error&, const Error&) = default;

private:
    Error(Fault fault, std::string description, std::optional<Position> where)
        : fault_(fault), description_(std::move(description)), position_(where) {}
    Fault fault_;
    std::string description_;
    std::optional<Position> position_;
};

template <class T>
using Result = std::expected<T, Error>;

enum class Kind : std::uint8_t { null, boolean, negative, unsigned_integer, floating, string, array, object };

struct Member;

// A parsed JSON value. Objects keep their members in document order,
// repeated keys included; numbers keep their kind (a negative integer fits
// i64, a non-negative one u64, anything else is floating point).
class Value {
public:
    Value() = default;
    static Value null();
    static Value boolean(bool b);
    static Value integer(std::int64_t n);
    static Value unsigned_integer(std::uint64_t n);
    static Value floating(double d);
    static Value string(std::string s);
    static Value array(std::vector<Value> items);
    static Value object(std::vector<Member> members);

    Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Kind::null; }
    bool is_string() const { return kind_ == Kind::string; }
    bool is_array() const { return kind_ == Kind::array; }
    bool is_object() const { return kind_ == Kind::object; }

    // Unchecked accessors: call only after testing the kind.
    bool as_bool() const { return boolean_; }
    std::int64_t as_negative() const { return signed_; }
    std::uint64_t as_unsigned() const { return unsigned_; }
    double as_double() const { return floating_; }
    const std::string& as_string() const { return text_; }
    std::span<const Value> items() const { return items_; }
    std::span<const Member> members() const;

    // The first member named `key`, or nullptr (also for a non-object).
    const Value* find(std::string_view key) const;

    // Mutable access for the parser.
    std::vector<Value>& items_mut() { return items_; }
    std::vector<Member>& members_mut();

private:
    Kind kind_ = Kind::null;
    bool boolean_ = false;
    std::int64_t signed_ = 0;
    std::uint64_t unsigned_ = 0;
    double floating_ = 0;
    std::string text_;
    std::vector<Value> items_;
    std::vector<Member> members_;
};

struct Member {
    std::string key;
    Value value;
};

inline Value Value::null() { return Value(); }
inline std::span<const Member> Value::members() const { return members_; }
inline std::vector<Member>& Value::members_mut() { return members_; }

// Parses exactly one JSON value; only JSON whitespace (space, tab, LF, CR)
// may follow it ("trailing characters"). Nesting deeper than 128 is refused
// ("recursion limit exceeded").
Result<Value> parse(std::string_view text);

// serde-style words for what was found: `string "x"`, "integer `5`",
// "floating point `1.5`", "boolean `true`", "sequence", "map", "unit value".
std::string found_words(const Value& v);
// "invalid type: {found}, expected {expected}"
Error invalid_type(const Value& v, std::string_view expected);
// "one of `a`, `b`" / "`a` or `b`" / "`a`" list of names, as unknown-field and
// unknown-variant messages word them ("there are no fields" style for none is
// the caller's).
std::string one_of(std::span<const std::string_view> names);

// Scalar readers. `expected` words follow serde: "i64", "u32", "a string",
// "a boolean", "f64".
Result<std::int64_t> read_i64(const Value& v);
Result<std::int32_t> read_i32(const Value& v);
Result<std::uint64_t> read_u64(const Value& v);
Result<std::uint32_t> read_u32(const Value& v);
Result<std::uint16_t> read_u16(const Value& v);
Result<std::uint8_t> read_u8(const Value& v);
Result<double> read_f64(const Value& v);
Result<bool> read_bool(const Value& v);
Result<std::string> read_string(const Value& v);
// A string naming one of `names`; answers its index.
// "unknown variant `x`, expected ..." for another string, invalid type otherwise
// (expected "`what`", e.g. "enum JobStatus").
Result<std::size_t> read_variant(const Value& v, std::span<const std::string_view> names, std::string_view what);
Result<std::size_t> read_variant(const Value& v, std::initializer_list<std::string_view> names, std::string_view what);

// A sequence read element by element ("invalid type: ..., expected a sequence").
template <class F>
auto read_array(const Value& v, F&& read_element)
    -> Result<std::vector<typename std::invoke_result_t<F, const Value&>::value_type>> {
    using T = typename std::invoke_result_t<F, const Value&>::value_type;
    if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.items().size());
    for (const Value& item : v.items()) {
        auto element = ZEV_TRY(read_element(item));
        out.push_back(std::move(element));
    }
    return out;
}

enum class UnknownKeys : std::uint8_t { ignore, refuse };

// A record (a struct) read from an object, or from an array holding its
// fields in declared order. `open` checks the shape: repeated known keys,
// unknown keys when refused, the array's length. Fields are then read one by
// one; absent and null both count as "not there" for optional fields.
class Record {
public:
    static Result<Record> open(const Value& v, std::string_view struct_name, std::span<const std::string_view> fields,
                               UnknownKeys unknown = UnknownKeys::ignore);
    static Result<Record> open(const Value& v, std::string_view struct_name,
                               std::initializer_list<std::string_view> fields,
                               UnknownKeys unknown = UnknownKeys::ignore);

    // The field's value, or nullptr when absent. `name` must be one of the
    // declared fields.
    const Value* field(std::string_view name) const;
    bool has(std::string_view name) const { return field(name) != nullptr; }

    // The field's value, or "missing field `name`".
    Result<const Value*> required(std::string_view name) const;

    template <class F>
    auto required(std::string_view name, F&& reader) const -> std::invoke_result_t<F, const Value&> {
        const Value* v = field(name);
        if (!v) return std::unexpected(Error::of(Fault::missing_field, "missing field `" + std::string(name) + "`"));
        return reader(*v);
    }

    // Absent or null: nullopt. Otherwise the reader's answer.
    template <class F>
    auto optional(std::string_view name, F&& reader) const
        -> Result<std::optional<typename std::invoke_result_t<F, const Value&>::value_type>> {
        using T = typename std::invoke_result_t<F, const Value&>::value_type;
        const Value* v = field(name);
        if (!v || v->is_null()) return std::optional<T>{};
        auto read = ZEV_TRY(reader(*v));
        return std::optional<T>{std::move(read)};
    }

    // Absent: `fallback`; present (null included) read by `reader`.
    template <class F, class T>
    auto or_default(std::string_view name, F&& reader, T fallback) const -> std::invoke_result_t<F, const Value&> {
        const Value* v = field(name);
        if (!v) return fallback;
        return reader(*v);
    }

private:
    Record() = default;
    std::vector<std::string_view> names_;
    std::vector<const Value*> values_;  // parallel to names_
};

// Parses `text` and reads it with `reader`; the reader's fault keeps the
// whole-document view (no position), syntax faults carry theirs.
template <class F>
auto read_document(std::string_view text, F&& reader) -> std::invoke_result_t<F, const Value&> {
    auto value = ZEV_TRY(parse(text));
    return reader(value);
}

// Writing: records are built as nlohmann::ordered_json so keys come out in
// declared order.
using Out = nlohmann::ordered_json;
// Compact: {"a":1,"b":"x"}; strings escaped as JSON requires, other text as UTF-8.
std::string write_compact(const Out& value);
// The same text, added to the end of `out`; where `write_compact` would
// throw, this throws the same and leaves `out` as it was.
void append_compact(std::string& out, const Out& value);
// Pretty, two-space indent, no final newline.
std::string write_pretty(const Out& value);

}  // namespace zev::json
