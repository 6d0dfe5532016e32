// Sweep sequences on scripted devices: the segment handshake, slicing,
// the synthetic reference impulse, rate conversion and the failure texts.

#include "measurement/sweep/sweep_engine.h"
#include "measurement/sweep_fakes.h"
#include "support/fake_app.h"

#include <gtest/gtest.h>

namespace zuno::sweep_engine {
namespace {

using testing::FakePorts;
using testing::FakeWorld;
using testing::SequencePlayer;

// Builds a valid request whose three lists have exactly `count` entries; the rejection cases start
// from it and break one thing. Start frequencies step by 10 Hz, so a count of 3 gives 20, 30 and
// 40. No microphones are selected, so there is no loopback channel unless a test adds one.
SweepSequenceRequest params(std::uint32_t count) {
    SweepSequenceRequest p;
    p.count = count;
    for (std::uint32_t i = 0; i < count; ++i) {
        p.segment_start_freqs.push_back(20.0 + 10.0 * i);
        p.segment_end_freqs.push_back(20000.0);
        p.segment_length_samples.push_back(48000);
    }
    p.level_dbfs = -12;
    return p;
}

class SweepSequence : public ::testing::Test {
protected:
    zuno::testing::FakeApp app;
    std::atomic<bool> cancel{false};
    // The continue flag on which a sequence waits between two segments. The run clears it at the
    // start and uses it up with each wait, so one setting releases one wait.
    std::atomic<bool> advance{false};

    // The front end: answers every sweep-segment with a continue.
    void answer_segments(SequencePlayer& player) {
        // The hook captures the fixture and reads the event count after each tick. Comparing with
        // answered_ gives one continue per new event; setting the flag on every tick would hide a
        // wait that is not properly released.
        player.after_tick = [this] {
            const auto n = app.emitted("sweep-segment").size();
            if (n > answered_) {
                answered_ = n;
                advance = true;
            }
        };
    }
    // Events answered so far. It grows along with the event list in app, which is likewise kept
    // for the whole test.
    std::size_t answered_ = 0;
};

TEST_F(SweepSequence, SegmentsComeBackWithTheirRelativeArrivalsOnTheSyntheticReference) {
    FakeWorld world;
    world.channels = 1;
    FakePorts ports(world);
    // One pair of delay in samples and gain per segment. The delays go both up and down from the
    // first, so the relative arrival is tested in both directions.
    SequencePlayer player(ports, {{100, 1.0}, {250, -0.5}, {40, 1.0}});
    answer_segments(player);
    const auto r = run_sweep_sequence(app, ports, cancel, advance, "seq-1", params(3));
    ASSERT_TRUE(r) << r.error();
    const auto& seq = r.value();
    ASSERT_EQ(seq.segments.size(), 3u);
    ASSERT_EQ(seq.segment_starts.size(), 3u);
    EXPECT_EQ(seq.sample_rate, 48000u);
    EXPECT_EQ(app.emitted("sweep-segment").size(), 3u);
    // Each response peaks at 16,384 of its window; the reference impulse sits
    // 0.1 s in for segment 0 and moves by the difference of the delays.
    const std::vector<std::int64_t> expected{4800, 4800 - 150, 4800 + 60};
    for (std::size_t s = 0; s < 3; ++s) {
        const auto& seg = seq.segments[s];
        EXPECT_EQ(peak_index(seg.impulse_response), 16384u) << s;
        ASSERT_TRUE(seg.loopback_impulse);
        EXPECT_EQ(static_cast<std::int64_t>(peak_index(*seg.loopback_impulse)), expected[s]) << s;
        // The reference is written, not measured, so its sample is exactly 1.0 and needs no
        // tolerance.
        EXPECT_EQ((*seg.loopback_impulse)[static_cast<std::size_t>(expected[s])], 1.0);
        EXPECT_FALSE(seg.thd);
        EXPECT_TRUE(seg.channels.empty());
        EXPECT_FALSE(seg.coherence);
    }
    // The gain of -0.5 must survive: the peak is located by size, but its sign is kept.
    EXPECT_LT(seq.segments[1].impulse_response[16384], 0.0);
    EXPECT_LT(seq.segment_starts[0], seq.segment_starts[1]);
}

TEST_F(SweepSequence, LoopbackChannelGivesEachSegmentItsElectricalReference) {
    FakeWorld world;
    FakePorts ports(world);
    SequencePlayer player(ports, {{300, 1.0}, {30, 1.0}});
    answer_segments(player);
    auto p = params(2);
    // With a loopback the reference is measured. The window is still centred on the microphone
    // peak, so the electrical signal lies earlier by the acoustic delay: 16384 - 300 = 16084 for
    // segment 0 and 16354 for segment 1.
    p.mics = MicSelection{{0}, 1};
    const auto r = run_sweep_sequence(app, ports, cancel, advance, "seq-1", p);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(peak_index(*r.value().segments[0].loopback_impulse), 16384u - 300);
    EXPECT_EQ(peak_index(*r.value().segments[1].loopback_impulse), 16384u - 30);
}

TEST_F(SweepSequence, SegmentLengthsAreOutputSamplesConvertedToTheCaptureRate) {
    FakeWorld world;
    world.channels = 1;
    world.capture_rate = 44100;
    world.output_rate = 48000;
    FakePorts ports(world);
    SequencePlayer player(ports, {{77, 1.0}});
    auto p = params(1);
    p.segment_length_samples = {96000};  // Lc = 88,200 at 44.1 kHz
    const auto r = run_sweep_sequence(app, ports, cancel, advance, "seq-1", p);
    ASSERT_TRUE(r) << r.error();
    const auto& seg = r.value().segments[0];
    EXPECT_EQ(seg.sample_rate, 44100u);
    // A matched inverse compresses the sweep into one sample; a mismatched one would smear it.
    const std::size_t pk = peak_index(seg.impulse_response);
    EXPECT_EQ(pk, 16384u);
    // The three neighbours on either side must be less than a fifth of the peak, about 14 dB down.
    // Negative offsets are fine although pk is unsigned, since the sum wraps back to the right
    // index.
    for (int k : {-3, -2, -1, 1, 2, 3})
        EXPECT_GT(std::fabs(seg.impulse_response[pk]), 5.0 * std::fabs(seg.impulse_response[pk + k])) << k;
    EXPECT_EQ(peak_index(*seg.loopback_impulse), 4410u);  // ⌊0.1 · 44,100⌋
    EXPECT_EQ(app.emitted("sweep-segment").size(), 1u);   // count 1: no continue wait
}

TEST_F(SweepSequence, RejectsBadShapesBeforeTouchingDevices) {
    struct Case {
        // Each change replaces the whole request with a valid one and then breaks it, so no case
        // depends on the default-built request it is given.
        std::function<void(SweepSequenceRequest&)> change;
        std::string message;
    };
    const std::vector<Case> cases{
        {[](SweepSequenceRequest& p) {
             p = params(1);
             p.count = 0;
             // With the starts cleared the shape is wrong too, yet the message is about the count,
             // so this pins that the count is checked first.
             p.segment_start_freqs.clear();
         },
         "Invalid sequence count: 0"},
        {[](SweepSequenceRequest& p) { p = params(33); }, "Invalid sequence count: 33"},
        {[](SweepSequenceRequest& p) {
             p = params(2);
             p.segment_length_samples.push_back(3);
         },
         "Sequence shape mismatch: starts=2, ends=2, lengths=3, count=2"},
        {[](SweepSequenceRequest& p) {
             p = params(2);
             // The index in the message counts from zero, so the second segment is reported as 1.
             p.segment_start_freqs[1] = 0;
         },
         "Invalid sweep frequencies for sequence segment 1: 0..20000 Hz"},
        {[](SweepSequenceRequest& p) {
             p = params(2);
             // Start and end are equal here: a sweep needs a range that is not empty.
             p.segment_end_freqs[0] = 20.5;
             p.segment_start_freqs[0] = 20.5;
         },
         "Invalid sweep frequencies for sequence segment 0: 20.5..20.5 Hz"},
        {[](SweepSequenceRequest& p) {
             p = params(2);
             // Ordered comparisons with NaN are false, so a test such as start <= 0 would let it
             // through. The message must also spell it NaN.
             p.segment_start_freqs[0] = NAN;
         },
         "Invalid sweep frequencies for sequence segment 0: NaN..20000 Hz"},
        {[](SweepSequenceRequest& p) {
             p = params(2);
             p.segment_length_samples[1] = 1;
         },
         "Sweep sequence segment 1 is too short: 1 samples"},
    };
    for (const auto& c : cases) {
        FakeWorld world;
        FakePorts ports(world);
        SweepSequenceRequest p;
        c.change(p);
        const auto r = run_sweep_sequence(app, ports, cancel, advance, "seq-1", p);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.message);
        // The call log must be empty: a bad request is refused before either device is opened or
        // started.
        EXPECT_TRUE(world.calls.empty()) << c.message;
    }
}

TEST_F(SweepSequence, AnEarlyContinueIsClearedAtTheStartAndTheAckTimesOut) {
    FakeWorld world;
    world.channels = 1;
    FakePorts ports(world);
    // No front end answers in this test. Had the old flag survived, it would have released the
    // single wait between the two segments and the run would have succeeded.
    SequencePlayer player(ports, {{0, 1.0}, {0, 1.0}});
    advance = true;  // left over from before the run: cleared, so it releases nothing
    const auto r = run_sweep_sequence(app, ports, cancel, advance, "seq-1", params(2));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Sweep sequence ack timed out");
    EXPECT_FALSE(world.generator_running);
    EXPECT_FALSE(world.capture_running);
}

TEST_F(SweepSequence, AContinueDuringASegmentReleasesTheFollowingWaitOnce) {
    FakeWorld world;
    world.channels = 1;
    FakePorts ports(world);
    SequencePlayer player(ports, {{0, 1.0}, {0, 1.0}, {0, 1.0}});
    bool sent = false;
    player.after_tick = [&] {
        // One continue, sent while segment 0 still plays.
        if (!sent && world.sequence && world.sequence->playing.load()) {
            advance = true;
            sent = true;
        }
    };
    // The early continue is kept until segment 0 has ended and is used up by the first wait. With
    // three segments there is a second wait, and nothing is left to release it.
    const auto r = run_sweep_sequence(app, ports, cancel, advance, "seq-1", params(3));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Sweep sequence ack timed out");
    EXPECT_EQ(app.emitted("sweep-segment").size(), 2u);  // segment 1 played, the wait after it expired
}

TEST_F(SweepSequence, AStalledGeneratorTimesOutAndCleansUp) {
    FakeWorld world;
    FakePorts ports(world);
    SequencePlayer player(ports, {{0, 1.0}});
    player.stall = true;
    const auto r = run_sweep_sequence(app, ports, cancel, advance, "seq-1", params(1));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Sweep sequence segment timed out");
    EXPECT_FALSE(world.generator_running);
    EXPECT_FALSE(world.capture_running);
    // The segment event reports a finished segment, so one that stalls must not produce it.
    EXPECT_TRUE(app.emitted("sweep-segment").empty());
}

TEST_F(SweepSequence, GeneratorRefusalCancellationAndBookkeeping) {
    {
        FakeWorld world;
        world.generator_start_error = "Signal generator thread not running";
        FakePorts ports(world);
        const auto r = run_sweep_sequence(app, ports, cancel, advance, "seq-1", params(1));
        EXPECT_EQ(r.error(), "Signal generator thread not running");
        EXPECT_FALSE(world.capture_running);
    }
    {
        FakeWorld world;
        FakePorts ports(world);
        SequencePlayer player(ports, {});
        // The hook sets the flag while a segment is playing, so this covers cancelling during
        // playback, not during the wait for a continue.
        player.after_tick = [&] {
            if (world.sequence && world.sequence->playing.load()) cancel = true;
        };
        const auto r = run_sweep_sequence(app, ports, cancel, advance, "seq-1", params(2));
        EXPECT_EQ(r.error(), "Sweep cancelled");
        EXPECT_FALSE(world.generator_running);
        EXPECT_FALSE(world.capture_running);
        // The flag belongs to the fixture and the run does not clear it for the next block, which
        // would otherwise end as cancelled too.
        cancel = false;
    }
    {
        FakeWorld world;
        FakePorts ports(world);
        SequencePlayer player(ports, {});
        // The player records two starts for a sequence of one segment. The run must notice that
        // the counts differ, 2 against 1, before it cuts the recording into segments.
        player.double_start = true;
        const auto r = run_sweep_sequence(app, ports, cancel, advance, "seq-1", params(1));
        EXPECT_EQ(r.error(), "Sequence bookkeeping mismatch: 2 of 1 segments recorded");
    }
}

}  // namespace
}  // namespace zuno::sweep_engine
