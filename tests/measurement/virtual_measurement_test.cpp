// The processing files for the virtual-measurement simulator: texts,
// channel resolution, groups, the acknowledgement, and safe publishing.

#include "audio/audio_test_support.h"
#include "measurement/virtual/virtual_measurement_commands.h"
#include "measurement/virtual/virtual_measurement_files.h"
#include "shell/command_registry.h"
#include "support/composition.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace zuno::virtual_measurement {
namespace {

namespace fs = std::filesystem;

// A path that cannot be opened reads as an empty string, just like an empty file, so a test that
// must tell the two apart asks fs::exists as well.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test a fresh folder and steers the path functions into it through the environment
// variable named by kFolderVariable. The environment belongs to the whole process, so two of these
// tests cannot run at once on threads of one process. The leading colons matter: inside zuno a
// plain testing:: finds the project's own zuno::testing, not the one of GoogleTest.
class VirtualMeasurement : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six trailing X characters in place, so it needs a writable buffer,
        // and the real folder name exists only after the call.
        std::string tmpl = (fs::temp_directory_path() / "zuno-vm-test.XXXXXX").string();
        ASSERT_TRUE(mkdtemp(tmpl.data()));
        dir_ = tmpl;
        // The final 1 overwrites a value inherited from the caller's environment; with 0 such a
        // value would win and the tests would write into that folder.
        setenv(kFolderVariable, dir_.c_str(), 1);
    }
    void TearDown() override {
        // The variable is removed, not put back to what it was before the test, so later code in
        // this process sees it unset.
        unsetenv(kFolderVariable);
        fs::remove_all(dir_);
    }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file, so the profile is complete on disk before the next call looks for it.
    void profile(std::uint32_t ch, const std::string& text) { std::ofstream(simulator_profile_path(ch)) << text; }
    // Lists files whose name goes on after ".profile.", the mark of an unfinished publish. The
    // shared file ends in ".profile" without a further dot and so does not count, the per-channel
    // files are let through by their ".ch", and the simulator profiles have "-profile." in their
    // names.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().find(".profile.") != std::string::npos &&
                e.path().filename().string().find(".ch") == std::string::npos)
                out.push_back(e.path().filename());
        return out;
    }

    // The valid starting point from which tests change single fields. It has no low-pass filter,
    // no profile id and no movement setting, so a test that needs one of them sets it itself.
    ProcessingRequest request() {
        ProcessingRequest r;
        r.channel_index = 2;
        r.processing.generation = "vm-abc-1";
        r.processing.output_level_db = -3.5;
        r.processing.delay_frames = 12.5;
        // The initializer takes frequency, slope, filter type, q and bypass, while the written
        // line puts q before the type: 80,24,0.707,LinkwitzRiley,0.
        r.processing.hpf = VirtualCrossover{80, 24, "LinkwitzRiley", 0.707, false};
        r.eq_bands = {{1000, -2.5, 1.4, "Parametric"}};
        return r;
    }

    fs::path dir_;
};

TEST_F(VirtualMeasurement, FolderDefaultsToTmpAndMovesWithTheSetting) {
    EXPECT_EQ(processing_path(), dir_ / "zuno-virtual-measurement-processing.profile");
    EXPECT_EQ(channel_processing_path(3), dir_ / "zuno-virtual-measurement-processing.profile.ch3");
    EXPECT_EQ(simulator_profile_path(0), dir_ / "zuno-virtual-measurement-profile.ch0");
    // Unsetting the variable in the middle of the test shows that the folder is looked up on each
    // call and not remembered from the first one. The second unsetenv in TearDown then has nothing
    // to do.
    unsetenv(kFolderVariable);
    EXPECT_EQ(ack_path(), fs::path("/tmp/zuno-virtual-measurement-processing.ack"));
}

TEST_F(VirtualMeasurement, ProcessingTextInItsOrder) {
    auto r = request();
    r.movement_enabled = false;
    r.profile_id = "HT-R";
    // The whole text is compared, so the order of lines and the six decimals are part of the
    // contract. An explicit false for movement gives movement_enabled=0, whereas the unset
    // low-pass filter gives no line at all.
    EXPECT_EQ(processing_text(r, 2),
              "version=2\nsource=auto\nrequested_channel=2\nchannel=2\neq_bypass=0\ngeneration=vm-abc-1\n"
              "output_level_db=-3.500000\nmute=0\npolarity_inverted=0\ndelay_frames=12.500000\ndelay_bypass=0\n"
              "xover_bypass=0\nhpf=80.000000,24.000000,0.707000,LinkwitzRiley,0\nmovement_enabled=0\n"
              "profile_file=" +
                  simulator_profile_path(2).string() +
                  "\nprofile_id=HT-R\n"
                  "eq=1000.000000,-2.500000,1.400000,Parametric\n");
}

TEST_F(VirtualMeasurement, InvalidFiltersAndBandsWriteNoLine) {
    auto r = request();
    r.processing.generation.clear();
    // A frequency of 0 makes the high-pass filter invalid and drops its line. The low-pass filter
    // below is valid but bypassed, and it is still written, with 1 as its last value.
    r.processing.hpf = VirtualCrossover{0, 24, "Butterworth", 0.7, false};
    r.processing.lpf = VirtualCrossover{5000, 12, "Butterworth", 0.7, true};
    // The first band has a q of 0 and the second a frequency that is not a number. The valid third
    // band must still come out, so one bad band does not end the list.
    r.eq_bands = {{1000, 2, 0, "Parametric"}, {NAN, 1, 1, "Parametric"}, {200, 1, 2, "LowShelf"}};
    r.profile_id = "HT L";
    // The path given here does not reach the text: the profile_file line names the simulator
    // profile of the channel passed as the second argument.
    r.profile_file = "/somewhere/else";
    const auto t = processing_text(r, 2);
    EXPECT_EQ(t.find("generation="), std::string::npos);
    EXPECT_EQ(t.find("hpf="), std::string::npos);
    EXPECT_NE(t.find("lpf=5000.000000,12.000000,0.700000,Butterworth,1\n"), std::string::npos);
    EXPECT_EQ(t.find("eq=1000"), std::string::npos);
    EXPECT_NE(t.find("eq=200.000000,1.000000,2.000000,LowShelf\n"), std::string::npos);
    EXPECT_EQ(t.find("profile_id="), std::string::npos);  // a blank inside: no line
    EXPECT_NE(t.find("profile_file=" + simulator_profile_path(2).string() + "\n"), std::string::npos);
}

// Four profiles compete for a few ids. Starting from channel 0, "HT-L" passes over channel 3,
// which has no ir_wav, and lands on 5. Starting from 3, the requested channel's own match wins
// even though 5 has a response.
TEST_F(VirtualMeasurement, ResolutionPrefersAProfileWithAMeasuredResponse) {
    profile(3, "semantic_id=HT-L\nlabel=tweeter\n");
    // The blanks around the id and the carriage return before the line feed must be stripped from
    // the value, or this profile would not match "HT-L".
    profile(5, "semantic_id= HT-L \r\nir_wav=ht-l.wav\n");
    profile(7, "semantic_id=HT-L\nwedeln_ir_wav=x.wav\n");
    profile(9, "semantic_id=HT L\n");
    EXPECT_EQ(resolve_channel(0, std::string("HT-L")), 5u);
    EXPECT_EQ(resolve_channel(3, std::string("HT-L")), 3u);    // its own profile matches
    EXPECT_EQ(resolve_channel(0, std::string(" HT L ")), 9u);  // trimmed, with the blank inside
    EXPECT_EQ(resolve_channel(4, std::string("SUB-R")), 4u);   // nothing matches
    // An id of blanks alone counts as no id, so the requested channel comes back unchanged, as it
    // does for an id that nothing matches.
    EXPECT_EQ(resolve_channel(4, std::string("  ")), 4u);

    auto r = request();
    r.channel_index = 0;
    r.profile_id = "HT-L";
    // The return value is the resolved channel, not the requested one. The same text goes to the
    // shared file and to the file of channel 5, and channel 0 gets no file of its own.
    EXPECT_EQ(set_processing(r), 5u);
    const auto text = slurp(processing_path());
    // rfind with position 0 can only match at the very start, which makes it a prefix test.
    EXPECT_EQ(text.rfind("version=2\nsource=auto\nrequested_channel=0\nchannel=5\n", 0), 0u);
    EXPECT_EQ(slurp(channel_processing_path(5)), text);
    EXPECT_FALSE(fs::exists(channel_processing_path(0)));
}

TEST_F(VirtualMeasurement, GroupsMapRequestedChannelsThroughTheResolution) {
    profile(6, "semantic_id=MT-R\nir_wav=a.wav\n");
    auto r = request();
    r.channel_index = 1;
    r.profile_id = "MT-R";
    // This call must come first: it records that channel 1 resolved to 6, and the group call below
    // relies on that record since it is given no profile id.
    ASSERT_EQ(set_processing(r), 6u);
    // The repeated 4 is dropped and both lists come out sorted. The requested channels are 1 and
    // 4; 1 maps to 6 and 4 stays 4, which gives group_channels=4,6. A group has no single channel,
    // hence channel=-1.
    set_processing_group({4, 1, 4}, "vm-group-x-2", true);
    EXPECT_EQ(slurp(processing_path()),
              "version=2\nsource=auto\nchannel=-1\ngeneration=vm-group-x-2\ngroup_channels=4,6\n"
              "requested_channels=1,4\nmovement_enabled=1\n");

    // The values 40 to 72 are distinct and lower than the refused 128 below, so neither duplicates
    // nor range can explain the refusal, which leaves the count of 33.
    std::vector<std::uint32_t> many(33);
    for (std::uint32_t i = 0; i < 33; ++i) many[i] = i + 40;
    // Only CommandError is caught, so an exception of another type escapes and fails the test.
    // ADD_FAILURE reports without returning, which lets the remaining cases run.
    auto fails = [](auto fn, const std::string& text) {
        try {
            fn();
            ADD_FAILURE() << "accepted: " << text;
        } catch (const CommandError& e) {
            EXPECT_EQ(e.what(), text);
        }
    };
    fails([&] { set_processing_group(many, "g", std::nullopt); },
          "virtual measurement group has invalid channel indexes");
    fails([&] { set_processing_group({}, "g", std::nullopt); },
          "virtual measurement group has invalid channel indexes");
    fails([&] { set_processing_group({128}, "g", std::nullopt); },
          "virtual measurement group has invalid channel indexes");
    fails([&] { set_processing_group({1}, std::string(120, 'a'), std::nullopt); },
          "virtual measurement group has an invalid generation");
    fails([&] { set_processing_group({1}, "bad gen", std::nullopt); },
          "virtual measurement group has an invalid generation");
    // With the refusal of 120 characters above, this pins the limit from both sides: 119 is still
    // accepted, and an exception here would fail the test.
    set_processing_group({1}, std::string(119, 'a'), std::nullopt);
}

TEST_F(VirtualMeasurement, PublishingNeverWritesThroughALinkNorLeavesFilesWritableByOthers) {
    const fs::path victim = dir_ / "victim.txt";
    std::ofstream(victim) << "keep me";
    fs::create_symlink(victim, processing_path());
    // The result is an optional error text, so an empty one means success. The link itself must be
    // replaced by a regular file; opening the path for writing would follow it and overwrite
    // victim.txt.
    ASSERT_FALSE(publish_processing_file(processing_path(), "generation=1\n"));
    EXPECT_EQ(slurp(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(processing_path()));
    EXPECT_EQ(slurp(processing_path()), "generation=1\n");
    struct stat st {};
    ASSERT_EQ(::stat(processing_path().c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type that st_mode also carries. 0644
    // lets everyone read the file but only its owner write it.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_TRUE(leftovers().empty());

    // A missing parent folder is not created. The failure comes back as text, with the system's
    // message after the name of the step, and nothing is thrown.
    const auto missing = publish_processing_file(dir_ / "no-such-folder" / "x.profile", "x");
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, "create virtual EQ state: No such file or directory");
}

TEST_F(VirtualMeasurement, AcknowledgementIsReadAsText) {
    // No acknowledgement yet is a normal state and gives an empty optional, not an error.
    EXPECT_FALSE(read_ack());
    std::ofstream(ack_path()) << "generation=g\nchannel=0\nprofile_loaded=1\n";
    EXPECT_EQ(read_ack(), "generation=g\nchannel=0\nprofile_loaded=1\n");
    fs::remove(ack_path());
    // A directory in place of the file exists but cannot be read as one. That must throw, so that
    // a read failure is not mistaken for an acknowledgement that has yet to arrive.
    fs::create_directory(ack_path());
    try {
        read_ack();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "read virtual processing acknowledgement: Is a directory");
    }
}

TEST_F(VirtualMeasurement, RecordsDecodeFromObjectsOrLists) {
    // In the list form the position decides the field, so optional values still need their slot:
    // the null in eighth place leaves hpf empty and the ninth entry becomes lpf.
    const auto p = processing_from_json(
        Json::array({"g-7", -6, true, false, 10, false, true, nullptr, {2000, 12, "Butterworth", 0.7, false}}));
    EXPECT_EQ(p.generation, "g-7");
    EXPECT_EQ(p.output_level_db, -6.0);
    EXPECT_TRUE(p.mute);
    EXPECT_FALSE(p.hpf);
    ASSERT_TRUE(p.lpf);
    EXPECT_EQ(p.lpf->freq, 2000.0);
    // An object may leave out the mode, which then becomes "Parametric"; a crossover without a
    // filter type becomes "Butterworth" in the same way.
    EXPECT_EQ(eq_band_from_json(Json{{"freq", 200}, {"gain", -1}, {"q", 2}}).mode, "Parametric");
    EXPECT_EQ(eq_band_from_json(Json::array({100, 3, 1, "Notch"})).mode, "Notch");
    EXPECT_EQ(crossover_from_json(Json{{"freq", 80}, {"slope", 24}, {"q", 0.7}, {"bypass", true}}).filter_type,
              "Butterworth");
    auto refused = [](auto fn, const std::string& text) {
        try {
            fn();
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), text);
        }
    };
    // The object has no generation either, yet the message names polarityInverted, the first field
    // it lacks after the two it has.
    refused(
        [] {
            processing_from_json(Json{{"outputLevelDb", 0}, {"mute", false}});
        },
        "missing field `polarityInverted`");
    // A list must have the exact number of elements. Three of nine are refused here and five of
    // four below, so a short list is not filled up with defaults and a long one is not cut.
    refused(
        [] {
            processing_from_json(Json::array({"g", 0, false}));
        },
        "invalid length 3, expected struct VirtualProcessing with 9 elements");
    refused(
        [] {
            eq_band_from_json(Json::array({1, 2, 3, "x", 5}));
        },
        "invalid length 5, expected struct VirtualEqBand with 4 elements");
    refused(
        [] {
            eq_band_from_json(Json{{"freq", "a"}, {"gain", 1}, {"q", 1}});
        },
        "field `freq`: expected a number, found a string");
}

// Runs the commands through the registry with JSON arguments, so argument names, decoding and
// return values are covered along with the files they write. The steps build on each other: the
// group call needs the channel resolved by the first one.
TEST_F(VirtualMeasurement, TheThreeCommands) {
    zuno::testing::FakeApp app;
    const auto registry = testing::all_commands();
    profile(4, "semantic_id=SUB-L\nir_wav=sub.wav\n");
    auto r = audio_test::call(registry, app, "set_virtual_measurement_processing",
                              Json{{"channelIndex", 1},
                                   {"eqBands", Json::array({Json{{"freq", 200}, {"gain", -1}, {"q", 2}}})},
                                   {"processing", Json{{"generation", "g-7"},
                                                       {"outputLevelDb", -6},
                                                       {"mute", true},
                                                       {"polarityInverted", false},
                                                       {"delayFrames", 10},
                                                       {"delayBypass", false},
                                                       {"xoverBypass", true}}},
                                   {"eqBypass", false},
                                   {"profileFile", simulator_profile_path(1).string()},
                                   {"profileId", "SUB-L"}});
    // The error is dereferenced only when the assertion fails, which is just when it holds a text.
    ASSERT_FALSE(r.error) << *r.error;
    EXPECT_EQ(r.value, 4);
    const auto text = slurp(processing_path());
    EXPECT_NE(text.find("generation=g-7\noutput_level_db=-6.000000\nmute=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("eq=200.000000,-1.000000,2.000000,Parametric\n"), std::string::npos);
    EXPECT_NE(text.find("profile_id=SUB-L\n"), std::string::npos);

    r = audio_test::call(registry, app, "get_virtual_measurement_processing_ack");
    ASSERT_FALSE(r.error);
    EXPECT_TRUE(r.value.is_null());
    std::ofstream(ack_path()) << "generation=g-7\nchannel=4\nprofile_loaded=1\n";
    r = audio_test::call(registry, app, "get_virtual_measurement_processing_ack");
    EXPECT_EQ(r.value, "generation=g-7\nchannel=4\nprofile_loaded=1\n");

    // The optional movement setting is left out. Channel 8 has no recorded mapping here and stays
    // 8, so the sorted group is 4,8 for the requested 1,8.
    r = audio_test::call(registry, app, "set_virtual_measurement_processing_group",
                         Json{{"channelIndexes", {8, 1}}, {"generation", "vm-group-1"}});
    ASSERT_FALSE(r.error) << *r.error;
    // Channel 1 was resolved to 4 above (the map lives for the process).
    EXPECT_NE(slurp(processing_path()).find("group_channels=4,8\nrequested_channels=1,8\n"), std::string::npos)
        << slurp(processing_path());
}

}  // namespace
}  // namespace zuno::virtual_measurement
