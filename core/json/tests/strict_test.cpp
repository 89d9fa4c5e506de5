/*
 * Checks the strict reader, the record readers and the writers by comparing exact messages, fault
 * kinds and output text. In the table-driven tests a text goes through parse and then a reader
 * such as read_sample, and the fault that comes back is held against the row. The secret-holding
 * reader and writer and append_compact are not given expected text of their own: they are compared
 * with what parse and write_compact give for the same input. The tests share no state, so their
 * order does not matter.
 */
#include "core/json/strict.hpp"

#include <gtest/gtest.h>

#include "core/json/holding.hpp"

#include "core/support/try.hpp"

namespace zev::json {
namespace ZEV_TEST_FILE {

// The smallest record that reaches the shared checks: a signed integer, a required string and an
// optional field with a narrower range. Its strings are owned, so a Sample stays valid after the
// parsed tree is gone.
struct Sample {
    std::int64_t id;
    std::string name;
    std::optional<std::uint32_t> count;
};

// Record::open checks the shape before any field is read, so a repeated or refused key is reported
// ahead of a missing or ill-typed field. ZEV_TRY returns the first fault, which makes the order of
// the reads below the order in which field faults are reported. The Record holds pointers to
// values, so v must outlive it.
Result<Sample> read_sample(const Value& v, UnknownKeys unknown = UnknownKeys::ignore) {
    // The order of the names is also the order of elements in the array form: [1,"a",null] gives
    // id 1, name "a" and no count. The names are kept as views, which is fine for literals.
    auto record = ZEV_TRY(Record::open(v, "Sample", {"id", "name", "count"}, unknown));
    // id has no initial value here; a fault on the way returns before anything can read it.
    Sample s;
    s.id = ZEV_TRY(record.required("id", read_i64));
    s.name = ZEV_TRY(record.required("name", read_string));
    s.count = ZEV_TRY(record.optional("count", read_u32));
    return s;
}

// Folds both stages into one string: a syntax fault comes back with its position, a record fault
// as the bare description, and success as "ok".
std::string sample_error(std::string_view text, UnknownKeys unknown = UnknownKeys::ignore) {
    auto v = parse(text);
    if (!v) return v.error().message();
    auto s = read_sample(*v, unknown);
    return s ? "ok" : s.error().message();
}

TEST(StrictJson, RecordFaultsReadAsTheSharedMessages) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    // Whole-valued numbers written with a point or exponent stay floating, so 1e3 is a wrong type
    // for i64. 9223372036854775808 still fits u64, so it is a wrong value instead, while
    // 18446744073709551616 is one past u64, becomes floating and prints rounded. In the array form
    // count may be null but not left out: two elements are an invalid length, and a fourth is
    // trailing characters.
    const Case cases[] = {
        {R"({"id":1,"name":"a"})", "ok"},
        {R"({"id":1,"name":"a","count":null})", "ok"},
        {R"({"id":1,"name":"a","other":[1,{"x":2}]})", "ok"},
        {R"({"name":"a"})", "missing field `id`"},
        {R"({"id":1,"name":"a","id":2})", "duplicate field `id`"},
        {R"({"id":"7","name":"a"})", "invalid type: string \"7\", expected i64"},
        {R"({"id":1.5,"name":"a"})", "invalid type: floating point `1.5`, expected i64"},
        {R"({"id":1e3,"name":"a"})", "invalid type: floating point `1000.0`, expected i64"},
        {R"({"id":1.0,"name":"a"})", "invalid type: floating point `1.0`, expected i64"},
        {R"({"id":9223372036854775808,"name":"a"})", "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"id":18446744073709551616,"name":"a"})",
         "invalid type: floating point `18446744073709552000.0`, expected i64"},
        {R"({"id":true,"name":"a"})", "invalid type: boolean `true`, expected i64"},
        {R"({"id":1,"name":5})", "invalid type: integer `5`, expected a string"},
        {R"({"id":1,"name":null})", "invalid type: unit value, expected a string"},
        {R"({"id":1,"name":[]})", "invalid type: sequence, expected a string"},
        {R"({"id":1,"name":{}})", "invalid type: map, expected a string"},
        {R"({"id":1,"name":"a","count":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"id":1,"name":"a","count":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"([1,"a",null])", "ok"},
        {R"([1,"a"])", "invalid length 2, expected struct Sample with 3 elements"},
        {R"([1,"a",2,3])", "trailing characters"},
        {R"("x")", "invalid type: string \"x\", expected struct Sample"},
        {R"({"id":-9223372036854775808,"name":"a\"b"})", "ok"},
    };
    for (const auto& c : cases) {
        // One loop covers the table, so the trace is what tells which text a failure belongs to.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sample_error(c.text), c.message);
    }
}

TEST(StrictJson, UnknownKeysAreRefusedOnlyWhereAsked) {
    // The known names are listed in declared order, and three of them call for the "one of"
    // wording.
    EXPECT_EQ(sample_error(R"({"id":1,"name":"a","zz":1})", UnknownKeys::refuse),
              "unknown field `zz`, expected one of `id`, `name`, `count`");
    EXPECT_EQ(sample_error(R"({"id":1,"name":"a","zz":1})"), "ok");
    // A repeated unknown key is not a repeated field.
    EXPECT_EQ(sample_error(R"({"id":1,"name":"a","zz":1,"zz":2})"), "ok");
}

TEST(StrictJson, IntegersAreExactAtTheirEdges) {
    auto max = parse("9223372036854775807");
    // Dereferencing a std::expected that holds an error is undefined, so the test stops here if
    // the parse failed.
    ASSERT_TRUE(max);
    EXPECT_EQ(*read_i64(*max), INT64_MAX);
    // The magnitude is one more than INT64_MAX, so this value cannot be reached by reading the
    // digits as i64 and then negating.
    auto min = parse("-9223372036854775808");
    ASSERT_TRUE(min);
    EXPECT_EQ(*read_i64(*min), INT64_MIN);
    auto umax = parse("18446744073709551615");
    ASSERT_TRUE(umax);
    EXPECT_EQ(*read_u64(*umax), UINT64_MAX);
    // The same tree value that read_u64 accepts is refused here as an invalid value, not an
    // invalid type, because it is still an integer.
    EXPECT_EQ(read_i64(*umax).error().message(), "invalid value: integer `18446744073709551615`, expected i64");
    auto small = parse("-129");
    EXPECT_EQ(read_i32(*small).value(), -129);
    // 256 is the first integer past the u8 range of 0 to 255.
    EXPECT_EQ(read_u8(*parse("256")).error().message(), "invalid value: integer `256`, expected u8");
}

TEST(StrictJson, VariantsNameTheirAlternatives) {
    struct Case {
        // An initializer_list does not own its elements. The lists stay valid because they are
        // written in braces directly in the declaration of cases, which keeps their arrays alive
        // as long as cases itself.
        std::initializer_list<std::string_view> names;
        std::string_view text;
        std::string_view message;
    };
    // The wording changes with the number of names: one stands alone, two are joined by "or",
    // three take "one of". In the last row the value is no string, so the names play no part and
    // the words passed as what are used.
    const Case cases[] = {
        {{"live"}, R"("x")", "unknown variant `x`, expected `live`"},
        {{"live", "closed"}, R"("x")", "unknown variant `x`, expected `live` or `closed`"},
        {{"planning", "live", "closed"}, R"("x")", "unknown variant `x`, expected one of `planning`, `live`, `closed`"},
        {{"live", "closed"}, "3", "invalid type: integer `3`, expected enum JobStatus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_variant(*parse(c.text), c.names, "enum JobStatus").error().message(), c.message);
    }
    // The answer is the position in the list, so reordering the names changes the result: "closed"
    // is second and gives 1.
    EXPECT_EQ(read_variant(*parse(R"("closed")"), {"live", "closed"}, "enum JobStatus").value(), 1u);
}

TEST(StrictJson, SyntaxFaultsCarryTheirKindAndPosition) {
    struct Case {
        std::string_view text;
        Fault fault;
        std::string_view message;
    };
    using namespace std::string_view_literals;
    // Columns count bytes: in the broken UTF-8 row the quote is 1, the two lead bytes are 2 and 3,
    // and the A at fault is 4. At the end of the text the column is the length of the last line,
    // so "[1," gives 3 and empty text 0. Rows with an embedded NUL need the sv suffix, since a
    // plain literal would end at the NUL. The literal before A is split because the hex escape
    // would otherwise take A as another digit.
    const Case cases[] = {
        {"", Fault::eof_value, "EOF while parsing a value at line 1 column 0"},
        {"{", Fault::eof_object, "EOF while parsing an object at line 1 column 1"},
        {"[1,", Fault::eof_list, "EOF while parsing a list at line 1 column 3"},
        {"[tr", Fault::eof_list, "EOF while parsing a list at line 1 column 3"},
        {"\"abc", Fault::eof_string, "EOF while parsing a string at line 1 column 4"},
        {"\"a\\u12", Fault::eof_value, "EOF while parsing a value at line 1 column 6"},
        {"x", Fault::expected_value, "expected value at line 1 column 1"},
        {"[1,]", Fault::expected_value, "expected value at line 1 column 4"},
        {"{} x", Fault::trailing_characters, "trailing characters at line 1 column 4"},
        {"{}\n\n x", Fault::trailing_characters, "trailing characters at line 3 column 2"},
        {"1 2", Fault::trailing_characters, "trailing characters at line 1 column 3"},
        {"{}\0x"sv, Fault::trailing_characters, "trailing characters at line 1 column 3"},
        {"[1\0]"sv, Fault::eof_list, "EOF while parsing a list at line 1 column 4"},
        {"\xEF\xBB\xBF{}", Fault::expected_value, "expected value at line 1 column 1"},
        {"\"a\x01\"", Fault::control_character,
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\\q\"", Fault::invalid_escape, "invalid escape at line 1 column 4"},
        {"\"\\u12g4\"", Fault::invalid_escape, "invalid escape at line 1 column 6"},
        {"\"\\ud800x\"", Fault::lone_surrogate, "lone leading surrogate in hex escape at line 1 column 8"},
        {"\"\\udc00\"", Fault::lone_surrogate, "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\xE2\x82"
         "A\"",
         Fault::invalid_unicode, "invalid unicode code point at line 1 column 4"},
        {"[-a]", Fault::invalid_number, "invalid number at line 1 column 3"},
        {"1.e5", Fault::invalid_number, "invalid number at line 1 column 3"},
        {"[1e400]", Fault::number_out_of_range, "number out of range at line 1 column 6"},
        {"[tru]", Fault::expected_ident, "expected ident at line 1 column 5"},
        {" \tnul", Fault::eof_value, "EOF while parsing a value at line 1 column 5"},
        {" \tnulx", Fault::expected_ident, "expected ident at line 1 column 3"},
        {"{\"a\" 1}", Fault::expected_colon, "expected `:` at line 1 column 6"},
        {"{\"a\":1 \"b\":2}", Fault::expected_comma_or_brace, "expected `,` or `}` at line 1 column 8"},
        {"[1 2]", Fault::expected_comma_or_bracket, "expected `,` or `]` at line 1 column 4"},
        {"{1:2}", Fault::key_must_be_string, "key must be a string at line 1 column 2"},
        {"{\"a\":1,]", Fault::key_must_be_string, "key must be a string at line 1 column 8"},
        // A token's own text never decides the kind, whatever words it holds.
        {"{\"missing closing quote\" 1}", Fault::expected_colon, "expected `:` at line 1 column 26"},
        {"{\"expected digit\"\xA0}", Fault::expected_colon, "expected `:` at line 1 column 18"},
        {"[\"surrogate\" \xA0]", Fault::expected_comma_or_bracket, "expected `,` or `]` at line 1 column 14"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto v = parse(c.text);
        // Calling error() on a parsed value is undefined, so a text that unexpectedly parses ends
        // the test, and the rows after it are not tried.
        ASSERT_FALSE(v);
        EXPECT_EQ(v.error().fault(), c.fault);
        EXPECT_EQ(v.error().message(), c.message);
        EXPECT_TRUE(v.error().message().starts_with(sentence(c.fault)));
        // Text that may carry a secret is read with the same faults.
        auto held = parse_holding_secrets(c.text);
        ASSERT_FALSE(held);
        // Equality of Error covers kind, description and position, so the two readers must also
        // agree on the line and column.
        EXPECT_EQ(held.error(), v.error());
    }
    // The accepting counterpart: whitespace before, inside and after the value, with all four JSON
    // whitespace characters present.
    EXPECT_TRUE(parse(" {\"a\" : [1, 2.5, \"\\u00e9\"]}\r\n\t "));
}

// A value as text, every kind and string byte shown, for comparing trees.
std::string shown(const Value& v) {
    // The length in front of strings and keys keeps different trees from printing alike when a
    // string holds commas, brackets or NUL. The text {"a":[1]} prints as {k1:a=[integer `1`,],}.
    switch (v.kind()) {
        case Kind::string:
            return "s" + std::to_string(v.as_string().size()) + ":" + v.as_string();
        case Kind::array: {
            std::string out = "[";
            for (const Value& item : v.items()) out += shown(item) + ",";
            return out + "]";
        }
        case Kind::object: {
            std::string out = "{";
            // Members are walked in document order with repeats kept, so a reader that dropped or
            // reordered a repeated key would print differently.
            for (const Member& m : v.members())
                out += "k" + std::to_string(m.key.size()) + ":" + m.key + "=" + shown(m.value) + ",";
            return out + "}";
        }
        default:
            return found_words(v);
    }
}

// Text that may carry a secret reads as the same tree, its strings decoded
// by our own reader: escapes, surrogate pairs, NUL, multibyte UTF-8, keys.
TEST(StrictJson, TextHoldingSecretsReadsAsTheSameTree) {
    using namespace std::string_view_literals;
    // The raw literals hand the backslash escapes to the JSON reader undecoded, while the ordinary
    // literal joined on supplies real UTF-8 bytes. The third text repeats an escaped key to show
    // that both members survive. The last one ends in a NUL that belongs to the text, kept by the
    // sv suffix.
    const std::string texts[] = {
        R"({"username":"ann","password":"a password longer than any small string buffer"})",
        std::string(R"(["", "\"\\\/\b\f\n\r\t", "\u0041\u00e9\u20ac\ud83d\ude00", "\u0000x", )") +
            "\"caf\xc3\xa9 \xf0\x9f\x98\x80\"]",
        R"({"a\u00e9":{"b":[1,-2,2.5,1e300,18446744073709551615,true,false,null]},"a\u00e9":"dup"})",
        R"("only a string")",
        std::string("{\"a\":1}\0"sv),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        auto plain = parse(text);
        auto held = parse_holding_secrets(text);
        // A text need not parse, but both readers must agree on whether it does. Stopping on a
        // mismatch is what makes the dereference of held below valid.
        ASSERT_EQ(plain.has_value(), held.has_value());
        if (plain) {
            EXPECT_EQ(shown(*held), shown(*plain));
        } else {
            EXPECT_EQ(held.error(), plain.error());
        }
    }
}

// Writing text that may carry a secret gives the compact writer's text, past
// the first buffer and its growth, and refuses what it refuses; wiping a
// tree empties every string in it.
TEST(StrictJson, TextHoldingSecretsWritesAsTheCompactWriter) {
    Out record;
    record["token"] = std::string(700, 'k') + "\"\n\x01é";
    record["list"] = Out::array({1, "a", Out::object({{"b", std::string(300, 'x')}})});
    record["empty"] = Out::object();
    EXPECT_EQ(write_compact_holding_secrets(record), write_compact(record));
    EXPECT_EQ(write_compact_holding_secrets(Out("")), "\"\"");

    Out unwritable = Out::object();
    // The byte 0xff cannot occur in UTF-8, and nlohmann's dump throws on it by default. The 300
    // characters before it mean valid text has already been met when the fault appears.
    unwritable["bad"] = std::string(300, 'x') + "\xff";
    EXPECT_THROW(write_compact(unwritable), nlohmann::json::exception);
    EXPECT_THROW(write_compact_holding_secrets(unwritable), nlohmann::json::exception);

    wipe_strings(record);
    // Wiping an Out empties its string values but leaves keys, numbers and shape.
    EXPECT_EQ(write_compact(record), R"({"token":"","list":[1,"",{"b":""}],"empty":{}})");
    auto tree = parse_holding_secrets(R"({"key":["a secret",{"inner":"another"}]})");
    ASSERT_TRUE(tree);
    wipe_strings(*tree);
    // In a parsed Value tree the keys are emptied as well, unlike in the Out above, so the
    // expected text has empty names throughout.
    EXPECT_EQ(shown(*tree), shown(*parse(R"({"":["",{"":""}]})")));
}

TEST(StrictJson, RecordFaultsCarryTheirKind) {
    struct Case {
        std::string_view text;
        Fault fault;
    };
    const Case cases[] = {
        {R"({"name":"a"})", Fault::missing_field},
        {R"({"id":1,"name":"a","id":2})", Fault::duplicate_field},
        {R"({"id":"7","name":"a"})", Fault::invalid_type},
        {R"({"id":1,"name":"a","count":-1})", Fault::invalid_value},
        {R"([1])", Fault::invalid_length},
        {R"([1,"a",2,3])", Fault::trailing_characters},
        {R"({"id":1,"name":"a","zz":1})", Fault::unknown_field},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The lambda is needed to pass refuse, because read_document calls its reader with the
        // value alone. The parsed tree is local to read_document, so the reader's result must not
        // point into it.
        auto read = read_document(c.text, [](const Value& v) { return read_sample(v, UnknownKeys::refuse); });
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().fault(), c.fault);
        // Faults from reading a record have no position, even trailing_characters, a kind that
        // syntax faults also use and then with a place.
        EXPECT_FALSE(read.error().position());
    }
    auto variant = read_variant(*parse(R"("x")"), {"live"}, "enum JobStatus");
    EXPECT_EQ(variant.error().fault(), Fault::unknown_variant);
    EXPECT_EQ(Error::custom("a reader's own words").fault(), Fault::other);
}

TEST(StrictJson, NestingIsBounded) {
    // The two depths lie on either side of the limit of 128: 200 is refused and 100 is read.
    std::string deep(200, '[');
    deep += std::string(200, ']');
    // The whole message is compared, so this fault is also shown to come without a line and
    // column.
    EXPECT_EQ(parse(deep).error().message(), "recursion limit exceeded");
    EXPECT_EQ(parse(deep).error().fault(), Fault::recursion_limit);
    std::string fine(100, '[');
    fine += std::string(100, ']');
    EXPECT_TRUE(parse(fine));
}

TEST(StrictJson, WritersKeepDeclaredOrder) {
    Out record;
    // zeta goes in before alpha so that a writer sorting its keys would fail the comparison.
    record["zeta"] = 1;
    record["alpha"] = "é\n\x01";
    record["list"] = Out::array({1, 2});
    record["empty"] = Out::object();
    // In the raw literal the escapes are the literal backslash sequences expected in the output:
    // control characters are escaped, while é stays as UTF-8.
    EXPECT_EQ(write_compact(record), R"({"zeta":1,"alpha":"é\n\u0001","list":[1,2],"empty":{}})");
    // An empty object stays on one line as {}, and the text ends at the closing brace with no
    // newline.
    EXPECT_EQ(
        write_pretty(record),
        "{\n  \"zeta\": 1,\n  \"alpha\": \"é\\n\\u0001\",\n  \"list\": [\n    1,\n    2\n  ],\n  \"empty\": {}\n}");
}

// Appending adds the compact writer's text after what is there; a value it
// refuses leaves the text as it was, not with part of the value.
TEST(StrictJson, AppendingAddsTheCompactTextOrNothing) {
    Out record;
    record["zeta"] = 1;
    record["alpha"] = std::string(600, 'a') + "é\n\x01";
    record["list"] = Out::array({1.5, nullptr, true});
    std::string text = "[";
    append_compact(text, record);
    EXPECT_EQ(text, "[" + write_compact(record));

    Out unwritable = Out::object();
    // Keys keep insertion order, so this valid member is written before the bad one is reached,
    // and a writer adding straight to the text would leave part of it behind.
    unwritable["fine"] = std::string(300, 'x');
    unwritable["bad"] = "\xff";
    EXPECT_THROW(append_compact(text, unwritable), nlohmann::json::exception);
    // text still holds the bracket and the first record, so the failed call must restore earlier
    // content and not merely clear the string.
    EXPECT_EQ(text, "[" + write_compact(record));
}

}  // namespace
}  // namespace zev::json
