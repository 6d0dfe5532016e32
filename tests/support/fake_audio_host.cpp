/*
 * Plays the part of an audio platform whose streams move only when a test drives them. Building a
 * stream copies the device's settings into a shared core; the returned stream owns that core and
 * the host keeps a weak reference to find it by device name. Feeding, rendering and failing then
 * call the core's callbacks on the test's own thread. The host mutex guards the device and stream
 * lists, and each core's mutex guards its flags and is held during callbacks. Where both are held,
 * the host mutex is taken first, and it is released before a callback starts.
 */
#include "support/fake_audio_host.h"

#include "audio/convert.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace zuno {

// One stream's shared part: the callbacks run under its own mutex, so once
// the stream is dropped (under the same mutex) no callback runs any more.
struct FakeAudioHost::StreamCore {
    // Guards the three flags below. The other fields are filled in before the core is shared and
    // are only read afterwards.
    std::mutex mutex;
    std::string device;
    bool input = true;
    // The configuration passed to the build call, which may differ from the device's default.
    StreamConfig config;
    InputBlockFn in;
    OutputBlockFn out;
    StreamErrorFn on_error;
    bool playing = false;
    // Needed because a driving method can still hold the core after its stream is gone.
    bool dropped = false;
    // Once set it is never cleared, so play() cannot revive a failed stream.
    bool failed = false;
    // A copy from build time: changing the device later does not affect streams already built.
    FakeAudioHost::Device spec;  // errors to inject
};

namespace {

// The handle given to the code under test. It holds references to the host's mutex and condition
// variable, so the host must outlive its streams.
class FakeStream : public AudioStream {
public:
    FakeStream(std::shared_ptr<FakeAudioHost::StreamCore> core, std::mutex& host_mutex,
               std::condition_variable& host_changed)
        : core_(std::move(core)), host_mutex_(host_mutex), host_changed_(host_changed) {}
    // Locking the core waits for a running callback to finish. A stream must therefore not be
    // destroyed from inside its own callback, which already holds that mutex.
    ~FakeStream() override {
        {
            std::lock_guard lock(core_->mutex);
            core_->dropped = true;
            core_->playing = false;
        }
        { std::lock_guard lock(host_mutex_); }
        // Passing through the host mutex first matters: a waiter that has checked the old flag is
        // then already asleep when the notify comes, so the wakeup is not lost.
        host_changed_.notify_all();
    }
    HostStatus play() override { return set_playing(true, core_->spec.play_error); }
    HostStatus pause() override { return set_playing(false, core_->spec.pause_error); }

private:
    HostStatus set_playing(bool on, const std::optional<std::string>& error) {
        // An injected error returns before the flag changes, so a stream whose pause fails keeps
        // playing.
        if (error) return HostStatus::fail(*error);
        {
            std::lock_guard lock(core_->mutex);
            // Starting a failed stream still reports success, but it stays silent.
            core_->playing = on && !core_->failed;
        }
        { std::lock_guard lock(host_mutex_); }
        host_changed_.notify_all();
        return host_ok();
    }

    std::shared_ptr<FakeAudioHost::StreamCore> core_;
    std::mutex& host_mutex_;
    std::condition_variable& host_changed_;
};

// Scales samples from the range -1 to 1 into the target format, in native byte order. Values
// outside the format's range are clamped, and fractions are cut off toward zero.
std::vector<unsigned char> floats_to_format(const std::vector<float>& in, SampleFormat format) {
    std::vector<unsigned char> out(in.size() * sample_format_bytes(format));
    for (std::size_t i = 0; i < in.size(); ++i) {
        const double x = in[i];
        unsigned char* p = out.data() + i * sample_format_bytes(format);
        switch (format) {
            case SampleFormat::I16: {
                // 0.5 becomes 16384, while 1.0 would be 32768 and is clamped to 32767.
                auto v = static_cast<std::int16_t>(std::clamp(x * 32768.0, -32768.0, 32767.0));
                std::memcpy(p, &v, 2);
                break;
            }
            case SampleFormat::I32: {
                // The upper bound fits exactly in a double but not in a float, which is why x is
                // widened first.
                auto v = static_cast<std::int32_t>(std::clamp(x * 2147483648.0, -2147483648.0, 2147483647.0));
                std::memcpy(p, &v, 4);
                break;
            }
            case SampleFormat::U16: {
                // Silence sits at the middle: 0.0 gives 32768, -1.0 gives 0 and 1.0 is clamped to
                // 65535.
                auto v = static_cast<std::uint16_t>(std::clamp(x * 32768.0 + 32768.0, 0.0, 65535.0));
                std::memcpy(p, &v, 2);
                break;
            }
            case SampleFormat::F64:
                std::memcpy(p, &x, 8);
                break;
            case SampleFormat::U8:
                p[0] = static_cast<unsigned char>(std::clamp(x * 128.0 + 128.0, 0.0, 255.0));
                break;
            // F32 and any format not named above are copied as 4-byte floats without clamping.
            default: {
                float f = in[i];
                std::memcpy(p, &f, 4);
                break;
            }
        }
    }
    return out;
}

// Leftover bytes short of a whole sample are ignored. A zero width or a refused conversion gives
// an empty result, which pump takes as too little audio.
std::vector<float> format_to_floats(const std::vector<unsigned char>& bytes, SampleFormat format) {
    const std::size_t width = sample_format_bytes(format);
    std::vector<float> out(width ? bytes.size() / width : 0);
    if (!convert_input_samples(format, bytes.data(), out.size(), out.data())) out.clear();
    return out;
}

}  // namespace

FakeAudioHost::FakeAudioHost() = default;
FakeAudioHost::~FakeAudioHost() = default;

FakeAudioHost::Device& FakeAudioHost::add_input(const std::string& name, std::uint16_t channels, std::uint32_t rate,
                                                SampleFormat format) {
    return add(name, true, channels, rate, format);
}

FakeAudioHost::Device& FakeAudioHost::add_output(const std::string& name, std::uint16_t channels, std::uint32_t rate,
                                                 SampleFormat format) {
    return add(name, false, channels, rate, format);
}

// Devices are held by pointer, so the returned reference survives later additions and a test can
// set errors or delays through it. It ends when remove_device erases the device.
FakeAudioHost::Device& FakeAudioHost::add(const std::string& name, bool input, std::uint16_t channels,
                                          std::uint32_t rate, SampleFormat format) {
    std::lock_guard lock(mutex_);
    auto d = std::make_unique<Device>();
    d->name = name;
    d->input = input;
    d->output = !input;
    d->config = {channels, rate, format, sample_format_name(format)};
    devices_.push_back(std::move(d));
    return *devices_.back();
}

// The name is not checked here but looked up on each query, so it may be set before the device is
// added.
void FakeAudioHost::set_default_output(std::optional<std::string> name) {
    std::lock_guard lock(mutex_);
    default_output_ = std::move(name);
}

// Affects listing and the default output only; configuration and build calls still work. Passing
// nullopt ends the failure.
void FakeAudioHost::fail_enumeration(std::optional<std::string> message) {
    std::lock_guard lock(mutex_);
    enumeration_error_ = std::move(message);
}

// Erases every input and output of that name. Streams already built keep running; fail_streams is
// what stops those.
void FakeAudioHost::remove_device(const std::string& name) {
    std::lock_guard lock(mutex_);
    devices_.erase(std::remove_if(devices_.begin(), devices_.end(), [&](const auto& d) { return d->name == name; }),
                   devices_.end());
}

HostResult<std::vector<AudioDevice>> FakeAudioHost::list(bool inputs) {
    std::lock_guard lock(mutex_);
    if (enumeration_error_) return HostResult<std::vector<AudioDevice>>::fail(*enumeration_error_);
    std::vector<AudioDevice> out;
    for (const auto& d : devices_) {
        // The name serves as both key and label, which is why later lookups compare the key with
        // the name.
        if (inputs ? d->input : d->output) out.push_back({d->name, d->name, d->monitor});
    }
    return out;
}

HostResult<std::vector<AudioDevice>> FakeAudioHost::input_devices() { return list(true); }
HostResult<std::vector<AudioDevice>> FakeAudioHost::output_devices() { return list(false); }

// An unset default, or one that names no present output, is a success with an empty value; only
// the injected enumeration error is a failure.
HostResult<std::optional<AudioDevice>> FakeAudioHost::default_output_device() {
    std::lock_guard lock(mutex_);
    if (enumeration_error_) return HostResult<std::optional<AudioDevice>>::fail(*enumeration_error_);
    if (!default_output_) return std::optional<AudioDevice>{};
    Device* d = find_locked(*default_output_, false);
    if (!d) return std::optional<AudioDevice>{};
    return std::optional<AudioDevice>(AudioDevice{d->name, d->name, false});
}

// The caller must hold the host mutex, and the pointer is good only while it does. Among devices
// with the same name and direction, the one added first is found.
FakeAudioHost::Device* FakeAudioHost::find_locked(const std::string& key, bool input) {
    for (auto& d : devices_) {
        if (d->name == key && (input ? d->input : d->output)) return d.get();
    }
    return nullptr;
}

HostResult<StreamConfig> FakeAudioHost::default_input_config(const AudioDevice& device) { return config(device, true); }

HostResult<StreamConfig> FakeAudioHost::default_output_config(const AudioDevice& device) {
    return config(device, false);
}

// A missing device is reported ahead of an injected configuration error.
HostResult<StreamConfig> FakeAudioHost::config(const AudioDevice& device, bool input) {
    std::lock_guard lock(mutex_);
    Device* d = find_locked(device.key, input);
    if (!d) return HostResult<StreamConfig>::fail("device no longer available");
    if (d->config_error) return HostResult<StreamConfig>::fail(*d->config_error);
    return d->config;
}

HostResult<std::unique_ptr<AudioStream>> FakeAudioHost::build(const AudioDevice& device, const StreamConfig& config,
                                                              bool input, InputBlockFn in, OutputBlockFn out,
                                                              StreamErrorFn on_error) {
    // Working from a copy lets the delay run without the host mutex, so other calls go on and the
    // device may even be removed meanwhile.
    Device spec;
    {
        std::lock_guard lock(mutex_);
        Device* d = find_locked(device.key, input);
        if (!d) return HostResult<std::unique_ptr<AudioStream>>::fail("device no longer available");
        spec = *d;
    }
    // The delay comes before the error check, so a failing build can be slow too.
    if (spec.build_delay.count() > 0) std::this_thread::sleep_for(spec.build_delay);
    if (spec.build_error) return HostResult<std::unique_ptr<AudioStream>>::fail(*spec.build_error);
    auto core = std::make_shared<StreamCore>();
    core->device = device.key;
    core->input = input;
    core->config = config;
    core->in = std::move(in);
    core->out = std::move(out);
    core->on_error = std::move(on_error);
    core->spec = spec;
    {
        std::lock_guard lock(mutex_);
        // Only a weak reference is kept, so the list does not keep a dropped stream's core alive.
        // Expired entries stay in the list and are skipped by its readers.
        streams_.push_back(core);
        // Counts successful builds only and does not go down when streams are dropped.
        ++streams_built_;
    }
    changed_.notify_all();
    // The stream starts out stopped; it takes no part in feeding or rendering until play()
    // succeeds.
    return std::unique_ptr<AudioStream>(new FakeStream(core, mutex_, changed_));
}

HostResult<std::unique_ptr<AudioStream>> FakeAudioHost::build_input_stream(const AudioDevice& device,
                                                                           const StreamConfig& config,
                                                                           InputBlockFn on_block,
                                                                           StreamErrorFn on_error) {
    // The output callback can stay empty because rendering looks only at output streams.
    return build(device, config, true, std::move(on_block), nullptr, std::move(on_error));
}

HostResult<std::unique_ptr<AudioStream>> FakeAudioHost::build_output_stream(const AudioDevice& device,
                                                                            const StreamConfig& config,
                                                                            OutputBlockFn on_block,
                                                                            StreamErrorFn on_error) {
    return build(device, config, false, nullptr, std::move(on_block), std::move(on_error));
}

// The caller must hold the host mutex. The earliest built match wins. The answer may be out of
// date once the core's lock is released, so callers that go on to run a callback check the flags
// again.
std::shared_ptr<FakeAudioHost::StreamCore> FakeAudioHost::playing_locked(const std::string& name, bool input) const {
    for (const auto& weak : streams_) {
        auto core = weak.lock();
        if (!core || core->device != name || core->input != input) continue;
        std::lock_guard lock(core->mutex);
        if (core->playing && !core->dropped) return core;
    }
    return nullptr;
}

// Paused and failed streams count as open too, in both directions.
std::size_t FakeAudioHost::open_streams(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& weak : streams_) {
        auto core = weak.lock();
        if (!core || core->device != name) continue;
        std::lock_guard core_lock(core->mutex);
        n += !core->dropped;
    }
    return n;
}

bool FakeAudioHost::is_playing(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return playing_locked(name, true) || playing_locked(name, false);
}

// If both an input and an output of this name are playing, the input's configuration is returned.
std::optional<StreamConfig> FakeAudioHost::playing_config(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto core = playing_locked(name, true);
    if (!core) core = playing_locked(name, false);
    if (!core) return std::nullopt;
    return core->config;
}

// The condition is checked before sleeping, so waiting for a name with no playing stream to be
// stopped returns true at once.
bool FakeAudioHost::wait_playing(const std::string& name, bool playing, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        const bool now = playing_locked(name, true) || playing_locked(name, false);
        return now == playing;
    });
}

std::size_t FakeAudioHost::streams_built() const {
    std::lock_guard lock(mutex_);
    return streams_built_;
}

// The data must hold frames times channels samples in the stream's format; nothing here checks its
// length.
bool FakeAudioHost::feed_input(const std::string& name, const void* data, std::size_t frames) {
    std::shared_ptr<StreamCore> core;
    {
        std::lock_guard lock(mutex_);
        core = playing_locked(name, true);
    }
    if (!core) return false;
    std::lock_guard lock(core->mutex);
    // The stream may have been paused, failed or dropped between the lookup and this lock.
    if (!core->playing || core->dropped) return false;
    core->in(data, frames);
    return true;
}

// The length is given in samples, not frames: 960 floats on a 2-channel stream are 480 frames.
// Samples left over after the last whole frame are not delivered.
bool FakeAudioHost::feed_input_f32(const std::string& name, const std::vector<float>& interleaved) {
    SampleFormat format = SampleFormat::F32;
    std::size_t channels = 1;
    {
        std::lock_guard lock(mutex_);
        auto core = playing_locked(name, true);
        if (!core) return false;
        format = core->config.format;
        // At least 1, as the frame count is divided by it.
        channels = std::max<std::size_t>(core->config.channels, 1);
    }
    auto bytes = floats_to_format(interleaved, format);
    return feed_input(name, bytes.data(), interleaved.size() / channels);
}

std::vector<unsigned char> FakeAudioHost::render_output(const std::string& name, std::size_t frames) {
    std::shared_ptr<StreamCore> core;
    {
        std::lock_guard lock(mutex_);
        core = playing_locked(name, false);
    }
    if (!core) return {};
    std::lock_guard lock(core->mutex);
    if (!core->playing || core->dropped) return {};
    // For 480 frames of 2-channel F32 this is 480 x 2 x 4 = 3840 bytes, zeroed so that parts the
    // callback leaves alone have a known value.
    std::vector<unsigned char> out(frames * core->config.channels * sample_format_bytes(core->config.format));
    core->out(out.data(), frames);
    return out;
}

// No rate conversion takes place: the same number of frames leaves one stream and enters the
// other.
bool FakeAudioHost::pump(const std::string& output, const std::string& input, std::size_t frames) {
    SampleFormat out_format;
    std::size_t out_ch = 0;
    std::size_t in_ch = 0;
    {
        std::lock_guard lock(mutex_);
        auto o = playing_locked(output, false);
        auto i = playing_locked(input, true);
        // Both streams are checked before rendering, so a missing input does not use up output
        // audio. If the input stops after this point, the rendered frames are lost and the result
        // is false.
        if (!o || !i) return false;
        out_format = o->config.format;
        out_ch = std::max<std::size_t>(o->config.channels, 1);
        in_ch = std::max<std::size_t>(i->config.channels, 1);
    }
    auto rendered = format_to_floats(render_output(output, frames), out_format);
    // Catches an output that stopped between the lookup and the rendering.
    if (rendered.size() < frames * out_ch) return false;
    std::vector<float> moved(frames * in_ch, 0.0f);
    for (std::size_t f = 0; f < frames; ++f) {
        // Going from stereo to mono keeps channel 0 and drops channel 1, without mixing. From mono
        // to stereo, frame 1 writes moved[2] from rendered[1] and leaves moved[3] at zero.
        for (std::size_t c = 0; c < std::min(out_ch, in_ch); ++c) moved[f * in_ch + c] = rendered[f * out_ch + c];
    }
    return feed_input_f32(input, moved);
}

// Hits inputs and outputs of the name alike. The device itself stays listed, and new streams can
// still be built on it.
void FakeAudioHost::fail_streams(const std::string& name, const std::string& message) {
    // Streams are gathered first so that the error callbacks run without the host mutex; holding
    // it would block a callback that queries the host.
    std::vector<std::shared_ptr<StreamCore>> hit;
    {
        std::lock_guard lock(mutex_);
        for (const auto& weak : streams_) {
            if (auto core = weak.lock(); core && core->device == name) hit.push_back(core);
        }
    }
    for (auto& core : hit) {
        // Under the stream's lock, as a platform runs callbacks: a stream being
        // dropped waits for the callback to return.
        std::lock_guard lock(core->mutex);
        if (core->dropped) continue;
        // The flags are set before the callback, so a play() made after it finds the stream
        // already failed.
        core->failed = true;
        core->playing = false;
        if (core->on_error) core->on_error(message);
    }
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

}  // namespace zuno
