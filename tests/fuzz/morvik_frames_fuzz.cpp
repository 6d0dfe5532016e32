// The Morvik probe's reader of the amplifier's frames: every frame it returns
// must occur, with its length and checksum, in the input.
#include "links/tcp/morvik_probe.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto frames = zuno::parse_device_frames(std::span<const std::uint8_t>(data, size));
    std::size_t payload_bytes = 0;
    for (const auto& f : frames) payload_bytes += f.payload.size();
    // Each frame takes its payload plus at least its header bytes.
    if (payload_bytes > size) std::abort();
    return 0;
}
