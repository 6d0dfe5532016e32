/*
 * Measures captured audio period by period and emits the results as JSON events. The loop takes
 * the pending samples out of the shared buffer under its lock, computes a level per channel, and
 * hands the same samples to the spectrum while its switch is on. The spectrum gathers them per
 * channel until a full frame is there, then windows and transforms it and sums the bin powers into
 * bands. Plan, window and buffers are built on the first push and reused, so one spectrum object
 * serves one sample rate.
 */
#include "audio/rms.h"

#include "analysis/grid.h"
#include "analysis/rta_bands.h"
#include "dsp/fft.h"
#include "shell/logging.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>

namespace zuno {

namespace {

std::shared_ptr<spdlog::logger> audio_log() { return logging::get("app_lib::audio_manager"); }

constexpr double kLowestBandWidthHz = 0.5776427259467254;  // 1/24 octave centred on 20 Hz
constexpr double kFloorDb = -100.0;
constexpr double kFloorPower = 1e-10;  // a bin without power counts as kFloorDb

}  // namespace

double channel_level_db(std::span<const float> samples) {
    if (samples.empty()) return kFloorDb;
    double sum = 0.0;
    for (float x : samples) sum += static_cast<double>(x) * static_cast<double>(x);
    const double mean = sum / static_cast<double>(samples.size());
    if (!(mean > 0.0)) return kFloorDb;  // zero or not-a-number
    const double db = 20.0 * std::log10(std::sqrt(mean));
    if (std::isnan(db)) return kFloorDb;
    // An infinite mean passes the check above and ends up as 0 dB here.
    return std::clamp(db, -120.0, 0.0);
}

std::size_t live_fft_size(std::uint32_t sample_rate) {
    const double rate = std::max<double>(sample_rate, 1.0);
    // At 48000 Hz this is ⌈72000 / 0.57764…⌉ = 124645; 65536 is too small, so the loop stops at
    // 131072. A rate of 0 counts as 1 Hz and yields 4.
    const double wanted = std::max(2.0, std::ceil(rate * 1.5 / kLowestBandWidthHz));
    std::size_t n = 2;
    while (static_cast<double>(n) < wanted) n <<= 1;
    return n;
}

// A mono stream reports its single level on both sides. Without channels both sides are −100 and
// the channel list is empty.
OrderedJson rms_payload(const std::vector<double>& levels) {
    const double left = levels.empty() ? kFloorDb : levels[0];
    const double right = levels.size() > 1 ? levels[1] : left;
    return OrderedJson{{"left", left}, {"right", right}, {"channels", levels}};
}

// ---- LiveSpectrum -----------------------------------------------------------------

// The bands of the stream's bin grid, planned on the first frame (every bin
// above DC has power: each is at least kFloorPower), and each channel's levels.
struct LiveSpectrum::Bands {
    audio_compute::BandPlan plan;
    // Null while the plan is usable; otherwise push reports this text for every full frame instead
    // of computing bands.
    const char* plan_failure = nullptr;
    std::vector<audio_compute::BandEnergy> per_channel;
};

LiveSpectrum::LiveSpectrum(std::uint32_t sample_rate) : sr_(sample_rate), n_(live_fft_size(sample_rate)) {}

// Defined here because destroying the unique_ptr to Bands needs the complete type, which the
// header only declares.
LiveSpectrum::~LiveSpectrum() = default;

// Bands stop at half the sample rate or at 20 kHz, whichever is lower: 16000 for 32000 Hz, 20000
// for 48000 Hz.
double LiveSpectrum::upper_band_limit() const { return std::min(sr_ / 2.0, 20000.0); }

// The channel entries and their capacity stay, so filling up again needs no new allocation.
void LiveSpectrum::clear_history() {
    for (auto& h : history_) h.clear();
}

// Transforms the newest n_ samples of one channel and returns null or a failure text. The history
// must already hold n_ samples, or the frame pointer would start before the data; push checks this
// for every channel first.
const char* LiveSpectrum::band_channel(std::size_t channel) {
    const float* frame = history_[channel].data() + (history_[channel].size() - n_);
    const std::span<double> in = fft_->input();
    for (std::size_t i = 0; i < n_; ++i) in[i] = window_[i] * static_cast<double>(frame[i]);
    fft_->run();
    const std::span<const dsp::Complex> out = fft_->output();
    bool finite = true;
    for (std::size_t k = 0; k < out.size(); ++k) {
        const double re = out[k].real();
        const double im = out[k].imag();
        // The transform yields half of the spectrum. Bins between the ends also stand for their
        // mirrored negative frequency and count twice, while DC and bin n_/2 have no mirror.
        const double c = (k == 0 || k == n_ / 2) ? 1.0 : 2.0;
        const double p = c * (re * re + im * im) * inv_norm_;
        // The comparison is also false for not-a-number, which therefore becomes the floor;
        // infinity passes and is caught by the next line.
        bin_power_[k] = p > 0.0 ? p : kFloorPower;
        finite &= bin_power_[k] <= std::numeric_limits<double>::max();
    }
    if (!finite) return "RTA FFT levels must be finite";
    return audio_compute::apply_band_plan(bands_->plan, bin_power_.data(), bands_->per_channel[channel]);
}

std::optional<OrderedJson> LiveSpectrum::push(const std::vector<std::vector<float>>& period, std::string* warning) {
    // A null bands_ marks the first call. It is set even when the transform could not be built, so
    // the setup is not repeated.
    if (!bands_) {
        try {
            fft_ = std::make_unique<dsp::RealForward>(n_);
        } catch (const dsp::FftError&) {
            fft_.reset();  // reported on every frame below
        }
        window_.resize(n_);
        double sum_sq = 0.0;
        for (std::size_t i = 0; i < n_; ++i) {
            // Dividing by n_ rather than n_ − 1 makes the window periodic. For n_ = 4 the weights
            // are 0, 0.5, 1, 0.5, their squares sum to 1.5, and inv_norm_ becomes 1 / (4 · 1.5) =
            // 1/6.
            window_[i] =
                0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n_)));
            sum_sq += window_[i] * window_[i];
        }
        inv_norm_ = 1.0 / (static_cast<double>(n_) * sum_sq);
        audio_compute::freqs_for_fft_bins(static_cast<double>(sr_), n_ / 2 + 1, bin_freqs_);
        bin_power_.assign(n_ / 2 + 1, kFloorPower);
        bands_ = std::make_unique<Bands>();
        audio_compute::BandEnergyParams params;
        params.min_hz = 20.0;
        params.max_hz = upper_band_limit();
        params.bands_per_octave = 24;
        // The size test must come first: bin_freqs_[1], the first bin above DC, is read only when
        // it exists.
        bands_->plan_failure = bin_freqs_.size() < 2 ? "RTA spectrum needs at least two positive FFT bins"
                                                     : audio_compute::plan_bands(bin_freqs_, params, bin_freqs_[1],
                                                                                 bin_freqs_.back(), bands_->plan);
    }
    // A changed channel count drops all history, because old samples could no longer be matched to
    // channels. The reserve of one and a half frames covers a nearly full history plus a period of
    // up to half a frame.
    if (history_.size() != period.size()) {
        history_.assign(period.size(), {});
        for (auto& h : history_) h.reserve(n_ + n_ / 2);
    }
    for (std::size_t c = 0; c < period.size(); ++c)
        history_[c].insert(history_[c].end(), period[c].begin(), period[c].end());
    if (history_.empty()) return std::nullopt;
    // One short channel postpones the whole frame. The samples stay in place and the next period
    // is appended to them.
    for (const auto& h : history_) {
        if (h.size() < n_) return std::nullopt;
    }

    std::optional<OrderedJson> result;
    const char* failure = nullptr;
    if (!fft_) {
        failure = "FFT plan could not be created";
    } else if (bands_->plan_failure) {
        failure = bands_->plan_failure;
    } else {
        bands_->per_channel.resize(history_.size());
        for (std::size_t c = 0; c < history_.size() && !failure; ++c) failure = band_channel(c);
    }
    if (failure) {
        if (warning) *warning = failure;
    } else {
        OrderedJson channels = OrderedJson::array();
        for (const auto& b : bands_->per_channel) channels.push_back(b.levels_db);
        const auto& left = bands_->per_channel[0].levels_db;
        const auto& right = bands_->per_channel.size() > 1 ? bands_->per_channel[1].levels_db : left;
        result = OrderedJson{{"left", left},
                             {"right", right},
                             {"sample_rate", sr_},
                             {"bin_count", left.size()},
                             {"channels", std::move(channels)},
                             {"frequencies", bands_->per_channel[0].frequencies},
                             {"spectrum_domain", "fractional-octave-band-level"}};
    }
    // Half overlap: keep the newest N − N/2 samples.
    const std::size_t keep = n_ - n_ / 2;
    // Trimming also follows a failed frame, so history cannot pile up while banding fails. At 48
    // kHz 65536 samples stay, and the next spectrum is due after as many new ones, about 1.4 s
    // later.
    for (auto& h : history_) {
        if (h.size() > keep) h.erase(h.begin(), h.end() - static_cast<std::ptrdiff_t>(keep));
    }
    return result;
}

// ---- RmsEmitter ---------------------------------------------------------------------

RmsEmitter::RmsEmitter(AppHandle& app, std::shared_ptr<Guarded<AudioBuffer>> buffer,
                       std::shared_ptr<std::atomic<bool>> fft_on, std::shared_ptr<std::atomic<bool>> active,
                       std::uint32_t sample_rate)
    : app_(app), buffer_(std::move(buffer)), fft_on_(std::move(fft_on)), active_(std::move(active)), sr_(sample_rate) {}

RmsEmitter::~RmsEmitter() = default;

// Asks for the number of blocks under the lock, allocates without it, and locks again to hand them
// over, so other users of the buffer do not wait for the allocation.
void RmsEmitter::top_up_capture_blocks() {
    std::size_t wanted = 0;
    try {
        wanted = buffer_->with([](AudioBuffer& b) { return b.captured().blocks_wanted(); });
    } catch (const std::exception&) {
        return;
    }
    if (wanted == 0) return;
    std::vector<std::unique_ptr<float[]>> blocks;
    for (std::size_t i = 0; i < wanted; ++i) blocks.emplace_back(new float[CaptureStore::kBlockFrames]);
    try {
        buffer_->with([&](AudioBuffer& b) { b.captured().add_spare_blocks(std::move(blocks)); });
    } catch (const std::exception&) {}
}

bool RmsEmitter::period() {
    try {
        buffer_->with([&](AudioBuffer& b) { b.swap_pending(period_); });
    } catch (const std::exception&) {
        return false;  // lock unusable: skip this period
    }
    // Comes before the check for samples, so spare blocks are refilled in periods without input
    // too.
    top_up_capture_blocks();
    if (period_.empty() || period_[0].empty()) return false;

    levels_.clear();
    for (const auto& ch : period_) levels_.push_back(channel_level_db(ch));
    ++emit_count_;
    const double left = levels_[0];
    const double right = levels_.size() > 1 ? levels_[1] : left;
    // The counter was just raised, so emits 1, 31, 61 and so on are logged, about one line per
    // second at 33 ms.
    if (emit_count_ % 30 == 1) {
        audio_log()->info("[Audio] RMS L={:.1f} dB  R={:.1f} dB  (samples: {}, emit #{})", left, right,
                          period_[0].size(), emit_count_);
    }
    try {
        // Levels go only to pages that listen for them (the meters); without one
        // nothing is written out or handed to the windowing thread.
        if (app_.has_listeners("audio-rms")) app_.emit_to_listeners("audio-rms", rms_payload(levels_));
    } catch (const std::exception&) {}

    // Clearing keeps samples from before the pause out of the first frame after it. The object
    // itself stays, with its plan and window.
    if (!fft_on_->load()) {
        if (spectrum_) spectrum_->clear_history();
        return true;
    }
    if (!spectrum_) spectrum_ = std::make_unique<LiveSpectrum>(sr_);
    std::string warning;
    auto fft = spectrum_->push(period_, &warning);
    if (!warning.empty()) audio_log()->warn("[Audio] live FFT band pack failed: {}", warning);
    if (fft) {
        try {
            app_.emit_all("audio-fft", *fft);
        } catch (const std::exception&) {}
    }
    return true;
}

// The switch is read before the sleep, so after it is cleared one last period may still run.
// Whoever joins the thread can wait for a full period length plus that work.
void RmsEmitter::run(std::chrono::milliseconds period_length) {
    audio_log()->info("[Audio] RMS emission started");
    while (active_->load()) {
        std::this_thread::sleep_for(period_length);
        period();
    }
    audio_log()->info("[Audio] RMS emission stopped");
}

}  // namespace zuno
