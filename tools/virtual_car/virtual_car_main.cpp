// zuno-virtual-car: a stand-in for the virtual-measurement simulator.
//
// It records what the application plays (the monitor of the virtual output),
// sends it through the system of the simulated speaker that the published
// processing names, adds noise, and plays the result into a sink whose
// monitor is the virtual input: channel 0 is the "microphone", channel 1 the
// dry signal (the electrical loopback). Both channels leave in the same
// frame, so the loopback pins the time origin to the sample whatever the
// audio server's latency. It writes the per-channel simulator profiles at
// start and acknowledges every processing change.
//
// In head-unit mode it plays the head-unit sweep program itself (no
// loopback), with a start offset, a clock drift and masked markers.
//
//   zuno-virtual-car --monitor SOURCE --sink SINK [--channel N=PROFILE]...
//                    [--noise-db DB] [--seed N] [--ready FILE] [--rate HZ]
//                    [--head-unit [--start-offset S] [--ppm P] [--mask-markers 1,3] [--cycles N]]
//
// The files live where ZUNO_VIRTUAL_MEASUREMENT_DIR says (default /tmp),
// like the host's.

#include "car_system.h"
#include "measurement/analysis/sweep_engine_marker.h"
#include "measurement/virtual/virtual_measurement_files.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zuno::virtual_car;
namespace vm = zuno::virtual_measurement;

std::atomic<bool> g_stop{false};
void on_signal(int) { g_stop = true; }

struct Options {
    std::string monitor;
    std::string sink;
    std::uint32_t rate = 48000;
    std::map<int, std::string> channels;  // simulated output channel → speaker profile
    double noise_db = -120.0;
    std::uint64_t seed = 1;
    std::string ready;
    bool head_unit = false;
    double start_offset_s = 1.0;
    double ppm = 0.0;
    std::set<std::size_t> masked;
    std::size_t cycles = zuno::sweep_engine::OemSweepProgram::kProgramCycles;
};

[[noreturn]] void usage(const std::string& why) {
    std::cerr << "zuno-virtual-car: " << why << "\n"
              << "usage: zuno-virtual-car --monitor SOURCE --sink SINK [--channel N=PROFILE]... [--noise-db DB]\n"
              << "       [--seed N] [--ready FILE] [--rate HZ] [--head-unit [--start-offset S] [--ppm P]\n"
              << "       [--mask-markers I,J] [--cycles N]]\n";
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(a + " needs a value");
            return argv[++i];
        };
        if (a == "--monitor")
            o.monitor = value();
        else if (a == "--sink")
            o.sink = value();
        else if (a == "--rate")
            o.rate = static_cast<std::uint32_t>(std::stoul(value()));
        else if (a == "--noise-db")
            o.noise_db = std::stod(value());
        else if (a == "--seed")
            o.seed = std::stoull(value());
        else if (a == "--ready")
            o.ready = value();
        else if (a == "--head-unit")
            o.head_unit = true;
        else if (a == "--start-offset")
            o.start_offset_s = std::stod(value());
        else if (a == "--ppm")
            o.ppm = std::stod(value());
        else if (a == "--cycles")
            o.cycles = std::stoul(value());
        else if (a == "--mask-markers") {
            std::istringstream in(value());
            std::string part;
            while (std::getline(in, part, ',')) o.masked.insert(std::stoul(part));
        } else if (a == "--channel") {
            const std::string v = value();
            const auto eq = v.find('=');
            if (eq == std::string::npos) usage("--channel takes N=PROFILE");
            o.channels[std::stoi(v.substr(0, eq))] = v.substr(eq + 1);
        } else {
            usage("unknown argument " + a);
        }
    }
    if (o.sink.empty()) usage("--sink is required");
    if (!o.head_unit && o.monitor.empty()) usage("--monitor is required (or --head-unit)");
    return o;
}

// Follows the published processing and builds the system to render.
class Director {
public:
    explicit Director(const Options& o) : options_(o) {}

    void publish_profiles() {
        for (const auto& [channel, path] : options_.channels) {
            std::string why;
            auto profile = load_profile(path, options_.rate, &why);
            if (!profile) {
                std::cerr << "zuno-virtual-car: " << why << "\n";
                std::exit(1);
            }
            if (auto e = vm::publish_processing_file(vm::simulator_profile_path(static_cast<std::uint32_t>(channel)),
                                                     profile->text)) {
                std::cerr << "zuno-virtual-car: " << *e << "\n";
                std::exit(1);
            }
        }
        // Until the host publishes anything, channel 0's speaker plays.
        install(build_default());
    }

    // Polls the current processing file; rebuilds and acknowledges a change.
    void poll() {
        const auto text = read_file(vm::processing_path());
        if (!text || *text == last_text_) return;
        last_text_ = *text;
        const Processing p = parse_processing(*text);
        bool loaded = true;
        auto system = std::make_unique<CarSystem>();
        if (p.channel < 0) {
            for (int c : p.group_channels) {
                auto chain = chain_for_channel(c, loaded);
                if (chain) system->add(std::move(chain));
            }
        } else {
            std::optional<SpeakerProfile> profile;
            if (p.profile_file) {
                std::string why;
                profile = load_profile(*p.profile_file, options_.rate, &why);
                if (!profile) {
                    std::cerr << "zuno-virtual-car: " << why << "\n";
                    loaded = false;
                }
            } else if (auto it = options_.channels.find(p.channel); it != options_.channels.end()) {
                profile = load_profile(it->second, options_.rate);
                loaded = profile.has_value();
            }
            system->add(std::make_unique<ChannelChain>(profile ? &*profile : nullptr, &p, options_.rate));
        }
        install(std::move(system));
        const std::string ack = "generation=" + p.generation + "\nchannel=" + std::to_string(p.channel) +
                                "\nprofile_loaded=" + (loaded ? "1" : "0") + "\n";
        if (auto e = vm::publish_processing_file(vm::ack_path(), ack)) std::cerr << "zuno-virtual-car: " << *e << "\n";
    }

    // Renders one block through the current system.
    void process(std::vector<double>& block) {
        std::lock_guard lock(mutex_);
        if (system_) system_->process(block);
    }

private:
    std::unique_ptr<CarSystem> build_default() {
        auto system = std::make_unique<CarSystem>();
        bool loaded = true;
        if (!options_.channels.empty()) {
            if (auto chain = chain_for_channel(options_.channels.begin()->first, loaded)) system->add(std::move(chain));
        }
        return system;
    }

    // A group member: its own published processing (when there is one) on its speaker.
    std::unique_ptr<ChannelChain> chain_for_channel(int channel, bool& loaded) {
        std::optional<Processing> processing;
        if (auto text = read_file(vm::channel_processing_path(static_cast<std::uint32_t>(channel))))
            processing = parse_processing(*text);
        std::optional<SpeakerProfile> profile;
        if (auto it = options_.channels.find(channel); it != options_.channels.end()) {
            profile = load_profile(it->second, options_.rate);
            if (!profile) loaded = false;
        }
        return std::make_unique<ChannelChain>(profile ? &*profile : nullptr, processing ? &*processing : nullptr,
                                              options_.rate);
    }

    void install(std::unique_ptr<CarSystem> system) {
        std::lock_guard lock(mutex_);
        system_ = std::move(system);
    }

    const Options& options_;
    std::mutex mutex_;
    std::unique_ptr<CarSystem> system_;
    std::string last_text_;
};

// The head-unit program with a start offset, a clock drift and masked markers.
class HeadUnit {
public:
    explicit HeadUnit(const Options& o)
        : cycle_(zuno::sweep_engine::render_oem_program_cycle(o.rate)),
          marker_(zuno::sweep_engine::render_oem_marker(o.rate, zuno::sweep_engine::oem_marker_tones(), 0.05).size()),
          start_(o.start_offset_s * o.rate),
          step_(1.0 + o.ppm * 1e-6),
          masked_(o.masked),
          cycles_(o.cycles) {}

    double next() {
        const double j = (static_cast<double>(n_++) - start_) * step_;
        if (j < 0) return 0.0;
        const double len = static_cast<double>(cycle_.size());
        const auto k = static_cast<std::size_t>(j / len);
        if (k >= cycles_) return 0.0;
        const double within = j - static_cast<double>(k) * len;
        const auto a = static_cast<std::size_t>(within);
        if (a + 1 >= cycle_.size()) return 0.0;
        if (a < marker_ && masked_.count(k)) return 0.0;
        const double f = within - static_cast<double>(a);
        return (1.0 - f) * cycle_[a] + f * cycle_[a + 1];
    }

private:
    std::vector<float> cycle_;
    std::size_t marker_;
    double start_;
    double step_;
    std::set<std::size_t> masked_;
    std::size_t cycles_;
    std::uint64_t n_ = 0;
};

pa_simple* open_stream(const Options& o, bool record, const std::string& device) {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, o.rate, 2};
    const std::uint32_t bytes_10ms = o.rate / 100 * 2 * sizeof(float);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // The head unit needs no low latency (there is no loopback to keep in step), only an unbroken
    // program: half a second of buffer rides out a busy machine without an underrun shifting it.
    attr.tlength = record ? static_cast<std::uint32_t>(-1) : (o.head_unit ? 50 : 4) * bytes_10ms;
    attr.prebuf = record ? static_cast<std::uint32_t>(-1) : bytes_10ms;
    attr.minreq = record ? static_cast<std::uint32_t>(-1) : bytes_10ms;
    attr.fragsize = record ? bytes_10ms : static_cast<std::uint32_t>(-1);
    int error = 0;
    pa_simple* s = pa_simple_new(nullptr, "zuno-virtual-car", record ? PA_STREAM_RECORD : PA_STREAM_PLAYBACK,
                                 device.c_str(), record ? "microphone" : "car", &spec, nullptr, &attr, &error);
    if (!s) {
        std::cerr << "zuno-virtual-car: cannot open " << device << ": " << pa_strerror(error) << "\n";
        std::exit(1);
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);

    Director director(options);
    director.publish_profiles();
    director.poll();
    std::thread watcher([&] {
        while (!g_stop) {
            director.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    pa_simple* out = open_stream(options, false, options.sink);
    pa_simple* in = options.head_unit ? nullptr : open_stream(options, true, options.monitor);
    if (!options.ready.empty()) std::ofstream(options.ready) << "ready\n";

    const std::size_t frames = options.rate / 100;
    std::vector<float> interleaved(frames * 2);
    std::vector<double> dry(frames), wet(frames);
    std::mt19937_64 rng(options.seed);
    std::normal_distribution<double> noise(0.0, std::pow(10.0, options.noise_db / 20.0));
    const bool with_noise = options.noise_db > -119.0;
    std::optional<HeadUnit> head_unit;
    if (options.head_unit) head_unit.emplace(options);

    int error = 0;
    while (!g_stop) {
        if (in) {
            if (pa_simple_read(in, interleaved.data(), interleaved.size() * sizeof(float), &error) < 0) {
                std::cerr << "zuno-virtual-car: record failed: " << pa_strerror(error) << "\n";
                break;
            }
            for (std::size_t f = 0; f < frames; ++f) dry[f] = interleaved[f * 2];
        } else {
            for (std::size_t f = 0; f < frames; ++f) dry[f] = head_unit->next();
        }
        wet = dry;
        director.process(wet);
        for (std::size_t f = 0; f < frames; ++f) {
            double mic = wet[f];
            if (with_noise) mic += noise(rng);
            interleaved[f * 2] = static_cast<float>(mic);
            interleaved[f * 2 + 1] = in ? static_cast<float>(dry[f]) : 0.0f;
        }
        if (pa_simple_write(out, interleaved.data(), interleaved.size() * sizeof(float), &error) < 0) {
            std::cerr << "zuno-virtual-car: playback failed: " << pa_strerror(error) << "\n";
            break;
        }
    }
    g_stop = true;
    watcher.join();
    if (in) pa_simple_free(in);
    pa_simple_free(out);
    return 0;
}
