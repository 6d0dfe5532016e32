/*
 * Exercises the code that writes files for a window: header decoding, chunked saves, emptying a
 * file and firmware backups. Many tests go through invoke_command on a fake app, so window,
 * headers and body take part; others call a function directly to compare its error text. A
 * replacing save starts with truncate "1", marks its unfinished chunks with continues "1" and puts
 * the new file in place when the last chunk arrives. Permission comes from SaveGrants or the data
 * folder, and a running save is held in PendingSaves, so the rig registers both states before any
 * command is invoked.
 */
#include "desktop/file_commands.h"
#include "support/composition.h"

#include "base/command_error.h"
#include "base/utf8.h"
#include "links/link_test_support.h"
#include "shell/save_grants.h"
#include "shell/window_release.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace zuno {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Gives each test a real folder of its own, since links, modes and renames can only be checked on
// a real file system.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "zuno-files-XXXXXX").string();
        // mkdtemp writes the unique suffix over the six X characters in place, so it needs a
        // writable buffer and not a literal. path_ copies the text before the local string goes
        // away.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // With an error_code, file system errors are returned and not thrown; an exception leaving
        // a destructor would end the process.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A file that cannot be opened reads as an empty string, so a comparison with the expected text
// fails without an exception.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// The temporary stream closes at the end of the statement, so the text is in the file before the
// next line runs. Earlier content is replaced.
void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Names in the folder (to see that no temporary file is left behind).
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    // directory_iterator gives names in no fixed order; sorting lets tests compare with a literal
    // list.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(FileCommandsHeaders, DecodesThePathHeader) {
    struct Case {
        // Not set means the header is not sent at all. That is an error, while an empty header
        // decodes to an empty path.
        std::optional<std::string> header;
        std::string expected;  // the path, or the error text
        bool ok;
    };
    // Escapes take hex digits in either case, and a plus stays a plus. Error indexes count decoded
    // bytes: "/tmp/" fills 0 to 4, so the byte from %FF is reported at index 5. Non-ASCII text
    // must arrive escaped: %C3%A9 is accepted, while the same two raw bytes are refused as a
    // header.
    const std::vector<Case> cases = {
        {"%2Ftmp%2fa", "/tmp/a", true},
        {"/tmp/caf%C3%A9 x+y.zuno1", "/tmp/caf\xC3\xA9 x+y.zuno1", true},
        {"", "", true},
        {"/tmp/%2", "invalid percent escape in path header: \"/tmp/%2\"", false},
        {"/tmp/%", "invalid percent escape in path header: \"/tmp/%\"", false},
        {"/tmp/%zz", "invalid percent escape in path header: \"/tmp/%zz\"", false},
        {"/tmp/%FF", "path header is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 5", false},
        {"/tmp/%C3", "path header is not valid UTF-8: incomplete utf-8 byte sequence from index 5", false},
        {"/tmp/\xC3\xA9", "invalid x-save-path header: failed to convert header to a str", false},
        {"/tmp/a\x01", "invalid x-save-path header: failed to convert header to a str", false},
        {std::nullopt, "missing x-save-path header", false},
    };
    for (const auto& c : cases) {
        HeaderMap headers;
        if (c.header) headers["x-save-path"] = *c.header;
        if (c.ok) {
            EXPECT_EQ(decode_save_path_header(headers), c.expected) << *c.header;
        } else {
            // Decoding reports failure by throwing; command_error_of turns the thrown command
            // error into text that can be compared.
            EXPECT_EQ(testing::command_error_of([&] { decode_save_path_header(headers); }), c.expected)
                << c.header.value_or("(none)");
        }
    }
}

TEST(FileCommandsHeaders, FlagsMustBeExactlyOneOrZero) {
    const std::string truncate_error = "x-save-truncate header must be \"1\" or \"0\"";
    // The whole value is compared: "10" and " 1" contain a 1 but are refused like any other text.
    for (const std::string bad : {"true", "10", "", " 1", "01"}) {
        EXPECT_EQ(testing::command_error_of([&] {
                      decode_save_truncate_header({{"x-save-truncate", bad}});
                  }),
                  truncate_error)
            << bad;
    }
    EXPECT_EQ(testing::command_error_of([&] { decode_save_truncate_header({}); }), truncate_error);
    EXPECT_TRUE(decode_save_truncate_header({{"x-save-truncate", "1"}}));
    EXPECT_FALSE(decode_save_truncate_header({{"x-save-truncate", "0"}}));

    // Unlike the truncate header, this one may be left out, which means that the save does not
    // continue.
    EXPECT_FALSE(decode_save_continues_header({}));
    EXPECT_TRUE(decode_save_continues_header({{"x-save-continues", "1"}}));
    EXPECT_FALSE(decode_save_continues_header({{"x-save-continues", "0"}}));
    EXPECT_EQ(testing::command_error_of([&] {
                  decode_save_continues_header({{"x-save-continues", "yes"}});
              }),
              "x-save-continues header must be \"1\" or \"0\"");
}

// A fake app with the states the save commands look up and two folders: data, writable without a
// grant, and outside, where a path must first be granted.
struct FileRig {
    testing::FakeApp app;
    std::shared_ptr<SaveGrants> grants = std::make_shared<SaveGrants>();
    std::shared_ptr<PendingSaves> saves = std::make_shared<PendingSaves>();
    TempFolder data;     // the app's data folder
    TempFolder outside;  // a user folder
    WindowRef main;

    FileRig() {
        app.set_app_data_dir(data.path());
        app.states().manage(grants);
        app.states().manage(saves);
        // The reference carries the window's instance number as well as its label, and grants are
        // tied to both.
        main = *app.window_ref("main");
    }
    // The destructor body runs before the members are destroyed, so an unfinished save is dropped
    // while its folder still exists.
    ~FileRig() {
        grants->release(main);
        saves->drop_window(main);
    }
    // Sends one chunk as a page would. The path goes into the header unescaped, so it must be
    // plain ASCII without a percent sign. Leaving out continues omits the header and does not send
    // "0"; leaving out who means the main window.
    testing::CallOutcome chunk(const fs::path& path, const std::string& body, const std::string& truncate,
                               std::optional<std::string> continues = std::nullopt, std::optional<WindowRef> who = {}) {
        RawBody raw{bytes_of(body), {{"x-save-path", path.string()}, {"x-save-truncate", truncate}}};
        if (continues) raw.headers["x-save-continues"] = *continues;
        return testing::invoke_command(app, "save_file_chunk", Json::object(), who.value_or(main), raw);
    }
};

// The path lies inside the data folder, so the refusal can only come from the kind of body.
TEST(FileCommandsSave, AJsonCallIsRefused) {
    FileRig rig;
    auto out =
        testing::invoke_command(rig.app, "save_file_chunk", {{"path", (rig.data.path() / "x").string()}}, rig.main);
    EXPECT_EQ(out.error, "save_file_chunk expects a raw binary invoke body");
}

TEST(FileCommandsSave, ChunkedSaveReplacesTheFileOnlyAtItsEnd) {
    FileRig rig;
    const fs::path target = rig.outside.path() / "preset.zuno1";
    write_text(target, "OLD CONTENT");
    // The target is outside the data folder; without this grant the first chunk would already be
    // refused.
    rig.grants->grant(rig.main, target);

    // Truncate "1" starts the save and continues "1" keeps it open. The following chunks send
    // truncate "0", and the one with continues "0" finishes it.
    ASSERT_FALSE(rig.chunk(target, "abc", "1", "1").error);
    ASSERT_FALSE(rig.chunk(target, "def", "0", "1").error);
    EXPECT_EQ(read_text(target), "OLD CONTENT");         // untouched while the save runs
    EXPECT_EQ(names_in(rig.outside.path()).size(), 2u);  // the target and the save's temporary file
    auto last = rig.chunk(target, "ghi", "0", "0");
    ASSERT_FALSE(last.error) << *last.error;
    EXPECT_EQ(read_text(target), "abcdefghi");
    EXPECT_EQ(names_in(rig.outside.path()), std::vector<std::string>{"preset.zuno1"});

    // A single chunk without the header is a whole save; later plain appends extend the file.
    ASSERT_FALSE(rig.chunk(target, "one", "1").error);
    // With truncate "1" and no continues header, "one" replaces the nine bytes written before.
    EXPECT_EQ(read_text(target), "one");
    // No save is open here, so truncate "0" adds to the file itself and "one" becomes "one+two".
    ASSERT_FALSE(rig.chunk(target, "+two", "0").error);
    EXPECT_EQ(read_text(target), "one+two");
}

TEST(FileCommandsSave, AnInterruptedSaveKeepsTheOldFile) {
    FileRig rig;
    const fs::path target = rig.data.path() / "archive.zip";
    write_text(target, "OLD");
    // Continues "1" leaves the save open, with its data in a temporary file beside the target.
    ASSERT_FALSE(rig.chunk(target, "partial", "1", "1").error);
    // The page goes away before the last chunk.
    for (const auto& step : testing::all_release_steps()) {
        // The step is found by its name. If the name changed, nothing would run here and the
        // leftover temporary file would fail the last check.
        if (step.name == "pending-saves") step.run(rig.app, rig.main);
    }
    EXPECT_EQ(read_text(target), "OLD");
    EXPECT_EQ(names_in(rig.data.path()), std::vector<std::string>{"archive.zip"});
}

TEST(FileCommandsSave, AFailedFinishLeavesTheOldFileAndNoTemporaryFile) {
    FileRig rig;
    const fs::path target = rig.data.path() / "busy";
    fs::create_directory(target);  // the rename onto it must fail
    write_text(target / "inside", "kept");
    // The first chunk succeeds although the target is a folder, because it only goes to the
    // temporary file. The conflict shows when the last chunk tries to put that file in place.
    ASSERT_FALSE(rig.chunk(target, "abc", "1", "1").error);
    auto out = rig.chunk(target, "def", "0", "0");
    ASSERT_TRUE(out.error);
    // rfind with position 0 tests only whether the text starts with the prefix. The rest of the
    // message is the system's reason and is not compared.
    EXPECT_EQ(out.error->rfind("Failed to write file '" + target.string() + "': ", 0), 0u) << *out.error;
    EXPECT_EQ(read_text(target / "inside"), "kept");
    EXPECT_EQ(names_in(rig.data.path()), std::vector<std::string>{"busy"});
    // Further chunks of that save fail instead of writing into the old file.
    EXPECT_TRUE(rig.chunk(target, "x", "0", "1").error);
}

TEST(FileCommandsSave, OnlyDialogChosenPathsAndTheDataFolderMayBeWritten) {
    FileRig rig;
    // Both folders of the rig share one parent, the system's temporary folder, which is what lets
    // the ".." path below reach the outside folder.
    const fs::path chosen = rig.outside.path() / "chosen.bin";
    const fs::path other = rig.outside.path() / "other.bin";
    write_text(other, "precious");
    rig.grants->grant(rig.main, chosen);
    const WindowRef second = rig.app.add_window("session-2");
    fs::create_directory(rig.data.path() / "sub");
    fs::create_symlink(rig.outside.path(), rig.data.path() / "sub" / "link");

    const std::string refused = "Refused to write '";
    // The ways to miss the rule: a neighbour of the granted file, a ".." that climbs out of the
    // data folder, a link inside it that points out, a relative path and an empty one. The first
    // three name the real other.bin, so a wrong decision would change its content.
    for (const fs::path& bad :
         {other, rig.data.path() / ".." / fs::path(rig.outside.path().filename()) / "other.bin",
          rig.data.path() / "sub" / "link" / "other.bin", fs::path("relative.bin"), fs::path("")}) {
        auto out = rig.chunk(bad, "x", "1");
        ASSERT_TRUE(out.error) << bad;
        EXPECT_EQ(out.error->rfind(refused, 0), 0u) << *out.error;
        // Emptying a file destroys data just as a chunk does, so this command must refuse the same
        // paths.
        auto t = testing::invoke_command(rig.app, "truncate_save_file", {{"path", bad.string()}}, rig.main);
        ASSERT_TRUE(t.error) << bad;
    }
    EXPECT_EQ(read_text(other), "precious");
    // A path granted to one window is not granted to another, nor to an
    // earlier window with the same label.
    EXPECT_TRUE(rig.chunk(chosen, "x", "1", std::nullopt, second).error);
    // The label is still "main"; only the instance number differs, and that is enough to lose the
    // grant.
    EXPECT_TRUE(rig.chunk(chosen, "x", "1", std::nullopt, WindowRef{"main", rig.main.instance + 100}).error);
    EXPECT_FALSE(rig.chunk(chosen, "ok", "1").error);
    EXPECT_EQ(read_text(chosen), "ok");
    // Paths in the data folder need no grant, also in a folder below it.
    EXPECT_FALSE(rig.chunk(rig.data.path() / "sub" / "in-data.bin", "data", "1").error);
    EXPECT_EQ(read_text(rig.data.path() / "sub" / "in-data.bin"), "data");
}

TEST(FileCommandsSave, RelativePathsAreRefusedEvenFromInsideTheDataFolder) {
    // From a working folder inside the data folder a relative path would
    // resolve into it; it is still refused, as its meaning depends on where
    // the application happens to run.
    FileRig rig;
    fs::create_directory(rig.data.path() / "sub");
    // Changes the working folder of the whole process and puts it back on every way out, also when
    // an ASSERT returns early. It is declared after the rig and so destroyed first: the process
    // has left the data folder before that folder is removed.
    struct CurrentPath {
        // Initialised before the constructor body runs, so it holds the folder from before the
        // change.
        fs::path before = fs::current_path();
        explicit CurrentPath(const fs::path& to) { fs::current_path(to); }
        ~CurrentPath() { fs::current_path(before); }
    } in_data(rig.data.path());
    for (const fs::path& relative : {fs::path("relative.bin"), fs::path("sub/relative.bin"), fs::path("./relative.bin"),
                                     fs::path("sub/../relative.bin")}) {
        auto out = rig.chunk(relative, "x", "1");
        ASSERT_TRUE(out.error) << relative;
        EXPECT_EQ(*out.error, "Refused to write '" + relative.string() +
                                  "': only files chosen in this window's save dialog or inside the app's data folder "
                                  "may be written")
            << relative;
        EXPECT_TRUE(
            testing::invoke_command(rig.app, "truncate_save_file", {{"path", relative.string()}}, rig.main).error)
            << relative;
    }
    // With the working folder set to the data folder, these are the places where the four relative
    // paths would have landed.
    EXPECT_FALSE(fs::exists(rig.data.path() / "relative.bin"));
    EXPECT_FALSE(fs::exists(rig.data.path() / "sub" / "relative.bin"));
}

TEST(FileCommandsSave, PercentEncodedPathsThroughTheCommand) {
    FileRig rig;
    const fs::path target = rig.data.path() / "Café preset.zuno1";
    // Built by hand because chunk() sends the path unescaped, and a raw é is refused in a header.
    // The folder part is plain and the rest is escaped: %2F is the slash, %C3%A9 the é and %20 the
    // space.
    RawBody raw{bytes_of("payload"),
                {{"x-save-path", rig.data.path().string() + "%2FCaf%C3%A9%20preset.zuno1"}, {"x-save-truncate", "1"}}};
    auto out = testing::invoke_command(rig.app, "save_file_chunk", Json::object(), rig.main, raw);
    ASSERT_FALSE(out.error) << *out.error;
    EXPECT_EQ(read_text(target), "payload");
}

TEST(FileCommandsSave, TruncateCreatesOrEmptiesKeepingTheMode) {
    FileRig rig;
    const fs::path fresh = rig.data.path() / "empty.bin";
    ASSERT_FALSE(testing::invoke_command(rig.app, "truncate_save_file", {{"path", fresh.string()}}, rig.main).error);
    ASSERT_TRUE(fs::exists(fresh));
    EXPECT_EQ(fs::file_size(fresh), 0u);
    // umask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    // A new file gets the usual mode: with a mask of 022, 0666 becomes 0644.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

    const fs::path existing = rig.data.path() / "full.bin";
    write_text(existing, "content");
    ::chmod(existing.c_str(), 0640);
    // The file was set to 0640, which differs from the 0644 a newly made file gets under a mask of
    // 022, so a lost mode would show.
    ASSERT_FALSE(testing::invoke_command(rig.app, "truncate_save_file", {{"path", existing.string()}}, rig.main).error);
    EXPECT_EQ(fs::file_size(existing), 0u);
    ASSERT_EQ(::stat(existing.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(names_in(rig.data.path()), (std::vector<std::string>{"empty.bin", "full.bin"}));
}

// Calls write_file_chunk directly, with no window or grant involved: true starts the file over and
// false appends.
TEST(FileCommandsSave, PlainChunkWritesReportOpenFailures) {
    EXPECT_EQ(testing::command_error_of([] { write_file_chunk("/nonexistent-zuno/x.bin", bytes_of("x"), true); }),
              "Failed to open file '/nonexistent-zuno/x.bin': No such file or directory");
    TempFolder dir;
    const auto path = (dir.path() / "f").string();
    write_file_chunk(path, bytes_of("ab"), true);
    write_file_chunk(path, bytes_of("cd"), false);
    // An empty chunk is valid and adds nothing, so the file still holds "abcd".
    write_file_chunk(path, {}, false);
    EXPECT_EQ(read_text(path), "abcd");
    write_file_chunk(path, bytes_of("z"), true);
    EXPECT_EQ(read_text(path), "z");
}

TEST(FileCommandsBackup, NameRules) {
    TempFolder data;
    struct Case {
        std::string name;
        std::string error;  // empty: accepted
    };
    // Length is limited to 1 to 200 characters. Path separators, a leading dot and ".." are called
    // unsafe; another character that is not allowed is named in the message. The name is quoted
    // with escapes, so one backslash appears as two and a newline as \n, while é is reported as
    // one character and not as single bytes.
    const std::vector<Case> cases = {
        {"backup-2026.01.01_a.json", ""},
        {".hidden", "unsafe backup filename: \".hidden\""},
        {"a..b", "unsafe backup filename: \"a..b\""},
        {"a/b", "unsafe backup filename: \"a/b\""},
        {"a\\b", "unsafe backup filename: \"a\\\\b\""},
        {"a b", "invalid char ' ' in backup filename \"a b\""},
        {"caf\xC3\xA9.json", "invalid char '\xC3\xA9' in backup filename \"caf\xC3\xA9.json\""},
        {"a\nb", "invalid char '\\n' in backup filename \"a\\nb\""},
        {std::string(201, 'a'), "invalid backup filename length: \"" + std::string(201, 'a') + "\""},
        {std::string(200, 'a'), ""},
        {"", "invalid backup filename length: \"\""},
    };
    for (const auto& c : cases) {
        if (c.error.empty()) {
            // An accepted name gives back the full path of the backup, in the firmware-backups
            // folder, which is made when it does not exist yet.
            EXPECT_EQ(fw_backup_write(data.path(), c.name, "{}"), (data.path() / "firmware-backups" / c.name).string());
        } else {
            EXPECT_EQ(testing::command_error_of([&] { fw_backup_write(data.path(), c.name, "{}"); }), c.error);
        }
    }
}

TEST(FileCommandsBackup, WritesAtomicallyAndReplaces) {
    FileRig rig;
    auto first = testing::invoke_command(rig.app, "fw_backup_write", {{"filename", "run.json"}, {"json", "{\"a\":1}"}},
                                         rig.main);
    ASSERT_FALSE(first.error) << *first.error;
    const fs::path final_path = rig.data.path() / "firmware-backups" / "run.json";
    // The command's value is the path of the finished file, not of the temporary one.
    EXPECT_EQ(first.value, final_path.string());
    auto second = testing::invoke_command(rig.app, "fw_backup_write", {{"filename", "run.json"}, {"json", "{\"a\":2}"}},
                                          rig.main);
    ASSERT_FALSE(second.error);
    EXPECT_EQ(read_text(final_path), "{\"a\":2}");
    // The second write replaced the first, and no run.json.tmp stays behind.
    EXPECT_EQ(names_in(final_path.parent_path()), std::vector<std::string>{"run.json"});

    // A planted link as the temporary file is never followed.
    write_text(rig.outside.path() / "victim", "safe");
    // The temporary name is the backup's name plus ".tmp". Following this link would overwrite the
    // victim, so opening it must fail with the system's error for links.
    fs::create_symlink(rig.outside.path() / "victim", final_path.parent_path() / "next.json.tmp");
    EXPECT_EQ(testing::command_error_of([&] { fw_backup_write(rig.data.path(), "next.json", "{}"); }),
              "write tmp: Too many levels of symbolic links");
    EXPECT_EQ(read_text(rig.outside.path() / "victim"), "safe");

    // The data folder's place is taken by a file: the folder cannot be made.
    TempFolder odd;
    write_text(odd.path() / "file", "x");
    // A folder cannot be made below a plain file, so this fails whatever rights the process has.
    const fs::path bad_dir = odd.path() / "file";
    EXPECT_EQ(testing::command_error_of([&] {
                  fw_backup_write(bad_dir, "x.json", "{}");
              }).rfind("mkdir " + (bad_dir / "firmware-backups").string() + ": ", 0),
              0u);
}

TEST(FileCommandsSave, ControlCharactersInPathsAreRefusedBeforeAnyCheck) {
    FileRig rig;
    // The check would see a path inside the data folder; open() would stop at the NUL.
    const std::string escape = rig.outside.path().string() + "/escaped.bin";
    // The NUL is added as a one-character std::string, because a "\0" literal would be read as a C
    // string and add nothing.
    const std::string with_nul = escape + std::string(1, '\0') + "/../../" +
                                 rig.data.path().lexically_relative(rig.outside.path()).string() + "/x.bin";
    const std::string with_nul_in_data = (rig.data.path() / "x").string() + std::string(1, '\0') + "y";

    // The header itself holds only printable characters; the NUL exists after %00 is decoded, so
    // the path must be checked in its decoded form.
    RawBody raw{
        bytes_of("x"),
        {{"x-save-path", escape + "%00/../../" + rig.data.path().string() + "/x.bin"}, {"x-save-truncate", "1"}}};
    auto out = testing::invoke_command(rig.app, "save_file_chunk", Json::object(), rig.main, raw);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->rfind("Refused path \"", 0), 0u) << *out.error;

    for (const std::string& path : {with_nul, with_nul_in_data, (rig.data.path() / "a\nb").string(),
                                    (rig.data.path() / "tab\there").string(), (rig.data.path() / "del\x7f").string()}) {
        auto t = testing::invoke_command(rig.app, "truncate_save_file", {{"path", path}}, rig.main);
        ASSERT_TRUE(t.error) << utf8::quoted(path);
        EXPECT_EQ(t.error->rfind("Refused path \"", 0), 0u) << *t.error;
        // The permission check says no on its own as well, so a caller that skips the command's
        // first check still gets a refusal.
        EXPECT_FALSE(may_write_path(rig.main, path, {rig.grants, rig.data.path()}));
    }
    EXPECT_FALSE(fs::exists(escape));
    EXPECT_EQ(names_in(rig.data.path()), std::vector<std::string>{});
    // Decoding alone already refuses these. Besides NUL and newline they cover 1F, the last
    // control code before the space, and 7F, the delete character.
    for (const std::string& header : {std::string("%2Ftmp%2Fa%00b"), std::string("%2Ftmp%2Fa%1Fb"),
                                      std::string("/tmp/a%7Fb"), std::string("/tmp/a%0Ab")}) {
        EXPECT_EQ(testing::command_error_of([&] {
                      decode_save_path_header({{"x-save-path", header}});
                  }).rfind("Refused path \"", 0),
                  0u)
            << header;
    }
}

TEST(FileCommandsSave, LinkedFoldersInsideTheDataFolderAreNeverWrittenThrough) {
    FileRig rig;
    // The path below lies in the data folder by its text alone; the link takes it to the outside
    // folder, so links must be resolved before the decision.
    fs::create_symlink(rig.outside.path(), rig.data.path() / "linked");
    for (const std::string& path : {(rig.data.path() / "linked" / "new.bin").string()}) {
        auto out = rig.chunk(path, "x", "1");
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->rfind("Refused to write '", 0), 0u) << *out.error;
    }
    // The backups folder as a link out of the data folder.
    fs::create_symlink(rig.outside.path(), rig.data.path() / "firmware-backups");
    // The file name is valid here; the refusal has to come from the linked folder that the backup
    // would be written to.
    auto backup =
        testing::invoke_command(rig.app, "fw_backup_write", {{"filename", "b.json"}, {"json", "{}"}}, rig.main);
    ASSERT_TRUE(backup.error);
    EXPECT_EQ(names_in(rig.outside.path()), std::vector<std::string>{});
}

// Lets this process open no further descriptor while it lives: the first
// chunk cannot create its temporary file (works whatever the process's rights).
class NoMoreDescriptors {
public:
    NoMoreDescriptors() {
        ::getrlimit(RLIMIT_NOFILE, &old_);
        // Counts up to the first number that is not open; fcntl fails on a closed descriptor.
        int lowest_free = 0;
        while (::fcntl(lowest_free, F_GETFD) >= 0) ++lowest_free;
        rlimit tight = old_;
        // The limit is one above the highest number allowed. With 0 to 5 open, lowest_free is 6,
        // and a limit of 6 leaves no number for a new file. Only the soft limit is lowered, so the
        // destructor can raise it again without special rights.
        tight.rlim_cur = static_cast<rlim_t>(lowest_free);
        ::setrlimit(RLIMIT_NOFILE, &tight);
    }
    ~NoMoreDescriptors() { ::setrlimit(RLIMIT_NOFILE, &old_); }

private:
    rlimit old_{};
};

TEST(FileCommandsSave, AFailedFirstChunkFailsTheWholeSaveAndKeepsTheOriginal) {
    FileRig rig;
    const fs::path target = rig.outside.path() / "preset.zuno1";
    write_text(target, "ORIGINAL");
    rig.grants->grant(rig.main, target);

    std::optional<std::string> first_error;
    {
        // The limit holds for this one chunk. It must be lifted before the checks below, which
        // open files and folders themselves.
        NoMoreDescriptors tight;
        first_error = rig.chunk(target, "new-1", "1", "1").error;
    }
    ASSERT_TRUE(first_error);
    EXPECT_EQ(first_error->rfind("Failed to open file '" + target.string() + "': ", 0), 0u) << *first_error;
    // The later chunks of that save are refused; none reaches the original.
    EXPECT_TRUE(rig.chunk(target, "new-2", "0", "1").error);
    // By its headers this chunk looks like a plain append. If the failed start were not
    // remembered, "new-3" would be added to the original file.
    EXPECT_TRUE(rig.chunk(target, "new-3", "0", "0").error);
    EXPECT_EQ(read_text(target), "ORIGINAL");
    EXPECT_EQ(names_in(rig.outside.path()), std::vector<std::string>{"preset.zuno1"});
    // The failed save is over: a new one works.
    ASSERT_FALSE(rig.chunk(target, "fresh", "1").error);
    EXPECT_EQ(read_text(target), "fresh");
}

}  // namespace
}  // namespace zuno
