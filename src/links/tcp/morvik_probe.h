#pragma once

// Asks an address whether a Morvik amplifier answers there: a short-lived TCP
// connection of its own speaks just enough of the Morvik frame protocol to
// recognise the amplifier and learn its controller firmware number, then the
// amplifier's web server gives its network name.

#include "shell/json.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuno {

struct MorvikProbeInfo {
    std::string host;
    std::uint16_t port = 0;
    bool responded = false;
    std::optional<std::uint8_t> mcu_version;
    std::optional<std::string> ssid;
};
// Keys in the record's order: host, port, responded, mcu_version, ssid.
OrderedJson morvik_probe_info_json(const MorvikProbeInfo& info);

// A frame sent by the amplifier: parameter id and payload.
struct MorvikDeviceFrame {
    std::uint8_t id = 0;
    std::vector<std::uint8_t> payload;
    bool operator==(const MorvikDeviceFrame&) const = default;
};

inline constexpr std::uint8_t kMorvikLinkCompleteId = 4;
inline constexpr std::uint8_t kMorvikMcuVersionId = 39;

// A parameter command frame as the host sends it: A5 5A LEN 00 ID payload SUM.
std::vector<std::uint8_t> build_frame(std::uint8_t id, std::span<const std::uint8_t> payload);
// Every complete, valid frame in the amplifier's byte order (5A A5 ...).
std::vector<MorvikDeviceFrame> parse_device_frames(std::span<const std::uint8_t> bytes);
// The network name in the first line of a status page, or nothing.
std::optional<std::string> sanitize_ssid(std::string_view text);

// Time limits and the web port of the probe; tests scale them.
struct MorvikProbeOptions {
    std::chrono::milliseconds connect_limit{600};
    std::chrono::milliseconds handshake_window{900};
    std::chrono::milliseconds version_window{700};
    std::chrono::milliseconds retry_pause{400};
    std::chrono::milliseconds ssid_limit{800};
    int attempts = 2;
    std::uint16_t http_port = 80;
};

// The address of the amplifier's status page for the network name. host
// must already be an IP address or host name.
std::string ssid_url(const std::string& host, std::uint16_t http_port);
// The amplifier's network name, or nothing when the page fails or holds none.
std::optional<std::string> read_ssid(const std::string& host, const MorvikProbeOptions& options = {});

// The whole probe. Network trouble never raises: an absent, refusing or
// foreign peer gives nothing, a silent one `responded` false. Throws
// CommandError when host is neither an IP address nor a host name.
std::optional<MorvikProbeInfo> probe_morvik(const std::string& host, std::uint16_t port,
                                            const MorvikProbeOptions& options = {});

}  // namespace zuno
