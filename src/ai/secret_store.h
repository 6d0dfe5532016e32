#pragma once

// The API keys of the assistant's HTTP providers, one entry per provider, in
// the desktop's secret service (Secret Service over D-Bus: GNOME Keyring,
// KWallet). Where none runs, every operation fails with kNoSecretService and
// nothing is written anywhere else.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace zuno::ai {

inline constexpr const char* kNoSecretService =
    "no secret service is running on this desktop, so the API key cannot be stored safely";

inline constexpr const char* kKeyringLocked = "the keyring stayed locked, so the API key was not stored";

class SecretStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The stored key of a provider, if any. Throws SecretStoreError.
    virtual std::optional<std::string> get(const std::string& provider_id) = 0;
    // Stores (replaces) the key; throws SecretStoreError.
    virtual void set(const std::string& provider_id, const std::string& key) = 0;
    // Removes the key (nothing stored is fine); throws SecretStoreError.
    virtual void remove(const std::string& provider_id) = 0;
};

// The store on libsecret; `application` names the entries ("<application> API key (<provider>)").
std::unique_ptr<SecretStore> make_libsecret_store(std::string application);

// Whether a provider id may name an entry: 1 to 64 of a-z, 0-9, "-", "_", ".".
bool valid_provider_id(const std::string& id);

}  // namespace zuno::ai

namespace zuno {

// The managed state holding the application's key store.
struct AiKeyStore {
    std::unique_ptr<ai::SecretStore> store;
};

}  // namespace zuno
