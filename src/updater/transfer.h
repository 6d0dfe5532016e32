#pragma once

// The updater's HTTPS transfers over libcurl: TLS verification always on,
// https only (also across redirects), one total time-out, a bound on what is
// held or written.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zuno::updater {

struct TransferOptions {
    std::chrono::milliseconds timeout{30'000};
    std::uint64_t max_bytes = 0;
    // Certificates to trust instead of the system's (tests' own authority).
    std::string ca_file;
};

// The description document; throws UpdateError on any failure.
std::string fetch_text(const std::string& url, const TransferOptions& options);

// What a download reports, in order: the announced length once (nothing when
// the server announced none), then the length of each piece received.
struct DownloadProgress {
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    std::function<void(std::uint64_t chunk_length)> chunk;
};

// Writes the body to `target`; throws UpdateError (the partial file removed)
// on a failure, a status outside 2xx or a body shorter than announced.
// Returns the number of bytes written.
std::uint64_t download_to_file(const std::string& url, const std::filesystem::path& target,
                               const TransferOptions& options, const DownloadProgress& progress);

}  // namespace zuno::updater
