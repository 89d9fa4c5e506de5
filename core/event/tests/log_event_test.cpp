/*
 * Checks the JSON form of events and the order in which events compare. Accepted texts are read
 * into a value and most are written back, so that either the very same bytes or a normalised form
 * must come out. Refused texts are matched against the exact error message. The ordering test
 * works on values from the shared builders and needs no JSON.
 */
#include "core/event/log_event.hpp"

#include <gtest/gtest.h>

#include "core/event/tests/support/events.hpp"

namespace zev::event {
namespace ZEV_TEST_FILE {

using namespace zev::event::testing;

// Reads a kind on its own, without the envelope around it; the result holds either the value or an
// error whose message the tests compare.
json::Result<LogEventKind> kind_of(std::string_view text) { return json::read_document(text, read_log_event_kind); }

std::string written(const LogEventKind& kind) { return json::write_compact(write_json(kind)); }

TEST(LogEventJson, KindsRoundTripByteForByte) {
    // Keys stand in the order the writer uses and without spaces, because the comparison is byte
    // for byte. Several numbers sit at the edge of their type: 18446744073709551615 is the largest
    // unsigned 64-bit value and would be rounded if it passed through a double, 4294967295 is the
    // largest u32, and the last after_ms is the smallest signed 64-bit value.
    const std::string_view forms[] = {
        R"({"type":"tap","subjects":[{"type":"issued","subject_id":4711}]})",
        R"({"type":"group_tap","anchor":-3,"field":"Group"})",
        R"({"type":"clock_sync","delta_ms":-5,"wall_before_ms":100,"wall_after_ms":95})",
        R"({"type":"correction","supersedes":{"device":"D","seq":12},"subjects":[{"type":"issued","subject_id":1},{"type":"provisional","device":"D","seq":3}]})",
        R"({"type":"void","supersedes":{"device":"D","seq":12}})",
        R"({"type":"subject_bound","provisional":{"device":"D","seq":3},"subject_id":9})",
        R"({"type":"session_end","last_seq":18446744073709551615})",
        R"({"type":"resume","recovered_through":4,"discarded":4294967295})",
        R"({"type":"coverage","subject":{"type":"issued","subject_id":1},"state":"owed"})",
        R"({"type":"subject_flag","subject":{"type":"issued","subject_id":4711},"flag":"needs_review","state":"raised","after_ms":null})",
        R"({"type":"subject_flag","subject":{"type":"issued","subject_id":1},"flag":"eyes_closed","state":"cleared","after_ms":-9223372036854775808})",
    };
    for (auto form : forms) {
        SCOPED_TRACE(form);
        auto kind = kind_of(form);
        // Needed before the dereference below, which requires a value. The streamed text is
        // evaluated only on failure, so error() is not asked of a good result.
        ASSERT_TRUE(kind) << kind.error().message();
        EXPECT_EQ(written(*kind), form);
    }
}

TEST(LogEventJson, ReaderToleranceAndRefusals) {
    struct Case {
        std::string_view text;
        std::string_view refusal;  // empty: reads
    };
    // The first four rows are accepted: keys in any order, an unknown key, an absent after_ms, and
    // a state given as a one-key map holding null or an empty map. A map with two keys is refused.
    // 4294967296 is one more than the largest discarded count that round-trips above. A field of
    // blanks names no dimension. In the last row the unknown type is reported rather than the
    // empty subject list, so the type is settled before the other fields are judged.
    const Case cases[] = {
        {R"({"subjects":[{"type":"issued","subject_id":1}],"note":1,"type":"tap"})", ""},
        {R"({"type":"subject_flag","subject":{"type":"issued","subject_id":1},"flag":"absent","state":"raised"})", ""},
        {R"({"type":"coverage","subject":{"type":"issued","subject_id":1},"state":{"owed":null}})", ""},
        {R"({"type":"coverage","subject":{"type":"issued","subject_id":1},"state":{"owed":{}}})", ""},
        {R"({"type":"coverage","subject":{"type":"issued","subject_id":1},"state":{"owed":null,"settled":null}})",
         "invalid type: map, expected map with a single key"},
        {R"({"type":"coverage","subject":{"type":"issued","subject_id":1},"state":1})",
         "invalid type: integer `1`, expected string or map"},
        {R"({"type":"coverage","subject":{"type":"issued","subject_id":1},"state":"due"})",
         "unknown variant `due`, expected `settled` or `owed`"},
        {R"({"type":"resume","recovered_through":1})", "missing field `discarded`"},
        {R"({"type":"resume","recovered_through":1,"discarded":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"type":"void","supersedes":{"device":"D","seq":1},"supersedes":{"device":"D","seq":2}})",
         "duplicate field `supersedes`"},
        {R"({"subjects":[]})", "missing field `type`"},
        {R"({"type":"tap","subjects":[]})", "a subject set names at least one subject"},
        {R"({"type":"group_tap","anchor":1,"field":"  "})", "a dimension field names a dimension"},
        {R"({"type":"Tap","subjects":[]})",
         "unknown variant `Tap`, expected one of `tap`, `group_tap`, `clock_sync`, `correction`, `void`, "
         "`subject_bound`, `session_end`, `resume`, `coverage`, `subject_flag`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto kind = kind_of(c.text);
        if (c.refusal.empty()) {
            EXPECT_TRUE(kind) << kind.error().message();
        } else {
            // The error is read on the next line, which makes sense only if reading failed.
            ASSERT_FALSE(kind);
            EXPECT_EQ(kind.error().message(), c.refusal);
        }
    }
}

TEST(LogEventJson, MissingAfterMsIsWrittenAsNull) {
    // The reader takes a flag without after_ms, but the writer spells the key out. Such a text
    // therefore gains the key when written, and from then on it is stable, as the round-trip test
    // shows for the null form.
    auto kind = kind_of(
        R"({"type":"subject_flag","subject":{"type":"issued","subject_id":4711},"flag":"needs_review","state":"raised"})");
    ASSERT_TRUE(kind);
    EXPECT_EQ(
        written(*kind),
        R"({"type":"subject_flag","subject":{"type":"issued","subject_id":4711},"flag":"needs_review","state":"raised","after_ms":null})");
}

TEST(LogEventJson, EventWritesNineKeysInOrderAndDropsUnknownKeys) {
    // The envelope keys come in exactly the reverse of the written order, with an unknown key at
    // the top level and another inside the kind. Neither is kept, so reading and writing an event
    // loses keys this code does not know.
    const std::string_view text =
        R"({"extra":true,"actor_id":"p","kind":{"type":"void","supersedes":{"device":"D","seq":1},"x":2},"boot_id":"b","monotonic_ms":9,"wall_offset_minutes":-60,"wall_ms":-1,"seq":2,"device_id":"D","job_id":7})";
    auto event = json::read_document(text, read_log_event);
    ASSERT_TRUE(event) << event.error().message();
    EXPECT_EQ(
        json::write_compact(write_json(*event)),
        R"({"job_id":7,"device_id":"D","seq":2,"wall_ms":-1,"wall_offset_minutes":-60,"monotonic_ms":9,"boot_id":"b","kind":{"type":"void","supersedes":{"device":"D","seq":1}},"actor_id":"p"})");
}

// Comparison goes through the alternatives' position before their contents, for kinds as well as
// for subjects, so moving an alternative in either type changes how events sort.
TEST(LogEventOrder, KindsOrderByIndexThenFields) {
    // A tap orders before a flag of the same envelope, whatever the fields.
    EXPECT_LT(ev("A", 1, tap({issued(999)})), ev("A", 1, flag(issued(-5), FlagKind::absent, FlagState::cleared)));
    // An absent after_ms orders before any present one, negative included.
    EXPECT_LT(flag(issued(1), FlagKind::absent, FlagState::raised),
              flag(issued(1), FlagKind::absent, FlagState::raised, std::int64_t{-100}));
    // Subject sets: element by element, a prefix first.
    EXPECT_LT(tap({issued(1)}), tap({issued(1), issued(2)}));
    // An issued subject orders before a walk-up, whatever the number or device name.
    EXPECT_LT(tap({issued(2)}), tap({walk_up("a", 1)}));
    // Events differing only in actor are distinct and order by actor.
    auto a = ev("A", 1, tap({issued(1)}), 0, "p1");
    // Same device, sequence number, times and kind as above; the actor alone differs. Merging must
    // keep both, so equality has to take the actor into account.
    auto b = ev("A", 1, tap({issued(1)}), 0, "p2");
    EXPECT_NE(a, b);
    EXPECT_LT(a, b);
    // Two separate builder calls with the same arguments give equal events, which is what lets
    // repeated copies collapse in a merge.
    EXPECT_EQ(a, ev("A", 1, tap({issued(1)}), 0, "p1"));
}

}  // namespace
}  // namespace zev::event
