#pragma once

namespace zuno {

// Device links of every window.
class ConnectionState {
public:
    ConnectionState() = default;
};

}  // namespace zuno
