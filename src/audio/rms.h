#pragma once

// The level and spectrum loop of one input stream (thread "audio-rms"): every
// 33 ms it takes the pending samples, emits `audio-rms` with the level of
// every channel to the windows that listen for it and, while the spectrum
// switch is on, accumulates history for a Hann-windowed FFT whose
// fractional-octave bands go out as `audio-fft`.

#include "audio/buffer.h"
#include "base/guarded.h"
#include "dsp/fft.h"
#include "shell/app_handle.h"
#include "shell/json.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zuno {

// Level of one channel over a period in dBFS: −100 for no samples, a zero mean
// square or not-a-number; otherwise 20·log10(rms) limited to −120 … 0.
double channel_level_db(std::span<const float> samples);

// FFT size of the live spectrum: the smallest power of two not below
// max(2, ⌈max(sr, 1) · 1.5 / 0.5776427259467254⌉), so the lowest 1/24-octave
// band at 20 Hz spans at least 1.5 bins. 131072 at 44.1 and 48 kHz.
std::size_t live_fft_size(std::uint32_t sample_rate);

// Payload of `audio-rms`.
OrderedJson rms_payload(const std::vector<double>& levels);

// The spectrum part of the loop for one stream: FFT plan, window, per-channel
// history and band integration, all built once and reused.
class LiveSpectrum {
public:
    explicit LiveSpectrum(std::uint32_t sample_rate);
    ~LiveSpectrum();
    LiveSpectrum(const LiveSpectrum&) = delete;
    LiveSpectrum& operator=(const LiveSpectrum&) = delete;

    std::size_t fft_size() const { return n_; }
    double upper_band_limit() const;

    // Empties every history (spectrum switched off).
    void clear_history();
    // Appends one period; when every history holds a full frame, computes the
    // spectrum and returns the `audio-fft` payload (or, with `warning` set,
    // nothing when banding failed), then keeps the newest N − N/2 samples.
    std::optional<OrderedJson> push(const std::vector<std::vector<float>>& period, std::string* warning);

private:
    const char* band_channel(std::size_t channel);

    std::uint32_t sr_;
    std::size_t n_;
    std::unique_ptr<dsp::RealForward> fft_;  // built on the first frame (null when it could not be)
    std::vector<double> window_;
    double inv_norm_ = 1.0;  // 1 / (N · Σ window²)
    std::vector<std::vector<float>> history_;
    std::vector<double> bin_freqs_;
    std::vector<double> bin_power_;  // linear, per bin: the bands are summed in power, one log per band
    struct Bands;
    std::unique_ptr<Bands> bands_;
};

// One level-loop thread's work, period by period.
class RmsEmitter {
public:
    RmsEmitter(AppHandle& app, std::shared_ptr<Guarded<AudioBuffer>> buffer, std::shared_ptr<std::atomic<bool>> fft_on,
               std::shared_ptr<std::atomic<bool>> active, std::uint32_t sample_rate);
    ~RmsEmitter();

    // Steps of one period after the sleep: take the pending samples, emit the
    // levels, feed the spectrum. Returns false when nothing was emitted.
    bool period();
    // The whole loop: period after period while `active` is set.
    void run(std::chrono::milliseconds period_length = std::chrono::milliseconds(33));

    std::uint64_t emitted_periods() const { return emit_count_; }

private:
    void top_up_capture_blocks();

    AppHandle& app_;
    std::shared_ptr<Guarded<AudioBuffer>> buffer_;
    std::shared_ptr<std::atomic<bool>> fft_on_;
    std::shared_ptr<std::atomic<bool>> active_;
    std::uint32_t sr_;
    std::vector<std::vector<float>> period_;
    std::unique_ptr<LiveSpectrum> spectrum_;
    std::uint64_t emit_count_ = 0;
    std::vector<double> levels_;
};

}  // namespace zuno
