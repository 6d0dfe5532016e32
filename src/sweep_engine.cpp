// The sweep engine as the sweep lifecycle drives it: each measurement kind
// runs on the application's locked capture manager and generator and hands
// back its record as JSON or its error text.

#include "sweep_engine.h"

#include "audio_manager.h"
#include "signal_generator.h"
#include "sweep_lifecycle.h"

namespace zuno::sweep_engine {

namespace {

// Folds a run's typed result into the one shape the lifecycle takes. to_json depends on T, so a
// new kind of record needs its own overload, reachable from the record's namespace or declared
// before this template.
template <class T>
MeasurementOutcome outcome(const HostResult<T>& result) {
    if (!result) return MeasurementOutcome::fail(result.error());
    return MeasurementOutcome::ok(to_json(result.value()));
}

// Without a selection the run gets an empty channel list; choosing a default is left to the run.
std::vector<std::uint32_t> mic_channels(const std::optional<MicSelection>& mics) {
    return mics ? mics->mic_channels : std::vector<std::uint32_t>{};
}

std::optional<std::uint32_t> loopback_channel(const std::optional<MicSelection>& mics) {
    return mics ? mics->loopback_channel : std::nullopt;
}

// Adapter between the lifecycle's requests and the free run functions. Each override copies the
// request into that run's parameter struct field by field, so a field added to a request has no
// effect until it is copied here too.
class LockedEngine : public SweepEngine {
public:
    MeasurementOutcome run_sweep(const MeasurementRun& run, const SweepRequest& r) override {
        SweepParams p;
        p.operation_id = run.operation_id;
        p.output_device = r.output_device;
        p.input_device = r.input_device;
        p.start_freq = r.start_freq;
        p.end_freq = r.end_freq;
        p.length_samples = r.length_samples;
        p.level_dbfs = r.level_dbfs;
        p.averages = r.averages;
        p.mic_channels = mic_channels(r.mics);
        p.loopback_channel = loopback_channel(r.mics);
        // Measures through both devices: the run plays the sweep and records it. The ports object
        // is a local because the run borrows it by reference and must finish before it goes away.
        auto ports = locked_ports(&run.capture, &run.generator);
        // The qualification is needed: inside the class, plain run_sweep would find this member,
        // which hides the free function of the same name. The same holds for the other three
        // overrides.
        return outcome(sweep_engine::run_sweep(run.app, *ports, flag(run.cancel), p));
    }

    MeasurementOutcome run_capture_only(const MeasurementRun& run, const CaptureOnlyRequest& r) override {
        CaptureOnlyParams p;
        p.operation_id = run.operation_id;
        p.input_device = r.input_device;
        p.start_freq = r.start_freq;
        p.end_freq = r.end_freq;
        p.sweep_length_samples = r.sweep_length_samples;
        p.sweep_sample_rate = r.sweep_sample_rate;
        p.capture_seconds = r.capture_seconds;
        p.mic_channels = mic_channels(r.mics);
        // The null generator tells the ports that this run plays nothing itself. For the same
        // reason only the microphone channels are taken from the selection, not its loopback
        // channel.
        auto ports = locked_ports(&run.capture, nullptr);
        return outcome(sweep_engine::run_capture_only(run.app, *ports, flag(run.cancel), p));
    }

    MeasurementOutcome run_sweep_sequence(const MeasurementRun& run, const SweepSequenceRequest& r) override {
        SequenceParams p;
        p.operation_id = run.operation_id;
        p.output_device = r.output_device;
        p.input_device = r.input_device;
        p.start_freqs = r.segment_start_freqs;
        p.end_freqs = r.segment_end_freqs;
        p.lengths = r.segment_length_samples;
        p.level_dbfs = r.level_dbfs;
        p.mic_channels = mic_channels(r.mics);
        p.loopback_channel = loopback_channel(r.mics);
        p.count = r.count;
        auto ports = locked_ports(&run.capture, &run.generator);
        // Sequences take a second flag besides cancel. It is passed as non-const, so the run can
        // write to it as well as read it.
        return outcome(sweep_engine::run_sweep_sequence(run.app, *ports, flag(run.cancel), advance(run), p));
    }

    MeasurementOutcome run_oem_sweep_sequence(const MeasurementRun& run, const OemSweepSequenceRequest& r) override {
        OemSequenceParams p;
        p.operation_id = run.operation_id;
        p.input_device = r.input_device;
        p.start_freq = r.start_freq;
        p.end_freq = r.end_freq;
        p.sweep_length_samples = r.sweep_length_samples;
        p.sweep_sample_rate = r.sweep_sample_rate;
        p.cycle_length_samples = r.cycle_length_samples;
        p.count = r.count;
        p.reference_segments = r.reference_segments;
        p.subwoofer_segments = r.subwoofer_segments;
        p.mic_channels = mic_channels(r.mics);
        p.spare_cycles = r.spare_cycles;
        auto ports = locked_ports(&run.capture, nullptr);
        return outcome(sweep_engine::run_oem_sweep_sequence(run.app, *ports, flag(run.cancel), advance(run), p));
    }

private:
    // A run without a flag of its own gets one that nothing sets.
    const std::atomic<bool>& flag(const std::shared_ptr<std::atomic<bool>>& f) { return f ? *f : never_; }
    // Falls back to a flag owned by the engine when the run brings none. The engine outlives
    // single runs, so the flag is cleared first; otherwise a value left by an earlier run would be
    // seen by this one.
    std::atomic<bool>& advance(const MeasurementRun& run) {
        if (run.advance) return *run.advance;
        spare_advance_.store(false);
        return spare_advance_;
    }

    // Needs no clearing between runs, unlike the spare advance flag, because flag() hands it out
    // as const.
    std::atomic<bool> never_{false};
    std::atomic<bool> spare_advance_{false};
};

// Registers a factory while static objects are initialised; the engine itself is built when that
// factory is called.
const SweepEngineRegistrar kRegistrar([] { return std::make_shared<LockedEngine>(); });

}  // namespace

}  // namespace zuno::sweep_engine
