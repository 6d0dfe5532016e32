/*
 * Keeps at most one sweep operation active, checks requests against their limits and runs
 * measurement bodies on tracked threads. A new operation asks the current one to stop, then waits
 * until the worker gives up its slot through end or abandon; cancel waits in the same way.
 * Operation id and generation number together identify the slot's holder, so a late worker cannot
 * release a slot that has passed to another. The request checks return the first problem as text,
 * or nullopt when the request is within bounds.
 */
#include "measurement/sweep_lifecycle.h"

#include "audio/threading.h"
#include "base/command_error.h"

#include <cmath>

#include <fmt/format.h>

namespace zuno {

namespace {

constexpr const char* kPoisoned = "poisoned lock: another task failed inside";

}  // namespace

SweepLifecycle::SweepLifecycle(SweepTimings timings) : timings_(timings) {}

// The caller must hold mutex_, since poisoned_ is guarded by it.
void SweepLifecycle::check_poison() const {
    if (poisoned_) throw CommandError(kPoisoned);
}

// Takes the slot for a new operation. A current holder is marked as preempted and told to cancel;
// its slot stays occupied until its worker releases it, so two workers do not hold it at once.
SweepFlags SweepLifecycle::begin(const std::string& operation_id) {
    std::unique_lock lock(mutex_);
    check_poison();
    try {
        if (active_) {
            active_->preempted_by = operation_id;
            active_->cancel->store(true);
            generation_.fetch_add(1);
            const auto deadline = std::chrono::steady_clock::now() + timings_.stop_wait;
            // The wait releases mutex_, which lets the old worker enter end or abandon. On timeout
            // the slot stays with the old operation and its cancel flag stays set.
            if (!changed_.wait_until(lock, deadline, [&] { return !active_.has_value(); })) {
                throw CommandError("Previous sweep worker did not stop within 5 seconds");
            }
        }
        SweepFlags flags;
        // The flags are shared between the caller and active_, so cancel and request_continue
        // reach the worker, and the worker's copies stay valid after the slot is cleared.
        flags.cancel = std::make_shared<std::atomic<bool>>(false);
        flags.advance = std::make_shared<std::atomic<bool>>(false);
        // The slot and generation_ now hold the same number, and any later cancel or preemption
        // moves generation_ on. If the old run had 4, preempting it makes 5 and the new run gets
        // 6.
        flags.generation = generation_.fetch_add(1) + 1;
        active_ = Active{operation_id, flags.cancel, flags.advance, flags.generation};
        return flags;
    } catch (const CommandError&) {
        // A timeout is an ordinary refusal and leaves the object usable. Any other exception
        // poisons it: later begin, cancel and request_continue calls throw, and end answers
        // Cancelled.
        throw;
    } catch (...) {
        poisoned_ = true;
        throw;
    }
}

// Without an id this targets whichever operation is active; a different id or an empty slot
// returns false at once. True means the target has left the slot, not merely that it was asked to
// stop.
bool SweepLifecycle::cancel(const std::optional<std::string>& operation_id) {
    std::unique_lock lock(mutex_);
    check_poison();
    if (!active_ || (operation_id && *operation_id != active_->operation_id)) return false;
    // Copied because active_ can be cleared or taken by another operation during the wait; both
    // cases count as the target having stopped.
    const std::string target = active_->operation_id;
    active_->cancel->store(true);
    generation_.fetch_add(1);
    const auto deadline = std::chrono::steady_clock::now() + timings_.stop_wait;
    if (!changed_.wait_until(lock, deadline, [&] { return !active_ || active_->operation_id != target; })) {
        throw CommandError("Sweep worker did not stop within 5 seconds");
    }
    return true;
}

// Called by the worker when it finishes; the result tells it whether its outcome should be
// reported. A caller whose id or generation no longer matches the slot changes nothing and gets
// Cancelled.
SweepLifecycle::Ending SweepLifecycle::end(const std::string& operation_id, std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (poisoned_) return Ending::Cancelled;
    if (!active_ || active_->operation_id != operation_id || active_->generation != generation) {
        return Ending::Cancelled;
    }
    // Both values must be read before the reset, which destroys the slot's data.
    const bool cancelled = active_->cancel->load();
    const bool preempted = active_->preempted_by.has_value();
    active_.reset();
    changed_.notify_all();
    // Preemption also sets the cancel flag, so it has to be tested first or it would come out as
    // Cancelled.
    if (preempted) return Ending::Preempted;
    // A run issued generation 6 reports only while generation_ is still 6 and its flag is unset;
    // after a cancel generation_ is 7, although the slot itself still carried 6 and matched above.
    return generation_.load() == generation && !cancelled ? Ending::Report : Ending::Cancelled;
}

// Releases the slot without deciding an ending, and wakes callers waiting in begin or cancel. It
// does nothing if the slot has already passed on.
void SweepLifecycle::abandon(const std::string& operation_id, std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (!active_ || active_->operation_id != operation_id || active_->generation != generation) return;
    active_.reset();
    generation_.fetch_add(1);
    changed_.notify_all();
}

// Only sets the flag and returns; unlike cancel it does not wait for the worker to react.
bool SweepLifecycle::request_continue(const std::optional<std::string>& operation_id) {
    std::lock_guard lock(mutex_);
    check_poison();
    if (!active_ || (operation_id && *operation_id != active_->operation_id)) return false;
    active_->advance->store(true);
    return true;
}

std::optional<std::string> SweepLifecycle::active_operation() const {
    std::lock_guard lock(mutex_);
    if (!active_) return std::nullopt;
    return active_->operation_id;
}

// ---- request bounds ------------------------------------------------------------------

namespace {

// Builds a log-sweep signal from the request's values and leaves the limits to validate_signal, so
// sweep requests share one set of rules.
std::optional<std::string> check_sweep(double f1, double f2, std::uint64_t length) {
    SignalType sweep;
    sweep.kind = SignalType::Kind::LogSweep;
    sweep.start_freq = f1;
    sweep.end_freq = f2;
    sweep.length_samples = length;
    return validate_signal(sweep);
}

std::optional<std::string> check_level(double level) {
    if (!std::isfinite(level)) return "Signal level must be a finite number of dBFS";
    return std::nullopt;
}

std::optional<std::string> check_mics(const std::optional<MicSelection>& mics) {
    if (!mics) return std::nullopt;
    // Channels count from 0, so a highest index of kMaxInputChannel allows kMaxInputChannel + 1
    // entries.
    if (mics->mic_channels.size() > kMaxInputChannel + 1) {
        return fmt::format("micChannels may list at most {} channels", kMaxInputChannel + 1);
    }
    for (auto c : mics->mic_channels) {
        if (c > kMaxInputChannel) return fmt::format("micChannels must be input channels 0 to {}", kMaxInputChannel);
    }
    if (mics->loopback_channel && *mics->loopback_channel > kMaxInputChannel) {
        return fmt::format("loopbackChannel must be an input channel 0 to {}", kMaxInputChannel);
    }
    return std::nullopt;
}

std::optional<std::string> check_rate(std::uint32_t rate) {
    if (rate < kMinSweepRate || rate > kMaxSweepRate) {
        return fmt::format("sweepSampleRate must be between {} and {} Hz", kMinSweepRate, kMaxSweepRate);
    }
    return std::nullopt;
}

std::optional<std::string> check_count(std::uint32_t count) {
    if (count > kMaxSequenceCount) return fmt::format("count must be at most {}", kMaxSequenceCount);
    return std::nullopt;
}

// Returns the leftmost problem, so argument order decides which message is shown. The arguments
// are evaluated before the call, which means a check passed here must not depend on an earlier one
// having succeeded.
template <class... Checks>
std::optional<std::string> first(Checks... checks) {
    std::optional<std::string> out;
    ((out = out ? out : checks), ...);
    return out;
}

}  // namespace

// Averages of 0 are accepted, since the run treats 0 as one run.
std::optional<std::string> check_request(const SweepRequest& r) {
    return first(check_sweep(r.start_freq, r.end_freq, r.length_samples), check_level(r.level_dbfs),
                 r.averages > kMaxSweepAverages
                     ? std::optional<std::string>(fmt::format("averages must be at most {}", kMaxSweepAverages))
                     : std::nullopt,
                 check_mics(r.mics));
}

std::optional<std::string> check_request(const CaptureOnlyRequest& r) {
    std::optional<std::string> seconds;
    if (!std::isfinite(r.capture_seconds) || !(r.capture_seconds > 0.0) || r.capture_seconds > kMaxCaptureSeconds) {
        seconds = fmt::format("captureSeconds must be above 0 and at most {} seconds", kMaxCaptureSeconds);
    }
    return first(check_sweep(r.start_freq, r.end_freq, r.sweep_length_samples), check_rate(r.sweep_sample_rate),
                 seconds, check_mics(r.mics));
}

std::optional<std::string> check_request(const SweepSequenceRequest& r) {
    if (r.segment_start_freqs.size() > kMaxSweepSegments || r.segment_end_freqs.size() > kMaxSweepSegments ||
        r.segment_length_samples.size() > kMaxSweepSegments) {
        return fmt::format("A sweep sequence may list at most {} segments", kMaxSweepSegments);
    }
    // The three lists may differ in length, so the longest decides how many segments are checked.
    // The minimum of 1 makes empty lists go through one check with the default values.
    const std::size_t n = std::max(
        {r.segment_start_freqs.size(), r.segment_end_freqs.size(), r.segment_length_samples.size(), std::size_t{1}});
    for (std::size_t i = 0; i < n; ++i) {
        auto at = [i](const auto& list, auto fallback) {
            using T = std::decay_t<decltype(fallback)>;
            // A list that is too short repeats its first entry, and an empty one uses the
            // fallback. With starts 20 and 200 and a single end of 20000, the second segment is
            // checked as 200 to 20000.
            return i < list.size() ? static_cast<T>(list[i]) : (list.empty() ? fallback : static_cast<T>(list[0]));
        };
        if (auto e = check_sweep(at(r.segment_start_freqs, 20.0), at(r.segment_end_freqs, 20000.0),
                                 at(r.segment_length_samples, std::uint64_t{1}))) {
            return e;
        }
    }
    return first(check_level(r.level_dbfs), check_count(r.count), check_mics(r.mics));
}

std::optional<std::string> check_request(const OemSweepSequenceRequest& r) {
    std::optional<std::string> cycle;
    if (r.cycle_length_samples > kMaxCycleSamples) {
        cycle = fmt::format("cycleLengthSamples must be at most {}", kMaxCycleSamples);
    }
    std::optional<std::string> segments;
    if (r.reference_segments.size() > kMaxSweepSegments || r.subwoofer_segments.size() > kMaxSweepSegments) {
        segments =
            fmt::format("referenceSegments and subwooferSegments may list at most {} segments", kMaxSweepSegments);
    }
    std::optional<std::string> spares;
    if (r.spare_cycles && *r.spare_cycles > kMaxSpareCycles) {
        spares = fmt::format("spareCycles must be at most {}", kMaxSpareCycles);
    }
    auto problem = first(check_sweep(r.start_freq, r.end_freq, r.sweep_length_samples), check_rate(r.sweep_sample_rate),
                         cycle, check_count(r.count), segments, spares, check_mics(r.mics));
    // The length calculation below divides by the sample rate, so it must wait until the rate has
    // passed its check.
    if (problem) return problem;
    // Summed as doubles so that a large count plus spare cycles cannot wrap round. For example, 10
    // cycles and 2 spares of 96000 samples at 48000 Hz last 24 seconds.
    const double cycles = static_cast<double>(r.count) + static_cast<double>(r.spare_cycles.value_or(0));
    if (cycles * static_cast<double>(r.cycle_length_samples) / r.sweep_sample_rate > kMaxSequenceSeconds) {
        return fmt::format("The head-unit sequence may last at most {} seconds", kMaxSequenceSeconds);
    }
    return std::nullopt;
}

// ---- missing engine ----------------------------------------------------------

namespace {

// Stands in until a build carries the sweep engine.
class MissingSweepEngine : public SweepEngine {
public:
    static MeasurementOutcome missing() {
        return MeasurementOutcome::fail("Sweep measurement engine is not available in this build");
    }
    MeasurementOutcome run_sweep(const MeasurementRun&, const SweepRequest&) override { return missing(); }
    MeasurementOutcome run_capture_only(const MeasurementRun&, const CaptureOnlyRequest&) override { return missing(); }
    MeasurementOutcome run_sweep_sequence(const MeasurementRun&, const SweepSequenceRequest&) override {
        return missing();
    }
    MeasurementOutcome run_oem_sweep_sequence(const MeasurementRun&, const OemSweepSequenceRequest&) override {
        return missing();
    }
};

}  // namespace

// Gives callers a real engine object whose runs fail with a message, so they need no separate null
// case.
std::shared_ptr<SweepEngine> missing_sweep_engine() { return std::make_shared<MissingSweepEngine>(); }

// ---- measurement threads ------------------------------------------------------------

MeasurementThreads::~MeasurementThreads() { join_all(); }

// The caller must hold mutex_. Only threads that have set done are joined; setting it is their
// last step, so the join does not wait for a measurement.
void MeasurementThreads::reap_locked() {
    for (auto it = threads_.begin(); it != threads_.end();) {
        if (it->done->load()) {
            if (it->thread.joinable()) it->thread.join();
            it = threads_.erase(it);
        } else {
            ++it;
        }
    }
}

// Finished threads are collected on each spawn, which keeps the list from growing over many
// measurements.
void MeasurementThreads::spawn(const std::string& name, std::function<void()> body) {
    std::lock_guard lock(mutex_);
    reap_locked();
    // Shared with the thread because a detached thread can still set it after its entry is gone.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t([name, body = std::move(body), done] {
        set_current_thread_name(name);
        // An exception escaping a std::thread would end the program. Swallowing it here also makes
        // sure that done is set, so the entry can be reaped.
        try {
            body();
        } catch (...) {}
        done->store(true);
    });
    threads_.push_back({std::move(t), std::move(done)});
}

void MeasurementThreads::join_all() {
    std::vector<Entry> all;
    {
        // The entries are moved out and joined without the lock; a measurement that calls spawn or
        // running while it finishes would otherwise block on mutex_ while this thread waits for
        // it.
        std::lock_guard lock(mutex_);
        all.swap(threads_);
    }
    for (auto& e : all) {
        if (!e.thread.joinable()) continue;
        // A thread that joins itself gets a std::system_error, and destroying a std::thread that
        // is still joinable ends the program, so detaching is the way out.
        if (e.thread.get_id() == std::this_thread::get_id()) {
            e.thread.detach();  // the last owner of the state was the measurement itself
        } else {
            e.thread.join();
        }
    }
}

// Counts threads whose body has not finished; finished ones still waiting to be reaped are left
// out.
std::size_t MeasurementThreads::running() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& e : threads_) n += !e.done->load();
    return n;
}

}  // namespace zuno
