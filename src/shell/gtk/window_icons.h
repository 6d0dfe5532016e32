#pragma once

#include <string_view>
#include <vector>

namespace zuno {

// The application's icons as PNG files, smallest first.
std::vector<std::string_view> window_icon_pngs();

}  // namespace zuno
