#include "core/json/strict.hpp"

#include "core/support/debug_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <limits>

namespace zev::json {

std::string Error::message() const {
    if (!position_) return description_;
    return fmt::format("{} at line {} column {}", description_, position_->line, position_->column);
}

Value Value::boolean(bool b) {
    Value v;
    v.kind_ = Kind::boolean;
    v.boolean_ = b;
    return v;
}

Value Value::integer(std::int64_t n) {
    if (n >= 0) return unsigned_integer(static_cast<std::uint64_t>(n));
    Value v;
    v.kind_ = Kind::negative;
    v.signed_ = n;
    return v;
}

Value Value::unsigned_integer(std::uint64_t n) {
    Value v;
    v.kind_ = Kind::unsigned_integer;
    v.unsigned_ = n;
    return v;
}

Value Value::floating(double d) {
    Value v;
    v.kind_ = Kind::floating;
    v.floating_ = d;
    return v;
}

Value Value::string(std::string s) {
    Value v;
    v.kind_ = Kind::string;
    v.text_ = std::move(s);
    return v;
}

Value Value::array(std::vector<Value> items) {
    Value v;
    v.kind_ = Kind::array;
    v.items_ = std::move(items);
    return v;
}

Value Value::object(std::vector<Member> members) {
    Value v;
    v.kind_ = Kind::object;
    v.members_ = std::move(members);
    return v;
}

const Value* Value::find(std::string_view key) const {
    for (const Member& m : members_)
        if (m.key == key) return &m.value;
    return nullptr;
}

namespace {

constexpr std::size_t max_depth = 128;

// Builds a Value tree from nlohmann's SAX events.
class Builder {
public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    bool null() { return put(Value()); }
    bool boolean(bool b) { return put(Value::boolean(b)); }
    bool number_integer(number_integer_t n) { return put(Value::integer(n)); }
    bool number_unsigned(number_unsigned_t n) { return put(Value::unsigned_integer(n)); }
    bool number_float(number_float_t d, const string_t&) {
        if (!std::isfinite(d)) {
            fault = Error::custom("number out of range");
            return false;
        }
        return put(Value::floating(d));
    }
    bool string(string_t& s) { return put(Value::string(std::move(s))); }
    bool binary(binary_t&) { return false; }
    bool start_object(std::size_t) {
        if (!descend()) return false;
        return push(Value::object({}));
    }
    bool key(string_t& k) {
        stack.back()->members_mut().push_back(Member{std::move(k), Value()});
        return true;
    }
    bool end_object() {
        stack.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        if (!descend()) return false;
        return push(Value::array({}));
    }
    bool end_array() {
        stack.pop_back();
        return true;
    }
    bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& ex) {
        error_position = position;
        error_token = last_token;
        error_text = ex.what();
        return false;
    }

    Value root;
    std::vector<Value*> stack;
    std::optional<Error> fault;
    std::optional<std::size_t> error_position;
    std::string error_token;
    std::string error_text;
    // What was open when the parse stopped, for the EOF descriptions.
    std::vector<Kind> open_kinds() const {
        std::vector<Kind> kinds;
        for (const Value* v : stack) kinds.push_back(v->kind());
        return kinds;
    }

private:
    bool descend() {
        if (stack.size() >= max_depth) {
            fault = Error::custom("recursion limit exceeded");
            return false;
        }
        return true;
    }
    // Places a value where the parse stands: the root, the next array item,
    // or the value of the member whose key came last.
    Value* place(Value&& v) {
        if (stack.empty()) {
            root = std::move(v);
            return &root;
        }
        Value* top = stack.back();
        if (top->is_array()) {
            top->items_mut().push_back(std::move(v));
            return &top->items_mut().back();
        }
        Value& slot = top->members_mut().back().value;
        slot = std::move(v);
        return &slot;
    }
    bool put(Value&& v) {
        place(std::move(v));
        return true;
    }
    bool push(Value&& v) {
        stack.push_back(place(std::move(v)));
        return true;
    }
};

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// serde_json's description of a syntax fault, from nlohmann's message.
std::string describe(const Builder& b, bool at_end) {
    const std::string& text = b.error_text;
    if (contains(text, "missing closing quote")) return "EOF while parsing a string";
    if (contains(text, "unexpected end of input") || at_end) {
        auto kinds = b.open_kinds();
        if (kinds.empty()) return "EOF while parsing a value";
        if (kinds.back() == Kind::object) return "EOF while parsing an object";
        return "EOF while parsing a list";
    }
    if (contains(text, "expected end of input")) return "trailing characters";
    if (contains(text, "control character")) return "control character (\\u0000-\\u001F) found while parsing a string";
    if (contains(text, "ill-formed UTF-8")) return "invalid unicode code point";
    if (contains(text, "surrogate")) return "lone leading surrogate in hex escape";
    if (contains(text, "after backslash") || contains(text, "4 hex digits")) return "invalid escape";
    if (contains(text, "invalid number") || contains(text, "expected digit")) return "invalid number";
    if (contains(text, "parsing object key")) return "key must be a string";
    if (contains(text, "parsing object separator")) return "expected `:`";
    if (contains(text, "parsing object")) return "expected `,` or `}`";
    if (contains(text, "parsing array")) return "expected `,` or `]`";
    if (contains(text, "invalid literal") && !b.error_token.empty() &&
        (b.error_token[0] == 't' || b.error_token[0] == 'f' || b.error_token[0] == 'n'))
        return "expected ident";
    return "expected value";
}

// Line and column (both 1-based, column in bytes) of the byte at `offset`.
Position position_of(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return Position{line, offset - line_start};
}

// The first byte of the token that ends at `last` (a string or a bare word).
std::size_t token_start(std::string_view text, std::size_t last) {
    if (text[last] == '"') {
        std::size_t i = last;
        while (i > 0) {
            --i;
            if (text[i] != '"') continue;
            std::size_t slashes = 0;
            while (i >= slashes + 1 && text[i - slashes - 1] == '\\') ++slashes;
            if (slashes % 2 == 0) return i;
        }
        return last;
    }
    auto word = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '+' ||
               c == '-';
    };
    std::size_t i = last;
    while (i > 0 && word(text[i]) && word(text[i - 1])) --i;
    return i;
}

// Rust's Display for f64 (shortest round trip, never exponent notation),
// with ".0" added to a whole number as serde does.
std::string float_text(double d) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
    if (ec != std::errc()) return "0.0";
    std::string sci(buffer, end);
    bool negative = !sci.empty() && sci[0] == '-';
    if (negative) sci.erase(0, 1);
    auto e_at = sci.find('e');
    std::string mantissa = sci.substr(0, e_at);
    int exponent = std::stoi(sci.substr(e_at + 1));
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits.push_back(c);
    // digits = d0 d1 d2 ..., value = 0.d0d1d2... * 10^(exponent + 1)
    int point = exponent + 1;
    std::string out;
    if (point <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
    } else {
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return negative ? "-" + out : out;
}

template <class T>
Result<T> read_integer(const Value& v, std::string_view expected) {
    switch (v.kind()) {
        case Kind::negative: {
            std::int64_t n = v.as_negative();
            if constexpr (std::is_signed_v<T>) {
                if (n >= std::numeric_limits<T>::min()) return static_cast<T>(n);
            }
            return std::unexpected(Error::custom(fmt::format("invalid value: integer `{}`, expected {}", n, expected)));
        }
        case Kind::unsigned_integer: {
            std::uint64_t n = v.as_unsigned();
            if (n <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(n);
            return std::unexpected(Error::custom(fmt::format("invalid value: integer `{}`, expected {}", n, expected)));
        }
        default:
            return std::unexpected(invalid_type(v, expected));
    }
}

}  // namespace

Result<Value> parse(std::string_view text) {
    // nlohmann passes over a byte-order mark; JSON as we read it has none.
    if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(Error::at("expected value", Position{1, 1}));
    Builder builder;
    bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                        /*strict=*/true, /*ignore_comments=*/false);
    if (ok) return std::move(builder.root);
    if (builder.fault) return std::unexpected(*builder.fault);
    if (!builder.error_position) return std::unexpected(Error::custom("expected value"));
    bool at_end = *builder.error_position > text.size();
    std::string description = describe(builder, at_end);
    // A fault inside a token (a string's or number's content) stands where the
    // reader stopped; a token in the wrong place stands at its first byte.
    std::size_t offset = *builder.error_position;
    if (description.starts_with("EOF")) {
        offset = text.size();
    } else if (contains(builder.error_text, "syntax error") && !contains(builder.error_text, "invalid string") &&
               !contains(builder.error_text, "invalid number") && offset > 0 && offset <= text.size()) {
        offset = token_start(text, offset - 1) + 1;
    }
    return std::unexpected(Error::at(std::move(description), position_of(text, offset)));
}

std::string found_words(const Value& v) {
    switch (v.kind()) {
        case Kind::null: return "unit value";
        case Kind::boolean: return v.as_bool() ? "boolean `true`" : "boolean `false`";
        case Kind::negative: return fmt::format("integer `{}`", v.as_negative());
        case Kind::unsigned_integer: return fmt::format("integer `{}`", v.as_unsigned());
        case Kind::floating: return "floating point `" + float_text(v.as_double()) + "`";
        case Kind::string: return "string " + debug_quoted(v.as_string());
        case Kind::array: return "sequence";
        case Kind::object: return "map";
    }
    return "unit value";
}

Error invalid_type(const Value& v, std::string_view expected) {
    return Error::custom(fmt::format("invalid type: {}, expected {}", found_words(v), expected));
}

std::string one_of(std::span<const std::string_view> names) {
    if (names.size() == 1) return fmt::format("`{}`", names[0]);
    if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += fmt::format("`{}`", names[i]);
    }
    return out;
}

Result<std::int64_t> read_i64(const Value& v) { return read_integer<std::int64_t>(v, "i64"); }
Result<std::int32_t> read_i32(const Value& v) { return read_integer<std::int32_t>(v, "i32"); }
Result<std::int16_t> read_i16(const Value& v) { return read_integer<std::int16_t>(v, "i16"); }
Result<std::uint64_t> read_u64(const Value& v) { return read_integer<std::uint64_t>(v, "u64"); }
Result<std::uint32_t> read_u32(const Value& v) { return read_integer<std::uint32_t>(v, "u32"); }
Result<std::uint16_t> read_u16(const Value& v) { return read_integer<std::uint16_t>(v, "u16"); }
Result<std::uint8_t> read_u8(const Value& v) { return read_integer<std::uint8_t>(v, "u8"); }

Result<double> read_f64(const Value& v) {
    switch (v.kind()) {
        case Kind::floating: return v.as_double();
        case Kind::negative: return static_cast<double>(v.as_negative());
        case Kind::unsigned_integer: return static_cast<double>(v.as_unsigned());
        default: return std::unexpected(invalid_type(v, "f64"));
    }
}

Result<bool> read_bool(const Value& v) {
    if (v.kind() != Kind::boolean) return std::unexpected(invalid_type(v, "a boolean"));
    return v.as_bool();
}

Result<std::string> read_string(const Value& v) {
    if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
    return v.as_string();
}

Result<std::size_t> read_variant(const Value& v, std::span<const std::string_view> names, std::string_view what) {
    if (!v.is_string()) return std::unexpected(invalid_type(v, what));
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == v.as_string()) return i;
    if (names.empty())
        return std::unexpected(Error::custom(fmt::format("unknown variant `{}`, there are no variants", v.as_string())));
    return std::unexpected(
        Error::custom(fmt::format("unknown variant `{}`, expected {}", v.as_string(), one_of(names))));
}

Result<std::size_t> read_variant(const Value& v, std::initializer_list<std::string_view> names, std::string_view what) {
    return read_variant(v, std::span<const std::string_view>(names.begin(), names.size()), what);
}

Result<Record> Record::open(const Value& v, std::string_view struct_name, std::span<const std::string_view> fields,
                            UnknownKeys unknown) {
    Record record;
    record.names_.assign(fields.begin(), fields.end());
    record.values_.assign(fields.size(), nullptr);
    if (v.is_object()) {
        for (const Member& m : v.members()) {
            auto at = std::find(fields.begin(), fields.end(), std::string_view(m.key));
            if (at == fields.end()) {
                if (unknown == UnknownKeys::ignore) continue;
                if (fields.empty())
                    return std::unexpected(
                        Error::custom(fmt::format("unknown field `{}`, there are no fields", m.key)));
                return std::unexpected(
                    Error::custom(fmt::format("unknown field `{}`, expected {}", m.key, one_of(fields))));
            }
            auto index = static_cast<std::size_t>(at - fields.begin());
            if (record.values_[index]) return std::unexpected(Error::custom(fmt::format("duplicate field `{}`", m.key)));
            record.values_[index] = &m.value;
        }
        return record;
    }
    if (v.is_array()) {
        auto items = v.items();
        if (items.size() < fields.size())
            return std::unexpected(Error::custom(fmt::format("invalid length {}, expected struct {} with {} element{}",
                                                             items.size(), struct_name, fields.size(),
                                                             fields.size() == 1 ? "" : "s")));
        if (items.size() > fields.size()) return std::unexpected(Error::custom("trailing characters"));
        for (std::size_t i = 0; i < fields.size(); ++i) record.values_[i] = &items[i];
        return record;
    }
    return std::unexpected(invalid_type(v, fmt::format("struct {}", struct_name)));
}

Result<Record> Record::open(const Value& v, std::string_view struct_name,
                            std::initializer_list<std::string_view> fields, UnknownKeys unknown) {
    return open(v, struct_name, std::span<const std::string_view>(fields.begin(), fields.size()), unknown);
}

const Value* Record::field(std::string_view name) const {
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name) return values_[i];
    return nullptr;
}

Result<const Value*> Record::required(std::string_view name) const {
    const Value* v = field(name);
    if (!v) return std::unexpected(Error::custom(fmt::format("missing field `{}`", name)));
    return v;
}

std::string write_compact(const Out& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
}

std::string write_pretty(const Out& value) {
    return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
}

}  // namespace zev::json
