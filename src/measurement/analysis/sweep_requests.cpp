/*
 * Checks measurement requests against their bounds and returns the first problem as a message for
 * the caller. Each check_request overload combines small single-purpose checks through first,
 * whose argument order decides which message wins when several fields are wrong. Sweep parameters
 * are handed to validate_signal as a log sweep, so the rules for frequencies and length are those
 * of the signal generator. The functions keep no state and change nothing in the request.
 */
#include "measurement/analysis/sweep_requests.h"

#include "signal/sample_generators.h"

#include <cmath>

#include <fmt/format.h>

namespace zuno {

// ---- request bounds ------------------------------------------------------------------

namespace {

std::optional<std::string> check_sweep(double f1, double f2, std::uint64_t length) {
    SignalType sweep;
    sweep.kind = SignalType::Kind::LogSweep;
    sweep.start_freq = f1;
    sweep.end_freq = f2;
    sweep.length_samples = length;
    return validate_signal(sweep);
}

std::optional<std::string> check_level(double level) {
    // Rejects only NaN and infinities; no range is imposed on the level here.
    if (!std::isfinite(level)) return "Signal level must be a finite number of dBFS";
    return std::nullopt;
}

std::optional<std::string> check_mics(const std::optional<MicSelection>& mics) {
    if (!mics) return std::nullopt;
    // The limit equals the number of valid channels, 0 to 255. An empty list passes, and repeated
    // channels are not rejected.
    if (mics->mic_channels.size() > kMaxInputChannel + 1) {
        return fmt::format("micChannels may list at most {} channels", kMaxInputChannel + 1);
    }
    for (auto c : mics->mic_channels) {
        if (c > kMaxInputChannel) return fmt::format("micChannels must be input channels 0 to {}", kMaxInputChannel);
    }
    if (mics->loopback_channel && *mics->loopback_channel > kMaxInputChannel) {
        return fmt::format("loopbackChannel must be an input channel 0 to {}", kMaxInputChannel);
    }
    return std::nullopt;
}

std::optional<std::string> check_rate(std::uint32_t rate) {
    if (rate < kMinSweepRate || rate > kMaxSweepRate) {
        return fmt::format("sweepSampleRate must be between {} and {} Hz", kMinSweepRate, kMaxSweepRate);
    }
    return std::nullopt;
}

std::optional<std::string> check_count(std::uint32_t count) {
    if (count > kMaxSequenceCount) return fmt::format("count must be at most {}", kMaxSequenceCount);
    return std::nullopt;
}

// Every argument is evaluated before the call, so all checks run even when the first one fails. An
// argument must therefore not rely on an earlier check having passed; such a test belongs after
// the call.
template <class... Checks>
std::optional<std::string> first(Checks... checks) {
    std::optional<std::string> out;
    ((out = out ? out : checks), ...);
    return out;
}

}  // namespace

std::optional<std::string> check_request(const SweepRequest& r) {
    return first(check_sweep(r.start_freq, r.end_freq, r.length_samples), check_level(r.level_dbfs),
                 r.averages > kMaxSweepAverages
                     ? std::optional<std::string>(fmt::format("averages must be at most {}", kMaxSweepAverages))
                     : std::nullopt,
                 check_mics(r.mics));
}

std::optional<std::string> check_request(const CaptureOnlyRequest& r) {
    std::optional<std::string> seconds;
    // The finite test catches NaN, which would slip through the upper comparison.
    if (!std::isfinite(r.capture_seconds) || !(r.capture_seconds > 0.0) || r.capture_seconds > kMaxCaptureSeconds) {
        seconds = fmt::format("captureSeconds must be above 0 and at most {} seconds", kMaxCaptureSeconds);
    }
    return first(check_sweep(r.start_freq, r.end_freq, r.sweep_length_samples), check_rate(r.sweep_sample_rate),
                 seconds, check_mics(r.mics));
}

std::optional<std::string> check_request(const SweepSequenceRequest& r) {
    // Comes before the loop so that an oversized request cannot make it run long.
    if (r.segment_start_freqs.size() > kMaxSweepSegments || r.segment_end_freqs.size() > kMaxSweepSegments ||
        r.segment_length_samples.size() > kMaxSweepSegments) {
        return fmt::format("A sweep sequence may list at most {} segments", kMaxSweepSegments);
    }
    // The longest list sets the number of segments; with all three empty, one segment made of the
    // fallbacks is still checked.
    const std::size_t n = std::max(
        {r.segment_start_freqs.size(), r.segment_end_freqs.size(), r.segment_length_samples.size(), std::size_t{1}});
    for (std::size_t i = 0; i < n; ++i) {
        // A list that is too short repeats its first entry, not its last, and an empty one yields
        // the fallback. Starts {20, 100} with ends {200} are checked as 20 to 200 and 100 to 200.
        auto at = [i](const auto& list, auto fallback) {
            using T = std::decay_t<decltype(fallback)>;
            return i < list.size() ? static_cast<T>(list[i]) : (list.empty() ? fallback : static_cast<T>(list[0]));
        };
        if (auto e = check_sweep(at(r.segment_start_freqs, 20.0), at(r.segment_end_freqs, 20000.0),
                                 at(r.segment_length_samples, std::uint64_t{1}))) {
            return e;
        }
    }
    return first(check_level(r.level_dbfs), check_count(r.count), check_mics(r.mics));
}

std::optional<std::string> check_request(const OemSweepSequenceRequest& r) {
    std::optional<std::string> cycle;
    if (r.cycle_length_samples > kMaxCycleSamples) {
        cycle = fmt::format("cycleLengthSamples must be at most {}", kMaxCycleSamples);
    }
    std::optional<std::string> segments;
    if (r.reference_segments.size() > kMaxSweepSegments || r.subwoofer_segments.size() > kMaxSweepSegments) {
        segments =
            fmt::format("referenceSegments and subwooferSegments may list at most {} segments", kMaxSweepSegments);
    }
    std::optional<std::string> spares;
    if (r.spare_cycles && *r.spare_cycles > kMaxSpareCycles) {
        spares = fmt::format("spareCycles must be at most {}", kMaxSpareCycles);
    }
    auto problem = first(check_sweep(r.start_freq, r.end_freq, r.sweep_length_samples), check_rate(r.sweep_sample_rate),
                         cycle, check_count(r.count), segments, spares, check_mics(r.mics));
    // The duration below divides by the sample rate, so the bounds must have passed first; they
    // rule out a rate of 0.
    if (problem) return problem;
    // Spare cycles count towards the duration. At 48000 Hz a cycle of 960000 samples lasts 20 s,
    // so 90 cycles reach exactly 1800 s and pass, while 91 are refused.
    const double cycles = static_cast<double>(r.count) + static_cast<double>(r.spare_cycles.value_or(0));
    if (cycles * static_cast<double>(r.cycle_length_samples) / r.sweep_sample_rate > kMaxSequenceSeconds) {
        return fmt::format("The head-unit sequence may last at most {} seconds", kMaxSequenceSeconds);
    }
    return std::nullopt;
}

}  // namespace zuno
