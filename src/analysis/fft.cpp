#include "analysis/fft.h"

#include "analysis/db.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace zuno::audio_compute {

namespace {

// Working array of the complex transform, kept per thread.
dsp::Bins& complex_scratch() {
    thread_local dsp::Bins scratch;
    return scratch;
}

std::size_t padded_size(std::size_t length) {
    const std::size_t len = std::max<std::size_t>(length, 1);
    if (len > kMaxPoints)
        throw AnalysisError("FFT size exceeds the limit of " + std::to_string(kMaxPoints) + " points");
    return dsp::next_pow2(len);
}

// Bin 0 is the sum of all samples: it is finite when they all are (or
// overflows, which the radix-2 path then repeats as it always did).
bool finite_sum(const dsp::Complex& bin0) { return std::isfinite(bin0.real()) && std::isfinite(bin0.imag()); }

bool all_finite(Samples values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

void fft_in_place(std::span<double> re, std::span<double> im, bool inverse) {
    if (re.size() != im.size()) throw AnalysisError("FFT real/imag lengths must match");
    const std::size_t n = re.size();
    if (!is_power_of_2(n)) throw AnalysisError("FFT size must be a power of 2, got " + std::to_string(n));
    dsp::Bins& data = complex_scratch();
    data.resize(n);
    for (std::size_t i = 0; i < n; ++i) data[i] = {re[i], im[i]};
    dsp::complex_in_place(data, inverse);
    if (!finite_sum(data[0])) return radix2_in_place(re, im, inverse);
    const double scale = inverse ? 1.0 / static_cast<double>(n) : 1.0;
    for (std::size_t i = 0; i < n; ++i) {
        re[i] = data[i].real() * scale;
        im[i] = data[i].imag() * scale;
    }
}

void fft_real(Samples samples, RealSpectrum& out) {
    out.n = padded_size(samples.size());
    dsp::forward(samples, out.n, out.bins);
    if (finite_sum(out.bins[0])) return;
    std::vector<double> re(out.n, 0.0), im(out.n, 0.0);
    std::copy(samples.begin(), samples.end(), re.begin());
    radix2_in_place(re, im, false);
    out.bins.resize(out.n / 2 + 1);
    for (std::size_t k = 0; k < out.bins.size(); ++k) out.bins[k] = {re[k], im[k]};
}

RealSpectrum fft_real(Samples samples) {
    RealSpectrum out;
    fft_real(samples, out);
    return out;
}

void radix2_in_place(std::span<double> re, std::span<double> im, bool inverse) {
    const std::size_t n = re.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j |= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (std::size_t m = 2; m <= n; m <<= 1) {
        const double theta = (inverse ? 2.0 : -2.0) * std::numbers::pi / static_cast<double>(m);
        const double wm_re = std::cos(theta), wm_im = std::sin(theta);
        for (std::size_t k = 0; k < n; k += m) {
            double w_re = 1.0, w_im = 0.0;
            for (std::size_t j = 0; j < m / 2; ++j) {
                const std::size_t a = k + j, b = a + m / 2;
                const double t_re = w_re * re[b] - w_im * im[b];
                const double t_im = w_re * im[b] + w_im * re[b];
                re[b] = re[a] - t_re;
                im[b] = im[a] - t_im;
                re[a] += t_re;
                im[a] += t_im;
                const double next_re = w_re * wm_re - w_im * wm_im;
                w_im = w_re * wm_im + w_im * wm_re;
                w_re = next_re;
            }
        }
    }
    if (inverse) {
        const double scale = 1.0 / static_cast<double>(n);
        for (std::size_t i = 0; i < n; ++i) re[i] *= scale, im[i] *= scale;
    }
}

std::vector<double> ifft_real(Samples re, Samples im, std::size_t n) {
    if (!is_power_of_2(n)) throw AnalysisError("IFFT size must be a power of 2, got " + std::to_string(n));
    if (n > kMaxPoints) throw AnalysisError("IFFT size exceeds the limit of " + std::to_string(kMaxPoints) + " points");
    // The complex-to-real transform reads each bin k in 1 … n/2−1 as standing
    // for itself and its mirror n−k. The last given bin has no mirror here, so
    // it goes in at half weight (unless it is DC or Nyquist, which have none
    // anyway); the imaginary parts of DC and Nyquist drop out either way.
    const std::size_t m = std::min({re.size(), im.size(), n / 2 + 1});
    if (!all_finite(re.first(m)) || !all_finite(im.first(m))) {
        std::vector<double> xr(n, 0.0), xi(n, 0.0);
        std::copy_n(re.begin(), m, xr.begin());
        std::copy_n(im.begin(), m, xi.begin());
        for (std::size_t k = 1; k + 1 < m; ++k) xr[n - k] = xr[k], xi[n - k] = -xi[k];
        radix2_in_place(xr, xi, true);
        return xr;
    }
    dsp::Bins bins(n / 2 + 1, dsp::Complex(0.0, 0.0));
    for (std::size_t k = 0; k < m; ++k) bins[k] = {re[k], im[k]};
    if (m >= 2 && m - 1 < n / 2) bins[m - 1] *= 0.5;
    std::vector<double> out;
    dsp::inverse_destroying(bins, n, out);
    const double scale = 1.0 / static_cast<double>(n);
    for (double& x : out) x *= scale;
    return out;
}

}  // namespace zuno::audio_compute
