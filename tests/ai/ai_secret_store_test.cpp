// The API-key store: through a real secret service (GNOME Keyring on a
// private session bus, see with_keyring.sh and its ctest entry) and without one.

#include "ai/install.h"
#include "ai/secret_store.h"
#include "support/command_call.h"
#include "support/fake_app.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zuno {
namespace {

struct KeyCommands {
    testing::FakeApp app;
    CommandRegistry commands;
    ReleaseSteps release;
    KeyCommands() {
        install_ai(commands, release);
        app.states().manage(std::make_shared<AiKeyStore>(AiKeyStore{ai::make_libsecret_store("ZUNO test")}));
        app.add_window("main");
    }
    testing::CommandAnswer set(const std::string& provider, const std::string& key) {
        return testing::call_command(commands, app, "ai_api_key_set", {{"providerId", provider}, {"apiKey", key}});
    }
    testing::CommandAnswer get(const std::string& provider) {
        return testing::call_command(commands, app, "ai_api_key_get", {{"providerId", provider}});
    }
};

TEST(AiSecretStoreKeyring, StoresReadsAndRemovesKeysPerProvider) {
    if (!std::getenv("ZUNO_TEST_KEYRING")) GTEST_SKIP() << "runs under with_keyring.sh (ctest AiSecretStore.keyring)";
    KeyCommands keys;
    ASSERT_FALSE(keys.set("anthropic-api", "sk-ant-one").error);
    ASSERT_FALSE(keys.set("openrouter", "sk-or-two").error);
    EXPECT_EQ(keys.get("anthropic-api").value, "sk-ant-one");
    EXPECT_EQ(keys.get("openrouter").value, "sk-or-two");
    ASSERT_FALSE(keys.set("anthropic-api", "sk-ant-three").error);  // replaces
    EXPECT_EQ(keys.get("anthropic-api").value, "sk-ant-three");
    ASSERT_FALSE(keys.set("anthropic-api", "").error);  // empty removes
    EXPECT_EQ(keys.get("anthropic-api").value, nullptr);
    EXPECT_EQ(keys.get("openrouter").value, "sk-or-two");
    // A second store object (a restart) reads what the first wrote.
    EXPECT_EQ(ai::make_libsecret_store("ZUNO test")->get("openrouter"), "sk-or-two");
}

TEST(AiSecretStore, WithoutSecretServiceEveryOperationSaysSo) {
    // A session bus address where nothing listens: no secret service.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zuno-test-bus", 1);
    KeyCommands keys;
    for (const auto& answer : {keys.set("openrouter", "sk"), keys.get("openrouter"), keys.set("openrouter", "")}) {
        ASSERT_TRUE(answer.error);
        EXPECT_EQ(*answer.error, ai::kNoSecretService);
    }
}

TEST(AiSecretStore, RefusesProviderIdsThatAreNoNames) {
    KeyCommands keys;
    for (const char* id : {"", "Anthropic", "a b", "../x"}) {
        auto answer = keys.get(id);
        ASSERT_TRUE(answer.error) << id;
        EXPECT_NE(answer.error->find("not a provider id"), std::string::npos) << *answer.error;
    }
}

}  // namespace
}  // namespace zuno
