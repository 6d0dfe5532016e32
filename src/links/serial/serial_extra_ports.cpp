#include "links/serial/serial_extra_ports.h"

#include "shell/json.h"
#include "shell/logging.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace zuno::serial {

namespace {

std::shared_ptr<spdlog::logger> log() { return logging::get("app_lib::serial_manager"); }

// Extra-port files are small; a larger one is refused unread.
constexpr std::streamoff kMaxFileBytes = 64 * 1024;

std::optional<std::string> text_of(const Json& entry, const char* key) {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::uint16_t> id_of(const Json& entry, const char* key) {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_number_unsigned()) return std::nullopt;
    const auto value = it->get<std::uint64_t>();
    if (value > 0xffff) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::vector<PortRecord> read_extra_ports(const std::string& file,
                                         const std::function<std::string(const std::string&)>& check_pty) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    if (in.tellg() > kMaxFileBytes) {
        log()->warn("Extra serial ports file {} is too large; ignored", file);
        return {};
    }
    in.seekg(0);
    std::stringstream text;
    text << in.rdbuf();
    Json list;
    try {
        list = Json::parse(text.str(), nullptr, true, false);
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
            check_pty(*path);
        } catch (const std::exception& e) {
            log()->info("Extra serial port {} skipped: {}", *path, e.what());
            continue;
        }
        PortRecord port;
        port.path = *path;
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
        for (auto& extra : read_extra_ports(file, lab_pty_device)) {
            const bool listed =
                std::any_of(ports.begin(), ports.end(), [&](const PortRecord& p) { return p.path == extra.path; });
            if (!listed) ports.push_back(std::move(extra));
        }
        return ports;
    };
}

void raise_dtr_unless_pty(int fd) {
    struct stat st {};
    // Unix98 pseudo-terminal slaves use majors 136 to 143.
    if (::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143) return;
    raise_dtr(fd);
}

}  // namespace zuno::serial
