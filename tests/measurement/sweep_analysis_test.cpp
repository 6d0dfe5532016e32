// The pure analysis half of the measurement runs, fed with synthetic
// captures: known delays, gains and polarities through an exponential
// sweep must come out of the records, and broken recordings must give
// their clear errors. No device, window or clock is involved.

#include "measurement/analysis/sweep_engine_analysis.h"
#include "measurement/analysis/sweep_engine_dsp.h"
#include "signal/sample_generators.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace zuno::sweep_engine {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint64_t kSweep = 48000;  // 1 s
constexpr double kF1 = 20.0, kF2 = 20000.0;

std::vector<double> sweep(std::uint64_t length = kSweep, double f1 = kF1, double f2 = kF2) {
    LogSweepGen gen(length, f1, f2, kRate);
    return render(gen, length);
}

// `signal` delayed by `delay` samples with gain `gain`, in a recording of `total` samples.
std::vector<double> placed(const std::vector<double>& signal, std::size_t delay, double gain, std::size_t total) {
    std::vector<double> out(total, 0.0);
    for (std::size_t i = 0; i < signal.size() && delay + i < total; ++i) out[delay + i] = gain * signal[i];
    return out;
}

std::size_t peak_of(const std::vector<double>& x) { return peak_index(x); }

SweepRequest sweep_request(std::uint32_t averages = 1) {
    SweepRequest r;
    r.start_freq = kF1;
    r.end_freq = kF2;
    r.length_samples = kSweep;
    r.averages = averages;
    return r;
}

// One run through a delay-and-gain system, with a clean loopback at `latency`.
SweepCapture run_through(std::size_t latency, std::size_t delay, double gain) {
    const auto s = sweep();
    const std::size_t total = kSweep + 24000;
    SweepCapture run;
    run.channels = {placed(s, latency + delay, gain, total)};
    run.mic = run.channels[0];
    run.loopback = placed(s, latency, 1.0, total);
    return run;
}

// The value of the magnitude curve nearest `hz`.
double magnitude_at(const SweepResult& r, double hz) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < r.frequencies.size(); ++i)
        if (std::fabs(r.frequencies[i] - hz) < std::fabs(r.frequencies[best] - hz)) best = i;
    return r.magnitude[best];
}

TEST(SweepAnalysis, DelayLevelAndPolarityOfAKnownSystem) {
    struct Case {
        std::size_t delay;
        double gain;
    };
    const SweepResult unit = analyse_sweep({run_through(2400, 0, 1.0)}, sweep_request());
    for (const Case c : {Case{0, 1.0}, Case{37, 0.5}, Case{480, -0.25}, Case{1201, -2.0}}) {
        SCOPED_TRACE(::testing::Message() << "delay " << c.delay << ", gain " << c.gain);
        const SweepResult r = analyse_sweep({run_through(2400, c.delay, c.gain)}, sweep_request());
        ASSERT_TRUE(r.loopback_impulse);
        ASSERT_EQ(r.channels.size(), 1u);
        const std::size_t lb = peak_of(*r.loopback_impulse);
        const std::size_t mic = peak_of(r.impulse_response);
        EXPECT_EQ(lb, kIrWindowLead);  // the window sits on the loopback
        EXPECT_EQ(mic - lb, c.delay);
        EXPECT_EQ(peak_of(r.channels[0].impulse_response), mic);  // one time base for the channels
        const double ratio = r.impulse_response[mic] / (*r.loopback_impulse)[lb];
        EXPECT_NEAR(ratio, c.gain, 1e-6 * std::fabs(c.gain));  // level and polarity
        // The response window is Hann-weighted around the loopback peak, so a
        // delayed peak is read through the window's weight at its place.
        const double weight =
            0.5 * (1.0 - std::cos(2.0 * M_PI * static_cast<double>(mic) / static_cast<double>(kIrWindow)));
        for (double hz : {100.0, 1000.0, 10000.0})
            EXPECT_NEAR(magnitude_at(r, hz) - magnitude_at(unit, hz), 20.0 * std::log10(std::fabs(c.gain) * weight),
                        0.01)
                << hz << " Hz";
        EXPECT_EQ(r.sample_rate, kRate);
        EXPECT_EQ(r.bin_count, r.frequencies.size());
        EXPECT_TRUE(r.thd);
        EXPECT_FALSE(r.coherence);
    }
}

TEST(SweepAnalysis, AveragedRunsAreAlignedOnTheirLoopback) {
    // Different play-to-record latencies per run; the system is the same.
    std::vector<SweepCapture> runs{run_through(2400, 100, 0.5), run_through(3100, 100, 0.5),
                                   run_through(1900, 100, 0.5)};
    const SweepResult r = analyse_sweep(std::move(runs), sweep_request(3));
    ASSERT_TRUE(r.loopback_impulse);
    EXPECT_EQ(peak_of(r.impulse_response) - peak_of(*r.loopback_impulse), 100u);
    EXPECT_NEAR(r.impulse_response[peak_of(r.impulse_response)] / (*r.loopback_impulse)[peak_of(*r.loopback_impulse)],
                0.5, 1e-6);
    ASSERT_TRUE(r.coherence);
    // Identical aligned runs are fully coherent across the swept band.
    const double bin_hz = static_cast<double>(kRate) / static_cast<double>(kIrWindow);
    for (double hz : {100.0, 1000.0, 10000.0})
        EXPECT_NEAR((*r.coherence)[static_cast<std::size_t>(hz / bin_hz)], 1.0, 1e-6) << hz << " Hz";
    EXPECT_TRUE(r.channels.empty());  // per-channel results belong to single runs
}

TEST(SweepAnalysis, BrokenRecordingsGiveClearErrors) {
    const auto expect_error = [](std::vector<SweepCapture> runs, const AnalysisHooks& hooks, const std::string& text) {
        try {
            analyse_sweep(std::move(runs), sweep_request(), hooks);
            ADD_FAILURE() << "no error, expected: " << text;
        } catch (const SweepError& e) {
            EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
        }
    };
    SweepCapture short_run;
    short_run.mic = sweep(kSweep / 2);
    expect_error({short_run}, {}, "shorter than the 48000-sample sweep");
    expect_error({SweepCapture{}}, {}, kNoSweepAudio);
    expect_error({}, {}, "No impulse response computed");
    AnalysisHooks cancelled;
    cancelled.cancelled = [] { return true; };
    expect_error({run_through(2400, 0, 1.0)}, cancelled, kSweepCancelled);
}

TEST(SweepAnalysis, ReportsItsStagesThroughTheHooks) {
    std::vector<std::string> stages;
    AnalysisHooks hooks;
    hooks.progress = [&](const std::string& stage, double) { stages.push_back(stage); };
    analyse_sweep({run_through(2400, 10, 1.0)}, sweep_request(), hooks);
    EXPECT_EQ(stages, (std::vector<std::string>{"analyzing", "analyzing_loopback", "analyzing_channels"}));
}

// ---- sweep sequence ----------------------------------------------------------------------

SweepSequenceRequest sequence_request() {
    SweepSequenceRequest r;
    r.count = 2;
    r.segment_start_freqs = {100.0, 200.0};
    r.segment_end_freqs = {10000.0, 8000.0};
    r.segment_length_samples = {36000, 36000};
    return r;
}

// Two segments in one recording: segment s starts at starts[s] + latency
// (the generator's count equals the capture's here) with gain gains[s].
SequenceCapture sequence_capture(std::size_t latency, std::array<double, 2> gains, bool with_loopback) {
    const auto req = sequence_request();
    SequenceCapture c;
    c.segment_starts = {30000, 110000};
    c.release_positions = {c.segment_starts[0] - 500, c.segment_starts[1] - 500};
    const std::size_t total = 200000;
    c.mic.assign(total, 0.0);
    std::vector<double> loopback(total, 0.0);
    for (std::size_t s = 0; s < 2; ++s) {
        const auto x = sweep(req.segment_length_samples[s], req.segment_start_freqs[s], req.segment_end_freqs[s]);
        const auto m = placed(x, c.segment_starts[s] + latency, gains[s], total);
        const auto l = placed(x, c.segment_starts[s], 1.0, total);
        for (std::size_t i = 0; i < total; ++i) {
            c.mic[i] += m[i];
            loopback[i] += l[i];
        }
    }
    if (with_loopback) c.loopback = std::move(loopback);
    return c;
}

TEST(SweepSequenceAnalysis, EachSegmentKeepsTheSystemsDelayAndLevel) {
    for (const bool with_loopback : {true, false}) {
        SCOPED_TRACE(with_loopback ? "with loopback" : "synthetic reference");
        const auto r = analyse_sweep_sequence(sequence_capture(240, {0.5, -1.0}, with_loopback), sequence_request());
        ASSERT_EQ(r.segments.size(), 2u);
        EXPECT_EQ(r.segment_starts, (std::vector<std::uint64_t>{30000, 110000}));
        EXPECT_EQ(r.sample_rate, kRate);
        std::vector<std::int64_t> offsets;
        for (const auto& seg : r.segments) {
            ASSERT_TRUE(seg.loopback_impulse);
            offsets.push_back(static_cast<std::int64_t>(peak_of(seg.impulse_response)) -
                              static_cast<std::int64_t>(peak_of(*seg.loopback_impulse)));
        }
        // The real loopback shows the 240-sample delay; the synthetic
        // reference sits on the generator's grid, so both segments show the
        // same offset from it.
        if (with_loopback) {
            EXPECT_EQ(offsets, (std::vector<std::int64_t>{240, 240}));
            const auto& seg = r.segments[1];
            EXPECT_NEAR(seg.impulse_response[peak_of(seg.impulse_response)] /
                            (*seg.loopback_impulse)[peak_of(*seg.loopback_impulse)],
                        -1.0, 1e-6);
        } else {
            EXPECT_EQ(offsets[0], offsets[1]);
        }
    }
}

TEST(SweepSequenceAnalysis, BookkeepingAndSliceErrors) {
    auto c = sequence_capture(0, {1.0, 1.0}, false);
    c.segment_starts.pop_back();
    EXPECT_THROW(
        {
            try {
                analyse_sweep_sequence(c, sequence_request());
            } catch (const SweepError& e) {
                EXPECT_STREQ(e.what(), "Sequence bookkeeping mismatch: 1 of 2 segments recorded");
                throw;
            }
        },
        SweepError);
    auto late = sequence_capture(0, {1.0, 1.0}, true);
    late.release_positions[1] = 10'000'000;  // past the recording
    EXPECT_THROW(analyse_sweep_sequence(late, sequence_request()), SweepError);
    auto empty = sequence_capture(0, {1.0, 1.0}, false);
    empty.mic.clear();
    EXPECT_THROW(analyse_sweep_sequence(empty, sequence_request()), SweepError);
}

// ---- capture-only -------------------------------------------------------------------------

TEST(CaptureOnlyAnalysis, ChannelLevelsAndTheSharedWindow) {
    CaptureOnlyRequest req;
    req.start_freq = kF1;
    req.end_freq = kF2;
    req.sweep_length_samples = kSweep;
    req.sweep_sample_rate = kRate;
    const auto s = sweep();
    CaptureOnlyCapture c;
    c.capture_rate = kRate;
    c.channels = {placed(s, 300, 1.0, kSweep + kRate), placed(s, 420, -0.5, kSweep + kRate)};
    const SweepResult r = analyse_capture_only(c, req);
    ASSERT_EQ(r.channels.size(), 2u);
    // The window is placed on the mean's peak; the channels share it.
    const std::size_t p0 = peak_of(r.channels[0].impulse_response);
    const std::size_t p1 = peak_of(r.channels[1].impulse_response);
    EXPECT_EQ(p1 - p0, 120u);
    EXPECT_NEAR(r.channels[1].impulse_response[p1] / r.channels[0].impulse_response[p0], -0.5, 1e-6);
    EXPECT_FALSE(r.loopback_impulse);
    EXPECT_FALSE(r.coherence);

    // A rate other than the program's scales the sweep length.
    req.sweep_sample_rate = 44100;
    EXPECT_EQ(capture_only_sweep_length(req, 48000), 52245u);

    CaptureOnlyCapture silent;
    try {
        analyse_capture_only(silent, req);
        ADD_FAILURE() << "no error";
    } catch (const SweepError& e) {
        EXPECT_STREQ(e.what(), "No audio captured — is the head unit playing the sweep?");
    }
}

// ---- head-unit cycles ---------------------------------------------------------------------

TEST(OemCycleAnalysis, ReferencesFollowTheCycleGridAndTheSnrGateHolds) {
    OemAnalysis a;
    a.sample_rate = kRate;
    a.sweep_length = kSweep;
    a.cycle_length = 3.0 * kRate;
    a.program_cycle_length = 3 * kRate;
    a.start_freq = kF1;
    a.end_freq = kF2;
    a.reference_segments = {true, false};
    a.subwoofer_segments = {false, false};
    const auto s = sweep();
    const std::size_t pre = kRate / 4;
    const auto cycle = [&](std::uint64_t slot, std::size_t latency, double noise) {
        OemCycleRecording c;
        const auto x = placed(s, pre + latency, 1.0, pre + kSweep + kRate);
        std::uint64_t seed = 12345 + slot;
        for (double v : x) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            const double u = static_cast<double>(seed >> 11) * 0x1.0p-53 - 0.5;
            c.samples.push_back(static_cast<float>(v + noise * u));
        }
        c.slot = slot;
        c.start = static_cast<std::uint64_t>(slot * a.cycle_length);
        return c;
    };
    {
        std::vector<OemCycleRecording> cycles{cycle(0, 100, 0.0), cycle(2, 100, 0.0)};
        const auto r = analyse_oem_cycles(a, cycles);
        ASSERT_EQ(r.segments.size(), 2u);
        EXPECT_EQ(r.segment_starts, (std::vector<std::uint64_t>{0, 6 * kRate}));
        for (const auto& seg : r.segments) {
            ASSERT_TRUE(seg.loopback_impulse);
            // Both cycles hold the same system at the same place in their
            // slot, so they sit at the same distance from the grid reference.
            EXPECT_EQ(static_cast<std::int64_t>(peak_of(seg.impulse_response)) -
                          static_cast<std::int64_t>(peak_of(*seg.loopback_impulse)),
                      static_cast<std::int64_t>(kIrWindowLead) - static_cast<std::int64_t>(kRate / 10));
        }
        EXPECT_TRUE(cycles[0].samples.empty());  // released once analysed
    }
    {
        std::vector<OemCycleRecording> cycles{cycle(0, 100, 0.0), cycle(1, 100, 40.0)};
        try {
            analyse_oem_cycles(a, cycles);
            ADD_FAILURE() << "no error";
        } catch (const SweepError& e) {
            EXPECT_NE(std::string(e.what()).find("OEM target cycle 2 SNR too low"), std::string::npos) << e.what();
        }
    }
}

TEST(SweepAnalysis, APreparedAnalysisGivesTheSameRecordAndReadiesTheReference) {
    // Recordings the preparation sizes rightly (a second of lead and tail)
    // and wrongly (shorter), at the capture rate and with another output rate.
    struct Case {
        std::size_t tail;
        std::uint32_t output_rate;
    };
    for (const Case c : {Case{48000, kRate}, Case{24000, kRate}, Case{48000, 44100}}) {
        SCOPED_TRACE(::testing::Message() << "tail " << c.tail << ", output rate " << c.output_rate);
        SweepCapture run;
        const std::uint64_t played = played_length(kSweep, c.output_rate);
        run.mic = placed(sweep(inverse_length(played, c.output_rate, kRate)), 2400, 0.5, kSweep + c.tail);
        run.output_rate = c.output_rate;
        clear_stimulus_reference_cache();
        {
            SweepAnalysis preparing(sweep_request(), 1);
            preparing.prepare(c.output_rate, kRate);
        }  // waits for the preparation
        EXPECT_EQ(stimulus_reference_cache_size(), 1u);

        SweepAnalysis plain(sweep_request(), 1);
        plain.add(run);
        const SweepResult expected = plain.finish();
        SweepAnalysis prepared(sweep_request(), 1);
        prepared.prepare(c.output_rate, kRate);
        prepared.add(run);
        const SweepResult got = prepared.finish();
        EXPECT_EQ(got.impulse_response, expected.impulse_response);
        EXPECT_EQ(got.magnitude, expected.magnitude);
        EXPECT_EQ(got.phase, expected.phase);
    }
}

}  // namespace
}  // namespace zuno::sweep_engine
