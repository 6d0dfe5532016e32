#pragma once

// Extra serial ports for tests and simulators: the environment variable
// ZUNO_EXTRA_SERIAL_PORTS names a JSON file with a list of ports,
//   [{"path": "/tmp/sim/ttyQZ", "vid": 7504, "pid": 148, "product": "ZUNO QZ",
//     "manufacturer": "ZUNO", "serial_number": "1"}]
// read again at every listing, so a simulator can change its identity (and
// vanish) while the application runs. The file itself is read only when it
// is a regular file of this user of at most 64 KiB. Only pseudo-terminals of
// this user are taken (a /dev/pts device or a link to one, checked as the lab
// path is) that are no session's terminal, as a simulator's are (a terminal
// in use by a shell is never probed or written to); anything else in the file
// is skipped with a log line.

#include "links/serial/serial_port.h"

#include <functional>
#include <string>
#include <vector>

namespace zuno::serial {

inline constexpr const char* kExtraSerialPortsVariable = "ZUNO_EXTRA_SERIAL_PORTS";

// The ports of the file; a missing or unreadable file gives none.
std::vector<PortRecord> read_extra_ports(const std::string& file,
                                         const std::function<std::string(const std::string&)>& check_pty);

// The pseudo-terminal of a simulator's path: as lab_pty_device, and no
// session's controlling terminal. Throws PortError saying why not.
std::string simulator_pty_device(const std::string& path);

// `base` followed by the ports of the file (those whose path `base` does not list already).
std::function<std::vector<PortRecord>()> with_extra_ports(std::function<std::vector<PortRecord>()> base,
                                                          std::string file);

// Raises DTR unless `fd` is a pseudo-terminal, which has no modem lines (as
// the lab path is handled); used with the extra ports.
void raise_dtr_unless_pty(int fd);

}  // namespace zuno::serial
