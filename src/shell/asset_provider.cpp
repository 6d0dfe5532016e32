/*
 * Serves the packed front end from memory. The constructor indexes the entries by path; serve
 * normalizes a request path, tries a list of fallbacks, decompresses the first usable entry
 * through get and labels it with a MIME type. HTML answers also receive the base policy extended
 * with the script hashes. Lookups change no state, and nothing decompressed is cached.
 */
#include "shell/asset_provider.h"

#include <brotli/decode.h>

#include <array>
#include <cctype>

namespace zuno {

// Entries without a path and null hashes are skipped. When two entries share a path, emplace keeps
// the first.
AssetProvider::AssetProvider(std::span<const packed::PackedEntry> entries, std::span<const char* const> script_hashes) {
    for (const auto& e : entries) {
        if (e.path) entries_.emplace(e.path, e);
    }
    for (const char* h : script_hashes) {
        if (h) script_hashes_.emplace_back(h);
    }
}

// Decodes in a single pass: "%41" becomes "A", and "%2541" becomes "%41" without being decoded
// again. An escape needs two hex digits after the percent sign, so "%4" at the end stays as it is.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex(text[i + 1]);
            int lo = hex(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::optional<std::string> AssetProvider::get(std::string_view path) const {
    auto it = entries_.find(std::string(path));
    if (it == entries_.end()) return std::nullopt;
    const auto& e = it->second;
    std::string out(e.original_size, '\0');
    // Holds the buffer's capacity on entry and the number of bytes written on return. Content
    // larger than original_size makes the decoder fail; smaller content is caught by the
    // comparison below.
    size_t decoded = out.size();
    if (BrotliDecoderDecompress(e.size, e.data, &decoded, reinterpret_cast<uint8_t*>(out.data())) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != e.original_size) {
        return std::nullopt;  // an entry that does not decompress counts as missing
    }
    return out;
}

std::string AssetProvider::mime_type_for(std::string_view path, std::string_view content) {
    auto ends = [&](std::string_view ext) {
        if (path.size() < ext.size()) return false;
        for (size_t i = 0; i < ext.size(); ++i) {
            // Only the path is lowered, so the extensions in the table must be written in lower
            // case.
            if (std::tolower(static_cast<unsigned char>(path[path.size() - ext.size() + i])) != ext[i]) return false;
        }
        return true;
    };
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kTypes{{
        {".html", "text/html"},    {".js", "text/javascript"},    {".mjs", "text/javascript"},
        {".css", "text/css"},      {".json", "application/json"}, {".wasm", "application/wasm"},
        {".svg", "image/svg+xml"}, {".png", "image/png"},         {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},   {".gif", "image/gif"},         {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},  {".woff", "font/woff"},        {".ttf", "font/ttf"},
        {".txt", "text/plain"},    {".map", "application/json"},  {".webp", "image/webp"},
        {".mp3", "audio/mpeg"},
    }};
    for (const auto& [ext, type] : kTypes) {
        if (ends(ext)) return std::string(type);
    }
    // Unknown extension: sniff the few formats that matter.
    if (content.rfind("\x89PNG", 0) == 0) return "image/png";
    if (content.rfind("<!doctype html", 0) == 0 || content.rfind("<!DOCTYPE html", 0) == 0) return "text/html";
    // The explicit length is needed because the text starts with a zero byte, where a plain C
    // string would end.
    if (content.rfind(std::string_view("\0asm", 4), 0) == 0) return "application/wasm";
    return "application/octet-stream";
}

// Inserts the hashes at the end of the directive: "script-src 'self'; img-src *" with hash H
// becomes "script-src 'self' H; img-src *". A policy without script-src is returned unchanged.
std::string AssetProvider::policy_for_page(std::string_view base_policy) const {
    std::string policy(base_policy);
    const std::string directive = "script-src";
    auto pos = policy.find(directive);
    if (pos == std::string::npos) return policy;
    auto end = policy.find(';', pos);
    std::string extra;
    for (const auto& h : script_hashes_) extra += " " + h;
    if (end == std::string::npos) {
        policy += extra;
    } else {
        policy.insert(end, extra);
    }
    return policy;
}

std::optional<ServedAsset> AssetProvider::serve(std::string_view request_path, std::string_view base_policy) const {
    std::string_view path = request_path;
    // The query is cut off before decoding, so an escaped "%3F" stays part of the path instead of
    // starting a query.
    if (auto q = path.find_first_of("?#"); q != std::string_view::npos) path = path.substr(0, q);
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::string decoded = percent_decode(path);
    if (!decoded.empty() && decoded.front() == '/') decoded.erase(0, 1);
    if (decoded.empty()) decoded = "index.html";

    // For "/docs/" the order is /docs, /docs.html, /docs/index.html, /index.html. The last one
    // answers unknown paths with the start page.
    const std::array<std::string, 4> candidates{"/" + decoded, "/" + decoded + ".html", "/" + decoded + "/index.html",
                                                "/index.html"};
    for (const auto& candidate : candidates) {
        if (!entries_.count(candidate)) continue;
        auto bytes = get(candidate);
        // An entry that fails to decompress gives way to the next candidate.
        if (!bytes) continue;
        ServedAsset asset;
        asset.path = candidate;
        asset.mime_type = mime_type_for(candidate, *bytes);
        asset.bytes = std::move(*bytes);
        if (candidate.size() >= 5 && candidate.compare(candidate.size() - 5, 5, ".html") == 0) {
            asset.content_security_policy = policy_for_page(base_policy);
        }
        return asset;
    }
    return std::nullopt;
}

}  // namespace zuno
