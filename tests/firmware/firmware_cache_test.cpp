/*
 * Tests the firmware cache at two levels: its functions called directly on a temporary folder, and
 * the registered commands run against a fake app. The common path is a store that checks bytes
 * against a size and digest, then leaves an image with a JSON record beside it, and a load that
 * returns the bytes only when record and digest agree. Error texts are mostly compared in full, so
 * their wording is part of what is tested. The fixtures own a temporary directory per test, so no
 * state passes from one test to the next.
 */
#include "base/command_error.h"
#include "firmware/cache.h"
#include "firmware/catalogue_fixture.h"
#include "support/composition.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fstream>

namespace zuno {
namespace {

namespace fs = std::filesystem;
using firmware_cache::CachedEntry;
using firmware_test::call;
using firmware_test::TempDir;

// An empty result stands for "nothing was thrown". Exceptions of other types pass through and fail
// the test.
std::string message_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const CommandError& e) {
        return e.what();
    }
    return "";
}

std::vector<std::uint8_t> to_bytes(const std::string& s) { return {s.begin(), s.end()}; }

void write_file(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // The stream is a temporary, so the file is flushed and closed by the end of this statement
    // and the next step can read it. An existing file is replaced.
    std::ofstream(p, std::ios::binary) << text;
}

// A missing file also reads as empty text, so tests that care about absence ask fs::exists
// instead.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Directory order is unspecified, hence the sort before lists are compared. A missing folder
// throws, so an empty result proves that the folder exists and holds nothing.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// ---- naming rules --------------------------------------------------------------

struct NamingCase {
    const char* model;
    const char* channel;
    const char* version;
    const char* kind;
    std::string expected;  // empty: accepted
};

TEST(FirmwareCacheNaming, ChecksModelChannelVersionAndKindInOrder) {
    // The table holds plain pointers into these two strings, so they must outlive it. Their
    // lengths, 64 and 65, sit on either side of the model length limit.
    const std::string max64(64, 'A');
    const std::string long65(65, 'B');
    // Kinds match exactly: a capital letter or a trailing blank is refused. Dots are accepted
    // inside a version such as 26.9.2 but not in a model or channel. In the accented row the two
    // bytes of one UTF-8 character are reported together, not as a broken half.
    const std::vector<NamingCase> cases = {
        {max64.c_str(), "stable", "26.9.2", "firmware", ""},
        {long65.c_str(), "stable", "26.9.2", "firmware", "model too long: \"" + long65 + "\""},
        {"QZ_GRAND", "be-ta_1", "1.2.3", "bundle", ""},
        {"QZ_GRAND", "stable", "26.9.2", "bootloader", ""},
        {"", "stable", "1", "firmware", "Empty model"},
        {"QZ", "", "1", "firmware", "Empty channel"},
        {"QZ", "stable", "", "firmware", "Empty version"},
        {".", "stable", "1", "firmware", "Invalid char '.' in model \".\""},
        {"QZ", "..", "1", "firmware", "Invalid char '.' in channel \"..\""},
        {"QZ", "stable", "..", "firmware", "Invalid char '.' in version \"..\""},
        {"QZ/1", "stable", "1", "firmware", "Invalid char '/' in model \"QZ/1\""},
        {"QZ", "beta/x", "1", "firmware", "Invalid char '/' in channel \"beta/x\""},
        {"QZ", "stable", "26.9 2", "firmware", "Invalid char ' ' in version \"26.9 2\""},
        {"QZ", "stable", "1", "Bundle", "Invalid kind \"Bundle\", expected firmware|bootloader|bundle"},
        {"QZ", "stable", "1", "bundle ", "Invalid kind \"bundle \", expected firmware|bootloader|bundle"},
        {"QZ", "stable", "1", "../x", "Invalid kind \"../x\", expected firmware|bootloader|bundle"},
        // Quotes and backslashes inside the value are escaped.
        {"a\"b", "stable", "1", "firmware", "Invalid char '\"' in model \"a\\\"b\""},
        {"a\\b", "stable", "1", "firmware", "Invalid char '\\\\' in model \"a\\\\b\""},
        {"it's", "stable", "1", "firmware", "Invalid char '\\'' in model \"it's\""},
        {"caf\xC3\xA9", "stable", "1", "firmware", "Invalid char '\xC3\xA9' in model \"caf\xC3\xA9\""},
        {"a\nb", "stable", "1", "firmware", "Invalid char '\\n' in model \"a\\nb\""},
        // The model is checked before the channel, the channel before the version.
        {"x/y", "a b", "", "nope", "Invalid char '/' in model \"x/y\""},
    };
    for (const auto& c : cases) {
        // The text is compared as a whole, so an accepted row that throws and a refused row that
        // does not both fail here.
        const std::string got =
            message_of([&] { firmware_cache::check_components(c.model, c.channel, c.version, c.kind); });
        EXPECT_EQ(got, c.expected) << c.model << " | " << c.channel << " | " << c.version << " | " << c.kind;
    }
}

TEST(FirmwareCacheNaming, RefusesEveryValueThatCouldLeaveItsFolder) {
    // The entry built with an explicit length keeps its NUL byte, which a plain literal would lose
    // at conversion. The values made only of dots matter most for the version, where dots are
    // otherwise allowed.
    const std::vector<std::string> hostile = {"..",
                                              ".",
                                              "...",
                                              "../..",
                                              "/etc",
                                              "a/../..",
                                              "..\\..",
                                              "%2e%2e",
                                              "~",
                                              "$HOME",
                                              std::string("a\0", 2),
                                              "a b",
                                              "\xE2\x80\xA8"};
    for (const auto& v : hostile) {
        // Puts the value in one slot at a time with good values in the other two, so a refusal can
        // only come from that slot. 13 values in 3 slots make 39 checks.
        for (int part = 0; part < 3; ++part) {
            const std::string model = part == 0 ? v : "QZ";
            const std::string channel = part == 1 ? v : "stable";
            const std::string version = part == 2 ? v : "1";
            EXPECT_NE(message_of([&] { firmware_cache::check_components(model, channel, version, "bundle"); }), "")
                << "part " << part << ": " << v;
        }
    }
}

TEST(FirmwareCacheNaming, PathsFollowTheLayout) {
    // The version is passed bare and the path builder adds the leading "v". The record's path is
    // the image's path with its extension changed, which keeps the two side by side.
    const fs::path root = "/x/firmware-cache";
    const auto bin = firmware_cache::entry_bin_path(root, "QZ_GRAND", "stable", "26.9.2", "firmware");
    EXPECT_EQ(bin, fs::path("/x/firmware-cache/QZ_GRAND/stable/v26.9.2/firmware.bin"));
    EXPECT_EQ(firmware_cache::entry_meta_path(bin),
              fs::path("/x/firmware-cache/QZ_GRAND/stable/v26.9.2/firmware.json"));
    EXPECT_EQ(firmware_cache::version_dir(root, "RC", "dev", "1.0"), fs::path("/x/firmware-cache/RC/dev/v1.0"));
}

// ---- hashing and metadata ---------------------------------------------------------

TEST(FirmwareCacheMetadata, Sha256MatchesKnownDigests) {
    // These are the widely published digests of empty input and of "abc". The comparison also
    // fixes the form: 64 lower-case hex digits.
    EXPECT_EQ(firmware_cache::sha256_hex({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(firmware_cache::sha256_hex(to_bytes("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(FirmwareCacheMetadata, SerialisesCompactlyInDeclaredOrder) {
    CachedEntry e{"QZ_GRAND", "stable", "26.9.2", "firmware", 3, std::string(64, 'a'), 1700000000};
    // Comparing the whole text fixes key order and the absence of blanks. The store test relies on
    // the same text when it compares the record on disk.
    EXPECT_EQ(firmware_cache::serialize_entry(e),
              "{\"model\":\"QZ_GRAND\",\"channel\":\"stable\",\"version\":\"26.9.2\",\"kind\":\"firmware\","
              "\"size\":3,\"sha256\":\"" +
                  std::string(64, 'a') + "\",\"cached_at_epoch_secs\":1700000000}");
    EXPECT_EQ(firmware_cache::parse_entry(firmware_cache::serialize_entry(e)), e);
}

TEST(FirmwareCacheMetadata, ParsingNeedsAllSevenKeysOnceWithTheirTypes) {
    // The closing brace is left off so that a case can append another key before closing the
    // object, or leave it open to get invalid JSON.
    const std::string good =
        R"({"model":"M","channel":"c","version":"1","kind":"bundle","size":5,"sha256":"ab","cached_at_epoch_secs":9)";
    ASSERT_TRUE(firmware_cache::parse_entry(good + "}"));
    EXPECT_TRUE(firmware_cache::parse_entry(good + R"(,"extra":[1,2]})")) << "unknown keys are ignored";
    // The repeated value is itself valid, so only the repetition can cause the refusal. A parser
    // that quietly keeps the last value would return size 6 here.
    EXPECT_FALSE(firmware_cache::parse_entry(good + R"(,"size":6})")) << "a repeated key";
    EXPECT_FALSE(firmware_cache::parse_entry(good)) << "not JSON";
    EXPECT_FALSE(firmware_cache::parse_entry(R"({"model":"M"})"));
    EXPECT_FALSE(firmware_cache::parse_entry("[]"));
    // This record and the two after it have one wrong value apiece: a negative size, a size given
    // as text, and a version given as a number.
    EXPECT_FALSE(firmware_cache::parse_entry(
        R"({"model":"M","channel":"c","version":"1","kind":"bundle","size":-5,"sha256":"ab","cached_at_epoch_secs":9})"));
    EXPECT_FALSE(firmware_cache::parse_entry(
        R"({"model":"M","channel":"c","version":"1","kind":"bundle","size":"5","sha256":"ab","cached_at_epoch_secs":9})"));
    EXPECT_FALSE(firmware_cache::parse_entry(
        R"({"model":"M","channel":"c","version":1,"kind":"bundle","size":5,"sha256":"ab","cached_at_epoch_secs":9})"));
}

// ---- store ------------------------------------------------------------------------

class FirmwareCacheStore : public ::testing::Test {
protected:
    fs::path bin() const { return firmware_cache::entry_bin_path(root(), "QZ_GRAND", "stable", "26.9.2", "firmware"); }
    fs::path root() const { return dir.path() / "firmware-cache"; }
    // The version folder is made in advance so that names_in can list it even after a refused
    // store, when it has to be empty.
    void SetUp() override { fs::create_directories(bin().parent_path()); }

    // Size and digest are passed apart from the bytes, so a test can state values that do not fit
    // them.
    CachedEntry store(const std::string& bytes, std::optional<std::uint64_t> size, const std::string& sha) {
        auto data = to_bytes(bytes);
        // A fixed clock replaces the real one, so the record's time is exactly 1234 and whole
        // entries can be compared.
        return firmware_cache::store_download(root(), "QZ_GRAND", "stable", "26.9.2", "firmware", data, size, sha,
                                              [] { return std::uint64_t{1234}; });
    }

    TempDir dir;
    // The sizes 1025 and 1026 expected in the tests below follow from this length.
    const std::string image = firmware_test::qz_image(1025);
};

TEST_F(FirmwareCacheStore, StoresBytesAndExactMetadata) {
    const std::string sha = firmware_test::sha_of(image);
    CachedEntry e = store(image, image.size(), sha);
    EXPECT_EQ(e, (CachedEntry{"QZ_GRAND", "stable", "26.9.2", "firmware", 1025, sha, 1234}));
    EXPECT_EQ(read_file(bin()), image);
    // The file must equal the serialised form of the entry that the store returned, byte for byte,
    // so caller and disk cannot disagree.
    EXPECT_EQ(read_file(firmware_cache::entry_meta_path(bin())), firmware_cache::serialize_entry(e));
    EXPECT_EQ(names_in(bin().parent_path()), (std::vector<std::string>{"firmware.bin", "firmware.json"}));
    // Published files are not writable by others.
    struct stat st {};
    ASSERT_EQ(::stat(bin().c_str(), &st), 0);
    // The octal mask covers the write bits of group and others: mode 0644 passes, 0664 does not.
    EXPECT_EQ(st.st_mode & 0022, 0u);
}

TEST_F(FirmwareCacheStore, SizeZeroOrAbsentSkipsTheSizeCheckAndUpperCaseHashMatches) {
    std::string upper = firmware_test::sha_of(image);
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    EXPECT_EQ(store(image, 0, upper).sha256, firmware_test::sha_of(image)) << "the record keeps the computed text";
    // No size was given, so 1025 has to be the counted length of the data. This second store also
    // shows that an artifact already in place can be replaced.
    EXPECT_EQ(store(image, std::nullopt, upper).size, 1025u);
}

TEST_F(FirmwareCacheStore, RefusedDownloadsWriteNothing) {
    const std::string sha = firmware_test::sha_of(image);
    struct Case {
        std::optional<std::uint64_t> size;
        std::string sha;
        std::string expected;
    };
    // Each row has one reason for refusal. The third digest lacks its first digit and so has 63
    // characters; matching it as a part of the real digest would wrongly accept it.
    const std::vector<Case> cases = {
        {1026, sha, "Size mismatch: got 1025, expected 1026"},
        {std::nullopt, std::string(64, '0'), "SHA-256 mismatch: got " + sha + ", expected " + std::string(64, '0')},
        {std::nullopt, sha.substr(1), "SHA-256 mismatch: got " + sha + ", expected " + sha.substr(1)},
        {std::nullopt, "", "Missing expected SHA-256: firmware is only cached when its checksum is known"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(message_of([&] { store(image, c.size, c.sha); }), c.expected);
        // The listing covers temporary names as well as final ones, so a refusal must leave
        // neither.
        EXPECT_TRUE(names_in(bin().parent_path()).empty());
    }
}

TEST_F(FirmwareCacheStore, ConcurrentStoresOfOneArtifactNeverMixTheirBytes) {
    // Different contents for the same version, stored at once, with loads in
    // between: whichever store wins, its bytes and its record belong together.
    std::vector<std::string> images;
    // Lengths run from 48 KiB to 76 KiB in steps of 4 KiB, with seeds 1 to 8, so the images differ
    // in length and content. An image paired with another's record would therefore fail the digest
    // check.
    for (unsigned i = 0; i < 8; ++i) images.push_back(firmware_test::qz_image(48 * 1024 + i * 4096, i + 1));
    std::atomic<int> integrity_failures{0};
    std::atomic<bool> storing{true};
    // Loads without pause until the flag falls. "Not cached" is a normal answer before the first
    // store has finished, so only errors that mention integrity are counted.
    std::thread reader([&] {
        while (storing) {
            try {
                firmware_cache::load(root(), "QZ_GRAND", "stable", "26.9.2", "firmware");
            } catch (const CommandError& e) {
                if (std::string(e.what()).find("integrity") != std::string::npos) ++integrity_failures;
            }
        }
    });
    std::vector<std::thread> writers;
    for (int round = 0; round < 4; ++round) {
        for (const auto& img : images) {
            // The thread gets its own copy of the image. 4 rounds of 8 images make 32 writers, and
            // an exception leaving one of them would end the test program, so each store has to
            // succeed.
            writers.emplace_back([&, img] { store(img, img.size(), firmware_test::sha_of(img)); });
        }
    }
    for (auto& t : writers) t.join();
    // The order matters: lowering the flag before the writers are joined would let the reader stop
    // while stores still run, and joining the reader before lowering it would never return.
    storing = false;
    reader.join();
    EXPECT_EQ(integrity_failures.load(), 0);
    auto loaded = firmware_cache::load(root(), "QZ_GRAND", "stable", "26.9.2", "firmware");
    const std::string got(loaded.begin(), loaded.end());
    // Which store finishes last is not fixed, so any one of the images is right as long as it is
    // whole.
    EXPECT_NE(std::find(images.begin(), images.end(), got), images.end());
    EXPECT_EQ(names_in(bin().parent_path()), (std::vector<std::string>{"firmware.bin", "firmware.json"}))
        << "no temporary file is left behind";
}

// ---- the six cache commands ---------------------------------------------------------

class FirmwareCacheCommands : public ::testing::Test {
protected:
    // The commands find the cache through the app's data folder, so this has to be set before the
    // first call.
    void SetUp() override { app.set_app_data_dir(dir.path() / "app"); }
    // Nothing in the fixture creates this folder, which lets tests check that a command left it
    // absent.
    fs::path root() const { return dir.path() / "app" / "firmware-cache"; }
    fs::path version_dir(const std::string& v = "26.9.2") const { return root() / "QZ_GRAND" / "stable" / ("v" + v); }
    Json key(const std::string& kind = "firmware", const std::string& version = "26.9.2") const {
        return {{"model", "QZ_GRAND"}, {"channel", "stable"}, {"version", version}, {"kind", kind}};
    }
    // Puts an artifact in place the way a download leaves it.
    void seed(const std::string& kind, const std::string& bytes, const std::string& version = "26.9.2") {
        // The version folder is made before the store, as the store fixture does in its own setup.
        fs::create_directories(version_dir(version));
        auto data = to_bytes(bytes);
        // Size and digest are computed from the same bytes, so seeding passes the checks. No clock
        // is given here, so tests using seed do not expect an exact time.
        firmware_cache::store_download(root(), "QZ_GRAND", "stable", version, kind, data, data.size(),
                                       firmware_test::sha_of(bytes));
    }

    TempDir dir;
    testing::FakeApp app;
    CommandRegistry registry = testing::all_commands();
};

TEST_F(FirmwareCacheCommands, AreRegisteredInTheirCatalogueModes) {
    // The cache tree answers inline; the two network transfers run as tasks.
    const std::pair<const char*, CommandMode> expected[] = {
        {"firmware_cache_dir", CommandMode::Inline},
        {"list_cached_firmwares", CommandMode::Inline},
        {"load_cached_firmware", CommandMode::Inline},
        {"delete_cached_firmware", CommandMode::Inline},
        {"read_cached_firmware_manifest", CommandMode::Inline},
        {"cache_remote_firmware_manifest", CommandMode::Inline},
        {"fetch_remote_firmware_manifest", CommandMode::Task},
        {"download_remote_firmware", CommandMode::Task},
    };
    for (const auto& [name, mode] : expected) {
        // Stops the test if the name is unknown, before the mode is dereferenced.
        ASSERT_TRUE(registry.contains(name)) << name;
        EXPECT_EQ(*registry.mode_of(name), mode) << name;
    }
}

TEST_F(FirmwareCacheCommands, CacheDirNamesTheRootWithoutCreatingIt) {
    auto out = call(registry, app, "firmware_cache_dir");
    ASSERT_FALSE(out.error) << *out.error;
    EXPECT_EQ(out.value, root().string());
    EXPECT_FALSE(fs::exists(root()));
}

TEST_F(FirmwareCacheCommands, ManifestTextRoundTripsUnchanged) {
    EXPECT_EQ(call(registry, app, "read_cached_firmware_manifest").value, nullptr);
    // The uneven blanks, the line breaks and the non-ASCII letter would show any parsing and
    // rewriting of the text on its way through the cache.
    const std::string text = "{ \"schemaVersion\": 1,\n  \"models\": {\"x\": \"\xC3\xBC\"} }\n";
    ASSERT_FALSE(call(registry, app, "cache_remote_firmware_manifest", {{"text", text}}).error);
    EXPECT_EQ(call(registry, app, "read_cached_firmware_manifest").value, text);
    EXPECT_EQ(read_file(root() / "manifest.json"), text);
    // Empty text counts as a stored manifest and reads back as "", unlike the null returned before
    // anything was cached.
    ASSERT_FALSE(call(registry, app, "cache_remote_firmware_manifest", {{"text", ""}}).error);
    EXPECT_EQ(call(registry, app, "read_cached_firmware_manifest").value, "");
    EXPECT_EQ(names_in(root()), (std::vector<std::string>{"manifest.json"}));
    // Without arguments the helper sends an empty object, so this reaches the check for required
    // keys.
    EXPECT_EQ(*call(registry, app, "cache_remote_firmware_manifest").error,
              "command cache_remote_firmware_manifest is missing the required key text");
}

TEST_F(FirmwareCacheCommands, ListingShowsOnlyMetadataRecordsThreeLevelsDown) {
    EXPECT_EQ(call(registry, app, "list_cached_firmwares").value, Json::array()) << "missing root";
    fs::create_directories(root());
    EXPECT_EQ(call(registry, app, "list_cached_firmwares").value, Json::array()) << "empty root";

    // Both kinds share one version folder, each with its own image and record, so two entries are
    // expected from it.
    seed("firmware", firmware_test::qz_image(2048));
    seed("bootloader", std::string(4096, '\x11'));
    // From here on, JSON files that are not records are placed at each level: in the root, the
    // model, the channel and the version folder, and one level below that. None may be listed, and
    // the damaged one must not make the whole listing fail.
    write_file(root() / "manifest.json", "{}");
    write_file(root() / "stray.json", R"({"model":"M"})");
    write_file(root() / "QZ_GRAND" / "stray.json", "{}");
    write_file(root() / "QZ_GRAND" / "stable" / "stray.json", "{}");
    write_file(version_dir() / "notes.json", R"({"hello":"world"})");
    write_file(version_dir() / "broken.json", "{\"model\":");
    write_file(version_dir() / "deep" / "x.json", "{}");

    auto out = call(registry, app, "list_cached_firmwares");
    ASSERT_FALSE(out.error) << *out.error;
    ASSERT_EQ(out.value.size(), 2u);
    // Collected in a set so that the order of the listing does not matter. With the size check
    // above, finding both kinds also rules out a duplicate.
    std::set<std::string> kinds;
    for (const auto& e : out.value) {
        kinds.insert(e.at("kind").get<std::string>());
        EXPECT_EQ(e.size(), 7u);
        EXPECT_TRUE(e.at("cached_at_epoch_secs").is_number_unsigned());
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"firmware", "bootloader"}));
}

TEST_F(FirmwareCacheCommands, LoadReturnsRawBytesOnlyWhenTheHashMatches) {
    const std::string image = firmware_test::qz_image(1024);
    seed("firmware", image);
    auto out = call(registry, app, "load_cached_firmware", key());
    ASSERT_FALSE(out.error) << *out.error;
    EXPECT_EQ(std::string(out.bytes.begin(), out.bytes.end()), image);
    EXPECT_TRUE(out.value.is_null()) << "a raw byte result, not a JSON array";

    // A kind that is valid but not stored gives "Not cached", while a misspelt kind is reported as
    // invalid, so the caller can tell the two apart.
    EXPECT_EQ(*call(registry, app, "load_cached_firmware", key("bootloader")).error,
              "Not cached: QZ_GRAND/stable/v26.9.2/bootloader");
    EXPECT_EQ(*call(registry, app, "load_cached_firmware", key("Firmware")).error,
              "Invalid kind \"Firmware\", expected firmware|bootloader|bundle");
}

TEST_F(FirmwareCacheCommands, ATamperedImageIsRemovedOnLoad) {
    seed("firmware", firmware_test::qz_image(1024));
    std::string tampered = read_file(version_dir() / "firmware.bin");
    // Flipping one bit keeps the length, so a size check alone would not notice the change.
    tampered[100] ^= 1;
    write_file(version_dir() / "firmware.bin", tampered);

    EXPECT_EQ(*call(registry, app, "load_cached_firmware", key()).error,
              "Cached firmware failed its integrity check (checksum mismatch) \u2014 the cache entry was removed, "
              "please re-download: QZ_GRAND/stable/v26.9.2/firmware");
    EXPECT_FALSE(fs::exists(version_dir() / "firmware.bin"));
    EXPECT_FALSE(fs::exists(version_dir() / "firmware.json"));
    // The first load removed image and record, so the same call now reports a plain miss and not
    // the integrity failure again.
    EXPECT_EQ(*call(registry, app, "load_cached_firmware", key()).error,
              "Not cached: QZ_GRAND/stable/v26.9.2/firmware");
}

TEST_F(FirmwareCacheCommands, AMissingOrDamagedRecordMeansNotCached) {
    // Without an intact record the bytes cannot be checked, so they are never handed out.
    const std::string image = firmware_test::qz_image(1024);
    // The last record repeats sha256, first empty and then with the correct digest. A parser that
    // keeps the last value would accept it, so this row shows that repetition alone is enough to
    // refuse.
    const std::vector<std::pair<std::string, std::optional<std::string>>> records = {
        {"missing", std::nullopt},
        {"not JSON", "{\"model\":"},
        {"empty sha256",
         R"({"model":"QZ_GRAND","channel":"stable","version":"26.9.2","kind":"firmware","size":1024,"sha256":"","cached_at_epoch_secs":1})"},
        {"sha256 not hex",
         R"({"model":"QZ_GRAND","channel":"stable","version":"26.9.2","kind":"firmware","size":1024,"sha256":"zz","cached_at_epoch_secs":1})"},
        {"repeated key",
         R"({"model":"QZ_GRAND","channel":"stable","version":"26.9.2","kind":"firmware","size":1024,"sha256":"","sha256":")" +
             firmware_test::sha_of(image) + R"(","cached_at_epoch_secs":1})"},
    };
    for (const auto& [what, record] : records) {
        // Seeding again in each round puts back a good image, so the record is the only thing
        // wrong when the load runs.
        seed("firmware", image);
        fs::remove(version_dir() / "firmware.json");
        if (record) write_file(version_dir() / "firmware.json", *record);
        auto out = call(registry, app, "load_cached_firmware", key());
        ASSERT_TRUE(out.error) << what;
        EXPECT_EQ(*out.error, "Not cached: QZ_GRAND/stable/v26.9.2/firmware") << what;
        EXPECT_TRUE(out.bytes.empty()) << what;
    }
}

TEST_F(FirmwareCacheCommands, DeleteRemovesOnlyTheVersionFolder) {
    seed("firmware", firmware_test::qz_image(1024), "26.9.2");
    // A second version under the same model and channel shows that deletion does not reach its
    // neighbour.
    seed("firmware", firmware_test::qz_image(1024, 7), "26.10.0");
    Json args = {{"model", "QZ_GRAND"}, {"channel", "stable"}, {"version", "26.9.2"}};
    auto out = call(registry, app, "delete_cached_firmware", args);
    ASSERT_FALSE(out.error) << *out.error;
    EXPECT_TRUE(out.value.is_null());
    EXPECT_FALSE(fs::exists(version_dir("26.9.2")));
    EXPECT_TRUE(fs::exists(version_dir("26.10.0") / "firmware.bin"));
    // Deleting what is not cached succeeds; the empty parents stay.
    EXPECT_FALSE(call(registry, app, "delete_cached_firmware", args).error);
    // Here the model folder never existed either, and that still counts as success.
    EXPECT_FALSE(
        call(registry, app, "delete_cached_firmware", {{"model", "X"}, {"channel", "y"}, {"version", "1"}}).error);
    // Deletion checks its path parts too; unchecked, the channel ".." would lead out of the
    // model's folder.
    EXPECT_EQ(
        *call(registry, app, "delete_cached_firmware", {{"model", "QZ_GRAND"}, {"channel", ".."}, {"version", "1"}})
             .error,
        "Invalid char '.' in channel \"..\"");
    EXPECT_EQ(*call(registry, app, "delete_cached_firmware", {{"model", "QZ_GRAND"}, {"channel", "stable"}}).error,
              "command delete_cached_firmware is missing the required key version");
}

TEST_F(FirmwareCacheCommands, HostilePathPartsTouchNothingOutsideTheCache) {
    // A victim file beside the cache root and one above the data folder.
    write_file(dir.path() / "app" / "victim.bin", "keep");
    write_file(dir.path() / "victim.bin", "keep");
    // Each attempt puts ".." into a different part. Joined unchecked, the last kind would climb
    // four levels from QZ/stable/v1 and end at app/victim.bin, the first file written above.
    const std::vector<Json> attempts = {
        {{"model", ".."}, {"channel", ".."}, {"version", "x"}, {"kind", "firmware"}},
        {{"model", "../.."}, {"channel", "stable"}, {"version", "1"}, {"kind", "firmware"}},
        {{"model", "QZ"}, {"channel", "stable"}, {"version", "/../../../victim"}, {"kind", "firmware"}},
        {{"model", "QZ"}, {"channel", "stable"}, {"version", "1"}, {"kind", "../../../../victim"}},
    };
    for (const auto& a : attempts) {
        EXPECT_TRUE(call(registry, app, "load_cached_firmware", a).error) << a.dump();
        // Deleting takes no kind, so only the other three parts can be hostile there.
        if (a.at("kind") == "firmware") {
            EXPECT_TRUE(call(registry, app, "delete_cached_firmware", a).error) << a.dump();
        }
        // Works on a copy, adding an address and a digest of the right length so that the download
        // is not short of those keys.
        Json d = a;
        d["url"] = "http://127.0.0.1:9/never";
        d["expectedSha256"] = std::string(64, 'a');
        EXPECT_TRUE(call(registry, app, "download_remote_firmware", d).error) << a.dump();
    }
    EXPECT_EQ(read_file(dir.path() / "app" / "victim.bin"), "keep");
    EXPECT_EQ(read_file(dir.path() / "victim.bin"), "keep");
    // This test never seeds the cache, so even an empty folder left by a refused call would show
    // here.
    EXPECT_FALSE(fs::exists(root())) << "nothing was created";
}

TEST_F(FirmwareCacheCommands, LinkedFoldersInsideTheCacheAreNeverFollowedOut) {
    // Outside the data folder: a tree that looks like a cached model.
    const fs::path elsewhere = dir.path() / "elsewhere";
    // The folders below match the channel and version levels of the cache, so a link to this tree
    // can stand where a model folder would.
    fs::create_directories(elsewhere / "stable" / "v1");
    write_file(elsewhere / "stable" / "v1" / "firmware.bin", "precious");
    fs::create_directories(root());
    // Through this link, LINKED/stable/v1/firmware.bin names the "precious" file. The name LINKED
    // is itself valid, so the name check cannot stop the calls below; the link has to be noticed
    // on disk.
    fs::create_directory_symlink(elsewhere, root() / "LINKED");
    const Json key{{"model", "LINKED"}, {"channel", "stable"}, {"version", "1"}};

    auto deleted = call(registry, app, "delete_cached_firmware", key);
    ASSERT_TRUE(deleted.error);
    EXPECT_EQ(*deleted.error, "remove_dir_all: refused to follow a link out of the firmware cache");
    EXPECT_EQ(read_file(elsewhere / "stable" / "v1" / "firmware.bin"), "precious");

    Json with_kind = key;
    with_kind["kind"] = "firmware";
    EXPECT_EQ(call(registry, app, "load_cached_firmware", with_kind).error, "Not cached: LINKED/stable/v1/firmware");
    const std::string image = firmware_test::qz_image(1024);
    const auto data = to_bytes(image);
    // Version 2 does not exist yet, so a store that followed the link would have to create v2 in
    // the outside tree, which the next check looks for.
    EXPECT_THROW(firmware_cache::store_download(root(), "LINKED", "stable", "2", "firmware", data, data.size(),
                                                firmware_test::sha_of(image)),
                 CommandError);
    EXPECT_FALSE(fs::exists(elsewhere / "stable" / "v2"));

    // A link inside a version folder is removed with it; its target stays.
    seed("firmware", image, "3");
    // The link sits inside a real version folder. A recursive delete that walked through it would
    // empty the outside tree, so the "precious" file is read again afterwards.
    fs::create_directory_symlink(elsewhere, version_dir("3") / "escape");
    ASSERT_FALSE(
        call(registry, app, "delete_cached_firmware", {{"model", "QZ_GRAND"}, {"channel", "stable"}, {"version", "3"}})
            .error);
    EXPECT_FALSE(fs::exists(version_dir("3")));
    EXPECT_EQ(read_file(elsewhere / "stable" / "v1" / "firmware.bin"), "precious");

    // The cache folder itself as a link out of the data folder.
    fs::remove_all(root());
    // Removing the root first frees its name for this link. remove_all deletes links without
    // following them, so the outside tree is still there to point at.
    fs::create_directory_symlink(elsewhere, root());
    EXPECT_TRUE(call(registry, app, "cache_remote_firmware_manifest", {{"text", "{}"}}).error);
    // With the root linked, a manifest written through it would appear here, so the error alone is
    // not enough and the outside folder is checked too.
    EXPECT_FALSE(fs::exists(elsewhere / "manifest.json"));
}

}  // namespace
}  // namespace zuno
