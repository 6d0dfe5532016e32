#pragma once

// What the page asks a sweep-type measurement for, the bounds of a request,
// and their check. Plain data and pure functions.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuno {

// Microphone selection of a measurement: absent lets the engine use its
// default channels.
struct MicSelection {
    std::vector<std::uint32_t> mic_channels;  // empty when only a loopback was given
    std::optional<std::uint32_t> loopback_channel;
};

struct SweepRequest {
    std::optional<std::string> output_device;
    std::optional<std::string> input_device;
    double start_freq = 20.0;
    double end_freq = 20000.0;
    std::uint64_t length_samples = 0;
    double level_dbfs = -12.0;
    std::uint32_t averages = 1;
    std::optional<MicSelection> mics;
};

struct CaptureOnlyRequest {
    std::optional<std::string> input_device;
    double start_freq = 20.0;
    double end_freq = 20000.0;
    std::uint64_t sweep_length_samples = 0;
    std::uint32_t sweep_sample_rate = 48000;
    double capture_seconds = 0.0;
    std::optional<MicSelection> mics;  // never with a loopback
};

struct SweepSequenceRequest {
    std::optional<std::string> output_device;
    std::optional<std::string> input_device;
    std::vector<double> segment_start_freqs;
    std::vector<double> segment_end_freqs;
    std::vector<std::uint64_t> segment_length_samples;
    double level_dbfs = -12.0;
    std::optional<MicSelection> mics;
    std::uint32_t count = 0;
};

struct OemSweepSequenceRequest {
    std::optional<std::string> input_device;
    double start_freq = 20.0;
    double end_freq = 20000.0;
    std::uint64_t sweep_length_samples = 0;
    std::uint32_t sweep_sample_rate = 48000;
    std::uint64_t cycle_length_samples = 0;
    std::uint32_t count = 0;
    std::vector<bool> reference_segments;
    std::vector<bool> subwoofer_segments;
    std::optional<MicSelection> mics;  // never with a loopback
    std::optional<std::uint32_t> spare_cycles;
};

// Bounds of measurement requests: a request outside them is refused before
// anything is cancelled, played or recorded.
inline constexpr std::uint32_t kMaxSweepAverages = 64;
inline constexpr std::uint32_t kMaxSequenceCount = 256;
inline constexpr std::uint32_t kMaxSpareCycles = 64;
inline constexpr double kMaxCaptureSeconds = 900.0;
inline constexpr std::uint64_t kMaxCycleSamples = std::uint64_t{1} << 24;
inline constexpr double kMaxSequenceSeconds = 1800.0;
inline constexpr std::uint32_t kMaxInputChannel = 255;
inline constexpr std::uint32_t kMinSweepRate = 8000;
inline constexpr std::uint32_t kMaxSweepRate = 384000;

// The first problem of a request, or nullopt when it is within bounds.
std::optional<std::string> check_request(const SweepRequest& request);
std::optional<std::string> check_request(const CaptureOnlyRequest& request);
std::optional<std::string> check_request(const SweepSequenceRequest& request);
std::optional<std::string> check_request(const OemSweepSequenceRequest& request);

}  // namespace zuno
