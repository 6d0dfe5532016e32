#pragma once

// The host's test-signal player. Its worker thread "signal-generator" alone
// opens output devices and runs the output stream; callers send commands and
// wait for answers with time-outs. One mono signal is rendered into every
// channel of the output.

#include "audio/host.h"
#include "audio/threading.h"
#include "shell/json.h"
#include "signal/sample_generators.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace zuno {

struct SignalTimings {
    std::chrono::milliseconds start_answer{5000};
    std::chrono::milliseconds stop_answer{5000};
    std::chrono::milliseconds stop_grace{150};
};

// One entry of `list_audio_output_devices`.
struct OutputDeviceInfo {
    std::string name;
    std::string id;
};
OrderedJson to_json(const OutputDeviceInfo& info);

// A sequence of sweep segments released by the sweep engine.
struct SweepSequenceSpec {
    std::vector<double> start_freqs;
    std::vector<double> end_freqs;
    std::vector<std::uint64_t> lengths;  // output samples, not rescaled
    std::shared_ptr<SweepSequenceState> state;
};
using GenSpec = std::variant<SignalType, SweepSequenceSpec>;

// Messages to the generator thread.
struct SignalCmdStart {
    std::optional<std::string> device;
    GenSpec spec;
    double level_dbfs = 0.0;
};
using StopAck = ReplySlot<std::optional<std::string>>;  // nullopt: silent, else the failure
struct SignalCmdStop {
    std::shared_ptr<StopAck> ack;  // none: nobody waits
};
struct SignalCmdSetLevel {
    double dbfs = 0.0;
};
struct SignalCmdShutdown {};
using SignalCmd = std::variant<SignalCmdStart, SignalCmdStop, SignalCmdSetLevel, SignalCmdShutdown>;
// The started stream's sample rate, or the failure text.
using SignalResp = std::variant<std::uint32_t, std::string>;

// The device marker that asks for the amplifier's own USB audio output.
inline constexpr const char* kZunoOutputMarker = "__zuno__";

// The level actually played: not-a-number and infinities are refused, and
// anything above 0 dBFS is played at 0 dBFS.
HostResult<double> checked_level_dbfs(double level_dbfs);

class SignalGenerator {
public:
    // Spawns "signal-generator"; the process stops when it cannot.
    explicit SignalGenerator(std::shared_ptr<AudioHost> host, SignalTimings timings = {});
    ~SignalGenerator();
    SignalGenerator(SignalGenerator&&) noexcept;
    SignalGenerator& operator=(SignalGenerator&&) = delete;

    // Stops whatever plays (confirmed), then plays the signal. Returns the
    // output's sample rate. Invalid signals and levels are refused first.
    HostResult<std::uint32_t> start(const std::optional<std::string>& device, const SignalType& signal,
                                    double level_dbfs);
    HostResult<std::uint32_t> start_sequence(const std::optional<std::string>& device, std::vector<double> start_freqs,
                                             std::vector<double> end_freqs, std::vector<std::uint64_t> lengths,
                                             std::shared_ptr<SweepSequenceState> state, double level_dbfs);
    // Stops and waits until the thread confirmed silence.
    HostStatus stop_confirmed();
    // Stops without waiting.
    void stop();
    // Changes the level of the playing signal (clamped to 0 dBFS); false when
    // the level is not a finite number.
    bool set_level(double level_dbfs);

    HostResult<std::vector<OutputDeviceInfo>> list_output_devices() const;

    bool active() const;
    std::uint32_t sample_rate() const;

    struct Core;

private:
    HostResult<std::uint32_t> send_start(SignalCmdStart cmd);
    HostResult<std::uint32_t> await_started();

    std::shared_ptr<Core> core_;
    std::thread thread_;
};

}  // namespace zuno
