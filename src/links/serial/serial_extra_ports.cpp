/*
 * Adds ports described in a JSON file to a base list of serial ports. with_extra_ports wraps an
 * enumerator: each call runs the base, reads the file again and appends the entries whose path is
 * not listed yet, so nothing is cached between listings. The file is checked on its open
 * descriptor before it is parsed, and each entry's path must then pass the pseudo-terminal check.
 * A refused file gives no extra ports and a refused entry is skipped; neither stops the listing.
 */
#include "links/serial/serial_extra_ports.h"

#include "shell/json.h"
#include "shell/logging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include <algorithm>

namespace zuno::serial {

namespace {

std::shared_ptr<spdlog::logger> log() { return logging::get("app_lib::serial_manager"); }

// Extra-port files are small; a larger one is refused unread.
constexpr off_t kMaxFileBytes = 64 * 1024;

std::optional<std::string> text_of(const Json& entry, const char* key) {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Only an unsigned integer that fits 16 bits is taken: 7504 is kept, while 65536, -1 and the
// string "7504" give nothing instead of a truncated id.
std::optional<std::uint16_t> id_of(const Json& entry, const char* key) {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_number_unsigned()) return std::nullopt;
    const auto value = it->get<std::uint64_t>();
    if (value > 0xffff) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// The file's text when it is a regular file of this user below the size
// limit; opened without waiting (a FIFO or a device never holds up a listing).
std::optional<std::string> list_file_text(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // fstat looks at the open descriptor, so the checks hold for the very file read below even if
    // the path is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    if (!S_ISREG(st.st_mode)) {
        log()->warn("Extra serial ports file {} is not a regular file; ignored", file);
        return std::nullopt;
    }
    if (st.st_uid != ::geteuid()) {
        log()->warn("Extra serial ports file {} belongs to another user; ignored", file);
        return std::nullopt;
    }
    if (st.st_size > kMaxFileBytes) {
        log()->warn("Extra serial ports file {} is too large; ignored", file);
        return std::nullopt;
    }
    // One byte more than the limit, so a file that grew after fstat is noticed and refused rather
    // than cut: 65,536 bytes pass, 65,537 do not.
    std::string text(static_cast<std::size_t>(kMaxFileBytes) + 1, '\0');
    std::size_t used = 0;
    while (used < text.size()) {
        const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        used += static_cast<std::size_t>(n);
    }
    if (used > static_cast<std::size_t>(kMaxFileBytes)) {
        log()->warn("Extra serial ports file {} is too large; ignored", file);
        return std::nullopt;
    }
    text.resize(used);
    return text;
}

}  // namespace

std::vector<PortRecord> read_extra_ports(const std::string& file,
                                         const std::function<std::string(const std::string&)>& check_pty) {
    const auto text = list_file_text(file);
    if (!text) return {};
    Json list;
    try {
        // The flags ask for exceptions and refuse comments in the JSON, so malformed text ends in
        // the handler below.
        list = Json::parse(*text, nullptr, true, false);
    } catch (const std::exception& e) {
        log()->warn("Extra serial ports file {} is not valid JSON: {}", file, e.what());
        return {};
    }
    if (!list.is_array()) return {};
    std::vector<PortRecord> out;
    for (const auto& entry : list) {
        if (!entry.is_object()) continue;
        auto path = text_of(entry, "path");
        if (!path || path->empty()) continue;
        try {
            // Only whether this throws matters: the device it returns is dropped and the record
            // keeps the path as the file gives it.
            check_pty(*path);
        } catch (const std::exception& e) {
            log()->info("Extra serial port {} skipped: {}", *path, e.what());
            continue;
        }
        PortRecord port;
        port.path = *path;
        // serial_device_info passes ids and names on for USB ports only, so the fields below would
        // not show under another bus.
        port.bus = PortBus::Usb;
        port.vid = id_of(entry, "vid");
        port.pid = id_of(entry, "pid");
        port.product = text_of(entry, "product");
        port.manufacturer = text_of(entry, "manufacturer");
        port.serial_number = text_of(entry, "serial_number");
        out.push_back(std::move(port));
    }
    return out;
}

std::function<std::vector<PortRecord>()> with_extra_ports(std::function<std::vector<PortRecord>()> base,
                                                          std::string file) {
    return [base = std::move(base), file = std::move(file)] {
        auto ports = base();
        for (auto& extra : read_extra_ports(file, simulator_pty_device)) {
            // The list grows inside this loop, so a path given twice in the file is added once,
            // with the first entry's data.
            const bool listed =
                std::any_of(ports.begin(), ports.end(), [&](const PortRecord& p) { return p.path == extra.path; });
            if (!listed) ports.push_back(std::move(extra));
        }
        return ports;
    };
}

std::string simulator_pty_device(const std::string& path) {
    std::string device = lab_pty_device(path);
    // The check is made on the device that lab_pty_device returned, not on the path given, which
    // may be a link.
    if (pty_is_terminal_in_use(device)) throw PortError("the pseudo-terminal is a terminal in use");
    return device;
}

void raise_dtr_unless_pty(int fd) {
    struct stat st {};
    // Unix98 pseudo-terminal slaves use majors 136 to 143.
    if (::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143) return;
    raise_dtr(fd);
}

}  // namespace zuno::serial
