#pragma once

// The host's single audio-input engine. Its worker thread "audio-capture"
// alone opens input devices and runs the stream; callers talk to it through
// command and answer messages with request ids and bounded waits.

#include "audio/buffer.h"
#include "audio/host.h"
#include "base/guarded.h"
#include "shell/app_handle.h"
#include "shell/json.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace zuno {

// Waits of the capture engine (tests shorten them).
struct CaptureTimings {
    std::chrono::milliseconds start_answer{5000};
    std::chrono::milliseconds stop_answer{2000};
    std::chrono::milliseconds level_period{33};
};

// One entry of `list_audio_devices`.
struct AudioDeviceInfo {
    std::string name;
    std::string id;
    std::uint16_t channels = 2;
};
OrderedJson to_json(const AudioDeviceInfo& info);

// Messages to the capture thread.
struct AudioCmdStart {
    std::optional<std::string> device;
    std::uint64_t request_id = 0;
};
struct AudioCmdStop {};
struct AudioCmdSetFftEnabled {
    bool on = false;
};
struct AudioCmdSetCaptureMode {
    bool on = false;
};
struct AudioCmdShutdown {};
// From a stream's error callback: the stream of that generation failed.
struct AudioCmdStreamFailed {
    std::uint64_t stream = 0;
    std::string message;
};
using AudioCmd = std::variant<AudioCmdStart, AudioCmdStop, AudioCmdSetFftEnabled, AudioCmdSetCaptureMode,
                              AudioCmdShutdown, AudioCmdStreamFailed>;

// Answers of the capture thread.
struct AudioRespStarted {
    std::uint64_t request_id = 0;
    std::uint32_t sample_rate = 0;
    std::string device;
};
struct AudioRespError {
    std::string message;
    std::uint64_t request_id = 0;
};
struct AudioRespStopped {};
using AudioResp = std::variant<AudioRespStarted, AudioRespError, AudioRespStopped>;

class AudioManager {
public:
    // Spawns "audio-capture"; the process stops when it cannot.
    AudioManager(AppHandle& app, std::shared_ptr<AudioHost> host, CaptureTimings timings = {});
    // Sends Shutdown and waits for the thread.
    ~AudioManager();
    AudioManager(AudioManager&&) noexcept;
    AudioManager& operator=(AudioManager&&) = delete;

    // Starts capture on the named input (or the amplifier's own input). While
    // a stream runs from an earlier start it answers at once: success for no
    // name or the running device's name, an error for another device.
    HostStatus start(const std::optional<std::string>& device_name);
    // Stops capture and waits (bounded) for the thread's answer.
    void stop();
    // Sent without waiting; false when the thread is gone.
    bool set_fft_enabled(bool on);
    bool set_capture_mode(bool on);
    // Records only these input channels in the next capture (nullopt: all);
    // cleared when capture mode is switched off.
    void set_capture_channels(std::optional<std::vector<std::uint16_t>> channels);

    HostResult<std::vector<AudioDeviceInfo>> list_devices() const;

    bool active() const;
    std::uint32_t sample_rate() const;
    // The device of the stream that the last successful start opened.
    std::optional<std::string> running_device() const;
    // The error of the last stream that failed while running (unplugged), if any.
    std::optional<std::string> last_stream_failure() const;
    // The spectrum switch as the capture thread last stored it.
    bool fft_enabled() const;

    // Measurement capture (each takes the buffer lock; an unusable lock gives
    // an empty result, or (0, 0) for the range).
    std::vector<double> get_captured_channel(std::size_t channel) const;
    std::vector<double> get_captured_samples() const;
    std::pair<std::uint64_t, std::uint64_t> captured_sample_range() const;
    void discard_captured_before(std::uint64_t index);
    std::vector<double> get_captured_mono_range(std::uint64_t from, std::uint64_t to) const;
    std::vector<double> get_captured_channel_range(std::size_t channel, std::uint64_t from, std::uint64_t to) const;

    std::shared_ptr<Guarded<AudioBuffer>> buffer() const;
    const std::shared_ptr<AudioHost>& host() const;

    struct Core;

private:
    void stop_path();

    std::shared_ptr<Core> core_;
    std::thread thread_;
    bool started_ = false;
    std::optional<std::string> running_device_;
};

// The input devices of a host with their channel counts (2 when the default
// configuration cannot be read), logging each.
HostResult<std::vector<AudioDeviceInfo>> list_input_devices(AudioHost& host);

}  // namespace zuno
