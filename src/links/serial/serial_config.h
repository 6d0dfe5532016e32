#pragma once

// What a serial link manager is configured with: the lab pseudo-terminal
// path, its time limits, and the port layer (replaceable in tests).

#include "links/serial/serial_port.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zuno {

inline constexpr const char* kLabPtyPath = "/tmp/zuno-lab-dsp";
// Moves the lab pseudo-terminal elsewhere (tests give each run its own path,
// so they pass while another instance of the application runs).
inline constexpr const char* kLabPtyVariable = "ZUNO_LAB_PTY_PATH";

// The lab path for a value of ZUNO_LAB_PTY_PATH: unset or empty keeps the
// default; anything but an absolute path without control characters is
// ignored (with a warning in the log) and keeps the default as well.
std::string lab_path_setting(const char* value);

struct SerialTimings {
    // A connect waits this long for the previous read loop to end.
    std::chrono::milliseconds old_loop_wait{3000};
    // A disconnect (and a write time-out's clean-up) waits this long for the read loop.
    std::chrono::milliseconds disconnect_wait{500};
    // A write that cannot finish in this time closes the link.
    std::chrono::milliseconds write_limit{5000};
};

struct SerialConfig {
    std::string lab_path = kLabPtyPath;
    SerialTimings timings;
    std::function<std::vector<serial::PortRecord>()> enumerate = serial::enumerate_ports;
    std::function<int(const std::string& path, std::uint32_t baud)> open_port = serial::open_port;
    std::function<std::string(const std::string& lab_path)> lab_device = serial::lab_pty_device;
    std::function<int(const std::string& lab_path)> open_lab = serial::open_lab_pty;
    std::function<void(int fd)> raise_dtr = serial::raise_dtr;
};

}  // namespace zuno
