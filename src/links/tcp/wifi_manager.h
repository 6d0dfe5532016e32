#pragma once

// The Wi-Fi networks in range, for the launcher's Morvik offer: a scanner
// over the system's network tool gives the names, this module removes
// repeats, marks the names that look like a Morvik access point and sorts.

#include "shell/json.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zuno {

struct WifiNetworkInfo {
    std::string ssid;
    bool matches_morvik = false;
    bool operator==(const WifiNetworkInfo&) const = default;
};
Json wifi_network_info_json(const WifiNetworkInfo& info);

// Names of the networks in range, in the tool's order (repeats allowed).
// Throws CommandError with the tool's failure.
class WifiScanner {
public:
    virtual ~WifiScanner() = default;
    virtual std::vector<std::string> scan() = 0;
};

// NetworkManager's command-line tool in terse mode: `nmcli -t -f SSID device
// wifi list`. Every line is one network name, whole (blanks included), with
// the tool's backslash escapes undone; hidden networks (empty names) are
// left out.
class NmcliWifiScanner : public WifiScanner {
public:
    explicit NmcliWifiScanner(std::string program = "nmcli",
                              std::chrono::milliseconds time_limit = std::chrono::seconds(20))
        : program_(std::move(program)), time_limit_(time_limit) {}
    std::vector<std::string> scan() override;

private:
    std::string program_;
    std::chrono::milliseconds time_limit_;
};

// The names of nmcli's terse one-column output.
std::vector<std::string> parse_nmcli_ssids(std::string_view output);

// Whether a network name looks like a Morvik amplifier's access point.
bool matches_morvik_ssid(std::string_view ssid);

// Names → records: first occurrence of each name, Morvik matches first, then
// by name in ascending byte order.
std::vector<WifiNetworkInfo> wifi_networks_from(const std::vector<std::string>& names);

// The list for the command, from the given scanner.
std::vector<WifiNetworkInfo> list_wifi_networks(WifiScanner& scanner);

}  // namespace zuno
