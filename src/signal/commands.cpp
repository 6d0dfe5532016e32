// The five signal-generator commands and the construction of the signal
// state at start-up.

#include "audio/command_support.h"
#include "audio/pulse_host.h"
#include "audio/state.h"
#include "shell/command_registry.h"
#include "shell/logging.h"
#include "signal/install.h"
#include "signal/state.h"

namespace zuno {

namespace {

std::shared_ptr<spdlog::logger> command_log() { return logging::get("app_lib::signal_commands"); }

// The generator asks its host for the devices on the calling thread; a failure there becomes a
// CommandError with the host's text. An empty list is a valid answer.
OrderedJson list_audio_output_devices(CommandContext& ctx) {
    command_log()->info("[CMD] list_audio_output_devices");
    auto state = ctx.state<SignalState>();
    auto devices = state->generator().with([](SignalGenerator& g) { return g.list_output_devices(); });
    if (!devices) throw CommandError(devices.error());
    OrderedJson out = OrderedJson::array();
    for (const auto& d : *devices) out.push_back(to_json(d));
    return out;
}

Json start_signal_generator(CommandContext& ctx) {
    const auto device = ctx.args().optional<std::string>("deviceName");
    const Json raw_signal = ctx.args().required<Json>("signalType");
    SignalType signal;
    // A malformed signal is reported as a bad signalType argument before the generator is touched,
    // so what is playing goes on.
    try {
        signal = signal_type_from_json(raw_signal);
    } catch (const std::invalid_argument& e) {
        ctx.args().fail_invalid("signalType", e.what());
    }
    const double level = ctx.args().required<double>("levelDbfs");
    command_log()->info("[CMD] start_signal_generator device={} signal={} level={} dBFS", value_or_none(device),
                        describe(signal), level);
    auto state = ctx.state<SignalState>();
    auto rate = state->generator().with([&](SignalGenerator& g) { return g.start(device, signal, level); });
    if (!rate) throw CommandError(rate.error());
    // Reached only after a confirmed start. The owner recorded here decides which window's closing
    // stops the signal in release_step.
    state->set_owner(ctx.caller());
    return *rate;
}

// Stopping waits for the generator thread to let silence reach the device, so the wait is handed
// to a blocking worker together with the reply. The closure holds the state by shared pointer and
// does not refer to ctx, which need not outlive this call.
void stop_signal_generator(CommandContext& ctx, Reply reply) {
    command_log()->info("[CMD] stop_signal_generator");
    auto state = ctx.state<SignalState>();
    answer_from_blocking_worker(ctx.app(), std::move(reply), "Signal stop task failed: ", [state]() -> Json {
        auto stopped = state->generator().with([](SignalGenerator& g) { return g.stop_confirmed(); });
        if (!stopped) throw CommandError(stopped.error());
        // Cleared only once silence is confirmed: after a failed stop the owner stays, and the
        // closing of its window can still stop the signal.
        state->set_owner(std::nullopt);
        return nullptr;
    });
}

Json set_signal_level(CommandContext& ctx) {
    const double level = ctx.args().required<double>("levelDbfs");
    command_log()->info("[CMD] set_signal_level level={} dBFS", level);
    auto state = ctx.state<SignalState>();
    // Only a level that is not finite is refused; 6 dBFS is accepted and plays at 0.
    const bool accepted = state->generator().with([&](SignalGenerator& g) { return g.set_level(level); });
    if (!accepted) throw CommandError("Signal level must be a finite number of dBFS");
    return nullptr;
}

// Reads the generator's flag, which a started sweep sequence also sets and a stream error clears.
Json is_signal_active(CommandContext& ctx) {
    auto state = ctx.state<SignalState>();
    return state->generator().with([](SignalGenerator& g) { return g.active(); });
}

// The argument texts repeat the names and kinds the handlers read from ctx.args(), so both must
// change together.
void register_commands(CommandRegistry& registry) {
    registry.add_ordered({"list_audio_output_devices", CommandMode::Inline}, list_audio_output_devices);
    registry.add(
        {"start_signal_generator", CommandMode::Inline, "deviceName:string? signalType:object levelDbfs:number"},
        json_body<start_signal_generator>());
    registry.add_async({"stop_signal_generator", CommandMode::Task}, stop_signal_generator);
    registry.add({"set_signal_level", CommandMode::Inline, "levelDbfs:number"}, json_body<set_signal_level>());
    registry.add({"is_signal_active", CommandMode::Inline}, json_body<is_signal_active>());
}

// A closed window's stand-alone signal stops with it. A sweep that took the
// generator over since then belongs to the measurement, not to the window.
ReleaseStep release_step() {
    return ReleaseStep{ReleaseOrder::Audio, "stand-alone signal", [](AppHandle& app, const WindowRef& window) {
                           auto state = app.states().try_get<SignalState>();
                           // try_get gives null when no signal state is registered, and the window
                           // then closes without an error from this step.
                           if (!state || !state->take_owner(window)) return;
                           if (auto audio = app.states().try_get<AudioState>(); audio && audio->measurement_running()) {
                               return;
                           }
                           command_log()->info("[CMD] stand-alone signal stopped — window {} closed", window.label);
                           auto stopped =
                               state->generator().with([](SignalGenerator& g) { return g.stop_confirmed(); });
                           // The thrown text tells the code running the release steps why the
                           // signal may still sound.
                           if (!stopped) throw std::runtime_error(stopped.error());
                       }};
}

}  // namespace

void install_signal_commands(CommandRegistry& commands, ReleaseSteps& release) {
    register_commands(commands);
    release.add(release_step());
}

// The SignalGenerator constructor starts its thread here, but the generator opens an output stream
// only on a start.
std::shared_ptr<SignalState> create_signal_state(AppHandle&) {
    return std::make_shared<SignalState>(SignalGenerator(
        std::make_shared<PulseAudioHost>("Zuno signal", PulseAudioHost::kDefaultTimeout, "pulse-signal")));
}

}  // namespace zuno
