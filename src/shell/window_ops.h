#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zuno {

struct Size {
    double width = 0;
    double height = 0;
};

// Operations on one window, carried out by the windowing layer. Each call
// returns an error text on failure (nullopt on success) or the value read.
// Callable from any thread; the implementation marshals to the GUI thread.
class WindowOps {
public:
    virtual ~WindowOps() = default;

    virtual std::optional<bool> is_fullscreen() = 0;
    virtual std::optional<std::string> set_fullscreen(bool on) = 0;
    virtual std::optional<bool> is_maximized() = 0;
    virtual std::optional<std::string> unmaximize() = 0;
    virtual std::optional<std::string> set_resizable(bool on) = 0;
    // Logical pixels; nullopt removes the minimum.
    virtual std::optional<std::string> set_min_size(std::optional<Size> size) = 0;
    virtual std::optional<std::string> set_size(Size logical) = 0;
    virtual std::optional<std::string> set_size_physical(std::uint32_t width, std::uint32_t height) = 0;
    virtual std::optional<std::string> center() = 0;
    // Inner size in physical pixels, or the error text.
    virtual std::optional<Size> inner_size_physical(std::string* error) = 0;
    virtual std::optional<double> scale_factor() = 0;
    // The title-bar style; nothing to do where the window system has none.
    virtual std::optional<std::string> restore_overlay_titlebar() = 0;

    virtual std::optional<bool> is_visible() = 0;
    virtual std::optional<std::string> show() = 0;
    virtual std::optional<std::string> hide() = 0;
    virtual std::optional<std::string> set_focus() = 0;
};

}  // namespace zuno
