#pragma once

namespace zuno {

// Open USB-HID handles by window.
class QuellaHidState {
public:
    QuellaHidState() = default;
};

}  // namespace zuno
