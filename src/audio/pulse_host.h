#pragma once

// The audio platform on libpulse (PulseAudio, or PipeWire through its Pulse
// server): its own threaded main loop and context, connected on first use and
// again after the server went away.
//
// Devices are named by their description (what the user sees); monitor
// sources are marked so that no automatic pick takes them. Streams are
// connected with PA_STREAM_DONT_MOVE, so a device that disappears fails its
// stream instead of moving it elsewhere, and with buffers of at least 20 ms.

#include "audio/host.h"

#include <chrono>
#include <memory>
#include <string>

namespace zuno {

struct PulseCore;

class PulseAudioHost : public AudioHost {
public:
    // `client_name` is what the server shows for this client; `timeout`
    // bounds every wait on the server; `loop_thread` names the thread that
    // runs its main loop (at most 15 characters).
    explicit PulseAudioHost(std::string client_name, std::chrono::milliseconds timeout = kDefaultTimeout,
                            std::string loop_thread = "pulse-loop");

    static constexpr std::chrono::milliseconds kDefaultTimeout{4000};
    ~PulseAudioHost() override;

    HostResult<std::vector<AudioDevice>> input_devices() override;
    HostResult<std::vector<AudioDevice>> output_devices() override;
    HostResult<std::optional<AudioDevice>> default_output_device() override;
    HostResult<StreamConfig> default_input_config(const AudioDevice& device) override;
    HostResult<StreamConfig> default_output_config(const AudioDevice& device) override;
    HostResult<std::unique_ptr<AudioStream>> build_input_stream(const AudioDevice& device, const StreamConfig& config,
                                                                InputBlockFn on_block, StreamErrorFn on_error) override;
    HostResult<std::unique_ptr<AudioStream>> build_output_stream(const AudioDevice& device, const StreamConfig& config,
                                                                 OutputBlockFn on_block,
                                                                 StreamErrorFn on_error) override;

private:
    HostResult<std::vector<AudioDevice>> devices(bool sources);
    HostResult<StreamConfig> config(const AudioDevice& device, bool source);

    std::shared_ptr<PulseCore> core_;
};

}  // namespace zuno
