/*
 * Tests how an event gets from a typed payload to the pages that listen for it. A registry maps
 * payload types to names, Events turns an emitted payload into a name and JSON text and hands both
 * to a sink, and the hub makes one delivery per listener of that name. Types must be registered
 * before they are emitted.
 */
#include "desktop/src/ipc/events.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <set>

namespace zev::ipc {
namespace ZEV_TEST_FILE {

TEST(Events, NamesAreTheKebabCaseOfTheirPayloadTypesAndDistinct) {
    ASSERT_EQ(event_type_names().size(), 20u);
    EXPECT_EQ(kebab_case("ActOnTheSelectedJob"), "act-on-the-selected-job");
    EXPECT_EQ(kebab_case("QuickLookShown"), "quick-look-shown");
    EXPECT_EQ(page_key("ActOnTheSelectedJob"), "actOnTheSelectedJob");
    std::set<std::string> names;
    std::set<std::string> keys;
    // A failed insert means two types share a name or key, and listeners could not tell them
    // apart.
    for (std::string_view t : event_type_names()) {
        EXPECT_TRUE(names.insert(kebab_case(t)).second) << t;
        EXPECT_TRUE(keys.insert(page_key(t)).second) << t;
    }
    EventRegistry registry;
    EXPECT_EQ(register_events(registry), std::nullopt);
    EXPECT_EQ(registry.name_of(typeid(event::OpenDiagnostics)), "open-diagnostics");
    EXPECT_EQ(registry.name_of(typeid(event::GuideChanged)), "guide-changed");
}

TEST(Events, ARepeatedNameStopsRegistration) {
    EventRegistry registry;
    ASSERT_EQ(registry.add(typeid(event::Search), "Search"), std::nullopt);
    // The clash is found on the kebab-case name, even though int is a different type from the one
    // registered first.
    EXPECT_EQ(registry.add(typeid(int), "Search"), "Another event with name search is already registered!");
}

TEST(Events, EmittedPayloadsReachEveryListenerOfTheName) {
    auto registry = std::make_shared<EventRegistry>();
    ASSERT_EQ(register_events(*registry), std::nullopt);
    EventHub hub;
    auto listen = [&](std::uint64_t webview, std::string_view label, std::string_view name, std::uint32_t callback) {
        // Doubled braces are how fmt writes a literal brace; the single pairs take the name and
        // callback.
        auto args =
            json::parse(fmt::format(R"({{"event":"{}","target":{{"kind":"Any"}},"handler":{}}})", name, callback));
        return hub.call("plugin:event|listen", *args, webview, label);
    };
    // The answer is the listener's id. Ids run on across webviews: the second webview gets 2 and
    // 3.
    EXPECT_EQ(listen(1, "main", "tile-zoom", 40), (Answer{true, "1"}));
    EXPECT_EQ(listen(2, "settings", "tile-zoom", 41), (Answer{true, "2"}));
    EXPECT_EQ(listen(2, "settings", "search", 42), (Answer{true, "3"}));
    // The practice window gets no grant, and no page may unlisten or emit.
    EXPECT_FALSE(listen(3, "practice", "tile-zoom", 43).ok);
    EXPECT_FALSE(hub.call("plugin:event|emit", *json::parse(R"({"event":"search"})"), 1, "main").ok);
    EXPECT_FALSE(hub.call("plugin:event|unlisten", *json::parse(R"({"event":"search","eventId":1})"), 1, "main").ok);
    EXPECT_FALSE(hub.call("plugin:window|close", *json::parse("{}"), 1, "main").ok);

    std::vector<EventHub::Delivery> sent;
    // The sink asks the hub for deliveries and keeps them, so the test can inspect what each page
    // would be sent.
    Events events(registry, [&](const std::string& name, const std::string& payload) {
        auto d = hub.deliveries(name, payload);
        sent.insert(sent.end(), d.begin(), d.end());
    });
    events.emit(event::TileZoom{.larger = true});
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].callback, 40u);
    // The id in the record is the listener's own, not a count of events, so the search event below
    // carries 3.
    EXPECT_EQ(sent[0].record, R"({"event":"tile-zoom","id":1,"payload":{"larger":true}})");
    EXPECT_EQ(sent[1].callback, 41u);

    sent.clear();
    events.emit(event::Search{});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].record, R"({"event":"search","id":3,"payload":null})");

    // Forgetting webview 2 drops its tile-zoom listener, leaving one delivery where there were
    // two.
    hub.forget(2);
    sent.clear();
    events.emit(event::TileZoom{.larger = false});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].webview, 1u);
}

TEST(Events, EmittingAnUnregisteredPayloadStopsTheProcess) {
    Events events(std::make_shared<EventRegistry>(), [](const std::string&, const std::string&) {});
    // A death test runs the statement in a child process and matches the text against its error
    // output.
    EXPECT_DEATH(events.emit(event::Search{}), "emitted before it was registered");
}

}  // namespace
}  // namespace zev::ipc
