/*
 * Keeps one API key per provider in the desktop's secret service through libsecret. Lookup, store
 * and clear find an entry by the same schema and "provider" attribute, so the three calls and the
 * schema must agree. Each call blocks until the service answers, and an error leaves through fail
 * as a SecretStoreError.
 */
#include "ai/secret_store.h"

#include <libsecret/secret.h>

#include <algorithm>

namespace zuno::ai {

namespace {

const SecretSchema* schema() {
    // The null name ends the attribute list. Another schema or attribute name would leave keys
    // already stored unfound.
    static const SecretSchema s = {
        "org.zuno.ControlCenter.AiApiKey",
        SECRET_SCHEMA_NONE,
        {{"provider", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &s;
}

// A D-Bus or connection failure means no usable secret service; the
// service's own texts would tell the user nothing they can act on. A prompt
// the user (or a desktop without one) cancelled leaves the keyring locked.
[[noreturn]] void fail(GError* error) {
    std::string text;
    // Tested first, because a cancel is also in the G_IO_ERROR domain and would otherwise be told
    // as a missing service.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        text = kKeyringLocked;
    } else if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR) {
        text = kNoSecretService;
    } else {
        text = std::string("secret service: ") + error->message;
    }
    // The text is already copied, so the error, which this function owns, can go before the throw.
    g_error_free(error);
    throw SecretStoreError(text);
}

class LibsecretStore : public SecretStore {
public:
    explicit LibsecretStore(std::string application) : application_(std::move(application)) {}

    std::optional<std::string> get(const std::string& provider_id) override {
        GError* error = nullptr;
        gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "provider", provider_id.c_str(), nullptr);
        if (error) fail(error);
        // Null without an error means that no entry exists.
        if (!value) return std::nullopt;
        std::string out(value);
        secret_password_free(value);
        return out;
    }

    void set(const std::string& provider_id, const std::string& key) override {
        GError* error = nullptr;
        // The label is for people looking at the keyring; lookups do not use it.
        const std::string label = application_ + " API key (" + provider_id + ")";
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), key.c_str(), nullptr, &error,
                                   "provider", provider_id.c_str(), nullptr);
        if (error) fail(error);
    }

    void remove(const std::string& provider_id) override {
        GError* error = nullptr;
        // The result is ignored: with no error set, false only means nothing matched.
        secret_password_clear_sync(schema(), nullptr, &error, "provider", provider_id.c_str(), nullptr);
        if (error) fail(error);
    }

private:
    std::string application_;
};

}  // namespace

std::unique_ptr<SecretStore> make_libsecret_store(std::string application) {
    return std::make_unique<LibsecretStore>(std::move(application));
}

bool valid_provider_id(const std::string& id) {
    return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    });
}

}  // namespace zuno::ai
