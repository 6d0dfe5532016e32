// The HTTP stream relay against a loopback server: streamed pieces, UTF-8
// split across pieces, error statuses, cancel while the server is silent, the
// silence limit, and the refusal of addresses that are no provider's.

#include "ai/agent_state.h"
#include "ai/http_relay.h"
#include "ai/install.h"
#include "base/utf8.h"
#include "support/command_call.h"
#include "support/fake_app.h"
#include "support/loopback_http_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace zuno {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::LoopbackHttpServer;

struct Relay {
    testing::FakeApp app;
    CommandRegistry commands;
    ReleaseSteps release;
    std::shared_ptr<AiAgentState> state;

    explicit Relay(const LoopbackHttpServer& server, ai::HttpLimits limits = {})
        : Relay(ai::OriginPolicy(ai::OriginPolicy::provider_origins(),
                                 ai::OriginPolicy::loopback_origin(server.url("/"))),
                limits) {}
    Relay(ai::OriginPolicy origins, ai::HttpLimits limits) {
        install_ai(commands, release);
        AiTimings timings;
        timings.http = limits;
        state = std::make_shared<AiAgentState>("http://127.0.0.1:7337/mcp", std::move(origins), timings);
        app.states().manage(state);
        app.add_window("main");
    }

    std::future<testing::CommandAnswer> stream(Json args) {
        CommandCall call;
        call.name = "ai_http_stream";
        call.args = Json{{"args", std::move(args)}, {"onEvent", "__CHANNEL__:7"}};
        call.caller = *app.window_ref("main");
        return std::async(std::launch::async, [this, call] {
            return testing::dispatch_and_wait(commands, app, call, std::chrono::seconds(60));
        });
    }

    std::vector<Json> messages() const {
        std::vector<Json> out;
        for (auto& [id, m] : app.channel_messages("main")) out.push_back(m);
        return out;
    }
    std::string chunks() const {
        std::string out;
        for (const auto& m : messages()) {
            if (m["kind"] == "chunk") out += m["text"].get<std::string>();
        }
        return out;
    }
};

Json request(const LoopbackHttpServer& server, Json extra = Json::object()) {
    Json args{{"requestId", "h1"},
              {"url", server.url("/v1/messages")},
              {"headers", {{"content-type", "application/json"}}},
              {"body", "{}"}};
    args.update(extra);
    return args;
}

TEST(AiHttpRelay, StreamsPiecesAndKeepsCharactersSplitAcrossThemWhole) {
    // Every byte is its own write: each multi-byte character is split between pieces.
    const std::string sse = "data: {\"text\":\"Grüße — 🎚️\"}\n\ndata: [DONE]\n\n";
    LoopbackHttpServer server([&](const HttpRequest&) {
        HttpResponse r = HttpResponse::text(sse, "text/event-stream");
        r.framing = HttpResponse::Framing::Chunked;
        r.piece_size = 1;
        r.piece_pause = std::chrono::milliseconds(1);
        return r;
    });
    Relay relay(server);
    auto answer = relay.stream(request(server)).get();
    ASSERT_FALSE(answer.error) << *answer.error;
    EXPECT_EQ(relay.chunks(), sse);
    EXPECT_GT(relay.messages().size(), 3u);
    EXPECT_EQ(relay.messages().back(), Json::parse(R"({"kind":"done","ok":true,"code":200})"));
    EXPECT_EQ(relay.state->running_streams(), 0u);
}

TEST(AiHttpRelay, StreamDecoderCarriesIncompleteSequencesAndReplacesInvalidOnes) {
    utf8::StreamDecoder d;
    EXPECT_EQ(d.feed("a\xC3"), "a");
    EXPECT_EQ(d.feed("\xBC\xF0\x9F"), "ü");
    EXPECT_EQ(d.feed("\x8E\x9A"), "🎚");
    EXPECT_EQ(d.feed("\xFF"
                     "b"),
              "\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(d.feed("\xE2\x80"), "");
    EXPECT_EQ(d.finish(), "\xEF\xBF\xBD");
}

TEST(AiHttpRelay, MethodsAndHeaders) {
    LoopbackHttpServer server([](const HttpRequest&) { return HttpResponse::text("ok"); });
    Relay relay(server);
    const std::pair<Json, const char*> cases[] = {
        {Json::object(), "POST"}, {Json{{"method", "GET"}}, "GET"}, {Json{{"method", "GE T"}}, "POST"}};
    for (const auto& [extra, method] : cases) {
        Json args = request(server, extra);
        args["headers"] = {{"x-api-key", "k1"}, {"x-bad", "a\nb"}, {"X-Api-Key", "k2"}};
        ASSERT_FALSE(relay.stream(args).get().error);
        const auto seen = server.requests().back();
        EXPECT_EQ(seen.method, method);
        EXPECT_EQ(seen.headers.count("x-bad"), 0u);
        ASSERT_EQ(seen.headers.count("x-api-key"), 1u);
    }
    EXPECT_THAT(ai::effective_headers({{"a", "1"}, {"A", "2"}, {"b c", "3"}, {"d", "\x7f"}}),
                ElementsAre(std::pair<std::string, std::string>("A", "2")));
}

TEST(AiHttpRelay, ErrorStatusSendsTheWholeBodyThenDone) {
    const std::string body = R"({"error":{"message":"invalid x-api-key"}})";
    LoopbackHttpServer server([&](const HttpRequest&) {
        HttpResponse r = HttpResponse::text(body, "application/json");
        r.status = 401;
        r.piece_size = 5;
        return r;
    });
    Relay relay(server);
    auto answer = relay.stream(request(server)).get();
    ASSERT_FALSE(answer.error);
    EXPECT_THAT(relay.messages(), ElementsAre(Json{{"kind", "chunk"}, {"text", body}},
                                              Json::parse(R"({"kind":"done","ok":false,"code":401})")));
}

TEST(AiHttpRelay, UnreachableAddressFailsTheCommand) {
    std::string url;
    {
        LoopbackHttpServer closed([](const HttpRequest&) { return HttpResponse::text(""); });
        url = closed.url("/v1");
    }  // nothing listens there any more
    Relay relay(ai::OriginPolicy({}, ai::OriginPolicy::loopback_origin(url)), {});
    auto answer = relay.stream(Json{{"requestId", "u"}, {"url", url}, {"headers", Json::object()}, {"body", ""}}).get();
    ASSERT_TRUE(answer.error);
    EXPECT_THAT(*answer.error, ::testing::StartsWith("request failed: "));
    EXPECT_TRUE(relay.messages().empty());
}

TEST(AiHttpRelay, RefusesAddressesThatAreNoConfiguredProvider) {
    LoopbackHttpServer server([](const HttpRequest&) { return HttpResponse::text("ok"); });
    Relay relay(ai::OriginPolicy(ai::OriginPolicy::provider_origins(), std::nullopt), {});
    const char* refused[] = {"https://evil.example/v1/messages", "http://api.anthropic.com/v1/messages",
                             "https://user@api.anthropic.com/v1", "file:///etc/passwd", "not a url"};
    for (const char* url : refused) {
        auto answer =
            relay.stream(Json{{"requestId", "x"}, {"url", url}, {"headers", Json::object()}, {"body", ""}}).get();
        ASSERT_TRUE(answer.error) << url;
        EXPECT_THAT(*answer.error, HasSubstr("request refused")) << url;
    }
    // The loopback server is not configured here either.
    auto local = relay.stream(request(server)).get();
    ASSERT_TRUE(local.error);
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_TRUE(relay.messages().empty());

    const auto& policy = relay.state->origins();
    EXPECT_FALSE(policy.check("https://api.anthropic.com/v1/messages"));
    EXPECT_FALSE(policy.check("https://OpenRouter.ai:443/api/v1/chat/completions"));
    EXPECT_EQ(ai::OriginPolicy::loopback_origin("http://10.0.0.1:80"), std::nullopt);
    EXPECT_EQ(ai::OriginPolicy::loopback_origin("http://[::1]:8080/x"), "http://[::1]:8080");
}

TEST(AiHttpRelay, CancelIsSeenWhileTheServerIsSilent) {
    LoopbackHttpServer server([](const HttpRequest&) {
        HttpResponse r = HttpResponse::text("data: first\n\n", "text/event-stream");
        r.framing = HttpResponse::Framing::UntilClose;
        r.piece_size = 13;
        r.piece_pause = std::chrono::seconds(30);  // then silence
        r.body = "data: first\n\ndata: never\n\n";
        return r;
    });
    Relay relay(server);
    auto pending = relay.stream(request(server));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (relay.chunks().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(relay.chunks(), "data: first\n\n");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(testing::call_command(relay.commands, relay.app, "ai_http_cancel", {{"requestId", "h1"}}).error);
    EXPECT_FALSE(testing::call_command(relay.commands, relay.app, "ai_http_cancel", {{"requestId", "nope"}}).error);
    auto answer = pending.get();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_FALSE(answer.error);
    EXPECT_EQ(relay.messages().back(), Json::parse(R"({"kind":"done","ok":true,"code":200})"));
    EXPECT_EQ(relay.chunks(), "data: first\n\n");
    server.stop();
}

TEST(AiHttpRelay, SilentServerHitsTheTimeLimit) {
    LoopbackHttpServer server([](const HttpRequest&) {
        HttpResponse r = HttpResponse::text("data: late\n\n", "text/event-stream");
        r.body_delay = std::chrono::seconds(30);
        r.framing = HttpResponse::Framing::Chunked;
        return r;
    });
    ai::HttpLimits limits;
    limits.idle = std::chrono::milliseconds(1000);
    Relay relay(ai::OriginPolicy({}, ai::OriginPolicy::loopback_origin(server.url(""))), limits);
    const auto start = std::chrono::steady_clock::now();
    auto answer = relay.stream(request(server)).get();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    ASSERT_FALSE(answer.error) << *answer.error;
    const auto messages = relay.messages();
    ASSERT_EQ(messages.size(), 2u) << Json(messages).dump();
    EXPECT_EQ(messages[0]["kind"], "stderr");
    EXPECT_THAT(messages[0]["text"].get<std::string>(), ::testing::StartsWith("stream error: "));
    EXPECT_EQ(messages[1], Json::parse(R"({"kind":"done","ok":true,"code":200})"));
    server.stop();
}

TEST(AiHttpRelay, ClosingTheWindowCancelsItsStream) {
    LoopbackHttpServer server([](const HttpRequest&) {
        HttpResponse r = HttpResponse::text("data: a\n\n", "text/event-stream");
        r.body_delay = std::chrono::seconds(30);
        r.framing = HttpResponse::Framing::Chunked;
        return r;
    });
    Relay relay(server);
    auto pending = relay.stream(request(server));
    while (relay.state->running_streams() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const WindowRef window = *relay.app.window_ref("main");
    relay.app.remove_window("main");
    for (const auto& step : relay.release.ordered()) step.run(relay.app, window);
    EXPECT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(relay.state->running_streams(), 0u);
    server.stop();
}

}  // namespace
}  // namespace zuno
