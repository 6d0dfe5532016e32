#pragma once

// A HID backend whose one device is a simulator process behind a Unix
// stream socket, for end-to-end tests of the application on machines
// without a HID device (and without /dev/uhid). Selected at start-up only in
// test mode (ZUNO_TEST_COMMANDS=1) when ZUNO_TEST_HID_SOCKET names the socket.
//
// Every message on the socket, either way: one type byte, a 16-bit
// big-endian length and that many bytes.
//   'E' (empty)          enumeration: the simulator answers 'D' with its
//                        description, "vendor:product:manufacturer:product name"
//                        (ids in hex).
//   'W' (report)         an output report as written (report id first).
//   'R' (report)         an input report from the device.
// Enumeration uses a connection of its own; each open is one connection, and
// the simulator gives each connection a device of its own.

#include "links/hid/hid_backend.h"

#include <memory>
#include <string>

namespace zuno {

inline constexpr const char* kTestHidSocketVariable = "ZUNO_TEST_HID_SOCKET";

std::shared_ptr<HidBackend> make_socket_hid_backend(std::string socket_path);

}  // namespace zuno
