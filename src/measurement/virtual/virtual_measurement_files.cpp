/*
 * Builds the paths of the exchange files and reads or replaces those files with POSIX calls.
 * Failures mostly travel as values: read_file hands back errno, publish_processing_file returns a
 * message, and read_simulator_profile reduces any read failure to "no profile". read_ack instead
 * throws, unless the file simply does not exist.
 */
#include "measurement/virtual/virtual_measurement_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace zuno::virtual_measurement {

namespace fs = std::filesystem;

namespace {

std::string error_text(int err) { return std::strerror(err); }

// Returns the whole file or nothing; a failure midway discards what was read. `err` is written
// only on failure.
std::optional<std::string> read_file(const fs::path& path, int& err) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return std::nullopt;
    }
    std::string out;
    char buffer[4096];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved before close, which may itself change errno.
            err = errno;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace

// An empty variable counts as unset. The environment is consulted on each call, so the paths are
// not fixed at startup.
fs::path folder() {
    const char* value = std::getenv(kFolderVariable);
    if (value && *value) return fs::path(value);
    return fs::path("/tmp");
}

fs::path simulator_profile_path(std::uint32_t channel) {
    return folder() / ("zuno-virtual-measurement-profile.ch" + std::to_string(channel));
}
fs::path channel_processing_path(std::uint32_t channel) {
    return folder() / ("zuno-virtual-measurement-processing.profile.ch" + std::to_string(channel));
}
fs::path processing_path() { return folder() / "zuno-virtual-measurement-processing.profile"; }
fs::path ack_path() { return folder() / "zuno-virtual-measurement-processing.ack"; }

std::optional<std::string> publish_processing_file(const fs::path& target, const std::string& text) {
    // mkstemp creates a new file (O_EXCL: never an existing file or link)
    // with owner-only access and an unpredictable name.
    std::string tmpl = target.string() + ".XXXXXX";
    // mkostemp replaces the six X characters in place and so needs a writable, null-terminated
    // buffer. The template sits beside the target because rename cannot cross file systems.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return "create virtual EQ state: " + error_text(errno);
    const std::string temp(name.data());
    // For failures while the descriptor is still open. errno is passed as an argument, so it is
    // captured before close and unlink can alter it.
    auto fail = [&](const std::string& step, int err) -> std::optional<std::string> {
        ::close(fd);
        ::unlink(temp.c_str());
        return step + error_text(err);
    };
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("write virtual EQ state: ", errno);
        }
        // write may accept fewer bytes than asked; the next round resumes from there. If 4096 of
        // 10000 bytes were taken, 5904 remain.
        done += static_cast<std::size_t>(n);
    }
    // Readable by the simulator, writable by the owner only.
    if (::fchmod(fd, 0644) != 0) return fail("set virtual EQ state permissions: ", errno);
    // A delayed write error can surface at close, so the file is not published after one. `fail`
    // is not used from here on because it would close the descriptor a second time.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return "write virtual EQ state: " + error_text(err);
    }
    // rename replaces the target itself, even when the target is a link.
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return "publish virtual EQ state: " + error_text(err);
    }
    return std::nullopt;
}

// If semantic_id occurs more than once, the last line wins. A blank value gives an empty string,
// whereas no such line leaves the id unset.
std::optional<SimulatorProfile> read_simulator_profile(std::uint32_t channel) {
    int err = 0;
    const auto text = read_file(simulator_profile_path(channel), err);
    if (!text) return std::nullopt;
    SimulatorProfile profile;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The shortest key looked for, "ir_wav=", has 7 characters, so shorter lines cannot match.
        if (line.size() < 7) continue;
        if (line.rfind("semantic_id=", 0) == 0 && line.size() >= 12) {
            std::string v = line.substr(12);
            const auto b = v.find_first_not_of(" \t\r\n\f\v");
            const auto e = v.find_last_not_of(" \t\r\n\f\v");
            profile.semantic_id = b == std::string::npos ? std::string() : v.substr(b, e - b + 1);
        } else if (line.rfind("ir_wav=", 0) == 0 || line.rfind("wedeln_ir_wav=", 0) == 0) {
            // The key alone sets this; its value is not examined.
            profile.has_impulse = true;
        }
    }
    return profile;
}

std::optional<std::string> read_ack() {
    int err = 0;
    auto text = read_file(ack_path(), err);
    if (text) return text;
    // Only a file that does not exist counts as "no acknowledgement"; a permission error, for
    // instance, is thrown.
    if (err == ENOENT) return std::nullopt;
    throw std::runtime_error("read virtual processing acknowledgement: " + error_text(err));
}

}  // namespace zuno::virtual_measurement
