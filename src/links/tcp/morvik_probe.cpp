/*
 * Finds out whether a host answers the Morvik handshake on a TCP port, and asks its HTTP status
 * page for the SSID. The command handler moves the work to the blocking pool, where probe_morvik
 * checks the host and then dials anew for each attempt until one is identified. An attempt sends
 * the link-complete frame, reads for one window and, after a valid frame, asks for the MCU version
 * on the same connection. The last attempt decides the result, and a failed SSID read only leaves
 * that field empty.
 */
#include "links/tcp/morvik_probe.h"

#include "links/tcp/install.h"
#include "links/tcp/tcp_socket.h"
#include "shell/command_registry.h"
#include "shell/logging.h"
#include "shell/runtime.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>
#include <thread>

namespace zuno {

namespace {

std::shared_ptr<spdlog::logger> probe_log() { return logging::get("app_lib::morvik_probe"); }

}  // namespace

OrderedJson morvik_probe_info_json(const MorvikProbeInfo& info) {
    OrderedJson out;
    out["host"] = info.host;
    out["port"] = info.port;
    out["responded"] = info.responded;
    out["mcu_version"] = optional_json(info.mcu_version);
    out["ssid"] = optional_json(info.ssid);
    return out;
}

// LEN counts what follows it: command, id, payload and sum, hence size + 3. Id 0x10 with payload
// 00 01 gives A5 5A 05 00 10 00 01 11. LEN is one byte, so a payload may hold at most 252 bytes.
std::vector<std::uint8_t> build_frame(std::uint8_t id, std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> frame{0xA5, 0x5A, static_cast<std::uint8_t>(payload.size() + 3), 0x00, id};
    std::uint8_t sum = id;  // command byte 0 adds nothing
    for (auto b : payload) {
        frame.push_back(b);
        sum = static_cast<std::uint8_t>(sum + b);
    }
    frame.push_back(sum);
    return frame;
}

// Device frames carry the two header bytes in the opposite order to build_frame. 5A A5 05 00 10 00
// 03 13 has LEN 5 and the sum 10 + 03 = 13, and yields id 0x10 with payload 00 03. After a
// mismatch the scan moves on by one byte, not by a whole frame, so a real frame that starts inside
// a false one is still found.
std::vector<MorvikDeviceFrame> parse_device_frames(std::span<const std::uint8_t> bytes) {
    std::vector<MorvikDeviceFrame> frames;
    std::size_t i = 0;
    while (i + 2 < bytes.size()) {
        if (bytes[i] != 0x5A || bytes[i + 1] != 0xA5) {
            ++i;
            continue;
        }
        const std::size_t len = bytes[i + 2];
        // The shortest frame has command, id and sum, so LEN is at least 3. A frame cut off at the
        // end of the input is passed over as well; read_window keeps its bytes and parses them
        // again once more have arrived.
        if (len <= 2 || i + 3 + len > bytes.size()) {
            ++i;
            continue;
        }
        // The sum covers command, id and payload: the LEN - 1 bytes after LEN.
        std::uint8_t sum = 0;
        for (std::size_t k = i + 3; k < i + 2 + len; ++k) sum = static_cast<std::uint8_t>(sum + bytes[k]);
        if (sum != bytes[i + 2 + len]) {
            ++i;
            continue;
        }
        // The payload ends just before the sum at i + 2 + len, so a LEN of 3 gives an empty one.
        frames.push_back({bytes[i + 4], std::vector<std::uint8_t>(bytes.begin() + i + 5, bytes.begin() + i + 2 + len)});
        i += 3 + len;
    }
    return frames;
}

std::optional<std::string> sanitize_ssid(std::string_view text) {
    // Without a newline find returns npos and substr keeps the whole text.
    std::string_view line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
    while (!line.empty() && is_space(line.back())) line.remove_suffix(1);
    // The limit counts bytes, not characters, as the Wi-Fi standard does for an SSID.
    if (line.empty() || line.size() > 32) return std::nullopt;
    // This turns away the first line of an HTML page, at the price of giving up a network name
    // that holds an angle bracket.
    if (line.find('<') != std::string_view::npos || line.find('>') != std::string_view::npos) return std::nullopt;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and fail the test for
        // values below 32.
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c < 32 || c == 127) return std::nullopt;
        // C1 controls (U+0080..U+009F) are C2 80..C2 9F in UTF-8.
        if (c == 0xC2 && i + 1 < line.size()) {
            const unsigned char next = static_cast<unsigned char>(line[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return std::nullopt;
        }
    }
    return std::string(line);
}

// The brackets keep the colons of an IPv6 address apart from the one before the port. The host is
// inserted without escaping, so it must have been checked first, as probe_morvik does.
std::string ssid_url(const std::string& host, std::uint16_t http_port) {
    const bool v6 = host.find(':') != std::string::npos;
    std::string authority = v6 ? "[" + host + "]" : host;
    if (http_port != 80) authority += ":" + std::to_string(http_port);
    return "http://" + authority + "/cli.cgi?cmd=$wl_bss_ssid1";
}

namespace {

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// A status page is a line of text; anything beyond this is not one.
constexpr std::size_t kMaxSsidPage = 64 * 1024;

size_t collect_body(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    const size_t n = size * count;
    // Tested before the append, so the body never grows past the limit; a page of exactly 65536
    // bytes still fits. Returning fewer bytes than were offered makes curl end with an error,
    // which fetch_page reports.
    if (body->size() + n > kMaxSsidPage) return 0;  // aborts the transfer
    body->append(data, n);
    return n;
}

// GET of the status page; the body, or the failure text.
bool fetch_page(const std::string& url, std::chrono::milliseconds limit, std::string& body, std::string& error) {
    std::unique_ptr<CURL, CurlDeleter> easy(curl_easy_init());
    if (!easy) {
        error = "could not create an HTTP client";
        return false;
    }
    CURL* c = easy.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");  // the amplifier is on the local network
    // Keeps curl from using signals for its time-outs, which is not safe in a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // The limit covers the whole transfer, connecting included.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    const CURLcode rc = curl_easy_perform(c);
    // CURLE_OK only says that the transfer finished. The body of an HTTP error page counts as
    // success here and goes on to sanitize_ssid like any other.
    if (rc != CURLE_OK) {
        error = curl_easy_strerror(rc);
        return false;
    }
    return true;
}

}  // namespace

// Gives nullopt both when the page cannot be fetched and when its text is refused, so callers
// cannot tell the two apart; only the first is logged.
std::optional<std::string> read_ssid(const std::string& host, const MorvikProbeOptions& options) {
    std::string body;
    std::string error;
    if (!fetch_page(ssid_url(host, options.http_port), options.ssid_limit, body, error)) {
        probe_log()->debug("[MorvikProbe] {} gave up no SSID: {}", host, error);
        return std::nullopt;
    }
    return sanitize_ssid(body);
}

namespace {

// Nothing covers a failed dial, a failed handshake write and an answer that holds no valid frame.
// Silent means the handshake was sent and no byte came back, and Identified needs at least one
// valid frame.
enum class AttemptOutcome { Nothing, Silent, Identified };

struct Attempt {
    AttemptOutcome outcome = AttemptOutcome::Nothing;
    std::optional<std::uint8_t> mcu_version;
};

// The version is the second payload byte, so 00 2E gives 46. Shorter payloads are ignored, and the
// last matching frame wins.
std::optional<std::uint8_t> version_in(const std::vector<MorvikDeviceFrame>& frames) {
    std::optional<std::uint8_t> version;
    for (const auto& f : frames) {
        if (f.id == kMorvikMcuVersionId && f.payload.size() >= 2) version = f.payload[1];
    }
    return version;
}

// The raw bytes are kept beside the frames so that attempt can tell silence from an answer in some
// other protocol.
struct Window {
    std::vector<std::uint8_t> bytes;
    std::vector<MorvikDeviceFrame> frames;
};

// Reads for one window: stops at the first read that completes a frame, at
// the end of the stream, on a read error, or when the window closes.
Window read_window(int fd, const std::string& address, std::chrono::milliseconds length) {
    Window w;
    // Fixed once for the whole window, so a peer that sends a byte now and then cannot prolong it.
    const auto deadline = tcp::Clock::now() + length;
    std::uint8_t chunk[512];
    for (;;) {
        auto r = tcp::recv_some(fd, chunk, deadline);
        if (r.status == tcp::IoResult::Status::Failed) {
            probe_log()->info("[MorvikProbe] {} read failed: {}", address, r.error);
            return w;
        }
        if (r.status != tcp::IoResult::Status::Ok) return w;
        w.bytes.insert(w.bytes.end(), chunk, chunk + r.bytes);
        // A frame may be split over several reads, so all bytes so far are parsed again each time.
        // Nothing is counted twice, because the new list replaces the old one.
        w.frames = parse_device_frames(w.bytes);
        if (!w.frames.empty()) return w;
    }
}

Attempt attempt(const std::string& host, std::uint16_t port, const std::string& address,
                const MorvikProbeOptions& options) {
    auto log = probe_log();
    Attempt out;
    auto dialed = tcp::dial(host, port, tcp::Clock::now() + options.connect_limit);
    if (dialed.failure) {
        if (dialed.failure->kind == tcp::DialFailure::Kind::TimedOut) {
            log->info("[MorvikProbe] {} connect timed out", address);
        } else {
            log->info("[MorvikProbe] {} not reachable: {}", address, dialed.failure->text);
        }
        return out;
    }
    const int fd = dialed.fd.get();
    if (auto error = tcp::set_nodelay(fd)) log->warn("[MorvikProbe] set_nodelay failed (non-fatal): {}", *error);

    const std::uint8_t link_complete[] = {0x00, 0x01};
    // The handshake window is used twice, once for this write and afresh for the read below, so
    // the two together may take up to double its length.
    auto sent = tcp::send_all(fd, build_frame(kMorvikLinkCompleteId, link_complete),
                              tcp::Clock::now() + options.handshake_window);
    if (sent.status != tcp::IoResult::Status::Ok) {
        log->info("[MorvikProbe] {} handshake write failed: {}", address, sent.error);
        return out;
    }
    Window first = read_window(fd, address, options.handshake_window);
    if (first.frames.empty()) {
        // Stray bytes leave the outcome at Nothing, which ends as no result if this was the last
        // attempt, while silence still gives a result with responded false.
        if (!first.bytes.empty()) {
            log->info("[MorvikProbe] {} answered with bytes that are not a Morvik frame", address);
        } else {
            log->info("[MorvikProbe] {} accepted TCP but did not answer the handshake", address);
            out.outcome = AttemptOutcome::Silent;
        }
        return out;
    }
    // Set before the version is asked for, so a failure in that exchange cannot undo the
    // identification.
    out.outcome = AttemptOutcome::Identified;
    out.mcu_version = version_in(first.frames);

    // With no payload LEN is 3 and the sum equals the id. A version already found in the first
    // answer stays unless the second window brings another.
    auto asked = tcp::send_all(fd, build_frame(kMorvikMcuVersionId, {}), tcp::Clock::now() + options.version_window);
    if (asked.status == tcp::IoResult::Status::Ok) {
        Window second = read_window(fd, address, options.version_window);
        if (auto version = version_in(second.frames)) out.mcu_version = version;
    } else {
        log->info("[MorvikProbe] {} version request failed: {}", address, asked.error);
    }
    if (out.mcu_version) {
        log->info("[MorvikProbe] Morvik identified at {} (MCU {})", address, *out.mcu_version);
    } else {
        log->info("[MorvikProbe] Morvik identified at {} (no version reply)", address);
    }
    return out;
}

}  // namespace

std::optional<MorvikProbeInfo> probe_morvik(const std::string& host, std::uint16_t port,
                                            const MorvikProbeOptions& options) {
    probe_log()->info("[CMD] probe_morvik_tcp called: host={}, port={}", host, port);
    // The host goes into a URL below: only an address or a plain name may.
    if (!tcp::is_ip_address(host) && !tcp::is_host_name(host)) {
        throw CommandError(fmt::format("invalid host \"{}\": expected an IP address or host name", host));
    }
    if (tcp::loopback_only_from_environment() && !tcp::is_loopback_host(host)) {
        throw CommandError(
            fmt::format("{} is not a loopback address; only loopback addresses may be reached in this run", host));
    }
    const std::string address =
        host.find(':') != std::string::npos ? fmt::format("[{}]:{}", host, port) : fmt::format("{}:{}", host, port);
    // The default outcome is Nothing, so with attempts at 0 the loop is skipped and the result is
    // nullopt.
    Attempt last;
    for (int i = 0; i < options.attempts; ++i) {
        // Pauses fall only between attempts: three attempts have two pauses. Each one replaces the
        // last, so a Silent followed by a failed dial ends as Nothing.
        if (i > 0) std::this_thread::sleep_for(options.retry_pause);
        last = attempt(host, port, address, options);
        if (last.outcome == AttemptOutcome::Identified) break;
    }
    switch (last.outcome) {
        case AttemptOutcome::Identified:
            return MorvikProbeInfo{host, port, true, last.mcu_version, read_ssid(host, options)};
        // A quiet port is still reported and its status page still read, since the page is fetched
        // over a separate HTTP connection.
        case AttemptOutcome::Silent:
            return MorvikProbeInfo{host, port, false, std::nullopt, read_ssid(host, options)};
        case AttemptOutcome::Nothing:
            break;
    }
    return std::nullopt;
}

namespace {

void register_commands(CommandRegistry& registry) {
    // The probe waits on the network for seconds: it runs on the blocking pool.
    registry.add_async({"probe_morvik_tcp", CommandMode::Task, "host:string port:integer"},
                       [](CommandContext& ctx, Reply reply) {
                           // The arguments are read here and copied into the job together with
                           // reply, because ctx is only a reference and the job may run after this
                           // handler has returned.
                           auto host = ctx.args().required<std::string>("host");
                           auto port = ctx.args().required<std::uint16_t>("port");
                           ctx.app().runtime().post_blocking([host, port, reply] {
                               try {
                                   auto info = probe_morvik(host, port);
                                   // A null reply means that nothing was found; a refused host
                                   // arrives as an exception and becomes a failure reply below.
                                   reply.ok_ordered(info ? morvik_probe_info_json(*info) : OrderedJson(nullptr));
                               } catch (const std::exception& e) {
                                   reply.fail(e.what());
                               }
                           });
                       });
}

}  // namespace

void install_morvik_probe(CommandRegistry& commands) { register_commands(commands); }

}  // namespace zuno
