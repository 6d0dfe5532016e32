/*
 * Renders a three-burst sync marker and searches captured audio for it. The detector correlates
 * the capture with each template by FFT, turns the strongest lag into a normalised confidence, and
 * accepts it only if the loudness pattern of bursts, gaps and trailing silence also fits. Hits
 * that clear the confidence gate but not the pattern check are reported separately as gated.
 * MarkerTemplates carries the template spectra from one detector call to the next. The same burst
 * table shapes the rendered marker and the envelope check, so both change together.
 */
#include "measurement/analysis/sweep_engine_marker.h"

#include "dsp/fft.h"
#include "shell/logging.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace zuno::sweep_engine {

namespace {

// Start and end of each burst in seconds from the marker's start. The last 60 ms of the 0.6 s
// marker are silent.
constexpr std::array<std::pair<double, double>, 3> kBursts{{{0.0, 0.1}, {0.18, 0.36}, {0.44, 0.54}}};
constexpr double kWindowFloor = 0.00031622776601683794;  // 10^-3.5: an RMS floor of −70 dBFS

// Running sums of squares for O(1) window energies.
struct SquarePrefix {
    // Entry i holds the energy of the samples before i, hence one entry more than there are
    // samples.
    std::vector<double> sum;
    explicit SquarePrefix(Samples x) : sum(x.size() + 1, 0.0) {
        for (std::size_t i = 0; i < x.size(); ++i) sum[i + 1] = sum[i] + x[i] * x[i];
    }
    // Covers the half-open range [a, b). The end is clipped to the signal, and an empty or
    // reversed range counts as 0.
    double energy(std::size_t a, std::size_t b) const {
        b = std::min(b, sum.size() - 1);
        if (a >= b) return 0.0;
        return std::max(0.0, sum[b] - sum[a]);
    }
    // Clips b before dividing, so the mean is taken over samples that exist.
    double rms(std::size_t a, std::size_t b) const {
        b = std::min(b, sum.size() - 1);
        if (a >= b) return 0.0;
        return std::sqrt(energy(a, b) / static_cast<double>(b - a));
    }
};

// Measured RMS levels and the verdicts drawn from them. The numbers in the verdict names are the
// required ratios in percent: gap130 asks for 1.3 times, tail500 for 5 times.
struct Envelope {
    std::array<double, 3> pulses{};
    std::array<double, 2> gaps{};
    double trailing_silence = 0;
    double trailing_tail = 0;
    bool prefix_eaten = false, floor = false, gap130 = false, above110 = false, valley = false, silence175 = false,
         tail500 = false;
    // prefix_eaten is left out because it only selects which pulses are judged; it is not a
    // verdict.
    bool passes() const { return floor && gap130 && above110 && valley && silence175 && tail500; }
};

// f is the candidate start and m the template length. The caller makes sure that 1.5 m samples
// follow f, so the trailing ranges are complete.
Envelope check_envelope(const SquarePrefix& prefix, std::size_t f, std::size_t m) {
    // Samples per second, recovered from the template length: 28,800 / 0.6 = 48,000.
    const double scale = static_cast<double>(m) / 0.6;
    auto at = [&](double fraction_s) { return f + program_round(fraction_s * scale); };
    Envelope e;
    // Measures 10 ms inside each burst to stay clear of its 5 ms ramps. At 48 kHz the first pulse
    // covers samples 480 to 4,320 after f.
    for (std::size_t k = 0; k < 3; ++k)
        e.pulses[k] = prefix.rms(at(kBursts[k].first + 0.01), at(kBursts[k].second - 0.01));
    // The start margin is 20 ms, double the one at the end, which leaves room for the burst to die
    // away.
    for (std::size_t k = 0; k < 2; ++k)
        e.gaps[k] = prefix.rms(at(kBursts[k].second + 0.02), at(kBursts[k + 1].first - 0.01));
    // At m = 28,800 the silence runs from 0.58 s to 0.9 s and its tail from 0.8 s, all before the
    // program's sweep begins at 1 s.
    const std::size_t end = f + program_round(1.5 * static_cast<double>(m));
    e.trailing_silence = prefix.rms(f + program_round(0.9666666666666668 * static_cast<double>(m)), end);
    e.trailing_tail = prefix.rms(f + program_round(1.3333333333333335 * static_cast<double>(m)), end);

    // If the first burst is practically digital silence, only the last two pulses and the gap
    // between them are judged.
    e.prefix_eaten = e.pulses[0] <= 1e-6;
    std::vector<double> pulses;
    std::vector<std::size_t> gap_ids;
    if (e.prefix_eaten) {
        pulses = {e.pulses[1], e.pulses[2]};
        gap_ids = {1};
    } else {
        pulses = {e.pulses[0], e.pulses[1], e.pulses[2]};
        gap_ids = {0, 1};
    }
    double min_gap = INFINITY;
    for (auto g : gap_ids) min_gap = std::min(min_gap, e.gaps[g]);
    double mean = 0;
    for (double p : pulses) mean += p;
    mean /= static_cast<double>(pulses.size());

    e.floor = *std::min_element(pulses.begin(), pulses.end()) > 1e-6;
    e.gap130 = mean >= 1.3 * min_gap;
    e.above110 = std::count_if(pulses.begin(), pulses.end(), [&](double p) { return p >= 1.1 * min_gap; }) >= 2;
    // One gap that is clearly quieter than both its neighbours is enough; noise filling the other
    // does not reject the marker.
    for (auto g : gap_ids) {
        if (e.pulses[g] >= 1.1 * e.gaps[g] && e.pulses[g + 1] >= 1.1 * e.gaps[g]) e.valley = true;
    }
    // Pulses averaging 0.05 allow at most about 0.0286 over the whole trailing silence and 0.01 in
    // its tail.
    e.silence175 = mean >= 1.75 * e.trailing_silence;
    e.tail500 = mean >= 5.0 * e.trailing_tail;
    return e;
}

}  // namespace

std::uint64_t program_round(double x) {
    // The comparison below also sends NaN to 0, so the unsigned conversion never sees a negative
    // or NaN value.
    const double r = std::round(x);
    return r > 0.0 ? static_cast<std::uint64_t>(r) : 0;
}

const std::vector<double>& oem_marker_tones() {
    static const std::vector<double> tones{60, 100, 160, 600, 1000, 1600, 5000, 8000, 12000};
    return tones;
}

std::vector<double> render_oem_marker(std::uint32_t sample_rate, const std::vector<double>& tones, double amplitude) {
    const double sr = static_cast<double>(sample_rate);
    const std::size_t n = program_round(OemSweepProgram::kSyncMarkerS * sr);
    // 240 samples at 48 kHz; the lower bound of 1 prevents a division by zero at very low rates.
    const double ramp = static_cast<double>(std::max<std::uint64_t>(1, program_round(0.005 * sr)));
    std::vector<double> out(n, 0.0);
    for (const auto& [s, e] : kBursts) {
        const std::size_t b = program_round(s * sr);
        const std::size_t end = std::min<std::size_t>(n, program_round(e * sr));
        for (std::size_t i = b; i < end; ++i) {
            // A linear fade that is 0 on the burst's first and last samples and, with a ramp of
            // 240, reaches 0.5 after 120.
            const double g =
                std::min({1.0, static_cast<double>(i - b) / ramp, static_cast<double>(end - 1 - i) / ramp});
            double v = 0.0;
            // The phase counts from the marker's start, not the burst's, so tones stay coherent
            // across the gaps. Nine tones at 0.05 can add up to at most 0.45.
            for (double f : tones)
                v += amplitude * g * std::sin(2.0 * std::numbers::pi * f * static_cast<double>(i) / sr);
            out[i] = v;
        }
    }
    return out;
}

std::vector<double> oem_sync_marker(std::uint32_t sample_rate, const std::vector<double>& tones) {
    return render_oem_marker(sample_rate, tones, kTemplateMarkerAmplitude);
}

// The position in this list is the band index that a detection reports.
std::vector<std::vector<double>> oem_sync_markers(std::uint32_t sample_rate) {
    return {oem_sync_marker(sample_rate, oem_marker_tones()), oem_sync_marker(sample_rate, {60, 100, 160}),
            oem_sync_marker(sample_rate, {600, 1000, 1600}), oem_sync_marker(sample_rate, {5000, 8000, 12000})};
}

MarkerTemplates::MarkerTemplates(std::vector<std::vector<double>> templates) : templates_(std::move(templates)) {}

// Fills the cache on demand without a lock, so one instance must not be used by several threads at
// once.
const dsp::Bins& MarkerTemplates::spectrum(std::size_t band, std::size_t size) {
    auto it = std::find_if(spectra_.begin(), spectra_.end(), [&](const auto& e) { return e.first == size; });
    if (it == spectra_.end()) {
        // Reserves an empty slot per template; an empty slot means not yet transformed, so a
        // failed transform is tried again next time.
        spectra_.emplace_back(size, std::vector<dsp::Bins>(templates_.size()));
        it = spectra_.end() - 1;
    }
    auto& bins = it->second[band];
    if (bins.empty()) {
        try {
            bins = dsp::forward(templates_[band], size);
        } catch (const std::exception& e) {
            throw SweepError(std::string("FFT (marker reference) failed: ") + e.what());
        }
        // Conjugating here makes the detector's plain product a correlation rather than a
        // convolution.
        for (auto& b : bins) b = std::conj(b);
    }
    return bins;
}

OemMarkerDetection detect_oem_sync_marker_probed(Samples samples, const std::vector<std::vector<double>>& templates) {
    MarkerTemplates prepared(templates);
    return detect_oem_sync_marker_probed(samples, prepared);
}

OemMarkerDetection detect_oem_sync_marker_probed(Samples samples, MarkerTemplates& prepared) {
    const auto& templates = prepared.templates();
    OemMarkerDetection result;
    const std::size_t a = samples.size();
    if (templates.empty() || templates[0].empty() || a <= templates[0].size()) return result;

    const std::size_t m0 = templates[0].size();
    // Padding by the template length keeps circular wrap-around out of the searched lags. 480,000
    // + 28,800 samples give 524,288.
    const std::size_t p = dsp::next_pow2(a + m0);
    dsp::Bins x;
    try {
        x = dsp::forward(samples, p);
    } catch (const std::exception& e) {
        throw SweepError(std::string("FFT (marker captured) failed: ") + e.what());
    }
    const SquarePrefix prefix(samples);
    auto log = logging::get(logging::kSweepEngineTarget);

    bool accepted = false;
    for (std::size_t band = 0; band < templates.size(); ++band) {
        const auto& t = templates[band];
        if (t.empty()) throw SweepError("marker_correlate: empty input");
        const std::size_t m = t.size();
        const std::size_t size = dsp::next_pow2(a + m);
        dsp::Bins xs;
        // The capture is transformed again only if this template needs a size other than the first
        // one's.
        if (size != p) {
            try {
                xs = dsp::forward(samples, size);
            } catch (const std::exception& e) {
                throw SweepError(std::string("FFT (marker captured) failed: ") + e.what());
            }
        }
        const dsp::Bins& xb = size == p ? x : xs;
        const auto& tb = prepared.spectrum(band, size);
        dsp::Bins product(tb.size());
        for (std::size_t i = 0; i < tb.size(); ++i) product[i] = xb[i] * tb[i];
        std::vector<double> corr;
        try {
            corr = dsp::inverse(product, size);
        } catch (const std::exception& e) {
            throw SweepError(std::string("FFT (marker corr inverse) failed: ") + e.what());
        }
        if (a <= m) continue;  // a longer template than the buffer has no lag to search
        std::size_t f = 0;
        double peak = -1.0;
        for (std::size_t j = 0; j < a - m; ++j) {
            // The absolute value lets a capture with inverted polarity match as well.
            const double v = std::fabs(corr[j]);
            if (v > peak) {
                peak = v;
                f = j;
            }
        }
        double t_energy = 0.0;
        for (double v : t) t_energy += v * v;
        const double t_norm = std::max(std::sqrt(t_energy), 1e-12);
        double w_norm = std::sqrt(prefix.energy(f, std::min(a, f + m)));
        // Keeps near-silent stretches from inflating the confidence through a tiny divisor. For
        // 28,800 samples the floor is about 169.7 * 0.000316 = 0.054.
        const double w_floor = std::sqrt(static_cast<double>(m)) * kWindowFloor;
        if (std::isnan(w_norm) || w_norm < w_floor) w_norm = w_floor;
        // Dividing by size undoes the unscaled inverse transform; the two norms then make the
        // value independent of template and capture level.
        const double confidence = (peak / static_cast<double>(size)) / (t_norm * w_norm);
        // Recorded ahead of the gates, so a caller can see how close a miss came.
        result.raw_confidence = std::max(result.raw_confidence, confidence);

        if (!(confidence >= kMarkerConfidenceGate)) continue;
        // Once a marker is accepted, only a more confident band is worth an envelope check.
        if (accepted && !(confidence > result.confidence)) continue;

        bool passes = false;
        // Too little audio after the hit leaves passes false, so the hit can still be kept as
        // gated.
        if (f + program_round(1.5 * static_cast<double>(m)) <= a) {
            const Envelope e = check_envelope(prefix, f, m);
            log->debug(
                "[OEMSeq] envelope at {}: pulses=[{:.5} {:.5} {:.5}] gaps=[{:.5} {:.5}] trailing_silence={:.5} "
                "trailing_tail={:.5} | prefix_eaten={} floor={} gap130={} above110={} valley={} silence175={} "
                "tail500={}",
                f, e.pulses[0], e.pulses[1], e.pulses[2], e.gaps[0], e.gaps[1], e.trailing_silence, e.trailing_tail,
                e.prefix_eaten, e.floor, e.gap130, e.above110, e.valley, e.silence175, e.tail500);
            passes = e.passes();
        }
        if (passes) {
            accepted = true;
            result.found = true;
            result.position = f;
            result.confidence = confidence;
            result.band = band;
        } else if (confidence > (result.gated_found ? result.gated_confidence : 0.0)) {
            result.gated_found = true;
            result.gated_position = f;
            result.gated_confidence = confidence;
            result.gated_band = band;
        }
    }
    return result;
}

std::vector<double> render_oem_program_sweep(std::uint32_t sample_rate) {
    const double sr = static_cast<double>(sample_rate);
    const std::size_t len = std::max<std::uint64_t>(1, program_round(OemSweepProgram::kDurationS * sr));
    const double l = std::log(OemSweepProgram::kF2 / OemSweepProgram::kF1);
    const double t_total = OemSweepProgram::kDurationS;
    // The phase c * (exp(t * d) - 1) makes the frequency grow as kF1 * exp(t * d): 20 Hz at the
    // start, about 632 Hz after 6 s and 20 kHz at 12 s.
    const double c = 2.0 * std::numbers::pi * OemSweepProgram::kF1 * t_total / l;
    const double d = l / t_total;
    std::vector<double> x(len);
    for (std::size_t i = 0; i < len; ++i) {
        const double t = static_cast<double>(i) / sr;
        x[i] = OemSweepProgram::kPeakAmplitude * std::sin(c * (std::exp(t * d) - 1.0));
    }
    // 2,400 samples at 48 kHz, capped at half the sweep so that the two fades never overlap.
    const std::size_t n = std::min<std::size_t>(program_round(0.05 * sr), len / 2);
    for (std::size_t r = 0; r < n; ++r) {
        const double g = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(r) / static_cast<double>(n));
        x[r] *= g;
        x[len - 1 - r] *= g;
    }
    return x;
}

std::vector<float> render_oem_program_cycle(std::uint32_t sample_rate) {
    const double sr = static_cast<double>(sample_rate);
    // At 48 kHz the cycle has 1,104,000 samples: the marker fills the first 28,800 and the sweep
    // runs from 48,000 to 624,000. Both copies stop at the cycle's end.
    std::vector<float> cycle(program_round(OemSweepProgram::kCycleS * sr), 0.0f);
    const auto marker = render_oem_marker(sample_rate, oem_marker_tones(), kProgramMarkerAmplitude);
    for (std::size_t i = 0; i < marker.size() && i < cycle.size(); ++i) cycle[i] = static_cast<float>(marker[i]);
    const auto sweep = render_oem_program_sweep(sample_rate);
    const std::size_t start = program_round(OemSweepProgram::kSyncLeadS * sr);
    for (std::size_t i = 0; i < sweep.size() && start + i < cycle.size(); ++i)
        cycle[start + i] = static_cast<float>(sweep[i]);
    return cycle;
}

}  // namespace zuno::sweep_engine
