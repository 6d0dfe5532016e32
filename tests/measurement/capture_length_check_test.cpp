// A sweep analysed from a capture that does not hold all of it fails the run.
#include "measurement/devices/capture_length_check.h"
#include "measurement/sweep/sweep_engine.h"
#include "measurement/sweep_fakes.h"
#include "support/fake_app.h"

#include <gtest/gtest.h>

namespace zuno::sweep_engine {
namespace {

// The need is the sweep length scaled from the 48 kHz output rate to the capture rate, plus a tail
// of a quarter of a second at the capture rate: 65,536 + 12,000 = 77,536 samples at 48 kHz, and 2
// × 96,000 + 24,000 = 216,000 at 96 kHz. The rows one sample apart fix the boundary: holding
// exactly the need is enough.
TEST(CaptureLengthCheck, TheShortfallIsMeasuredAgainstTheSweepAndItsTail) {
    const struct {
        std::uint64_t captured;
        std::uint64_t sweep;
        std::uint32_t capture_rate;
        bool enough;
    } cases[] = {
        {19'587, 65'536, 48000, false},  // a capture restarted under the sweep
        {19'587, 96'000, 48000, false},
        {65'536 + 12'000, 65'536, 48000, true},
        {65'536 + 11'999, 65'536, 48000, false},
        {96'000 + 12'000, 96'000, 48000, true},
        // At 96 kHz the same sweep needs twice the samples.
        {108'000, 96'000, 96000, false},
        {216'000, 96'000, 96000, true},
    };
    for (const auto& c : cases) {
        // An empty optional means the capture is long enough; otherwise it holds the error text,
        // hence the negation.
        EXPECT_EQ(!capture_shortfall(c.captured, c.sweep, 48000, c.capture_rate).has_value(), c.enough)
            << c.captured << " for " << c.sweep;
    }
    EXPECT_EQ(*capture_shortfall(19'587, 65'536, 48000, 48000),
              "Capture too short for the sweep: 19587 samples recorded, but the 65536-sample sweep and its tail need "
              "77536 at 48000 Hz (was the capture restarted by another measurement?)");
}

SweepRequest sweep(std::uint64_t length) {
    SweepRequest p;
    p.length_samples = length;
    p.level_dbfs = -12;
    p.mics = MicSelection{{0}, 1};
    return p;
}

TEST(CaptureLengthCheck, ARunOnAShortCaptureFailsInsteadOfReportingAResponse) {
    for (std::uint64_t length : {65'536u, 96'000u}) {
        zuno::testing::FakeApp app;
        testing::FakeWorld world;
        world.systems[0] = testing::delay_system(100, 0.5);
        world.systems[1] = testing::delay_system(0, 1.0);
        // 19,587 samples is below the need of both lengths, 77,536 and 108,000, so each pass of
        // the loop must fail.
        world.stall_after = 19'587;  // the capture stopped growing early
        testing::FakePorts ports(world);
        // The check wraps the fake ports and is handed to the engine in their place, so the
        // failure reaches the caller through an ordinary run.
        CaptureLengthCheck checked(ports);
        std::atomic<bool> cancel{false};
        const auto result = run_sweep(app, checked, cancel, "op", sweep(length));
        ASSERT_FALSE(result) << "a " << length << "-sample sweep was analysed from 19587 samples";
        // A position of 0 from rfind makes this a prefix test, because the numbers after the
        // prefix differ between the two lengths.
        EXPECT_EQ(result.error().rfind("Capture too short for the sweep: ", 0), 0u) << result.error();
        EXPECT_FALSE(world.capture_running) << "nothing is left recording";
        EXPECT_FALSE(world.generator_running) << "nothing is left playing";
    }
    // A whole capture goes through unchanged.
    zuno::testing::FakeApp app;
    testing::FakeWorld world;
    world.systems[0] = testing::delay_system(100, 0.5);
    world.systems[1] = testing::delay_system(0, 1.0);
    testing::FakePorts ports(world);
    CaptureLengthCheck checked(ports);
    std::atomic<bool> cancel{false};
    EXPECT_TRUE(run_sweep(app, checked, cancel, "op", sweep(65'536)));
}

}  // namespace
}  // namespace zuno::sweep_engine
