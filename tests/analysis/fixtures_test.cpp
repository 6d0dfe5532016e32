// Runs the shared analysis fixtures (reference values from numpy/scipy, see
// tests/fixtures/analysis/make_fixtures.py) through the audio_compute command.
#include "analysis/dispatch.h"
#include "analysis/fixture_support.h"
#include "base/command_error.h"

#include <gtest/gtest.h>

namespace zuno::audio_compute {
namespace {

using testing::json;

void run_fixture_file(const std::string& file) {
    const json fixture = testing::load_fixture(file);
    ASSERT_GT(fixture["cases"].size(), 0u);
    for (const json& c : fixture["cases"]) {
        const std::string name = c["name"];
        SCOPED_TRACE(file + ": " + name);
        json want = c;
        if (c.contains("host")) {
            if (c["host"].contains("skip")) continue;
            want.erase("expect");
            want.erase("error");
            want.update(c["host"]);
        }
        testing::Tolerance tol;
        if (c.contains("tol")) {
            tol.rel = c["tol"]["rel"];
            tol.abs = c["tol"]["abs"];
        }
        const json request = testing::expand(c["request"]);
        if (want.contains("error")) {
            try {
                const json got = dispatch(request);
                ADD_FAILURE() << "expected error '" << want["error"].get<std::string>() << "', got "
                              << got.dump().substr(0, 300);
            } catch (const CommandError& e) {
                EXPECT_EQ(std::string(e.what()), want["error"].get<std::string>());
            }
            continue;
        }
        try {
            const json got = dispatch(request);
            const std::string diff = testing::compare(got, testing::expand(want["expect"]), tol);
            EXPECT_TRUE(diff.empty()) << diff;
        } catch (const CommandError& e) {
            ADD_FAILURE() << "unexpected error: " << e.what();
        }
    }
}

TEST(AudioComputeFixtures, FftWindowsGridsAndDb) { run_fixture_file("fft_windows.json"); }
TEST(AudioComputeFixtures, SmoothingInterpolationAccumulation) { run_fixture_file("smoothing.json"); }
TEST(AudioComputeFixtures, FractionalOctaveBands) { run_fixture_file("bands.json"); }
TEST(AudioComputeFixtures, WeightingImpulsePhaseComplex) { run_fixture_file("weighting_impulse.json"); }
TEST(AudioComputeFixtures, CommandReaders) { run_fixture_file("command.json"); }

}  // namespace
}  // namespace zuno::audio_compute
