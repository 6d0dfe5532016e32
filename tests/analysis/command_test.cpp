/*
 * Drives the audio_compute command through its JSON interface and checks what a caller sees.
 * Requests go to dispatch, which picks the operation by its op key and returns JSON or throws a
 * CommandError, while run first unwraps the request argument. Many results are compared as dumped
 * text, because key order and the difference between 1 and 1.0 are part of the contract. The
 * remaining tests cover non-finite results, size limits and how the command is registered.
 */
#include "analysis/commands.h"
#include "analysis/dispatch.h"
#include "base/command_error.h"
#include "shell/command_registry.h"

#include <gtest/gtest.h>

namespace zuno::audio_compute {
namespace {

using json = nlohmann::json;

// Gives the message of a CommandError, or a fixed marker when dispatch succeeds, so that a missing
// error shows up as a plain text mismatch. Other exception types pass through and fail the test.
std::string error_of(const json& request) {
    try {
        dispatch(request);
    } catch (const CommandError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(AudioComputeCommand, WritesKeysInByteOrderAndCountsAsIntegers) {
    EXPECT_EQ(dispatch({{"op", "ping"}}).dump(), R"({"backend":"native","protocol":1})");
    // Three samples are padded to N = 4, which leaves 4 / 2 + 1 = 3 bins. Capital N sorts before
    // the lower-case keys in byte order, and N prints as an integer while the bins print as
    // floats.
    EXPECT_EQ(dispatch({{"op", "fftReal"}, {"input", {1, 0, 0}}}).dump(),
              R"({"N":4,"im":[0.0,0.0,0.0],"re":[1.0,1.0,1.0]})");
    EXPECT_EQ(dispatch({{"op", "dbToPow"}, {"db", 10}}).dump(), "10.0");
    EXPECT_EQ(dispatch({{"op", "nextPowerOf2"}, {"n", 1000.2}}).dump(), "1024");
    // The peak is 1, and index 2 is the first sample to reach half of it; 0.2 at index 1 is too
    // low.
    EXPECT_EQ(dispatch({{"op", "findFirstArrival"}, {"impulse", {0, 0.2, 0.5, 1}}}).dump(), "2");
}

TEST(AudioComputeCommand, NonFiniteResultsAreNull) {
    const json r = dispatch(
        {{"op", "decayT60Ms"}, {"etcDb", {0, -1}}, {"etcStartSample", 0}, {"peakIdx", 0}, {"sampleRate", 48000}});
    EXPECT_EQ(r.dump(), "null");
    // 10^(1e6 / 10) overflows a double to infinity, which JSON cannot carry, so the answer is
    // null.
    const json huge = dispatch({{"op", "dbToPow"}, {"db", 1e6}});
    EXPECT_TRUE(huge.is_null());
    // 0.001 is 20·log10(0.001) = −60 dB, and the null sample is accepted and ends on the −100 dB
    // floor.
    const json etc = dispatch({{"op", "amplitudeEtcDb"}, {"impulse", {0.001, nullptr}}});
    EXPECT_EQ(etc.dump(), "[-60.0,-100.0]");
}

TEST(AudioComputeCommand, RunTakesTheRequestArgument) {
    EXPECT_EQ(run({{"request", {{"op", "powToDb"}, {"power", 0}}}}).dump(), "-120.0");
    try {
        run(json::object());
        FAIL();
    } catch (const CommandError& e) {
        EXPECT_STREQ(e.what(), "command audio_compute is missing the required key request");
    }
    // A null request reaches the op lookup and gets an ordinary command error, not a JSON type
    // error.
    EXPECT_EQ(error_of(nullptr), "missing op");
}

TEST(AudioComputeCommand, OversizedRequestsFailFast) {
    // The sizes are picked to break integer conversion or arithmetic if the limit of 4194304
    // (2^22) were tested too late: 1e300 fits no integer type, 1e19 exceeds a signed 64-bit
    // integer, and UINT64_MAX wraps to 0 when one is added.
    const struct {
        json request;
        const char* error;
    } cases[] = {
        {{{"op", "hannSymmetric"}, {"length", 1e300}}, "Window length exceeds the limit of 4194304 points"},
        {{{"op", "ifftReal"}, {"re", {1}}, {"im", {0}}, {"n", 1ull << 62}},
         "IFFT size exceeds the limit of 4194304 points"},
        {{{"op", "freqsForFftBins"}, {"sampleRate", 1}, {"binCount", UINT64_MAX}},
         "FFT bin count exceeds the limit of 4194304"},
        {{{"op", "generateLogGrid"}, {"fMin", 1e-300}, {"fMax", 1e300}},
         "Log grid point count exceeds the limit of 4194304"},
        {{{"op", "energyTimeCurveDb"}, {"impulse", {1}}, {"peakAbs", 1}, {"startSample", 0}, {"length", 1e19}},
         "Energy-time curve length exceeds the limit of 4194304 samples"},
        {{{"op", "fractionalOctaveBandEnergy"},
          {"frequencies", {0, 1, 2}},
          {"magnitudeDb", {0, 0, 0}},
          {"measurementWindowHz", {{"minHz", 1e-300}, {"maxHz", 1e300}}},
          {"bandsPerOctave", 2147483647}},
         "RTA bands per octave must not exceed 96"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.request), c.error) << c.request.dump();
}

TEST(AudioComputeCommand, WidestBandWindowStillAnswersQuickly) {
    // 96 bands per octave over the whole double range: a few hundred thousand
    // candidate bands, all but the few inside the spectrum skipped.
    json f = json::array(), l = json::array();
    // The last bin lies at 1024 × 23.4375 = 24000 Hz.
    for (int i = 0; i < 1025; ++i) {
        f.push_back(i * 23.4375);
        l.push_back(0.0);
    }
    const json r = dispatch({{"op", "fractionalOctaveBandEnergy"},
                             {"frequencies", f},
                             {"magnitudeDb", l},
                             {"measurementWindowHz", {{"minHz", 1e-300}, {"maxHz", 1e300}}},
                             {"bandsPerOctave", 96}});
    EXPECT_GT(r["analysis"]["bandCount"].get<int>(), 100);
}

TEST(AudioComputeCommand, IsRegisteredInline) {
    CommandRegistry registry;
    register_commands(registry);
    // Asserted first, so the mode is only asked for once the command is known to be there.
    ASSERT_TRUE(registry.contains("audio_compute"));
    EXPECT_EQ(registry.mode_of("audio_compute"), CommandMode::Inline);
}

}  // namespace
}  // namespace zuno::audio_compute
