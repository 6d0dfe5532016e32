/*
 * Decodes Base64, reads minisign public keys and signatures out of it, and checks an archive on
 * disk against them with OpenSSL. The two parse functions turn text into fixed-size fields, and
 * verify_file takes the results and tests key id, trusted comment, file content and version in
 * that order. Refusals are thrown as UpdateError, while decode_base64 returns an empty optional
 * that the parsers turn into an error. No state is kept between calls.
 */
#include "updater/signature.h"

#include <openssl/evp.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace zuno::updater {

namespace {

// A character's position is its six-bit value, 'A' being 0 and '/' 63. sextet searches the string
// to decode and encode_base64 indexes it to encode, so its order must not change.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
    const auto pos = kAlphabet.find(c);
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

// A final line without a newline still counts, and a trailing newline adds no empty line:
// "a\r\nb\n" gives "a" and "b". The carriage return has to go because decode_base64 would refuse
// it.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

struct PkeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Expects 64 readable bytes at sig. A failed setup throws, whereas a signature that does not match
// returns false, so callers can word their own refusal. The digest argument stays null because
// Ed25519 does its own hashing, and OpenSSL takes the message for it in one piece.
bool ed25519_verify(const std::array<std::uint8_t, 32>& key, const std::uint8_t* sig, const std::uint8_t* msg,
                    std::size_t len) {
    std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx) throw UpdateError("the signature check could not be prepared");
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        throw UpdateError("the signature check could not be prepared");
    }
    return EVP_DigestVerify(ctx.get(), sig, 64, msg, len) == 1;
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw UpdateError("the downloaded update cannot be read");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Hashes the archive in pieces of 64 KiB, so a prehashed signature never needs the whole file in
// memory, unlike read_file.
std::vector<std::uint8_t> blake2b512_of_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!in || !ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1) {
        throw UpdateError("the downloaded update cannot be read");
    }
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and sets the stream's fail state, yet its bytes
        // still belong to the hash. That is why gcount decides here and not the stream.
        if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    std::vector<std::uint8_t> digest(64);
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), digest.data(), &len);
    return digest;
}

// Prints the id from its last byte to its first, as a little-endian number: bytes 01 02 03 04 05
// 06 07 08 give "0807060504030201".
std::string hex(const std::array<std::uint8_t, 8>& id) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (auto it = id.rbegin(); it != id.rend(); ++it) {
        s += digits[*it >> 4];
        s += digits[*it & 15];
    }
    return s;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    std::size_t pads = 0;
    while (pads < text.size() && text[text.size() - 1 - pads] == '=') ++pads;
    // At most two padding characters, and only to complete the last group.
    if (pads > 2 || (pads > 0 && text.size() % 4 != 0)) return std::nullopt;
    text.remove_suffix(pads);
    // One character left over carries six bits, too few for a byte, so no input can encode to such
    // a length.
    if (text.size() % 4 == 1) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() * 3 / 4);
    // acc collects six bits per character and bits counts those not yet written out. "TQ==" gives
    // 19 and 16, so acc is 1232 with 12 bits; 1232 >> 4 is 77, the letter M, and the four bits
    // left are zero. "TR==" leaves a 1 there and is refused. Older bits shifted out at the top of
    // acc were already written.
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const int v = sextet(c);
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xff));
        }
    }
    // The bits left over must be zero (one canonical text per byte string).
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

std::string encode_base64(const std::vector<std::uint8_t>& bytes, bool pad) {
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for fewer than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
    }
    // One remaining byte gives two characters and two pads, two bytes give three characters and
    // one pad. The single byte 77 becomes "TQ==".
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        std::uint32_t v = bytes[i] << 16;
        if (rest == 2) v |= bytes[i + 1] << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        if (rest == 2) out += kAlphabet[(v >> 6) & 63];
        if (pad) out.append(rest == 2 ? 1 : 2, '=');
    }
    return out;
}

PublicKey PublicKey::parse(std::string_view base64_text) {
    const auto text = decode_base64(base64_text);
    if (!text) throw UpdateError("the update public key is not Base64");
    const auto lines = lines_of(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    if (lines.size() < 2 || lines[0].rfind("untrusted comment:", 0) != 0) {
        throw UpdateError("the update public key is not a minisign public key");
    }
    const auto raw = decode_base64(lines[1]);
    // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key. The exact size must
    // be settled before the copies below read at offsets 2 and 10.
    if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
        throw UpdateError("the update public key is not an Ed25519 minisign key");
    }
    PublicKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
}

Signature Signature::parse(std::string_view base64_text) {
    const auto text = decode_base64(base64_text);
    if (!text) throw UpdateError("the update signature is not Base64");
    const auto lines = lines_of(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    constexpr std::string_view kTrusted = "trusted comment: ";
    if (lines.size() < 4 || lines[0].rfind("untrusted comment:", 0) != 0 || lines[2].rfind(kTrusted, 0) != 0) {
        throw UpdateError("the update signature is not a minisign signature");
    }
    const auto raw = decode_base64(lines[1]);
    const auto global = decode_base64(lines[3]);
    // 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature. Both sizes are
    // checked here so that the fixed-length copies below stay within the decoded data.
    if (!raw || raw->size() != 74 || !global || global->size() != 64) {
        throw UpdateError("the update signature is truncated or malformed");
    }
    Signature sig;
    const std::string algorithm(raw->begin(), raw->begin() + 2);
    if (algorithm == "ED") {
        sig.prehashed = true;
    } else if (algorithm != "Ed") {
        throw UpdateError("the update signature uses an unknown algorithm");
    }
    std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
    std::memcpy(sig.signature.data(), raw->data() + 10, 64);
    // Kept without its prefix, since the global signature covers just the text behind "trusted
    // comment: ".
    sig.trusted_comment = lines[2].substr(kTrusted.size());
    std::memcpy(sig.global_signature.data(), global->data(), 64);
    return sig;
}

// The first matching word wins: "timestamp:1 version:1.2.0" gives "1.2.0". A bare "version:" gives
// an empty string, not an empty optional.
std::optional<std::string> signed_version(const std::string& trusted_comment) {
    std::istringstream words(trusted_comment);
    std::string word;
    while (words >> word) {
        if (word.rfind("version:", 0) == 0) return word.substr(8);
    }
    return std::nullopt;
}

void verify_file(const PublicKey& key, const Signature& signature, const std::filesystem::path& file,
                 const std::string& version) {
    if (signature.key_id != key.key_id) {
        throw UpdateError("the update was signed with another key (key id " + hex(signature.key_id) + ", expected " +
                          hex(key.key_id) + ")");
    }
    // Rebuilds the message of the global signature, the 64 signature bytes followed directly by
    // the comment text. This comes before the version check below, which relies on that comment.
    std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (!ed25519_verify(key.key, signature.global_signature.data(), global.data(), global.size())) {
        throw UpdateError("the update signature's trusted comment does not verify");
    }
    const auto message = signature.prehashed ? blake2b512_of_file(file) : read_file(file);
    if (!ed25519_verify(key.key, signature.signature.data(), message.data(), message.size())) {
        throw UpdateError("the update signature does not match the downloaded archive");
    }
    // Compared as text, not as a parsed version, so "v1.2.0" does not match "1.2.0". This ties a
    // validly signed archive to the release it is offered as.
    const auto named = signed_version(signature.trusted_comment);
    if (!named || *named != version) {
        throw UpdateError("the update signature belongs to version " + (named ? *named : std::string("(none)")) +
                          ", not to " + version);
    }
}

}  // namespace zuno::updater
