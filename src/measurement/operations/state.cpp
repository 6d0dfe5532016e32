/*
 * Builds the measurement state and tears it down, cancelling before joining so that a running
 * measurement sees its cancel flag before the wait for its thread begins.
 */
#include "measurement/operations/state.h"

namespace zuno {

MeasurementState::MeasurementState(std::shared_ptr<SweepEngine> engine, SweepTimings timings)
    : lifecycle_(std::make_shared<SweepLifecycle>(timings)),
      engine_(engine ? std::move(engine) : missing_sweep_engine()) {}

MeasurementState::~MeasurementState() {
    try {
        (void)lifecycle_->cancel(std::nullopt);
    } catch (const std::exception&) {}
    // Unlike the cancel above, this wait has no time limit.
    threads_.join_all();
}

std::shared_ptr<MeasurementState> create_measurement_state(AppHandle&, std::shared_ptr<SweepEngine> engine) {
    return std::make_shared<MeasurementState>(std::move(engine));
}

}  // namespace zuno
