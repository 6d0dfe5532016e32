/*
 * Keeps incoming audio in two forms: a short bounded queue per channel, which swap_pending hands
 * to a reader, and a longer recording made while capture mode is on. CaptureStore holds the
 * recording as fixed-size blocks per chosen channel and recycles them through a spare list, so
 * appending need not allocate while spares last. Choose channels first, then turn capture mode on.
 * Range calls use frame indices counted from the start of the recording, and these stay valid
 * after old frames are discarded. Nothing here locks, so callers must keep concurrent calls apart.
 */
#include "audio/buffer.h"

#include <algorithm>

namespace zuno {

// ---- CaptureStore ---------------------------------------------------------------

void CaptureStore::reset(std::vector<std::uint16_t> channels) {
    // Runs first so that the old blocks reach the spare list before the tables are rebuilt for the
    // new channels.
    clear();
    channels_ = std::move(channels);
    blocks_.resize(channels_.size());
    for (auto& list : blocks_) list.reserve(64);
}

void CaptureStore::clear() {
    for (auto& list : blocks_) {
        for (auto& block : list) {
            // At most 64 blocks are kept for reuse; those left in the lists are freed when blocks_
            // is cleared.
            if (spare_.size() < 64) spare_.push_back(std::move(block));
        }
    }
    channels_.clear();
    blocks_.clear();
    head_ = 0;
    frames_ = 0;
    start_ = 0;
    overflowed_ = false;
}

// A slot is the position in the recorded channel list, not the channel number: with channels 1 and
// 3 recorded, channel 3 is slot 1 and channel 0 has none.
std::optional<std::size_t> CaptureStore::slot_of(std::size_t channel) const {
    auto it = std::find(channels_.begin(), channels_.end(), channel);
    if (it == channels_.end()) return std::nullopt;
    return static_cast<std::size_t>(it - channels_.begin());
}

// The block comes back with old or uninitialised content. append fills the part it covers, and
// only frames counted in frames_ may be read.
float* CaptureStore::block_for_append(std::size_t slot) {
    std::unique_ptr<float[]> block;
    if (!spare_.empty()) {
        block = std::move(spare_.back());
        spare_.pop_back();
    } else {
        block.reset(new float[kBlockFrames]);
        // Counts blocks that append had to allocate itself because the spare list ran dry.
        ++emergency_allocations_;
    }
    float* raw = block.get();
    blocks_[slot].push_back(std::move(block));
    return raw;
}

void CaptureStore::append(const float* interleaved, std::size_t frames, std::size_t stride) {
    if (channels_.empty() || frames == 0 || overflowed_) return;
    // The sample limit is shared by the recorded channels, so two channels get half as many frames
    // each. The block that crosses it is cut to fit, and overflowed_ then refuses further data
    // until the next clear.
    const std::size_t limit = kMaxSamples / channels_.size();
    if (frames_ + frames > limit) {
        frames = limit - frames_;
        overflowed_ = true;
    }
    std::size_t done = 0;
    while (done < frames) {
        // Frames are placed by position in the block tables. If a block held 4 frames, head_ 1 and
        // frames_ 2 would give position 3: block 0, offset 3, a run of 1. The next pass would then
        // start block 1 at offset 0.
        const std::size_t pos = head_ + frames_ + done;
        const std::size_t offset = pos % kBlockFrames;
        const std::size_t block_index = pos / kBlockFrames;
        const std::size_t run = std::min(frames - done, kBlockFrames - offset);
        for (std::size_t slot = 0; slot < channels_.size(); ++slot) {
            // A run never crosses a block border, so a slot lacks at most the one next block.
            float* block =
                block_index < blocks_[slot].size() ? blocks_[slot][block_index].get() : block_for_append(slot);
            const std::size_t ch = channels_[slot];
            // A channel the stream does not deliver is recorded as silence, which keeps all slots
            // the same length.
            if (ch >= stride) {
                std::fill(block + offset, block + offset + run, 0.0f);
                continue;
            }
            const float* src = interleaved + done * stride + ch;
            for (std::size_t i = 0; i < run; ++i) block[offset + i] = src[i * stride];
        }
        done += run;
    }
    frames_ += frames;
}

// Positions count from the oldest frame still held. The upper bound is not checked here; callers
// pass the length or a bound from clip.
void CaptureStore::copy_slot(std::size_t slot, std::size_t from, std::size_t to, std::vector<double>& out) const {
    out.clear();
    if (slot >= channels_.size() || from >= to) return;
    out.reserve(to - from);
    for (std::size_t p = from; p < to; ++p) out.push_back(sample_at(slot, p));
}

void CaptureStore::copy_mix(std::size_t a, std::size_t b, std::size_t from, std::size_t to,
                            std::vector<double>& out) const {
    out.clear();
    if (a >= channels_.size() || b >= channels_.size() || from >= to) return;
    out.reserve(to - from);
    for (std::size_t p = from; p < to; ++p) {
        // The mean of both slots, computed in double: 0.5 and 0.25 give 0.375.
        out.push_back((static_cast<double>(sample_at(a, p)) + static_cast<double>(sample_at(b, p))) * 0.5);
    }
}

// Drops frames older than the absolute index, but never more than are held: with start_ 0 and 10
// frames, index 25 moves start_ to 10. Only whole blocks are released. If blocks held 4 frames,
// discarding 6 would recycle one block and leave head_ at 2.
void CaptureStore::discard_before(std::uint64_t index) {
    if (index <= start_ || channels_.empty()) return;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(frames_, index - start_));
    head_ += count;
    frames_ -= count;
    start_ += count;
    const std::size_t whole = head_ / kBlockFrames;
    if (whole == 0) return;
    for (auto& list : blocks_) {
        const std::size_t n = std::min(whole, list.size());
        for (std::size_t i = 0; i < n; ++i) {
            // Moved-out entries are null until the erase below removes them; blocks beyond the
            // limit of 64 spares are freed by that erase.
            if (spare_.size() < 64) spare_.push_back(std::move(list[i]));
        }
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n));
    }
    head_ -= whole * kBlockFrames;
}

// Aims at two spare blocks per channel, enough for append to cross two block borders. Two channels
// with one spare left ask for 3 more.
std::size_t CaptureStore::blocks_wanted() const {
    if (channels_.empty()) return 0;
    const std::size_t target = 2 * channels_.size();
    return spare_.size() >= target ? 0 : target - spare_.size();
}

void CaptureStore::add_spare_blocks(std::vector<std::unique_ptr<float[]>> blocks) {
    for (auto& b : blocks) spare_.push_back(std::move(b));
    // Keep the block tables ahead of the recording so appending never grows them.
    for (auto& list : blocks_) {
        // Keeps at least 8 free entries: with 57 blocks in a table of 64, 64 < 65 holds and the
        // capacity grows to 136. This can allocate, so it belongs off the real-time thread.
        if (list.capacity() < list.size() + 8) list.reserve(list.capacity() * 2 + 8);
    }
}

// ---- AudioBuffer ------------------------------------------------------------------

std::size_t AudioBuffer::pending_capacity(std::uint32_t sample_rate) {
    // Half a second of samples, with a floor of 8192: 48000 Hz gives 24000, while 8000 Hz gives
    // 8192 instead of 4000.
    return std::max<std::size_t>(8192, sample_rate / 2);
}

AudioBuffer::AudioBuffer() {
    pending_.resize(2);
    for (auto& p : pending_) p.reserve(pending_room_);
}

// A stream of 0 channels is treated as 1. Any recording and channel choice are dropped too, so
// set_capture_channels has to come after this call.
void AudioBuffer::reset(std::uint16_t channels, std::uint32_t sample_rate) {
    channel_count_ = std::max<std::size_t>(channels, 1);
    pending_room_ = pending_capacity(sample_rate);
    pending_.assign(channel_count_, {});
    for (auto& p : pending_) p.reserve(pending_room_);
    captured_.clear();
    capture_selection_.reset();
    capture_mode_ = false;
}

void AudioBuffer::push_interleaved(const float* data, std::size_t frames, std::size_t channels) {
    const std::size_t n = std::max<std::size_t>(channels, 1);
    if (pending_.size() < n) {
        // Only when the stream delivers more channels than announced.
        pending_.resize(n);
        for (auto& p : pending_) p.reserve(pending_room_);
    }
    // The fast path needs room in every channel, and no more channels than the fixed pointer array
    // below can hold.
    bool room_for_all = channels > 0 && channels <= kMaxSplitChannels;
    for (std::size_t ch = 0; room_for_all && ch < channels; ++ch)
        room_for_all = pending_[ch].capacity() - pending_[ch].size() >= frames;
    if (room_for_all) {
        // The usual case: the whole block fits, split in one pass over it.
        float* dst[kMaxSplitChannels];
        for (std::size_t ch = 0; ch < channels; ++ch) {
            auto& d = pending_[ch];
            const std::size_t at = d.size();
            d.resize(at + frames);  // within the reserved room: no allocation
            dst[ch] = d.data() + at;
        }
        for (std::size_t f = 0; f < frames; ++f) {
            const float* frame = data + f * channels;
            for (std::size_t ch = 0; ch < channels; ++ch) dst[ch][f] = frame[ch];
        }
    } else {
        for (std::size_t ch = 0; ch < channels; ++ch) {
            auto& dst = pending_[ch];
            const std::size_t room = dst.capacity() - dst.size();
            // When a queue is full the start of the block is kept and the rest is dropped. With
            // room for 30 of 100 frames, pending_dropped_ grows by 70 for that channel.
            const std::size_t take = std::min(room, frames);
            for (std::size_t f = 0; f < take; ++f) dst.push_back(data[f * channels + ch]);
            pending_dropped_ += frames - take;
        }
    }
    // The recording gets the whole block even if the queues above had to drop part of it.
    if (capture_mode_ && channels > 0) captured_.append(data, frames, channels);
}

void AudioBuffer::swap_pending(std::vector<std::vector<float>>& out) {
    if (out.size() != pending_.size()) {
        out.resize(pending_.size());
        for (auto& o : out) {
            if (o.capacity() < pending_room_) o.reserve(pending_room_);
        }
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Whatever the caller left in out is discarded. Clearing before the swap means pending_
        // receives an empty vector with its room already reserved.
        out[i].clear();
        if (out[i].capacity() < pending_room_) out[i].reserve(pending_room_);  // not on the real-time thread
        out[i].swap(pending_[i]);
    }
}

// Turning it on starts a new, empty recording. Turning it off keeps the recorded samples readable
// but forgets the channel choice, so the next recording takes all channels unless a new choice is
// made.
void AudioBuffer::set_capture_mode(bool on) {
    capture_mode_ = on;
    if (on) {
        std::vector<std::uint16_t> channels;
        if (capture_selection_) {
            for (auto c : *capture_selection_) {
                // Channels the stream does not have are left out; if none remain, append ignores
                // the data.
                if (c < channel_count_) channels.push_back(c);
            }
            // Ascending order without duplicates fixes the slots: a choice of 3, 1, 1 becomes 1,
            // 3. The mono mix uses slots 0 and 1, so it takes the two lowest chosen channels.
            std::sort(channels.begin(), channels.end());
            channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
        } else {
            for (std::size_t c = 0; c < channel_count_; ++c) channels.push_back(static_cast<std::uint16_t>(c));
        }
        captured_.reset(std::move(channels));
        // First spare blocks now, on the capture thread.
        std::vector<std::unique_ptr<float[]>> blocks;
        for (std::size_t i = captured_.blocks_wanted(); i > 0; --i)
            blocks.emplace_back(new float[CaptureStore::kBlockFrames]);
        captured_.add_spare_blocks(std::move(blocks));
    } else {
        capture_selection_.reset();
    }
}

// Takes effect when capture mode is next turned on; a running recording keeps its channels.
void AudioBuffer::set_capture_channels(std::optional<std::vector<std::uint16_t>> channels) {
    capture_selection_ = std::move(channels);
}

std::vector<double> AudioBuffer::captured_channel(std::size_t channel) const {
    std::vector<double> out;
    if (auto slot = captured_.slot_of(channel)) captured_.copy_slot(*slot, 0, captured_.length(), out);
    return out;
}

// One recorded channel is returned as it is. With two or more, the first two slots are averaged
// and the others ignored; with none, the result is empty.
std::vector<double> AudioBuffer::captured_samples() const {
    std::vector<double> out;
    const std::size_t n = captured_.channels().size();
    if (n == 1) captured_.copy_slot(0, 0, captured_.length(), out);
    if (n >= 2) captured_.copy_mix(0, 1, 0, captured_.length(), out);
    return out;
}

// The end is exclusive, so equal values mean that nothing is held.
std::pair<std::uint64_t, std::uint64_t> AudioBuffer::captured_range() const {
    const std::uint64_t start = captured_.start();
    if (captured_.channels().empty()) return {start, start};
    return {start, start + captured_.length()};
}

void AudioBuffer::discard_captured_before(std::uint64_t index) { captured_.discard_before(index); }

// Turns absolute indices into positions within the held frames. With start 100 and length 50, the
// range 120 to 200 becomes 20 to 50. Comparing before subtracting keeps an index below start from
// wrapping around.
std::pair<std::size_t, std::size_t> AudioBuffer::clip(std::uint64_t from, std::uint64_t to) const {
    const std::uint64_t start = captured_.start();
    const std::uint64_t len = captured_.length();
    const std::uint64_t a = std::min(from > start ? from - start : 0, len);
    const std::uint64_t b = std::min(to > start ? to - start : 0, len);
    return {static_cast<std::size_t>(a), static_cast<std::size_t>(b)};
}

// The result is shorter than asked for when part of the range was discarded or is not yet
// recorded, and empty when nothing overlaps.
std::vector<double> AudioBuffer::captured_mono_range(std::uint64_t from, std::uint64_t to) const {
    std::vector<double> out;
    auto [a, b] = clip(from, to);
    if (a >= b) return out;
    const std::size_t n = captured_.channels().size();
    if (n == 1) captured_.copy_slot(0, a, b, out);
    if (n >= 2) captured_.copy_mix(0, 1, a, b, out);
    return out;
}

std::vector<double> AudioBuffer::captured_channel_range(std::size_t channel, std::uint64_t from,
                                                        std::uint64_t to) const {
    std::vector<double> out;
    auto slot = captured_.slot_of(channel);
    if (!slot) return out;
    auto [a, b] = clip(from, to);
    if (a < b) captured_.copy_slot(*slot, a, b, out);
    return out;
}

}  // namespace zuno
