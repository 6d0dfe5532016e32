/*
 * Finds tty devices through udev and opens them as raw, exclusive, non-blocking descriptors. Both
 * open functions first claim the new descriptor and then change its settings, and they close it
 * again if either step throws. The settings found before the change go into a process-wide map
 * keyed by device number; release_output, which close_port also calls, puts them back and drops
 * the entry. A descriptor from here therefore has to go through one of those two before it is
 * closed, or the terminal stays raw.
 */
#include "links/serial/serial_port.h"

#include <fcntl.h>
#include <libudev.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>

namespace zuno::serial {

namespace {

std::string system_error_text(int err) { return std::strerror(err); }

// Unix98 pseudo-terminal slaves (/dev/pts/<n>) use majors 136 to 143.
constexpr unsigned kPtySlaveMajorFirst = 136;
constexpr unsigned kPtySlaveMajorLast = 143;
constexpr std::string_view kPtsDir = "/dev/pts/";

// The type is tested first because st_rdev has a meaning only for device nodes. Major 136 passes,
// while /dev/ptmx with major 5 does not.
bool is_pty_slave(const struct stat& st) {
    return S_ISCHR(st.st_mode) && major(st.st_rdev) >= kPtySlaveMajorFirst && major(st.st_rdev) <= kPtySlaveMajorLast;
}

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};

// Sysfs text ends in a newline, which is cut off with trailing blanks. A missing attribute gives
// nullopt, but one that holds only blanks gives an empty string.
std::optional<std::string> sysattr(udev_device* dev, const char* name) {
    const char* value = udev_device_get_sysattr_value(dev, name);
    if (!value) return std::nullopt;
    std::string text(value);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// The length limit keeps hex digits within 16 bits: "0403" gives 1027 and "10403" is refused. The
// parse must also reach the end of the text, so "04g3" is refused too.
std::optional<std::uint16_t> hex_sysattr(udev_device* dev, const char* name) {
    auto text = sysattr(dev, name);
    if (!text || text->empty() || text->size() > 4) return std::nullopt;
    char* end = nullptr;
    unsigned long value = std::strtoul(text->c_str(), &end, 16);
    if (*end != '\0') return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Starts at the parent, so the device itself is not tested. The parents are borrowed from dev and
// must not be unreferenced here.
bool has_ancestor(udev_device* dev, std::string_view subsystem, std::string_view sysname) {
    for (udev_device* p = udev_device_get_parent(dev); p; p = udev_device_get_parent(p)) {
        const char* sub = udev_device_get_subsystem(p);
        const char* name = udev_device_get_sysname(p);
        if (sub && name && subsystem == sub && sysname == name) return true;
    }
    return false;
}

// Runs before configure_raw, so a port that someone else holds is refused before its settings are
// touched. LOCK_NB makes a held lock fail at once, and the lock also conflicts with a second open
// of the same device within this process.
void make_exclusive(int fd) {
    if (::ioctl(fd, TIOCEXCL) != 0) throw PortError(system_error_text(errno));
    // TIOCEXCL does not hold against a privileged process; the lock does.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        throw PortError(err == EWOULDBLOCK ? "Device or resource busy" : system_error_text(err));
    }
}

// The termios constant of a standard rate, or 0 for other rates.
speed_t standard_speed(std::uint32_t baud) {
    static constexpr std::pair<std::uint32_t, speed_t> kRates[] = {
        {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},       {19200, B19200},
        {38400, B38400},   {57600, B57600},   {115200, B115200}, {230400, B230400},   {460800, B460800},
        {500000, B500000}, {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {2000000, B2000000},
    };
    for (const auto& [rate, code] : kRates) {
        if (rate == baud) return code;
    }
    // 0 equals B0, the hang-up speed, so callers must test for it and not pass it on to
    // cfsetospeed.
    return 0;
}

// The settings each open terminal had before it was made raw, by device, so
// that they can be given back when the port is let go.
std::mutex saved_settings_mutex;
// Keyed by device number because release_output is given only a descriptor. Use it only with
// saved_settings_mutex held, since all open ports share it.
std::map<dev_t, struct termios> saved_settings;

// 0 means that there is no usable device number; configure_raw stores nothing under it, so a later
// lookup with 0 finds nothing.
dev_t device_of(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) ? st.st_rdev : 0;
}

// Raw 8N1 without flow control; a standard `baud` is set here, others
// afterwards through termios2; 0 leaves the speed as it is.
void configure_raw(int fd, std::uint32_t baud) {
    struct termios tio {};
    if (::tcgetattr(fd, &tio) != 0) throw PortError(system_error_text(errno));
    // The copy has to be taken before cfmakeraw edits tio. try_emplace keeps an entry that is
    // already there, so a second open of the same device cannot replace the original settings with
    // raw ones.
    if (const dev_t device = device_of(fd); device != 0) {
        std::lock_guard lock(saved_settings_mutex);
        saved_settings.try_emplace(device, tio);
    }
    ::cfmakeraw(&tio);
    if (const speed_t speed = standard_speed(baud); speed != 0) {
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
    }
    // cfmakeraw leaves the stop bits, hardware flow control, IXOFF and IXANY as they were, so they
    // are cleared by hand. CLOCAL ignores the carrier line and CREAD turns the receiver on.
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With VMIN at 1 an empty non-blocking read fails with EAGAIN. With 0 it would return no
    // bytes, which looks like the end of the stream.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) throw PortError(system_error_text(errno));
    // Must follow tcsetattr, which writes the old speed back along with the other settings. A rate
    // of 250000 is not in the table and is set here, 115200 was set above, and 0 takes neither
    // path.
    if (baud != 0 && standard_speed(baud) == 0) set_line_speed(fd, baud);
}

int open_raw(const std::string& path, int extra_flags) {
    // O_NOCTTY keeps the port from becoming this process's controlling terminal, and O_NONBLOCK
    // keeps the open from waiting for a carrier.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | extra_flags);
    if (fd < 0) throw PortError(system_error_text(errno));
    return fd;
}

// Covers the time between opening a descriptor and returning it, when a throw would otherwise leak
// it. The caller owns it once fn has returned.
template <class Fn>
void or_close(int fd, Fn&& fn) {
    try {
        fn();
    } catch (...) {
        ::close(fd);
        throw;
    }
}

}  // namespace

std::vector<PortRecord> enumerate_ports() {
    std::unique_ptr<udev, UdevDeleter> u(udev_new());
    if (!u) throw PortError("cannot open udev");
    std::unique_ptr<udev_enumerate, UdevDeleter> en(udev_enumerate_new(u.get()));
    if (!en || udev_enumerate_add_match_subsystem(en.get(), "tty") < 0 || udev_enumerate_scan_devices(en.get()) < 0) {
        throw PortError("cannot enumerate tty devices");
    }
    std::vector<PortRecord> out;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en.get())) {
        std::unique_ptr<udev_device, UdevDeleter> dev(
            udev_device_new_from_syspath(u.get(), udev_list_entry_get_name(entry)));
        // A device can vanish between the scan and this lookup, for instance when an adapter is
        // pulled out; it is then skipped.
        if (!dev) continue;
        const char* node = udev_device_get_devnode(dev.get());
        const char* name = udev_device_get_sysname(dev.get());
        if (!node || !name) continue;
        const bool rfcomm = std::string_view(name).starts_with("rfcomm");
        if (!rfcomm && !udev_device_get_parent(dev.get())) continue;      // consoles, ptmx
        if (has_ancestor(dev.get(), "platform", "serial8250")) continue;  // unused 8250 placeholders

        PortRecord rec;
        rec.path = node;
        // USB is tested before PCI because a USB adapter often hangs below a PCI host controller
        // and would match both. A port that matches no branch keeps PortBus::Other.
        if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(dev.get(), "usb", "usb_device")) {
            rec.bus = PortBus::Usb;
            rec.vid = hex_sysattr(usb, "idVendor");
            rec.pid = hex_sysattr(usb, "idProduct");
            rec.serial_number = sysattr(usb, "serial");
            rec.manufacturer = sysattr(usb, "manufacturer");
            rec.product = sysattr(usb, "product");
        } else if (udev_device_get_parent_with_subsystem_devtype(dev.get(), "pci", nullptr)) {
            rec.bus = PortBus::Pci;
        } else if (rfcomm || udev_device_get_parent_with_subsystem_devtype(dev.get(), "bluetooth", nullptr)) {
            rec.bus = PortBus::Bluetooth;
        }
        out.push_back(std::move(rec));
    }
    return out;
}

int open_port(const std::string& path, std::uint32_t baud) {
    int fd = open_raw(path, 0);
    or_close(fd, [&] {
        make_exclusive(fd);
        configure_raw(fd, baud);
    });
    return fd;
}

std::string lab_pty_device(const std::string& lab_path) {
    struct stat link_st {};
    // lstat looks at the link itself, so the owner checked below is the link's and not its
    // target's.
    if (::lstat(lab_path.c_str(), &link_st) != 0) throw PortError(system_error_text(errno));
    const uid_t me = ::geteuid();
    std::string device;
    if (S_ISLNK(link_st.st_mode)) {
        if (link_st.st_uid != me) throw PortError("the lab link belongs to another user");
        char target[PATH_MAX];
        ssize_t n = ::readlink(lab_path.c_str(), target, sizeof target - 1);
        if (n < 0) throw PortError(system_error_text(errno));
        device.assign(target, static_cast<size_t>(n));
        // The min keeps substr from throwing on a target shorter than the prefix. "/dev/pts/7"
        // leaves "7" and passes; "/dev/pts/" leaves nothing and "/dev/pts/../x" leaves other
        // characters, so both are refused.
        const std::string_view number = std::string_view(device).substr(std::min(device.size(), kPtsDir.size()));
        if (!device.starts_with(kPtsDir) || number.empty() ||
            !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            throw PortError("the lab link does not point at a pseudo-terminal");
        }
    } else {
        device = lab_path;
    }
    struct stat st {};
    if (::lstat(device.c_str(), &st) != 0) throw PortError(system_error_text(errno));
    if (!is_pty_slave(st)) throw PortError("not a pseudo-terminal");
    if (st.st_uid != me) throw PortError("the pseudo-terminal belongs to another user");
    return device;
}

int open_lab_pty(const std::string& lab_path) {
    const std::string device = lab_pty_device(lab_path);
    struct stat expected {};
    // The device number is noted before the open and compared on the descriptor afterwards,
    // because the path can come to name another node in between. O_NOFOLLOW makes the open fail if
    // the path has become a link.
    if (::lstat(device.c_str(), &expected) != 0) throw PortError(system_error_text(errno));
    int fd = open_raw(device, O_NOFOLLOW);
    or_close(fd, [&] {
        struct stat st {};
        if (::fstat(fd, &st) != 0) throw PortError(system_error_text(errno));
        if (!is_pty_slave(st) || st.st_rdev != expected.st_rdev || st.st_uid != ::geteuid()) {
            throw PortError("the pseudo-terminal changed while it was opened");
        }
        make_exclusive(fd);
        configure_raw(fd, 0);
    });
    return fd;
}

void close_port(int fd) {
    // With a limit of 0 queued output is dropped without waiting. To let it drain, call
    // release_output with a longer limit first; this second call then finds no saved settings left
    // to restore.
    release_output(fd, std::chrono::milliseconds(0));
    ::close(fd);
}

bool pty_is_terminal_in_use(const std::string& device) {
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) throw PortError(system_error_text(errno));
    // A process's controlling terminal is field 7 (tty_nr) of its /proc stat line.
    std::error_code ec;
    // If /proc cannot be opened, ec takes the error, the loop has no entries and the answer is
    // false. A process that ends during the scan is skipped when its stat line cannot be read.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        // The program name stands in parentheses and may itself hold spaces or a ')', so fields
        // are counted from the last one. "812 (a) b) S 1 812 812 34823" leaves "S 1 812 812
        // 34823", where 34823 is 136 * 256 + 7, that is /dev/pts/7.
        const auto close_paren = line.rfind(')');
        if (close_paren == std::string::npos) continue;
        std::istringstream fields(line.substr(close_paren + 2));
        std::string state;
        long long ppid = 0, pgrp = 0, session = 0, tty = 0;
        if (!(fields >> state >> ppid >> pgrp >> session >> tty)) continue;
        if (tty != 0 && static_cast<dev_t>(tty) == makedev(major(st.st_rdev), minor(st.st_rdev))) return true;
    }
    return false;
}

void release_output(int fd, std::chrono::milliseconds limit) {
    if (!::isatty(fd)) return;
    // Its destructor runs on leaving the function, after the drain and the flush. TCSANOW does not
    // wait for output, and erasing the entry lets the next open save fresh settings.
    struct Restore {
        int fd;
        ~Restore() {
            std::lock_guard lock(saved_settings_mutex);
            auto it = saved_settings.find(device_of(fd));
            if (it == saved_settings.end()) return;
            ::tcsetattr(fd, TCSANOW, &it->second);
            saved_settings.erase(it);
        }
    } restore{fd};
    const auto end = std::chrono::steady_clock::now() + limit;
    int queued = 0;
    while (::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::tcflush(fd, TCOFLUSH);
}

void raise_dtr(int fd) {
    // TIOCMBIS sets the named bits only, so RTS and the other lines stay as they are.
    int bits = TIOCM_DTR;
    if (::ioctl(fd, TIOCMBIS, &bits) != 0) throw PortError(system_error_text(errno));
}

}  // namespace zuno::serial
