/*
 * Checks how packed front-end files are served, what identity and main window the application
 * context carries, and which windows may run which operations. The serving tests compress small
 * pages with Brotli into a table, build a provider from its entries, then request paths and
 * compare the bytes, type and policy that come back. Two more tests read the table built into the
 * program instead. The permission tests pass labels, operation names and a flag to plain functions
 * and need no setup.
 */
#include "shell/app_context.h"
#include "shell/asset_provider.h"
#include "shell/permissions.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zuno {
namespace {

// Owns the memory behind a provider. The entries hold raw pointers into these strings, so the
// table has to outlive the provider, and add must not be called once a provider is in use. The
// vectors run in parallel: index i is the same file in paths, compressed and sizes.
struct Table {
    std::vector<std::string> compressed;
    std::vector<std::string> paths;
    std::vector<packed::PackedEntry> entries;

    void add(const std::string& path, const std::string& content) {
        // size works both ways: it tells the encoder how much room the buffer has and comes back
        // as the number of bytes written, to which the buffer is then cut.
        size_t size = BrotliEncoderMaxCompressedSize(content.size()) + 16;
        std::string out(size, '\0');
        BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                              reinterpret_cast<const uint8_t*>(content.data()), &size,
                              reinterpret_cast<uint8_t*>(out.data()));
        out.resize(size);
        compressed.push_back(out);
        paths.push_back(path);
        sizes.push_back(content.size());
    }
    AssetProvider provider(std::vector<const char*> hashes = {}) {
        // Entries are rebuilt on each call, after the last add. Pointers taken earlier could
        // dangle, because a growing vector moves its strings and short strings keep their
        // characters inside the object.
        entries.clear();
        for (size_t i = 0; i < paths.size(); ++i) {
            entries.push_back({paths[i].c_str(), reinterpret_cast<const unsigned char*>(compressed[i].data()),
                               compressed[i].size(), sizes[i]});
        }
        // Moved into a member so that the list lives as long as the table and does not end with
        // this call.
        hash_storage = std::move(hashes);
        return AssetProvider(entries, hash_storage);
    }
    std::vector<size_t> sizes;
    std::vector<const char*> hash_storage;
};

TEST(ShellAssets, ServesEntriesWithFallbacksTypesAndPolicy) {
    Table t;
    t.add("/index.html", "<!doctype html><p>entry</p>");
    t.add("/assets/index-abc.js", "export const x = 1;");
    // The length of 8 is needed because the content starts with a zero byte; built from the bare
    // literal, the string would be empty.
    t.add("/rc/rc_renderer.wasm", std::string("\0asm\1\0\0\0", 8));
    t.add("/docs/index.html", "<!doctype html>docs");
    t.add("/about.html", "<!doctype html>about");
    auto provider = t.provider({"'sha256-AAAA'"});
    const std::string policy = configured_content_security_policy();

    auto root = provider.serve("/", policy);
    auto index = provider.serve("/index.html", policy);
    ASSERT_TRUE(root && index);
    EXPECT_EQ(root->bytes, index->bytes);
    EXPECT_EQ(root->mime_type, "text/html");
    ASSERT_TRUE(root->content_security_policy);
    // The script hash given to the provider must show up inside script-src of the policy sent with
    // the page, or the browser would block the inline script it stands for.
    EXPECT_NE(root->content_security_policy->find("script-src 'self' 'wasm-unsafe-eval' 'sha256-AAAA'"),
              std::string::npos);

    // A query is ignored, "/about" finds "/about.html", a trailing slash finds the folder's index
    // page, and %61 is decoded to "a". An unknown path gets the entry page, and its type follows
    // the file served: "/no/such/file.js" answers as text/html.
    struct Case {
        const char* request;
        const char* served;
        const char* mime;
    } cases[] = {
        {"/assets/index-abc.js", "/assets/index-abc.js", "text/javascript"},
        {"/assets/index-abc.js?v=2", "/assets/index-abc.js", "text/javascript"},
        {"/rc/rc_renderer.wasm", "/rc/rc_renderer.wasm", "application/wasm"},
        {"/about", "/about.html", "text/html"},
        {"/docs/", "/docs/index.html", "text/html"},
        {"/no/such/file.js", "/index.html", "text/html"},
        {"/firmware/display/panel.bin", "/index.html", "text/html"},
        {"/%61bout", "/about.html", "text/html"},
    };
    for (const auto& c : cases) {
        auto a = provider.serve(c.request, policy);
        ASSERT_TRUE(a) << c.request;
        EXPECT_EQ(a->path, c.served) << c.request;
        EXPECT_EQ(a->mime_type, c.mime) << c.request;
        EXPECT_EQ(a->content_security_policy.has_value(), std::string(c.mime) == "text/html") << c.request;
    }
    EXPECT_EQ(provider.serve("/assets/index-abc.js", policy)->bytes, "export const x = 1;");
}

TEST(ShellAssets, WithoutAnEntryPageUnknownPathsFail) {
    Table t;
    t.add("/a.js", "1");
    auto provider = t.provider();
    // The fallback needs an "/index.html" in the table; without one an unknown path gives no
    // asset.
    EXPECT_FALSE(provider.serve("/missing", configured_content_security_policy()));
    EXPECT_TRUE(provider.serve("/a.js", configured_content_security_policy()));
}

TEST(ShellAssets, TheBuildPacksTheWholeFrontEnd) {
    auto provider = AssetProvider::packed();
    // A build without a front end has an empty table, which is a valid setup, so the test is
    // skipped and does not fail.
    if (provider.size() == 0) GTEST_SKIP() << "built without a front end";
    auto index = provider.get("/index.html");
    ASSERT_TRUE(index);
    EXPECT_NE(index->find("id=\"root\""), std::string::npos);
    EXPECT_FALSE(provider.script_hashes().empty());
    for (const auto& h : provider.script_hashes()) {
        // A SHA-256 digest has 32 bytes, which is 44 characters in Base64. The opening quote with
        // "sha256-" adds 8 and the closing quote 1, which makes 53.
        EXPECT_EQ(h.size(), 53u) << h;
        EXPECT_EQ(h.rfind("'sha256-", 0), 0u);
    }
}

TEST(ShellAssets, TheApplicationTableHoldsNoTestPages) {
    // The test pages of the end-to-end build (tests/e2e/assets) are never packed into the application.
    std::vector<std::string> test_pages;
    for (const auto& e : packed::entries()) {
        if (e.path && std::string_view(e.path).starts_with("/probe/")) test_pages.emplace_back(e.path);
    }
    // Comparing with an empty list, and not just its size, makes a failure print the paths that
    // slipped in.
    EXPECT_EQ(test_pages, std::vector<std::string>{});
    // get must come back empty even in a build that has an entry page, where serve would answer
    // with that page.
    EXPECT_FALSE(AssetProvider::packed().get("/probe/blank.html"));
}

TEST(ShellAppContext, IdentityWindowAndPolicy) {
    auto ctx = build_context(AssetProvider());
    EXPECT_EQ(ctx.product_name, "ZUNO Zudevar Azizur");
    EXPECT_EQ(ctx.version, "26.10.2");
    // The three numbers must agree with the version string above, so a version change touches all
    // four expectations.
    EXPECT_EQ(ctx.version_major, 26);
    EXPECT_EQ(ctx.version_minor, 10);
    EXPECT_EQ(ctx.version_patch, 2);
    ASSERT_EQ(ctx.windows.size(), 1u);
    const auto& main = ctx.windows[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.page, "index.html");
    EXPECT_EQ(main.title, "ZUNO Zudevar Azizur");
    EXPECT_EQ(main.width, 700);
    EXPECT_EQ(main.height, 600);
    EXPECT_EQ(main.min_width, 500);
    EXPECT_EQ(main.min_height, 500);
    EXPECT_TRUE(main.centered);
    EXPECT_FALSE(main.file_drop_handled_by_shell);
    EXPECT_EQ(ctx.package.package_name, "zuno-control-center");
    EXPECT_EQ(ctx.content_security_policy.rfind("default-src 'self' ipc: http://ipc.localhost; ", 0), 0u);
}

TEST(ShellPermissions, WindowPatternsAndAdmittedOperations) {
    // "main", "debug" and "factory-test" match as whole labels, so "mainx" is refused. "session-"
    // and "tool-" are prefixes anchored at the start: nothing needs to follow the dash, but
    // "session", "tools-rta" and "xsession-1" do not match.
    struct Case {
        const char* label;
        bool granted;
    } labels[] = {{"main", true},          {"debug", true},    {"factory-test", true}, {"session-", true},
                  {"session-k2x-1", true}, {"tool-rta", true}, {"session", false},     {"tools-rta", false},
                  {"mainx", false},        {"", false},        {"xsession-1", false}};
    for (const auto& c : labels) EXPECT_EQ(capability_grants_window(c.label), c.granted) << c.label;

    // Both the label and the operation must be admitted, and the operation by its full name:
    // "window|toggle_maximize" passes while "window|maximize" does not. For application commands
    // the flag alone decides.
    EXPECT_EQ(admit_shell_operation("window|set_size", "session-1", true), Admission::Allowed);
    EXPECT_EQ(admit_shell_operation("window|set_size", "session", true), Admission::Refused);
    EXPECT_EQ(admit_shell_operation("window|set_size", "tools-x", true), Admission::Refused);
    EXPECT_EQ(admit_shell_operation("window|toggle_maximize", "main", true), Admission::Allowed);
    EXPECT_EQ(admit_shell_operation("window|maximize", "main", true), Admission::Refused);
    EXPECT_EQ(admit_shell_operation("log|log", "main", true), Admission::Refused);
    EXPECT_EQ(admit_shell_operation("window|show", "main", false), Admission::Refused);
    EXPECT_EQ(admit_app_command(true), Admission::Allowed);
    EXPECT_EQ(admit_app_command(false), Admission::Refused);
}

}  // namespace
}  // namespace zuno
