/*
 * Serves firmware over loopback HTTP from state kept in memory. Adding an artifact stores its body
 * and writes a manifest entry with its size and digest; a test may then switch that artifact to a
 * fault or override a route. The server calls back into respond, which builds the answer from the
 * state at that moment, so a change takes effect on the next request. One mutex guards manifest,
 * artifacts and routes. Faults alter only the response, so the manifest keeps describing the good
 * body.
 */
#pragma once

// A loopback firmware catalogue for the host's firmware tests: it serves a
// generated manifest and synthetic images, and each artifact can be switched
// to a fault (wrong bytes, oversize body, slow head, stalled body, 404,
// truncated body).

#include "firmware/cache.h"
#include "shell/command_registry.h"
#include "shell/json.h"
#include "support/command_call.h"
#include "support/fake_app.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>

namespace zuno::firmware_test {

enum class Fault { None, WrongBytes, Oversize, SlowHead, StalledBody, NotFound, Truncated, OversizeUnannounced };

// A QZ main image of `size` bytes with a valid vector table (SP in RAM, odd
// reset vector in the app region) and pseudo-random contents.
inline std::string qz_image(std::size_t size, unsigned seed = 1) {
    std::string out(size, '\0');
    // The standard fixes this generator's sequence, so the same size and seed rebuild the same
    // image and a test can compare without keeping a copy.
    std::mt19937 rng(seed);
    for (auto& c : out) c = static_cast<char>(rng() & 0xFF);
    // Writes the lowest byte first and stops at the end of the buffer, so an image shorter than 8
    // bytes gets a cut table and not an overrun.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4 && at + i < size; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put32(0, 0x20004000u);
    // Adding an even number keeps bit 0 set: seed 1 gives 0x4003, seed 15 gives 0x401F, and seed
    // 16 wraps round to 0x4001.
    put32(4, 0x00004001u + 2 * (seed % 16));
    return out;
}

inline std::string sha_of(const std::string& bytes) {
    return firmware_cache::sha256_hex({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

class Catalogue {
public:
    struct Artifact {
        std::string body;
        Fault fault = Fault::None;
    };

    // The handler captures this, so the catalogue has to stay at one address for as long as the
    // server runs.
    Catalogue() : server_([this](const testing::HttpRequest& r) { return respond(r); }) {}

    // Adds an image at /fw/<name> and lists it in the manifest under model/channel.
    std::string add(const std::string& model, const std::string& channel, const std::string& version,
                    const std::string& name, std::string body) {
        std::lock_guard lock(mutex_);
        const std::string path = "/fw/" + name;
        // Size and digest are taken here, before the body is moved into artifacts_ below.
        Json entry = {{"version", version},
                      {"firmware", {{"url", path}, {"size", body.size()}, {"sha256", sha_of(body)}}}};
        // Missing model and channel levels are created on first use. Adding the same name twice
        // leaves two entries for one path, while artifacts_ keeps only the later body.
        manifest_["models"][model]["channels"][channel].push_back(entry);
        artifacts_[path] = {std::move(body), Fault::None};
        return path;
    }
    void set_fault(const std::string& path, Fault fault) {
        std::lock_guard lock(mutex_);
        // at() throws for an unknown path, so a misspelt one fails the test and does not create an
        // empty artifact.
        artifacts_.at(path).fault = fault;
    }
    std::string body(const std::string& path) const {
        std::lock_guard lock(mutex_);
        return artifacts_.at(path).body;
    }
    // The function runs while respond holds the mutex, so it must not call add, set_fault, body or
    // set_route, which would wait for that same mutex.
    void set_route(const std::string& target, std::function<testing::HttpResponse()> fn) {
        std::lock_guard lock(mutex_);
        routes_[target] = std::move(fn);
    }
    std::string url(const std::string& path) const { return server_.url(path); }
    std::size_t request_count() const { return server_.request_count(); }
    testing::LoopbackHttpServer& server() { return server_; }

    // How long a "slow" artifact holds back its head or body.
    std::chrono::milliseconds slow_delay{3000};

private:
    testing::HttpResponse respond(const testing::HttpRequest& req) {
        std::lock_guard lock(mutex_);
        // Overrides come first, so a route can replace the manifest or a known artifact.
        if (auto it = routes_.find(req.target); it != routes_.end()) return it->second();
        if (req.target == "/platform/public/firmware-manifest.php") {
            // The fixed fields go into a copy, which leaves the stored manifest holding just the
            // added entries.
            Json m = manifest_;
            m["schemaVersion"] = 1;
            m["baseUrl"] = server_.url("");
            return testing::HttpResponse::text(m.dump(), "application/json");
        }
        auto it = artifacts_.find(req.target);
        if (it == artifacts_.end()) return testing::HttpResponse::not_found();
        testing::HttpResponse r = testing::HttpResponse::bytes(it->second.body);
        switch (it->second.fault) {
            case Fault::None:
                break;
            case Fault::WrongBytes:
                // One byte in the middle changes and the length stays, so the size check passes
                // and only the digest shows it. The body must not be empty.
                r.body[r.body.size() / 2] ^= 0x5A;
                break;
            case Fault::Oversize:
                r.body += std::string(64 * 1024, 'X');
                break;
            case Fault::OversizeUnannounced:
                r.body += std::string(4 * 1024 * 1024, 'X');
                // Chunked framing states no total length up front, so a client sees the excess
                // only by counting what arrives: 4 MiB in pieces of 16 KiB is 256 pieces beyond
                // the real body.
                r.framing = testing::HttpResponse::Framing::Chunked;
                r.piece_size = 16 * 1024;
                r.piece_pause = std::chrono::milliseconds(1);
                break;
            case Fault::SlowHead:
                r.head_delay = slow_delay;
                break;
            case Fault::StalledBody:
                r.body_delay = slow_delay;
                break;
            case Fault::NotFound:
                r = testing::HttpResponse::not_found();
                break;
            case Fault::Truncated:
                // The length is taken before the last byte is dropped: a body of 1025 bytes is
                // announced as 1025 and sent as 1024. The body must not be empty.
                r.announced_length = r.body.size();
                r.body.pop_back();
                break;
        }
        return r;
    }

    mutable std::mutex mutex_;
    Json manifest_ = Json::object();
    std::map<std::string, Artifact> artifacts_;
    std::map<std::string, std::function<testing::HttpResponse()>> routes_;
    // Declared last, so the state that respond reads exists before the server is built and is
    // destroyed after it.
    testing::LoopbackHttpServer server_;
};

using Outcome = testing::CommandAnswer;
using testing::TempDir;

inline Outcome call(const CommandRegistry& registry, testing::FakeApp& app, const std::string& name,
                    Json args = Json::object()) {
    return testing::call_command(registry, app, name, std::move(args));
}

}  // namespace zuno::firmware_test
