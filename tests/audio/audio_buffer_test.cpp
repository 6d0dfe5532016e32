/*
 * Checks the scaling of raw device samples to float and back, and the buffer that sits between the
 * stream callback and its readers. The conversion tests put single values through the input and
 * output functions and compare the scaled result. The buffer tests share one path: reset sets the
 * channel count and rate, push_interleaved splits a block by channel, swap_pending hands over the
 * samples for the level loop, and the captured accessors read the recording. Capture mode has to
 * be on before a push, because blocks pushed without it reach only the pending arrays.
 */
#include "audio/buffer.h"
#include "audio/convert.h"
#include "audio_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace zuno {
namespace {

using audio_test::interleaved;

// ---- sample conversions ------------------------------------------------------------

template <class S>
float convert_one(SampleFormat format, S raw) {
    // 99 lies outside the range of the expected results, so a conversion that reports success
    // without writing still fails the comparison.
    float out = 99.0f;
    EXPECT_TRUE(convert_input_samples(format, &raw, 1, &out));
    return out;
}

TEST(AudioConvert, InputFormatsScaleToFloatAsSpecified) {
    // Signed 16-bit input is divided by 32768, so the lowest value reaches exactly -1 while the
    // highest stops one step short of +1.
    EXPECT_FLOAT_EQ(convert_one<std::int16_t>(SampleFormat::I16, -32768), -1.0f);
    EXPECT_FLOAT_EQ(convert_one<std::int16_t>(SampleFormat::I16, 32767), static_cast<float>(32767.0 / 32768.0));
    EXPECT_FLOAT_EQ(convert_one<std::int16_t>(SampleFormat::I16, 16384), 0.5f);
    EXPECT_FLOAT_EQ(convert_one<std::int32_t>(SampleFormat::I32, std::numeric_limits<std::int32_t>::min()), -1.0f);
    // 2^30 divided by 2^31 is 0.5.
    EXPECT_FLOAT_EQ(convert_one<std::int32_t>(SampleFormat::I32, 1 << 30), 0.5f);
    // Unsigned input has its zero at 32768, which is subtracted before the division: 0 becomes
    // -32768 / 32768 = -1 and 65535 becomes 32767 / 32768.
    EXPECT_FLOAT_EQ(convert_one<std::uint16_t>(SampleFormat::U16, 0), -1.0f);
    EXPECT_FLOAT_EQ(convert_one<std::uint16_t>(SampleFormat::U16, 32768), 0.0f);
    EXPECT_FLOAT_EQ(convert_one<std::uint16_t>(SampleFormat::U16, 65535), static_cast<float>(32767.0 / 32768.0));
    EXPECT_FLOAT_EQ(convert_one<float>(SampleFormat::F32, -0.25f), -0.25f);
    EXPECT_FLOAT_EQ(convert_one<double>(SampleFormat::F64, 0.1), 0.1f);
}

TEST(AudioConvert, OtherInputFormatsAreRefused) {
    unsigned char raw[4] = {1, 2, 3, 4};
    float out[4] = {7, 7, 7, 7};
    for (auto f : {SampleFormat::U8, SampleFormat::I24, SampleFormat::Other}) {
        EXPECT_FALSE(is_supported_input_format(f)) << sample_format_name(f);
        EXPECT_FALSE(convert_input_samples(f, raw, 1, out));
    }
    // A refused conversion must leave the output untouched, so the first sample still holds its
    // starting value.
    EXPECT_EQ(out[0], 7.0f);
    for (auto f : {SampleFormat::I16, SampleFormat::I32, SampleFormat::U16, SampleFormat::F32, SampleFormat::F64}) {
        EXPECT_TRUE(is_supported_input_format(f)) << sample_format_name(f);
    }
    EXPECT_TRUE(is_supported_output_format(SampleFormat::I16));
    EXPECT_TRUE(is_supported_output_format(SampleFormat::F32));
    // I32 is accepted for input but not for output, so one support check can't stand in for the
    // other.
    EXPECT_FALSE(is_supported_output_format(SampleFormat::I32));
}

TEST(AudioConvert, OutputSamplesAreLimitedAndNeverConvertNan) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Output is limited to ±1 and then scaled by 32767, which makes the range symmetric: -1.0
    // gives -32767, not -32768. For 0.5 the product is 16383.5, which rounds up to 16384. NaN
    // becomes silence, and the infinities are limited like any value out of range.
    struct Case {
        double in;
        std::int16_t i16;
        float f32;
    } cases[] = {{1.0, 32767, 1.0f},    {-1.0, -32767, -1.0f}, {2.5, 32767, 1.0f},
                 {-7.0, -32767, -1.0f}, {0.5, 16384, 0.5f},    {0.0, 0, 0.0f},
                 {nan, 0, 0.0f},        {inf, 32767, 1.0f},    {-inf, -32767, -1.0f}};
    for (const auto& c : cases) {
        EXPECT_EQ(output_sample_i16(c.in), c.i16) << c.in;
        EXPECT_EQ(output_sample_f32(c.in), c.f32) << c.in;
    }
}

// ---- the sample store --------------------------------------------------------------

TEST(AudioBuffer, SplitsBlocksIntoPendingChannelsAndSwapsThemOut) {
    AudioBuffer b;
    b.reset(3, 48000);
    // Each sample encodes its position, channel times ten plus frame, so channel 2 must read 20 to
    // 23; swapping channel and frame would give other numbers.
    auto block = interleaved(4, 3, [](std::size_t c, std::size_t f) { return c * 10.0 + f; });
    b.push_interleaved(block.data(), 4, 3);
    std::vector<std::vector<float>> out;
    // The caller's empty vector comes back with one array per channel.
    b.swap_pending(out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[2], (std::vector<float>{20, 21, 22, 23}));
    // The swapped-in arrays are empty and keep their room.
    b.swap_pending(out);
    EXPECT_TRUE(out[0].empty());
    EXPECT_GE(out[0].capacity(), AudioBuffer::pending_capacity(48000));
}

TEST(AudioBuffer, LevelLoopThatFallsBehindLosesPendingSamplesButNeverGrowsThem) {
    AudioBuffer b;
    b.reset(1, 8000);
    const std::size_t room = AudioBuffer::pending_capacity(8000);
    // One hundred frames more than the array holds: the surplus is dropped and counted, and the
    // first part of the block is kept.
    std::vector<float> block(room + 100, 0.25f);
    b.push_interleaved(block.data(), block.size(), 1);
    EXPECT_EQ(b.pending_dropped(), 100u);
    std::vector<std::vector<float>> out;
    b.swap_pending(out);
    EXPECT_EQ(out[0].size(), room);
}

TEST(AudioBuffer, EightChannelBlocksKeepEachChannelInOrderUpToTheRoom) {
    AudioBuffer b;
    b.reset(8, 8000);
    const std::size_t room = AudioBuffer::pending_capacity(8000);
    auto value = [](std::size_t c, std::size_t f) { return c * 100000.0 + f; };
    std::vector<std::vector<float>> out;
    b.swap_pending(out);  // the arrays the buffer fills next
    // After the first swap the test holds the buffer's own arrays, and the second swap gives them
    // back. The address noted here is therefore the one the following pushes must fill.
    const float* storage = out[7].data();
    b.swap_pending(out);
    // Two blocks that fit, then one that runs past the room of every channel.
    const std::size_t sizes[] = {1000, room - 1100, 300};
    std::size_t first = 0;
    for (std::size_t frames : sizes) {
        // The running start index keeps frame numbers continuous across blocks, so a lost or
        // repeated frame at a block edge shows as a wrong value.
        auto block = interleaved(frames, 8, [&](std::size_t c, std::size_t f) { return value(c, first + f); });
        b.push_interleaved(block.data(), frames, 8);
        first += frames;
    }
    EXPECT_EQ(b.pending_dropped(), 8u * 200u);
    b.swap_pending(out);
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out[7].data(), storage);  // filled in place, never grown
    for (std::size_t c = 0; c < 8; ++c) {
        ASSERT_EQ(out[c].size(), room) << c;
        for (std::size_t f = 0; f < room; ++f) ASSERT_EQ(out[c][f], static_cast<float>(value(c, f))) << c << " " << f;
    }
}

TEST(AudioBuffer, CapturesOnlyInCaptureModeWithAbsoluteIndexes) {
    AudioBuffer b;
    b.reset(2, 48000);
    // Channel 1 is the negative of channel 0, so their mean is zero in each frame, which neither
    // channel gives alone.
    auto block = interleaved(10, 2, [](std::size_t c, std::size_t f) { return c == 0 ? f : -double(f); });
    b.push_interleaved(block.data(), 10, 2);
    EXPECT_EQ(b.captured_range(), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
    EXPECT_TRUE(b.captured_samples().empty());

    b.set_capture_mode(true);
    b.push_interleaved(block.data(), 10, 2);
    // The range is half-open: first index and one past the last. The ten frames pushed before
    // capture was on don't count towards it.
    EXPECT_EQ(b.captured_range(), (std::pair<std::uint64_t, std::uint64_t>{0, 10}));
    EXPECT_EQ(b.captured_channel(1)[3], -3.0);
    EXPECT_EQ(b.captured_samples(), std::vector<double>(10, 0.0));  // (x + −x) / 2
    // A channel the stream doesn't have yields an empty result, not an error.
    EXPECT_TRUE(b.captured_channel(2).empty());

    // Switching it on again discards and restarts at index 0.
    b.set_capture_mode(true);
    EXPECT_EQ(b.captured_range(), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
    b.set_capture_mode(false);
    b.push_interleaved(block.data(), 10, 2);
    EXPECT_EQ(b.captured_range(), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
}

TEST(AudioBuffer, RecordingSpansBlocksAndRangesAreClipped) {
    AudioBuffer b;
    b.reset(2, 48000);
    b.set_capture_mode(true);
    // Three full blocks and a partly filled fourth, so the recording has to cross block edges.
    const std::size_t total = 3 * CaptureStore::kBlockFrames + 123;
    std::size_t fed = 0;
    while (fed < total) {
        const std::size_t n = std::min<std::size_t>(997, total - fed);
        auto block = interleaved(n, 2, [&](std::size_t c, std::size_t f) { return c == 0 ? double(fed + f) : 1.0; });
        b.push_interleaved(block.data(), n, 2);
        fed += n;
        // What the level loop does every period: keep spare blocks ready.
        std::vector<std::unique_ptr<float[]>> spare;
        // blocks_wanted is read once, before the loop, so the store receives exactly the number it
        // asked for.
        for (auto i = b.captured().blocks_wanted(); i > 0; --i)
            spare.emplace_back(new float[CaptureStore::kBlockFrames]);
        b.captured().add_spare_blocks(std::move(spare));
    }
    // Zero means the pushes always found a spare block and never had to allocate one themselves.
    EXPECT_EQ(b.captured().emergency_allocations(), 0u);
    auto ch0 = b.captured_channel(0);
    ASSERT_EQ(ch0.size(), total);
    for (std::size_t i = 0; i < total; i += 4099) EXPECT_EQ(ch0[i], double(i));

    // Indexes are absolute, and the new start lies five frames inside the second block. It must
    // hold exactly, not be rounded to a block edge.
    b.discard_captured_before(CaptureStore::kBlockFrames + 5);
    EXPECT_EQ(b.captured_range().first, CaptureStore::kBlockFrames + 5);
    EXPECT_EQ(b.captured_range().second, total);
    EXPECT_EQ(b.captured_channel(0).front(), double(CaptureStore::kBlockFrames + 5));
    // Below the start: nothing is removed.
    b.discard_captured_before(10);
    EXPECT_EQ(b.captured_range().first, CaptureStore::kBlockFrames + 5);

    auto mono = b.captured_mono_range(total - 3, total + 50);  // clipped at the end
    ASSERT_EQ(mono.size(), 3u);
    // Channel 1 is a constant 1.0, so the mean is (index + 1) / 2.
    EXPECT_EQ(mono[0], (double(total - 3) + 1.0) / 2.0);
    auto early = b.captured_channel_range(0, 0, CaptureStore::kBlockFrames + 7);  // clipped at the start
    // The request from 0 to kBlockFrames + 7 overlaps the remaining recording in two frames only.
    EXPECT_EQ(early,
              (std::vector<double>{double(CaptureStore::kBlockFrames + 5), double(CaptureStore::kBlockFrames + 6)}));
    // A range whose start lies after its end is empty, and so is one on a missing channel.
    EXPECT_TRUE(b.captured_mono_range(500, 400).empty());
    EXPECT_TRUE(b.captured_channel_range(5, 0, total).empty());

    // Discarding past the end empties the recording but keeps counting.
    b.discard_captured_before(total + 1000);
    EXPECT_EQ(b.captured_range(), (std::pair<std::uint64_t, std::uint64_t>{total, total}));
}

TEST(AudioBuffer, MonoMixUsesChannelsZeroAndOneOnly) {
    AudioBuffer b;
    b.reset(3, 48000);
    b.set_capture_mode(true);
    // If channel 2 entered the mix, its 100.0 would lift the mean to about 33.5.
    auto block = interleaved(4, 3, [](std::size_t c, std::size_t) { return c == 0 ? 0.2 : c == 1 ? 0.4 : 100.0; });
    b.push_interleaved(block.data(), 4, 3);
    for (double v : b.captured_samples()) EXPECT_NEAR(v, 0.3, 1e-7);
    for (double v : b.captured_mono_range(1, 3)) EXPECT_NEAR(v, 0.3, 1e-7);
    EXPECT_EQ(b.captured_mono_range(1, 3).size(), 2u);
}

TEST(AudioBuffer, SelectedChannelsAreTheOnlyOnesRecorded) {
    AudioBuffer b;
    b.reset(8, 48000);
    b.set_capture_channels(std::vector<std::uint16_t>{5, 1, 5, 40});
    b.set_capture_mode(true);
    auto block = interleaved(6, 8, [](std::size_t c, std::size_t f) { return c * 100.0 + f; });
    b.push_interleaved(block.data(), 6, 8);
    // The selection comes out sorted, with the repeated 5 merged and channel 40 dropped because
    // the stream has only eight.
    EXPECT_EQ(b.captured().channels(), (std::vector<std::uint16_t>{1, 5}));
    EXPECT_TRUE(b.captured_channel(0).empty());
    // Channels are addressed by their number in the stream, not by their place in the selection: 5
    // * 100 + 2 = 502.
    EXPECT_EQ(b.captured_channel(5)[2], 502.0);
    // With a selection, the mono signal is the mean of the recorded channels 1 and 5, although
    // channel 0 was not recorded.
    EXPECT_EQ(b.captured_samples()[0], 300.0);  // (100 + 500) / 2
    // Switching capture off forgets the selection: the next recording has every channel.
    b.set_capture_mode(false);
    b.set_capture_mode(true);
    EXPECT_EQ(b.captured().channels().size(), 8u);
}

TEST(AudioBuffer, MonoStreamHasOnePendingArray) {
    AudioBuffer b;
    b.reset(1, 48000);
    EXPECT_EQ(b.pending_count(), 1u);
    EXPECT_EQ(b.channel_count(), 1u);
    // A channel count of zero is raised to one, so there is always at least one array.
    b.reset(0, 48000);
    EXPECT_EQ(b.channel_count(), 1u);
}

}  // namespace
}  // namespace zuno
