/*
 * Turns a run's progress and segment callbacks into window events; both go through one helper that
 * wraps the payload with the operation id and swallows standard exceptions from sending.
 */
#include "measurement/sweep/sweep_events.h"

#include <exception>
#include <utility>

namespace zuno::sweep_engine {

namespace {

void emit(AppHandle& app, const char* event, const std::string& operation_id, Json payload) {
    Json envelope = Json::object();
    envelope["operationId"] = operation_id;
    envelope["payload"] = std::move(payload);
    try {
        app.emit_all(event, envelope);
    } catch (const std::exception&) {}
}

}  // namespace

SweepReporter events_reporter(AppHandle& app, std::string operation_id) {
    SweepReporter reporter;
    // The operation id is copied into the callback but app is held by reference, so it must
    // outlive the reporter.
    reporter.progress = [&app, operation_id](const SweepProgress& progress) {
        emit(app, "sweep-progress", operation_id, to_json(progress));
    };
    reporter.segment = [&app, operation_id](std::size_t index, std::size_t total) {
        emit(app, "sweep-segment", operation_id, Json{{"index", index}, {"total", total}});
    };
    return reporter;
}

}  // namespace zuno::sweep_engine
