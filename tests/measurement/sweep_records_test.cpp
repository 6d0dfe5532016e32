// JSON text of the sweep records and events, compared as golden strings.

#include "measurement/analysis/sweep_engine_records.h"
#include "measurement/sweep/sweep_events.h"
#include "support/fake_app.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace zuno::sweep_engine {
namespace {

// The golden text pins the number forms as well as the keys: doubles keep a decimal point, so 0
// becomes 0.0, while bin_count and sample_rate stay integers. NAN has no JSON form and comes out
// as null. The optional lists left unset here add no key at all, instead of a null.
TEST(SweepRecords, MinimalResultHasExactlySixSortedKeys) {
    SweepResult r;
    r.impulse_response = {0.5, -0.25};
    r.frequencies = {0, 24000};
    r.magnitude = {-6.0, NAN};
    r.phase = {0, 3.25};
    r.sample_rate = 48000;
    r.bin_count = 2;
    EXPECT_EQ(to_json(r).dump(),
              R"({"bin_count":2,"frequencies":[0.0,24000.0],"impulse_response":[0.5,-0.25],"magnitude":[-6.0,null],)"
              R"("phase":[0.0,3.25],"sample_rate":48000})");
}

TEST(SweepRecords, FullResultNestsChannelsThdAndOptionalLists) {
    SweepResult r;
    r.sample_rate = 44100;
    ChannelResult c;
    c.impulse_response = {1};
    // ThdData is filled by position, so this line depends on the order of its fields. The distinct
    // values 100, 1.5, 1 and 0.5 show in the golden text which list went to which key, and the
    // empty last list must still appear as [].
    c.thd = ThdData{{100}, {1.5}, {1}, {0.5}, {0}, {0}, {0}, {}};
    r.channels.push_back(c);
    r.loopback_impulse = std::vector<double>{0, 1};
    r.coherence = std::vector<double>{1, 0.5};
    const Json j = to_json(r);
    EXPECT_EQ(j["channels"][0].dump(),
              R"({"frequencies":[],"impulse_response":[1.0],"magnitude":[],"phase":[],"thd":{"frequencies":[100.0],)"
              R"("fundamental_db":[0.0],"h2_percent":[1.0],"h3_percent":[0.5],"h4_percent":[0.0],"h5_percent":[0.0],)"
              R"("noise_thd_percent":[],"thd_percent":[1.5]}})");
    EXPECT_EQ(j["loopback_impulse"].dump(), "[0.0,1.0]");
    EXPECT_EQ(j["coherence"].dump(), "[1.0,0.5]");
    // The distortion data was set on the channel alone, so the top level must not gain a thd key
    // from it.
    EXPECT_FALSE(j.contains("thd"));

    SweepSequenceResult seq;
    seq.segments = {SweepResult{}};
    seq.sample_rate = 48000;
    seq.segment_starts = {0, 1104000};
    // Segment starts are sample positions and must stay integers: 1104000, not 1104000.0.
    EXPECT_EQ(to_json(seq)["segment_starts"].dump(), "[0,1104000]");
    EXPECT_EQ(to_json(seq)["segments"].size(), 1u);
}

TEST(SweepRecords, ProgressEventsCarryTheRunsOperationId) {
    zuno::testing::FakeApp app;
    // A reporter without an id sends an empty one; two runs on one thread keep theirs apart.
    events_reporter(app, "").stage("preparing", 0.0);
    // Both reporters are alive at once and their calls are interleaved below, so an id kept in
    // shared state instead of in the reporter would show up as op-8 on the events of op-7.
    const SweepReporter run = events_reporter(app, "op-7");
    const SweepReporter other = events_reporter(app, "op-8");
    run.timed("playing", 0.5, 2.0, 0.25);
    other.stage("done", 1.0);
    run.segment_done(1, 3);
    // Four calls were made, but segment_done goes out under its own event name, so three events
    // remain here, in the order they were sent.
    const auto progress = app.emitted("sweep-progress");
    ASSERT_EQ(progress.size(), 3u);
    EXPECT_EQ(progress[0].target, "*");
    EXPECT_EQ(progress[0].payload.dump(), R"({"operationId":"","payload":{"progress":0.0,"stage":"preparing"}})");
    EXPECT_EQ(progress[1].payload.dump(),
              R"({"operationId":"op-7","payload":{"durationS":2.0,"elapsedS":0.5,"progress":0.25,"stage":"playing"}})");
    EXPECT_EQ(progress[2].payload.dump(), R"({"operationId":"op-8","payload":{"progress":1.0,"stage":"done"}})");
    const auto segments = app.emitted("sweep-segment");
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].payload.dump(), R"({"operationId":"op-7","payload":{"index":1,"total":3}})");
    // An empty reporter reports nowhere and does not fail.
    SweepReporter{}.stage("x", 0.5);
    SweepReporter{}.segment_done(0, 1);
}

}  // namespace
}  // namespace zuno::sweep_engine
