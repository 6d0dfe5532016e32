// The six audio commands, the audio step of a window's release, and the
// construction of the audio state at start-up.

#include "audio/command_support.h"
#include "audio/install.h"
#include "audio/pulse_host.h"
#include "audio/state.h"
#include "shell/command_registry.h"
#include "shell/logging.h"
#include "shell/window_release.h"

namespace zuno {

namespace {

std::shared_ptr<spdlog::logger> command_log() { return logging::get("app_lib::audio_commands"); }

// Enumerates through the host alone, without entering the manager, so listing doesn't depend on a
// running capture. An enumeration failure becomes the command's error text. The ordered Json type
// keeps each device's fields in the order `to_json` writes them: name, id, channels.
OrderedJson list_audio_devices(CommandContext& ctx) {
    command_log()->info("[CMD] list_audio_devices");
    auto state = ctx.state<AudioState>();
    auto devices = list_input_devices(*state->host());
    if (!devices) throw CommandError(devices.error());
    OrderedJson out = OrderedJson::array();
    for (const auto& d : *devices) out.push_back(to_json(d));
    return out;
}

// Without a `deviceName` the manager picks the device itself. A start while capture already runs
// on the same device, or without a name, succeeds at once, so several windows can share one
// stream.
Json start_audio_capture(CommandContext& ctx) {
    const auto device = ctx.args().optional<std::string>("deviceName");
    command_log()->info("[CMD] start_audio_capture device={} window={}", value_or_none(device), ctx.window());
    auto state = ctx.state<AudioState>();
    auto started = state->manager().with([&](AudioManager& m) { return m.start(device); });
    if (!started) throw CommandError(started.error());
    // Registered only after the start succeeded: a failed start has thrown above, so that window
    // never counts as an owner that `stop_audio_capture` would have to wait for.
    state->add_owner(ctx.caller());
    return nullptr;
}

Json stop_audio_capture(CommandContext& ctx) {
    auto state = ctx.state<AudioState>();
    const bool last = state->remove_owner(ctx.caller());
    command_log()->info("[CMD] stop_audio_capture window={} last={}", ctx.window(), last);
    // Other owners remain, so the stream keeps running. With windows A and B both started, A's
    // stop gives last=false and returns here; B's later stop gives last=true and goes on to end
    // the capture.
    if (!last) return nullptr;
    // The measurement check and the stop share one `with` call. A running measurement keeps the
    // capture alive even though no window owns it any more.
    state->manager().with([&](AudioManager& m) {
        if (state->measurement_running()) {
            if (m.active()) command_log()->info("[CMD] audio capture kept for the running measurement");
            return;
        }
        m.stop();
    });
    return nullptr;
}

Json is_audio_active(CommandContext& ctx) {
    auto state = ctx.state<AudioState>();
    return state->manager().with([](AudioManager& m) { return m.active(); });
}

Json set_audio_fft_enabled(CommandContext& ctx) {
    const bool enabled = ctx.args().required<bool>("enabled");
    command_log()->info("[CMD] set_audio_fft_enabled enabled={} window={}", enabled, ctx.window());
    auto state = ctx.state<AudioState>();
    const bool any = state->set_fft_interest(ctx.caller(), enabled);
    // The manager gets the combined result from `set_fft_interest`, not this caller's own flag, so
    // one window switching off doesn't by itself decide for the others. The returned bool only
    // tells whether the command was queued and is ignored.
    state->manager().with([&](AudioManager& m) { (void)m.set_fft_enabled(any); });
    return nullptr;
}

Json get_audio_sample_rate(CommandContext& ctx) {
    auto state = ctx.state<AudioState>();
    return state->manager().with([](AudioManager& m) { return m.sample_rate(); });
}

void register_commands(CommandRegistry& registry) {
    registry.add_ordered({"list_audio_devices", CommandMode::Inline}, list_audio_devices);
    registry.add({"start_audio_capture", CommandMode::Inline, "deviceName:string?"}, json_body<start_audio_capture>());
    registry.add({"stop_audio_capture", CommandMode::Inline}, json_body<stop_audio_capture>());
    registry.add({"is_audio_active", CommandMode::Inline}, json_body<is_audio_active>());
    registry.add({"set_audio_fft_enabled", CommandMode::Inline, "enabled:boolean"}, json_body<set_audio_fft_enabled>());
    registry.add({"get_audio_sample_rate", CommandMode::Inline}, json_body<get_audio_sample_rate>());
}

// The audio step of a window's release (the window lifecycle runs it on a
// blocking worker: stopping capture waits for the capture thread).
ReleaseStep release_step() {
    return ReleaseStep{ReleaseOrder::Audio, "audio interest", [](AppHandle& app, const WindowRef& window) {
                           // `try_get` yields null when no audio state is registered; then the
                           // window has nothing to release and the step does nothing.
                           if (auto state = app.states().try_get<AudioState>()) {
                               state->release_owner(window);
                           }
                       }};
}

}  // namespace

void install_audio_commands(CommandRegistry& commands, ReleaseSteps& release) {
    register_commands(commands);
    release.add(release_step());
}

// Constructing the manager already starts its capture thread, which then waits for commands. No
// device is opened until the first start.
std::shared_ptr<AudioState> create_audio_state(AppHandle& app) {
    return std::make_shared<AudioState>(AudioManager(
        app, std::make_shared<PulseAudioHost>("Zuno capture", PulseAudioHost::kDefaultTimeout, "pulse-capture")));
}

}  // namespace zuno
