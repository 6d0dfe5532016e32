#pragma once

// The sample store between the input callback and its readers: `pending`
// samples for the level loop, and the measurement capture with absolute
// sample indexes for the sweep engine.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zuno {

// Measurement recording in fixed blocks. Appending never moves recorded
// samples; blocks come from a spare pool that is topped up off the real-time
// thread (`blocks_wanted` / `add_spare_blocks`). Samples are kept as the 32-bit
// floats the input delivered (widening to 64-bit on read is exact).
class CaptureStore {
public:
    static constexpr std::size_t kBlockFrames = 16384;
    // Upper bound of recorded samples over all channels (1 GiB of floats):
    // past it the recording stops growing and `overflowed` is set.
    static constexpr std::size_t kMaxSamples = std::size_t{1} << 28;

    CaptureStore() = default;
    CaptureStore(CaptureStore&&) = default;
    CaptureStore& operator=(CaptureStore&&) = default;

    // Starts an empty recording of the given input channels (sorted, unique),
    // at absolute index 0.
    void reset(std::vector<std::uint16_t> channels);
    // No recorded channel at all.
    void clear();

    // Real-time path: appends `frames` interleaved frames of `stride` channels.
    void append(const float* interleaved, std::size_t frames, std::size_t stride);

    const std::vector<std::uint16_t>& channels() const { return channels_; }
    std::uint64_t start() const { return start_; }
    std::size_t length() const { return frames_; }
    bool overflowed() const { return overflowed_; }
    // Blocks allocated on the real-time path because the spare pool was empty.
    std::size_t emergency_allocations() const { return emergency_allocations_; }

    // The slot of an input channel, or nullopt when it is not recorded.
    std::optional<std::size_t> slot_of(std::size_t channel) const;
    // Samples [from, to) of a slot, positions relative to start().
    void copy_slot(std::size_t slot, std::size_t from, std::size_t to, std::vector<double>& out) const;
    // Mean of slots a and b over [from, to).
    void copy_mix(std::size_t a, std::size_t b, std::size_t from, std::size_t to, std::vector<double>& out) const;

    // Drops the samples before absolute index `index` (never past the end).
    void discard_before(std::uint64_t index);

    // Spare blocks to allocate so the next second or so needs no allocation.
    std::size_t blocks_wanted() const;
    void add_spare_blocks(std::vector<std::unique_ptr<float[]>> blocks);
    std::size_t spare_blocks() const { return spare_.size(); }

private:
    float* block_for_append(std::size_t slot);
    float sample_at(std::size_t slot, std::size_t pos) const {
        const std::size_t p = head_ + pos;
        return blocks_[slot][p / kBlockFrames][p % kBlockFrames];
    }

    std::vector<std::uint16_t> channels_;
    // Per slot, its blocks in order; every slot holds the same frames.
    std::vector<std::vector<std::unique_ptr<float[]>>> blocks_;
    std::vector<std::unique_ptr<float[]>> spare_;
    std::size_t head_ = 0;     // position of the first held frame in the first block
    std::size_t frames_ = 0;   // held frames
    std::uint64_t start_ = 0;  // absolute index of the first held frame
    bool overflowed_ = false;
    std::size_t emergency_allocations_ = 0;
};

// The shared store of the capture engine (always used behind its lock).
class AudioBuffer {
public:
    // Room of each pending array: at least 8192 samples or half a second.
    static std::size_t pending_capacity(std::uint32_t sample_rate);

    AudioBuffer();

    // New stream: `channels` (at least 1) empty pending arrays, no capture.
    void reset(std::uint16_t channels, std::uint32_t sample_rate);

    // Real-time path. Splits an interleaved block of c channels into the
    // pending arrays (samples beyond their room are dropped for the level
    // loop only) and, in capture mode, into the measurement recording.
    void push_interleaved(const float* data, std::size_t frames, std::size_t channels);

    // Swaps the pending arrays with `out`'s (cleared) arrays, so neither side
    // allocates in the steady state; `out` gets one array per channel.
    void swap_pending(std::vector<std::vector<float>>& out);

    // Capture mode on starts a new recording at index 0 of the selected input
    // channels (all channels when no selection); off stops recording and
    // clears the selection.
    void set_capture_mode(bool on);
    // Restricts the next recording to these input channels (nullopt: all).
    void set_capture_channels(std::optional<std::vector<std::uint16_t>> channels);

    bool capture_mode() const { return capture_mode_; }
    std::size_t channel_count() const { return channel_count_; }
    std::size_t pending_count() const { return pending_.size(); }
    const CaptureStore& captured() const { return captured_; }
    CaptureStore& captured() { return captured_; }

    // Measurement accessors (channel numbers are input channels).
    std::vector<double> captured_channel(std::size_t channel) const;
    // One recorded channel: a copy; two or more: (first + second) × 0.5 of the
    // first two recorded channels (channels 0 and 1 when all are recorded).
    std::vector<double> captured_samples() const;
    std::pair<std::uint64_t, std::uint64_t> captured_range() const;
    void discard_captured_before(std::uint64_t index);
    std::vector<double> captured_mono_range(std::uint64_t from, std::uint64_t to) const;
    std::vector<double> captured_channel_range(std::size_t channel, std::uint64_t from, std::uint64_t to) const;

    // Streams of up to this many channels are split into the pending arrays in one pass.
    static constexpr std::size_t kMaxSplitChannels = 64;

    // Counts of samples the level loop lost because it fell behind.
    std::size_t pending_dropped() const { return pending_dropped_; }

private:
    std::pair<std::size_t, std::size_t> clip(std::uint64_t from, std::uint64_t to) const;

    std::vector<std::vector<float>> pending_;
    std::size_t pending_room_ = 8192;
    std::size_t pending_dropped_ = 0;
    CaptureStore captured_;
    std::optional<std::vector<std::uint16_t>> capture_selection_;
    std::size_t channel_count_ = 2;
    bool capture_mode_ = false;
};

}  // namespace zuno
