// The sweep engine as the sweep lifecycle drives it: each measurement kind
// runs on the application's locked capture manager and generator and hands
// back its record as JSON or its error text.

#include "measurement/sweep/sweep_engine.h"

#include "audio/manager.h"
#include "measurement/devices/capture_length_check.h"
#include "measurement/operations/sweep_lifecycle.h"
#include "signal/generator.h"

namespace zuno::sweep_engine {

namespace {

template <class T>
MeasurementOutcome outcome(const HostResult<T>& result) {
    if (!result) return MeasurementOutcome::fail(result.error());
    return MeasurementOutcome::ok(to_json(result.value()));
}

class LockedEngine : public SweepEngine {
public:
    MeasurementOutcome run_sweep(const MeasurementRun& run, const SweepRequest& r) override {
        auto ports = locked_ports(&run.capture, &run.generator);
        CaptureLengthCheck checked(*ports);
        return outcome(sweep_engine::run_sweep(run.app, checked, flag(run.cancel), run.operation_id, r));
    }
    MeasurementOutcome run_capture_only(const MeasurementRun& run, const CaptureOnlyRequest& r) override {
        auto ports = locked_ports(&run.capture, nullptr);
        return outcome(sweep_engine::run_capture_only(run.app, *ports, flag(run.cancel), run.operation_id, r));
    }
    MeasurementOutcome run_sweep_sequence(const MeasurementRun& run, const SweepSequenceRequest& r) override {
        auto ports = locked_ports(&run.capture, &run.generator);
        return outcome(
            sweep_engine::run_sweep_sequence(run.app, *ports, flag(run.cancel), advance(run), run.operation_id, r));
    }
    MeasurementOutcome run_oem_sweep_sequence(const MeasurementRun& run, const OemSweepSequenceRequest& r) override {
        auto ports = locked_ports(&run.capture, nullptr);
        return outcome(
            sweep_engine::run_oem_sweep_sequence(run.app, *ports, flag(run.cancel), advance(run), run.operation_id, r));
    }

private:
    // A run without a flag of its own gets one that nothing sets.
    const std::atomic<bool>& flag(const std::shared_ptr<std::atomic<bool>>& f) { return f ? *f : never_; }
    std::atomic<bool>& advance(const MeasurementRun& run) {
        if (run.advance) return *run.advance;
        spare_advance_.store(false);
        return spare_advance_;
    }

    std::atomic<bool> never_{false};
    std::atomic<bool> spare_advance_{false};
};

}  // namespace

std::shared_ptr<SweepEngine> make_engine() { return std::make_shared<LockedEngine>(); }

}  // namespace zuno::sweep_engine
