#pragma once

#include "shell/packed_assets.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zuno {

// An asset as served to a web view.
struct ServedAsset {
    std::string path;                                    // the table path that was served, "/index.html"
    std::string mime_type;                               // "text/javascript", "application/wasm", ...
    std::string bytes;                                   // decompressed content
    std::optional<std::string> content_security_policy;  // set for HTML pages
};

// The packed front end: compressed entries by path, looked up in constant time
// and decompressed on every request.
class AssetProvider {
public:
    AssetProvider() = default;
    AssetProvider(std::span<const packed::PackedEntry> entries, std::span<const char* const> script_hashes);

    // The table compiled into this binary (the asset library it links).
    static AssetProvider packed();

    // Answers a request path of the app origin ("/", "/index.html", "/assets/x.js?v=1"),
    // with the fallbacks: path, path + ".html", path + "/index.html", "index.html".
    // base_policy is the configured policy; HTML answers get it with the script hashes.
    std::optional<ServedAsset> serve(std::string_view request_path, std::string_view base_policy) const;

    // Decompressed bytes of one exact table path, or nothing.
    std::optional<std::string> get(std::string_view path) const;

    const std::vector<std::string>& script_hashes() const { return script_hashes_; }
    std::size_t size() const { return entries_.size(); }

    static std::string mime_type_for(std::string_view path, std::string_view content);
    // The policy with the script hashes added to its script-src directive.
    std::string policy_for_page(std::string_view base_policy) const;

private:
    std::unordered_map<std::string, packed::PackedEntry> entries_;
    std::vector<std::string> script_hashes_;
};

// Percent-decodes a URL path; malformed escapes are kept as written.
std::string percent_decode(std::string_view text);

}  // namespace zuno
