// The head-unit sync marker: waveform and program layout against the numpy
// fixture, and the detector on synthetic buffers.

#include "measurement/analysis/sweep_engine_marker.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <random>

namespace zuno::sweep_engine {
namespace {

nlohmann::json fixture() {
    std::ifstream in(std::string(ZUNO_SOURCE_DIR) + "/tests/measurement/fixtures/oem_program_48k.json");
    return nlohmann::json::parse(in);
}

// The program marker placed at `at` in `length` samples of (optional) noise.
std::vector<double> buffer_with_marker(std::size_t length, std::size_t at, double scale, double noise = 0.0,
                                       unsigned seed = 1) {
    std::vector<double> x(length, 0.0);
    if (noise > 0.0) {
        std::mt19937_64 rng(seed);
        std::normal_distribution<double> d(0.0, noise);
        for (double& v : x) v = d(rng);
    }
    const auto m = render_oem_marker(48000, oem_marker_tones(), kProgramMarkerAmplitude);
    for (std::size_t i = 0; i < m.size() && at + i < length; ++i) x[at + i] += scale * m[i];
    return x;
}

TEST(SweepMarker, WaveformAndProgramMatchTheReferenceRendering) {
    const auto f = fixture();
    const auto marker = render_oem_marker(48000, oem_marker_tones(), kProgramMarkerAmplitude);
    ASSERT_EQ(marker.size(), f["markerLength"].get<std::size_t>());
    for (const auto& pair : f["marker"])
        ASSERT_NEAR(marker[pair[0].get<std::size_t>()], pair[1].get<double>(), 1e-12) << pair[0];
    double energy = 0.0;
    for (double v : marker) energy += v * v;
    EXPECT_NEAR(energy, f["markerEnergy"].get<double>(), 1e-9 * energy);

    const auto sweep = render_oem_program_sweep(48000);
    ASSERT_EQ(sweep.size(), f["sweepLength"].get<std::size_t>());
    EXPECT_DOUBLE_EQ(OemSweepProgram::kPeakAmplitude, f["peakAmplitude"].get<double>());
    for (const auto& pair : f["sweep"])
        ASSERT_NEAR(sweep[pair[0].get<std::size_t>()], pair[1].get<double>(), 1e-9) << pair[0];

    const auto cycle = render_oem_program_cycle(48000);
    ASSERT_EQ(cycle.size(), f["cycleLength"].get<std::size_t>());
    const std::size_t start = f["sweepStart"].get<std::size_t>();
    EXPECT_FLOAT_EQ(cycle[start + 4099], static_cast<float>(sweep[4099]));
    EXPECT_FLOAT_EQ(cycle[97], static_cast<float>(marker[97]));
    // Silence between the marker's end and the sweep, and after the sweep.
    for (std::size_t i = marker.size(); i < start; ++i) ASSERT_EQ(cycle[i], 0.0f);
    for (std::size_t i = start + sweep.size(); i < cycle.size(); i += 1000) ASSERT_EQ(cycle[i], 0.0f);
}

TEST(SweepMarker, TemplatesHaveTheBurstLayout) {
    const auto templates = oem_sync_markers(48000);
    ASSERT_EQ(templates.size(), 4u);
    for (const auto& t : templates) ASSERT_EQ(t.size(), 28800u);
    const auto& all = templates[0];
    // Bursts [0, 4800), [8640, 17280), [21120, 25920); silent elsewhere.
    for (std::size_t i : {4800u, 6000u, 8639u, 17280u, 20000u, 21119u, 25920u, 28799u}) EXPECT_EQ(all[i], 0.0) << i;
    EXPECT_NE(all[100], 0.0);
    EXPECT_NE(all[9000], 0.0);
    EXPECT_NE(all[22000], 0.0);
    // Ramp of 240 samples: sample 120 of the first burst has half the envelope.
    double direct = 0.0;
    for (double f : oem_marker_tones()) direct += 0.015 * 0.5 * std::sin(2 * M_PI * f * 120 / 48000.0);
    EXPECT_NEAR(all[120], direct, 1e-12);
    EXPECT_EQ(templates[1], oem_sync_marker(48000, {60, 100, 160}));
    EXPECT_EQ(oem_sync_markers(44100)[0].size(), 26460u);
}

TEST(SweepMarker, FindsTheMarkerAtTheExactSampleAtAnyAmplitude) {
    const auto templates = oem_sync_markers(48000);
    // Down to 0.01 the marker's RMS (about −62 dBFS) stays above the −70 dBFS window floor.
    for (double scale : {1.0, 0.3, 0.01, 12.0}) {
        const auto x = buffer_with_marker(96000 + 4000, 12345, scale);
        const auto d = detect_oem_sync_marker_probed(x, templates);
        ASSERT_TRUE(d.found) << scale;
        EXPECT_EQ(d.position, 12345u) << scale;
        EXPECT_EQ(d.band, 0u);
        EXPECT_NEAR(d.confidence, 1.0, 1e-9) << scale;
        EXPECT_NEAR(d.raw_confidence, d.confidence, 1e-12);
    }
    // Below the floor the window norm is raised, so the confidence falls.
    const auto faint = detect_oem_sync_marker_probed(buffer_with_marker(100000, 12345, 0.001), templates);
    EXPECT_EQ(faint.position, 12345u);
    EXPECT_LT(faint.confidence, 0.5);
    // In noise at −40 dB below the marker the position holds.
    const auto noisy = buffer_with_marker(100000, 20000, 1.0, 0.002);
    const auto d = detect_oem_sync_marker_probed(noisy, templates);
    ASSERT_TRUE(d.found);
    EXPECT_EQ(d.position, 20000u);
}

TEST(SweepMarker, ShortBuffersAndEmptyTemplates) {
    const auto templates = oem_sync_markers(48000);
    const auto d = detect_oem_sync_marker_probed(std::vector<double>(28800, 0.1), templates);
    EXPECT_FALSE(d.found);
    EXPECT_FALSE(d.gated_found);
    EXPECT_EQ(d.raw_confidence, 0.0);
    EXPECT_FALSE(detect_oem_sync_marker_probed(std::vector<double>(50000, 0.0), {}).found);
    auto broken = templates;
    broken[2].clear();
    try {
        detect_oem_sync_marker_probed(buffer_with_marker(90000, 100, 1.0), broken);
        FAIL() << "an empty template was accepted";
    } catch (const SweepError& e) {
        EXPECT_STREQ(e.what(), "marker_correlate: empty input");
    }
}

TEST(SweepMarker, AMarkerCloserThanPointNineSecondsToTheEndIsGatedOut) {
    const auto templates = oem_sync_markers(48000);
    // f + 1.5·m = 5,000 + 43,200 > 48,000.
    auto d = detect_oem_sync_marker_probed(buffer_with_marker(48000, 5000, 1.0), templates);
    EXPECT_FALSE(d.found);
    ASSERT_TRUE(d.gated_found);
    EXPECT_EQ(d.gated_position, 5000u);
    EXPECT_NEAR(d.gated_confidence, 1.0, 1e-9);
    // With the 0.9 s after it in the buffer, it is accepted.
    d = detect_oem_sync_marker_probed(buffer_with_marker(48200, 5000, 1.0), templates);
    EXPECT_TRUE(d.found);
}

TEST(SweepMarker, APrefixEatenMarkerIsAcceptedOnItsLaterBursts) {
    auto x = buffer_with_marker(100000, 10000, 1.0);
    for (std::size_t i = 10000; i < 10000 + 4800; ++i) x[i] = 0.0;  // the head unit swallowed burst 1
    const auto d = detect_oem_sync_marker_probed(x, oem_sync_markers(48000));
    ASSERT_TRUE(d.found);
    EXPECT_EQ(d.position, 10000u);
    EXPECT_LT(d.confidence, 1.0);
}

TEST(SweepMarker, LoudSoundAfterTheMarkerFailsTheSilenceChecks) {
    for (const auto& [from, to] :
         {std::pair{10000 + 28800 + 1000, 10000 + 43200}, std::pair{10000 + 38400, 10000 + 43200}}) {
        auto x = buffer_with_marker(100000, 10000, 1.0);
        for (int i = from; i < to; ++i) x[i] += 0.5 * std::sin(2 * M_PI * 440.0 * i / 48000.0);
        const auto d = detect_oem_sync_marker_probed(x, oem_sync_markers(48000));
        EXPECT_FALSE(d.found) << from;
        ASSERT_TRUE(d.gated_found) << from;
        EXPECT_EQ(d.gated_position, 10000u);
    }
}

TEST(SweepMarker, ConfidenceBelowTheGateOnlyRaisesRawConfidence) {
    // A marker buried in loud white noise: correlation low, no candidate.
    const auto x = buffer_with_marker(100000, 30000, 1.0, 5.0, 3);
    const auto d = detect_oem_sync_marker_probed(x, oem_sync_markers(48000));
    EXPECT_FALSE(d.found);
    EXPECT_FALSE(d.gated_found);
    EXPECT_GT(d.raw_confidence, 0.0);
    EXPECT_LT(d.raw_confidence, 0.04);
}

TEST(SweepMarker, ALaterBandMustBeatTheAcceptedConfidenceAndPassTheEnvelope) {
    // Only the low tones, and loud high-frequency sound in the trailing window:
    // band 0 is weaker than band 1 but both candidates see the same envelope.
    const auto low = render_oem_marker(48000, {60, 100, 160}, 0.05);
    std::vector<double> x(100000, 0.0);
    for (std::size_t i = 0; i < low.size(); ++i) x[10000 + i] = low[i];
    auto d = detect_oem_sync_marker_probed(x, oem_sync_markers(48000));
    ASSERT_TRUE(d.found);
    EXPECT_EQ(d.band, 1u);  // band 1 beats band 0 and passes
    EXPECT_NEAR(d.confidence, 1.0, 1e-9);
    EXPECT_EQ(d.position, 10000u);

    // A full marker (band 0 accepted, confidence 1) is never replaced by a band
    // whose confidence is lower.
    d = detect_oem_sync_marker_probed(buffer_with_marker(100000, 10000, 1.0), oem_sync_markers(48000));
    EXPECT_EQ(d.band, 0u);
    EXPECT_FALSE(d.gated_found);
}

}  // namespace
}  // namespace zuno::sweep_engine
