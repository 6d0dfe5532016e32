/*
 * Captures audio input on one dedicated thread that owns the stream and a second thread for the
 * level loop. Public calls become commands in a queue; start and stop also wait, for a limited
 * time, on an answer queue. The platform's input callback converts each block and pushes it into a
 * locked buffer, which the level loop and the measurement getters share. Flags such as `active`
 * are atomics, so they can be read without going through the queue. Streams are opened and torn
 * down only on the capture thread.
 */
#include "audio/manager.h"

#include "audio/convert.h"
#include "audio/rms.h"
#include "audio/threading.h"
#include "shell/logging.h"

#include <mutex>

namespace zuno {

namespace {

std::shared_ptr<spdlog::logger> audio_log() { return logging::get("app_lib::audio_manager"); }

constexpr double kFloorDb = -100.0;

// What the input callback of one stream owns: the format and a scratch buffer
// for the converted block (sized once; grows only for an unusually large block).
struct InputSink {
    std::shared_ptr<Guarded<AudioBuffer>> buffer;
    SampleFormat format;
    std::size_t channels;
    std::vector<float> scratch;

    // Runs on the platform's thread for each delivered block. `count` is in samples, not frames:
    // 480 frames of 2 channels are 960 samples.
    void operator()(const void* data, std::size_t frames) {
        const std::size_t count = frames * channels;
        // Float blocks are read where the platform delivered them; others are converted first.
        const float* samples = static_cast<const float*>(data);
        if (format != SampleFormat::F32) {
            // Never shrunk, so a block of ordinary size needs no allocation. The buffer gets the
            // real frame count, so leftovers beyond `count` are not read.
            if (scratch.size() < count) scratch.resize(count);
            if (!convert_input_samples(format, data, count, scratch.data())) return;
            samples = scratch.data();
        }
        try {
            buffer->with([&](AudioBuffer& b) { b.push_interleaved(samples, frames, channels); });
        } catch (...) {
            // Lock unusable: the block is lost; never let a failure reach the platform thread.
        }
    }
};

}  // namespace

OrderedJson to_json(const AudioDeviceInfo& info) {
    return OrderedJson{{"name", info.name}, {"id", info.id}, {"channels", info.channels}};
}

// Everything the threads share. The manager, the capture thread and the level thread each hold it
// by shared pointer, so it outlives whichever ends last. `app` is a plain pointer and must outlive
// them all. `failure` is the one member guarded by `failure_mutex`.
struct AudioManager::Core {
    AppHandle* app = nullptr;
    std::shared_ptr<AudioHost> host;
    CaptureTimings timings;
    MessageQueue<AudioCmd> cmds;
    MessageQueue<AudioResp> resps;
    std::shared_ptr<std::atomic<bool>> active = std::make_shared<std::atomic<bool>>(false);
    std::atomic<std::uint32_t> sample_rate{48000};
    std::shared_ptr<Guarded<AudioBuffer>> buffer = std::make_shared<Guarded<AudioBuffer>>();
    std::shared_ptr<std::atomic<bool>> fft_on = std::make_shared<std::atomic<bool>>(false);
    std::atomic<std::uint64_t> next_request_id{1};
    mutable std::mutex failure_mutex;
    std::optional<std::string> failure;
};

namespace {

// The capture thread's own state.
class CaptureThread {
public:
    explicit CaptureThread(std::shared_ptr<AudioManager::Core> core) : core_(std::move(core)) {}

    void run() {
        set_current_thread_name("audio-capture");
        audio_log()->info("[Audio] Thread started");
        // Handles one command at a time, so a start, a stop and a stream failure never overlap. An
        // empty result from the queue ends the loop just as a shutdown command does.
        while (auto cmd = core_->cmds.recv()) {
            bool shutdown = false;
            std::visit(Overloaded{
                           [&](AudioCmdStart& c) { on_start(c); },
                           [&](AudioCmdStop&) { on_stop(); },
                           [&](AudioCmdSetFftEnabled& c) { core_->fft_on->store(c.on); },
                           [&](AudioCmdSetCaptureMode& c) { on_capture_mode(c.on); },
                           [&](AudioCmdShutdown&) { shutdown = true; },
                           [&](AudioCmdStreamFailed& c) { on_stream_failed(c); },
                       },
                       *cmd);
            if (shutdown) break;
        }
        // Cleared before `teardown`, which joins the level thread that shares this flag.
        core_->active->store(false);
        teardown();
        audio_log()->info("[Audio] Thread stopped");
        // Closed last, so a caller still waiting in `start` sees the queue closed instead of
        // sitting out its deadline.
        core_->resps.close();
    }

private:
    // Drops the stream first, after which no callback can push samples, then waits for the level
    // thread. Callers must clear `active` beforehand. Does nothing when neither exists, so it can
    // be repeated.
    void teardown() {
        if (stream_) {
            (void)stream_->pause();
            stream_.reset();
        }
        if (rms_.joinable()) rms_.join();
    }

    // Sends −100 dB for both values so listeners don't keep showing the last level. Called after
    // `teardown`, when the level thread has ended and can't send a newer value behind it. A failed
    // emit is ignored.
    void emit_floor() {
        try {
            core_->app->emit_to_listeners("audio-rms", rms_payload({kFloorDb, kFloorDb}));
        } catch (const std::exception&) {}
    }

    // Answers even when nothing was running, since the caller may be waiting for it.
    void on_stop() {
        core_->active->store(false);
        teardown();
        emit_floor();
        core_->resps.send(AudioRespStopped{});
    }

    // Handled in queue order with starts: a capture mode queued after a start takes effect after
    // that start's buffer reset, which would otherwise wipe the recording.
    void on_capture_mode(bool on) {
        try {
            core_->buffer->with([&](AudioBuffer& b) { b.set_capture_mode(on); });
        } catch (const std::exception&) {}
    }

    void on_stream_failed(const AudioCmdStreamFailed& c) {
        // The report was queued and may be outdated. If stream 1 failed but stream 2 has been
        // opened since, generation 1 differs from 2 and the running stream is left alone.
        if (!stream_ || c.stream != stream_generation_) return;
        core_->active->store(false);
        teardown();
        {
            std::lock_guard lock(core_->failure_mutex);
            core_->failure = c.message;
        }
        audio_log()->error("[Audio] Input stream failed, capture stopped: {}", c.message);
        emit_floor();
    }

    // A given name must match exactly and the first match wins; monitors are allowed then, because
    // the user asked for one. Without a name, the first non-monitor input with a recognised
    // amplifier name is taken.
    HostResult<AudioDevice> choose(const std::optional<std::string>& name) {
        auto devices = core_->host->input_devices();
        if (!name) {
            if (!devices) return HostResult<AudioDevice>::fail("Failed to enumerate audio devices: " + devices.error());
            for (const auto& d : *devices) {
                // A monitor records the amplifier's own playback, never the microphone.
                if (!d.monitor && is_zuno_device_name(d.name, false)) {
                    audio_log()->info("[Audio] Found ZUNO device: {}", d.name);
                    return d;
                }
            }
            return HostResult<AudioDevice>::fail("No ZUNO USB audio device found");
        }
        if (!devices) return HostResult<AudioDevice>::fail("Failed to enumerate devices: " + devices.error());
        for (const auto& d : *devices) {
            if (d.name == *name) return d;
        }
        return HostResult<AudioDevice>::fail("Audio device not found: " + *name);
    }

    // Opens the stream; on failure nothing is left running.
    HostResult<std::uint32_t> open(const AudioDevice& device) {
        using R = HostResult<std::uint32_t>;
        audio_log()->info("[Audio] Opening device: {}", device.name);
        auto config = core_->host->default_input_config(device);
        if (!config) return R::fail("Failed to get device config: " + config.error());
        const StreamConfig cfg = *config;
        audio_log()->info("[Audio] Config: {}ch, {}Hz, {}", cfg.channels, cfg.sample_rate, cfg.format_name);
        if (!is_supported_input_format(cfg.format)) return R::fail("Unsupported sample format: " + cfg.format_name);

        // A device reporting 0 channels is treated as having 1. Sink and buffer both use this
        // corrected count, so they agree on how a block is split.
        const std::size_t channels = std::max<std::size_t>(cfg.channels, 1);
        InputSink sink{core_->buffer, cfg.format, channels, {}};
        if (cfg.format != SampleFormat::F32)
            sink.scratch.resize(channels * std::max<std::size_t>(cfg.sample_rate, 8192));
        const std::uint64_t generation = ++stream_generation_;
        // Weak, so a callback held by the platform doesn't keep the shared state alive.
        std::weak_ptr<AudioManager::Core> weak = core_;
        // Only clears the flag and queues a command. The stream can't be destroyed from here,
        // because its destructor guarantees that no callback is still running.
        auto on_error = [weak, generation](const std::string& message) {
            audio_log()->error("[Audio] Stream error: {}", message);
            if (auto core = weak.lock()) {
                core->active->store(false);
                core->cmds.send(AudioCmdStreamFailed{generation, message});
            }
        };
        auto built = core_->host->build_input_stream(device, cfg, std::move(sink), on_error);
        if (!built) return R::fail("Failed to build audio stream: " + built.error());
        try {
            // Must come between build and play: the stream is still paused, so no block arrives
            // before the pending arrays match the new channel count. It also drops any earlier
            // recording.
            core_->buffer->with(
                [&](AudioBuffer& b) { b.reset(static_cast<std::uint16_t>(channels), cfg.sample_rate); });
        } catch (const std::exception&) {}
        // On failure `built` goes out of scope and drops the stream, while `stream_` stays empty.
        if (auto played = (*built)->play(); !played) return R::fail("Failed to start audio stream: " + played.error());
        audio_log()->info("[Audio] Stream started: {}ch, {}Hz", cfg.channels, cfg.sample_rate);
        stream_ = std::move(*built);
        return cfg.sample_rate;
    }

    void on_start(const AudioCmdStart& c) {
        // A stream can still be here after its failure was flagged but not yet handled. It has to
        // go first, together with its level thread: assigning to a joinable `std::thread`
        // terminates the program.
        if (stream_) {
            core_->active->store(false);
            teardown();
        }
        auto device = choose(c.device);
        if (!device) {
            core_->resps.send(AudioRespError{device.error(), c.request_id});
            return;
        }
        auto rate = open(*device);
        if (!rate) {
            core_->resps.send(AudioRespError{rate.error(), c.request_id});
            return;
        }
        {
            std::lock_guard lock(core_->failure_mutex);
            core_->failure.reset();
        }
        core_->sample_rate.store(*rate);
        // Set before the level thread starts, since that thread shares the flag. If the stream
        // failed in the meantime, this overwrites the callback's false, but the queued failure
        // command is handled after this method and still ends the capture.
        core_->active->store(true);
        rms_ = spawn_or_abort(
            [core = core_, sr = *rate] {
                set_current_thread_name("audio-rms");
                RmsEmitter emitter(*core->app, core->buffer, core->fft_on, core->active, sr);
                emitter.run(core->timings.level_period);
            },
            audio_log(), "failed to spawn thread");
        core_->resps.send(AudioRespStarted{c.request_id, *rate, device->name});
    }

    std::shared_ptr<AudioManager::Core> core_;
    std::unique_ptr<AudioStream> stream_;
    std::thread rms_;
    std::uint64_t stream_generation_ = 0;
};

}  // namespace

// A device whose configuration can't be read is still listed, with 2 channels assumed. The name
// also serves as the id, because a start looks devices up by name.
HostResult<std::vector<AudioDeviceInfo>> list_input_devices(AudioHost& host) {
    using R = HostResult<std::vector<AudioDeviceInfo>>;
    auto devices = host.input_devices();
    if (!devices) return R::fail("Failed to enumerate audio devices: " + devices.error());
    std::vector<AudioDeviceInfo> out;
    for (const auto& d : *devices) {
        auto config = host.default_input_config(d);
        const std::uint16_t channels = config ? config->channels : 2;
        audio_log()->info("[Audio] Found input device: {} ({}ch)", d.name, channels);
        out.push_back({d.name, d.name, channels});
    }
    audio_log()->info("[Audio] Total input devices: {}", out.size());
    return out;
}

// The shared state must be filled in before the thread is spawned, as the thread reads it without
// further synchronisation.
AudioManager::AudioManager(AppHandle& app, std::shared_ptr<AudioHost> host, CaptureTimings timings)
    : core_(std::make_shared<Core>()) {
    core_->app = &app;
    core_->host = std::move(host);
    core_->timings = timings;
    thread_ =
        spawn_or_abort([core = core_] { CaptureThread(core).run(); }, audio_log(), "Failed to spawn audio thread");
}

AudioManager::~AudioManager() {
    // Null after a move: the new owner then has the thread, and there is nothing to shut down
    // here.
    if (!core_) return;
    core_->cmds.send(AudioCmdShutdown{});
    core_->cmds.close();
    // Blocks until the capture thread has torn down its stream and joined the level thread.
    if (thread_.joinable()) thread_.join();
}

// Moving is possible while the thread runs, because the thread refers to the shared state and
// never to the manager object.
AudioManager::AudioManager(AudioManager&&) noexcept = default;

// Ends an attempted start without waiting. If the thread completes that start late, the stop
// queued behind it closes the stream again. Its "stopped" answer stays in the queue until a later
// call takes it out.
void AudioManager::stop_path() {
    started_ = false;
    core_->active->store(false);
    core_->cmds.send(AudioCmdStop{});
}

HostStatus AudioManager::start(const std::optional<std::string>& device_name) {
    // Both are needed: after a stream failure `started_` is still true but `active` is false, so a
    // new start is let through. While running on "A", a start without a name or with "A" succeeds,
    // and one with "B" fails and leaves "A" running.
    if (core_->active->load() && started_) {
        if (device_name && running_device_ && *device_name != *running_device_) {
            return HostStatus::fail("Audio capture is already running on \"" + *running_device_ +
                                    "\"; stop it before starting \"" + *device_name + "\"");
        }
        return host_ok();
    }
    const std::uint64_t id = core_->next_request_id.fetch_add(1);
    if (!core_->cmds.send(AudioCmdStart{device_name, id})) return HostStatus::fail("Audio thread not running");
    // One deadline for the whole loop, so skipped answers don't extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + core_->timings.start_answer;
    for (;;) {
        AudioResp resp;
        switch (core_->resps.recv_until(deadline, resp)) {
            case MessageQueue<AudioResp>::Wait::Timeout:
                stop_path();
                return HostStatus::fail("Audio capture start timed out");
            case MessageQueue<AudioResp>::Wait::Closed:
                stop_path();
                return HostStatus::fail("Audio thread stopped while starting capture");
            case MessageQueue<AudioResp>::Wait::Item:
                break;
        }
        // Only the answer carrying this request's id counts. If request 1 timed out, its late
        // "started" and "stopped" answers may arrive while request 2 waits; both are passed over
        // until id 2 shows up.
        if (auto* s = std::get_if<AudioRespStarted>(&resp); s && s->request_id == id) {
            started_ = true;
            running_device_ = s->device;
            audio_log()->info("[Audio] Started, sample_rate={}", s->sample_rate);
            return host_ok();
        }
        if (auto* e = std::get_if<AudioRespError>(&resp); e && e->request_id == id) {
            stop_path();
            return HostStatus::fail(e->message);
        }
        // An answer to an earlier, abandoned request.
    }
}

void AudioManager::stop() {
    started_ = false;
    core_->active->store(false);
    // A failed send means the thread no longer takes commands, so no answer would come. Otherwise
    // the wait is bounded by `stop_answer`, and its outcome is not reported.
    if (!core_->cmds.send(AudioCmdStop{})) return;
    AudioResp resp;
    (void)core_->resps.recv_until(std::chrono::steady_clock::now() + core_->timings.stop_answer, resp);
}

// True means queued, not applied: `fft_enabled` can still return the old value until the capture
// thread has handled the command.
bool AudioManager::set_fft_enabled(bool on) { return core_->cmds.send(AudioCmdSetFftEnabled{on}); }

bool AudioManager::set_capture_mode(bool on) { return core_->cmds.send(AudioCmdSetCaptureMode{on}); }

// Goes straight into the buffer instead of the queue. It applies to the next recording, so it has
// to be called before `set_capture_mode(true)`.
void AudioManager::set_capture_channels(std::optional<std::vector<std::uint16_t>> channels) {
    try {
        core_->buffer->with([&](AudioBuffer& b) { b.set_capture_channels(std::move(channels)); });
    } catch (const std::exception&) {}
}

HostResult<std::vector<AudioDeviceInfo>> AudioManager::list_devices() const { return list_input_devices(*core_->host); }

bool AudioManager::active() const { return core_->active->load(); }
std::uint32_t AudioManager::sample_rate() const { return core_->sample_rate.load(); }
std::optional<std::string> AudioManager::running_device() const {
    // `running_device_` keeps its last value after a stop or a failure, so it is shown only while
    // capture is really running.
    return core_->active->load() && started_ ? running_device_ : std::nullopt;
}
// Kept across a stop and cleared only by the next successful start, so the reason can still be
// read after the capture has ended.
std::optional<std::string> AudioManager::last_stream_failure() const {
    std::lock_guard lock(core_->failure_mutex);
    return core_->failure;
}
bool AudioManager::fft_enabled() const { return core_->fft_on->load(); }

namespace {
template <class T, class Fn>
T read_buffer(const Guarded<AudioBuffer>& buffer, Fn fn) {
    try {
        return buffer.with([&](const AudioBuffer& b) { return fn(b); });
    } catch (const std::exception&) {
        return T{};
    }
}
}  // namespace

std::vector<double> AudioManager::get_captured_channel(std::size_t channel) const {
    return read_buffer<std::vector<double>>(*core_->buffer,
                                            [&](const AudioBuffer& b) { return b.captured_channel(channel); });
}

std::vector<double> AudioManager::get_captured_samples() const {
    return read_buffer<std::vector<double>>(*core_->buffer, [](const AudioBuffer& b) { return b.captured_samples(); });
}

std::pair<std::uint64_t, std::uint64_t> AudioManager::captured_sample_range() const {
    return read_buffer<std::pair<std::uint64_t, std::uint64_t>>(
        *core_->buffer, [](const AudioBuffer& b) { return b.captured_range(); });
}

void AudioManager::discard_captured_before(std::uint64_t index) {
    try {
        core_->buffer->with([&](AudioBuffer& b) { b.discard_captured_before(index); });
    } catch (const std::exception&) {}
}

// `from` and `to` are absolute sample indexes, not offsets into what is held, so they keep their
// meaning after older samples were discarded.
std::vector<double> AudioManager::get_captured_mono_range(std::uint64_t from, std::uint64_t to) const {
    return read_buffer<std::vector<double>>(*core_->buffer,
                                            [&](const AudioBuffer& b) { return b.captured_mono_range(from, to); });
}

std::vector<double> AudioManager::get_captured_channel_range(std::size_t channel, std::uint64_t from,
                                                             std::uint64_t to) const {
    return read_buffer<std::vector<double>>(
        *core_->buffer, [&](const AudioBuffer& b) { return b.captured_channel_range(channel, from, to); });
}

// Hands out the live buffer that the input callback writes to, so each access must go through
// `with`.
std::shared_ptr<Guarded<AudioBuffer>> AudioManager::buffer() const { return core_->buffer; }
const std::shared_ptr<AudioHost>& AudioManager::host() const { return core_->host; }

}  // namespace zuno
