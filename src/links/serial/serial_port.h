#pragma once

// The machine's serial ports on Linux: enumeration through libudev and
// opening through termios (raw 8N1, no flow control, exclusive use).

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zuno::serial {

// A failure of the port layer; the message is the system's text.
class PortError : public std::runtime_error {
public:
    explicit PortError(const std::string& message) : std::runtime_error(message) {}
};

enum class PortBus { Usb, Pci, Bluetooth, Other };

// One serial port as the platform describes it.
struct PortRecord {
    std::string path;
    PortBus bus = PortBus::Other;
    std::optional<std::uint16_t> vid;
    std::optional<std::uint16_t> pid;
    std::optional<std::string> serial_number;
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
};

// The serial ports of the machine in udev's order: tty devices backed by
// hardware (USB, PCI, platform or PnP) and Bluetooth RFCOMM ports; virtual
// consoles, pseudo-terminals and the unused placeholder 8250 ports are left
// out. Throws PortError when udev cannot be read.
std::vector<PortRecord> enumerate_ports();

// Opens a port for exclusive use (TIOCEXCL plus an exclusive lock, so neither
// another program nor another window gets it), non-blocking, raw 8N1 without
// flow control. A baud rate of 0 leaves the line speed untouched. Returns
// the descriptor; throws PortError.
int open_port(const std::string& path, std::uint32_t baud);

// The pseudo-terminal behind the lab path, when the lab path is one this user
// may use: either a pseudo-terminal slave itself or a link owned by this user
// that points straight at /dev/pts/<n>, whose device node belongs to this
// user. Links are never followed further. Throws PortError saying why not.
std::string lab_pty_device(const std::string& lab_path);

// Opens the lab pseudo-terminal (checked as above, opened without following
// links and verified again on the open descriptor), exclusive and raw, with
// its line speed untouched. Throws PortError.
int open_lab_pty(const std::string& lab_path);

// Lets queued output drain for at most `limit`, then discards the rest, so
// closing the port never waits on a device that stopped reading (a tty's
// close otherwise waits up to its closing_wait, 30 s on many drivers), and
// gives the terminal back the settings it had before open_port or
// open_lab_pty made it raw. Does nothing on a descriptor that is not a terminal.
void release_output(int fd, std::chrono::milliseconds limit);

// Gives the terminal the settings it had when it was opened (see
// release_output) and closes the descriptor.
void close_port(int fd);

// True when the pseudo-terminal is some session's controlling terminal (a
// shell or another program uses it as its terminal). Throws PortError when
// it cannot be opened to look.
bool pty_is_terminal_in_use(const std::string& device);

// Raises DTR; throws PortError (a pseudo-terminal has no modem lines).
void raise_dtr(int fd);

// Sets input and output speed to any rate (termios2). Throws PortError.
void set_line_speed(int fd, std::uint32_t baud);

}  // namespace zuno::serial
