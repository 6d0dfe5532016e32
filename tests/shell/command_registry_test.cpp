#include "shell/command_catalogue.h"
#include "shell/command_registry.h"
#include "support/fake_app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>

namespace zuno {
namespace {

struct Outcome {
    std::optional<std::string> error;
    Json value;
    Bytes bytes;
};

Outcome call(const CommandRegistry& registry, testing::FakeApp& app, CommandCall c) {
    std::promise<Outcome> done;
    auto fut = done.get_future();
    const bool found = registry.dispatch(c, app, [&done](CommandOutcome o) {
        Outcome out;
        out.error = o.error;
        if (auto* b = std::get_if<Bytes>(&o.value)) out.bytes = *b; else out.value = std::get<Json>(o.value);
        done.set_value(out);
    });
    if (!found) return Outcome{CommandRegistry::not_found_message(c.name), nullptr, {}};
    return fut.get();
}

CommandCall make_call(std::string name, Json args = Json::object(), std::string label = "main") {
    CommandCall c;
    c.name = std::move(name);
    c.args = std::move(args);
    c.caller = {std::move(label), 1};
    return c;
}

TEST(ShellCommandCatalogue, HoldsTheSixtyEightCommandsWithTheirModes) {
    auto commands = command_catalogue();
    ASSERT_EQ(commands.size(), 68u);
    std::set<std::string_view> names;
    size_t inline_count = 0;
    for (const auto& c : commands) {
        EXPECT_TRUE(names.insert(c.name).second) << "duplicate " << c.name;
        EXPECT_GE(c.name.size(), 10u) << c.name;
        EXPECT_LE(c.name.size(), 40u) << c.name;
        inline_count += c.mode == CommandMode::Inline;
    }
    EXPECT_EQ(inline_count, 32u);
    EXPECT_EQ(event_catalogue().size(), 13u);
    // A few rows checked by hand against the catalogue table.
    EXPECT_EQ(find_catalogue_command("audio_compute")->mode, CommandMode::Inline);
    EXPECT_EQ(find_catalogue_command("quella_hid_read")->mode, CommandMode::Task);
    EXPECT_EQ(find_catalogue_command("stop_signal_generator")->mode, CommandMode::Task);
    EXPECT_EQ(find_catalogue_command("sweep_sequence_continue")->mode, CommandMode::Inline);
    EXPECT_EQ(find_catalogue_command("Audio_compute"), nullptr);
}

TEST(ShellCommandCatalogue, EveryInstalledCommandIsCataloguedWithItsMode) {
    CommandRegistry registry = build_command_registry();
    for (const auto& name : registry.names()) {
        const auto* entry = find_catalogue_command(name);
        ASSERT_NE(entry, nullptr) << name << " is not in the catalogue";
        EXPECT_EQ(entry->mode, *registry.mode_of(name)) << name;
    }
}

TEST(ShellCommandRegistry, MatchesNamesExactlyAndCaseSensitively) {
    testing::FakeApp app;
    CommandRegistry registry;
    std::atomic<int> runs{0};
    registry.add("is_connected", CommandMode::Task, [&](CommandContext&) -> std::variant<Json, Bytes> {
        ++runs;
        return Json(true);
    });
    for (const char* wrong : {"Is_connected", "is_connected ", "is_connecte", "IS_CONNECTED"}) {
        auto out = call(registry, app, make_call(wrong));
        EXPECT_EQ(out.error, "Command " + std::string(wrong) + " not found");
    }
    EXPECT_EQ(runs.load(), 0);
    auto out = call(registry, app, make_call("is_connected"));
    EXPECT_FALSE(out.error);
    EXPECT_EQ(out.value, Json(true));
}

TEST(ShellCommandRegistry, ArgumentErrorsStopTheCallBeforeTheBodyActs) {
    testing::FakeApp app;
    CommandRegistry registry;
    std::atomic<int> touched{0};
    registry.add("connect_serial", CommandMode::Task, [&](CommandContext& ctx) -> std::variant<Json, Bytes> {
        auto port = ctx.args().required<std::string>("portName");
        auto baud = ctx.args().required<std::uint32_t>("baudRate");
        ++touched;
        return Json(port + ":" + std::to_string(baud));
    });
    struct Case {
        Json args;
        std::string expected_error;
    } cases[] = {
        {{{"portName", "/dev/ttyACM0"}}, "command connect_serial is missing the required key baudRate"},
        {{{"portName", "/dev/ttyACM0"}, {"baudRate", nullptr}}, "command connect_serial is missing the required key baudRate"},
        {{{"portName", "/dev/ttyACM0"}, {"baudRate", "fast"}},
         "invalid argument baudRate for command connect_serial: expected an integer, found a string"},
        {{{"portName", "/dev/ttyACM0"}, {"baudRate", 1.5}},
         "invalid argument baudRate for command connect_serial: expected an integer, found a number"},
        {{{"portName", "/dev/ttyACM0"}, {"baudRate", -1}},
         "invalid argument baudRate for command connect_serial: integer -1 is out of range"},
        {{{"portName", 7}, {"baudRate", 115200}},
         "invalid argument portName for command connect_serial: expected a string, found an integer"},
    };
    for (const auto& c : cases) {
        auto out = call(registry, app, make_call("connect_serial", c.args));
        EXPECT_EQ(out.error.value_or("<none>"), c.expected_error) << c.args.dump();
    }
    EXPECT_EQ(touched.load(), 0);
    auto out = call(registry, app, make_call("connect_serial", {{"portName", "p"}, {"baudRate", 9600}}));
    EXPECT_EQ(out.value, Json("p:9600"));
}

TEST(ShellCommandRegistry, NullableKeysMayBeAbsentOrNull) {
    testing::FakeApp app;
    CommandRegistry registry;
    registry.add("connect_ble", CommandMode::Task, [](CommandContext& ctx) -> std::variant<Json, Bytes> {
        auto tx = ctx.args().optional<std::string>("txCharacteristicUuid");
        return Json(tx ? *tx : "none");
    });
    EXPECT_EQ(call(registry, app, make_call("connect_ble", {{"deviceId", "x"}})).value, Json("none"));
    EXPECT_EQ(call(registry, app, make_call("connect_ble", {{"deviceId", "x"}, {"txCharacteristicUuid", nullptr}})).value,
              Json("none"));
    EXPECT_EQ(call(registry, app, make_call("connect_ble", {{"txCharacteristicUuid", "abc"}})).value, Json("abc"));
}

TEST(ShellCommandRegistry, MissingStateAndBodyFailuresBecomeRejectionTexts) {
    struct Unregistered {};
    testing::FakeApp app;
    CommandRegistry registry;
    registry.add("list_devices", CommandMode::Task, [](CommandContext& ctx) -> std::variant<Json, Bytes> {
        ctx.state<Unregistered>();
        return Json();
    });
    registry.add("write_data", CommandMode::Task,
                 [](CommandContext&) -> std::variant<Json, Bytes> { throw CommandError("Write timed out"); });
    registry.add("load_cached_firmware", CommandMode::Inline,
                 [](CommandContext&) -> std::variant<Json, Bytes> { return Bytes{1, 2, 255}; });
    auto missing = call(registry, app, make_call("list_devices"));
    ASSERT_TRUE(missing.error);
    EXPECT_NE(missing.error->find("is not available"), std::string::npos) << *missing.error;
    EXPECT_EQ(call(registry, app, make_call("write_data")).error, "Write timed out");
    EXPECT_EQ(call(registry, app, make_call("load_cached_firmware")).bytes, (Bytes{1, 2, 255}));
}

TEST(ShellCommandRegistry, InlineCommandsRunOneAtATimeInCallOrder) {
    testing::FakeApp app;
    CommandRegistry registry;
    std::mutex m;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<int> overlap{0};
    registry.add("audio_compute", CommandMode::Inline, [&](CommandContext& ctx) -> std::variant<Json, Bytes> {
        if (running.fetch_add(1) != 0) ++overlap;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        {
            std::lock_guard lock(m);
            order.push_back(ctx.args().required<int>("n"));
        }
        running.fetch_sub(1);
        return Json();
    });
    std::vector<std::future<void>> pending;
    std::vector<std::promise<void>> promises(20);
    for (int i = 0; i < 20; ++i) {
        pending.push_back(promises[i].get_future());
        registry.dispatch(make_call("audio_compute", {{"n", i}}), app,
                          [&promises, i](CommandOutcome) { promises[i].set_value(); });
    }
    for (auto& f : pending) f.get();
    EXPECT_EQ(overlap.load(), 0);
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
}

TEST(ShellCommandRegistry, AsyncBodiesAnswerOnceFromAnotherThread) {
    testing::FakeApp app;
    CommandRegistry registry;
    registry.add_async("fetch_remote_firmware_manifest", CommandMode::Task, [](CommandContext& ctx, Reply reply) {
        auto url = ctx.args().required<std::string>("url");
        std::thread([reply, url] {
            reply.ok(Json("got " + url));
            reply.fail("late second answer is ignored");
        }).detach();
    });
    auto out = call(registry, app, make_call("fetch_remote_firmware_manifest", {{"url", "u"}}));
    EXPECT_FALSE(out.error);
    EXPECT_EQ(out.value, Json("got u"));
}

TEST(ShellArguments, DuplicateKeysAndNonObjectsAreRefused) {
    EXPECT_THROW(parse_command_arguments("write_data", R"({"data":[1],"data":[2]})"), CommandError);
    EXPECT_THROW(parse_command_arguments("x", R"({"a":{"b":1,"b":2}})"), CommandError);
    EXPECT_NO_THROW(parse_command_arguments("x", R"({"a":{"b":1},"c":{"b":2}})"));
    EXPECT_THROW(parse_command_arguments("x", "[1,2]"), CommandError);
    EXPECT_THROW(parse_command_arguments("x", "{"), CommandError);
    EXPECT_EQ(parse_command_arguments("x", ""), Json::object());
    try {
        parse_command_arguments("write_data", R"({"data":[1],"data":[2]})");
    } catch (const CommandError& e) {
        EXPECT_STREQ(e.what(), "invalid arguments for command write_data: duplicate key data");
    }
}

TEST(ShellArguments, BytesMustBeIntegersFromZeroTo255) {
    Json obj = {{"ok", {0, 1, 255}}, {"big", {1, 256}}, {"neg", {-1}}, {"frac", {1.5}}};
    Args args("write_data", obj);
    EXPECT_EQ(args.required<Args::Bytes>("ok"), (Args::Bytes{0, 1, 255}));
    EXPECT_THROW(args.required<Args::Bytes>("big"), CommandError);
    EXPECT_THROW(args.required<Args::Bytes>("neg"), CommandError);
    EXPECT_THROW(args.required<Args::Bytes>("frac"), CommandError);
}

}  // namespace
}  // namespace zuno
