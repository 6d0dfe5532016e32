// Runs the shared analysis fixtures (reference values from numpy/scipy, see
// tests/fixtures/analysis/make_fixtures.py) through the audio_compute command.
#include "analysis/dispatch.h"
#include "analysis/fixture_support.h"
#include "analysis/rta_bands.h"
#include "base/command_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zuno::audio_compute {
namespace {

using testing::json;

// Runs each case of one file through dispatch and compares either the value or the error text. A
// failing case is recorded and the loop goes on, so one run reports every case that differs.
void run_fixture_file(const std::string& file) {
    const json fixture = testing::load_fixture(file);
    // A file without cases would otherwise pass without testing anything.
    ASSERT_GT(fixture["cases"].size(), 0u);
    for (const json& c : fixture["cases"]) {
        const std::string name = c["name"];
        SCOPED_TRACE(file + ": " + name);
        json want = c;
        // A host entry replaces the shared expectation for this backend, or skips the case. Both
        // expect and error are erased before merging, because a leftover error key would win over
        // a new expect value in the branch below.
        if (c.contains("host")) {
            if (c["host"].contains("skip")) continue;
            want.erase("expect");
            want.erase("error");
            want.update(c["host"]);
        }
        // Without a tol entry the case uses the defaults of the Tolerance struct.
        testing::Tolerance tol;
        if (c.contains("tol")) {
            tol.rel = c["tol"]["rel"];
            tol.abs = c["tol"]["abs"];
        }
        const json request = testing::expand(c["request"]);
        if (want.contains("error")) {
            try {
                const json got = dispatch(request);
                // Reached only when dispatch returned a value although an error was expected; the
                // answer is cut to 300 characters to keep the log readable.
                ADD_FAILURE() << "expected error '" << want["error"].get<std::string>() << "', got "
                              << got.dump().substr(0, 300);
            } catch (const CommandError& e) {
                // The message must match word for word, so rewording an error means updating the
                // fixtures.
                EXPECT_EQ(std::string(e.what()), want["error"].get<std::string>());
            }
            continue;
        }
        try {
            const json got = dispatch(request);
            // The expectation may use the same array shorthand as the request, so it is expanded
            // too.
            const std::string diff = testing::compare(got, testing::expand(want["expect"]), tol);
            EXPECT_TRUE(diff.empty()) << diff;
        } catch (const CommandError& e) {
            // Caught here so that an unexpected error fails this case alone and the remaining ones
            // still run.
            ADD_FAILURE() << "unexpected error: " << e.what();
        }
    }
}

TEST(AudioComputeFixtures, FftWindowsGridsAndDb) { run_fixture_file("fft_windows.json"); }
TEST(AudioComputeFixtures, SmoothingInterpolationAccumulation) { run_fixture_file("smoothing.json"); }
TEST(AudioComputeFixtures, FractionalOctaveBands) { run_fixture_file("bands.json"); }
TEST(AudioComputeFixtures, WeightingImpulsePhaseComplex) { run_fixture_file("weighting_impulse.json"); }
// As in the lines above, the file name is relative to the fixture directory that load_fixture
// adds.
TEST(AudioComputeFixtures, CommandReaders) { run_fixture_file("command.json"); }

// Tones, noise and a smooth 1/f spectrum read the power that was played in
// their bands (each check: band centre, true level, tolerance in dB).
TEST(AudioComputeFixtures, BandLevelsReadWhatWasPlayed) {
    const json fixture = testing::load_fixture("band_accuracy.json");
    // Guards against a fixture file that has lost some of its cases.
    ASSERT_GE(fixture["cases"].size(), 8u);
    for (const json& c : fixture["cases"]) {
        SCOPED_TRACE(c["name"].get<std::string>());
        const json got = dispatch(testing::expand(c["request"]));
        EXPECT_EQ(got["analysis"]["integration"], kBandIntegration);
        const auto& centres = got["frequencies"];
        const auto& levels = got["magnitude"];
        ASSERT_GT(c["checks"].size(), 0u);
        // The live spectrum's entry takes the bin powers themselves.
        const json request = testing::expand(c["request"]);
        const auto f = request["frequencies"].get<std::vector<double>>();
        std::vector<double> power;
        // Turns the request's decibels back into power, 10^(dB / 10), so −30 dB becomes 0.001, and
        // both entries integrate the same spectrum.
        for (const json& db : request["magnitudeDb"]) power.push_back(std::pow(10.0, db.get<double>() / 10.0));
        BandEnergyParams params;
        // Only the window is copied; the band density stays at its default, and the size check
        // below requires both answers to have the same number of bands.
        params.min_hz = request["measurementWindowHz"]["minHz"];
        params.max_hz = request["measurementWindowHz"]["maxHz"];
        BandEnergy live;
        BandEnergyScratch scratch;
        ASSERT_EQ(compute_band_energy_from_power(f, power, params, live, scratch), nullptr);
        ASSERT_EQ(live.levels_db.size(), levels.size());
        for (const json& check : c["checks"]) {
            const double hz = check["hz"];
            // Finds the band by the ratio of its centre to the wanted frequency, so the 1e-12
            // tolerance means the same at 20 Hz as at 20 kHz. If no band fits, the index ends at
            // the array size and the assertion stops the test before it is used.
            std::size_t i = 0;
            while (i < centres.size() && std::fabs(centres[i].get<double>() / hz - 1.0) > 1e-12) ++i;
            ASSERT_LT(i, centres.size()) << "no band at " << hz << " Hz";
            // Two separate demands: the level must match what was played within the fixture's
            // tolerance, and the two entries must agree with each other to 1e-9 dB. The same index
            // serves both answers, which list their bands in the same order.
            EXPECT_NEAR(levels[i].get<double>(), check["levelDb"].get<double>(), check["tolDb"].get<double>())
                << hz << " Hz";
            EXPECT_NEAR(live.levels_db[i], levels[i].get<double>(), 1e-9) << hz << " Hz from bin powers";
        }
    }
}

TEST(AudioComputeRtaBands, BinPowersMustBeFiniteAndNotNegative) {
    const std::vector<double> f{0, 10, 20, 30};
    BandEnergy out;
    BandEnergyScratch scratch;
    const BandEnergyParams params;
    // Even −1e-30 is refused, so the check is on the sign and not on a threshold.
    for (const double bad : {-1e-30, std::nan(""), std::numeric_limits<double>::infinity()}) {
        const std::vector<double> power{1, bad, 1, 1};
        const char* error = compute_band_energy_from_power(f, power, params, out, scratch);
        // Asserted first because the text comparison below needs a real string.
        ASSERT_NE(error, nullptr) << bad;
        // NaN < 0 is false, so NaN and infinity both expect the message about finite levels and
        // only the negative power expects the other.
        EXPECT_STREQ(error, bad < 0 ? "RTA FFT powers must not be negative" : "RTA FFT levels must be finite");
    }
}

}  // namespace
}  // namespace zuno::audio_compute
