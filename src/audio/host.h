#pragma once

// The audio platform as the capture engine and the signal generator see it:
// named input and output devices with their default configuration, and
// streams with a per-block data callback and an error callback. Production
// runs on libpulse (audio_pulse_host.h); tests use audio_fake_host.h.

#include "base/host_result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zuno {

// Sample formats a device may report. Only some are accepted for streams.
enum class SampleFormat { I16, I32, U16, F32, F64, U8, I24, Other };

// Short name used in log lines and error texts ("I16", "U8", …).
std::string sample_format_name(SampleFormat format);
// Bytes of one sample; 0 for formats without a fixed width here.
std::size_t sample_format_bytes(SampleFormat format);

struct AudioDevice {
    std::string name;      // what the user sees; empty when the platform cannot name it
    std::string key;       // the platform's own identifier, used to open it
    bool monitor = false;  // an input that records an output (never picked automatically)
};

struct StreamConfig {
    std::uint16_t channels = 2;
    std::uint32_t sample_rate = 48000;
    SampleFormat format = SampleFormat::F32;
    std::string format_name = "F32";  // the platform's format as a short name
    // How much an output stream keeps queued ahead of the device; zero takes
    // the platform's short default. A longer queue wakes the stream less
    // often and delays what is played by as much.
    std::chrono::milliseconds output_queue{0};
};

// A running or paused stream. Destroying it drops it: no callback runs after
// the destructor returned.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    virtual HostStatus play() = 0;
    virtual HostStatus pause() = 0;
};

// Interleaved samples in the stream's format.
using InputBlockFn = std::function<void(const void* data, std::size_t frames)>;
using OutputBlockFn = std::function<void(void* data, std::size_t frames)>;
using StreamErrorFn = std::function<void(const std::string& message)>;

class AudioHost {
public:
    virtual ~AudioHost() = default;

    virtual HostResult<std::vector<AudioDevice>> input_devices() = 0;
    virtual HostResult<std::vector<AudioDevice>> output_devices() = 0;
    // nullopt when the platform has no default output.
    virtual HostResult<std::optional<AudioDevice>> default_output_device() = 0;

    virtual HostResult<StreamConfig> default_input_config(const AudioDevice& device) = 0;
    virtual HostResult<StreamConfig> default_output_config(const AudioDevice& device) = 0;

    // Builds a paused stream in exactly `config`. The error callback reports a
    // stream that failed while running (device gone, server gone).
    virtual HostResult<std::unique_ptr<AudioStream>> build_input_stream(const AudioDevice& device,
                                                                        const StreamConfig& config,
                                                                        InputBlockFn on_block,
                                                                        StreamErrorFn on_error) = 0;
    virtual HostResult<std::unique_ptr<AudioStream>> build_output_stream(const AudioDevice& device,
                                                                         const StreamConfig& config,
                                                                         OutputBlockFn on_block,
                                                                         StreamErrorFn on_error) = 0;
};

// Whether a device name marks an amplifier's own USB audio interface: its
// lower-cased form contains "zuno", "qz-grand", "qz-compact", "qz_grand" or
// "qz_compact" (outputs also "qz dsp").
bool is_zuno_device_name(std::string_view name, bool output);

}  // namespace zuno
