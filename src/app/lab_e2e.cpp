/*
 * Runs a measurement self-test against the virtual devices and leaves its findings as files in one
 * folder. run_lab_e2e calls run, which turns the exceptions of body into an error text; body picks
 * the devices, publishes the processing text, plays and records noise, then sweeps. One generation
 * string ties both publications to the acknowledgement in the report. The audio hold, the ports
 * and the sweep lifecycle turn are scoped objects, so leaving body early releases them too.
 */
#include "app/lab_e2e.h"

#include "audio/state.h"
#include "measurement/devices/capture_length_check.h"
#include "measurement/operations/state.h"
#include "measurement/sweep/sweep_engine.h"
#include "measurement/virtual/virtual_measurement_files.h"
#include "product.h"
#include "shell/logging.h"
#include "signal/state.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <system_error>

namespace zuno {

namespace lab_e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Lowercases single-byte characters only. Bytes from 0x80 up, which belong to multi-byte UTF-8
// sequences, pass unchanged, and the unsigned char parameter keeps negative values away from
// tolower.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
        return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
    });
    return s;
}

// Each name goes through a JSON dump, so quotes inside a name are escaped: the names a and b give
// ["a", "b"], and an empty list gives [].
std::string quoted_list(const std::vector<std::string>& names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + Json(names[i]).dump();
    return out + "]";
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? " | " : "") + names[i];
    return out;
}

// Thrown inside body to end the self-test with a message. It does not derive from std::exception,
// so run needs a handler of its own for it.
struct Failure {
    std::string message;
};

}  // namespace

// A single pass: the first match that is no monitor returns at once, while the first matching
// monitor is only remembered. If a monitor and then a microphone both carry the marker, the
// microphone wins although it comes second. Only the name is lowercased, so kDeviceMarker itself
// has to stay in lower case.
std::optional<std::string> pick_device(const std::vector<std::string>& names,
                                       const std::vector<std::string>& monitors) {
    std::optional<std::string> monitor_match;
    for (const auto& n : names) {
        if (lower(n).find(kDeviceMarker) == std::string::npos) continue;
        if (std::find(monitors.begin(), monitors.end(), n) == monitors.end()) return n;
        if (!monitor_match) monitor_match = n;
    }
    return monitor_match;
}

// The returned text is the error; an empty optional means success. A bare file name has no parent
// path and skips the directory step.
std::optional<std::string> write_text(const fs::path& path, const std::string& text) {
    std::error_code ec;
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
        // The error code decides, not the return value: create_directories also returns false when
        // the folder already exists.
        if (ec) return ec.message();
    }
    if (auto e = virtual_measurement::publish_processing_file(path, text)) return e;
    return std::nullopt;
}

// The result may name a file that does not exist, since the last fallback is returned without a
// check. publish_processing tests for it and reports the path.
fs::path builtin_profile_path() {
#ifdef ZUNO_LAB_PROFILE_DIR
    const fs::path built = fs::path(ZUNO_LAB_PROFILE_DIR) / "HT-R.profile";
    if (fs::exists(built)) return built;
#endif
    std::error_code ec;
    // The error_code overload keeps a failed link read from throwing; the search then goes on to
    // the fallback.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // Two parent steps drop the file name and its folder: /usr/bin/app leads to /usr, and the
        // profile is looked for under /usr/share.
        const fs::path installed = exe.parent_path().parent_path() / "share" / product::kPackageName /
                                   "virtual-measurement" / "profiles" / "HT-R.profile";
        if (fs::exists(installed)) return installed;
    }
#ifdef ZUNO_LAB_PROFILE_DIR
    return built;
#else
    return fs::path("virtual-measurement") / "profiles" / "HT-R.profile";
#endif
}

// Returns an error text, or nothing on success. The profile path is written as absolute, so it
// does not depend on the working directory of the process that reads it.
std::optional<std::string> publish_processing(const std::string& generation) {
    const fs::path profile = builtin_profile_path();
    if (!fs::exists(profile)) return fmt::format("missing built-in HT-R profile at {}", profile.string());
    const std::string text = fmt::format(
        "generation={}\nchannel=0\nprofile_id={}\nprofile_file={}\nmute=0\noutput_level_db=0\npolarity_inverted=0\n"
        "delay_frames=0\ndelay_bypass=1\nxover_bypass=1\n",
        generation, kProfileId, fs::absolute(profile).string());
    return virtual_measurement::publish_processing_file(virtual_measurement::processing_path(), text);
}

namespace {

// Every failed step throws, mostly as Failure; a normal return means the report was written, even
// if the sweep itself failed. Waits go through clock, so a caller can supply another one.
void body(AppHandle& app, const fs::path& dir, sweep_engine::MeasurementClock& clock) {
    auto audio = app.states().get<AudioState>();
    auto signal = app.states().get<SignalState>();

    const auto inputs = audio->manager().with([](AudioManager& m) { return m.list_devices(); });
    if (!inputs) throw Failure{inputs.error()};
    const auto outputs = signal->generator().with([](SignalGenerator& g) { return g.list_output_devices(); });
    if (!outputs) throw Failure{outputs.error()};
    std::vector<std::string> input_names, output_names, monitors;
    for (const auto& d : inputs.value()) input_names.push_back(d.name);
    for (const auto& d : outputs.value()) output_names.push_back(d.name);
    // A monitor records an output; it never stands for the simulator's microphone.
    if (auto devices = audio->host()->input_devices()) {
        for (const auto& d : devices.value())
            if (d.monitor) monitors.push_back(d.name);
    }
    const auto device_in = pick_device(input_names, monitors);
    if (!device_in) throw Failure{"virtual input missing from list_audio_devices: " + quoted_list(input_names)};
    // No monitor list is passed here, so the first output name with the marker is taken.
    const auto device_out = pick_device(output_names);
    if (!device_out)
        throw Failure{"virtual output missing from list_audio_output_devices: " + quoted_list(output_names)};

    if (auto e = write_text(dir / "host-devices.log",
                            fmt::format("source=host commands list_audio_devices + list_audio_output_devices\n"
                                        "not=navigator.mediaDevices\nvirtual_input={}\nvirtual_output={}\ninputs={}\n"
                                        "outputs={}\n",
                                        *device_in, *device_out, joined(input_names), joined(output_names))))
        throw Failure{*e};

    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // A system clock set before 1970 would give a negative count; the clamp turns it into 0.
    const auto ms =
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
    const std::string generation = "lab-e2e-" + std::to_string(ms);
    if (auto e = publish_processing(generation)) throw Failure{*e};

    // The self-test is a measurement like any other: it takes the hardware
    // through the sweep lifecycle, so a measurement started meanwhile cancels
    // it instead of sharing its capture.
    auto lifecycle = app.states().get<MeasurementState>()->lifecycle();
    // The returned flags carry the cancel flag polled before the sweep and the generation number
    // that finish needs to end this very turn.
    const SweepFlags flags = lifecycle->begin(kSweepOperation);
    // Calls finish on every way out of body, thrown failures included. The destructor swallows
    // exceptions because one that escaped during unwinding would terminate the process.
    struct Turn {
        SweepLifecycle& lifecycle;
        std::uint64_t generation;
        ~Turn() {
            try {
                lifecycle.finish(kSweepOperation, generation);
            } catch (...) {}
        }
    } turn{*lifecycle, flags.generation};

    // Pink noise through the simulator, recorded on the virtual input.
    auto hold = audio->hold_for_measurement();
    auto locked = sweep_engine::locked_ports(&audio->manager(), &signal->generator(), clock);
    // The wrapper refers to the locked ports, so it is declared after them and destroyed before
    // them. All later port calls, the sweep's included, go through it.
    sweep_engine::CaptureLengthCheck checked(*locked);
    auto* ports = &checked;
    bool playing = false, recording = false;
    // Stops only what the two flags say is running, so it can be called after a failure at any
    // point of the noise run.
    auto stop_all = [&] {
        if (playing) ports->try_with_generator([](sweep_engine::GeneratorOps& g) { g.stop(); });
        if (recording) ports->try_with_capture([](sweep_engine::CaptureOps& c) { c.stop(); });
        playing = recording = false;
    };
    std::uint32_t wedeln_rate = 0;
    try {
        SignalType pink;
        pink.kind = SignalType::Kind::PinkNoise;
        pink.high_pass_freq = 20.0;
        pink.low_pass_freq = 20000.0;
        const auto started =
            ports->generator([&](sweep_engine::GeneratorOps& g) { return g.start(device_out, pink, -24.0); });
        if (!started) throw Failure{started.error()};
        // Set only after a successful start; a generator that refused to start is not stopped by
        // stop_all.
        playing = true;
        // The noise is already playing when the recording starts.
        const auto captured = ports->capture([&](sweep_engine::CaptureOps& c) { return c.start(device_in); });
        if (!captured) throw Failure{captured.error()};
        recording = true;
        clock.sleep_for(1800ms);
        // The rate is read before the stop, while the capture is still running. It is the one
        // value of this recording that reaches the report.
        ports->capture([&](sweep_engine::CaptureOps& c) {
            wedeln_rate = c.sample_rate();
            c.stop();
        });
        recording = false;
        ports->generator([](sweep_engine::GeneratorOps& g) { g.stop(); });
        playing = false;
    } catch (...) {
        // Nothing keeps playing or recording after a failed step.
        stop_all();
        // Rethrows the same exception, so run still sees a Failure as a Failure.
        throw;
    }
    clock.sleep_for(250ms);

    if (auto e = publish_processing(generation)) throw Failure{*e};
    clock.sleep_for(500ms);
    std::optional<std::string> ack;
    try {
        ack = virtual_measurement::read_ack();
    } catch (const std::exception&) {
        // A read error counts as no acknowledgement.
    }

    SweepRequest params;
    params.output_device = device_out;
    params.input_device = device_in;
    params.start_freq = 20.0;
    params.end_freq = 20000.0;
    params.length_samples = 65536;
    params.level_dbfs = -24.0;
    params.averages = 1;
    params.mics = MicSelection{{0}, 1};
    // Another measurement may have taken over during the noise or the waits. Checking here ends
    // the test before the sweep is started.
    if (flags.cancel->load()) throw Failure{kPreemptedMessage};
    const auto sweep = sweep_engine::run_sweep(app, *ports, *flags.cancel, kSweepOperation, params);
    // The audio hold is given back as soon as the sweep returns, before the results are formatted
    // and written.
    hold.reset();

    std::string text = std::string("source=start_audio_capture + start_signal_generator + run_sweep\n") +
                       "not=simulateSweep\n" + fmt::format("device_in={}\ndevice_out={}\n", *device_in, *device_out) +
                       fmt::format("wedeln_sample_rate={}\n", wedeln_rate) +
                       "wedeln=pink noise at -24 dBFS, 1.8 s recorded through the host audio path\n" +
                       fmt::format("processing_generation={}\nprocessing_ack={}\n", generation, ack.value_or("<none>"));
    // A failed sweep is a finding, not a failure of the self-test: it adds sweep_ok=false and the
    // error to the report, and run still returns no error.
    if (sweep) {
        const auto& r = sweep.value();
        double ir_peak = 0.0;
        for (double v : r.impulse_response) ir_peak = std::max(ir_peak, std::fabs(v));
        // Levels in dB can all be negative, so starting from 0 would hide the real peak.
        // Magnitudes of -12.5 and -3 give -3.000; an empty list leaves -inf in the report.
        double mag_peak = -INFINITY;
        for (double v : r.magnitude) mag_peak = std::max(mag_peak, v);
        Json capture = Json::object();
        capture["ack"] = ack ? Json(*ack) : Json(nullptr);
        capture["deviceIn"] = *device_in;
        capture["deviceOut"] = *device_out;
        capture["freq"] = r.frequencies;
        capture["generation"] = generation;
        capture["impulse"] = r.impulse_response;
        capture["loopbackImpulse"] = r.loopback_impulse ? Json(*r.loopback_impulse) : Json(nullptr);
        capture["magnitude"] = r.magnitude;
        capture["phase"] = r.phase;
        capture["sampleRate"] = r.sample_rate;
        std::string json;
        try {
            // The whole text is built before the file is touched, so a failing dump leaves no
            // partial capture file.
            json = capture.dump();
        } catch (const std::exception& e) {
            throw Failure{e.what()};
        }
        if (auto e = write_text(dir / "lab-audio-capture.json", json)) throw Failure{*e};
        text += fmt::format(
            "sweep_ok=true\nsweep_sample_rate={}\nsweep_ir_len={}\nsweep_ir_peak={:.6f}\nsweep_mag_peak_db={:.3f}\n"
            "sweep_has_loopback={}\n",
            r.sample_rate, r.impulse_response.size(), ir_peak, mag_peak,
            r.loopback_impulse && !r.loopback_impulse->empty() ? "true" : "false");
    } else {
        text += fmt::format("sweep_ok=false\nsweep_error={}\n", sweep.error());
    }
    // Written last, so a report with a sweep_ok line means the earlier files were written as well.
    if (auto e = write_text(dir / "zuno-lab-e2e.log", text)) throw Failure{*e};
}

}  // namespace

// The boundary between exceptions and return values: callers get the message as text and need no
// handler for Failure.
std::optional<std::string> run(AppHandle& app, const std::string& folder, sweep_engine::MeasurementClock& clock) {
    try {
        body(app, fs::path(folder), clock);
        return std::nullopt;
    } catch (const Failure& f) {
        return f.message;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

}  // namespace lab_e2e

// On failure the short log goes to the same file name that body uses for its full report, so a
// reader looks in one place for either outcome. The result of that write is dropped because the
// error has already been logged.
void run_lab_e2e(const std::string& output_dir, AppHandle& app) {
    auto log = logging::get("app_lib::lab_e2e");
    if (auto error = lab_e2e::run(app, output_dir)) {
        log->error("[LAB-E2E] {}", *error);
        (void)lab_e2e::write_text(
            std::filesystem::path(output_dir) / "zuno-lab-e2e.log",
            std::string("source=host self-test (lab_e2e::run)\n") + "ok=false\nerror=" + *error + "\n");
        return;
    }
    log->info("[LAB-E2E] finished");
}

}  // namespace zuno
