#pragma once

// Update signatures in the minisign format with Ed25519, checked through
// OpenSSL. The configured public key is the Base64 text of a minisign public
// key file (an untrusted comment line, then Base64 of "Ed", the 8-byte key id
// and the 32-byte key); a signature is the Base64 text of a minisign
// signature file (untrusted comment, Base64 of algorithm, key id and the
// 64-byte signature, the trusted comment, Base64 of the global signature over
// signature and trusted comment). Algorithm "Ed" signs the file itself, "ED"
// its BLAKE2b-512 hash; both are accepted.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zuno::updater {

// A refusal of the updater, with the text the user and the log see.
struct UpdateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Strict Base64 (standard alphabet, padding optional but never misplaced, no
// blanks); nothing when the text is not Base64.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);
std::string encode_base64(const std::vector<std::uint8_t>& bytes, bool pad = true);

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};

    // Reads the configured text; throws UpdateError when it is not such a key.
    static PublicKey parse(std::string_view base64_text);
};

struct Signature {
    bool prehashed = false;  // "ED": the signature covers BLAKE2b-512 of the file
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};

    // Reads a signature as the update description carries it; throws UpdateError.
    static Signature parse(std::string_view base64_text);
};

// The version a trusted comment names ("version:<v>" among its blank-separated
// words), if any.
std::optional<std::string> signed_version(const std::string& trusted_comment);

// Checks the file against the signature and the key: same key id, a valid
// global signature over the trusted comment, a valid signature over the file,
// and a trusted comment that names `version`. Throws UpdateError otherwise.
void verify_file(const PublicKey& key, const Signature& signature, const std::filesystem::path& file,
                 const std::string& version);

}  // namespace zuno::updater
