/*
 * References to subjects come in two kinds, issued by number or provisional by device and
 * sequence, and these tests pin their order, their JSON and the rules for a set of them. Small
 * helpers build each kind, and read_ref turns a reading into text for the table. The set tests
 * check that building from JSON refuses with the same messages as SubjectSet::make.
 */
#include "core/domain/subject_ref.hpp"

#include <gtest/gtest.h>

namespace zev {
namespace ZEV_TEST_FILE {

// Both helpers return SubjectRef, so the two kinds can be mixed in one braced list.
SubjectRef issued(std::int64_t id) { return SubjectId{id}; }
SubjectRef walk_up(std::string device, std::uint64_t seq) { return ProvisionalRef{DeviceId{std::move(device)}, seq}; }

// A parse error, a reading error and the rewritten reference all come back as text, so one
// expected string covers each case.
std::string read_ref(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return v.error().message();
    auto ref = read_subject_ref(*v);
    return ref ? json::write_compact(write_json(*ref)) : ref.error().message();
}

TEST(SubjectSetMake, SortsMergesIssuedAndRefusesRepeatedWalkUps) {
    EXPECT_EQ(SubjectSet::make({}).error().message(), "a subject set names at least one subject");
    // Two equal issued ids are one subject and merge, but a repeated walk-up is refused, since
    // merging could hide a second person.
    auto once = SubjectSet::make({issued(5), issued(5)});
    ASSERT_TRUE(once);
    EXPECT_EQ(once->size(), 1u);
    EXPECT_EQ(SubjectSet::make({walk_up("p", 1), issued(3), walk_up("p", 1)}).error().message(),
              "walk-up p:1 is named twice; two walk-ups need two references");
    // Sorting is by kind, then signed id: b:2, 9, -3 comes out as -3, 9, b:2.
    auto sorted = SubjectSet::make({walk_up("b", 2), issued(9), issued(-3)});
    ASSERT_TRUE(sorted);
    EXPECT_EQ(json::write_compact(write_json(*sorted)),
              R"([{"type":"issued","subject_id":-3},{"type":"issued","subject_id":9},)"
              R"({"type":"provisional","device":"b","seq":2}])");
    EXPECT_TRUE(sorted->contains(issued(9)));
    EXPECT_FALSE(sorted->contains(walk_up("b", 3)));
}

TEST(ProvisionalRefOrder, DeviceBytesThenSequence) {
    EXPECT_LT(walk_up("a", 5), walk_up("ab", 1));
    EXPECT_LT(walk_up("ab", 9), walk_up("b", 1));
    EXPECT_LT(walk_up("a", 2), walk_up("a", 10));
    // The kind decides before any value: the largest issued id still precedes the smallest
    // walk-up.
    EXPECT_LT(issued(9223372036854775807), walk_up("", 0));
    EXPECT_EQ(to_string(ProvisionalRef{DeviceId{"d"}, 7}), "d:7");
}

TEST(SubjectRefJson, ReadsTagAnywhereAndRefusesFaults) {
    struct Case {
        std::string_view text;
        std::string_view answer;
    };
    // The tag may follow its fields and must match in case. An unknown key is dropped, and an
    // empty device with sequence 0 is accepted. The sequence is unsigned, so -1 fails there, while
    // subject_id has the signed range.
    const Case cases[] = {
        {R"({"seq":4,"device":"d","type":"provisional","note":1})", R"({"type":"provisional","device":"d","seq":4})"},
        {R"({"type":"issued","subject_id":12})", R"({"type":"issued","subject_id":12})"},
        {R"({"type":"provisional","device":"","seq":0})", R"({"type":"provisional","device":"","seq":0})"},
        {R"({"type":"Issued","subject_id":12})", "unknown variant `Issued`, expected `issued` or `provisional`"},
        {R"({"subject_id":12})", "missing field `type`"},
        {R"({"type":"provisional","device":"d","seq":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"type":"provisional","device":"d"})", "missing field `seq`"},
        {R"({"type":"issued","subject_id":1,"subject_id":2})", "duplicate field `subject_id`"},
        {R"({"type":"issued","subject_id":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_ref(c.text), c.answer);
    }
}

TEST(SubjectSetJson, ConstructorRefusalIsTheReadingError) {
    auto v =
        json::parse(R"([{"type":"provisional","device":"p","seq":1},{"type":"provisional","device":"p","seq":1}])");
    ASSERT_TRUE(v);
    EXPECT_EQ(read_subject_set(*v).error().message(), "walk-up p:1 is named twice; two walk-ups need two references");
    auto empty = json::parse("[]");
    EXPECT_EQ(read_subject_set(*empty).error().message(), "a subject set names at least one subject");
}

}  // namespace
}  // namespace zev
