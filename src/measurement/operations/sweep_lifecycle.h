#pragma once

// What surrounds an acoustic measurement: exactly one operation at a time,
// named by the front end's operation id; cancellation and pre-emption with
// bounded waits; the measurement threads; and the interface of the sweep
// engine that does the measuring.

#include "audio/manager.h"
#include "base/guarded.h"
#include "measurement/analysis/sweep_requests.h"
#include "shell/app_handle.h"
#include "shell/json.h"
#include "signal/generator.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zuno {

struct SweepTimings {
    // How long a new or cancelling request waits for the running operation to let go.
    std::chrono::milliseconds stop_wait{5000};
};

// What `begin` hands to the operation's thread.
struct SweepFlags {
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<std::atomic<bool>> advance;
    std::uint64_t generation = 0;
};

class SweepLifecycle {
public:
    explicit SweepLifecycle(SweepTimings timings = {});

    // Takes over the measurement hardware for `operation_id`: cancels the
    // active operation and waits for it to end. Throws CommandError
    // ("Previous sweep worker did not stop within 5 seconds", or the
    // poisoned-lock text).
    SweepFlags begin(const std::string& operation_id);
    // Cancels the active operation (any, or only the given id) and waits for
    // it to end; false when nothing matching was active. Throws CommandError.
    bool cancel(const std::optional<std::string>& operation_id);
    // How an operation ended, which decides its terminal event: its own
    // result; none when it was cancelled (its caller asked for that); an
    // error when another measurement took the hardware over meanwhile.
    enum class Ending { Report, Cancelled, Preempted };
    Ending end(const std::string& operation_id, std::uint64_t generation);
    // Ends the operation; true when its own terminal event may be emitted.
    bool finish(const std::string& operation_id, std::uint64_t generation) {
        return end(operation_id, generation) == Ending::Report;
    }
    // Drops an operation whose thread never started.
    void abandon(const std::string& operation_id, std::uint64_t generation);
    // Sets the advance flag of the active operation when the id matches (or
    // is absent); false when nothing was set. Throws CommandError when poisoned.
    bool request_continue(const std::optional<std::string>& operation_id);

    std::optional<std::string> active_operation() const;
    std::uint64_t generation() const { return generation_.load(); }

private:
    struct Active {
        std::string operation_id;
        std::shared_ptr<std::atomic<bool>> cancel;
        std::shared_ptr<std::atomic<bool>> advance;
        std::uint64_t generation = 0;
        std::optional<std::string> preempted_by;
    };
    void check_poison() const;

    SweepTimings timings_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Active> active_;
    bool poisoned_ = false;
    std::atomic<std::uint64_t> generation_{0};
};

// What the engine gets for one operation. The engine takes the generator and
// capture locks itself, for the steps that need them.
struct MeasurementRun {
    AppHandle& app;
    Guarded<SignalGenerator>& generator;
    Guarded<AudioManager>& capture;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<std::atomic<bool>> advance;  // the continue flag (sequences)
    std::string operation_id;
};

// The result object of a measurement, or its error text.
struct MeasurementOutcome {
    std::optional<Json> payload;
    std::string error;
    static MeasurementOutcome ok(Json payload) { return {std::move(payload), {}}; }
    static MeasurementOutcome fail(std::string error) { return {std::nullopt, std::move(error)}; }
};

// The terminal error of an operation that another measurement pre-empted.
inline constexpr const char* kPreemptedMessage = "Measurement was pre-empted by another measurement";

// The four kinds of measurement. The sweep engine implements them.
class SweepEngine {
public:
    virtual ~SweepEngine() = default;
    virtual MeasurementOutcome run_sweep(const MeasurementRun& run, const SweepRequest& request) = 0;
    virtual MeasurementOutcome run_capture_only(const MeasurementRun& run, const CaptureOnlyRequest& request) = 0;
    virtual MeasurementOutcome run_sweep_sequence(const MeasurementRun& run, const SweepSequenceRequest& request) = 0;
    virtual MeasurementOutcome run_oem_sweep_sequence(const MeasurementRun& run,
                                                      const OemSweepSequenceRequest& request) = 0;
};

// Stands in when no engine is given: every measurement ends with an error event.
std::shared_ptr<SweepEngine> missing_sweep_engine();

// The measurement threads of a state: joined when they have ended, and all
// of them when the state goes away.
class MeasurementThreads {
public:
    ~MeasurementThreads();
    // Starts a named thread; throws std::system_error when it cannot.
    void spawn(const std::string& name, std::function<void()> body);
    void join_all();
    std::size_t running() const;

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void reap_locked();

    mutable std::mutex mutex_;
    std::vector<Entry> threads_;
};

}  // namespace zuno
