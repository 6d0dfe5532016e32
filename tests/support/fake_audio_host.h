#pragma once

// An in-process audio platform for tests: virtual devices with chosen names,
// formats, channel counts and rates; streams that the test drives by hand
// (feed an input, render an output, or wire an output to an input); and
// injected failures (enumeration, configuration, build, start, slow builds,
// unplugging).

#include "audio/host.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace zuno {

class FakeAudioHost : public AudioHost {
public:
    struct Device {
        std::string name;
        bool input = false;
        bool output = false;
        bool monitor = false;
        StreamConfig config;
        std::optional<std::string> config_error;
        std::optional<std::string> build_error;
        std::optional<std::string> play_error;
        std::optional<std::string> pause_error;
        std::chrono::milliseconds build_delay{0};
    };

    FakeAudioHost();
    ~FakeAudioHost() override;

    // Devices (keys are the names; a later device with the same name is a
    // second device of that name).
    Device& add_input(const std::string& name, std::uint16_t channels = 2, std::uint32_t rate = 48000,
                      SampleFormat format = SampleFormat::F32);
    Device& add_output(const std::string& name, std::uint16_t channels = 2, std::uint32_t rate = 48000,
                       SampleFormat format = SampleFormat::F32);
    void set_default_output(std::optional<std::string> name);
    void fail_enumeration(std::optional<std::string> message);
    void remove_device(const std::string& name);

    // Streams of a device that are built and not dropped.
    std::size_t open_streams(const std::string& name) const;
    bool is_playing(const std::string& name) const;
    // Waits until a stream of the device is playing (or `playing` false: none is).
    bool wait_playing(const std::string& name, bool playing, std::chrono::milliseconds timeout) const;
    std::size_t streams_built() const;
    // The configuration the playing stream of a device was built with.
    std::optional<StreamConfig> playing_config(const std::string& name) const;

    // Delivers interleaved samples (in the device's format) to the playing
    // input stream of a device; false when none plays.
    bool feed_input(const std::string& name, const void* data, std::size_t frames);
    // Convenience: float samples converted to the device's format first.
    bool feed_input_f32(const std::string& name, const std::vector<float>& interleaved);
    // Pulls `frames` frames from the playing output stream of a device; the
    // bytes are in the device's format. Empty when none plays.
    std::vector<unsigned char> render_output(const std::string& name, std::size_t frames);
    // Moves `frames` frames from an output's stream to an input's stream,
    // channel i to channel i (missing channels are silent), as floats.
    bool pump(const std::string& output, const std::string& input, std::size_t frames);
    // Unplug: the device's streams report the error and deliver nothing more.
    void fail_streams(const std::string& name, const std::string& message);

    // AudioHost
    HostResult<std::vector<AudioDevice>> input_devices() override;
    HostResult<std::vector<AudioDevice>> output_devices() override;
    HostResult<std::optional<AudioDevice>> default_output_device() override;
    HostResult<StreamConfig> default_input_config(const AudioDevice& device) override;
    HostResult<StreamConfig> default_output_config(const AudioDevice& device) override;
    HostResult<std::unique_ptr<AudioStream>> build_input_stream(const AudioDevice& device, const StreamConfig& config,
                                                                InputBlockFn on_block, StreamErrorFn on_error) override;
    HostResult<std::unique_ptr<AudioStream>> build_output_stream(const AudioDevice& device, const StreamConfig& config,
                                                                 OutputBlockFn on_block,
                                                                 StreamErrorFn on_error) override;

    struct StreamCore;

private:
    Device& add(const std::string& name, bool input, std::uint16_t channels, std::uint32_t rate, SampleFormat format);
    HostResult<StreamConfig> config(const AudioDevice& device, bool input);
    HostResult<std::vector<AudioDevice>> list(bool inputs);
    Device* find_locked(const std::string& key, bool input);
    std::shared_ptr<StreamCore> playing_locked(const std::string& name, bool input) const;
    HostResult<std::unique_ptr<AudioStream>> build(const AudioDevice& device, const StreamConfig& config, bool input,
                                                   InputBlockFn in, OutputBlockFn out, StreamErrorFn on_error);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::unique_ptr<Device>> devices_;
    std::optional<std::string> default_output_;
    std::optional<std::string> enumeration_error_;
    std::vector<std::weak_ptr<StreamCore>> streams_;
    std::size_t streams_built_ = 0;
};

}  // namespace zuno
