// The head-unit sequence against a scripted head unit: the cycle grid,
// anchors, grid filling, spare cycles, switch acknowledgements, SNR gates,
// drift and the stall deadline.

#include "mcp/log_capture.h"
#include "measurement/sweep/sweep_engine.h"
#include "measurement/sweep_fakes.h"
#include "support/fake_app.h"

#include <gtest/gtest.h>

namespace zuno::sweep_engine {
namespace {

using testing::FakeHeadUnit;
using testing::FakePorts;
using testing::FakeWorld;

constexpr std::uint64_t kCycle = 1104000;

OemSweepSequenceRequest params(std::uint32_t count) {
    OemSweepSequenceRequest p;
    p.start_freq = 20;
    p.end_freq = 20000;
    p.sweep_length_samples = 576000;
    p.sweep_sample_rate = 48000;
    p.cycle_length_samples = kCycle;
    p.count = count;
    p.reference_segments.assign(count, false);
    p.subwoofer_segments.assign(count, false);
    return p;
}

class SweepOem : public ::testing::Test {
protected:
    zuno::testing::FakeApp app;
    std::atomic<bool> cancel{false};
    std::atomic<bool> advance{false};
    mcp_testing::LogCapture log{"app_lib::sweep_engine"};
    FakeHeadUnit unit;
    FakeWorld world;

    void SetUp() override { world.source = unit.source(); }

    // The front end: confirms each output switch `delay_s` after the segment event.
    void answer_switches(FakePorts& ports, double delay_s = 1.0) {
        ports.fake_clock().on_sleep = [this, &ports, delay_s] {
            const auto n = app.emitted("sweep-segment").size();
            if (n > seen_) {
                seen_ = n;
                due_ = ports.fake_clock().seconds() + delay_s;
            }
            if (due_ && ports.fake_clock().seconds() >= *due_) {
                advance = true;
                due_.reset();
            }
        };
    }
    bool logged(const std::string& text) const {
        for (const auto& l : log.lines())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    // Reference impulse position of each segment.
    static std::vector<std::int64_t> references(const SweepSequenceResult& r) {
        std::vector<std::int64_t> out;
        for (const auto& s : r.segments) out.push_back(static_cast<std::int64_t>(peak_index(*s.loopback_impulse)));
        return out;
    }

    std::size_t seen_ = 0;
    std::optional<double> due_;
};

TEST_F(SweepOem, RecordsEveryCycleOnTheGridWithOneTimeReference) {
    unit.start = 24000;
    unit.cycles = {{100, 1.0}, {250, -0.8}, {40, 0.5}};
    FakePorts ports(world);
    answer_switches(ports);
    auto p = params(3);
    p.reference_segments = {true, false, true};
    const auto r = run_oem_sweep_sequence(app, ports, cancel, advance, "oem-1", p);
    ASSERT_TRUE(r) << r.error();
    const auto& seq = r.value();
    ASSERT_EQ(seq.segments.size(), 3u);
    EXPECT_EQ(seq.sample_rate, 48000u);
    EXPECT_EQ(seq.segment_starts, (std::vector<std::uint64_t>{0, kCycle, 2 * kCycle}));
    // The reference lies 0.1 s into segment 0's window and moves with the
    // other speakers' extra delay relative to the first.
    EXPECT_EQ(references(seq), (std::vector<std::int64_t>{4800, 4800 - 150, 4800 + 60}));
    for (const auto& s : seq.segments) {
        EXPECT_EQ(peak_index(s.impulse_response), 16384u);
        EXPECT_TRUE(s.thd);
        EXPECT_TRUE(s.channels.empty());
    }
    EXPECT_LT(seq.segments[1].impulse_response[16384], 0.0);
    EXPECT_EQ(app.emitted("sweep-segment").size(), 3u);
    EXPECT_FALSE(world.capture_running);
    EXPECT_TRUE(logged("[OEMSeq] marker 1/3 at 24100 (slot 0), confidence=1.000, band=0"));
}

TEST_F(SweepOem, AMaskedMarkerIsFilledFromTheGridAndALaterOneReAnchors) {
    unit.start = 10000;
    unit.cycles = {{0, 1.0}, {0, 1.0, true}, {0, 1.0}};
    FakePorts ports(world);
    answer_switches(ports);
    const auto r = run_oem_sweep_sequence(app, ports, cancel, advance, "oem-1", params(3));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(references(r.value()), (std::vector<std::int64_t>{4800, 4800, 4800}));
    EXPECT_TRUE(logged("NOT detectable in slot 1"));
    EXPECT_TRUE(logged("[OEMSeq] marker 3/3 at " + std::to_string(10000 + 2 * kCycle) + " (slot 2)"));
}

TEST_F(SweepOem, SlotsBeyondTheGridUseSparesUntilNoneAreLeft) {
    unit.start = 10000;
    // Cycles 1 and 2 are grid-filled (up to two slots after the anchor at 0);
    // from slot 3 on every marker is missing, so spares run out.
    unit.cycles = {{0, 1.0}, {0, 1.0, true}};
    FakePorts ports(world);
    answer_switches(ports);
    auto p = params(4);
    p.spare_cycles = 1;
    const auto r = run_oem_sweep_sequence(app, ports, cancel, advance, "oem-1", p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No OEM sync marker detected for cycle 4");
    EXPECT_TRUE(logged("[OEMSeq] no marker in slot 3 for cycle 4/4; advancing one cycle (1/1 spare cycles used)"));
    EXPECT_FALSE(world.capture_running);
}

TEST_F(SweepOem, PlaybackStartedEarlyConsumesTheCyclesThatWentBy) {
    // The head unit starts 50 s into the capture: floor(50.x / 23) = 2 cycles are gone.
    unit.start = 50 * 48000;
    unit.cycles = {{0, 1.0}, {0, 1.0, true}};
    FakePorts ports(world);
    answer_switches(ports);
    auto p = params(2);
    p.spare_cycles = 2;
    // With the spares used up, even the slot right after the anchor cannot be filled.
    auto r = run_oem_sweep_sequence(app, ports, cancel, advance, "oem-1", p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No OEM sync marker detected for cycle 2");

    // Started 10 s in, nothing is consumed and the grid fills the masked slot.
    FakeHeadUnit early;
    early.start = 10 * 48000;
    early.cycles = unit.cycles;
    FakeWorld w2;
    w2.source = early.source();
    FakePorts ports2(w2);
    seen_ = 0;
    answer_switches(ports2);
    r = run_oem_sweep_sequence(app, ports2, cancel, advance, "oem-1", p);
    ASSERT_TRUE(r) << r.error();
}

TEST_F(SweepOem, NoMarkerWithinTheFirstWait) {
    unit.start = 70 * 48000;  // after Tf = max(23 · 3, 60) = 69 s
    FakePorts ports(world);
    const auto r = run_oem_sweep_sequence(app, ports, cancel, advance, "oem-1", params(1));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No OEM sync marker detected for cycle 1");
    EXPECT_FALSE(world.capture_running);
}

TEST_F(SweepOem, AWeakDetectionNeverStartsTheGrid) {
    unit.start = 10000;
    unit.cycles = {{0, 1.0, false, 3.0}};  // every marker drowned in a loud 3 kHz burst
    FakePorts ports(world);
    const auto r = run_oem_sweep_sequence(app, ports, cancel, advance, "oem-1", params(1));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("No trustworthy OEM sync marker for cycle 1 in 69 s - "), std::string::npos) << r.error();
    EXPECT_NE(r.error().find("detection(s) were too weak to rely on (needed confidence >= 0.15). Raise the playback "
                             "level or reduce background noise."),
              std::string::npos);
    EXPECT_TRUE(logged("rejected a weak detection for cycle 1/1"));
}

TEST_F(SweepOem, ALateSwitchSkipsTheSlotThatFellInsideIt) {
    unit.start = 10000;
    FakePorts ports(world);
    answer_switches(ports, 10.0);  // the marker of the next slot plays while switching
    const auto r = run_oem_sweep_sequence(app, ports, cancel, advance, "oem-1", params(2));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r.value().segment_starts, (std::vector<std::uint64_t>{0, 2 * kCycle}));
    EXPECT_TRUE(logged("[OEMSeq] output switch took 10.0 s after cycle 1/2 (over the 8 s nominal)"));
    EXPECT_TRUE(logged("while the output switch was still in progress"));
    EXPECT_EQ(references(r.value()), (std::vector<std::int64_t>{4800, 4800}));
}

TEST_F(SweepOem, SwitchThatNeverComesFails) {
    unit.start = 10000;
    FakePorts ports(world);
    auto p = params(2);
    p.spare_cycles = 0;  // limit max(0 · 23, 8) = 8 s
    const auto r = run_oem_sweep_sequence(app, ports, cancel, advance, "oem-1", p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "OEM output switch never finished: waited 8 s after cycle 1/2");
    EXPECT_FALSE(world.capture_running);
}

TEST_F(SweepOem, SnrGateIsLowerForSubwooferSegments) {
    // A sweep this far below the noise leaves about 18 dB of SNR in the response.
    constexpr double kWeakSweep = 1.0e-3;
    unit.start = 10000;
    unit.cycles = {{0, 1.0, false, 0.0, false, kWeakSweep}};
    world.noise_rms = 0.01;
    FakePorts ports(world);
    answer_switches(ports);
    auto p = params(2);
    p.subwoofer_segments = {true, false};
    p.reference_segments = {false, true};
    const auto r = run_oem_sweep_sequence(app, ports, cancel, advance, "oem-1", p);
    ASSERT_FALSE(r);
    // Cycle 1 (subwoofer) passed its 12 dB gate; cycle 2 (reference) fails at 25 dB.
    EXPECT_EQ(r.error().rfind("[oem-reference-snr] OEM reference cycle 2 SNR too low (", 0), 0u) << r.error();
    const double snr = std::stod(r.error().substr(r.error().find('(') + 1));
    EXPECT_GE(snr, 12.0);
    EXPECT_LT(snr, 25.0);
    EXPECT_EQ(oem_low_snr_error(false, 3, 14.96), "OEM target cycle 3 SNR too low (15.0 dB)");
}

TEST_F(SweepOem, ClockDriftShowsAsAMovingReference) {
    unit.start = 10000;
    unit.ppm = 100.0;  // the head unit's clock runs fast
    FakePorts ports(world);
    answer_switches(ports);
    const auto r = run_oem_sweep_sequence(app, ports, cancel, advance, "oem-1", params(3));
    ASSERT_TRUE(r) << r.error();
    const auto refs = references(r.value());
    // Each cycle arrives C·ε/(1 + ε) ≈ 110.4 samples early against the nominal
    // grid. The drift also stretches each 12 s sweep by 57 samples, which
    // smears the response's peak by a few samples.
    EXPECT_NEAR(refs[1] - refs[0], 110.4, 8);
    EXPECT_NEAR(refs[2] - refs[0], 220.8, 8);
    EXPECT_GT(refs[2], refs[1]);
}

TEST_F(SweepOem, ShapeAndTimingAreRefusedBeforeCapture) {
    FakePorts ports(world);
    auto p = params(2);
    p.reference_segments = {true, false, true};
    EXPECT_EQ(run_oem_sweep_sequence(app, ports, cancel, advance, "oem-1", p).error(), "OEM sequence shape mismatch");
    p = params(0);
    EXPECT_EQ(run_oem_sweep_sequence(app, ports, cancel, advance, "oem-1", p).error(), "OEM sequence shape mismatch");
    p = params(1);
    p.cycle_length_samples = p.sweep_length_samples;
    EXPECT_EQ(run_oem_sweep_sequence(app, ports, cancel, advance, "oem-1", p).error(),
              "OEM sequence timing is invalid");
    p = params(1);
    p.sweep_sample_rate = 0;
    EXPECT_EQ(run_oem_sweep_sequence(app, ports, cancel, advance, "oem-1", p).error(),
              "OEM sequence timing is invalid");
    EXPECT_TRUE(world.calls.empty());
}

TEST_F(SweepOem, ACaptureThatStopsDeliveringEndsTheRun) {
    unit.start = 10000;
    world.stall_after = 10000 + 48000 * 5;  // the device dies during the first sweep
    FakePorts ports(world);
    const auto r =
        run_oem_sweep_sequence(app, ports, cancel, advance, "oem-1", params(2), OemTimings{std::chrono::seconds(3)});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Audio capture stopped delivering samples during the OEM sequence (nothing new for 3 s)");
    EXPECT_FALSE(world.capture_running);
    EXPECT_LT(std::chrono::duration<double>(ports.fake_clock().slept()).count(), 10.0);
}

TEST_F(SweepOem, CancelWhileWaitingForTheMarker) {
    unit.start = 40 * 48000;
    FakePorts ports(world);
    int sleeps = 0;
    ports.fake_clock().on_sleep = [&] {
        if (++sleeps == 30) cancel = true;
    };
    const auto r = run_oem_sweep_sequence(app, ports, cancel, advance, "oem-1", params(1));
    EXPECT_EQ(r.error(), "Capture cancelled");
    EXPECT_FALSE(world.capture_running);
}

}  // namespace
}  // namespace zuno::sweep_engine
