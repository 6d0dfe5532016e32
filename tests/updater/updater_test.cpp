// The updater against a loopback HTTPS server with a certificate and a
// signing key made for the test.
#include "updater/updater.h"
#include "app/composition.h"
#include "desktop/critical_operations.h"
#include "support/fake_app.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"
#include "updater/plugin.h"
#include "updater/signature.h"
#include "updater/version.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fstream>
#include <future>

namespace zuno::updater {
namespace {

namespace fs = std::filesystem;
using testing::HttpResponse;
using testing::LoopbackHttpServer;
using testing::TempDir;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// An Ed25519 key pair in minisign form, made fresh.
struct SigningKey {
    EVP_PKEY* key = nullptr;
    // Random key id, written into both the public key text and the signatures so that the two can
    // be matched.
    std::array<std::uint8_t, 8> id{};

    SigningKey() {
        key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
        RAND_bytes(id.data(), 8);
    }
    ~SigningKey() { EVP_PKEY_free(key); }

    // Ed25519 takes no separate digest and works only in one shot, hence the null digest and the
    // single EVP_DigestSign call in place of update steps.
    std::array<std::uint8_t, 64> sign(const std::vector<std::uint8_t>& message) const {
        std::array<std::uint8_t, 64> sig{};
        std::size_t len = sig.size();
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(ctx, sig.data(), &len, message.data(), message.size());
        EVP_MD_CTX_free(ctx);
        return sig;
    }

    // The configured text: Base64 of the two-line public key file.
    std::string public_key_text() const {
        std::array<std::uint8_t, 32> pk{};
        std::size_t len = pk.size();
        EVP_PKEY_get_raw_public_key(key, pk.data(), &len);
        // The binary key line is 2 marker bytes, 8 id bytes and 32 key bytes: 42 in all, which
        // Base64 turns into 56 characters.
        std::vector<std::uint8_t> raw = bytes_of("Ed");
        raw.insert(raw.end(), id.begin(), id.end());
        raw.insert(raw.end(), pk.begin(), pk.end());
        char hex[17];
        // The id is printed from its last byte to its first, as minisign shows it as a
        // little-endian number; 16 digits and the terminator fill the buffer.
        std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X%02X%02X%02X%02X", id[7], id[6], id[5], id[4], id[3], id[2],
                      id[1], id[0]);
        const std::string file =
            std::string("untrusted comment: minisign public key: ") + hex + "\n" + encode_base64(raw) + "\n";
        return encode_base64(bytes_of(file), false);
    }

    // The description's signature text for `archive`.
    std::string signature_text(const std::vector<std::uint8_t>& archive, const std::string& trusted_comment,
                               bool prehashed = true) const {
        std::vector<std::uint8_t> message = archive;
        // In the prehashed form the signature covers the 64-byte BLAKE2b digest of the archive and
        // the marker is "ED"; in the older form it covers the archive itself and the marker is
        // "Ed".
        if (prehashed) {
            message.assign(64, 0);
            unsigned int n = 0;
            EVP_Digest(archive.data(), archive.size(), message.data(), &n, EVP_blake2b512(), nullptr);
        }
        const auto sig = sign(message);
        std::vector<std::uint8_t> line = bytes_of(prehashed ? "ED" : "Ed");
        line.insert(line.end(), id.begin(), id.end());
        line.insert(line.end(), sig.begin(), sig.end());
        // The second signature covers the first one plus the trusted comment, which ties the
        // version named in that comment to this archive. The untrusted comment is covered by
        // neither.
        std::vector<std::uint8_t> global(sig.begin(), sig.end());
        global.insert(global.end(), trusted_comment.begin(), trusted_comment.end());
        const auto global_sig = sign(global);
        const std::string text = "untrusted comment: signature from the test key\n" + encode_base64(line) +
                                 "\ntrusted comment: " + trusted_comment + "\n" +
                                 encode_base64({global_sig.begin(), global_sig.end()}) + "\n";
        return encode_base64(bytes_of(text));
    }
};

// One regular file for make_archive; the mode matters for the executable, which the tests pack as
// 0755.
struct Entry {
    std::string name;
    std::string content;
    int mode = 0644;
};

// A gzip-compressed tar of the entries.
std::vector<std::uint8_t> make_archive(const std::vector<Entry>& entries) {
    // A fixed 1 MiB buffer, so the compressed entries have to fit in it. libarchive keeps the
    // written length in `used`.
    std::vector<std::uint8_t> out(1 << 20);
    std::size_t used = 0;
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_open_memory(a, out.data(), out.size(), &used);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, e.mode);
        // The size goes into the tar header, so it must be set before the header is written and
        // must match the data that follows.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        archive_write_header(a, entry);
        archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    // Closing flushes the end of the tar and gzip streams into the buffer, so `used` is final only
    // after this and the resize has to wait for it.
    archive_write_close(a);
    archive_write_free(a);
    out.resize(used);
    return out;
}

// Binary mode keeps the bytes unchanged; a file that cannot be opened reads as an empty string.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Records what it was asked to install; installs nothing.
class RecordingInstaller final : public Installer {
public:
    // The log is shared because the installer moves into the Updater, while the test still has to
    // read what was recorded.
    explicit RecordingInstaller(std::shared_ptr<std::vector<std::string>> log) : log_(std::move(log)) {}
    // Keeps the content, not the path, since the tests expect the downloaded file to be gone after
    // the install.
    void install(const fs::path& archive) override { log_->push_back(read_text(archive)); }

private:
    std::shared_ptr<std::vector<std::string>> log_;
};

constexpr const char* kEndpointPath = "/updates/revedi/stable/latest.json";

class UpdaterTest : public ::testing::Test {
protected:
    // Builds a complete valid update, from which the tests then depart. It may be called again
    // inside a test: it replaces the archive, certificate, server and response, while the signing
    // key and the install log stay.
    void SetUp() override {
        archive = make_archive({{"zuno-control-center", "#!/bin/sh\necho new\n", 0755}, {"share/notes.txt", "new"}});
        identity = testing::make_loopback_tls_identity();
        ca_file = dir.path() / "ca.pem";
        // The temporary stream closes at the end of the statement, so the certificate is on disk
        // before a client reads it.
        std::ofstream(ca_file) << identity.certificate_pem;
        server = std::make_unique<LoopbackHttpServer>(
            [this](const testing::HttpRequest& req) {
                // The handler runs on the server's worker threads, so it copies the description or
                // response under the same mutex the test takes to change them.
                std::lock_guard lock(mutex);
                if (req.target == kEndpointPath) return HttpResponse::text(description, "application/json");
                if (req.target == "/archive.tar.gz") return archive_response;
                return HttpResponse::not_found();
            },
            identity);
        archive_response = HttpResponse::bytes(std::string(archive.begin(), archive.end()));
        // Larger archives go out in several writes of 4096 bytes; anything up to that size goes
        // out in one.
        archive_response.piece_size = 4096;
        // Comes after the server is created because describe() asks it for the archive's address.
        describe("26.11.0", key.signature_text(archive, "timestamp:1 file:update.tar.gz version:26.11.0"));
    }

    // Replaces the update description served from the next request on. An empty url stands for
    // this server's archive; version and signature are used as given, so a test can make them
    // disagree.
    void describe(const std::string& version, const std::string& signature, std::string url = "") {
        if (url.empty()) url = server->url("/archive.tar.gz");
        std::lock_guard lock(mutex);
        description = Json{{"version", version},
                           {"notes", "Neue Messblöcke"},
                           {"pub_date", "2026-12-01T10:00:00Z"},
                           {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}}
                          .dump();
    }

    // A client at version 26.10.2 that trusts the test's certificate for both transfers. Tests
    // change single fields of the returned copy.
    UpdaterOptions options() {
        UpdaterOptions o;
        o.endpoint = server->url(kEndpointPath);
        o.public_key = key.public_key_text();
        o.current_version = "26.10.2";
        o.platform = "linux-x86_64";
        o.download_dir = dir.path() / "downloads";
        o.description.ca_file = ca_file.string();
        o.archive.ca_file = ca_file.string();
        return o;
    }

    // Each call gives an Updater with no earlier check or download behind it, but all of them
    // write to the same install log.
    std::unique_ptr<Updater> recording_updater() {
        return std::make_unique<Updater>(options(), std::make_unique<RecordingInstaller>(installed));
    }

    // A download folder that was never created counts as nothing left, just like an empty one.
    bool downloads_left() const {
        const fs::path d = dir.path() / "downloads";
        return fs::exists(d) && !fs::is_empty(d);
    }

    TempDir dir{"zuno-updater"};
    SigningKey key;
    testing::TlsIdentity identity;
    fs::path ca_file;
    std::vector<std::uint8_t> archive;
    std::mutex mutex;
    std::string description;
    HttpResponse archive_response;
    // Declared after the mutex, description and archive response so that it is destroyed before
    // them: its destructor joins the workers whose handler uses those members.
    std::unique_ptr<LoopbackHttpServer> server;
    std::shared_ptr<std::vector<std::string>> installed = std::make_shared<std::vector<std::string>>();
};

TEST(UpdaterVersion, ComparesByPrecedence) {
    // Each pair differs in one rule: beta.2 is below beta.11 because numeric parts compare as
    // numbers, a pre-release is below its release, a longer pre-release is above its own prefix,
    // and a numeric identifier is below a textual one.
    const std::vector<std::pair<std::string, std::string>> ascending = {{"26.10.1", "26.10.2"},
                                                                        {"26.10.2-rc.1", "26.10.2"},
                                                                        {"26.10.2-alpha", "26.10.2-alpha.1"},
                                                                        {"26.10.2-alpha.1", "26.10.2-beta"},
                                                                        {"26.10.2-beta.2", "26.10.2-beta.11"},
                                                                        {"26.9.9", "26.10.0"},
                                                                        {"26.10.2-1", "26.10.2-a"},
                                                                        {"9.99.99", "26.0.0"}};
    for (const auto& [low, high] : ascending) {
        EXPECT_LT(*Version::parse(low), *Version::parse(high)) << low << " < " << high;
    }
    // Build metadata after the plus sign takes no part in the comparison.
    EXPECT_EQ(*Version::parse("26.10.2+build.7"), *Version::parse("26.10.2"));
    // Refused forms include too few or too many numbers, a leading zero as in 26.01.2, and an
    // empty pre-release identifier after the hyphen or between two dots.
    for (const char* bad : {"", "26.10", "26.10.2.1", "26.01.2", "26.10.x", "26.10.2-", "26.10.2-a..b"}) {
        EXPECT_FALSE(Version::parse(bad)) << bad;
    }
}

TEST(UpdaterSignature, PublicKeyTextHasTheConfiguredForm) {
    SigningKey key;
    const std::string text = key.public_key_text();
    // The file text is 40 characters of comment, 16 of id, a line break, 56 of key and a line
    // break: 114 bytes, which Base64 turns into 152 characters.
    EXPECT_EQ(text.size(), 152u);
    EXPECT_EQ(PublicKey::parse(text).key_id, key.id);
    for (const char* bad : {"not base64!", "QUJD", "YWJj===="}) EXPECT_THROW(PublicKey::parse(bad), UpdateError) << bad;
}

TEST_F(UpdaterTest, NoUpdateUnlessTheVersionIsNewer) {
    // Equal, older, a pre-release of the current version, much older, and equal but for build
    // metadata. The signatures are properly made, so the version alone decides.
    for (const char* version : {"26.10.2", "26.10.1", "26.10.2-rc.1", "1.0.0", "26.10.2+rebuild"}) {
        describe(version, key.signature_text(archive, std::string("version:") + version));
        auto updater = recording_updater();
        EXPECT_FALSE(updater->check()) << version;
        // With no update found by check() there is nothing to fetch, and download() has to say so
        // by throwing.
        EXPECT_THROW(updater->download({}), UpdateError) << version;
    }
    EXPECT_TRUE(installed->empty());
}

TEST_F(UpdaterTest, NoEndpointMeansNoCheckAndNoRequest) {
    auto o = options();
    o.endpoint.clear();
    Updater updater(o, std::make_unique<RecordingInstaller>(installed));
    EXPECT_FALSE(updater.check());
    // The server is running and would answer, so a count of zero shows that no request was made.
    EXPECT_EQ(server->request_count(), 0u);
}

TEST_F(UpdaterTest, AValidUpdateIsDownloadedWithProgressVerifiedAndInstalled) {
    // Both signature forms must be accepted, the prehashed one and the one over the archive
    // itself.
    for (bool prehashed : {true, false}) {
        installed->clear();
        describe("26.11.0", key.signature_text(archive, "timestamp:1 version:26.11.0", prehashed));
        auto updater = recording_updater();
        const auto info = updater->check();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->version, "26.11.0");
        EXPECT_EQ(info->notes, "Neue Messblöcke");
        std::optional<std::uint64_t> announced;
        std::uint64_t received = 0;
        int chunks = 0;
        // The first callback gets the announced length, the second the size of each received
        // chunk. How many chunks arrive depends on the network, so only their sum is compared
        // exactly.
        updater->download({[&](std::optional<std::uint64_t> n) { announced = n; },
                           [&](std::uint64_t n) {
                               received += n;
                               ++chunks;
                           }});
        EXPECT_EQ(announced, archive.size());
        EXPECT_EQ(received, archive.size());
        EXPECT_GE(chunks, 1);
        updater->install();
        ASSERT_EQ(installed->size(), 1u);
        EXPECT_EQ(installed->front(), std::string(archive.begin(), archive.end()));
        EXPECT_FALSE(downloads_left());
        EXPECT_THROW(updater->install(), UpdateError);  // nothing left to install
    }
}

TEST_F(UpdaterTest, RefusesWhatDoesNotVerifyAndInstallsNothing) {
    SigningKey other;
    std::vector<std::uint8_t> flipped = archive;
    // One changed bit is enough. The signature is made over this copy while the server still sends
    // the intact archive.
    flipped[flipped.size() / 2] ^= 0x01;
    // `arrange` spoils one thing in the valid update from SetUp, and `message` is a part of the
    // error text, so a refusal for a different reason fails the test.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"bad signature", [&] { describe("26.11.0", key.signature_text(flipped, "version:26.11.0")); },
         "does not match the downloaded archive"},
        {"signed with another key", [&] { describe("26.11.0", other.signature_text(archive, "version:26.11.0")); },
         "signed with another key"},
        {"signature of another version",
         [&] { describe("26.11.0", key.signature_text(archive, "timestamp:1 version:26.10.1")); },
         "belongs to version 26.10.1, not to 26.11.0"},
        {"signature naming no version", [&] { describe("26.11.0", key.signature_text(archive, "timestamp:1")); },
         "belongs to version (none)"},
        {"signature not Base64", [&] { describe("26.11.0", "not*base64"); }, "not Base64"},
        {"truncated download",
         [&] {
             std::lock_guard lock(mutex);
             // Half the body is sent under the full announced length, and the server then closes.
             // The signature stays valid, so the refusal has to come from the short transfer.
             archive_response.body.resize(archive.size() / 2);
             archive_response.announced_length = archive.size();
         },
         "cut short"},
    };
    for (const auto& c : cases) {
        // Restores the valid update, so that one case's damage does not carry over into the next.
        SetUp();
        c.arrange();
        auto updater = recording_updater();
        // The check succeeds in each case, because these faults only come to light when the
        // archive is downloaded and verified.
        ASSERT_TRUE(updater->check()) << c.name;
        try {
            updater->download({});
            ADD_FAILURE() << c.name << ": the download was accepted";
        } catch (const UpdateError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
        // A refused download must leave nothing that could be installed, neither in the updater's
        // state nor in the download folder.
        EXPECT_THROW(updater->install(), UpdateError) << c.name;
        EXPECT_TRUE(installed->empty()) << c.name;
        EXPECT_FALSE(downloads_left()) << c.name;
    }
}

TEST_F(UpdaterTest, RefusesADescriptionItCannotUse) {
    // Pairs of a served description and a part of the expected error. Apart from the first, each
    // is valid JSON with one thing wrong, such as an entry for another platform only or a plain
    // http address.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not json", "no update description"},
        {R"({"version":"26.11.0","platforms":{"windows-x86_64":{"url":"https://x/a","signature":"c2ln"}}})",
         "no entry for linux-x86_64"},
        {R"({"version":"26.11.0","platforms":{"linux-x86_64":{"signature":"c2ln"}}})", "no url"},
        {R"({"version":"26.11.0","platforms":{"linux-x86_64":{"url":"https://x/a"}}})", "no signature"},
        {R"({"version":"26.11.0","platforms":{"linux-x86_64":{"url":"http://x/a","signature":"c2ln"}}})",
         "not offered over https"},
        {R"({"version":"next","platforms":{"linux-x86_64":{"url":"https://x/a","signature":"c2ln"}}})",
         "not a semantic version"},
    };
    for (const auto& [text, message] : cases) {
        {
            std::lock_guard lock(mutex);
            description = text;
        }
        auto updater = recording_updater();
        try {
            // Here check() itself has to throw, before an archive is requested.
            updater->check();
            ADD_FAILURE() << text;
        } catch (const UpdateError& e) {
            // For text that is no JSON, the table's message only selects this branch; the error is
            // searched for "not JSON".
            if (message == "no update description") {
                EXPECT_NE(std::string(e.what()).find("not JSON"), std::string::npos) << e.what();
            } else {
                EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
            }
        }
    }
}

TEST_F(UpdaterTest, AnUntrustedCertificateIsRefused) {
    auto o = options();
    o.description.ca_file.clear();  // the system's authorities do not know the test's certificate
    // Only the description's CA file is removed, so the refusal has to come from check(), before
    // the archive matters.
    Updater updater(o, std::make_unique<RecordingInstaller>(installed));
    EXPECT_THROW(updater.check(), UpdateError);
}

TEST_F(UpdaterTest, TheFolderInstallerSwapsTheApplicationFolder) {
    // The application sits one level down in "opt", so the test can look beside it for escaped
    // files and for leftover zuno.new and zuno.old folders.
    const fs::path app_dir = dir.path() / "opt" / "zuno";
    fs::create_directories(app_dir);
    std::ofstream(app_dir / "zuno-control-center") << "old";
    // Writes the bytes to a file and runs a new installer on it. The stream is a temporary and
    // closes before install() reads the file.
    auto install = [&](const std::vector<std::uint8_t>& bytes) {
        const fs::path file = dir.path() / "a.tar.gz";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        make_folder_installer(app_dir, "zuno-control-center")->install(file);
    };
    // Refused, the folder unchanged: a path out of the folder, no executable, not an archive.
    for (const auto& bad : {make_archive({{"../escaped", "x"}, {"zuno-control-center", "new", 0755}}),
                            make_archive({{"share/notes.txt", "new"}}), bytes_of("plain text")}) {
        // The first archive also holds a proper executable, so a refusal there is due to the
        // escaping path alone. The old program has to survive each attempt.
        EXPECT_THROW(install(bad), UpdateError);
        EXPECT_EQ(read_text(app_dir / "zuno-control-center"), "old");
        EXPECT_FALSE(fs::exists(dir.path() / "opt" / "escaped"));
        EXPECT_FALSE(fs::exists(dir.path() / "opt" / "zuno.new"));
    }
    // Runs on the same folder after the refused attempts, which also shows that they left nothing
    // in the way.
    install(archive);
    EXPECT_EQ(read_text(app_dir / "zuno-control-center"), "#!/bin/sh\necho new\n");
    EXPECT_EQ(read_text(app_dir / "share" / "notes.txt"), "new");
    EXPECT_FALSE(fs::exists(dir.path() / "opt" / "zuno.old"));
    EXPECT_FALSE(fs::exists(dir.path() / "opt" / "zuno.new"));
}

// The shell operations through the plug-in, as a page calls them.
TEST_F(UpdaterTest, ThePluginChecksDownloadsAndInstallsWithProgressOnTheChannel) {
    testing::FakeApp app;
    app.set_app_data_dir(dir.path());
    const WindowRef caller = app.add_window("main");
    // Shared by all calls below, because the download relies on the update that the earlier check
    // found.
    std::shared_ptr<Updater> updater = recording_updater();
    auto plugin = make_updater_plugin([updater](AppHandle&) { return updater; });
    // Turns the plug-in's callback into a plain return value. Waiting on the future also keeps the
    // promise alive until the outcome has been delivered, from whichever thread that happens.
    auto call = [&](const std::string& op, Json args) {
        std::promise<CommandOutcome> done;
        plugin(app, op, args, caller, [&done](CommandOutcome o) { done.set_value(std::move(o)); });
        return done.get_future().get();
    };
    const auto checked = call("updater|check", Json::object());
    ASSERT_FALSE(checked.error) << *checked.error;
    EXPECT_EQ(std::get<Json>(checked.value)["version"], "26.11.0");
    EXPECT_EQ(std::get<Json>(checked.value)["body"], "Neue Messblöcke");
    EXPECT_EQ(std::get<Json>(checked.value)["currentVersion"], "26.10.2");

    // Without an onEvent channel there is nowhere to report progress, so the call has to fail.
    const auto missing_channel = call("updater|download", Json::object());
    EXPECT_TRUE(missing_channel.error);

    const auto done = call("updater|download_and_install", Json{{"onEvent", "__CHANNEL__:7"}});
    ASSERT_FALSE(done.error) << *done.error;
    const auto messages = app.channel_messages("main");
    // At least Started, one Progress and Finished.
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages.front().second, (Json{{"event", "Started"}, {"data", {{"contentLength", archive.size()}}}}));
    EXPECT_EQ(messages.back().second, (Json{{"event", "Finished"}}));
    std::uint64_t sum = 0;
    // Skips the first and last message, checked above; with three messages only index 1 is
    // visited. The channel number 7 comes from the onEvent text of the call.
    for (std::size_t i = 1; i + 1 < messages.size(); ++i) {
        EXPECT_EQ(messages[i].first, 7u);
        EXPECT_EQ(messages[i].second["event"], "Progress");
        sum += messages[i].second["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(sum, archive.size());
    EXPECT_EQ(installed->size(), 1u);

    // A refusal reaches the page as the call's failure text.
    describe("26.12.0", "not*base64");
    // The check still passes with an unusable signature; the refusal comes with the download in
    // the next call.
    ASSERT_FALSE(call("updater|check", Json::object()).error);
    const auto refused = call("updater|download_and_install", Json{{"onEvent", "__CHANNEL__:8"}});
    ASSERT_TRUE(refused.error);
    // Still the one install from before, so the refused update did not reach the installer.
    EXPECT_EQ(installed->size(), 1u);
}

// The restart after an installed update never cuts a firmware write short.
TEST(UpdaterRestart, IsRefusedWhileACriticalOperationRuns) {
    testing::FakeApp app;
    const WindowRef session = app.add_window("session-abc-1");
    auto operations = std::make_shared<CriticalOperations>();
    // Registered in the application's state, which is how the restart hook can see the operations
    // begun below.
    app.states().manage(operations);
    const Application application = make_application();
    // Asserted before use, so a missing hook ends the test here and is not called.
    ASSERT_TRUE(application.hooks.restart_blocked);
    ASSERT_TRUE(application.plugins.count("updater"));
    EXPECT_FALSE(application.hooks.restart_blocked(app));
    // Blocked only between begin and end for the session window; the same hook is asked before,
    // during and after.
    operations->begin(session);
    EXPECT_TRUE(application.hooks.restart_blocked(app));
    operations->end(session);
    EXPECT_FALSE(application.hooks.restart_blocked(app));
}

}  // namespace
}  // namespace zuno::updater
