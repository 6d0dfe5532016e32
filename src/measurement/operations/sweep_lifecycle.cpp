/*
 * Hands a single active slot from one measurement to the next and keeps the threads that run them.
 * begin fills the slot and returns flags; a later begin or cancel sets the cancel flag, raises the
 * generation and sleeps on the condition variable until end or abandon empties the slot. Both of
 * those need the id and generation that begin gave out. The slot is guarded by the mutex, while
 * the flags are atomics that a worker can read without it.
 */
#include "measurement/operations/sweep_lifecycle.h"

#include "audio/threading.h"
#include "base/command_error.h"

#include <cmath>

#include <fmt/format.h>

namespace zuno {

namespace {

constexpr const char* kPoisoned = "poisoned lock: another task failed inside";

}  // namespace

SweepLifecycle::SweepLifecycle(SweepTimings timings) : timings_(timings) {}

void SweepLifecycle::check_poison() const {
    if (poisoned_) throw CommandError(kPoisoned);
}

SweepFlags SweepLifecycle::begin(const std::string& operation_id) {
    std::unique_lock lock(mutex_);
    check_poison();
    try {
        if (active_) {
            // Recorded before the wait, because the old operation calls end during it and must
            // learn that it was pre-empted, not merely cancelled.
            active_->preempted_by = operation_id;
            active_->cancel->store(true);
            generation_.fetch_add(1);
            const auto deadline = std::chrono::steady_clock::now() + timings_.stop_wait;
            // The wait releases the mutex, which lets end get in and clear the slot. After a
            // timeout the old operation stays active with its cancel flag still set.
            if (!changed_.wait_until(lock, deadline, [&] { return !active_.has_value(); })) {
                throw CommandError("Previous sweep worker did not stop within 5 seconds");
            }
        }
        SweepFlags flags;
        flags.cancel = std::make_shared<std::atomic<bool>>(false);
        flags.advance = std::make_shared<std::atomic<bool>>(false);
        // fetch_add returns the old value, hence the + 1. From 0, the first operation gets 1; a
        // second one that pre-empts it raises the counter to 2 and then takes 3.
        flags.generation = generation_.fetch_add(1) + 1;
        active_ = Active{operation_id, flags.cancel, flags.advance, flags.generation};
        return flags;
    } catch (const CommandError&) {
        // A timeout is an ordinary failure and leaves the lifecycle usable. Any other exception
        // poisons it, after which begin, cancel and request_continue throw.
        throw;
    } catch (...) {
        poisoned_ = true;
        throw;
    }
}

bool SweepLifecycle::cancel(const std::optional<std::string>& operation_id) {
    std::unique_lock lock(mutex_);
    check_poison();
    if (!active_ || (operation_id && *operation_id != active_->operation_id)) return false;
    // Copied because the slot may be emptied or refilled while the wait below has the mutex
    // released.
    const std::string target = active_->operation_id;
    active_->cancel->store(true);
    generation_.fetch_add(1);
    const auto deadline = std::chrono::steady_clock::now() + timings_.stop_wait;
    // A different id also counts as stopped, since a new operation may claim the slot before this
    // thread wakes.
    if (!changed_.wait_until(lock, deadline, [&] { return !active_ || active_->operation_id != target; })) {
        throw CommandError("Sweep worker did not stop within 5 seconds");
    }
    return true;
}

SweepLifecycle::Ending SweepLifecycle::end(const std::string& operation_id, std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (poisoned_) return Ending::Cancelled;
    // The generation is compared too, so a late call from an earlier run with a reused id cannot
    // clear its successor.
    if (!active_ || active_->operation_id != operation_id || active_->generation != generation) {
        return Ending::Cancelled;
    }
    // Both facts are read before the reset destroys them.
    const bool cancelled = active_->cancel->load();
    const bool preempted = active_->preempted_by.has_value();
    active_.reset();
    changed_.notify_all();
    if (preempted) return Ending::Preempted;
    // An operation begun as generation 4 reports only if the counter is still 4 and its flag is
    // clear; a cancel would have moved it to 5.
    return generation_.load() == generation && !cancelled ? Ending::Report : Ending::Cancelled;
}

// Does nothing when the slot no longer belongs to this id and generation; otherwise it wakes
// waiters just as end does.
void SweepLifecycle::abandon(const std::string& operation_id, std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (!active_ || active_->operation_id != operation_id || active_->generation != generation) return;
    active_.reset();
    generation_.fetch_add(1);
    changed_.notify_all();
}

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

std::shared_ptr<SweepEngine> missing_sweep_engine() { return std::make_shared<MissingSweepEngine>(); }

// ---- measurement threads ------------------------------------------------------------

MeasurementThreads::~MeasurementThreads() { join_all(); }

// The caller must hold mutex_. Joining here is brief, because done is set as the thread's last
// step.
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

void MeasurementThreads::spawn(const std::string& name, std::function<void()> body) {
    std::lock_guard lock(mutex_);
    reap_locked();
    // Shared by the thread and its entry, so the thread can still set it after the entry is gone.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t([name, body = std::move(body), done] {
        set_current_thread_name(name);
        try {
            // An exception leaving a thread function would terminate the process, so it stops here
            // and done is still set.
            body();
        } catch (...) {}
        done->store(true);
    });
    threads_.push_back({std::move(t), std::move(done)});
}

void MeasurementThreads::join_all() {
    std::vector<Entry> all;
    {
        std::lock_guard lock(mutex_);
        // The entries are taken out under the lock and joined without it, so a body that calls
        // running or spawn while finishing cannot deadlock with this wait.
        all.swap(threads_);
    }
    for (auto& e : all) {
        if (!e.thread.joinable()) continue;
        if (e.thread.get_id() == std::this_thread::get_id()) {
            e.thread.detach();  // the last owner of the state was the measurement itself
        } else {
            e.thread.join();
        }
    }
}

std::size_t MeasurementThreads::running() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    // Adds 1 for an unfinished thread and 0 for one that has ended but is not yet reaped.
    for (const auto& e : threads_) n += !e.done->load();
    return n;
}

}  // namespace zuno
