#pragma once

#include "measurement/operations/sweep_lifecycle.h"
#include "shell/app_handle.h"

#include <memory>

namespace zuno {

// The sweep lifecycle with the engine that runs measurements and their threads.
class MeasurementState {
public:
    explicit MeasurementState(std::shared_ptr<SweepEngine> engine, SweepTimings timings = {});
    // Cancels a running measurement and waits for its thread.
    ~MeasurementState();

    const std::shared_ptr<SweepLifecycle>& lifecycle() const { return lifecycle_; }
    SweepEngine& engine() { return *engine_; }
    MeasurementThreads& threads() { return threads_; }

private:
    std::shared_ptr<SweepLifecycle> lifecycle_;
    std::shared_ptr<SweepEngine> engine_;
    MeasurementThreads threads_;
};

// Creates the measurement state with a fresh sweep lifecycle.
std::shared_ptr<MeasurementState> create_measurement_state(AppHandle& app, std::shared_ptr<SweepEngine> engine);

}  // namespace zuno
