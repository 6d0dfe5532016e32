/*
 * Talks to a PulseAudio server through one threaded main loop and one context, which the host and
 * its streams share. A host call locks the loop, gets the context ready, sends a request and
 * sleeps until a callback on the loop thread signals it or the time-out passes. Devices are listed
 * afresh and matched by key for each configuration query and each stream. Streams connect corked,
 * move audio in callbacks on the loop thread once play() uncorks them, and report a later failure
 * through their error callback. Because these calls lock and wait, they must not be made from the
 * loop thread, so not from stream callbacks either.
 */
#include "audio/pulse_host.h"

#include <pulse/pulseaudio.h>

#include <cctype>
#include <cstring>
#include <stdexcept>

namespace zuno {

// The main loop and context shared by the host and its streams (streams keep
// it alive until they are dropped).
struct PulseCore {
    pa_threaded_mainloop* loop = nullptr;
    // Null until the first ensure_context() and again after drop_context(); read and changed with
    // the main loop locked, except in the destructor, where the loop thread has ended.
    pa_context* ctx = nullptr;
    std::string client_name;
    // Limit for one wait, not for a whole call: building a stream can wait for the context, the
    // device list and the stream in turn, each with the full time.
    std::chrono::milliseconds timeout;

    PulseCore(std::string name, const std::string& thread, std::chrono::milliseconds t)
        : client_name(std::move(name)), timeout(t) {
        loop = pa_threaded_mainloop_new();
        if (!loop) throw std::runtime_error("Failed to create the audio main loop");
        pa_threaded_mainloop_set_name(loop, thread.c_str());
        if (pa_threaded_mainloop_start(loop) < 0) {
            // The destructor does not run when a constructor throws, so the loop has to be freed
            // here.
            pa_threaded_mainloop_free(loop);
            throw std::runtime_error("Failed to start the audio main loop");
        }
    }

    ~PulseCore() {
        // Stopping joins the loop thread, so no callback can run during the teardown below and no
        // lock is needed. It must be called unlocked and from another thread, or the join would
        // never end.
        pa_threaded_mainloop_stop(loop);
        if (ctx) {
            pa_context_set_state_callback(ctx, nullptr, nullptr);
            pa_context_disconnect(ctx);
            pa_context_unref(ctx);
        }
        pa_threaded_mainloop_free(loop);
    }

    // Waits (main loop locked) until pred() holds or the time-out passed.
    template <class Pred>
    bool wait_locked(Pred pred) {
        // The end is fixed once, so signals meant for other events do not lengthen the wait. With
        // a time-out of 5000 ms and an unrelated signal after 1200 ms, the next pass arms its
        // timer for the remaining 3800 ms.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        while (!pred()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) return false;
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count();
            timeval tv;
            // The loop's timers take wall-clock time, so the remainder measured on the steady
            // clock is added to the current wall time on each pass.
            pa_gettimeofday(&tv);
            pa_timeval_add(&tv, static_cast<pa_usec_t>(left));
            pa_time_event* wake = api->time_new(
                api, &tv,
                [](pa_mainloop_api*, pa_time_event*, const timeval*, void* ud) {
                    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(ud), 0);
                },
                loop);
            // Releases the lock while sleeping and takes it again before returning. That gap lets
            // the loop thread run the callbacks that change what pred() reads; the timer ensures a
            // wake-up even if none of them signals.
            pa_threaded_mainloop_wait(loop);
            // Freed on each pass, whether it fired or not, so that old timers do not pile up and
            // wake later waits.
            api->time_free(wake);
        }
        return true;
    }

    std::string context_error() const { return ctx ? pa_strerror(pa_context_errno(ctx)) : "Connection refused"; }

    // Connects (or reconnects) the context; main loop locked.
    HostStatus ensure_context() {
        if (ctx) {
            const pa_context_state_t st = pa_context_get_state(ctx);
            if (st == PA_CONTEXT_READY) return host_ok();
            // A failed or terminated context cannot be connected again, so it is replaced. One
            // that is still connecting is kept and waited for below.
            if (!PA_CONTEXT_IS_GOOD(st)) drop_context();
        }
        if (!ctx) {
            ctx = pa_context_new(pa_threaded_mainloop_get_api(loop), client_name.c_str());
            if (!ctx) return HostStatus::fail("Failed to create an audio server context");
            pa_context_set_state_callback(
                ctx,
                [](pa_context*, void* ud) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(ud), 0); },
                loop);
            // The null server name selects the default server; the flag keeps the library from
            // launching a server when none is running.
            if (pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
                // The text is read before the drop, because context_error() can only give its
                // fallback once ctx is null.
                std::string err = context_error();
                drop_context();
                return HostStatus::fail(err);
            }
        }
        // Failure also ends the wait, so a refused connection is reported at once instead of after
        // the full time-out.
        const bool settled = wait_locked([&] {
            const pa_context_state_t st = pa_context_get_state(ctx);
            return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
        });
        if (!settled) {
            // Dropping the half-connected context makes the next call start a new attempt.
            drop_context();
            return HostStatus::fail("Timed out connecting to the audio server");
        }
        if (pa_context_get_state(ctx) != PA_CONTEXT_READY) {
            std::string err = context_error();
            drop_context();
            return HostStatus::fail(err);
        }
        return host_ok();
    }

    void drop_context() {
        // Needs a non-null ctx and the locked loop. The callback goes first because disconnecting
        // is itself a state change that would call it.
        pa_context_set_state_callback(ctx, nullptr, nullptr);
        pa_context_disconnect(ctx);
        pa_context_unref(ctx);
        ctx = nullptr;
    }

    // Waits for an operation (main loop locked); false on time-out (then cancelled).
    bool wait_operation(pa_operation* op) {
        if (!op) return false;
        // An operation also leaves the running state when it is cancelled, for example because the
        // connection was lost. True therefore does not prove that the callback ran, and callers
        // check their own flags as well.
        const bool done = wait_locked([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
        // Callers pass pointers to locals as callback data. Cancelling guarantees that the
        // callback is not called after they have returned.
        if (!done) pa_operation_cancel(op);
        pa_operation_unref(op);
        return done;
    }
};

namespace {

// What an output stream keeps queued when its configuration asks for nothing else.
constexpr std::chrono::milliseconds kDefaultOutputQueue{40};

// Holds the main loop lock for a scope, which keeps callbacks from running meanwhile except while
// a wait releases it.
class Locked {
public:
    explicit Locked(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~Locked() { pa_threaded_mainloop_unlock(loop_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

// A device as callers see it, plus the server's sample format and channel map, which config_of()
// and connect() need.
struct DeviceRecord {
    AudioDevice device;
    pa_sample_spec spec{};
    pa_channel_map map{};
};

// Lives on the stack of list_locked() and is filled by collect() on the loop thread while the
// caller waits.
struct ListCall {
    pa_threaded_mainloop* loop = nullptr;
    std::vector<DeviceRecord> items;
    bool done = false;
    bool failed = false;
};

// Runs once per device with eol 0, then a last time with a non-zero eol: positive at the end of
// the list, negative on an error. It is a template because source and sink records use the same
// names for the fields read here.
template <class Info>
void collect(const Info* info, int eol, void* ud, bool monitor) {
    auto* call = static_cast<ListCall*>(ud);
    if (eol != 0) {
        call->failed = eol < 0;
        call->done = true;
        pa_threaded_mainloop_signal(call->loop, 0);
        return;
    }
    DeviceRecord r;
    // The description is the readable name; the server's own name becomes the key for lookups and
    // connecting. Both are copied because the record is valid only during the callback, and null
    // is replaced because a string cannot be built from it.
    r.device.name = info->description ? info->description : "";
    r.device.key = info->name ? info->name : "";
    r.device.monitor = monitor;
    r.spec = info->sample_spec;
    r.map = info->channel_map;
    call->items.push_back(std::move(r));
}

void on_source(pa_context*, const pa_source_info* info, int eol, void* ud) {
    // eol is tested first because info must not be read on the closing call. A valid sink index
    // marks a source that records what that sink plays.
    collect(info, eol, ud, eol == 0 && info->monitor_of_sink != PA_INVALID_INDEX);
}

void on_sink(pa_context*, const pa_sink_info* info, int eol, void* ud) { collect(info, eol, ud, false); }

// 24- and 32-bit integer devices are opened as float: the server converts,
// and float carries their resolution.
bool wide_integer(pa_sample_format_t format) {
    switch (format) {
        case PA_SAMPLE_S24LE:
        case PA_SAMPLE_S24BE:
        case PA_SAMPLE_S24_32LE:
        case PA_SAMPLE_S24_32BE:
        case PA_SAMPLE_S32LE:
        case PA_SAMPLE_S32BE:
            return true;
        default:
            return false;
    }
}

StreamConfig config_of(pa_sample_spec spec) {
    // Changes only the local copy, before the switch reads it: a 24-bit stereo device at 48000 Hz
    // is offered as F32, 2 channels, 48000 Hz.
    if (wide_integer(spec.format)) spec.format = PA_SAMPLE_FLOAT32NE;
    StreamConfig c;
    c.channels = spec.channels;
    c.sample_rate = spec.rate;
    switch (spec.format) {
        case PA_SAMPLE_U8:
            c.format = SampleFormat::U8;
            break;
        case PA_SAMPLE_S16NE:
            c.format = SampleFormat::I16;
            break;
        case PA_SAMPLE_S32NE:
            c.format = SampleFormat::I32;
            break;
        case PA_SAMPLE_FLOAT32NE:
            c.format = SampleFormat::F32;
            break;
        case PA_SAMPLE_S24NE:
            c.format = SampleFormat::I24;
            break;
        default:
            c.format = SampleFormat::Other;
            break;
    }
    if (c.format != SampleFormat::Other) {
        c.format_name = sample_format_name(c.format);
    } else {
        // Formats without a counterpart, such as 16-bit samples in the foreign byte order, keep
        // the server's name in capitals, so "s16be" becomes "S16BE" on a little-endian machine.
        // connect() puts that name in its refusal.
        const char* name = pa_sample_format_to_string(spec.format);
        c.format_name = name ? name : "unknown";
        // toupper() is undefined for negative values, which a plain char can hold, hence the cast
        // to unsigned char first.
        for (auto& ch : c.format_name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    return c;
}

std::optional<pa_sample_format_t> pulse_format(SampleFormat f) {
    switch (f) {
        case SampleFormat::U8:
            return PA_SAMPLE_U8;
        case SampleFormat::I16:
            return PA_SAMPLE_S16NE;
        case SampleFormat::I32:
            return PA_SAMPLE_S32NE;
        case SampleFormat::F32:
            return PA_SAMPLE_FLOAT32NE;
        case SampleFormat::I24:
            return PA_SAMPLE_S24NE;
        default:
            // Makes connect() refuse the configuration before a stream is created.
            return std::nullopt;
    }
}

// Lists sources or sinks; main loop locked and context ready.
HostResult<std::vector<DeviceRecord>> list_locked(PulseCore& core, bool sources) {
    ListCall call;
    call.loop = core.loop;
    pa_operation* op = sources ? pa_context_get_source_info_list(core.ctx, on_source, &call)
                               : pa_context_get_sink_info_list(core.ctx, on_sink, &call);
    if (!op) return HostResult<std::vector<DeviceRecord>>::fail(core.context_error());
    if (!core.wait_operation(op)) return HostResult<std::vector<DeviceRecord>>::fail("Timed out listing audio devices");
    // done is set only by the closing call, so a list cut short by a lost connection counts as an
    // error and not as a shorter list.
    if (!call.done || call.failed) return HostResult<std::vector<DeviceRecord>>::fail(core.context_error());
    return std::move(call.items);
}

HostResult<DeviceRecord> find_locked(PulseCore& core, const AudioDevice& device, bool source) {
    auto list = list_locked(core, source);
    if (!list) return HostResult<DeviceRecord>::fail(list.error());
    for (auto& r : *list) {
        // Only the key decides, since two devices can share a description. A device unplugged
        // since the caller listed it ends in the error below.
        if (r.device.key == device.key) return r;
    }
    return HostResult<DeviceRecord>::fail("No such entity");
}

// One record or playback stream. Its callbacks get a raw pointer to the object, so it must stay at
// one address until the destructor has detached them, and it must not be destroyed on the loop
// thread.
class PulseStream : public AudioStream {
public:
    PulseStream(std::shared_ptr<PulseCore> core, bool input, InputBlockFn in, OutputBlockFn out, StreamErrorFn err)
        : core_(std::move(core)), input_(input), in_(std::move(in)), out_(std::move(out)), err_(std::move(err)) {}

    ~PulseStream() override {
        Locked lock(core_->loop);
        if (!stream_) return;
        // The library may hold its own reference to the stream beyond the unref below. Detaching
        // under the lock ensures that no callback is running or will later reach the destroyed
        // object.
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }

    // Creates and connects the stream, corked; main loop locked.
    HostStatus connect(const DeviceRecord& device, const StreamConfig& config) {
        auto format = pulse_format(config.format);
        if (!format)
            return HostStatus::fail("sample format " + config.format_name + " is not supported by the audio server");
        pa_sample_spec spec{*format, config.sample_rate, static_cast<std::uint8_t>(config.channels)};
        if (!pa_sample_spec_valid(&spec)) return HostStatus::fail("Invalid sample format");
        pa_channel_map map = device.map;
        // The device's speaker layout fits only an equal channel count. Opening an 8-channel
        // device with 2 channels takes the default stereo layout instead.
        if (map.channels != spec.channels) pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
        // Must be set before the callbacks are installed, since they divide by it; stereo float
        // gives 8 bytes.
        frame_bytes_ = pa_frame_size(&spec);
        stream_ = pa_stream_new(core_->ctx, input_ ? "Zuno capture" : "Zuno signal", &spec, &map);
        if (!stream_) return HostStatus::fail(core_->context_error());
        pa_stream_set_state_callback(stream_, on_state, this);
        if (input_) {
            pa_stream_set_read_callback(stream_, on_read, this);
        } else {
            pa_stream_set_write_callback(stream_, on_write, this);
        }
        pa_buffer_attr attr;
        // The largest unsigned value asks the server to choose; only the one field that sets the
        // latency for this direction is replaced below.
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(-1);
        if (input_) {
            // Asks for blocks of 20 ms: at 48000 Hz in stereo float that is 960 frames of 8 bytes,
            // or 7680 bytes.
            attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(20000, &spec));
        } else {
            // A queue of zero or less means the configuration asks for nothing. The default 40 ms
            // is 1920 frames at 48000 Hz, or 15360 bytes in stereo float.
            const auto queue = config.output_queue.count() > 0 ? config.output_queue : kDefaultOutputQueue;
            attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(
                static_cast<pa_usec_t>(std::chrono::duration_cast<std::chrono::microseconds>(queue).count()), &spec));
        }
        // The server fits the device latency to the sizes above, and nothing is recorded or played
        // before play(). The stream may not be moved to another device, so losing its device ends
        // it and reaches on_state() instead of silently switching the input or output.
        const auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE | PA_STREAM_START_CORKED);
        const int rc =
            input_ ? pa_stream_connect_record(stream_, device.device.key.c_str(), &attr, flags)
                   : pa_stream_connect_playback(stream_, device.device.key.c_str(), &attr, flags, nullptr, nullptr);
        if (rc < 0) return HostStatus::fail(core_->context_error());
        const bool settled = core_->wait_locked([&] {
            const pa_stream_state_t st = pa_stream_get_state(stream_);
            return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
        });
        // The failure returns from here on leave stream_ set; the destructor detaches and releases
        // it.
        if (!settled) return HostStatus::fail("Timed out connecting the stream");
        if (pa_stream_get_state(stream_) != PA_STREAM_READY) return HostStatus::fail(core_->context_error());
        // From now on on_state() reports failures through the error callback; earlier ones reach
        // the caller as the return value of this method.
        ready_ = true;
        return host_ok();
    }

    HostStatus play() override { return cork(false); }
    HostStatus pause() override { return cork(true); }

private:
    HostStatus cork(bool on) {
        Locked lock(core_->loop);
        if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) {
            // After a failure while running, the reason kept by on_state() is given instead of the
            // general text.
            return HostStatus::fail(failed_message_.empty() ? "Stream is not connected" : failed_message_);
        }
        struct Done {
            pa_threaded_mainloop* loop;
            int success = 0;
        } done{core_->loop, 0};
        pa_operation* op = pa_stream_cork(
            stream_, on ? 1 : 0,
            [](pa_stream*, int success, void* ud) {
                auto* d = static_cast<Done*>(ud);
                d->success = success;
                pa_threaded_mainloop_signal(d->loop, 0);
            },
            &done);
        if (!op) return HostStatus::fail(core_->context_error());
        if (!core_->wait_operation(op)) return HostStatus::fail("Timed out waiting for the audio server");
        // Stays 0 when the server refuses or when the operation ended without its callback, so
        // both count as errors.
        if (!done.success) return HostStatus::fail(core_->context_error());
        return host_ok();
    }

    static void on_state(pa_stream* s, void* ud) {
        auto* self = static_cast<PulseStream*>(ud);
        const pa_stream_state_t st = pa_stream_get_state(s);
        // The stored message doubles as the "already reported" mark, so a stream that fails and
        // then terminates reports once. The error callback runs on the loop thread with the lock
        // held.
        if ((st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) && self->ready_ && self->failed_message_.empty()) {
            self->failed_message_ = pa_strerror(pa_context_errno(pa_stream_get_context(s)));
            if (self->err_) self->err_(self->failed_message_);
        }
        // Wakes connect(), which waits for the stream to become ready or fail.
        pa_threaded_mainloop_signal(self->core_->loop, 0);
    }

    static void on_read(pa_stream* s, size_t, void* ud) {
        auto* self = static_cast<PulseStream*>(ud);
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            size_t n = 0;
            if (pa_stream_peek(s, &data, &n) < 0) return;
            // Nothing is buffered, and the library does not allow a drop in this case.
            if (n == 0) return;
            const size_t frames = n / self->frame_bytes_;
            if (frames > 0) {
                if (!data) {
                    // A hole in the recording: deliver silence so sample indexes stay exact.
                    if (self->zeros_.size() < n) self->zeros_.assign(n, 0);
                    self->in_(self->zeros_.data(), frames);
                } else {
                    self->in_(data, frames);
                }
            }
            // The peeked memory is valid only until this call, so the block must have been
            // consumed by now. Holes are dropped too, or the next peek would return the same one.
            pa_stream_drop(s);
        }
    }

    static void on_write(pa_stream* s, size_t nbytes, void* ud) {
        auto* self = static_cast<PulseStream*>(ud);
        // The server's request may exceed one buffer, so it is filled in pieces; a remainder
        // smaller than a frame is left unwritten.
        while (nbytes >= self->frame_bytes_) {
            void* buf = nullptr;
            size_t n = nbytes;
            if (pa_stream_begin_write(s, &buf, &n) < 0 || !buf) return;
            // Only whole frames may be written: with 8-byte frames a buffer of 4100 bytes is cut
            // to 4096, and the callback is asked for 512 frames.
            n -= n % self->frame_bytes_;
            if (n == 0) {
                // A buffer that was begun but will not be written has to be handed back.
                pa_stream_cancel_write(s);
                return;
            }
            self->out_(buf, n / self->frame_bytes_);
            if (pa_stream_write(s, buf, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
            nbytes -= n;
        }
    }

    // Released after the destructor body has unlocked the loop, which matters when this is the
    // last owner and the core stops its thread.
    std::shared_ptr<PulseCore> core_;
    bool input_;
    InputBlockFn in_;
    OutputBlockFn out_;
    StreamErrorFn err_;
    pa_stream* stream_ = nullptr;
    size_t frame_bytes_ = 1;
    bool ready_ = false;
    // Empty as long as the stream has not failed after becoming ready.
    std::string failed_message_;
    std::vector<unsigned char> zeros_;
};

HostResult<std::unique_ptr<AudioStream>> build_stream(const std::shared_ptr<PulseCore>& core, const AudioDevice& device,
                                                      const StreamConfig& config, bool input, InputBlockFn in,
                                                      OutputBlockFn out, StreamErrorFn err) {
    using R = HostResult<std::unique_ptr<AudioStream>>;
    auto stream = std::make_unique<PulseStream>(core, input, std::move(in), std::move(out), std::move(err));
    {
        Locked lock(core->loop);
        if (auto st = core->ensure_context(); !st) return R::fail(st.error());
        // Looked up again although the caller has the device, because connect() needs the current
        // channel map and a missing device should fail here.
        auto record = find_locked(*core, device, input);
        if (!record) return R::fail(record.error());
        if (auto st = stream->connect(*record, config); !st) return R::fail(st.error());
    }
    // Destroyed outside the lock on failure paths above (the destructor locks).
    return std::unique_ptr<AudioStream>(std::move(stream));
}

}  // namespace

// Throws when the main loop cannot be created or started. The server is not contacted yet; the
// first call that needs it connects, so an absent server shows up as that call's error.
PulseAudioHost::PulseAudioHost(std::string client_name, std::chrono::milliseconds timeout, std::string loop_thread)
    : core_(std::make_shared<PulseCore>(std::move(client_name), loop_thread, timeout)) {}

PulseAudioHost::~PulseAudioHost() = default;

HostResult<std::vector<AudioDevice>> PulseAudioHost::input_devices() { return devices(true); }

HostResult<std::vector<AudioDevice>> PulseAudioHost::output_devices() { return devices(false); }

HostResult<std::vector<AudioDevice>> PulseAudioHost::devices(bool sources) {
    using R = HostResult<std::vector<AudioDevice>>;
    Locked lock(core_->loop);
    if (auto st = core_->ensure_context(); !st) return R::fail(st.error());
    auto list = list_locked(*core_, sources);
    if (!list) return R::fail(list.error());
    std::vector<AudioDevice> out;
    // Keeps only the public part of each record; monitor sources stay in the input list, marked by
    // their flag.
    for (auto& r : *list) out.push_back(r.device);
    return out;
}

HostResult<std::optional<AudioDevice>> PulseAudioHost::default_output_device() {
    using R = HostResult<std::optional<AudioDevice>>;
    Locked lock(core_->loop);
    if (auto st = core_->ensure_context(); !st) return R::fail(st.error());
    struct Info {
        pa_threaded_mainloop* loop;
        std::string sink;
        bool done = false;
    } info{core_->loop, {}, false};
    pa_operation* op = pa_context_get_server_info(
        core_->ctx,
        [](pa_context*, const pa_server_info* i, void* ud) {
            auto* d = static_cast<Info*>(ud);
            // The name is copied because the server info is valid only during the callback.
            // Without one, sink stays empty and the result is "no default" instead of an error.
            if (i && i->default_sink_name) d->sink = i->default_sink_name;
            d->done = true;
            pa_threaded_mainloop_signal(d->loop, 0);
        },
        &info);
    if (!op) return R::fail(core_->context_error());
    if (!core_->wait_operation(op) || !info.done) return R::fail(core_->context_error());
    if (info.sink.empty()) return std::optional<AudioDevice>{};
    auto list = list_locked(*core_, false);
    if (!list) return R::fail(list.error());
    for (auto& r : *list) {
        if (r.device.key == info.sink) return std::optional<AudioDevice>(r.device);
    }
    // The default comes from one request and the list from another, so a sink removed in between
    // also ends as success without a device.
    return std::optional<AudioDevice>{};
}

HostResult<StreamConfig> PulseAudioHost::default_input_config(const AudioDevice& device) {
    return config(device, true);
}

HostResult<StreamConfig> PulseAudioHost::default_output_config(const AudioDevice& device) {
    return config(device, false);
}

HostResult<StreamConfig> PulseAudioHost::config(const AudioDevice& device, bool source) {
    Locked lock(core_->loop);
    if (auto st = core_->ensure_context(); !st) return HostResult<StreamConfig>::fail(st.error());
    auto r = find_locked(*core_, device, source);
    if (!r) return HostResult<StreamConfig>::fail(r.error());
    // Based on the device's own format, rate and channel count, with wide integer formats already
    // replaced by float.
    return config_of(r->spec);
}

HostResult<std::unique_ptr<AudioStream>> PulseAudioHost::build_input_stream(const AudioDevice& device,
                                                                            const StreamConfig& config,
                                                                            InputBlockFn on_block,
                                                                            StreamErrorFn on_error) {
    // The null output function is never called, since connect() installs the write callback only
    // on output streams; the reverse holds for the output builder.
    return build_stream(core_, device, config, true, std::move(on_block), nullptr, std::move(on_error));
}

HostResult<std::unique_ptr<AudioStream>> PulseAudioHost::build_output_stream(const AudioDevice& device,
                                                                             const StreamConfig& config,
                                                                             OutputBlockFn on_block,
                                                                             StreamErrorFn on_error) {
    return build_stream(core_, device, config, false, nullptr, std::move(on_block), std::move(on_error));
}

}  // namespace zuno
