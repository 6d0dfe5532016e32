// Line speed through termios2, which takes any rate. Kept apart because the
// kernel's termios2 header clashes with the C library's <termios.h>.
#include "links/serial/serial_port.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>

#include <cerrno>
#include <cstring>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace zuno::serial {

void set_line_speed(int fd, std::uint32_t baud) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) throw PortError(std::strerror(errno));
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = baud;
    tio.c_ospeed = baud;
    if (ioctl(fd, TCSETS2, &tio) != 0) throw PortError(std::strerror(errno));
}

}  // namespace zuno::serial
