/*
 * Checks how commands are declared, matched, validated, run and answered, from the catalogue down
 * to the argument reader. Registry tests build a fresh CommandRegistry with small probe bodies,
 * send it calls built by make_call, and compare the value, bytes or error text that comes back.
 * The ordering tests dispatch directly or through a CallQueue, because they need several calls
 * pending at once. Captured counters and vectors record what the bodies did, so a refused call can
 * be told from one that ran. The argument tests need no registry: they call
 * parse_command_arguments, Args and json_depth_within themselves.
 */
#include "shell/command_registry.h"
#include "shell/call_queue.h"
#include "shell/command_catalogue.h"
#include "support/command_call.h"
#include "support/composition.h"
#include "support/fake_app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace zuno {
namespace {

// Passes on only the name, the args and the caller's label. A body set on the call is dropped
// here, so tests that send arguments as text use dispatch or dispatch_and_wait instead.
testing::CommandAnswer call(const CommandRegistry& registry, testing::FakeApp& app, const CommandCall& c) {
    return testing::call_command(registry, app, c.name, c.args, c.caller.label);
}

// Leaves the call's body unset; a test that wants its arguments read from text assigns body
// afterwards.
CommandCall make_call(std::string name, Json args = Json::object(), std::string label = "main") {
    CommandCall c;
    c.name = std::move(name);
    c.args = std::move(args);
    c.caller = {std::move(label), 1};
    return c;
}

TEST(ShellCommandCatalogue, IsAssembledFromTheRegisteredDeclarations) {
    const Json catalogue = catalogue_json(testing::all_commands());
    const Json& commands = catalogue.at("commands");
    // 63, the eight assistant commands and the two of its key store.
    ASSERT_EQ(commands.size(), 73u);
    std::set<std::string> names;
    size_t inline_count = 0;
    std::string previous;
    for (const auto& c : commands) {
        const auto name = c.at("name").get<std::string>();
        EXPECT_TRUE(names.insert(name).second) << "duplicate " << name;
        // The first comparison is against the empty string, which sorts before any name. The set
        // above still catches a repeated name when the order is broken and the two are not
        // neighbours.
        EXPECT_LT(previous, name) << "the catalogue is sorted by name";
        previous = name;
        EXPECT_GE(name.size(), 10u) << name;
        EXPECT_LE(name.size(), 40u) << name;
        // The comparison adds 0 or 1, so this counts the inline rows: 35 of the 73, which leaves
        // 38 that are not inline.
        inline_count += c.at("mode") == "inline";
    }
    EXPECT_EQ(inline_count, 35u);
    EXPECT_EQ(catalogue.at("events").size(), 14u);
    // A few rows checked by hand against the declarations.
    auto row = [&](std::string_view name) {
        for (const auto& c : commands)
            if (c.at("name") == name) return c;
        // A name without a row gives a null Json. The last check relies on that to show that a
        // capital A matches nothing.
        return Json();
    };
    EXPECT_EQ(row("audio_compute").at("mode"), "inline");
    EXPECT_EQ(row("audio_compute").at("args"), "request:object");
    EXPECT_EQ(row("quella_hid_read").at("mode"), "task");
    EXPECT_EQ(row("stop_signal_generator").at("mode"), "task");
    EXPECT_EQ(row("sweep_sequence_continue").at("mode"), "inline");
    EXPECT_EQ(row("connect_serial").at("args"), "portName:string baudRate:integer");
    EXPECT_TRUE(row("Audio_compute").is_null());
}

TEST(ShellCommandCatalogue, RegistrationRefusesUnknownArgumentShapes) {
    auto body = [](CommandContext&) -> std::variant<Json, Bytes> { return Json(); };
    // In order: an unknown type, no type at all, an empty key and a doubled question mark. The
    // last string starts with a good entry, so one bad entry must refuse the whole declaration.
    for (const char* shapes : {"path:strin", "path", ":string", "a:string b:integer??"}) {
        // A new registry for each shape, so a throw can only come from the shape and not from a
        // name left over by an earlier round.
        CommandRegistry registry;
        EXPECT_THROW(registry.add({"probe_command", CommandMode::Task, shapes}, body), std::logic_error) << shapes;
        EXPECT_FALSE(registry.contains("probe_command"));
    }
    CommandRegistry registry;
    // Two spaces between entries are accepted, and so are a nullable list and a channel.
    registry.add({"probe_command", CommandMode::Task, "a:string  b:integers? c:channel"}, body);
    // The name alone decides: another mode does not make it a different command. This declaration
    // has no argument shapes, so the repeated name is the only reason left to throw.
    EXPECT_THROW(registry.add({"probe_command", CommandMode::Inline}, body), std::logic_error);
}

TEST(ShellCommandRegistry, MatchesNamesExactlyAndCaseSensitively) {
    testing::FakeApp app;
    CommandRegistry registry;
    // Atomic because the body may run on another thread than the one that reads the count.
    std::atomic<int> runs{0};
    registry.add({"is_connected", CommandMode::Task}, [&](CommandContext&) -> std::variant<Json, Bytes> {
        ++runs;
        return Json(true);
    });
    // Near misses by one capital, a trailing space, a missing last letter and full capitals: names
    // are neither trimmed, completed nor folded to lower case. The count below shows that none of
    // them reached the body.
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
    registry.add({"connect_serial", CommandMode::Task, "portName:string baudRate:integer"},
                 [&](CommandContext& ctx) -> std::variant<Json, Bytes> {
                     auto port = ctx.args().required<std::string>("portName");
                     auto baud = ctx.args().required<std::uint32_t>("baudRate");
                     // Counted only after both reads, so a call refused by the declared shapes or
                     // by a read in the body leaves the count at 0.
                     ++touched;
                     return Json(port + ":" + std::to_string(baud));
                 });
    // A null for a required key is reported as if the key were missing. The texts also tell 1.5 (a
    // number) from 7 (an integer), and a wrong type from a value that does not fit: -1 is an
    // integer, but no std::uint32_t.
    struct Case {
        Json args;
        std::string expected_error;
    } cases[] = {
        {{{"portName", "/dev/ttyACM0"}}, "command connect_serial is missing the required key baudRate"},
        {{{"portName", "/dev/ttyACM0"}, {"baudRate", nullptr}},
         "command connect_serial is missing the required key baudRate"},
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
        // A call that succeeds by mistake has no error; value_or turns that into a text that
        // matches no row, so it shows up as a mismatch.
        EXPECT_EQ(out.error.value_or("<none>"), c.expected_error) << c.args.dump();
    }
    EXPECT_EQ(touched.load(), 0);
    // The same registry still answers a good call after six refused ones.
    auto out = call(registry, app, make_call("connect_serial", {{"portName", "p"}, {"baudRate", 9600}}));
    EXPECT_EQ(out.value, Json("p:9600"));
}

TEST(ShellCommandRegistry, NullableKeysMayBeAbsentOrNull) {
    testing::FakeApp app;
    CommandRegistry registry;
    registry.add(
        {"connect_ble", CommandMode::Task, "deviceId:string txCharacteristicUuid:string? rxCharacteristicUuid:string?"},
        [](CommandContext& ctx) -> std::variant<Json, Bytes> {
            // Empty for an absent key and for a null one alike, so the first two calls both answer
            // "none". None of the calls sends rxCharacteristicUuid, which must not be an error
            // either.
            auto tx = ctx.args().optional<std::string>("txCharacteristicUuid");
            return Json(tx ? *tx : "none");
        });
    EXPECT_EQ(call(registry, app, make_call("connect_ble", {{"deviceId", "x"}})).value, Json("none"));
    EXPECT_EQ(
        call(registry, app, make_call("connect_ble", {{"deviceId", "x"}, {"txCharacteristicUuid", nullptr}})).value,
        Json("none"));
    EXPECT_EQ(call(registry, app, make_call("connect_ble", {{"deviceId", "x"}, {"txCharacteristicUuid", "abc"}})).value,
              Json("abc"));
}

TEST(ShellCommandRegistry, MissingStateAndBodyFailuresBecomeRejectionTexts) {
    // Local to this test, so no fixture can have registered a state of this type and the lookup in
    // list_devices has to fail.
    struct Unregistered {};
    testing::FakeApp app;
    CommandRegistry registry;
    registry.add({"list_devices", CommandMode::Task}, [](CommandContext& ctx) -> std::variant<Json, Bytes> {
        ctx.state<Unregistered>();
        return Json();
    });
    registry.add({"failing_probe", CommandMode::Task},
                 [](CommandContext&) -> std::variant<Json, Bytes> { throw CommandError("Write timed out"); });
    registry.add({"bytes_probe", CommandMode::Inline}, [](CommandContext&) -> std::variant<Json, Bytes> {
        return Bytes{1, 2, 255};
    });
    auto missing = call(registry, app, make_call("list_devices"));
    ASSERT_TRUE(missing.error);
    // Only a part of this text is pinned, while the CommandError text of failing_probe must come
    // back word for word.
    EXPECT_NE(missing.error->find("is not available"), std::string::npos) << *missing.error;
    EXPECT_EQ(call(registry, app, make_call("failing_probe")).error, "Write timed out");
    // Binary results arrive in a member of their own, apart from the Json value.
    EXPECT_EQ(call(registry, app, make_call("bytes_probe")).bytes, (Bytes{1, 2, 255}));
}

TEST(ShellCommandRegistry, InlineCommandsRunOneAtATimeInCallOrder) {
    testing::FakeApp app;
    CommandRegistry registry;
    std::mutex m;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<int> overlap{0};
    registry.add({"inline_probe", CommandMode::Inline}, [&](CommandContext& ctx) -> std::variant<Json, Bytes> {
        // fetch_add returns the count from before the call. If a second body entered while one was
        // still inside, it would read 1 here and be counted as an overlap.
        if (running.fetch_add(1) != 0) ++overlap;
        // Keeps each body inside long enough for an overlap to show. Run one at a time, the 20
        // calls take at least 40 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        {
            std::lock_guard lock(m);
            order.push_back(ctx.args().required<int>("n"));
        }
        running.fetch_sub(1);
        return Json();
    });
    std::vector<std::future<void>> pending;
    // Sized once and never resized: the answer callbacks hold a reference to this vector and would
    // be left with moved elements if it grew.
    std::vector<std::promise<void>> promises(20);
    for (int i = 0; i < 20; ++i) {
        pending.push_back(promises[i].get_future());
        registry.dispatch(make_call("inline_probe", {{"n", i}}), app,
                          [&promises, i](CommandOutcome) { promises[i].set_value(); });
    }
    // Waits for every answer before the results are read. The bodies write to locals of this test
    // by reference, so it must not go on, or return, while one is still running.
    for (auto& f : pending) f.get();
    EXPECT_EQ(overlap.load(), 0);
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
}

// The windowing thread hands calls over in batches: inline commands still run
// in call order, off the handing thread, and a task that waits does not hold
// up the calls of its batch behind it.
TEST(ShellCallQueue, BatchedCallsKeepTheInlineCallOrderAndLeaveTasksConcurrent) {
    testing::FakeApp app;
    CommandRegistry registry;
    std::mutex m;
    std::vector<int> order;
    std::set<std::thread::id> threads;
    // Ties the two commands together: the last inline call sets it and the waiting task blocks on
    // it.
    std::promise<void> last_inline_ran;
    auto last_inline = last_inline_ran.get_future().share();
    constexpr int kCalls = 300;
    registry.add({"inline_probe", CommandMode::Inline}, [&](CommandContext& ctx) -> std::variant<Json, Bytes> {
        const int n = ctx.args().required<int>("n");
        std::lock_guard lock(m);
        order.push_back(n);
        threads.insert(std::this_thread::get_id());
        // True once, for n = 299. set_value throws on a second use, so a call that ran twice would
        // fail here.
        if (n == kCalls - 1) last_inline_ran.set_value();
        return Json();
    });
    registry.add({"waiting_task", CommandMode::Task}, [&](CommandContext&) -> std::variant<Json, Bytes> {
        // Answers true only if the last inline call ran while this task was waiting. If the task
        // blocked the calls queued behind it, the wait would run out after ten seconds and the
        // answer would be false.
        return Json(last_inline.wait_for(std::chrono::seconds(10)) == std::future_status::ready);
    });

    CallQueue queue(app.runtime());
    // Slots 0 to 299 belong to the inline calls and slot 300 to the waiting task.
    std::vector<std::promise<CommandOutcome>> answers(kCalls + 1);
    auto hand_over = [&](CommandCall call, std::size_t slot) {
        // mutable lets the call be moved out of the capture when the closure runs; in a const
        // closure std::move would silently copy it. The closure can therefore be run only once.
        queue.push([&registry, &app, &answers, call = std::move(call), slot]() mutable {
            registry.dispatch(std::move(call), app,
                              [&answers, slot](CommandOutcome o) { answers[slot].set_value(std::move(o)); });
        });
    };
    // Handed over first, so that all 300 inline calls stand behind it.
    hand_over(make_call("waiting_task"), kCalls);
    for (int i = 0; i < kCalls; ++i) {
        CommandCall c = make_call("inline_probe");
        // The arguments travel as text, so the registry has to parse them before the body can read
        // n.
        c.body = Json{{"n", i}}.dump();
        hand_over(std::move(c), static_cast<std::size_t>(i));
        // Pauses after calls 0, 50, 100, 150, 200 and 250, which gives the queue time to drain in
        // between.
        if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // several batches
    }
    for (std::size_t slot = 0; slot < answers.size(); ++slot) {
        // Taking the future this late is fine: an answer that was set earlier stays in the
        // promise's shared state. get_future may be called only once per promise, and each slot is
        // visited once.
        auto f = answers[slot].get_future();
        ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const CommandOutcome o = f.get();
        // The streamed text is evaluated only when the assertion fails, and then the error holds a
        // value, so the dereference is valid.
        ASSERT_FALSE(o.error) << *o.error;
        if (slot == kCalls) EXPECT_EQ(std::get<Json>(o.value), Json(true)) << "the waiting task held up its batch";
    }
    std::vector<int> expected(kCalls);
    for (int i = 0; i < kCalls; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
    // This thread did the handing over, so finding its id would mean that a push ran a command on
    // the spot.
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(ShellCommandRegistry, BodiesAreReadWhereTheCommandRunsAndKeepTheCallOrder) {
    testing::FakeApp app;
    CommandRegistry registry;
    std::mutex m;
    std::vector<std::size_t> sizes;
    std::set<std::thread::id> threads;
    registry.add({"inline_probe", CommandMode::Inline}, [&](CommandContext& ctx) -> std::variant<Json, Bytes> {
        std::lock_guard lock(m);
        sizes.push_back(ctx.args().object()["items"].size());
        threads.insert(std::this_thread::get_id());
        return Json();
    });
    // A large body first: the small ones behind it still run after it.
    std::vector<std::promise<std::optional<std::string>>> done(4);
    // Reading 400000 items takes far longer than reading one. If bodies were parsed side by side
    // and run as they became ready, the small ones would overtake it and sizes would start with 1.
    const std::size_t counts[] = {400000, 1, 2, 3};
    for (std::size_t i = 0; i < 4; ++i) {
        Json items = Json::array();
        for (std::size_t k = 0; k < counts[i]; ++k) items.push_back(k);
        CommandCall c = make_call("inline_probe");
        c.body = Json{{"items", items}}.dump();
        // Passes on only the error, so an empty optional below means that the call succeeded.
        registry.dispatch(std::move(c), app, [&done, i](CommandOutcome o) { done[i].set_value(o.error); });
    }
    // Also the point after which sizes and threads may be read without the lock, since all four
    // bodies have answered.
    for (auto& d : done) EXPECT_EQ(d.get_future().get(), std::nullopt);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{400000, 1, 2, 3}));
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);

    // A body that is no valid argument object fails the call with the reader's text.
    struct Case {
        std::string body;
        std::string error_start;
    };
    // Broken syntax, a repeated key, and 300 nested lists, which exceed the depth limit and are no
    // object either.
    const Case bad[] = {
        {"{\"items\":[1,}", "invalid arguments for command inline_probe"},
        {"{\"items\":[],\"items\":[]}", "invalid arguments for command inline_probe"},
        {std::string(300, '[') + std::string(300, ']'), "invalid arguments for command inline_probe"},
    };
    for (const auto& c : bad) {
        CommandCall call_with_body = make_call("inline_probe");
        call_with_body.body = c.body;
        auto out = testing::dispatch_and_wait(registry, app, call_with_body);
        ASSERT_TRUE(out.error) << c.body.substr(0, 40);
        // A search from the back that starts at position 0 can match only there, so this tests for
        // a prefix. The rest of the text is left open.
        EXPECT_EQ(out.error->rfind(c.error_start, 0), 0u) << *out.error;
    }
}

TEST(ShellCommandRegistry, AsyncBodiesAnswerOnceFromAnotherThread) {
    testing::FakeApp app;
    CommandRegistry registry;
    // The body returns without an answer; the copy of reply held by the thread delivers it later.
    registry.add_async({"fetch_remote_firmware_manifest", CommandMode::Task}, [](CommandContext& ctx, Reply reply) {
        auto url = ctx.args().required<std::string>("url");
        // Both are captured by copy, because the thread is detached and the body's locals are gone
        // once it returns.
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
    // The key b appears twice here, but in two different objects. Only a repeat within one object
    // counts.
    EXPECT_NO_THROW(parse_command_arguments("x", R"({"a":{"b":1},"c":{"b":2}})"));
    EXPECT_THROW(parse_command_arguments("x", "[1,2]"), CommandError);
    EXPECT_THROW(parse_command_arguments("x", "{"), CommandError);
    // Found by the argument reader's fuzz target: a number beyond a double.
    EXPECT_THROW(parse_command_arguments("x", R"({"a":1e999})"), CommandError);
    // An empty text stands for a call without arguments and gives an empty object, unlike the
    // unfinished "{" above.
    EXPECT_EQ(parse_command_arguments("x", ""), Json::object());
    try {
        parse_command_arguments("write_data", R"({"data":[1],"data":[2]})");
    } catch (const CommandError& e) {
        EXPECT_STREQ(e.what(), "invalid arguments for command write_data: duplicate key data");
    }
}

TEST(ShellArguments, ARepeatedKeyIsFoundAtItsOwnLevelWhateverClosedBeforeIt) {
    struct Case {
        const char* body;
        const char* duplicate;  // nullptr: accepted
    };
    // In the first row the inner object closes before "a" comes again, so the reader has to return
    // to the keys it had seen at the outer level. In {"a":{"b":{"c":1}},"b":2} one b sits inside a
    // and the other beside it, so nothing is repeated. Objects in the same list have separate keys
    // too.
    const Case cases[] = {
        {R"({"a":{"b":1},"a":2})", "a"},         {R"({"a":[{"b":1},{"c":[{"d":1}]}],"a":2})", "a"},
        {R"({"a":{"b":{"c":1},"b":2}})", "b"},   {R"({"a":{"b":{"c":1}},"b":2})", nullptr},
        {R"({"a":[{"k":1},{"k":2}]})", nullptr},
    };
    for (const auto& c : cases) {
        if (!c.duplicate) {
            EXPECT_NO_THROW(parse_command_arguments("x", c.body)) << c.body;
            continue;
        }
        try {
            parse_command_arguments("x", c.body);
            ADD_FAILURE() << "accepted " << c.body;
        } catch (const CommandError& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("invalid arguments for command x: duplicate key ") + c.duplicate)
                << c.body;
        }
    }
}

TEST(ShellArguments, IntegersOutsideTheTargetTypeAreRefusedWithTheirValue) {
    const Json obj = Json::parse(
        R"({"minus1":-1,"min64":-9223372036854775808,"max64":18446744073709551615,"two32":4294967296,"zero":0})");
    Args args("x", obj);
    struct Case {
        const char* key;
        // The target type is a template argument and differs from row to row, so each row brings
        // its own read as a function.
        std::function<void()> read;
        const char* refusal;  // nullptr: read succeeds
    };
    // Each refused integer lies outside its target: 4294967296 is one more than a std::uint32_t
    // holds, and 18446744073709551615 fits std::uint64_t but not std::int64_t. Asking for a list
    // checks the shape first, so -1 is reported there as no list and not as out of range.
    const Case cases[] = {
        {"minus1", [&] { args.required<std::uint64_t>("minus1"); }, "integer -1 is out of range"},
        {"min64", [&] { args.required<std::uint64_t>("min64"); }, "integer -9223372036854775808 is out of range"},
        {"minus1", [&] { args.required<std::vector<std::uint64_t>>("minus1"); }, "expected a list, found an integer"},
        {"two32", [&] { args.required<std::uint32_t>("two32"); }, "integer 4294967296 is out of range"},
        {"max64", [&] { args.required<std::int64_t>("max64"); }, "integer 18446744073709551615 is out of range"},
        {"max64", [&] { EXPECT_EQ(args.required<std::uint64_t>("max64"), UINT64_MAX); }, nullptr},
        {"zero", [&] { EXPECT_EQ(args.required<std::uint64_t>("zero"), 0u); }, nullptr},
    };
    for (const auto& c : cases) {
        if (!c.refusal) {
            EXPECT_NO_THROW(c.read()) << c.key;
            continue;
        }
        try {
            c.read();
            ADD_FAILURE() << "accepted " << c.key;
        } catch (const CommandError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("invalid argument ") + c.key + " for command x: " + c.refusal);
        }
    }
    // List items are counted from 0, so the -1 in [1,-1] is item 1.
    const Json list = Json::parse(R"({"ids":[1,-1]})");
    try {
        Args("x", list).required<std::vector<std::uint64_t>>("ids");
        ADD_FAILURE() << "accepted a negative list item";
    } catch (const CommandError& e) {
        EXPECT_STREQ(e.what(), "invalid argument ids for command x: item 1: integer -1 is out of range");
    }
}

// Nesting of `depth` levels: {"a":[{"a":[... 1 ...]}]} alternating objects and lists.
std::string nested_body(std::size_t depth) {
    std::string open, close;
    for (std::size_t i = 0; i < depth; ++i) {
        open += i % 2 == 0 ? "{\"a\":" : "[";
        // Closers go in at the front so that they mirror the openers. A depth of 3 gives
        // {"a":[{"a":1}]}.
        close.insert(0, i % 2 == 0 ? "}" : "]");
    }
    return open + "1" + close;
}

TEST(ShellArguments, NestingBeyondTheLimitIsRefusedBeforeParsing) {
    // The limit itself is still accepted; the first refused depth is one more.
    EXPECT_NO_THROW(parse_command_arguments("x", nested_body(kMaxJsonDepth)));
    // One level too many, and a depth at which a recursive parser could run out of stack. Both
    // must end in the same ordinary error.
    for (std::size_t depth : {kMaxJsonDepth + 1, std::size_t{100'000}}) {
        try {
            parse_command_arguments("x", nested_body(depth));
            ADD_FAILURE() << depth << " levels were accepted";
        } catch (const CommandError& e) {
            EXPECT_STREQ(e.what(), "invalid arguments for command x: JSON nests deeper than 256 levels");
        }
    }
}

TEST(ShellJson, DepthScanCountsOnlyBracketsOutsideStrings) {
    // The scan checks no syntax, only depth. Sibling lists fall back to the outer level, so
    // "[1],[2]" stays at 1. An escaped quote keeps the string open, while an escaped backslash
    // before a quote lets it end, so the lists after it count and reach depth 3. Closers with
    // nothing open must not take the depth below zero, or the two openers that follow them would
    // pass a limit of 1.
    const struct {
        std::string text;
        std::size_t limit;
        bool within;
    } cases[] = {
        {"1", 0, true},
        {"[]", 0, false},
        {"[]", 1, true},
        {"[[]]", 1, false},
        {"[[],[]]", 1, false},
        {"[1],[2]", 1, true},
        {R"(["[[[[", "{{{{"])", 1, true},
        {R"(["\"[[[["])", 1, true},
        {R"(["\\", [[]]])", 2, false},
        {"]]]][[", 1, false},
        {"]]]][", 1, true},
    };
    for (const auto& c : cases) EXPECT_EQ(json_depth_within(c.text, c.limit), c.within) << c.text;
}

TEST(ShellArguments, BytesMustBeIntegersFromZeroTo255) {
    // 0 and 255 are both allowed. In "big" the first item is valid, yet the 256 after it refuses
    // the whole list.
    Json obj = {{"ok", {0, 1, 255}}, {"big", {1, 256}}, {"neg", {-1}}, {"frac", {1.5}}};
    Args args("write_data", obj);
    EXPECT_EQ(args.required<Args::Bytes>("ok"), (Args::Bytes{0, 1, 255}));
    EXPECT_THROW(args.required<Args::Bytes>("big"), CommandError);
    EXPECT_THROW(args.required<Args::Bytes>("neg"), CommandError);
    EXPECT_THROW(args.required<Args::Bytes>("frac"), CommandError);
}

}  // namespace
}  // namespace zuno

namespace zuno {
namespace {

TEST(ShellCommandCatalogue, ArgumentShapesAreCheckedBeforeAnyBodyRuns) {
    testing::FakeApp app;
    CommandRegistry registry;
    std::atomic<int> runs{0};
    // Reads no arguments, so a refusal can come only from the declared shapes and not from a read
    // in the body.
    auto body = [&](CommandContext&) -> std::variant<Json, Bytes> {
        ++runs;
        return Json();
    };
    // The application's own declarations, with a counting body.
    const CommandRegistry all = testing::all_commands();
    // Both names must exist among the application's commands, as the result of find is
    // dereferenced at once.
    registry.add(*all.find("run_sweep_measurement"), body);
    registry.add(*all.find("connect_ble"), body);
    registry.add({"ai_http_stream", CommandMode::Task, "args:object onEvent:channel"}, body);
    // Takes base by value, so the shared sweep object stays unchanged between rows. update
    // overwrites a key that is already there, such as lengthSamples, and adds one that is not.
    auto with = [](Json base, const Json& extra) {
        base.update(extra);
        return base;
    };
    const Json sweep = {{"operationId", "op"},    {"startFreq", 20},  {"endFreq", 20000.0},
                        {"lengthSamples", 48000}, {"levelDbfs", -12}, {"averages", 1}};
    struct Case {
        const char* name;
        Json args;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {"run_sweep_measurement", sweep, nullptr},
        {"run_sweep_measurement", with(sweep, {{"micChannels", {0, 1}}, {"loopbackChannel", nullptr}}), nullptr},
        {"run_sweep_measurement", with(sweep, {{"lengthSamples", 4.5}}),
         "invalid argument lengthSamples for command run_sweep_measurement: expected an integer, found a number"},
        {"run_sweep_measurement", with(sweep, {{"micChannels", {0, "1"}}}),
         "invalid argument micChannels for command run_sweep_measurement: item 1: expected an integer, found a string"},
        {"run_sweep_measurement", Json{{"operationId", "op"}},
         "command run_sweep_measurement is missing the required key startFreq"},
        {"connect_ble", Json{{"deviceId", "AA"}}, nullptr},
        {"connect_ble", Json{{"deviceId", "AA"}, {"rxCharacteristicUuid", 5}},
         "invalid argument rxCharacteristicUuid for command connect_ble: expected a string, found an integer"},
        {"ai_http_stream", Json{{"args", Json::object()}, {"onEvent", "__CHANNEL__:3"}}, nullptr},
        {"ai_http_stream", Json{{"args", Json::array()}, {"onEvent", "__CHANNEL__:3"}},
         "invalid argument args for command ai_http_stream: expected an object"},
    };
    int expected_runs = 0;
    for (const auto& c : cases) {
        auto out = call(registry, app, make_call(c.name, c.args));
        if (c.error) {
            EXPECT_EQ(out.error.value_or("<accepted>"), c.error) << c.args.dump();
        } else {
            EXPECT_FALSE(out.error) << *out.error;
            ++expected_runs;
        }
    }
    // Four of the nine rows are accepted, and each of those ran the body once. A higher count
    // would mean that a refused call got through to it.
    EXPECT_EQ(runs.load(), expected_runs);
}

}  // namespace
}  // namespace zuno
