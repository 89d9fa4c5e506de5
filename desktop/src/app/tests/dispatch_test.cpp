#include "desktop/src/ipc/dispatch.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <set>

#include "desktop/src/ipc/contract.hpp"
#include "desktop/src/app/bodies.hpp"
#include "desktop/src/onboarding/bodies.hpp"

namespace zev::app {

using ipc::Answer;
using ipc::AppState;
using ipc::Arg;
using ipc::Bodies;
using ipc::Body;
using ipc::Bytes;
using ipc::Call;
using ipc::channel_reference;
using ipc::Command;
using ipc::command_table;
using ipc::Dispatcher;
using ipc::fenced;
using ipc::find_command;
using ipc::Handler;
using ipc::Invocation;
using ipc::invoke;
using ipc::Page;
using ipc::Registry;
using ipc::Spawn;

void PrintTo(const Answer& a, std::ostream* os) { *os << (a.ok ? "resolve " : "reject ") << a.json; }

namespace ZEV_TEST_FILE {

struct Recorded {
    std::uint32_t callback;
    std::string json;
};

class RecordingPage final : public Page {
public:
    void run_callback(std::uint32_t callback, std::string json_argument) override {
        std::lock_guard lock(mutex);
        runs.push_back({callback, std::move(json_argument)});
    }
    std::mutex mutex;
    std::vector<Recorded> runs;
};

// Tasks queue here and run when the test says, so a test sees that nothing
// of an asynchronous command ran on the delivering thread.
struct Pool {
    std::deque<std::function<void()>> tasks;
    Spawn spawn() {
        return [this](std::function<void()> task) { tasks.push_back(std::move(task)); };
    }
    void drain() {
        while (!tasks.empty()) {
            auto task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }
};

struct Outcome {
    std::optional<Answer> answer;
    int answers = 0;
};

Call make_call(std::string command, std::string_view payload, Outcome& out, std::string label = "main",
               std::shared_ptr<Page> page = nullptr) {
    auto parsed = json::parse(payload);
    EXPECT_TRUE(parsed) << payload;
    return Call{std::move(command), parsed ? std::move(*parsed) : json::Value(), std::move(label), std::move(page),
                [&out](Answer a) {
                    out.answer = std::move(a);
                    ++out.answers;
                }};
}

std::string refusal(std::string_view text) { return json::write_compact(json::Out(text)); }

TEST(CommandTable, HoldsEveryCommandOnceWithItsMode) {
    const auto table = command_table();
    ASSERT_EQ(table.size(), 103u);
    EXPECT_EQ(table.front().name, "device_noun");
    EXPECT_EQ(table.back().name, "has_lid");
    std::size_t sync = 0;
    std::set<std::string> names;
    for (const Command& c : table) {
        sync += c.async ? 0 : 1;
        EXPECT_TRUE(names.insert(c.name).second) << c.name;
        EXPECT_GE(c.name.size(), 4u);
        EXPECT_LE(c.name.size(), 27u);
    }
    EXPECT_EQ(sync, 34u);
    const Command* symbol = find_command("system_symbol");
    ASSERT_NE(symbol, nullptr);
    std::vector<std::string> keys;
    for (const Arg& a : symbol->args) keys.push_back(a.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "pointSize", "weight", "scale"}));
    EXPECT_EQ(find_command("choose_keep_awake")->args[0].key, "keepAwake");
    EXPECT_EQ(find_command("read_calibration_by_eye")->args[3].key, "hhMmSs");
    EXPECT_EQ(find_command("scan")->args[1].type.spelled(), "Channel<ScanStep>");
    EXPECT_FALSE(find_command("select_job")->reply.has_value());
}

TEST(Dispatch, RefusalsNameTheKeyTheCommandAndTheReadersDetail) {
    struct Case {
        std::string_view command;
        std::string_view payload;
        std::string_view refusal;
    };
    const Case cases[] = {
        {"photo_sheet", R"({})",
         "invalid args `job` for command `photo_sheet`: command photo_sheet missing required key job"},
        {"photo_sheet", R"({"job":"17"})",
         "invalid args `job` for command `photo_sheet`: invalid type: string \"17\", expected i64"},
        {"photo_sheet", R"({"job":17.0})",
         "invalid args `job` for command `photo_sheet`: invalid type: floating point `17.0`, expected i64"},
        {"photo_sheet", R"({"job":1e3})",
         "invalid args `job` for command `photo_sheet`: invalid type: floating point `1000.0`, expected i64"},
        {"photo_sheet", R"({"job":9223372036854775808})",
         "invalid args `job` for command `photo_sheet`: invalid value: integer `9223372036854775808`, expected i64"},
        {"photo_sheet", R"({"job":null})",
         "invalid args `job` for command `photo_sheet`: invalid type: unit value, expected i64"},
        {"scan", R"({"job":3})",
         "invalid args `progress` for command `scan`: command scan missing required key progress"},
        {"scan", R"({"job":3,"progress":7})",
         "invalid args `progress` for command `scan`: invalid type: integer `7`, expected a string"},
        {"choose_tile_size", R"({"percent":-1})",
         "invalid args `percent` for command `choose_tile_size`: invalid value: integer `-1`, expected u16"},
        {"offer_search", R"({"offered":"yes"})",
         "invalid args `offered` for command `offer_search`: invalid type: string \"yes\", expected a boolean"},
        {"bind_folder", R"({"job":1,"paths":["/a",2]})",
         "invalid args `paths` for command `bind_folder`: invalid type: integer `2`, expected a string"},
        // Keys are lowerCamelCase: the snake_case spelling is not found.
        {"choose_keep_awake", R"({"keep_awake":true})",
         "invalid args `keepAwake` for command `choose_keep_awake`: command choose_keep_awake missing required key "
         "keepAwake"},
        // The first bad argument is the one reported.
        {"set_flag", R"({"job":"x","key":"k","flag":1,"raised":"no"})",
         "invalid args `job` for command `set_flag`: invalid type: string \"x\", expected i64"},
    };
    Pool pool;
    Dispatcher dispatcher({}, pool.spawn(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + std::string(c.payload));
        Outcome out;
        invoke(dispatcher, make_call(std::string(c.command), c.payload, out));
        pool.drain();
        ASSERT_EQ(out.answers, 1);
        EXPECT_EQ(*out.answer, (Answer{false, refusal(c.refusal)}));
    }
}

TEST(Dispatch, RecordAndEnumerationArgumentsAreReadAgainstTheirDeclarations) {
    struct Case {
        std::string_view command;
        std::string_view payload;
        std::string_view refusal;
    };
    const Case cases[] = {
        {"retire_tip", R"({"tip":1})",
         "invalid args `tip` for command `retire_tip`: invalid type: integer `1`, expected string or map"},
        {"retire_tip", R"({"tip":"Folder"})",
         "invalid args `tip` for command `retire_tip`: unknown variant `Folder`, expected one of `folder`, `matched`, "
         "`attention`, `correction`, `finish`"},
        {"retire_tip", R"({"tip":{"folder":true}})",
         "invalid args `tip` for command `retire_tip`: invalid type: boolean `true`, expected unit variant"},
        {"retire_tip", R"({"tip":{}})",
         "invalid args `tip` for command `retire_tip`: invalid value: map, expected map with a single key"},
        {"retire_tip", R"({"tip":{"folder":null,"finish":null}})",
         "invalid args `tip` for command `retire_tip`: invalid value: map, expected map with a single key"},
        {"retire_tip", R"({"tip":{"later":null}})",
         "invalid args `tip` for command `retire_tip`: unknown variant `later`, expected one of `folder`, `matched`, "
         "`attention`, `correction`, `finish`"},
        {"finish_job", R"({"job":1,"control":"finished","warned":null})",
         "invalid args `control` for command `finish_job`: unknown variant `finished`, expected `remove-from-device` "
         "or "
         "`done`"},
        {"finish_job", R"({"job":1,"warned":null})",
         "invalid args `control` for command `finish_job`: command finish_job missing required key control"},
        {"offer_photos", R"({"offer":{"hide":true,"moveTo":false,"removeName":false}})",
         "invalid args `offer` for command `offer_photos`: missing field `showHidden`"},
        {"offer_photos", R"({"offer":{"hide":"yes","moveTo":false,"removeName":false,"showHidden":true}})",
         "invalid args `offer` for command `offer_photos`: invalid type: string \"yes\", expected a boolean"},
        {"offer_photos", R"({"offer":[true,false]})",
         "invalid args `offer` for command `offer_photos`: invalid length 2, expected struct PhotosOffer with 4 "
         "elements"},
        {"offer_photos", R"({"offer":"all"})",
         "invalid args `offer` for command `offer_photos`: invalid type: string \"all\", expected struct PhotosOffer"},
        {"offer_photos", R"({})",
         "invalid args `offer` for command `offer_photos`: command offer_photos missing required key offer"},
        // The first bad argument in declared order is the one reported.
        {"finish_job", R"({"job":"1","control":"finished"})",
         "invalid args `job` for command `finish_job`: invalid type: string \"1\", expected i64"},
        {"finish_job", R"({"warned":null,"control":{"done":0},"job":1})",
         "invalid args `control` for command `finish_job`: invalid type: integer `0`, expected unit variant"},
    };
    Pool pool;
    bool ran = false;
    Bodies bodies;
    for (const char* name : {"finish_job", "offer_photos", "retire_tip"}) {
        bodies.emplace(name, [&ran](Invocation&) {
            ran = true;
            return Answer::null();
        });
    }
    Dispatcher dispatcher(std::move(bodies), pool.spawn(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + std::string(c.payload));
        Outcome out;
        invoke(dispatcher, make_call(std::string(c.command), c.payload, out));
        pool.drain();
        ASSERT_EQ(out.answers, 1);
        EXPECT_EQ(*out.answer, (Answer{false, refusal(c.refusal)}));
    }
    EXPECT_FALSE(ran) << "no body runs after a refused argument";
}

TEST(Dispatch, ObjectFormsAndAbsentOptionalArgumentsReachTheBody) {
    // Replies of the declared types, so the debug build's reply check passes.
    static constexpr std::string_view kRemoved = R"({"outcome":"removed"})";
    static constexpr std::string_view kNoLogin = R"({"outcome":"refused","detail":{"refusal":"no-login"}})";
    Pool pool;
    std::vector<std::string> seen;
    Registry registry;
    onboarding::register_bodies(registry);  // the real `retire_tip`, with nothing kept
    registry.add("finish_job", [&](Invocation& inv) {
        seen.push_back(std::string(ipc::contract::word_of(*inv.argument("control"))));
        return Answer{true, std::string(kRemoved)};
    });
    registry.add("move_photos", [&](Invocation& inv) {
        seen.push_back(inv.argument("to") ? "to" : "no to");
        return Answer{true, std::string(kNoLogin)};
    });
    auto bodies = std::move(registry).take();
    ASSERT_TRUE(bodies);
    Dispatcher dispatcher(std::move(*bodies), pool.spawn(), nullptr);
    const auto answer = [&](std::string command, std::string_view payload) {
        Outcome out;
        invoke(dispatcher, make_call(std::move(command), payload, out));
        pool.drain();
        EXPECT_EQ(out.answers, 1);
        return out.answer.value_or(Answer{false, "unanswered"});
    };
    EXPECT_EQ(answer("retire_tip", R"({"tip":{"folder":null}})"),
              (Answer{true, R"({"hidden":false,"retired":["folder"]})"}));
    EXPECT_EQ(answer("retire_tip", R"({"tip":"finish"})"), (Answer{true, R"({"hidden":false,"retired":["finish"]})"}));
    EXPECT_EQ(answer("finish_job", R"({"job":4,"control":{"done":null},"warned":null})"),
              (Answer{true, std::string(kRemoved)}));
    EXPECT_EQ(answer("finish_job", R"({"job":4,"control":"remove-from-device"})"),
              (Answer{true, std::string(kRemoved)}));
    EXPECT_EQ(answer("move_photos", R"({"job":4,"photos":["a"]})"), (Answer{true, std::string(kNoLogin)}));
    EXPECT_EQ(answer("move_photos", R"({"job":4,"photos":["a"],"to":null})"), (Answer{true, std::string(kNoLogin)}));
    EXPECT_EQ(seen, (std::vector<std::string>{"done", "remove-from-device", "no to", "to"}));
}

#ifndef NDEBUG
TEST(DispatchDeathTest, AReplyThatDoesNotMatchItsDeclarationStopsADebugBuild) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto answering = [](json::Out reply) {
        Bodies bodies{{"tips", [reply](Invocation&) { return Answer::value(reply); }}};
        Dispatcher dispatcher(std::move(bodies), [](std::function<void()> task) { task(); }, nullptr);
        Outcome out;
        invoke(dispatcher, make_call("tips", "{}", out));
        return out.answer;
    };
    EXPECT_EQ(answering(json::Out{{"hidden", false}, {"retired", json::Out::array({"folder"})}}),
              (Answer{true, R"({"hidden":false,"retired":["folder"]})"}));
    EXPECT_DEATH(answering(json::Out{{"hidden", 1}, {"retired", json::Out::array()}}),
                 "the reply of `tips` does not match its declared type Kept: invalid type: integer `1`, expected a "
                 "boolean");
    EXPECT_DEATH(answering(json::Out{{"hidden", false}}),
                 "the reply of `tips` does not match its declared type Kept: missing field `retired`");
}
#endif

TEST(Dispatch, ChannelReferencesOfTheWrongFormAreRefusedUnwrapped) {
    struct Case {
        std::string_view text;
        std::optional<std::uint32_t> id;
    };
    const Case cases[] = {
        {"__CHANNEL__:12", 12},         {"__CHANNEL__:+12", 12}, {"__CHANNEL__:4294967295", 4294967295u},
        {"__CHANNEL__:-1", {}},         {"__CHANNEL__:", {}},    {"__CHANNEL__:12a", {}},
        {"__CHANNEL__:4294967296", {}}, {"__CHANNEL__: 1", {}},  {"__channel__:1", {}},
        {"__CHANNEL__:+", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(channel_reference(c.text), c.id);
    }
    Pool pool;
    Dispatcher dispatcher({}, pool.spawn(), nullptr);
    Outcome out;
    invoke(dispatcher, make_call("scan", R"({"job":1,"progress":"__CHANNEL__:-1"})", out));
    pool.drain();
    EXPECT_EQ(
        *out.answer,
        (Answer{false, refusal("invalid channel value `__CHANNEL__:-1`, expected a string in the `__CHANNEL__:ID` "
                               "format")}));
}

TEST(Dispatch, UnknownNamesAreMatchedExactlyOnly) {
    Pool pool;
    Dispatcher dispatcher({{"uploads", [](Invocation&) { return Answer::null(); }}}, pool.spawn(), nullptr);
    for (std::string name : {"Uploads", "uploads ", "upload", "", "uploadsx"}) {
        SCOPED_TRACE(name);
        Outcome out;
        invoke(dispatcher, make_call(name, "{}", out));
        pool.drain();
        EXPECT_EQ(*out.answer, (Answer{false, refusal("Command " + name + " not found")}));
    }
}

// An uploads board with nothing on it, as the `uploads` reply reads.
constexpr std::string_view kNoUploads =
    R"({"queue":{"state":"idle"},"rows":[],"elsewhere":null,"started":null,"rereads":[]})";

TEST(Dispatch, BytePayloadsAreRefusedWhereAValueIsReadAndIgnoredWithoutParameters) {
    Pool pool;
    Dispatcher dispatcher({{"uploads", [](Invocation&) { return Answer{true, std::string(kNoUploads)}; }}},
                          pool.spawn(), nullptr);
    Outcome bytes_for_job;
    Call call = make_call("photo_sheet", "{}", bytes_for_job);
    call.payload = Bytes{1, 2, 3};
    invoke(dispatcher, std::move(call));
    Outcome bytes_for_nothing;
    Call no_params = make_call("uploads", "{}", bytes_for_nothing);
    no_params.payload = Bytes{1};
    invoke(dispatcher, std::move(no_params));
    pool.drain();
    EXPECT_EQ(
        *bytes_for_job.answer,
        (Answer{false, refusal("invalid args `job` for command `photo_sheet`: command photo_sheet expected a value "
                               "for key job but the IPC call used a bytes payload")}));
    EXPECT_EQ(*bytes_for_nothing.answer, (Answer{true, std::string(kNoUploads)}));
}

TEST(Dispatch, BodiesRunAfterTheArgumentsAndMissingBodiesSayNotAvailable) {
    Pool pool;
    std::optional<std::string> seen_job;
    Bodies bodies{{"select_job", [&](Invocation& inv) {
                       const json::Value* job = inv.argument("job");
                       seen_job = job && !job->is_null() ? std::to_string(job->as_unsigned()) : "none";
                       return Answer::null();
                   }}};
    Dispatcher dispatcher(std::move(bodies), pool.spawn(), nullptr);
    for (auto [payload, expected] :
         {std::pair{R"({})", "none"}, {R"({"job":null})", "none"}, {R"({"job":5,"extra":"ignored"})", "5"}}) {
        Outcome out;
        invoke(dispatcher, make_call("select_job", payload, out));
        EXPECT_EQ(out.answers, 0) << "an asynchronous command answers from its task";
        pool.drain();
        EXPECT_EQ(*out.answer, Answer::null());
        EXPECT_EQ(seen_job, expected);
    }
    Outcome missing;
    invoke(dispatcher, make_call("device_noun", "{}", missing));
    EXPECT_EQ(missing.answers, 1) << "a synchronous command answers before the handler returns";
    EXPECT_EQ(*missing.answer, (Answer{false, refusal("command device_noun is not available in this build")}));
}

TEST(Registry, RefusesANameOutsideTheTableAndASecondBodyForOneName) {
    const auto answering = [](std::string_view text) -> Body {
        return [text = std::string(text)](Invocation&) { return Answer::value(json::Out(text)); };
    };
    Registry registry;
    registry.add("select_job", answering("first"));
    registry.add("select_job", answering("second"));
    registry.add("select_jobs", answering("x"));
    registry.add("Select_job", answering("x"));
    registry.replace("no_such_command", answering("x"));
    EXPECT_EQ(faults_text(registry.faults()),
              "command `select_job` has a body already\n"
              "`select_jobs` is not a command of the table\n"
              "`Select_job` is not a command of the table\n"
              "`no_such_command` is not a command of the table\n");
    EXPECT_FALSE(std::move(registry).take());

    // A test's stand-in goes in place of the body it names.
    Registry swapped;
    swapped.add("select_job", answering("first"));
    swapped.replace("select_job", answering("stand-in"));
    auto bodies = std::move(swapped).take();
    ASSERT_TRUE(bodies);
    Dispatcher dispatcher(std::move(*bodies), [](std::function<void()> task) { task(); }, nullptr);
    Outcome out;
    invoke(dispatcher, make_call("select_job", "{}", out));
    EXPECT_EQ(*out.answer, Answer::value(json::Out("stand-in")));
}

TEST(Registry, TheBackEndRegistersOnlyTableCommandsEachOnce) {
    Registry registry;
    register_built_bodies(registry);
    EXPECT_EQ(faults_text(registry.faults()), "");
}

TEST(Dispatch, PracticeFenceRefusesEveryCallFromThePracticeWindowOnly) {
    Pool pool;
    int ran = 0;
    Handler handler = fenced(Dispatcher({{"offer_search",
                                          [&](Invocation&) {
                                              ++ran;
                                              return Answer::null();
                                          }}},
                                        pool.spawn(), nullptr));
    for (std::string name : {"offer_search", "no_such_command", "plugin:event|listen"}) {
        Outcome out;
        invoke(handler, make_call(name, R"({"offered":true})", out, "practice"));
        EXPECT_EQ(*out.answer, (Answer{false, refusal("practice reaches no command")})) << name;
    }
    EXPECT_EQ(ran, 0);
    for (std::string label : {"main", "settings", "Practice"}) {
        Outcome out;
        invoke(handler, make_call("offer_search", R"({"offered":true})", out, label));
        EXPECT_EQ(*out.answer, Answer::null()) << label;
    }
    EXPECT_EQ(ran, 3);
}

TEST(Dispatch, ChannelMessagesAreNumberedAndEndedBeforeTheAnswer) {
    Pool pool;
    auto page = std::make_shared<RecordingPage>();
    Bodies bodies{{"scan", [](Invocation& inv) {
                       inv.channel()->send({{"step", "walking"}});
                       inv.channel()->send({{"step", "reading"}});
                       return Answer::value({{"outcome", "canceled"}});
                   }}};
    Dispatcher dispatcher(std::move(bodies), pool.spawn(), nullptr);
    Outcome out;
    std::size_t runs_when_answered = 0;
    Call call = make_call("scan", R"({"job":1,"progress":"__CHANNEL__:+9"})", out, "main", page);
    call.reply = [&](Answer a) {
        runs_when_answered = page->runs.size();
        out.answer = std::move(a);
    };
    invoke(dispatcher, std::move(call));
    pool.drain();
    ASSERT_EQ(page->runs.size(), 3u);
    EXPECT_EQ(runs_when_answered, 3u);
    EXPECT_EQ(page->runs[0].callback, 9u);
    EXPECT_EQ(page->runs[0].json, R"({"index":0,"message":{"step":"walking"}})");
    EXPECT_EQ(page->runs[1].json, R"({"index":1,"message":{"step":"reading"}})");
    EXPECT_EQ(page->runs[2].json, R"({"index":2,"end":true})");
    EXPECT_EQ(*out.answer, (Answer{true, R"({"outcome":"canceled"})"}));

    // A call refused before the body runs sends nothing on its channel.
    page->runs.clear();
    Outcome refused;
    invoke(dispatcher, make_call("scan", R"({"job":"1","progress":"__CHANNEL__:4"})", refused, "main", page));
    pool.drain();
    EXPECT_TRUE(page->runs.empty());
}

TEST(Dispatch, RegisteredStateIsFoundByTypeOrRefusedByName) {
    struct Minted {
        int value = 7;
    };
    Pool pool;
    auto state = std::make_shared<AppState>();
    Bodies bodies{{"tile_size", [](Invocation& inv) {
                       auto minted = inv.state<Minted>("minted");
                       if (!minted) return minted.error();
                       return Answer::value((*minted)->value);
                   }}};
    Dispatcher dispatcher(std::move(bodies), pool.spawn(), state);
    Outcome before;
    invoke(dispatcher, make_call("tile_size", "{}", before));
    pool.drain();
    EXPECT_EQ(*before.answer,
              (Answer{false, refusal("state not managed for field `minted` on command `tile_size`. You must call "
                                     "`.manage()` before using this command")}));
    state->manage(std::make_shared<Minted>());
    Outcome after;
    invoke(dispatcher, make_call("tile_size", "{}", after));
    pool.drain();
    EXPECT_EQ(*after.answer, (Answer{true, "7"}));
}

}  // namespace
}  // namespace zev::app
