#pragma once

// Conversions between the devices' sample formats and the engines' floats.

#include "audio/host.h"

#include <cstddef>
#include <cstdint>

namespace zuno {

// Input formats the capture engine accepts: I16, I32, U16, F32 and F64.
bool is_supported_input_format(SampleFormat format);
// Output formats the signal generator accepts: I16 and F32.
bool is_supported_output_format(SampleFormat format);

// Converts `count` interleaved samples of an accepted input format to 32-bit
// floats: I16 x/32768, I32 x/2147483648, U16 (x−32768)/32768, F32 as is, F64
// narrowed. Returns false (writing nothing) for any other format.
bool convert_input_samples(SampleFormat format, const void* data, std::size_t count, float* out);

// One output sample for a 16-bit device: not-a-number gives 0, the value is
// limited to −1 … 1, scaled by 32767 and rounded to the nearest integer.
std::int16_t output_sample_i16(double s);
// One output sample for a float device, with the same limiting.
float output_sample_f32(double s);

}  // namespace zuno
