/*
 * Holds the platform-independent helpers around the host interface: names and byte widths of
 * sample formats, and recognition of the amplifier's own audio devices by name. They keep no state
 * and can be called from any thread.
 */
#include "audio/host.h"

#include <algorithm>
#include <cctype>

namespace zuno {

std::string sample_format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::I16:
            return "I16";
        case SampleFormat::I32:
            return "I32";
        case SampleFormat::U16:
            return "U16";
        case SampleFormat::F32:
            return "F32";
        case SampleFormat::F64:
            return "F64";
        case SampleFormat::U8:
            return "U8";
        case SampleFormat::I24:
            return "I24";
        // Listed instead of using a default, so a compiler can warn when a new format is added but
        // not handled here.
        case SampleFormat::Other:
            break;
    }
    return "Other";
}

std::size_t sample_format_bytes(SampleFormat format) {
    switch (format) {
        case SampleFormat::I16:
        case SampleFormat::U16:
            return 2;
        case SampleFormat::I32:
        case SampleFormat::F32:
            return 4;
        case SampleFormat::F64:
            return 8;
        case SampleFormat::U8:
            return 1;
        case SampleFormat::I24:
            return 3;
        case SampleFormat::Other:
            break;
    }
    // Zero means the width is unknown; a caller must check for it before dividing by the result.
    return 0;
}

bool is_zuno_device_name(std::string_view name, bool output) {
    std::string lower(name);
    // The lambda takes `unsigned char` because `std::tolower` is undefined for negative values,
    // which bytes of non-ASCII names can be where `char` is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* word : {"zuno", "qz-grand", "qz-compact", "qz_grand", "qz_compact"}) {
        if (lower.find(word) != std::string::npos) return true;
    }
    // This word counts for outputs only: "QZ DSP Audio" is lowered to "qz dsp audio", which
    // matches with output=true but not with output=false.
    return output && lower.find("qz dsp") != std::string::npos;
}

}  // namespace zuno
