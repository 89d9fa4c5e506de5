/*
 * Checks that operator lines are written in one exact compact JSON form, read back to equal
 * values, and are refused with exact messages when damaged. A record goes through `write_json` and
 * `json::write_compact` to text, and through its own decode function back to a value or an error.
 * The refusal tables pair a text with the message expected, and some checks after the loops pick
 * entries out of them by index, so a case inserted early shifts those. Two tests go past the text:
 * one withdraws decisions, the other works out the time of the next one.
 */
#include "desktop/src/scan/operator_lines.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace zev::scan {
namespace ZEV_TEST_FILE {

using namespace operator_lines;

// `value()` counts on the field being accepted, so callers pass a real name such as "Class"; a
// field of one space is refused, as the cases below show.
WireGroup group(std::int64_t anchor, std::string_view field) {
    return WireGroup{SubjectId{anchor}, DimensionField::try_from(field).value()};
}

std::string line_of(const Decision& d) { return json::write_compact(write_json(d)); }

TEST(DecisionLine, WritesCanonicalFormAndReadsBack) {
    // The origin here is a group, so it travels in `from_group`, while `from` is still written, as
    // an empty list.
    Decision moved{"p1", WireMovedTo(group(5, "Class")), {}, group(6, "Class"), 10, DecisionKind::Moved};
    // A move has no key for its kind: neither `confirmed` nor `withdrawn` appears, and reading
    // takes their absence as Moved.
    EXPECT_EQ(line_of(moved), R"({"photo":"p1","to":{"type":"group","anchor":5,"field":"Class"},"from":[],)"
                              R"("from_group":{"type":"group","anchor":6,"field":"Class"},"at_ms":10})");
    EXPECT_EQ(decode_decision(line_of(moved)).value(), moved);

    // With no origin group the `from_group` key is left out altogether, not written as null.
    Decision confirmed{"p2",
                       WireMovedTo(SubjectRef(SubjectId{7})),
                       {SubjectRef(SubjectId{7})},
                       std::nullopt,
                       11,
                       DecisionKind::Confirmed};
    EXPECT_EQ(
        line_of(confirmed),
        R"({"photo":"p2","to":{"type":"issued","subject_id":7},"from":[{"type":"issued","subject_id":7}],"at_ms":11,"confirmed":true})");
    EXPECT_EQ(decode_decision(line_of(confirmed)).value(), confirmed);
    // Origin and destination are both subject 7, yet a confirmation does not count as putting the
    // photo back.
    EXPECT_FALSE(confirmed.puts_back());
}

// The wording of a refusal depends on where it arises. `to` is tried against several forms, so a
// blank field and an unknown type end in the same "did not match any variant" message, while
// `from_group` has one form and passes on the field's own reason.
TEST(DecisionLine, ReadingRulesAndSentences) {
    struct Case {
        std::string_view text;
        std::string_view refusal;  // empty: reads
    };
    // A null `to` and an absent one both read, and so does a group without its `type` or as a bare
    // pair in field order. An unknown key is passed over whatever it holds, but a repeated `photo`
    // is refused. `confirmed` and `withdrawn` cannot both be true, because a decision has a single
    // kind.
    const Case cases[] = {
        {R"({"photo":"p","to":null,"from":[],"at_ms":0})", ""},
        {R"({"photo":"p","from":[],"at_ms":0})", ""},
        {R"({"photo":"p","from":[],"at_ms":0,"confirmed":true,"withdrawn":true})",
         "a decision line is both a confirmation and a withdrawal"},
        {R"({"photo":"p","from":[],"at_ms":0,"confirmed":false})", ""},
        {R"({"photo":"p","to":{"anchor":5,"field":"Class"},"from":[],"at_ms":0})", ""},
        {R"({"photo":"p","to":[5,"Class"],"from":[],"at_ms":0})", ""},
        {R"({"photo":"p","to":{"type":"group","anchor":5,"field":" "},"from":[],"at_ms":0})",
         "data did not match any variant of untagged enum WireMovedTo"},
        {R"({"photo":"p","to":{"type":"team"},"from":[],"at_ms":0})",
         "data did not match any variant of untagged enum WireMovedTo"},
        {R"({"photo":"p","from_group":{"type":"group","anchor":5,"field":" "},"from":[],"at_ms":0})",
         "a dimension field names a dimension"},
        {R"({"photo":"p","from":null,"at_ms":0})", "invalid type: unit value, expected a sequence"},
        {R"({"to":null,"at_ms":0})", "missing field `photo`"},
        {R"({"photo":"p","at_ms":0})", "missing field `from`"},
        {R"({"photo":"p","from":[],"at_ms":0,"photo":"q"})", "duplicate field `photo`"},
        {R"({"photo":"p","from":[],"at_ms":0,"extra":{"a":[1]}})", ""},
        {R"({"photo":"p","from":[],"at_ms":0,"confirmed":1})", "invalid type: integer `1`, expected a boolean"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto d = decode_decision(c.text);
        if (c.refusal.empty()) {
            EXPECT_TRUE(d) << d.error().message();
        } else {
            // Ends the test at once, since `error()` may not be asked of a result that holds a
            // value.
            ASSERT_FALSE(d);
            EXPECT_EQ(d.error().message(), c.refusal);
        }
    }
    EXPECT_EQ(decode_decision(cases[0].text).value().kind, DecisionKind::Moved);
    // Entry 5 is the pair `[5,"Class"]`, which must give the same group as the tagged object.
    EXPECT_EQ(decode_decision(cases[5].text).value().to, WireMovedTo(group(5, "Class")));
    // The stray `field` key belongs to the group form, but `type` decides, so this still reads as
    // a person.
    auto person =
        decode_decision(R"({"photo":"p","to":{"type":"issued","subject_id":5,"field":"x"},"from":[],"at_ms":0})");
    EXPECT_TRUE(std::holds_alternative<SubjectRef>(*person.value().to));
}

TEST(DecisionLine, WithdrawalNamesTheDestinationAsItsOriginAndPutsBack) {
    Decision to_person{"p",
                       WireMovedTo(SubjectRef(ProvisionalRef{DeviceId{"d"}, 3})),
                       {SubjectRef(SubjectId{1})},
                       std::nullopt,
                       10,
                       DecisionKind::Moved};
    auto w = to_person.withdrawing(20).value();
    // The withdrawal starts from where the move ended, the provisional subject, and not from
    // subject 1 where the move began.
    EXPECT_EQ(w.from, std::vector<SubjectRef>{SubjectRef(ProvisionalRef{DeviceId{"d"}, 3})});
    EXPECT_FALSE(w.from_group);
    EXPECT_EQ(w.kind, DecisionKind::Withdrawn);
    EXPECT_EQ(w.at_ms, 20);
    EXPECT_TRUE(w.puts_back());
    EXPECT_NE(line_of(w).find(R"("withdrawn":true)"), std::string::npos);

    // A group destination goes to `from_group` instead, and the person list ends up empty: subject
    // 1 is not carried over.
    Decision to_group{
        "p", WireMovedTo(group(5, "Class")), {SubjectRef(SubjectId{1})}, std::nullopt, 10, DecisionKind::Moved};
    auto wg = to_group.withdrawing(21).value();
    EXPECT_TRUE(wg.from.empty());
    EXPECT_EQ(wg.from_group, group(5, "Class"));
    EXPECT_TRUE(wg.puts_back());
    EXPECT_FALSE(to_group.puts_back());

    // Without a destination there is nothing to name as the origin, so withdrawing gives no value.
    Decision to_nobody{"p", std::nullopt, {}, std::nullopt, 0, DecisionKind::Moved};
    EXPECT_FALSE(to_nobody.withdrawing(22));
    EXPECT_FALSE(to_nobody.puts_back());
    // Same group named through another anchor is another group.
    Decision other_anchor{"p", WireMovedTo(group(5, "Class")), {}, group(6, "Class"), 0, DecisionKind::Moved};
    EXPECT_FALSE(other_anchor.puts_back());
}

TEST(DecisionLine, NextMoveRisesPastTheLatestOnFile) {
    // The times are out of reach of the small clock values below, so the result shows whether the
    // file or the clock decided.
    std::vector<Decision> on_file = {
        {"a", std::nullopt, {}, std::nullopt, 500, DecisionKind::Moved},
        {"b", std::nullopt, {}, std::nullopt, 900, DecisionKind::Moved},
        {"c", std::nullopt, {}, std::nullopt, std::numeric_limits<std::int64_t>::max(), DecisionKind::Moved},
    };
    // Only the photos named count: "a" stands at 500, so a clock of 100 gives 501, and the 900 of
    // "b" plays no part until "b" is named too.
    EXPECT_EQ(next_at_ms(on_file, {"a"}, 100), 501);
    EXPECT_EQ(next_at_ms(on_file, {"a", "b"}, 100), 901);
    // The clock is already past 501 and is taken as it is.
    EXPECT_EQ(next_at_ms(on_file, {"a"}, 1000), 1000);
    EXPECT_EQ(next_at_ms(on_file, {"z"}, 7), 7);
    // One more than the largest 64-bit value would overflow, so the time stays at that maximum.
    EXPECT_EQ(next_at_ms(on_file, {"c"}, 7), std::numeric_limits<std::int64_t>::max());
}

TEST(CalibrationLine, FormsAndRefusals) {
    OperatorInput picked{OperatorInput::Picked{"p", std::nullopt, 5}};
    EXPECT_EQ(json::write_compact(write_json(picked)), R"({"input":"picked","photo":"p","decoded":null,"at_ms":5})");
    // "25:99:00" is no time of day; the line keeps the text as typed and reads it back without
    // judging it.
    OperatorInput typed{OperatorInput::Typed{"p", DeviceId{"phone"}, "25:99:00", 6}};
    EXPECT_EQ(json::write_compact(write_json(typed)),
              R"({"input":"typed","photo":"p","device":"phone","hh_mm_ss":"25:99:00","at_ms":6})");
    EXPECT_EQ(decode_input(json::write_compact(write_json(typed))).value(), typed);
    OperatorInput decoded{OperatorInput::Picked{"p", std::pair<std::int64_t, std::string>{17, "0042"}, 5}};
    EXPECT_EQ(decode_input(json::write_compact(write_json(decoded))).value(), decoded);

    struct Case {
        std::string_view text;
        std::string_view refusal;
    };
    // `decoded` may be absent, but when given as a list it needs exactly two elements. Variant
    // names are matched by case, so `Typed` is unknown. In the array form the variant comes first
    // and is not counted, which is why `["designated","p"]` is reported as length 1.
    const Case cases[] = {
        {R"({"input":"picked","photo":"p","at_ms":5})", ""},
        {R"({"input":"picked","photo":"p","decoded":[1],"at_ms":5})", "invalid length 1, expected a tuple of size 2"},
        {R"({"input":"picked","photo":"p","decoded":[1,"a","b"],"at_ms":5})",
         "invalid length 3, expected a tuple of size 2"},
        {R"({"input":"typed","photo":"p","hh_mm_ss":"x","at_ms":5})", "missing field `device`"},
        {R"({"input":"Typed","photo":"p","device":"d","hh_mm_ss":"x","at_ms":5})",
         "unknown variant `Typed`, expected one of `typed`, `picked`, `designated`, `excluded`"},
        {R"({"photo":"p","at_ms":5})", "missing field `input`"},
        {R"({"input":"excluded","input":"excluded","photo":"p","at_ms":5})", "duplicate field `input`"},
        {R"(["excluded","p",5])", ""},
        {R"(["designated","p"])", "invalid length 1, expected struct OperatorInput::Designated with 2 elements"},
        {R"({"input":"designated","photo":"p","at_ms":5,"note":"x"})", ""},
        {R"({"input":"designated","at_ms":5})", "missing field `photo`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto input = decode_input(c.text);
        if (c.refusal.empty()) {
            EXPECT_TRUE(input) << input.error().message();
        } else {
            ASSERT_FALSE(input);
            EXPECT_EQ(input.error().message(), c.refusal);
        }
    }
    // An absent `decoded` equals the null that the writer puts there.
    EXPECT_EQ(decode_input(cases[0].text).value(), picked);
    EXPECT_EQ(decode_input(cases[7].text).value(), (OperatorInput{OperatorInput::Excluded{"p", 5}}));
}

TEST(ScreenAndHiddenLines, FormsAndRefusals) {
    ScreenLine seen{ScreenLine::Seen{"0042", "0123", std::nullopt, 9}};
    EXPECT_EQ(json::write_compact(write_json(seen)),
              R"({"line":"seen","session":"0042","body":"0123","shot_at_ms":null,"at_ms":9})");
    EXPECT_EQ(decode_screen_line(R"({"line":"seen","session":"0042","body":"0123","at_ms":9})").value(), seen);
    // The `body` belongs to a seen line; on a dismissed one it is an extra key and is dropped.
    EXPECT_EQ(decode_screen_line(R"({"line":"dismissed","session":"0042","body":"x","at_ms":9})").value(),
              (ScreenLine{ScreenLine::Dismissed{"0042", 9}}));
    EXPECT_EQ(decode_screen_line(R"(["dismissed","0042",9])").value(), (ScreenLine{ScreenLine::Dismissed{"0042", 9}}));
    EXPECT_EQ(decode_screen_line(R"({"line":"seen","session":"0042","at_ms":9})").error().message(),
              "missing field `body`");
    // The array form goes by position, so `shot_at_ms` cannot be left out as it can in the object
    // above: four values are needed after the name and three are given.
    EXPECT_FALSE(decode_screen_line(R"(["seen","0042","0123",9])"));
    EXPECT_EQ(decode_screen_line(R"({"line":"gone","session":"1","at_ms":9})").error().message(),
              "unknown variant `gone`, expected `seen` or `dismissed`");

    HiddenLine hidden{"p", true, 4};
    EXPECT_EQ(json::write_compact(write_json(hidden)), R"({"photo":"p","hidden":true,"at_ms":4})");
    EXPECT_EQ(decode_hidden_line(R"(["p",true,4])").value(), hidden);
    // Neither the number 1 nor the string "true" is converted to a boolean.
    EXPECT_EQ(decode_hidden_line(R"({"photo":"p","hidden":1,"at_ms":4})").error().message(),
              "invalid type: integer `1`, expected a boolean");
    EXPECT_FALSE(decode_hidden_line(R"({"photo":"p","hidden":"true","at_ms":4})"));
    EXPECT_EQ(decode_hidden_line(R"({"photo":"p","at_ms":4})").error().message(), "missing field `hidden`");
}

}  // namespace
}  // namespace zev::scan
