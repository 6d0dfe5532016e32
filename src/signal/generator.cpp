/*
 * Plays test signals and sweep sequences on an output device from a thread of its own. Public
 * calls check their input, put a command into the core's queue and, for a start or a confirmed
 * stop, wait for the answer with a deadline. The thread takes the commands one by one and is the
 * only owner of the stream. The audio callback pulls samples through a render state, sharing only
 * atomics and a lock with that thread. A new start goes through a confirmed stop first, so two
 * signals do not overlap.
 */
#include "signal/generator.h"

#include "audio/convert.h"
#include "shell/logging.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace zuno {

namespace {

std::shared_ptr<spdlog::logger> signal_log() { return logging::get("app_lib::signal_generator"); }

// Noise is played for minutes while meters and analysers watch it, and no
// measurement times against its start: its stream queues twice the short
// default, which halves the wake-ups of the output and of every stream that
// records its monitor. Sweeps and tones keep the platform's short queue. A
// stop's grace still lets the queued silence reach the device.
constexpr std::chrono::milliseconds kNoiseOutputQueue{80};
static_assert(kNoiseOutputQueue < SignalTimings{}.stop_grace);

bool is_noise(const GenSpec& spec) {
    const auto* signal = std::get_if<SignalType>(&spec);
    return signal && (signal->kind == SignalType::Kind::PinkNoise || signal->kind == SignalType::Kind::WhiteNoise);
}

// Amplitude factor of a level: 0 dBFS gives 1, -20 gives 0.1, and a positive level is held at 1.
double gain_of(double dbfs) { return std::pow(10.0, std::min(dbfs, 0.0) / 20.0); }

// What the render callback reads: the generator behind its lock, the gain and
// the playing flag as atomics.
struct RenderState {
    std::mutex mutex;
    std::unique_ptr<SampleGenerator> generator;
    std::atomic<double> gain{1.0};
    std::atomic<bool> playing{false};
    // Plain fields, not atomics: open sets them before the stream is built, and they do not change
    // afterwards.
    SampleFormat format = SampleFormat::F32;
    std::size_t channels = 2;

    void render(void* out, std::size_t frames) {
        const std::size_t bytes = frames * channels * sample_format_bytes(format);
        // The silent path needs neither the lock nor the generator, so clearing the flag mutes the
        // output from the next callback on.
        if (!playing.load()) {
            std::memset(out, 0, bytes);
            return;
        }
        const double g = gain.load();
        std::lock_guard lock(mutex);
        if (format == SampleFormat::I16) {
            auto* dst = static_cast<unsigned char*>(out);
            for (std::size_t f = 0; f < frames; ++f) {
                const std::int16_t v = output_sample_i16(generator->next_sample() * g);
                // One sample per frame goes to all channels. In stereo, frame 3 of channel 1 lies
                // at byte (3 * 2 + 1) * 2 = 14.
                for (std::size_t c = 0; c < channels; ++c) std::memcpy(dst + (f * channels + c) * 2, &v, 2);
            }
        } else {
            auto* dst = static_cast<unsigned char*>(out);
            for (std::size_t f = 0; f < frames; ++f) {
                const float v = output_sample_f32(generator->next_sample() * g);
                for (std::size_t c = 0; c < channels; ++c) std::memcpy(dst + (f * channels + c) * 4, &v, 4);
            }
        }
    }
};

}  // namespace

OrderedJson to_json(const OutputDeviceInfo& info) { return OrderedJson{{"name", info.name}, {"id", info.id}}; }

// Refuses NaN and infinities and lowers anything above 0 to 0, so 6 becomes 0 and -12 stays.
HostResult<double> checked_level_dbfs(double level_dbfs) {
    if (!std::isfinite(level_dbfs)) return HostResult<double>::fail("Signal level must be a finite number of dBFS");
    if (level_dbfs > 0.0) {
        signal_log()->warn("[Signal] Level {} dBFS is above full scale; playing at 0 dBFS", level_dbfs);
        return 0.0;
    }
    return level_dbfs;
}

struct SignalGenerator::Core {
    std::shared_ptr<AudioHost> host;
    SignalTimings timings;
    MessageQueue<SignalCmd> cmds;
    MessageQueue<SignalResp> resps;
    std::atomic<bool> active{false};
    std::atomic<std::uint32_t> sample_rate{48000};
};

namespace {

// Carries out the commands. stream_ and render_ are used by this thread alone and so need no lock;
// other threads reach it through the core's queues and atomics.
class GeneratorThread {
public:
    explicit GeneratorThread(std::shared_ptr<SignalGenerator::Core> core) : core_(std::move(core)) {}

    void run() {
        set_current_thread_name("signal-generator");
        signal_log()->info("[Signal] Thread started");
        while (auto cmd = core_->cmds.recv()) {
            bool shutdown = false;
            std::visit(Overloaded{
                           [&](SignalCmdStart& c) { on_start(c); },
                           [&](SignalCmdStop& c) { on_stop(c); },
                           [&](SignalCmdSetLevel& c) { on_set_level(c.dbfs); },
                           [&](SignalCmdShutdown&) { shutdown = true; },
                       },
                       *cmd);
            if (shutdown) break;
        }
        if (render_) render_->playing.store(false);
        core_->active.store(false);
        if (stream_) {
            (void)stream_->pause();
            stream_.reset();
        }
        render_.reset();
        signal_log()->info("[Signal] Thread stopped");
        // Closing the answers lets a caller still waiting in await_started fail at once instead of
        // at its deadline.
        core_->resps.close();
    }

private:
    // No name means the host's default device, kZunoOutputMarker the first device that
    // is_zuno_device_name accepts, and any other text a device whose name is exactly equal.
    HostResult<AudioDevice> choose(const std::optional<std::string>& name) {
        using R = HostResult<AudioDevice>;
        if (!name) {
            auto d = core_->host->default_output_device();
            if (!d) return R::fail("Failed to enumerate output devices: " + d.error());
            if (!d->has_value()) return R::fail("No default output device found");
            return **d;
        }
        auto devices = core_->host->output_devices();
        if (!devices) return R::fail("Failed to enumerate output devices: " + devices.error());
        if (*name == kZunoOutputMarker) {
            for (const auto& d : *devices) {
                if (is_zuno_device_name(d.name, true)) {
                    signal_log()->info("[Signal] Found ZUNO output device: {}", d.name);
                    return d;
                }
            }
            return R::fail("No ZUNO USB Audio output device found");
        }
        for (const auto& d : *devices) {
            if (d.name == *name) return d;
        }
        return R::fail("Output device not found: " + *name);
    }

    // Builds everything in local variables and stores the stream and render state only after
    // play() succeeded. A failure on the way therefore leaves both members empty, as drop_current
    // left them, and the unfinished stream is freed on return.
    HostResult<std::uint32_t> open(const SignalCmdStart& c) {
        using R = HostResult<std::uint32_t>;
        auto device = choose(c.device);
        if (!device) return R::fail(device.error());
        signal_log()->info("[Signal] Opening output device: {}", device->name);
        auto config = core_->host->default_output_config(*device);
        if (!config) return R::fail("Failed to get output config: " + config.error());
        StreamConfig cfg = *config;
        signal_log()->info("[Signal] Config: {}ch, {}Hz, {}", cfg.channels, cfg.sample_rate, cfg.format_name);
        if (is_noise(c.spec)) cfg.output_queue = kNoiseOutputQueue;

        auto render = std::make_shared<RenderState>();
        render->gain.store(gain_of(c.level_dbfs));
        if (const auto* signal = std::get_if<SignalType>(&c.spec)) {
            auto gen = build_generator(*signal, cfg.sample_rate);
            if (!gen) return R::fail(gen.error());
            render->generator = std::move(*gen);
        } else {
            const auto& seq = std::get<SweepSequenceSpec>(c.spec);
            render->generator = std::make_unique<SweepSequenceGen>(seq.start_freqs, seq.end_freqs, seq.lengths,
                                                                   seq.state, cfg.sample_rate);
        }
        // Set before the stream exists, so the first callback already plays. The generator must be
        // in place by then, as render uses it without a null test.
        render->playing.store(true);
        if (!is_supported_output_format(cfg.format))
            return R::fail("Unsupported output sample format: " + cfg.format_name);
        render->format = cfg.format;
        render->channels = std::max<std::size_t>(cfg.channels, 1);
        // A strong pointer would let the stream's error callback keep the core, and with it the
        // host, alive.
        std::weak_ptr<SignalGenerator::Core> weak = core_;
        // The render callback owns a share of the render state, so resetting render_ cannot free
        // it while a callback runs.
        auto built = core_->host->build_output_stream(
            *device, cfg, [render](void* out, std::size_t frames) { render->render(out, frames); },
            [weak](const std::string& message) {
                signal_log()->error("[Signal] Stream error: {}", message);
                // A stream that failed (device gone) plays nothing any more.
                if (auto core = weak.lock()) core->active.store(false);
            });
        if (!built) return R::fail("Failed to build output stream: " + built.error());
        if (auto played = (*built)->play(); !played) return R::fail("Failed to start output stream: " + played.error());
        stream_ = std::move(*built);
        render_ = std::move(render);
        return cfg.sample_rate;
    }

    void drop_current() {
        if (render_) render_->playing.store(false);
        render_.reset();
        core_->active.store(false);
        if (stream_) {
            (void)stream_->pause();
            stream_.reset();
        }
    }

    void on_start(const SignalCmdStart& c) {
        drop_current();
        auto rate = open(c);
        if (!rate) {
            core_->resps.send(rate.error());
            return;
        }
        core_->sample_rate.store(*rate);
        // Set before the answer goes out, so a caller that gets the rate does not find active()
        // still false.
        core_->active.store(true);
        core_->resps.send(*rate);
    }

    // Mutes first, waits while the callback writes silence, then pauses and frees the stream. With
    // no stream it acknowledges success at once, so a second stop is harmless.
    void on_stop(SignalCmdStop& c) {
        if (render_) render_->playing.store(false);
        render_.reset();
        core_->active.store(false);
        std::optional<std::string> failure;
        if (stream_) {
            // The callback already writes silence; let it reach the device first.
            std::this_thread::sleep_for(core_->timings.stop_grace);
            // A failed pause is reported, yet the stream is freed all the same.
            if (auto paused = stream_->pause(); !paused)
                failure = "Failed to pause signal output stream: " + paused.error();
            stream_.reset();
        }
        if (c.ack) {
            c.ack->send(failure);
        } else if (failure) {
            signal_log()->error("[Signal] Unacknowledged stop failed: {}", *failure);
        }
    }

    // Changes the gain of the running signal in place. Without one the command is dropped, as a
    // start brings its own level.
    void on_set_level(double dbfs) {
        if (!render_ || !std::isfinite(dbfs)) return;
        render_->gain.store(gain_of(dbfs));
        signal_log()->info("[Signal] SetLevel {} dBFS", std::min(dbfs, 0.0));
    }

    std::shared_ptr<SignalGenerator::Core> core_;
    std::unique_ptr<AudioStream> stream_;
    std::shared_ptr<RenderState> render_;
};

}  // namespace

SignalGenerator::SignalGenerator(std::shared_ptr<AudioHost> host, SignalTimings timings)
    : core_(std::make_shared<Core>()) {
    core_->host = std::move(host);
    core_->timings = timings;
    // The thread captures the core and not this, so it is unaffected when the object is moved.
    thread_ = spawn_or_abort([core = core_] { GeneratorThread(core).run(); }, signal_log(),
                             "Failed to spawn signal generator thread");
}

// A moved-from object has no core and nothing to end. Otherwise the shutdown is queued behind
// earlier commands, and join waits until the thread has freed the stream.
SignalGenerator::~SignalGenerator() {
    if (!core_) return;
    core_->cmds.send(SignalCmdShutdown{});
    core_->cmds.close();
    if (thread_.joinable()) thread_.join();
}

SignalGenerator::SignalGenerator(SignalGenerator&&) noexcept = default;

HostResult<std::uint32_t> SignalGenerator::await_started() {
    SignalResp resp;
    const auto deadline = std::chrono::steady_clock::now() + core_->timings.start_answer;
    if (core_->resps.recv_until(deadline, resp) != MessageQueue<SignalResp>::Wait::Item) {
        return HostResult<std::uint32_t>::fail("Signal generator start timed out");
    }
    if (auto* error = std::get_if<std::string>(&resp)) return HostResult<std::uint32_t>::fail(*error);
    const std::uint32_t rate = std::get<std::uint32_t>(resp);
    signal_log()->info("[Signal] Started, sample_rate={}", rate);
    return rate;
}

// Common path of both kinds of start: check the level, silence the old signal, clear old answers,
// send, wait. A bad level is refused before the stop, so it leaves the current signal playing.
HostResult<std::uint32_t> SignalGenerator::send_start(SignalCmdStart cmd) {
    using R = HostResult<std::uint32_t>;
    auto level = checked_level_dbfs(cmd.level_dbfs);
    if (!level) return R::fail(level.error());
    cmd.level_dbfs = *level;
    if (auto stopped = stop_confirmed(); !stopped) return R::fail(stopped.error());
    // Commands are handled in order, so after the confirmed stop an earlier start that timed out
    // has already answered. Left in the queue, that answer would be taken for the new one's.
    while (core_->resps.try_recv()) {
        // A late answer of an earlier start.
    }
    if (!core_->cmds.send(std::move(cmd))) return R::fail("Signal generator thread not running");
    return await_started();
}

HostResult<std::uint32_t> SignalGenerator::start(const std::optional<std::string>& device, const SignalType& signal,
                                                 double level_dbfs) {
    if (auto invalid = validate_signal(signal)) return HostResult<std::uint32_t>::fail(*invalid);
    return send_start(SignalCmdStart{device, signal, level_dbfs});
}

// Checks the lists before any command is sent, so an invalid sequence does not interrupt what
// plays. The lists may differ in length or be empty.
HostResult<std::uint32_t> SignalGenerator::start_sequence(
    const std::optional<std::string>& device, std::vector<double> start_freqs, std::vector<double> end_freqs,
    std::vector<std::uint64_t> lengths, std::shared_ptr<SweepSequenceState> state, double level_dbfs) {
    using R = HostResult<std::uint32_t>;
    if (!state) return R::fail("Sweep sequence needs its shared state");
    if (start_freqs.size() > kMaxSweepSegments || end_freqs.size() > kMaxSweepSegments ||
        lengths.size() > kMaxSweepSegments) {
        return R::fail("Sweep sequence may list at most " + std::to_string(kMaxSweepSegments) + " segments");
    }
    for (const auto& list : {start_freqs, end_freqs}) {
        for (double f : list) {
            if (!std::isfinite(f) || !(f > 0.0)) return R::fail("Sweep frequencies must be finite and above 0 Hz");
        }
    }
    // A missing entry is replaced by the list's first, or by 20 Hz and 20000 Hz for an empty list.
    // Starts {100, 200} with ends {1000} compare 100 and 200 with 1000, while starts {20000} with
    // no ends are refused.
    for (std::size_t i = 0; i < std::max(start_freqs.size(), end_freqs.size()); ++i) {
        const double f1 = i < start_freqs.size() ? start_freqs[i] : (start_freqs.empty() ? 20.0 : start_freqs[0]);
        const double f2 = i < end_freqs.size() ? end_freqs[i] : (end_freqs.empty() ? 20000.0 : end_freqs[0]);
        if (f1 == f2) return R::fail("Sweep start and end frequencies must differ");
    }
    for (auto len : lengths) {
        if (len > kMaxSweepSamples)
            return R::fail("Sweep length must be at most " + std::to_string(kMaxSweepSamples) + " samples");
    }
    SweepSequenceSpec spec{std::move(start_freqs), std::move(end_freqs), std::move(lengths), std::move(state)};
    return send_start(SignalCmdStart{device, std::move(spec), level_dbfs});
}

// Succeeds only when the thread has paused and freed the stream, or had none. active() turns false
// at once, before the thread gets to the command.
HostStatus SignalGenerator::stop_confirmed() {
    core_->active.store(false);
    // Each stop gets its own reply queue, so an acknowledgement that comes after the deadline
    // cannot be taken for that of a later stop.
    auto reply = std::make_shared<MessageQueue<std::optional<std::string>>>();
    if (!core_->cmds.send(SignalCmdStop{std::make_shared<StopAck>(reply)})) {
        return HostStatus::fail("Signal generator thread not running");
    }
    std::optional<std::string> outcome;
    switch (reply->recv_until(std::chrono::steady_clock::now() + core_->timings.stop_answer, outcome)) {
        case MessageQueue<std::optional<std::string>>::Wait::Closed:
            return HostStatus::fail("Signal generator thread stopped before acknowledging silence");
        case MessageQueue<std::optional<std::string>>::Wait::Timeout:
            return HostStatus::fail("Signal generator stop was not acknowledged within 5 seconds");
        case MessageQueue<std::optional<std::string>>::Wait::Item:
            break;
    }
    if (outcome) return HostStatus::fail(*outcome);
    return host_ok();
}

// Does not wait: the command carries no ack, so a failed pause only reaches the log.
void SignalGenerator::stop() {
    core_->active.store(false);
    core_->cmds.send(SignalCmdStop{});
}

// True means the level was valid, not that it was applied: with nothing playing the thread drops
// it.
bool SignalGenerator::set_level(double level_dbfs) {
    auto level = checked_level_dbfs(level_dbfs);
    if (!level) return false;
    core_->cmds.send(SignalCmdSetLevel{*level});
    return true;
}

// Asks the host directly on the caller's thread, not through the queue. choose looks devices up by
// name, so the id is the name too.
HostResult<std::vector<OutputDeviceInfo>> SignalGenerator::list_output_devices() const {
    using R = HostResult<std::vector<OutputDeviceInfo>>;
    auto devices = core_->host->output_devices();
    if (!devices) return R::fail("Failed to enumerate output devices: " + devices.error());
    std::vector<OutputDeviceInfo> out;
    for (const auto& d : *devices) {
        signal_log()->info("[Signal] Found output device: {}", d.name);
        out.push_back({d.name, d.name});
    }
    signal_log()->info("[Signal] Total output devices: {}", out.size());
    return out;
}

// Turns false as soon as a stop is asked for, or when the stream reports an error. sample_rate()
// keeps the rate of the last successful start and gives 48000 before the first.
bool SignalGenerator::active() const { return core_->active.load(); }
std::uint32_t SignalGenerator::sample_rate() const { return core_->sample_rate.load(); }

}  // namespace zuno
