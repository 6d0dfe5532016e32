/*
 * Runs the firmware download, cache and manifest commands against a test catalogue server and
 * checks replies, error texts, recorded requests and the files left on disk. The download fixture
 * shortens the shared HTTP limits, points the app at a temporary data folder and publishes one
 * image. Tests then bend the server, through a fault or an extra route, or the arguments, and send
 * the command through the registry. The manifest fixture inherits this set-up, so it sees the same
 * published image. The limits belong to the process and not to the fixture, so they are set before
 * a command runs and put back after the test.
 */
#include "firmware/catalogue_fixture.h"
#include "firmware/http.h"
#include "support/composition.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace zuno {
namespace {

namespace fs = std::filesystem;
using firmware_test::call;
using firmware_test::Catalogue;
using firmware_test::Fault;
using firmware_test::TempDir;
using testing::HttpResponse;

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty string, so a
// missing image shows up as a failed comparison.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Scaled time-outs: the catalogue's "slow" faults outlast them by far.
class FirmwareCacheDownload : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before anything is changed, because TearDown puts exactly this value back.
        saved = firmware_http::limits();
        // Starting from the current limits leaves the other fields, such as max_download_bytes, as
        // they were.
        firmware_http::Limits l = saved;
        l.download_timeout = std::chrono::milliseconds(1500);
        l.manifest_timeout = std::chrono::milliseconds(1500);
        firmware_http::set_limits(l);
        app.set_app_data_dir(dir.path());
        // 163840 is 160 * 1024 bytes. The size and limit messages in later tests contain this
        // number.
        image = firmware_test::qz_image(163840);
        // The returned path is the key for set_fault and, through catalogue.url, the address the
        // commands are given.
        path = catalogue.add("QZ_GRAND", "stable", "26.9.2", "qz-26.9.2.dsp", image);
    }
    // Also undoes limits that a test lowered itself, such as the 64 KiB cap.
    void TearDown() override { firmware_http::set_limits(saved); }

    // On disk the version folder has a "v" in front; the command argument does not.
    fs::path version_dir() const { return dir.path() / "firmware-cache" / "QZ_GRAND" / "stable" / "v26.9.2"; }
    // An empty optional becomes a JSON null, so the key is still present. A test that needs the
    // key to be absent has to erase it.
    Json args(std::optional<std::uint64_t> size, std::optional<std::string> sha) const {
        Json a = {{"url", catalogue.url(path)},
                  {"model", "QZ_GRAND"},
                  {"channel", "stable"},
                  {"version", "26.9.2"},
                  {"kind", "firmware"}};
        a["expectedSize"] = size ? Json(*size) : Json(nullptr);
        a["expectedSha256"] = sha ? Json(*sha) : Json(nullptr);
        return a;
    }
    firmware_test::Outcome download(const Json& a) { return call(registry, app, "download_remote_firmware", a); }
    // Size and checksum match the published image, so a failure here comes from the server, the
    // limits or the cache, not from the arguments.
    firmware_test::Outcome download() { return download(args(image.size(), firmware_test::sha_of(image))); }

    firmware_http::Limits saved;
    TempDir dir;
    testing::FakeApp app;
    CommandRegistry registry = testing::all_commands();
    Catalogue catalogue;
    std::string image;
    std::string path;
};

// Takes one image through its whole life: download, list, load, delete, and a load that must fail
// afterwards.
TEST_F(FirmwareCacheDownload, StoresListsLoadsAndDeletes) {
    auto out = download();
    ASSERT_FALSE(out.error) << *out.error;
    EXPECT_EQ(out.value.at("model"), "QZ_GRAND");
    EXPECT_EQ(out.value.at("version"), "26.9.2");
    EXPECT_EQ(out.value.at("kind"), "firmware");
    EXPECT_EQ(out.value.at("size"), image.size());
    EXPECT_EQ(out.value.at("sha256"), firmware_test::sha_of(image));
    // A lower bound in seconds, which falls in September 2020. It rules out a zero or unset time
    // without depending on the clock of the test run.
    EXPECT_GT(out.value.at("cached_at_epoch_secs").get<std::uint64_t>(), 1'600'000'000u);
    EXPECT_EQ(read_file(version_dir() / "firmware.bin"), image);

    // The request carried nothing beyond what the client must send.
    const auto req = catalogue.server().requests().back();
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.target, path);
    EXPECT_EQ(req.headers.count("user-agent"), 0u);
    EXPECT_EQ(req.headers.count("authorization"), 0u);

    auto listed = call(registry, app, "list_cached_firmwares");
    ASSERT_EQ(listed.value.size(), 1u);
    // The list entry must equal the download reply field by field, including the time of caching.
    EXPECT_EQ(listed.value[0], out.value);

    Json key = {{"model", "QZ_GRAND"}, {"channel", "stable"}, {"version", "26.9.2"}, {"kind", "firmware"}};
    auto loaded = call(registry, app, "load_cached_firmware", key);
    ASSERT_FALSE(loaded.error) << *loaded.error;
    EXPECT_EQ(std::string(loaded.bytes.begin(), loaded.bytes.end()), image);

    // Deleting works on the version, without a kind. The kind is put back for the last load,
    // because loading needs it and the message ends with it.
    key.erase("kind");
    ASSERT_FALSE(call(registry, app, "delete_cached_firmware", key).error);
    EXPECT_EQ(call(registry, app, "list_cached_firmwares").value, Json::array());
    key["kind"] = "firmware";
    EXPECT_EQ(*call(registry, app, "load_cached_firmware", key).error, "Not cached: QZ_GRAND/stable/v26.9.2/firmware");
}

// The request is the same valid one in each pass, so only the fault decides the outcome.
TEST_F(FirmwareCacheDownload, FaultsOfTheServerNeverLeaveAnImage) {
    const std::string sha = firmware_test::sha_of(image);
    const std::string size = std::to_string(image.size());
    struct Case {
        Fault fault;
        std::string expected_prefix;
    };
    // The prefix tells how far the transfer got: "HTTP fetch failed" before a response head
    // arrived, "Body read failed" during the body, and the SHA-256 message once the body was
    // complete. Only the start is fixed, since the rest may be a checksum or a transport detail.
    const std::vector<Case> cases = {
        {Fault::NotFound, "HTTP 404 Not Found downloading " + catalogue.url(path)},
        {Fault::WrongBytes, "SHA-256 mismatch: got "},
        {Fault::Oversize, "Body read failed: response body is larger than " + size + " bytes"},
        {Fault::OversizeUnannounced, "Body read failed: response body is larger than " + size + " bytes"},
        {Fault::Truncated, "Body read failed: "},
        {Fault::StalledBody, "Body read failed: "},
        {Fault::SlowHead, "HTTP fetch failed: "},
    };
    for (const auto& c : cases) {
        catalogue.set_fault(path, c.fault);
        auto out = download();
        ASSERT_TRUE(out.error) << static_cast<int>(c.fault);
        // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
        EXPECT_EQ(out.error->rfind(c.expected_prefix, 0), 0u) << *out.error;
        // Nothing is stored, not even the folder: it is made when an image passes its checks.
        EXPECT_FALSE(fs::exists(version_dir())) << *out.error;
    }
}

TEST_F(FirmwareCacheDownload, AnOversizeBodyIsCutOffInsteadOfHeldInMemory) {
    catalogue.set_fault(path, Fault::OversizeUnannounced);
    auto out = download();
    ASSERT_TRUE(out.error);
    // The server is stopped before its counter is read, so the number is no longer moving.
    catalogue.server().stop();
    // The server could not send its 4 MiB tail: the client hung up early.
    EXPECT_LT(catalogue.server().body_bytes_sent(), image.size() + 3u * 1024 * 1024);
}

// The cap of 65536 bytes is below the image's 163840. Without an expected size it stops the body
// while it is being read; with one, the number itself is refused and the message speaks of the
// size instead of the body.
TEST_F(FirmwareCacheDownload, WithoutAnExpectedSizeTheHardCapBoundsTheBody) {
    // Read from the current limits, so the short time-outs from SetUp stay in force.
    firmware_http::Limits l = firmware_http::limits();
    l.max_download_bytes = 64 * 1024;
    firmware_http::set_limits(l);
    auto out = download(args(std::nullopt, firmware_test::sha_of(image)));
    ASSERT_TRUE(out.error);
    EXPECT_EQ(*out.error, "Body read failed: response body is larger than 65536 bytes");
    out = download(args(image.size(), firmware_test::sha_of(image)));
    EXPECT_EQ(*out.error, "Expected size 163840 exceeds the download limit of 65536 bytes");
}

// One byte too many is expected, so the body stays under its limit and is read to the end; only
// the exact comparison afterwards can refuse it.
TEST_F(FirmwareCacheDownload, ASizeOneByteShortIsRefusedAfterTheBody) {
    auto out = download(args(image.size() + 1, firmware_test::sha_of(image)));
    EXPECT_EQ(*out.error, "Size mismatch: got 163840, expected 163841");
    EXPECT_FALSE(fs::exists(version_dir()));
    out = download(args(0, firmware_test::sha_of(image)));
    ASSERT_FALSE(out.error) << *out.error << " (size 0 turns the size check off)";
}

// Each patch spoils one field of a valid request. The two checks at the end show that the refusal
// comes before any request is sent and before the cache folder is made.
TEST_F(FirmwareCacheDownload, RefusedArgumentsSendNoRequest) {
    const std::string sha = firmware_test::sha_of(image);
    struct Case {
        Json patch;
        std::string expected;
    };
    // A null and an empty checksum both count as missing, while "abc" counts as malformed. Kinds
    // are case-sensitive: "Bundle" is refused although "bundle" is allowed. The last two cases
    // fail earlier, when the argument is read as its type.
    const std::vector<Case> cases = {
        {{{"model", "QZ/1"}}, "Invalid char '/' in model \"QZ/1\""},
        {{{"kind", "Bundle"}}, "Invalid kind \"Bundle\", expected firmware|bootloader|bundle"},
        {{{"expectedSha256", nullptr}}, "Missing expected SHA-256: firmware is only cached when its checksum is known"},
        {{{"expectedSha256", ""}}, "Missing expected SHA-256: firmware is only cached when its checksum is known"},
        {{{"expectedSha256", "abc"}}, "Invalid expected SHA-256: \"abc\""},
        {{{"expectedSize", -1}},
         "invalid argument expectedSize for command download_remote_firmware: integer -1 is "
         "out of range"},
        {{{"url", 5}},
         "invalid argument url for command download_remote_firmware: expected a string, found an "
         "integer"},
    };
    for (const auto& c : cases) {
        Json a = args(image.size(), sha);
        // update replaces only the keys in the patch, so the other fields stay valid and cannot
        // cause the error.
        a.update(c.patch);
        EXPECT_EQ(*download(a).error, c.expected);
    }
    Json a = args(image.size(), sha);
    // An absent key is a different case from the null above. Only the presence of an error is
    // required here, not its text.
    a.erase("expectedSha256");
    EXPECT_TRUE(download(a).error);
    EXPECT_EQ(catalogue.request_count(), 0u);
    EXPECT_FALSE(fs::exists(dir.path() / "firmware-cache"));
}

TEST_F(FirmwareCacheDownload, FollowsTenRedirectsButNotElevenNorToAFile) {
    // Registers a chain of exactly `hops` redirects and downloads from its start. With hops = 2,
    // /hop/2/0 leads to /hop/2/1, which leads to the image. The hop count is part of each route,
    // so chains of different lengths do not overwrite each other.
    auto chain = [this](int hops) {
        for (int i = 0; i < hops; ++i) {
            const std::string next =
                i + 1 == hops ? path : "/hop/" + std::to_string(hops) + "/" + std::to_string(i + 1);
            // The handler runs later, when the request comes in, so it holds its own copy of
            // `next`.
            catalogue.set_route("/hop/" + std::to_string(hops) + "/" + std::to_string(i),
                                [this, next] { return HttpResponse::redirect(catalogue.url(next)); });
        }
        Json a = args(image.size(), firmware_test::sha_of(image));
        a["url"] = catalogue.url("/hop/" + std::to_string(hops) + "/0");
        return download(a);
    };
    auto ten = chain(10);
    EXPECT_FALSE(ten.error) << *ten.error;
    auto eleven = chain(11);
    ASSERT_TRUE(eleven.error);
    EXPECT_EQ(eleven.error->rfind("HTTP fetch failed: ", 0), 0u) << *eleven.error;

    catalogue.set_route("/to-file", [] { return HttpResponse::redirect("file:///etc/passwd"); });
    // No size is given, so a size check cannot be what refuses the redirect.
    Json a = args(std::nullopt, firmware_test::sha_of(image));
    a["url"] = catalogue.url("/to-file");
    auto to_file = download(a);
    ASSERT_TRUE(to_file.error);
    EXPECT_EQ(to_file.error->rfind("HTTP fetch failed: ", 0), 0u) << *to_file.error;
    a["url"] = "file:///etc/passwd";
    EXPECT_EQ(download(a).error->rfind("HTTP fetch failed: ", 0), 0u);
}

// Eight threads store the same version at once. The request count of 8 shows that each call does
// its own transfer, so they really compete for the same files.
TEST_F(FirmwareCacheDownload, ConcurrentDownloadsOfOneVersionAllSucceed) {
    std::vector<std::future<firmware_test::Outcome>> runs;
    // launch::async forces a thread for each run. The default policy may put a call off until
    // get(), which would run them one after another.
    for (int i = 0; i < 8; ++i) runs.push_back(std::async(std::launch::async, [this] { return download(); }));
    for (auto& r : runs) {
        auto out = r.get();
        EXPECT_FALSE(out.error) << *out.error;
    }
    EXPECT_EQ(catalogue.request_count(), 8u);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(version_dir())) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order.
    std::sort(names.begin(), names.end());
    // Exactly the image and its JSON companion may remain; a left-over temporary file would appear
    // as an extra name.
    EXPECT_EQ(names, (std::vector<std::string>{"firmware.bin", "firmware.json"}));
    Json key = {{"model", "QZ_GRAND"}, {"channel", "stable"}, {"version", "26.9.2"}, {"kind", "firmware"}};
    auto loaded = call(registry, app, "load_cached_firmware", key);
    ASSERT_FALSE(loaded.error) << *loaded.error;
    EXPECT_EQ(std::string(loaded.bytes.begin(), loaded.bytes.end()), image);
}

TEST_F(FirmwareCacheDownload, TheTransferHoldsNoRuntimeThread) {
    // Four runtime threads, six downloads stalled on a slow server: a cache
    // command still answers at once because the transfers wait elsewhere.
    catalogue.set_fault(path, Fault::StalledBody);
    // Shorter than the 1500 ms download time-out, so these transfers stall for a while but still
    // succeed, unlike the same fault in the test of server faults.
    catalogue.slow_delay = std::chrono::milliseconds(1000);
    std::vector<std::future<firmware_test::Outcome>> stalled;
    for (int i = 0; i < 6; ++i) stalled.push_back(std::async(std::launch::async, [this] { return download(); }));
    while (catalogue.request_count() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Called once at least four requests have reached the server, as many as there are runtime
    // threads. If transfers occupied those threads, this call would have to wait for one to end.
    auto dir_out = call(registry, app, "firmware_cache_dir");
    EXPECT_FALSE(dir_out.error);
    int finished = 0;
    // A wait of zero seconds only polls; each future that is ready adds 1.
    for (auto& s : stalled) finished += s.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    EXPECT_EQ(finished, 0) << "the inline command did not wait for a transfer";
    for (auto& s : stalled) EXPECT_FALSE(s.get().error);
}

// ---- manifest fetch ------------------------------------------------------------------

class FirmwareCacheManifestFetch : public FirmwareCacheDownload {
protected:
    // The target is a path on the catalogue server, which catalogue.url turns into a full address.
    firmware_test::Outcome fetch(const std::string& target) {
        return call(registry, app, "fetch_remote_firmware_manifest", {{"url", catalogue.url(target)}});
    }
};

TEST_F(FirmwareCacheManifestFetch, ReturnsTheBodyAsText) {
    auto out = fetch("/platform/public/firmware-manifest.php");
    ASSERT_FALSE(out.error) << *out.error;
    // The command returns the body as one JSON string, not as an object, so the test has to parse
    // it.
    const Json m = Json::parse(out.value.get<std::string>());
    EXPECT_EQ(m.at("schemaVersion"), 1);
    EXPECT_EQ(m.at("models").at("QZ_GRAND").at("channels").at("stable")[0].at("firmware").at("sha256"),
              firmware_test::sha_of(image));
    EXPECT_FALSE(fs::exists(dir.path() / "firmware-cache")) << "fetching caches nothing";
}

// Byte E9 is é in Latin-1 and becomes C3 A9 in UTF-8. With no charset, or an unknown one, the body
// is read as UTF-8 and the invalid byte FF becomes the replacement character EF BF BD.
TEST_F(FirmwareCacheManifestFetch, DecodesByTheNamedCharset) {
    struct Case {
        std::string body;
        std::string content_type;
        std::string expected;
    };
    // The literals with \xFF are split because a following "b" would be read as another hex digit
    // of the escape.
    const std::vector<Case> cases = {
        {"caf\xE9", "application/json; charset=ISO-8859-1", "caf\xC3\xA9"},
        {"caf\xE9", "text/plain; charset=\"latin1\"", "caf\xC3\xA9"},
        {"caf\xC3\xA9", "application/json", "caf\xC3\xA9"},
        {"a\xFF"
         "b",
         "application/json",
         "a\xEF\xBF\xBD"
         "b"},
        {"a\xFF"
         "b",
         "application/json; charset=no-such-charset",
         "a\xEF\xBF\xBD"
         "b"},
    };
    for (const auto& c : cases) {
        // The same route is set again in each pass, and the handler keeps its own copy of the
        // case.
        catalogue.set_route("/charset", [c] { return HttpResponse::text(c.body, c.content_type); });
        auto out = fetch("/charset");
        ASSERT_FALSE(out.error) << *out.error;
        EXPECT_EQ(out.value, c.expected) << c.content_type;
    }
}

TEST_F(FirmwareCacheManifestFetch, ReportsStatusTimeoutAndScheme) {
    catalogue.set_route("/broken", [] {
        HttpResponse r = HttpResponse::text("oops");
        r.status = 500;
        return r;
    });
    EXPECT_EQ(*fetch("/broken").error,
              "HTTP 500 Internal Server Error fetching manifest from " + catalogue.url("/broken"));
    EXPECT_EQ(*fetch("/nothing").error, "HTTP 404 Not Found fetching manifest from " + catalogue.url("/nothing"));

    // 3000 ms is twice the manifest time-out of 1500 ms. Here the head is late, so the fetch
    // itself fails.
    catalogue.set_route("/slow", [] {
        HttpResponse r = HttpResponse::text("{}");
        r.head_delay = std::chrono::milliseconds(3000);
        return r;
    });
    EXPECT_EQ(fetch("/slow").error->rfind("HTTP fetch failed: ", 0), 0u);
    // Here the head arrives in time and only the body is late, which gives the other prefix, "Body
    // decode failed".
    catalogue.set_route("/stalled", [] {
        HttpResponse r = HttpResponse::text("{\"schemaVersion\":1}");
        r.body_delay = std::chrono::milliseconds(3000);
        return r;
    });
    EXPECT_EQ(fetch("/stalled").error->rfind("Body decode failed: ", 0), 0u);

    auto file = call(registry, app, "fetch_remote_firmware_manifest", {{"url", "file:///etc/hostname"}});
    EXPECT_EQ(file.error->rfind("HTTP fetch failed: ", 0), 0u);
    // Text that is no URL is still a valid string argument, so it is reported as a failed fetch
    // and not as an invalid argument.
    auto garbage = call(registry, app, "fetch_remote_firmware_manifest", {{"url", "not a url"}});
    EXPECT_EQ(garbage.error->rfind("HTTP fetch failed: ", 0), 0u);
}

TEST(FirmwareCacheHttp, DefaultsAreTheSpecifiedTimeOuts) {
    // A fresh object shows the built-in defaults, whatever set_limits has installed for the
    // process.
    const firmware_http::Limits l;
    EXPECT_EQ(l.download_timeout, std::chrono::seconds(60));
    EXPECT_EQ(l.manifest_timeout, std::chrono::seconds(15));
    EXPECT_EQ(firmware_http::status_text(404), "404 Not Found");
    // A code without a known reason phrase gives the bare number, with no trailing space.
    EXPECT_EQ(firmware_http::status_text(599), "599");
}

}  // namespace
}  // namespace zuno
