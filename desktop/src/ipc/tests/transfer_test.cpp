/*
 * Tests the values that cross between the pages and the domain code, in both directions. Readers
 * take parsed JSON and return a value or a refusal whose message is compared word for word.
 * Mappings between domain and transfer enumerations are checked by going there and back, and
 * writers by their exact compact text, key order included. The last test holds the two ways of
 * writing, through a JSON tree and straight onto a string, to the same bytes and the same
 * refusals.
 */
#include "desktop/src/ipc/transfer.hpp"

#include <gtest/gtest.h>

#include "core/match/photos_view.hpp"

namespace zev::ipc {
namespace ZEV_TEST_FILE {

// Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns one. Bad text marks the test failed and yields a default value, which
// keeps the caller from dereferencing an empty result.
json::Value parsed(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? std::move(*v) : json::Value();
}

TEST(TransferEnumerations, ReadAsTextOrAsAOneMemberObjectWithNull) {
    struct Case {
        std::string_view json;
        std::string_view refusal;  // empty: reads as family-name
    };
    // Matching is by exact case, and the object form needs exactly one member whose value is null.
    // An unknown key is reported as an unknown variant, as the bare text would be.
    const Case cases[] = {
        {R"("family-name")", ""},
        {R"({"family-name": null})", ""},
        {R"("Family-Name")", "unknown variant `Family-Name`, expected `given-name` or `family-name`"},
        {R"({"surname": null})", "unknown variant `surname`, expected `given-name` or `family-name`"},
        {R"({"family-name": 1})", "invalid type: integer `1`, expected unit variant"},
        {R"({})", "invalid value: map, expected map with a single key"},
        {R"({"given-name": null, "family-name": null})", "invalid value: map, expected map with a single key"},
        {R"(3)", "invalid type: integer `3`, expected string or map"},
        {R"(true)", "invalid type: boolean `true`, expected string or map"},
        {R"([])", "invalid type: sequence, expected string or map"},
        {R"(null)", "invalid type: unit value, expected string or map"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto read = read_enum<SubjectOrderDto>(parsed(c.json));
        if (c.refusal.empty()) {
            // The error is read only if the assertion fails, when there is one to read.
            ASSERT_TRUE(read) << read.error().message();
            EXPECT_EQ(*read, SubjectOrderDto::family_name);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().message(), c.refusal);
        }
    }
    // The wording depends on the number of choices: two are joined by "or", while four become a
    // list after "one of".
    EXPECT_EQ(read_enum<FlagKindDto>(parsed(R"("red")")).error().message(),
              "unknown variant `red`, expected one of `absent`, `needs-review`, `eyes-closed`, `reshoot-requested`");
    EXPECT_EQ(read_enum<CloseControlDto>(parsed(R"("finish")")).error().message(),
              "unknown variant `finish`, expected `remove-from-device` or `done`");
}

// Going to the transfer value and back must give the starting value. Two domain values mapped to
// the same transfer value would fail this, since at most one of them could come back.
TEST(TransferEnumerations, DomainValuesMapOneToOneAndRoundTrip) {
    for (zev::event::FlagKind k : {zev::event::FlagKind::absent, zev::event::FlagKind::needs_review,
                                   zev::event::FlagKind::eyes_closed, zev::event::FlagKind::reshoot_requested}) {
        EXPECT_EQ(to_domain(to_dto(k)), k);
    }
    EXPECT_EQ(wire(to_dto(zev::event::FlagKind::needs_review)), "needs-review");
    // The debug name is a separate spelling from the wire text: ReshootRequested here, against
    // reshoot-requested on the wire.
    EXPECT_EQ(debug_name(FlagKindDto::reshoot_requested), "ReshootRequested");
    EXPECT_EQ(wire(to_dto(store::cache::roster_cache::CloseControl::remove_from_device)), "remove-from-device");
    EXPECT_EQ(to_domain(CloseControlDto::done), store::cache::roster_cache::CloseControl::done);
    EXPECT_EQ(to_domain(to_dto(roster::SubjectOrder::family_name)), roster::SubjectOrder::family_name);
    EXPECT_EQ(wire(matching::status_dto(matching::FrameStatus::CalibrationFrame)), "calibration-frame");
    EXPECT_EQ(wire(matching::status_dto(matching::FrameStatus::TagDisagrees)), "tag-disagrees");
    // No matcher status is written as the photos view's own reason.
    for (int s = 0; s <= static_cast<int>(matching::FrameStatus::CalibrationFrame); ++s) {
        // The loop counts from zero up to CalibrationFrame, so it covers the whole enumeration
        // only while that is the last enumerator and the values have no gaps.
        EXPECT_NE(matching::status_dto(static_cast<matching::FrameStatus>(s)), FrameStatusDto::awaiting_phone_log);
    }
    EXPECT_EQ(json::write_compact(to_json(FrameStatusDto::awaiting_phone_log)), R"("awaiting-phone-log")");
    EXPECT_EQ(json::write_compact(to_json(StandingDto::held_and_closed)), R"("held-and-closed")");
}

TEST(TransferGroups, ANarrowingReadsObjectsOrPairsInOrder) {
    // The first group is a pair read by position, the second an object read by key, and both forms
    // may stand in one list. The extra member note is passed over.
    auto read = read_groups(parsed(R"([["class", "5a"], {"field": "house", "value": "red", "note": 1}])"));
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, (std::vector<GroupDto>{{"class", "5a"}, {"house", "red"}}));
    EXPECT_TRUE(read_groups(parsed("[]"))->empty());

    struct Case {
        std::string_view json, refusal;
    };
    // The outer value must be a sequence, and each element is then judged by its own form. An
    // empty object is missing both keys but reports field, the first in order. The last row shows
    // that one bad element refuses the whole list, even after a good one.
    const Case cases[] = {
        {R"({"field": "class"})", "invalid type: map, expected a sequence"},
        {R"([["class"]])", "invalid length 1, expected struct GroupDto with 2 elements"},
        {R"([[]])", "invalid length 0, expected struct GroupDto with 2 elements"},
        {R"([["a", "b", "c"]])", "invalid length 3, expected fewer elements in array"},
        {R"([["a", 5]])", "invalid type: integer `5`, expected a string"},
        {R"([{"value": "5a"}])", "missing field `field`"},
        {R"([{}])", "missing field `field`"},
        {R"([{"field": "a"}])", "missing field `value`"},
        {R"([{"field": "a", "field": "b", "value": "c"}])", "duplicate field `field`"},
        {R"([{"field": true, "value": "c"}])", "invalid type: boolean `true`, expected a string"},
        {R"([["a", "b"], "class"])", "invalid type: string \"class\", expected struct GroupDto"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto refused = read_groups(parsed(c.json));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), c.refusal);
    }
}

TEST(TransferRecords, WrittenCompactWithTagsFirst) {
    // The time does not fit in 32 bits and must come out whole. The empty list and the missing
    // actor are both written, as [] and null, so the page finds these keys in every case.
    const SubjectEntryDto moved{.atMs = 1'700'000'000'123,
                                .kind = SubjectEntryKindDto::moved_on({}),
                                .mine = true,
                                .actor = std::nullopt,
                                .undone = false};
    EXPECT_EQ(json::write_compact(to_json(moved)),
              R"({"atMs":1700000000123,"kind":{"entry":"moved-on","to":[]},"mine":true,"actor":null,"undone":false})");
    // The case's own values, absent and true, follow its entry tag inside the kind object. The
    // actor is present here but has no name, which is written as null within it.
    const SubjectEntryDto flag{.atMs = -5,
                               .kind = SubjectEntryKindDto::flag({FlagKindDto::absent, true}),
                               .mine = false,
                               .actor = ActorDto{"device-7", std::nullopt},
                               .undone = true};
    EXPECT_EQ(json::write_compact(to_json(flag)),
              R"({"atMs":-5,"kind":{"entry":"flag","flag":"absent","raised":true},"mine":false,)"
              R"("actor":{"id":"device-7","name":null},"undone":true})");
    EXPECT_EQ(json::write_compact(to_json(SubjectEntryKindDto::sat_down({true, false}))),
              R"({"entry":"sat-down","shared":true,"added":false})");
    EXPECT_EQ(json::write_compact(to_json(SubjectEntryKindDto::moved_on({{{"subject:12", "Ana Lee"}}}))),
              R"({"entry":"moved-on","to":[{"key":"subject:12","name":"Ana Lee"}]})");
    // A count of zero is still written, and the word beside it tells a counted zero from an
    // estimated one.
    EXPECT_EQ(json::write_compact(to_json(SubjectsDto{wire::CountFrom::counted, 0})),
              R"({"from":"counted","count":0})");
    EXPECT_EQ(json::write_compact(to_json(SubjectsDto{wire::CountFrom::estimated, 0})),
              R"({"from":"estimated","count":0})");
    // The key is a bare number, not an object around one, and reading takes the same form back. A
    // fraction is refused, not rounded.
    EXPECT_EQ(json::write_compact(to_json(JobKey{4711})), "4711");
    EXPECT_EQ(read_job_key(parsed("4711"))->value, 4711);
    EXPECT_FALSE(read_job_key(parsed("4711.5")));
}

// Each value's text, written straight onto a text, is the text its tree
// writes: keys in order, an absent optional key left out, an empty case
// with its tag alone, and text escaped or refused as the compact writer does.
TEST(TransferRecords, AppendedTextIsTheTreesText) {
    using wire::SubjectRefDto;
    wire::PhotoDto full;
    // These paths cover the escaping rules: a quote, a backslash, a tab, the control characters up
    // to 0x1f, which JSON requires to be escaped, then 0x7f, which it does not, text of several
    // bytes per character, and an empty string.
    full.sourcePaths = {"a/b.jpg", "say \"cheese\"", "back\\slash",  "tab\there", "\x01",
                        "\x1f",    "\x7f",           "Müller ☃.cr3", ""};
    full.id = "p-1";
    full.shotAtMs = -1'700'000'000'123;
    full.correctedAtMs = 1'700'000'000'000;
    // 65535 and 4294967295 are the largest unsigned values of 16 and 32 bits, so a writer that
    // went through a signed type of the same width would print a negative number.
    full.orientation = 65535;
    full.width = 4'294'967'295u;
    full.status = wire::FrameStatusDto::boundary;
    // Optional parts appear both filled and empty across these references, and the filled one
    // holds a line break, so escaping is tried in nested text as well.
    full.subjects = {SubjectRefDto::issued({-7, "row:7"}), SubjectRefDto::provisional({"dev", 3, std::nullopt})};
    full.matched = {SubjectRefDto::provisional({"dev", 4, "row:\n"})};
    full.group = wire::GroupReadingDto::not_read();
    full.tagged = wire::TaggedDto::unknown({wire::UnknownCodeDto::stale});
    // Left empty on purpose beside the filled lists, so an empty list inside a full record is
    // compared too.
    full.tapped = {};
    full.moved = wire::MovedDto{{}, std::nullopt, 5, true, false};
    full.device = "phone-1";
    full.calibration = wire::CalibrationPhotoDto{1, 2, "phone-1", std::nullopt};
    // The two edges are of different cases, and the names of a tap are given as undone here and as
    // an empty named list below, so nested tagged values are compared with and without a payload.
    full.falls = wire::FallsDto{wire::FallsEdgeDto::session({std::nullopt}),
                                {9, wire::TapNamesDto::undone()},
                                wire::FallsEdgeDto::tap({10, wire::TapNamesDto::named({{}})}),
                                250,
                                {1, -2}};
    full.nearby = {{11, wire::TapNamesDto::unsettled(), true, false}};

    const auto same = [](const auto& value) {
        // The text starts with a bracket to prove that append adds to what is there; one that
        // cleared or replaced the text would lose it.
        std::string text = "[";
        wire::append(text, value);
        EXPECT_EQ(text, "[" + json::write_compact(wire::to_json(value)));
    };
    same(full);
    same(wire::PhotoDto{});
    // Between this item and the next, each of the last three members is once present and once
    // absent, so commas are tried around gaps in different places.
    same(wire::MenuItem{"id", "Title", true, std::nullopt, "gear", std::nullopt});
    same(wire::MenuItem{"id", "Title", false, true, std::nullopt, "under"});
    // The scales are a fraction with no exact binary form, a whole number held as a double, one
    // large enough for an exponent, and negative zero, whose sign must survive equally in both
    // writers.
    for (double scale : {0.1, 2.0, 1e300, -0.0}) same(wire::Symbol{"data:", 1, 2, scale, {0, 0, 3, 4}});
    // Two elements are the fewest that need a comma between them.
    same(std::vector<wire::TagOnly>{{}, {}});
    same(std::optional<wire::FrameStatusDto>{});

    // Text that is not UTF-8 is refused as the tree refuses it, and nothing
    // of the photo is left behind.
    wire::PhotoDto broken;
    // The bytes 0xff and 0xfe occur nowhere in valid UTF-8.
    broken.id = "bad \xff\xfe";
    EXPECT_THROW(json::write_compact(wire::to_json(broken)), nlohmann::ordered_json::type_error);
    // The text is filled beforehand so that the last check can tell a restored text from an
    // emptied one: after the throw it must be exactly what the caller had.
    std::string text = "kept";
    EXPECT_THROW(wire::append(text, broken), nlohmann::ordered_json::type_error);
    EXPECT_EQ(text, "kept");
}

}  // namespace
}  // namespace zev::ipc
