// The lab self-test: against the virtual car on a private PulseAudio (the
// real audio path end to end), and its failure paths on the in-process
// audio platform.

#include "app/lab_e2e.h"
#include "audio/audio_test_support.h"
#include "audio/pulse_fixture.h"
#include "audio/state.h"
#include "measurement/alignment/time_alignment_commands.h"
#include "measurement/analysis/sweep_engine_dsp.h"
#include "measurement/operations/state.h"
#include "measurement/sweep/sweep_engine.h"
#include "measurement/virtual/virtual_measurement_commands.h"
#include "measurement/virtual/virtual_measurement_files.h"
#include "signal/state.h"
#include "support/fake_audio_host.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <complex>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

// posix_spawn takes the environment explicitly. Passing this one hands the car the folder variable
// that SetUp has set.
extern char** environ;

namespace zuno {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates a new, uniquely named folder that the caller has to remove. mkdtemp overwrites the X's
// in place, so it needs a writable buffer with its own terminating zero rather than the string's
// constant data.
fs::path temp_folder(const char* stem) {
    std::string tmpl = (fs::temp_directory_path() / (std::string(stem) + ".XXXXXX")).string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    return fs::path(buf.data());
}

// Case is ignored but spacing is not: the name with two blanks before "Measurement" does not
// match, and neither does one lacking the first word. The second argument names the monitors, so a
// monitor listed first still loses to a later ordinary device.
TEST(LabE2eDevices, TheMarkerMatchesAnyLetterCaseAndSkipsMonitors) {
    using lab_e2e::pick_device;
    EXPECT_EQ(pick_device({"Built-in", "ZUNO VIRTUAL measurement Output"}), "ZUNO VIRTUAL measurement Output");
    EXPECT_FALSE(pick_device({"Virtual Measurement Output", "Zuno Virtual  Measurement"}));
    EXPECT_EQ(pick_device({"Monitor of Zuno Virtual Measurement Output", "Zuno Virtual Measurement Input"},
                          {"Monitor of Zuno Virtual Measurement Output"}),
              "Zuno Virtual Measurement Input");
    // A monitor is taken only when nothing else matches.
    EXPECT_EQ(
        pick_device({"Monitor of Zuno Virtual Measurement Output"}, {"Monitor of Zuno Virtual Measurement Output"}),
        "Monitor of Zuno Virtual Measurement Output");
}

// ---- the self-test on the in-process audio platform ------------------------------------------

class LabE2eFake : public ::testing::Test {
protected:
    void SetUp() override {
        vm_dir_ = temp_folder("zuno-lab-vm");
        // Neither "nested" nor "out" exists yet, so a run has to create the whole path before it
        // can write its log.
        out_dir_ = temp_folder("zuno-lab-out") / "nested" / "out";
        setenv(virtual_measurement::kFolderVariable, vm_dir_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv(virtual_measurement::kFolderVariable);
        fs::remove_all(vm_dir_);
        // Two levels up from nested/out is the folder temp_folder created, so this removes
        // everything the test wrote there.
        fs::remove_all(out_dir_.parent_path().parent_path());
    }
    // Builds the states by hand on one shared fake host, so that what the audio and signal sides
    // do can be asked of the same object afterwards. Call it once per test, before the run, with
    // the device names that the test needs.
    void make_states(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
        for (const auto& n : inputs) host->add_input(n);
        for (const auto& n : outputs) host->add_output(n);
        audio = std::make_shared<AudioState>(AudioManager(app, host));
        signal = std::make_shared<SignalState>(SignalGenerator(host));
        app.states().manage(audio);
        app.states().manage(signal);
        app.states().manage(std::make_shared<MeasurementState>(sweep_engine::make_engine()));
    }

    zuno::testing::FakeApp app;
    std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
    std::shared_ptr<AudioState> audio;
    std::shared_ptr<SignalState> signal;
    fs::path vm_dir_, out_dir_;
};

TEST_F(LabE2eFake, AMissingVirtualInputWritesOnlyTheFailureLog) {
    make_states({"Built-in Microphone", "USB Audio"}, {"Zuno Virtual Measurement Output"});
    // This entry point returns nothing, so the log is the only place where the error shows. The
    // output device is present, which leaves the missing input as the single cause.
    run_lab_e2e(out_dir_.string(), app);
    EXPECT_EQ(slurp(out_dir_ / "zuno-lab-e2e.log"),
              "source=host self-test (lab_e2e::run)\nok=false\nerror=virtual input missing from list_audio_devices: "
              "[\"Built-in Microphone\", \"USB Audio\"]\n");
    // With no device list and no processing profile on disk, the run must have stopped before it
    // published anything.
    EXPECT_FALSE(fs::exists(out_dir_ / "host-devices.log"));
    EXPECT_FALSE(fs::exists(vm_dir_ / "zuno-virtual-measurement-processing.profile"));
}

TEST_F(LabE2eFake, AFailingSweepIsRecordedAsDataWithoutTheJson) {
    // Nothing moves the output to the input: the input records nothing.
    make_states({"Zuno Virtual Measurement Input"}, {"Zuno Virtual Measurement Output"});
    // run reports an error only when the self-test itself cannot be carried out. A sweep that
    // captured nothing is a result: no error comes back, and the log carries sweep_ok=false with
    // the reason.
    const auto error = lab_e2e::run(app, out_dir_.string());
    ASSERT_FALSE(error) << *error;
    const auto log = slurp(out_dir_ / "zuno-lab-e2e.log");
    EXPECT_NE(log.find("sweep_ok=false\nsweep_error=No audio captured during sweep\n"), std::string::npos) << log;
    // No car runs in this fixture, so nobody answers the published processing.
    EXPECT_NE(log.find("processing_ack=<none>\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(out_dir_ / "lab-audio-capture.json"));
    EXPECT_EQ(slurp(out_dir_ / "host-devices.log"),
              "source=host commands list_audio_devices + list_audio_output_devices\nnot=navigator.mediaDevices\n"
              "virtual_input=Zuno Virtual Measurement Input\nvirtual_output=Zuno Virtual Measurement Output\n"
              "inputs=Zuno Virtual Measurement Input\noutputs=Zuno Virtual Measurement Output\n");
    // The built-in profile was published in the short form.
    const auto published = slurp(virtual_measurement::processing_path());
    // rfind with position 0 can match only at the very start, which makes this a prefix test; the
    // rest of the generation is not compared.
    EXPECT_EQ(published.rfind("generation=lab-e2e-", 0), 0u);
    EXPECT_NE(
        published.find("\nchannel=0\nprofile_id=LAB-HT-R\nprofile_file=" + lab_e2e::builtin_profile_path().string() +
                       "\nmute=0\noutput_level_db=0\npolarity_inverted=0\ndelay_frames=0\ndelay_bypass=1\n"
                       "xover_bypass=1\n"),
        std::string::npos)
        << published;
    // Nothing is left playing or recording.
    EXPECT_FALSE(host->is_playing("Zuno Virtual Measurement Output"));
    EXPECT_FALSE(host->is_playing("Zuno Virtual Measurement Input"));
}

TEST_F(LabE2eFake, TheSelfTestHoldsTheSweepLifecycleAndAnotherMeasurementPreemptsIt) {
    make_states({"Zuno Virtual Measurement Input"}, {"Zuno Virtual Measurement Output"});
    auto lifecycle = app.states().get<MeasurementState>()->lifecycle();
    // Written by the lab thread and read only after the join, so it needs no lock.
    std::optional<std::string> error;
    std::thread lab([&] { error = lab_e2e::run(app, out_dir_.string()); });
    // While it records, the self-test is the measurement that owns the hardware.
    bool seen = false;
    // Polls for at most 500 × 5 ms = 2.5 s. The user's measurement must not begin before the
    // self-test holds the lifecycle, or there would be nothing to preempt.
    for (int i = 0; i < 500 && !seen; ++i) {
        seen = lifecycle->active_operation() == std::optional<std::string>(lab_e2e::kSweepOperation);
        if (!seen) std::this_thread::sleep_for(5ms);
    }
    // Must stay a non-fatal check: returning from the test here would destroy a thread that has
    // not been joined, and that terminates the process.
    EXPECT_TRUE(seen) << "the self-test ran outside the sweep lifecycle";
    // A measurement started now takes over: the self-test stops with a clear error.
    const auto flags = lifecycle->begin("user-sweep");
    lab.join();
    // Finished only after the join, so the self-test sees the other operation as the owner until
    // it has stopped. The generation from begin identifies which run is being ended.
    lifecycle->finish("user-sweep", flags.generation);
    EXPECT_EQ(error, std::optional<std::string>(kPreemptedMessage));
    EXPECT_FALSE(host->is_playing("Zuno Virtual Measurement Output"));
}

// ---- against the virtual car on a private PulseAudio --------------------------------------------

class LabE2eCar : public audio_test::PulseTest {
protected:
    void SetUp() override {
        audio_test::PulseTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it has to
        // be checked again before using the private server.
        if (IsSkipped() || HasFatalFailure()) return;
        // The app plays into the virtual output; the car records its monitor
        // and plays into a bus whose monitor becomes the virtual input.
        for (const std::string& cmd :
             {std::string("unload-module module-remap-source"),
              std::string("load-module module-null-sink sink_name=zuno_car_bus rate=48000 channels=2 format=float32le "
                          "sink_properties=device.description=Virtual_Car_Bus"),
              std::string("load-module module-remap-source master=zuno_car_bus.monitor source_name=zuno_vm_in "
                          "\"source_properties=\\\"device.description='Zuno Virtual Measurement Input'\\\"\""),
              std::string("set-default-source zuno_vm_in")}) {
            // The order of the commands matters: the old remap sources go first, the bus must
            // exist before its monitor can be remapped, and the new source must exist before it
            // can become the default.
            pulse_.pactl(cmd);
        }
        // The loop ignores what the commands return, so this is where a source that failed to load
        // is noticed.
        ASSERT_NE(pulse_.pactl("list short sources").find("zuno_vm_in"), std::string::npos);
        vm_dir_ = temp_folder("zuno-lab-car");
        // Lies inside vm_dir_, so removing that one folder clears both.
        out_dir_ = vm_dir_ / "out";
        setenv(virtual_measurement::kFolderVariable, vm_dir_.c_str(), 1);
    }
    // The car goes first, because it uses both the folder and the audio server that are taken down
    // after it. This also runs when SetUp returned early; then no car was started and vm_dir_ is
    // still empty, hence the check.
    void TearDown() override {
        stop_car();
        unsetenv(virtual_measurement::kFolderVariable);
        if (!vm_dir_.empty()) fs::remove_all(vm_dir_);
        audio_test::PulseTest::TearDown();
    }

    // Starts the car with the fixed routing plus the caller's options and waits up to 10 s for its
    // ready file, so that audio is played only once the car is up. The process id stays in car_
    // for stop_car.
    void start_car(std::vector<std::string> extra) {
        const fs::path ready = vm_dir_ / "car.ready";
        std::vector<std::string> args{ZUNO_VIRTUAL_CAR_BIN, "--monitor", "zuno_vm_out.monitor", "--sink",
                                      "zuno_car_bus",       "--ready",   ready.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        // These pointers refer into args, so args must be complete before this loop and must
        // outlive the spawn. The closing null pointer marks the end of the list.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&car_, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        ASSERT_TRUE(audio_test::eventually([&] { return fs::exists(ready); }, 10s)) << "the virtual car did not start";
    }
    void stop_car() {
        // Makes a repeated call, or one without a car, do nothing. It also keeps -1 away from
        // kill, which would take it as every process it may signal.
        if (car_ <= 0) return;
        kill(car_, SIGTERM);
        int status = 0;
        // waitpid with WNOHANG returns 0 while the car still runs, so this allows it 100 × 20 ms =
        // 2 s to exit and reaps it as soon as it does.
        for (int i = 0; i < 100 && waitpid(car_, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(20ms);
        // If the loop already reaped the car, this call returns -1 instead of 0, and the kill is
        // skipped. Only a car that ignored SIGTERM for the whole wait is killed, then reaped with
        // a blocking wait.
        if (waitpid(car_, &status, WNOHANG) == 0) {
            kill(car_, SIGKILL);
            waitpid(car_, &status, 0);
        }
        car_ = -1;
    }

    // Records until samples flow. The first capture stream this process
    // opens on the private server delivers its first samples late (about
    // 1.8 s), which would cut the start off a sweep measured right away.
    static void warm_up(AudioState& audio) {
        audio.manager().with([](AudioManager& m) {
            (void)m.start(std::string("Zuno Virtual Measurement Input"));
            m.set_capture_mode(true);
        });
        // 4800 samples are 0.1 s at 48 kHz. The manager is entered anew for each poll instead of
        // being held during the wait. A timeout is not reported here: capture is stopped either
        // way, and the measurement that follows shows whether audio arrives.
        audio_test::eventually(
            [&] {
                return audio.manager().with([](AudioManager& m) { return m.captured_sample_range().second > 4800; });
            },
            5s);
        audio.manager().with([](AudioManager& m) {
            m.set_capture_mode(false);
            m.stop();
        });
    }

    // Process id of the running car, or -1 when there is none.
    pid_t car_ = -1;
    fs::path vm_dir_, out_dir_;
};

TEST_F(LabE2eCar, SelfTestAgainstTheVirtualCar) {
    const std::string profiles = std::string(ZUNO_SOURCE_DIR) + "/tools/virtual_car/profiles/";
    start_car({"--channel", "0=" + profiles + "HT-R.profile", "--channel", "1=" + profiles + "HT-L.profile",
               "--noise-db", "-90"});
    // The car publishes its simulated channels' profiles.
    EXPECT_NE(slurp(virtual_measurement::simulator_profile_path(1)).find("semantic_id=HT-L"), std::string::npos);

    zuno::testing::FakeApp app;
    app.states().manage(create_audio_state(app));
    app.states().manage(create_signal_state(app));
    app.states().manage(create_measurement_state(app, sweep_engine::make_engine()));
    run_lab_e2e(out_dir_.string(), app);

    const auto log = slurp(out_dir_ / "zuno-lab-e2e.log");
    ASSERT_NE(log.find("sweep_ok=true\n"), std::string::npos) << log;
    EXPECT_NE(log.find("sweep_has_loopback=true\n"), std::string::npos) << log;
    EXPECT_NE(log.find("sweep_sample_rate=48000\n"), std::string::npos);
    EXPECT_NE(log.find("sweep_ir_len=32768\n"), std::string::npos);
    EXPECT_NE(log.find("wedeln_sample_rate=48000\n"), std::string::npos);
    EXPECT_NE(log.find("device_in=Zuno Virtual Measurement Input\n"), std::string::npos) << log;
    // The car acknowledged the published generation.
    const auto generation_at = log.find("processing_generation=");
    ASSERT_NE(generation_at, std::string::npos);
    // The key "processing_generation=" is 22 characters long, so the value starts 22 after the
    // match and runs to the end of that line. With the key at 100 and the newline at 130, the
    // length is 130 - 100 - 22 = 8.
    const std::string generation = log.substr(generation_at + 22, log.find('\n', generation_at) - generation_at - 22);
    // The generation is taken from this run's own log, so an acknowledgement of any other
    // generation cannot satisfy the check.
    EXPECT_NE(log.find("processing_ack=generation=" + generation + "\nchannel=0\nprofile_loaded=1"), std::string::npos)
        << log;
    EXPECT_NE(slurp(out_dir_ / "host-devices.log").find("virtual_input=Zuno Virtual Measurement Input\n"),
              std::string::npos);

    const Json capture = Json::parse(slurp(out_dir_ / "lab-audio-capture.json"));
    EXPECT_EQ(capture["sampleRate"], 48000);
    EXPECT_EQ(capture["generation"], generation);
    EXPECT_EQ(capture["deviceOut"], "Zuno Virtual Measurement Output");
    const auto impulse = capture["impulse"].get<std::vector<double>>();
    ASSERT_TRUE(capture["loopbackImpulse"].is_array());
    const auto loopback = capture["loopbackImpulse"].get<std::vector<double>>();
    // The loopback anchors the window; the microphone hears the car's HT-R
    // speaker 96 samples later, with positive polarity.
    EXPECT_EQ(sweep_engine::peak_index(loopback), 16384u);
    const std::size_t arrival = sweep_engine::peak_index(impulse);
    EXPECT_NEAR(static_cast<double>(arrival), 16384.0 + 96.0, 1.0);
    EXPECT_GT(impulse[arrival], 0.0);

    // The response of microphone over loopback is the profile's system:
    // −6 dB and a +3 dB peak at 3 kHz (Q 1.2).
    const auto mic = sweep_engine::compute_spectrum(impulse, 48000);
    const auto lb = sweep_engine::compute_spectrum(loopback, 48000);
    // The expected curve is computed independently as a standard peaking biquad. The amplitude
    // term uses 40 rather than 20 because it enters both numerator and denominator: 10^(3/40) is
    // about 1.189, and its square, about 1.413, is the +3 dB at the centre. The centre frequency
    // gives 2π · 3000 / 48000 = 0.393 rad.
    const double fs_rate = 48000.0, a = std::pow(10.0, 3.0 / 40.0), w0 = 2 * M_PI * 3000.0 / fs_rate;
    // alpha is sin(w0) / (2Q); with Q 1.2 the divisor is 2.4, and alpha is about 0.159.
    const double alpha = std::sin(w0) / 2.4, c = std::cos(w0);
    for (std::size_t j = 0; j < mic.magnitude.size(); j += 7) {
        const double f = mic.frequencies[j];
        // Compares every seventh bin, and only from 200 Hz to 10 kHz.
        if (f < 200 || f > 10000) continue;
        // z holds the one-sample delay, z to the power -1, on the unit circle. The filter's usual
        // scaling by its first denominator coefficient is left out below, because it cancels in
        // the quotient.
        const auto z = std::polar(1.0, -2 * M_PI * f / fs_rate);
        const auto h = (1.0 + alpha * a - 2 * c * z + (1.0 - alpha * a) * z * z) /
                       (1.0 + alpha / a - 2 * c * z + (1.0 - alpha / a) * z * z);
        // At 3 kHz this gives +3 - 6 = -3 dB; far from the peak it approaches -6 dB.
        const double expected = 20 * std::log10(std::abs(h)) - 6.0;
        EXPECT_NEAR(mic.magnitude[j] - lb.magnitude[j], expected, 0.2) << f;
    }
}

// The processing the host publishes reaches the car: polarity and delay
// change what the microphone hears.
TEST_F(LabE2eCar, PublishedProcessingChangesTheCarsResponse) {
    const std::string profiles = std::string(ZUNO_SOURCE_DIR) + "/tools/virtual_car/profiles/";
    start_car({"--channel", "0=" + profiles + "HT-R.profile", "--channel", "3=" + profiles + "SUB-L.profile"});
    virtual_measurement::ProcessingRequest request;
    request.channel_index = 3;
    request.profile_id = "HT-R";  // resolves to channel 0, whose profile is HT-R
    request.processing.generation = "vm-e2e-1";
    request.processing.polarity_inverted = true;
    // 24 frames are 0.5 ms at 48 kHz. The delay counts only because its bypass is switched off,
    // whereas the crossover and the equalizer stay bypassed.
    request.processing.delay_frames = 24;
    request.processing.delay_bypass = false;
    request.processing.xover_bypass = true;
    request.eq_bypass = true;
    // The return value is the channel that was chosen. It is 0 although index 3 was asked for, so
    // the profile id takes precedence over the index.
    ASSERT_EQ(virtual_measurement::set_processing(request), 0u);
    // The sweep must wait for this acknowledgement, or it could measure the car before the new
    // polarity and delay are in use.
    ASSERT_TRUE(audio_test::eventually(
        [] {
            const auto ack = virtual_measurement::read_ack();
            return ack && ack->find("generation=vm-e2e-1\nchannel=0\nprofile_loaded=1") != std::string::npos;
        },
        2s));

    zuno::testing::FakeApp app;
    auto audio = create_audio_state(app);
    auto signal = create_signal_state(app);
    warm_up(*audio);
    // The ports are built from plain pointers into both states, so audio and signal must live as
    // long as the ports do. Being declared earlier, they are destroyed later.
    auto ports = sweep_engine::locked_ports(&audio->manager(), &signal->generator());
    SweepRequest p;
    p.output_device = "Zuno Virtual Measurement Output";
    p.input_device = "Zuno Virtual Measurement Input";
    p.length_samples = 65536;
    p.level_dbfs = -20;
    // Microphone on channel 0 and loopback on channel 1, the same assignment as in the
    // time-of-flight request below.
    p.mics = MicSelection{{0}, 1};
    std::atomic<bool> cancel{false};
    const auto r = sweep_engine::run_sweep(app, *ports, cancel, "car-processing", p);
    ASSERT_TRUE(r) << r.error();
    const auto& ir = r.value().impulse_response;
    const std::size_t arrival = sweep_engine::peak_index(ir);
    // The car's delay adds to the speaker's distance: 16384 + 96 + 24 = 16504.
    EXPECT_NEAR(static_cast<double>(arrival), 16384.0 + 96.0 + 24.0, 1.0);
    // The inverted polarity turns the main peak negative; the index alone would not show that.
    EXPECT_LT(ir[arrival], 0.0);

    // The time of flight of the same speaker through the PC path.
    time_alignment::TofRequest tof;
    tof.source_mode = "pc";
    tof.input_device = p.input_device;
    tof.output_device = p.output_device;
    tof.mic_channel = 0;
    tof.loopback_channel = 1;
    tof.start_freq = 20;
    tof.end_freq = 20000;
    tof.length_seconds = 1.0;
    tof.level_dbfs = -20;
    const auto t = time_alignment::run_pc_measurement(
        *ports, [] { return false; }, tof);
    ASSERT_TRUE(t) << t.error();
    // The same 96 + 24 = 120 samples as in the sweep, now in time: 120 / 48000 s = 2.5 ms, with
    // one sample, about 0.02 ms, of tolerance.
    EXPECT_NEAR(t.value().tof_ms, 120.0 * 1000.0 / 48000.0, 1000.0 / 48000.0);
    EXPECT_EQ(t.value().polarity, "INV");
}

// The car as a head unit: it plays the sweep program itself, and the
// capture-only measurement finds the marker and measures the sweep after it.
TEST_F(LabE2eCar, CaptureOnlyMeasuresTheHeadUnitProgram) {
    const std::string profiles = std::string(ZUNO_SOURCE_DIR) + "/tools/virtual_car/profiles/";
    start_car({"--head-unit", "--start-offset", "1.5", "--cycles", "1", "--channel", "0=" + profiles + "HT-L.profile",
               "--noise-db", "-80"});
    zuno::testing::FakeApp app;
    auto audio = create_audio_state(app);
    // No signal generator is passed, since the car plays the sweep and the host only records.
    auto ports = sweep_engine::locked_ports(&audio->manager(), nullptr);
    CaptureOnlyRequest p;
    p.input_device = "Zuno Virtual Measurement Input";
    // 576000 samples at 48 kHz are a 12 s sweep. The 30 s capture has to hold the 1.5 s start
    // offset and the marker as well.
    p.sweep_length_samples = 576000;
    p.sweep_sample_rate = 48000;
    p.capture_seconds = 30;
    p.mics = MicSelection{{0}, std::nullopt};
    std::atomic<bool> cancel{false};
    const auto r = sweep_engine::run_capture_only(app, *ports, cancel, "car-head-unit", p);
    ASSERT_TRUE(r) << r.error();
    const auto& ir = r.value().impulse_response;
    // Without a loopback channel the microphone's own peak becomes the anchor, so it sits exactly
    // at the middle and the speaker's distance does not appear.
    EXPECT_EQ(sweep_engine::peak_index(ir), 16384u);
    // The next sample must be below a third of the peak. A response smeared over neighbouring
    // samples would still peak at the right index but fail here.
    EXPECT_GT(std::fabs(ir[16384]), 3.0 * std::fabs(ir[16385]));
    EXPECT_TRUE(r.value().thd);
    ASSERT_EQ(r.value().channels.size(), 1u);
}

// Float WAV, one channel.
void write_wav(const fs::path& path, const std::vector<float>& samples) {
    std::ofstream out(path, std::ios::binary);
    // Both helpers write the value's bytes as they lie in memory, which gives the little-endian
    // order of WAV on a little-endian host.
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 4);
    out.write("RIFF", 4);
    // The RIFF size counts everything after its own field: 4 bytes for "WAVE", 24 for the format
    // chunk and 8 for the data header make 36, plus the samples. For 200 samples that is 36 + 800
    // = 836.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    // The comma operator runs these strictly left to right, which keeps the fields in file order:
    // chunk size, float format, one channel, sample rate, bytes per second, bytes per frame, bits
    // per sample.
    u32(16), u16(3), u16(1), u32(48000), u32(48000 * 4), u16(4), u16(32);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

// Groups sound as the sum of their speakers, and a profile may carry a
// measured impulse response.
TEST_F(LabE2eCar, GroupsAndMeasuredResponses) {
    const std::string profiles = std::string(ZUNO_SOURCE_DIR) + "/tools/virtual_car/profiles/";
    std::vector<float> ir(200, 0.0f);
    // Two spikes of opposite sign, 30 samples apart, make a response that is easy to recognise:
    // the second is -0.25 / 0.5 = -0.5 times the first.
    ir[50] = 0.5f;
    ir[80] = -0.25f;
    write_wav(vm_dir_ / "measured.wav", ir);
    // The temporary stream closes at the end of this statement, so the profile is completely on
    // disk before the car starts. It names the WAV without a folder; both files lie side by side.
    std::ofstream(vm_dir_ / "measured.profile") << "semantic_id=MT-L\nir_wav=measured.wav\n";
    start_car({"--channel", "0=" + profiles + "HT-R.profile", "--channel", "1=" + profiles + "HT-L.profile",
               "--channel", "2=" + (vm_dir_ / "measured.profile").string()});

    zuno::testing::FakeApp app;
    auto audio = create_audio_state(app);
    auto signal = create_signal_state(app);
    warm_up(*audio);
    auto ports = sweep_engine::locked_ports(&audio->manager(), &signal->generator());
    // Runs one sweep with whatever processing the car has acknowledged last. ASSERT cannot be used
    // in a lambda that returns a value, so a failed sweep is reported without stopping and yields
    // an empty response.
    auto measure = [&] {
        SweepRequest p;
        p.output_device = "Zuno Virtual Measurement Output";
        p.input_device = "Zuno Virtual Measurement Input";
        p.length_samples = 65536;
        p.level_dbfs = -20;
        p.mics = MicSelection{{0}, 1};
        std::atomic<bool> cancel{false};
        auto r = sweep_engine::run_sweep(app, *ports, cancel, "car-group", p);
        EXPECT_TRUE(r) << r.error();
        return r ? r.value().impulse_response : std::vector<double>{};
    };
    // Waits up to 2 s for the acknowledgement to contain the text. Each change uses its own
    // generation name, so the answer to an earlier one cannot match.
    auto acknowledged = [](const std::string& text) {
        return audio_test::eventually(
            [&] {
                const auto ack = virtual_measurement::read_ack();
                return ack && ack->find(text) != std::string::npos;
            },
            2s);
    };

    // A group is not tied to a single channel, which is why its acknowledgement carries
    // channel=-1.
    virtual_measurement::set_processing_group({0, 1}, "grp-1", std::nullopt);
    ASSERT_TRUE(acknowledged("generation=grp-1\nchannel=-1\nprofile_loaded=1"));
    auto response = measure();
    // Has to be fatal: the slices below step more than 16384 elements into the vector, which would
    // be out of bounds on the empty result of a failed sweep.
    ASSERT_EQ(response.size(), 32768u);
    // HT-R at 96 samples and HT-L at 120, both −6 dB with a small peak filter.
    EXPECT_EQ(
        sweep_engine::peak_index(std::vector<double>(response.begin() + 16384 + 90, response.begin() + 16384 + 100)),
        6u);
    // Each arrival is searched for in its own short slice, because one search over the whole
    // response could find only the larger of the two. This slice starts at 115, so index 5 means
    // 120; the one above starts at 90, so index 6 means 96.
    EXPECT_EQ(
        sweep_engine::peak_index(std::vector<double>(response.begin() + 16384 + 115, response.begin() + 16384 + 125)),
        5u);
    // A ratio near +1 shows that both speakers play at about the same level and with the same
    // polarity.
    EXPECT_NEAR(response[16384 + 120] / response[16384 + 96], 1.0, 0.15);

    virtual_measurement::ProcessingRequest single;
    single.channel_index = 2;
    single.processing.generation = "ir-1";
    // No profile id is set this time, so the requested index stands and is returned.
    ASSERT_EQ(virtual_measurement::set_processing(single), 2u);
    ASSERT_TRUE(acknowledged("generation=ir-1\nchannel=2\nprofile_loaded=1"));
    response = measure();
    // The measured response keeps its own timing: the first spike, at sample 50 of the WAV,
    // arrives 50 samples behind the loopback.
    ASSERT_EQ(sweep_engine::peak_index(response), 16384u + 50);
    EXPECT_NEAR(response[16384 + 80] / response[16384 + 50], -0.5, 0.05);
}

}  // namespace
}  // namespace zuno
