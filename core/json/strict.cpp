#include "core/json/strict.hpp"

#include "core/json/holding.hpp"

#include "core/text/quote.hpp"
#include "core/text/utf8.hpp"

#include <botan/mem_ops.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <limits>

namespace zev::json {

std::string_view sentence(Fault fault) {
    switch (fault) {
        case Fault::eof_value:
            return "EOF while parsing a value";
        case Fault::eof_object:
            return "EOF while parsing an object";
        case Fault::eof_list:
            return "EOF while parsing a list";
        case Fault::eof_string:
            return "EOF while parsing a string";
        case Fault::trailing_characters:
            return "trailing characters";
        case Fault::control_character:
            return "control character (\\u0000-\\u001F) found while parsing a string";
        case Fault::invalid_unicode:
            return "invalid unicode code point";
        case Fault::lone_surrogate:
            return "lone leading surrogate in hex escape";
        case Fault::invalid_escape:
            return "invalid escape";
        case Fault::invalid_number:
            return "invalid number";
        case Fault::number_out_of_range:
            return "number out of range";
        case Fault::key_must_be_string:
            return "key must be a string";
        case Fault::expected_colon:
            return "expected `:`";
        case Fault::expected_comma_or_brace:
            return "expected `,` or `}`";
        case Fault::expected_comma_or_bracket:
            return "expected `,` or `]`";
        case Fault::expected_ident:
            return "expected ident";
        case Fault::expected_value:
            return "expected value";
        case Fault::recursion_limit:
            return "recursion limit exceeded";
        case Fault::missing_field:
            return "missing field";
        case Fault::duplicate_field:
            return "duplicate field";
        case Fault::unknown_field:
            return "unknown field";
        case Fault::unknown_variant:
            return "unknown variant";
        case Fault::invalid_type:
            return "invalid type";
        case Fault::invalid_value:
            return "invalid value";
        case Fault::invalid_length:
            return "invalid length";
        case Fault::other:
            break;
    }
    return "invalid data";
}

bool is_eof(Fault fault) {
    return fault == Fault::eof_value || fault == Fault::eof_object || fault == Fault::eof_list ||
           fault == Fault::eof_string;
}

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

// The strings of a text that may carry a secret, in the order they stand:
// where each one's content lies in the text, and how many the reader has
// taken.
struct HeldStrings {
    std::string_view text;
    std::vector<std::pair<std::size_t, std::size_t>> contents;
    mutable std::size_t taken = 0;
};

unsigned hex_value(char h) { return static_cast<unsigned>(h >= '0' && h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10); }

// The value of a string's content the lexer has found well formed. Held in
// an allocation of its own, never the string's small buffer, and made at its
// full size at once: a move of the tree hands the allocation over, and no
// smaller buffer holding part of it is freed on the way.
std::string decoded(std::string_view content) {
    std::string out;
    out.reserve(std::max(content.size(), sizeof(std::string)));
    for (std::size_t i = 0; i < content.size(); ++i) {
        const char c = content[i];
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        const char e = content[++i];
        constexpr std::string_view named = "bfnrt";
        if (const auto at = named.find(e); at != std::string_view::npos) {
            out.push_back("\b\f\n\r\t"[at]);
        } else if (e != 'u') {
            out.push_back(e);  // `"`, `\\`, `/`
        } else {
            std::uint32_t point = 0;
            for (int k = 0; k < 4; ++k) point = point * 16 + hex_value(content[++i]);
            if (point >= 0xD800 && point <= 0xDBFF) {
                std::uint32_t low = 0;
                i += 2;  // the second half's backslash and `u`
                for (int k = 0; k < 4; ++k) low = low * 16 + hex_value(content[++i]);
                point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
            }
            char bytes[U8_MAX_LENGTH];
            std::int32_t length = 0;
            U8_APPEND_UNSAFE(bytes, length, point);
            out.append(bytes, static_cast<std::size_t>(length));
        }
    }
    return out;
}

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
            fault = Fault::number_out_of_range;
            return false;
        }
        return put(Value::floating(d));
    }
    bool string(string_t& s) {
        if (!secrets) return put(Value::string(std::move(s)));
        return put(Value::string(next_held()));
    }
    bool binary(binary_t&) { return false; }
    bool start_object(std::size_t) {
        if (!descend()) return false;
        return push(Value::object({}));
    }
    bool key(string_t& k) {
        stack.back()->members_mut().push_back(Member{secrets ? next_held() : std::move(k), Value()});
        keyed = true;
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
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        error_position = position;
        // The library's code for a number too large for a double; every
        // syntax fault shares another.
        if (ex.id == 406) fault = Fault::number_out_of_range;
        return false;
    }

    Value root;
    std::vector<Value*> stack;
    std::optional<Fault> fault;  // found by us rather than the library's lexer
    std::optional<std::size_t> error_position;
    bool keyed = false;  // the last thing read was an object's key
    // Reading text that may carry a secret: the library reads a copy whose
    // strings are blanked, and each string is decoded from here instead.
    const HeldStrings* secrets = nullptr;

private:
    std::string next_held();
    bool descend() {
        if (stack.size() >= max_depth) {
            fault = Fault::recursion_limit;
            return false;
        }
        return true;
    }
    // Places a value where the parse stands: the root, the next array item,
    // or the value of the member whose key came last.
    Value* place(Value&& v) {
        keyed = false;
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

std::string Builder::next_held() {
    // The library reads the strings the lexer found, in the same order.
    if (secrets->taken >= secrets->contents.size()) return {};
    const auto [start, end] = secrets->contents[secrets->taken++];
    return decoded(secrets->text.substr(start, end - start));
}

// What went wrong in a token the library's lexer refused.
enum class TokenFault : std::uint8_t {
    none,
    unterminated_string,  // the text ended inside a string's plain content
    control_character,
    invalid_unicode,
    surrogate,
    invalid_escape,  // a character after a backslash, or \u without 4 hex digits
    invalid_number,
    invalid_literal,  // a misspelt `true`/`false`/`null`, or no token starts with this byte
};

struct Token {
    std::size_t start = 0;
    std::size_t end = 0;
    TokenFault fault = TokenFault::none;
    bool at_eof = false;  // the text (or a NUL byte) came where this token would begin
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Reads JSON's tokens as the library's lexer does, so the token it stopped
// in can be found and its fault named from the bytes alone.
class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}

    Token next() {
        while (at_ < text_.size() && is_space(text_[at_])) ++at_;
        Token t;
        t.start = at_;
        // The library's lexer takes a NUL byte outside a string for the end.
        if (at_ == text_.size() || text_[at_] == '\0') {
            t.end = at_;
            t.at_eof = true;
            return t;
        }
        const char c = text_[at_];
        if (c == '"') {
            ++at_;
            t.fault = string_rest();
        } else if (c == '-' || is_digit(c)) {
            t.fault = number();
        } else if (c == 't' || c == 'f' || c == 'n') {
            t.fault = literal(c == 't' ? "true" : c == 'f' ? "false" : "null");
        } else if (c == '{' || c == '}' || c == '[' || c == ']' || c == ':' || c == ',') {
            ++at_;
        } else {
            ++at_;
            t.fault = TokenFault::invalid_literal;
        }
        t.end = at_;
        return t;
    }

private:
    bool more() const { return at_ < text_.size(); }
    unsigned char peek() const { return static_cast<unsigned char>(text_[at_]); }

    // Four hex digits after "\u", as a code point; none when one is not hex.
    std::optional<unsigned> code_point() {
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            if (!more() || !is_hex(text_[at_])) return std::nullopt;
            const char h = text_[at_++];
            value = value * 16 + static_cast<unsigned>(is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
        }
        return value;
    }

    TokenFault escape() {
        if (!more()) return TokenFault::invalid_escape;
        const char e = text_[at_++];
        if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't')
            return TokenFault::none;
        if (e != 'u') return TokenFault::invalid_escape;
        auto first = code_point();
        if (!first) return TokenFault::invalid_escape;
        if (*first >= 0xDC00 && *first <= 0xDFFF) return TokenFault::surrogate;
        if (*first < 0xD800 || *first > 0xDBFF) return TokenFault::none;
        if (!more() || text_[at_++] != '\\') return TokenFault::surrogate;
        if (!more() || text_[at_++] != 'u') return TokenFault::surrogate;
        auto second = code_point();
        if (!second) return TokenFault::invalid_escape;
        if (*second < 0xDC00 || *second > 0xDFFF) return TokenFault::surrogate;
        return TokenFault::none;
    }

    // One UTF-8 sequence whose lead byte is next; the library accepts the
    // well-formed ones only.
    TokenFault utf8() {
        const std::size_t length = text::utf8::sequence_length(
            std::span(reinterpret_cast<const std::uint8_t*>(text_.data()), text_.size()), at_);
        if (length == 0) return TokenFault::invalid_unicode;
        at_ += length;
        return TokenFault::none;
    }

    TokenFault string_rest() {
        while (more()) {
            const unsigned char c = peek();
            if (c == '"') {
                ++at_;
                return TokenFault::none;
            }
            TokenFault fault = TokenFault::none;
            if (c == '\\') {
                ++at_;
                fault = escape();
            } else if (c < 0x20) {
                ++at_;
                fault = TokenFault::control_character;
            } else if (c < 0x80) {
                ++at_;
            } else {
                fault = utf8();
            }
            if (fault != TokenFault::none) return fault;
        }
        return TokenFault::unterminated_string;
    }

    bool digits() {
        if (!more() || !is_digit(text_[at_])) return false;
        while (more() && is_digit(text_[at_])) ++at_;
        return true;
    }

    TokenFault number() {
        if (text_[at_] == '-') ++at_;
        if (more() && text_[at_] == '0') {
            ++at_;
        } else if (!digits()) {
            return TokenFault::invalid_number;
        }
        if (more() && text_[at_] == '.') {
            ++at_;
            if (!digits()) return TokenFault::invalid_number;
        }
        if (more() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (more() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
            if (!digits()) return TokenFault::invalid_number;
        }
        return TokenFault::none;
    }

    TokenFault literal(std::string_view word) {
        for (char expected : word) {
            if (!more() || text_[at_] != expected) return TokenFault::invalid_literal;
            ++at_;
        }
        return TokenFault::none;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// The token the library stopped in (a refused one, or a good one in the wrong
// place, which ends where the library stopped), and the token before it.
struct Stop {
    Token token;
    std::optional<Token> before;
};

Stop stop_of(std::string_view text, std::size_t stopped_at) {
    Lexer lexer(text);
    Stop stop;
    while (true) {
        Token t = lexer.next();
        if (t.at_eof || t.fault != TokenFault::none || t.end >= stopped_at) {
            stop.token = t;
            return stop;
        }
        stop.before = t;
    }
}

Fault eof_of(const Builder& b) {
    if (b.stack.empty()) return Fault::eof_value;
    return b.stack.back()->is_object() ? Fault::eof_object : Fault::eof_list;
}

// The fault, as serde_json would name it, of a parse the library refused at
// `stopped_at` (bytes read, one more than the text's length when it read its
// end), from where the parse stood and the bytes of the token it stopped in.
Fault syntax_fault(std::string_view text, const Builder& b, std::size_t stopped_at, const Stop& stop) {
    const Token& t = stop.token;
    if (t.fault == TokenFault::unterminated_string) return Fault::eof_string;
    if (stopped_at > text.size() || t.at_eof) return eof_of(b);

    // What the parse was waiting for when the token came.
    enum class Wanted : std::uint8_t { value, key, colon, after_member, after_item, end };
    Wanted wanted = Wanted::value;
    if (stop.before) {
        const char before = text[stop.before->start];
        const bool in_object = !b.stack.empty() && b.stack.back()->is_object();
        if (before == '{') {
            wanted = Wanted::key;
        } else if (before == '[' || before == ':') {
            wanted = Wanted::value;
        } else if (before == ',') {
            wanted = in_object ? Wanted::key : Wanted::value;
        } else if (b.stack.empty()) {
            wanted = Wanted::end;
        } else if (in_object) {
            wanted = b.keyed ? Wanted::colon : Wanted::after_member;
        } else {
            wanted = Wanted::after_item;
        }
    }
    if (wanted == Wanted::end) return Fault::trailing_characters;

    switch (t.fault) {
        case TokenFault::control_character:
            return Fault::control_character;
        case TokenFault::invalid_unicode:
            return Fault::invalid_unicode;
        case TokenFault::surrogate:
            return Fault::lone_surrogate;
        case TokenFault::invalid_escape:
            return Fault::invalid_escape;
        case TokenFault::invalid_number:
            return Fault::invalid_number;
        default:
            break;
    }
    switch (wanted) {
        case Wanted::key:
            return Fault::key_must_be_string;
        case Wanted::colon:
            return Fault::expected_colon;
        case Wanted::after_member:
            return Fault::expected_comma_or_brace;
        case Wanted::after_item:
            return Fault::expected_comma_or_bracket;
        default:
            break;
    }
    const char first = t.at_eof ? '\0' : text[t.start];
    if (t.fault == TokenFault::invalid_literal && (first == 't' || first == 'f' || first == 'n'))
        return Fault::expected_ident;
    return Fault::expected_value;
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
            return std::unexpected(
                Error::of(Fault::invalid_value, fmt::format("invalid value: integer `{}`, expected {}", n, expected)));
        }
        case Kind::unsigned_integer: {
            std::uint64_t n = v.as_unsigned();
            if (n <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(n);
            return std::unexpected(
                Error::of(Fault::invalid_value, fmt::format("invalid value: integer `{}`, expected {}", n, expected)));
        }
        default:
            return std::unexpected(invalid_type(v, expected));
    }
}

}  // namespace

namespace {

Result<Value> parse_with(std::string_view text, bool holding_secrets) {
    // nlohmann passes over a byte-order mark; JSON as we read it has none.
    if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(Error::at(Fault::expected_value, Position{1, 1}));
    Builder builder;
    // The library's lexer copies every string it reads into buffers of its
    // own, which it frees unwiped. Where the text may carry a secret, it
    // reads a copy whose well-formed strings are blanked to the same length
    // (so it parses, and stops, just as on the text), and the builder
    // decodes each string from the text itself.
    HeldStrings held{text, {}};
    std::string blanked;
    if (holding_secrets) {
        blanked.assign(text);
        Lexer lexer(text);
        for (Token t = lexer.next(); !t.at_eof && t.fault == TokenFault::none; t = lexer.next()) {
            if (text[t.start] != '"') continue;
            held.contents.emplace_back(t.start + 1, t.end - 1);
            std::fill(blanked.begin() + static_cast<std::ptrdiff_t>(t.start + 1),
                      blanked.begin() + static_cast<std::ptrdiff_t>(t.end - 1), 'a');
        }
        builder.secrets = &held;
    }
    const std::string_view read = holding_secrets ? std::string_view(blanked) : text;
    bool ok = nlohmann::json::sax_parse(read.begin(), read.end(), &builder, nlohmann::json::input_format_t::json,
                                        /*strict=*/true, /*ignore_comments=*/false);
    if (holding_secrets) {
        // Past a fault nothing is blanked: the copy keeps the rest of the
        // text, and the tree read so far the strings before it.
        Botan::secure_scrub_memory(blanked.data(), blanked.capacity());
        if (!ok) wipe_strings(builder.root);
    }
    if (ok) {
        // The library ends the text at a NUL byte, which no JSON value holds
        // unescaped: one after the value is a trailing character like any other.
        if (auto nul = text.find('\0'); nul != std::string_view::npos) {
            if (holding_secrets) wipe_strings(builder.root);
            return std::unexpected(Error::at(Fault::trailing_characters, position_of(text, nul + 1)));
        }
        return std::move(builder.root);
    }
    if (builder.fault == Fault::recursion_limit)
        return std::unexpected(Error::of(Fault::recursion_limit, std::string(sentence(Fault::recursion_limit))));
    if (!builder.error_position) return std::unexpected(Error::of(Fault::expected_value, "expected value"));
    std::size_t offset = *builder.error_position;
    if (builder.fault == Fault::number_out_of_range)
        return std::unexpected(Error::at(Fault::number_out_of_range, position_of(text, offset)));

    const Stop stop = stop_of(text, offset);
    const Fault fault = syntax_fault(text, builder, offset, stop);
    // A fault inside a token (a string's or number's content) stands where the
    // reader stopped; a token in the wrong place stands at its first byte.
    const TokenFault within = stop.token.fault;
    const bool inside_token = within != TokenFault::none && within != TokenFault::invalid_literal;
    if (is_eof(fault)) {
        offset = text.size();
    } else if (!inside_token && offset > 0 && offset <= text.size()) {
        offset = token_start(text, offset - 1) + 1;
    }
    return std::unexpected(Error::at(fault, position_of(text, offset)));
}

}  // namespace

Result<Value> parse(std::string_view text) { return parse_with(text, false); }

Result<Value> parse_holding_secrets(std::string_view text) { return parse_with(text, true); }

std::string found_words(const Value& v) {
    switch (v.kind()) {
        case Kind::null:
            return "unit value";
        case Kind::boolean:
            return v.as_bool() ? "boolean `true`" : "boolean `false`";
        case Kind::negative:
            return fmt::format("integer `{}`", v.as_negative());
        case Kind::unsigned_integer:
            return fmt::format("integer `{}`", v.as_unsigned());
        case Kind::floating:
            return "floating point `" + float_text(v.as_double()) + "`";
        case Kind::string:
            return "string " + text::quote::quoted(v.as_string(), text::quote::Style::debug);
        case Kind::array:
            return "sequence";
        case Kind::object:
            return "map";
    }
    return "unit value";
}

Error invalid_type(const Value& v, std::string_view expected) {
    return Error::of(Fault::invalid_type, fmt::format("invalid type: {}, expected {}", found_words(v), expected));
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
Result<std::uint64_t> read_u64(const Value& v) { return read_integer<std::uint64_t>(v, "u64"); }
Result<std::uint32_t> read_u32(const Value& v) { return read_integer<std::uint32_t>(v, "u32"); }
Result<std::uint16_t> read_u16(const Value& v) { return read_integer<std::uint16_t>(v, "u16"); }
Result<std::uint8_t> read_u8(const Value& v) { return read_integer<std::uint8_t>(v, "u8"); }

Result<double> read_f64(const Value& v) {
    switch (v.kind()) {
        case Kind::floating:
            return v.as_double();
        case Kind::negative:
            return static_cast<double>(v.as_negative());
        case Kind::unsigned_integer:
            return static_cast<double>(v.as_unsigned());
        default:
            return std::unexpected(invalid_type(v, "f64"));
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
        return std::unexpected(Error::of(Fault::unknown_variant,
                                         fmt::format("unknown variant `{}`, there are no variants", v.as_string())));
    return std::unexpected(Error::of(Fault::unknown_variant,
                                     fmt::format("unknown variant `{}`, expected {}", v.as_string(), one_of(names))));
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
                        Error::of(Fault::unknown_field, fmt::format("unknown field `{}`, there are no fields", m.key)));
                return std::unexpected(Error::of(
                    Fault::unknown_field, fmt::format("unknown field `{}`, expected {}", m.key, one_of(fields))));
            }
            auto index = static_cast<std::size_t>(at - fields.begin());
            if (record.values_[index])
                return std::unexpected(Error::of(Fault::duplicate_field, fmt::format("duplicate field `{}`", m.key)));
            record.values_[index] = &m.value;
        }
        return record;
    }
    if (v.is_array()) {
        auto items = v.items();
        if (items.size() < fields.size())
            return std::unexpected(
                Error::of(Fault::invalid_length,
                          fmt::format("invalid length {}, expected struct {} with {} element{}", items.size(),
                                      struct_name, fields.size(), fields.size() == 1 ? "" : "s")));
        if (items.size() > fields.size())
            return std::unexpected(Error::of(Fault::trailing_characters, "trailing characters"));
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
    if (!v) return std::unexpected(Error::of(Fault::missing_field, fmt::format("missing field `{}`", name)));
    return v;
}

namespace {

void wipe(std::string& text) {
    Botan::secure_scrub_memory(text.data(), text.capacity());
    text.clear();
}

// The serializer's output: a string that, when it must grow, moves to a
// buffer twice its size and wipes the one it leaves.
class WipingOutput final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    explicit WipingOutput(std::string& out) : out_(out) {}
    void write_character(char c) override { write_characters(&c, 1); }
    void write_characters(const char* s, std::size_t length) override {
        if (out_.size() + length > out_.capacity()) {
            std::string larger;
            larger.reserve(std::max({out_.capacity() * 2, out_.size() + length, std::size_t{256}}));
            larger.append(out_);
            wipe(out_);
            out_.swap(larger);
        }
        out_.append(s, length);
    }

private:
    std::string& out_;
};

}  // namespace

void wipe_strings(Value& value) {
    // The tree is the caller's own, so its strings are wiped in place.
    if (value.is_string()) wipe(const_cast<std::string&>(value.as_string()));
    for (Value& item : value.items_mut()) wipe_strings(item);
    for (Member& member : value.members_mut()) {
        wipe(member.key);
        wipe_strings(member.value);
    }
}

void wipe_strings(Out& value) {
    if (value.is_string()) wipe(value.get_ref<std::string&>());
    if (value.is_structured())
        for (Out& item : value) wipe_strings(item);
}

std::string write_compact_holding_secrets(const Out& value) {
    std::string out;
    nlohmann::detail::serializer<Out> writer(std::make_shared<WipingOutput>(out), ' ',
                                             nlohmann::ordered_json::error_handler_t::strict);
    try {
        writer.dump(value, false, false, 0);
    } catch (...) {
        wipe(out);
        throw;
    }
    return out;
}

std::string write_compact(const Out& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
}

void append_compact(std::string& out, const Out& value) {
    const std::size_t before = out.size();
    nlohmann::detail::serializer<Out> writer(nlohmann::detail::output_adapter<char, std::string>(out), ' ',
                                             nlohmann::ordered_json::error_handler_t::strict);
    try {
        writer.dump(value, false, false, 0);
    } catch (...) {
        out.resize(before);
        throw;
    }
}

std::string write_pretty(const Out& value) {
    return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
}

}  // namespace zev::json
