// Quick Look's asks: how they are read and refused, which ones a later ask
// has overtaken, and what an accepted ask does to the viewer.
#include "desktop/src/look/quick_look.hpp"

#include <gtest/gtest.h>

namespace zev::look {
namespace ZEV_TEST_FILE {

// The texts must be sound JSON, because value() is taken unchecked; the refusals tested below then
// come from the readers and not from the parser.
json::Value parsed(std::string_view text) { return json::parse(text).value(); }

TEST(QuickLookAsks, AreReadInEitherFormAndRefusedWithTheReadersWords) {
    // A look is either its bare name or a map whose single key is the name and whose value is
    // null.
    EXPECT_EQ(read_look(parsed(R"("toggle")")), Look::toggle);
    EXPECT_EQ(read_look(parsed(R"({"close":null})")), Look::close);
    struct Refused {
        const char* text;
        const char* message;
    };
    // Each row pairs an ask with the exact message expected. An empty map and a map of two keys
    // share one message, since both break the single-key rule.
    const Refused looks[] = {
        {R"("open")", "unknown variant `open`, expected one of `toggle`, `follow`, `close`"},
        {R"({"toggle":1})", "invalid type: integer `1`, expected unit variant"},
        {R"({})", "invalid value: map, expected map with a single key"},
        {R"({"toggle":null,"close":null})", "invalid value: map, expected map with a single key"},
        {"3", "invalid type: integer `3`, expected string or map"},
    };
    for (const auto& r : looks) {
        SCOPED_TRACE(r.text);
        const auto read = read_look(parsed(r.text));
        // The assertion ends the test here if the read succeeded, so error() is not asked of a
        // good result.
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message(), r.message);
    }

    // The object form goes by field name: the order is free and the unknown `x` is passed over.
    // The array form goes by position, page first and then seq, so both lines expect page 7, seq
    // 2.
    EXPECT_EQ(read_look_ask(parsed(R"({"seq":2,"page":7,"x":0})")), (LookAsk{7, 2}));
    EXPECT_EQ(read_look_ask(parsed("[7, 2]")), (LookAsk{7, 2}));
    // 4294967295 is the largest u32 and is read; the table below expects 4294967296, one more, to
    // be refused.
    EXPECT_EQ(read_look_ask(parsed("[4294967295, 0]")), (LookAsk{4294967295u, 0}));
    // With both fields absent, `page` is the one reported. A repeated field is refused even when
    // its two values agree.
    const Refused asks[] = {
        {R"({"seq":2})", "missing field `page`"},
        {R"({})", "missing field `page`"},
        {R"({"page":1})", "missing field `seq`"},
        {R"({"page":1,"page":1,"seq":2})", "duplicate field `page`"},
        {"[1]", "invalid length 1, expected struct LookAsk with 2 elements"},
        {"[1,2,3]", "invalid length 3, expected fewer elements in array"},
        {R"("x")", "invalid type: string \"x\", expected struct LookAsk"},
        {"[-1, 2]", "invalid value: integer `-1`, expected u32"},
        {"[4294967296, 2]", "invalid value: integer `4294967296`, expected u32"},
        {"[1.5, 2]", "invalid type: floating point `1.5`, expected u32"},
    };
    for (const auto& r : asks) {
        SCOPED_TRACE(r.text);
        const auto read = read_look_ask(parsed(r.text));
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message(), r.message);
    }
}

TEST(QuickLookAsks, ALaterAskOvertakesOnlyWhatItShould) {
    struct Step {
        std::uint32_t page;
        std::uint32_t seq;
        Look how;
        bool accepted;
    };
    // Each run is a series of asks with the answer expected of each. In the second run, toggle 4
    // is accepted after follow 5, but close 4 is refused once toggle 4 has been taken.
    const std::vector<std::vector<Step>> runs = {
        // A stale follow is dropped.
        {{1, 5, Look::toggle, true}, {1, 4, Look::follow, false}},
        // A toggle is not lost to a follow that arrived first.
        {{1, 5, Look::follow, true},
         {1, 4, Look::toggle, true},
         {1, 4, Look::close, false},
         {1, 5, Look::follow, false}},
        // A reload starts again at 1.
        {{1, 9, Look::toggle, true},
         {2, 1, Look::follow, true},
         {2, 1, Look::toggle, true},
         {1, 10, Look::close, true}},
        // The same seq twice.
        {{3, 2, Look::close, true}, {3, 2, Look::close, false}, {3, 3, Look::follow, true}},
    };
    for (std::size_t r = 0; r < runs.size(); ++r) {
        // A fresh order for each run, so a step's answer depends on the earlier steps of its own
        // run and nothing else.
        AskOrder order;
        for (std::size_t i = 0; i < runs[r].size(); ++i) {
            const Step& s = runs[r][i];
            EXPECT_EQ(order.accept(LookAsk{s.page, s.seq}, s.how), s.accepted) << "run " << r << " step " << i;
        }
    }
}

// The arguments are whether the viewer is up, the ask, the number of photos, and whether the
// window is still in front. Opening needs a toggle with the viewer down, at least one photo and
// the window in front.
TEST(QuickLookAsks, WhatAnAcceptedAskDoes) {
    EXPECT_EQ(act(true, Look::toggle, 0, false), Act::close) << "up: a toggle closes whatever the photos";
    EXPECT_EQ(act(true, Look::close, 3, true), Act::close);
    EXPECT_EQ(act(true, Look::follow, 3, true), Act::nothing);
    EXPECT_EQ(act(false, Look::toggle, 2, true), Act::open);
    EXPECT_EQ(act(false, Look::toggle, 0, true), Act::nothing) << "nothing indexed to show";
    EXPECT_EQ(act(false, Look::toggle, 2, false), Act::nothing) << "another window came forward";
    EXPECT_EQ(act(false, Look::close, 2, true), Act::nothing);
    EXPECT_EQ(act(false, Look::follow, 2, true), Act::nothing);
}

}  // namespace
}  // namespace zev::look
