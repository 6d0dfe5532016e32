/*
 * Binds the sweep engine and lifecycle to the signal state: construction replaces a null engine
 * with missing_sweep_engine(), and destruction cancels the lifecycle before joining the threads.
 */
#include "signal/state.h"

namespace zuno {

SignalState::SignalState(SignalGenerator generator, std::shared_ptr<SweepEngine> engine, SweepTimings timings)
    : generator_(std::move(generator)),
      lifecycle_(std::make_shared<SweepLifecycle>(timings)),
      engine_(engine ? std::move(engine) : missing_sweep_engine()) {}

SignalState::~SignalState() {
    try {
        (void)lifecycle_->cancel(std::nullopt);
    } catch (const std::exception&) {
    }
    threads_.join_all();
}

}  // namespace zuno
