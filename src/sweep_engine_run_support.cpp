#include "sweep_engine_run_support.h"

#include <algorithm>

namespace zuno::sweep_engine {

std::vector<double> channel_mean(const std::vector<std::vector<double>>& channels) {
    if (channels.empty()) return {};
    std::size_t n = channels[0].size();
    for (const auto& c : channels) n = std::min(n, c.size());
    std::vector<double> out(n, 0.0);
    for (const auto& c : channels)
        for (std::size_t i = 0; i < n; ++i) out[i] += c[i];
    const double k = static_cast<double>(channels.size());
    for (double& v : out) v /= k;
    return out;
}

}  // namespace zuno::sweep_engine
