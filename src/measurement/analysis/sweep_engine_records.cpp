/*
 * Converts measurement records to JSON by overloads that nest: a sequence converts its sweeps, a
 * sweep its channels, and both sweeps and channels their distortion data. Absent optional values
 * leave their key out rather than writing null, so a reader must test for the key.
 */
#include "measurement/analysis/sweep_engine_records.h"

namespace zuno::sweep_engine {

Json to_json(const ThdData& t) {
    Json j = Json::object();
    j["frequencies"] = t.frequencies;
    j["thd_percent"] = t.thd_percent;
    j["h2_percent"] = t.h2_percent;
    j["h3_percent"] = t.h3_percent;
    j["h4_percent"] = t.h4_percent;
    j["h5_percent"] = t.h5_percent;
    j["fundamental_db"] = t.fundamental_db;
    j["noise_thd_percent"] = t.noise_thd_percent;
    return j;
}

Json to_json(const ChannelResult& c) {
    Json j = Json::object();
    j["impulse_response"] = c.impulse_response;
    j["frequencies"] = c.frequencies;
    j["magnitude"] = c.magnitude;
    j["phase"] = c.phase;
    if (c.thd) j["thd"] = to_json(*c.thd);
    return j;
}

Json to_json(const SweepResult& r) {
    Json j = Json::object();
    j["impulse_response"] = r.impulse_response;
    j["frequencies"] = r.frequencies;
    j["magnitude"] = r.magnitude;
    j["phase"] = r.phase;
    j["sample_rate"] = r.sample_rate;
    j["bin_count"] = r.bin_count;
    // A sweep without per-channel results has no channels key at all, not an empty array.
    if (!r.channels.empty()) {
        Json list = Json::array();
        for (const auto& c : r.channels) list.push_back(to_json(c));
        j["channels"] = std::move(list);
    }
    if (r.loopback_impulse) j["loopback_impulse"] = *r.loopback_impulse;
    if (r.thd) j["thd"] = to_json(*r.thd);
    if (r.coherence) j["coherence"] = *r.coherence;
    return j;
}

Json to_json(const SweepSequenceResult& r) {
    Json j = Json::object();
    // Unlike channels, segments is written even when empty, so readers can rely on the key.
    Json list = Json::array();
    for (const auto& s : r.segments) list.push_back(to_json(s));
    j["segments"] = std::move(list);
    j["sample_rate"] = r.sample_rate;
    j["segment_starts"] = r.segment_starts;
    return j;
}

Json to_json(const SweepProgress& p) {
    Json j = Json::object();
    j["stage"] = p.stage;
    j["progress"] = p.progress;
    // The two time keys are camelCase, unlike the snake_case keys of the other records; readers
    // depend on the exact spelling.
    if (p.elapsed_s) j["elapsedS"] = *p.elapsed_s;
    if (p.duration_s) j["durationS"] = *p.duration_s;
    return j;
}

}  // namespace zuno::sweep_engine
