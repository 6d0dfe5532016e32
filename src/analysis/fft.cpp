#include "analysis/fft.h"

#include "analysis/db.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

namespace zuno::audio_compute {

void fft_in_place(std::span<double> re, std::span<double> im, bool inverse) {
    if (re.size() != im.size()) throw AnalysisError("FFT real/imag lengths must match");
    const std::size_t n = re.size();
    if (!is_power_of_2(n)) throw AnalysisError("FFT size must be a power of 2, got " + std::to_string(n));

    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        while (j & bit) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }

    for (std::size_t m = 2; m <= n; m <<= 1) {
        const double theta = (inverse ? 2.0 : -2.0) * std::numbers::pi / static_cast<double>(m);
        const double wm_re = std::cos(theta);
        const double wm_im = std::sin(theta);
        const std::size_t half = m >> 1;
        for (std::size_t k = 0; k < n; k += m) {
            double w_re = 1.0, w_im = 0.0;
            for (std::size_t j = 0; j < half; ++j) {
                const std::size_t a = k + j;
                const std::size_t b = a + half;
                const double t_re = w_re * re[b] - w_im * im[b];
                const double t_im = w_re * im[b] + w_im * re[b];
                re[b] = re[a] - t_re;
                im[b] = im[a] - t_im;
                re[a] = re[a] + t_re;
                im[a] = im[a] + t_im;
                const double next_re = w_re * wm_re - w_im * wm_im;
                w_im = w_re * wm_im + w_im * wm_re;
                w_re = next_re;
            }
        }
    }

    if (inverse) {
        const double scale = 1.0 / static_cast<double>(n);
        for (std::size_t i = 0; i < n; ++i) {
            re[i] *= scale;
            im[i] *= scale;
        }
    }
}

RealSpectrum fft_real(Samples samples) {
    const std::size_t len = std::max<std::size_t>(samples.size(), 1);
    if (len > kMaxPoints)
        throw AnalysisError("FFT size exceeds the limit of " + std::to_string(kMaxPoints) + " points");
    std::size_t n = 1;
    while (n < len) n <<= 1;
    std::vector<double> re(n, 0.0), im(n, 0.0);
    std::copy(samples.begin(), samples.end(), re.begin());
    fft_in_place(re, im, false);
    RealSpectrum out;
    out.n = n;
    re.resize(n / 2 + 1);
    im.resize(n / 2 + 1);
    out.re = std::move(re);
    out.im = std::move(im);
    return out;
}

std::vector<double> ifft_real(Samples re, Samples im, std::size_t n) {
    if (!is_power_of_2(n)) throw AnalysisError("IFFT size must be a power of 2, got " + std::to_string(n));
    if (n > kMaxPoints) throw AnalysisError("IFFT size exceeds the limit of " + std::to_string(kMaxPoints) + " points");
    std::vector<double> xr(n, 0.0), xi(n, 0.0);
    const std::size_t m = std::min({re.size(), im.size(), n / 2 + 1});
    for (std::size_t k = 0; k < m; ++k) {
        xr[k] = re[k];
        xi[k] = im[k];
    }
    for (std::size_t k = 1; k + 1 < m; ++k) {
        xr[n - k] = xr[k];
        xi[n - k] = -xi[k];
    }
    fft_in_place(xr, xi, true);
    return xr;
}

}  // namespace zuno::audio_compute
