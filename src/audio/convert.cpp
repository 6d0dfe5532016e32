/*
 * Turns raw device blocks into 32-bit floats for capture, and turns computed doubles into device
 * samples for playback. Input goes through one templated loop with a formula per format and is not
 * limited in range. Output first passes a shared limiter that also removes not-a-number, then is
 * scaled or narrowed. The two format checks accept the same formats as the conversions, so a
 * caller can refuse a stream before any block arrives.
 */
#include "audio/convert.h"

#include <cmath>
#include <cstring>

namespace zuno {

namespace {

// `S` is the stored sample type and sets the byte step. `data` must hold count × sizeof(S) bytes
// and `out` must have room for `count` floats; a count of 0 touches neither.
template <class S, class Fn>
void convert_each(const void* data, std::size_t count, float* out, Fn fn) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < count; ++i) {
        S v;
        std::memcpy(&v, bytes + i * sizeof(S), sizeof(S));  // blocks need not be aligned
        out[i] = fn(v);
    }
}

double limited(double s) {
    // Needs its own test because every comparison with not-a-number is false: it would fall
    // through both limits below, and casting it to an integer later is undefined.
    if (std::isnan(s)) return 0.0;
    return s < -1.0 ? -1.0 : (s > 1.0 ? 1.0 : s);
}

}  // namespace

bool is_supported_input_format(SampleFormat format) {
    switch (format) {
        case SampleFormat::I16:
        case SampleFormat::I32:
        case SampleFormat::U16:
        case SampleFormat::F32:
        case SampleFormat::F64:
            return true;
        default:
            return false;
    }
}

bool is_supported_output_format(SampleFormat format) {
    return format == SampleFormat::I16 || format == SampleFormat::F32;
}

bool convert_input_samples(SampleFormat format, const void* data, std::size_t count, float* out) {
    switch (format) {
        case SampleFormat::I16:
            // Dividing by 32768 maps −32768 to exactly −1.0 and 32767 to about 0.99997, so full
            // scale is reached only on the negative side.
            convert_each<std::int16_t>(data, count, out,
                                       [](std::int16_t x) { return static_cast<float>(x / 32768.0); });
            return true;
        case SampleFormat::I32:
            convert_each<std::int32_t>(data, count, out,
                                       [](std::int32_t x) { return static_cast<float>(x / 2147483648.0); });
            return true;
        case SampleFormat::U16:
            // Unsigned samples are centred on 32768: 0 gives −1.0, 32768 gives 0.0 and 65535 gives
            // about 0.99997.
            convert_each<std::uint16_t>(data, count, out,
                                        [](std::uint16_t x) { return static_cast<float>((x - 32768.0) / 32768.0); });
            return true;
        case SampleFormat::F32:
            std::memcpy(out, data, count * sizeof(float));
            return true;
        case SampleFormat::F64:
            convert_each<double>(data, count, out, [](double x) { return static_cast<float>(x); });
            return true;
        default:
            return false;
    }
}

std::int16_t output_sample_i16(double s) {
    // `std::round` takes halves away from zero: 0.5 × 32767 = 16383.5 becomes 16384. Since the
    // input is limited to −1 … 1, the result lies within −32767 … 32767.
    const double scaled = std::round(limited(s) * 32767.0);
    return static_cast<std::int16_t>(scaled < -32768.0 ? -32768.0 : (scaled > 32767.0 ? 32767.0 : scaled));
}

float output_sample_f32(double s) { return static_cast<float>(limited(s)); }

}  // namespace zuno
