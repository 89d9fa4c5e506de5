/*
 * Builds sealed annex texts from small JSON string helpers and checks what open makes of them: the
 * values it reads, the exact message of each refusal, and which refusal comes first when a text
 * has two faults. The row, edit and change helpers give fragments, v4_body joins them, and
 * annex_file puts a preamble before the body and seals both. Counts in the preamble are stated
 * apart from the body, so the two can be made to disagree. The last test leaves sealing aside and
 * checks Amendment::make directly.
 */
#include "core/annex/annex.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/sealed/base64.hpp"
#include "core/sealed/tests/support/test_sealer.hpp"

namespace zev::annex {
namespace ZEV_TEST_FILE {

using sealed::testing::key_filled;
using sealed::testing::nonce_filled;
using sealed::testing::seal_text;

// annex_file seals under this key and the tests open with it, so a refusal about the key needs a
// text sealed some other way, as the case with key_filled(9) does.
const sealed::SealingKey key = key_filled(3);

// Claimed by hand, not counted from the body. A case can claim {9, 9} over two rows, and a number
// left out is claimed as zero.
struct Counts {
    int rows = 0, unanswered = 0, edits = 0;
};

// The extra text is spliced in raw before the nonce, so it must bring its own leading comma.
std::string preamble(int version, Counts c, std::string extra = "") {
    // The refused count of 99 matches none of the bodies below, and annexes carrying it still
    // open, so it is not held against the rows.
    std::string line = "{\"format\":\"zev.walk-up-annex\",\"version\":" + std::to_string(version) +
                       ",\"account\":\"anna\",\"job\":7,\"rows\":" + std::to_string(c.rows) +
                       ",\"unanswered\":" + std::to_string(c.unanswered) + ",\"refused\":99";
    // Version 3 refuses this field as unknown and version 4 refuses a preamble that lacks it.
    if (version == 4) line += ",\"edits\":" + std::to_string(c.edits);
    // The nonce written here has to be the one annex_file hands to seal_text; change the two
    // together.
    return line + extra + ",\"nonce\":\"" + sealed::encode_base64(nonce_filled(2)) + "\"}";
}

std::string annex_file(int version, Counts c, const std::string& body) {
    return seal_text(key, nonce_filled(2), preamble(version, c), body);
}

// Provider and provisional are raw JSON, so a test can pass null or a malformed record. The key
// goes between quotes unescaped. A change to the length of this text also shifts the column
// expected in the negative seq case.
std::string row(std::string key, std::string provider = R"({"state":"unsent"})",
                std::string provisional = R"({"device":"D","seq":4})") {
    // The row holds oddities that must be accepted: spaces around a name, a group field given
    // twice, a negative creation time and an unknown key.
    return R"({"key":")" + key +
           R"(","given_name":" Ana ","family_name":"","groups":[{"field":"Class","value":"1"},{"field":"Class","value":"2"}],"created_at_ms":-5,"provisional":)" +
           provisional + R"(,"provider":)" + provider + R"(,"extra":1})";
}

// Arguments are raw JSON, so a name must bring its own quotes. With the defaults the amendment
// changes nothing.
std::string amendment(std::string given = "null", std::string groups = "[]") {
    return R"({"given_name":)" + given + R"(,"family_name":null,"groups":)" + groups + "}";
}

// With the defaults the edit has neither an answered nor a pending change, which open refuses.
std::string edit(std::string target, std::string answered = "[]", std::string pending = "null") {
    return R"({"target":)" + target + R"(,"answered":)" + answered + R"(,"pending":)" + pending + "}";
}

// Gives one change without brackets; callers wrap one or more of them into the array that edit
// expects.
std::string answered(std::string amend, int saved = 0) {
    return R"({"amendment":)" + amend + R"(,"saved":)" + std::to_string(saved) + R"(,"at_ms":1})";
}

// Unlike an answered change, a pending one may hold an empty amendment: the first test opens an
// annex with one.
std::string pending(std::string amend, int saved = 0) {
    return R"({"amendment":)" + amend + R"(,"saved":)" + std::to_string(saved) +
           R"(,"made_at_ms":2,"state":{"state":"pending","attempted_at_ms":null,"refused":null,"refused_token_expires_at_ms":null}})";
}

// With the default of 3 saves, changes may carry save numbers 0 to 2.
std::string v4_body(std::string rows, std::string edits = "", int saves = 3) {
    return R"({"rows":[)" + rows + R"(],"edits":[)" + edits + R"(],"saves":)" + std::to_string(saves) + "}";
}

TEST(AnnexOpen, OpensBothVersionsWithRowsEditsAndStates) {
    // Rows a and the one keyed by a space are created and refused, so they count as answered; b
    // awaits a credential and c is sent. That gives the 4 rows and 2 unanswered claimed below. The
    // run of 4294967295 is the largest accepted.
    const std::string rows =
        row("a", R"({"subject_id":5,"state":"created"})") + "," +
        row("b",
            R"({"state":"awaiting_credential","subject_id":6,"at_ms":1,"refused":{"class":"rate_limited","consecutive":4294967295}})",
            "null") +
        "," + row(" ", R"({"state":"refused","whatever":1})") + "," +
        row("c", R"({"state":"sent","at_ms":3,"refused":null})");
    // Subject 5 and the walk-up keyed "5" are different people, so the two edits do not clash.
    const std::string edits =
        edit(R"({"kind":"subject","subject_id":5})",
             "[" +
                 answered(amendment("\"  Bo \"", R"([{"field":"Class","value":"x"},{"field":"Class","value":"  "}])"),
                          2) +
                 "]") +
        "," + edit(R"({"kind":"walk_up","key":"5"})", "[]", pending(amendment()));
    auto opened = open(key, "anna", JobId{7}, annex_file(4, {4, 2, 2}, v4_body(rows, edits)));
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    ASSERT_EQ(opened->walk_ups.size(), 4u);
    EXPECT_EQ(opened->account, "anna");
    EXPECT_EQ(opened->saves, 3u);
    const WalkUp& a = opened->walk_ups[0];
    // Row names keep their spaces, while the amendment's name below comes out trimmed.
    EXPECT_EQ(a.given_name, " Ana ");
    EXPECT_EQ(a.groups.size(), 2u);
    EXPECT_EQ(a.created_at_ms, -5);
    EXPECT_EQ(a.provisional, (ProvisionalRef{DeviceId{"D"}, 4}));
    EXPECT_EQ(a.created_subject(), SubjectId{5});
    EXPECT_FALSE(opened->walk_ups[1].provisional.has_value());
    EXPECT_FALSE(opened->walk_ups[1].answered());
    // Row b does carry subject_id 6, but an id counts as created only in the created state.
    EXPECT_EQ(opened->walk_ups[1].created_subject(), std::nullopt);
    // A single space is a key; only the empty string is refused.
    EXPECT_EQ(opened->walk_ups[2].key, " ");
    EXPECT_TRUE(opened->walk_ups[2].answered());
    ASSERT_EQ(opened->edits.size(), 2u);
    // Class is given as x and then as two spaces. The blank value trims away to no value, yet the
    // field keeps its entry, so at() finds it.
    const Amendment& change = opened->edits[0].answered[0].amendment;
    EXPECT_EQ(change.given_name, "Bo");
    EXPECT_EQ(change.family_name, std::nullopt);
    EXPECT_EQ(change.groups.at("Class"), std::nullopt);  // the last change of the field stands
    EXPECT_TRUE(opened->edits[1].pending.has_value());

    // A version 3 body has rows alone; edits and saves then read as none and zero.
    auto v3 = open(key, "anna", JobId{7}, annex_file(3, {1, 1}, "{\"rows\":[" + row("z") + "]}"));
    ASSERT_TRUE(v3.has_value()) << v3.error().message();
    EXPECT_EQ(v3->saves, 0u);
    EXPECT_TRUE(v3->edits.empty());
    EXPECT_TRUE(open(key, "anna", JobId{7}, annex_file(4, {}, v4_body("", "", 0))).has_value());
}

// Several texts carry two faults, and the expected message pins which check runs first. An empty
// row key is reported before a repeated edit, a missing walk-up key before a missing change, and a
// repeated row key before wrong counts.
TEST(AnnexOpen, RefusesInStepOrder) {
    std::array<std::uint8_t, 32> zero{};
    const std::string good = annex_file(4, {1, 1}, v4_body(row("a")));
    const std::string line1 = good.substr(0, good.find('\n') + 1);
    // The carriage return leaves the preamble parseable, so what fails is the seal: it covers the
    // exact bytes of the first line.
    std::string crlf = good;
    crlf.replace(crlf.find('\n'), 1, "\r\n");
    struct Case {
        std::string name;
        std::string text;
        std::string refusal;
    };
    // The version 5 and roster cache texts hold just two fields, so format and version are judged
    // before other fields are demanded. Columns in the body messages give the body's length, not
    // the place of the fault: 136 is 9 characters before the row, 104 in it and 23 after. Three
    // saves do not admit save number 3, since numbers start at 0. In the repeated person case,
    // subject 42 and walk-up "42" differ, while the order of a target's members makes no
    // difference.
    const Case cases[] = {
        {"empty", "", "the walk-up annex has no preamble line"},
        {"blank body", line1 + " \n", "the walk-up annex has no preamble line"},
        {"leading LF", "\n" + good,
         "the walk-up annex preamble would not parse: EOF while parsing a value at line 1 column 0"},
        {"version 5",
         R"({"format":"zev.walk-up-annex","version":5})"
         "\n",
         "the walk-up annex is version 5; this build reads 3 to 4"},
        {"roster cache",
         R"({"format":"zev.roster-cache","version":3})"
         "\n",
         "the walk-up annex claims format zev.roster-cache, not zev.walk-up-annex"},
        {"v3 with edits", seal_text(key, nonce_filled(2), preamble(3, {}, ",\"edits\":0"), "{}"),
         "the walk-up annex preamble would not parse: unknown field `edits`, expected one of `format`, `version`, "
         "`account`, `job`, `rows`, `unanswered`, `refused`, `nonce`"},
        {"v4 without edits",
         seal_text(
             key, nonce_filled(2),
             R"({"format":"zev.walk-up-annex","version":4,"account":"anna","job":7,"rows":0,"unanswered":0,"refused":0,"nonce":"x"})",
             "{}"),
         "the walk-up annex preamble would not parse: missing field `edits`"},
        {"CRLF", crlf, "the walk-up annex was not sealed under this key"},
        {"other key", seal_text(key_filled(9), nonce_filled(2), preamble(4, {1, 1}), v4_body(row("a"))),
         "the walk-up annex was not sealed under this key"},
        {"no provisional",
         annex_file(
             4, {1, 1},
             v4_body(
                 R"({"key":"a","given_name":"","family_name":"","groups":[],"created_at_ms":0,"provider":{"state":"unsent"}})")),
         "the sealed walk-up annex would not parse at line 1 column 136"},
        {"negative seq",
         annex_file(4, {1, 1}, v4_body(row("a", R"({"state":"unsent"})", R"({"device":"D","seq":-1})"))),
         "the sealed walk-up annex would not parse at line 1 column 249"},
        {"row without key", annex_file(4, {1, 1}, v4_body(row(""))), "walk-up annex row 0 carries no key"},
        {"row key before repeated edit",
         annex_file(
             4, {2, 2, 2},
             v4_body(row("a") + "," + row(""),
                     edit(R"({"kind":"subject","subject_id":1})", "[" + answered(amendment("\"x\"")) + "]") + "," +
                         edit(R"({"kind":"subject","subject_id":1})", "[" + answered(amendment("\"x\"")) + "]"))),
         "walk-up annex row 1 carries no key"},
        {"edit without key and change",
         annex_file(4, {1, 1, 1}, v4_body(row("a"), edit(R"({"kind":"walk_up","key":""})"))),
         "walk-up annex edit 0 names a walk-up by no key"},
        {"edit without change", annex_file(4, {1, 1, 1}, v4_body(row("a"), edit(R"({"kind":"walk_up","key":"a"})"))),
         "walk-up annex edit 0 holds no change"},
        {"answered change of nothing",
         annex_file(4, {1, 1, 1},
                    v4_body(row("a"), edit(R"({"kind":"walk_up","key":"a"})",
                                           "[" + answered(amendment("\"x\"")) + "," + answered(amendment()) + "]"))),
         "walk-up annex edit 0 holds no change"},
        {"repeated person",
         annex_file(4, {1, 1, 3},
                    v4_body(row("a"), edit(R"({"kind":"subject","subject_id":42})", "[]", pending(amendment())) + "," +
                                          edit(R"({"kind":"walk_up","key":"42"})", "[]", pending(amendment())) + "," +
                                          edit(R"({"subject_id":42,"kind":"subject"})", "[]", pending(amendment())))),
         "walk-up annex edit 2 changes the person edit 0 already does"},
        {"saved beyond",
         annex_file(4, {1, 1, 1},
                    v4_body(row("a"), edit(R"({"kind":"subject","subject_id":1})", "[]", pending(amendment(), 3)))),
         "walk-up annex edit 0 was saved at a place the count of saves has not reached"},
        {"repeated key before counts", annex_file(4, {9, 9}, v4_body(row("a") + "," + row("a"))),
         "walk-up annex row 1 carries the key row 0 already does"},
        {"counts", annex_file(4, {1, 0, 0}, v4_body(row("a"))),
         "the walk-up annex claims 1 rows, 0 unanswered and 0 edits; its body holds 1, 1 and 0"},
    };
    // A text that opens ends the whole test at the ASSERT, so later cases do not run; a wrong
    // message lets the loop go on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = open(key, "anna", JobId{7}, c.text);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().message(), c.refusal);
    }
    EXPECT_EQ(open(sealed::SealingKey(zero), "anna", JobId{7}, "anything").error().message(),
              "the walk-up annex key is all zero");
    // The same text opens for anna, so the account asked for is the one difference. The message
    // names what the annex holds, not what was asked.
    EXPECT_EQ(open(key, "bert", JobId{7}, good).error().message(),
              "the walk-up annex holds account anna's job 7, which was not the one asked for");
}

TEST(AnnexOpen, StatesAndRunsReadStrictly) {
    struct Case {
        std::string provider;
        bool opens;
    };
    // A sent state must carry both at_ms and refused; refused may be null, at_ms may not. Fields a
    // state does not use are ignored, as at_ms is for unsent. Runs go from 1 to 4294967295, and
    // state and class names must match letter for letter.
    const Case cases[] = {
        {R"({"state":"unsent","at_ms":null})", true},
        {R"({"refused":null,"at_ms":1,"state":"sent"})", true},
        {R"({"state":"sent","at_ms":1})", false},
        {R"({"state":"sent","at_ms":null,"refused":null})", false},
        {R"({"state":"created"})", false},
        {R"({"state":"awaiting_credential","subject_id":1,"at_ms":1})", false},
        {R"({"state":"Unsent"})", false},
        {R"({"at_ms":1})", false},
        {R"({"state":"sent","at_ms":1,"refused":{"class":"no_reply","consecutive":0}})", false},
        {R"({"state":"sent","at_ms":1,"refused":{"class":"no_reply","consecutive":4294967296}})", false},
        {R"({"state":"sent","at_ms":1,"refused":{"class":"no-reply","consecutive":1}})", false},
        {R"({"state":"sent","at_ms":1,"refused":{"class":"DECLINED","consecutive":1}})", false},
        {R"({"state":"sent","at_ms":1,"refused":{"class":"declined","consecutive":1}})", true},
    };
    // The states that open here are unsent or sent, which fits the one unanswered row claimed. A
    // created or refused state added here would need a claim of zero unanswered.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.provider);
        auto opened = open(key, "anna", JobId{7}, annex_file(4, {1, 1}, v4_body(row("a", c.provider))));
        EXPECT_EQ(opened.has_value(), c.opens) << (opened ? "" : opened.error().message());
    }
    // A group change must say its value, if only as null; leaving the member out makes the body
    // unparsable.
    const std::string group_without_value =
        edit(R"({"kind":"subject","subject_id":1})", "[" + answered(amendment("null", R"([{"field":"C"}])")) + "]");
    EXPECT_EQ(open(key, "anna", JobId{7}, annex_file(4, {1, 1, 1}, v4_body(row("a"), group_without_value)))
                  .error()
                  .envelope()
                  ->kind,
              sealed::OpenFault::Kind::body_unparsable);
    // Written out by hand because edit() always adds a pending member, and its absence is what is
    // tested.
    const std::string edit_without_pending = R"({"target":{"kind":"subject","subject_id":1},"answered":[]})";
    EXPECT_EQ(open(key, "anna", JobId{7}, annex_file(4, {1, 1, 1}, v4_body(row("a"), edit_without_pending)))
                  .error()
                  .envelope()
                  ->kind,
              sealed::OpenFault::Kind::body_unparsable);
}

// Trimming takes the no-break space U+00A0 as well as plain spaces and tabs.
TEST(AmendmentMake, TrimsNamesAndValuesAndDropsEmptyValues) {
    auto a = Amendment::make(std::string("\u00a0 Ann \t"), std::string("   "),
                             {{" Class", std::string(" 4b ")}, {"Class", std::string("  ")}, {"Row", std::nullopt}});
    EXPECT_EQ(a.given_name, "Ann");
    // A blank name stays as an empty string, which is still a change; no value would mean the name
    // is left alone. A blank group value becomes no value instead.
    EXPECT_EQ(a.family_name, "");
    // Field names are not trimmed, so " Class" and "Class" remain two entries.
    EXPECT_EQ(a.groups.at(" Class"), "4b");
    EXPECT_EQ(a.groups.at("Class"), std::nullopt);
    EXPECT_FALSE(a.changes_nothing());
    EXPECT_TRUE(Amendment::make(std::nullopt, std::nullopt, {}).changes_nothing());
}

}  // namespace
}  // namespace zev::annex
