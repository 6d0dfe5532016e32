/*
 * Checks the Morvik probe from single frames up to the command: frame building and parsing, the
 * clean-up of a network name, whole probes over loopback TCP, and last the JSON answer. In the TCP
 * tests a scripted or silent peer plays the device, while a loopback web page can supply the
 * network name through the port given to quick_options. The scripted peer records what it
 * received, and a test stops the peer before reading that record. Failed attempts are told apart
 * by counting captured log lines, and the peer's connection count shows that a fruitless first
 * attempt is repeated once.
 */
#include "links/tcp/morvik_probe.h"

#include "base/command_error.h"
#include "links/link_test_support.h"
#include "links/loopback_tcp_peer.h"
#include "links/tcp/tcp_socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace zuno {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Short windows so that silent peers do not slow the suite down.
MorvikProbeOptions quick_options(std::uint16_t http_port) {
    // The windows add up: a silent peer is tried twice with a pause between, so a probe that finds
    // nothing still ends within a few seconds.
    MorvikProbeOptions o;
    o.connect_limit = 300ms;
    o.handshake_window = 200ms;
    o.version_window = 150ms;
    o.retry_pause = 50ms;
    o.ssid_limit = 500ms;
    o.http_port = http_port;
    return o;
}

// Host frames start A5 5A; a device answers with the two bytes swapped. The length field is the
// payload size plus three, so two payload bytes give 05 00. The last byte sums command and
// payload: 04 + 00 + 01 = 05.
const Bytes kLinkComplete{0xA5, 0x5A, 0x05, 0x00, 0x04, 0x00, 0x01, 0x05};
// Without a payload the length is 03 00 and the checksum equals the command, 39 or 0x27.
const Bytes kVersionRequest{0xA5, 0x5A, 0x03, 0x00, 0x27, 0x27};

TEST(MorvikProbeFrames, BuildsParameterFrames) {
    const std::uint8_t link[] = {0x00, 0x01};
    EXPECT_EQ(build_frame(4, link), kLinkComplete);
    EXPECT_EQ(build_frame(39, {}), kVersionRequest);
    // The checksum keeps only its low byte: 0x01 + 0xFF + 0x02 = 0x102, sent as 0x02.
    const std::uint8_t wrap[] = {0xFF, 0x02};
    EXPECT_EQ(build_frame(1, wrap), (Bytes{0xA5, 0x5A, 0x05, 0x00, 0x01, 0xFF, 0x02, 0x02}));
}

// The parser returns the frames it can prove and drops the rest without an error, so an empty
// result covers junk, a wrong checksum and a cut-off frame alike.
TEST(MorvikProbeFrames, ParsesOnlyCompleteValidDeviceFrames) {
    struct Case {
        const char* name;
        Bytes input;
        std::vector<MorvikDeviceFrame> expected;
    };
    // In the version 7 case 0x27 + 0x00 + 0x07 = 0x2E, so 0x2F must fail. A length below three
    // cannot hold a frame. In the false start the bytes 5A A5 are followed by 5A A5 as a length,
    // far more than the buffer holds; the parser must move on by one byte instead of waiting for
    // the rest, or it would miss the valid frame at offset two.
    const std::vector<Case> cases = {
        {"version without value", {0x5A, 0xA5, 0x03, 0x00, 0x27, 0x27}, {{39, {}}}},
        {"version 7", {0x5A, 0xA5, 0x05, 0x00, 0x27, 0x00, 0x07, 0x2E}, {{39, {0x00, 0x07}}}},
        {"host byte order is not a device frame", kVersionRequest, {}},
        {"bad checksum", {0x5A, 0xA5, 0x05, 0x00, 0x27, 0x00, 0x07, 0x2F}, {}},
        {"length of two is no frame", {0x5A, 0xA5, 0x02, 0x00, 0x27}, {}},
        {"incomplete at the end", {0x5A, 0xA5, 0x05, 0x00, 0x27, 0x00}, {}},
        {"junk, then a frame, then a second frame",
         {0x01, 0x5A, 0x5A, 0xA5, 0x03, 0x00, 0x04, 0x04, 0x5A, 0xA5, 0x04, 0x00, 0x10, 0x09, 0x19},
         {{4, {}}, {16, {0x09}}}},
        {"a false start is skipped by one byte", {0x5A, 0xA5, 0x5A, 0xA5, 0x03, 0x00, 0x27, 0x27}, {{39, {}}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_device_frames(c.input), c.expected) << c.name;
}

// A body becomes a name only if its first line, trimmed of blanks, is 1 to 32 bytes long and holds
// no angle bracket or control character. Anything else gives no name rather than a shortened or
// repaired one.
TEST(MorvikProbeSsid, SanitisesTheFirstLine) {
    struct Case {
        std::string body;
        std::optional<std::string> expected;
    };
    // The blank first line before "Name" shows that later lines are not searched. The bytes C2 85
    // are refused as a control character while C3 A9 passes, so bytes above 0x7F are not refused
    // as such.
    const std::vector<Case> cases = {
        {"MyAmp\r\nmore", "MyAmp"},
        {"  SK-Amp 2 \n", "SK-Amp 2"},
        {"<html>", std::nullopt},
        {"a>b", std::nullopt},
        {std::string(33, 'x'), std::nullopt},
        {std::string(32, 'x'), std::string(32, 'x')},
        {"", std::nullopt},
        {"   \r\nName", std::nullopt},
        {"Bad\x01Name", std::nullopt},
        {"Bad\x7fName", std::nullopt},
        {"Bad\xC2\x85Name", std::nullopt},  // U+0085, a C1 control
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_ssid(c.body), c.expected) << c.body;
}

// Port 80 is left out of the address, other ports are written, and an IPv6 address gets brackets
// so that its colons are not read as a port separator.
TEST(MorvikProbeSsid, BuildsTheStatusPageAddress) {
    EXPECT_EQ(ssid_url("10.10.10.254", 80), "http://10.10.10.254/cli.cgi?cmd=$wl_bss_ssid1");
    EXPECT_EQ(ssid_url("127.0.0.1", 8080), "http://127.0.0.1:8080/cli.cgi?cmd=$wl_bss_ssid1");
    EXPECT_EQ(ssid_url("::1", 80), "http://[::1]/cli.cgi?cmd=$wl_bss_ssid1");
}

TEST(MorvikProbeSsid, ReadsTheNameFromTheWebServer) {
    testing::LoopbackWebPage page("MyAmp\r\nmore");
    auto options = quick_options(page.port());
    EXPECT_EQ(read_ssid("127.0.0.1", options), "MyAmp");
    ASSERT_EQ(page.request_lines().size(), 1u);
    EXPECT_EQ(page.request_lines()[0], "GET /cli.cgi?cmd=$wl_bss_ssid1 HTTP/1.1");

    // A login page is a normal answer from some other web server; its angle brackets keep it from
    // being taken for a name.
    page.set_body("<html><body>login</body></html>");
    EXPECT_EQ(read_ssid("127.0.0.1", options), std::nullopt);
    page.set_body("SK-Late", 400ms);
    options.ssid_limit = 100ms;  // the page comes after the limit
    // The capture starts after the login page was read, so the single line counted below belongs
    // to the read that ran out of time: 100 ms allowed, 400 ms needed.
    testing::LogCapture log("app_lib::morvik_probe");
    EXPECT_EQ(read_ssid("127.0.0.1", options), std::nullopt);
    EXPECT_EQ(log.count_containing("[MorvikProbe] 127.0.0.1 gave up no SSID: "), 1u);
}

// A peer that answers the handshake with `reply` and the version request
// with `version_reply` (nothing when empty); records what the probe sent.
struct ScriptedAmplifier {
    // With an empty reply the peer stays silent after the handshake but still waits for a version
    // request.
    Bytes reply;
    Bytes version_reply;
    std::mutex mutex;
    std::vector<Bytes> received;

    // The returned function keeps a pointer to this object, so the object must outlive the peer
    // that runs it; the tests declare the amplifier before the peer for that reason.
    testing::LoopbackTcpPeer::Script script() {
        return [this](testing::PeerConnection& c) {
            // Each read asks for exactly one frame's length, so that two frames arriving back to
            // back are still recorded as separate entries.
            Bytes hello = c.receive(2s, kLinkComplete.size());
            {
                std::lock_guard lock(mutex);
                received.push_back(hello);
            }
            if (!reply.empty()) c.send(reply);
            Bytes ask = c.receive(1s, kVersionRequest.size());
            {
                // The entry is added even when nothing arrived in time, so a missing request shows
                // as empty bytes and not as a shorter list.
                std::lock_guard lock(mutex);
                received.push_back(ask);
            }
            if (!ask.empty() && !version_reply.empty()) c.send(version_reply);
            // Holding the connection open leaves the closing to the probe; an early close here
            // could be mistaken for a lost device.
            c.wait_for_close(2s);
        };
    }
};

TEST(MorvikProbeTcp, IdentifiesAnAmplifierAndItsVersion) {
    testing::LoopbackWebPage web("SK-Amp\n");
    struct Case {
        const char* name;
        Bytes reply;
        Bytes version_reply;
        std::optional<std::uint8_t> mcu;
    };
    // A valid frame is enough to count as a response, so the first case responds with no version.
    // The version is the payload's second byte: 00 07 gives 7 and 00 09 gives 9, the latter with
    // checksum 0x27 + 0x09 = 0x30.
    const std::vector<Case> cases = {
        {"version frame without value", {0x5A, 0xA5, 0x03, 0x00, 0x27, 0x27}, {}, std::nullopt},
        {"version in the handshake answer", {0x5A, 0xA5, 0x05, 0x00, 0x27, 0x00, 0x07, 0x2E}, {}, 7},
        {"version in the second window",
         {0x5A, 0xA5, 0x03, 0x00, 0x04, 0x04},
         {0x5A, 0xA5, 0x05, 0x00, 0x27, 0x00, 0x09, 0x30},
         9},
    };
    for (const auto& c : cases) {
        ScriptedAmplifier amp;
        amp.reply = c.reply;
        amp.version_reply = c.version_reply;
        testing::LoopbackTcpPeer peer(amp.script());
        auto info = probe_morvik("127.0.0.1", peer.port(), quick_options(web.port()));
        ASSERT_TRUE(info) << c.name;
        EXPECT_TRUE(info->responded) << c.name;
        EXPECT_EQ(info->mcu_version, c.mcu) << c.name;
        EXPECT_EQ(info->ssid, "SK-Amp") << c.name;
        EXPECT_EQ(info->host, "127.0.0.1");
        EXPECT_EQ(info->port, peer.port());
        EXPECT_EQ(peer.connections(), 1) << c.name;
        // The record is read below without its mutex, so the peer has to be stopped first.
        peer.stop();
        ASSERT_EQ(amp.received.size(), 2u) << c.name;
        EXPECT_EQ(amp.received[0], kLinkComplete) << c.name;
        // Holds for each case, including the one whose handshake answer already carried the
        // version: the request is sent regardless.
        EXPECT_EQ(amp.received[1], kVersionRequest) << c.name;
    }
}

TEST(MorvikProbeTcp, ForeignBytesTwiceGiveNothing) {
    testing::LogCapture log("app_lib::morvik_probe");
    ScriptedAmplifier amp;
    // Text such as a web server would send, with no device frame in it. Such an answer is retried
    // like silence, hence two connections and two log lines.
    amp.reply = {'H', 'T', 'T', 'P', '/', '1', '.', '1', ' ', '4', '0', '0'};
    testing::LoopbackTcpPeer peer(amp.script());
    const auto port = peer.port();
    EXPECT_EQ(probe_morvik("127.0.0.1", port, quick_options(testing::closed_loopback_port())), std::nullopt);
    EXPECT_EQ(peer.connections(), 2);
    EXPECT_EQ(log.count_containing("answered with bytes that are not a Morvik frame"), 2u);
}

// Accepting TCP without answering is not a failure when the web page gives a name: a record comes
// back with responded false and no version. Both attempts are used up before that.
TEST(MorvikProbeTcp, SilentPeerHasNotRespondedButGivesItsNetworkName) {
    testing::LoopbackWebPage web("MyAmp\r\nmore");
    testing::LogCapture log("app_lib::morvik_probe");
    testing::LoopbackTcpPeer peer([](testing::PeerConnection& c) { c.wait_for_close(5s); });
    auto info = probe_morvik("127.0.0.1", peer.port(), quick_options(web.port()));
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->responded);
    EXPECT_EQ(info->mcu_version, std::nullopt);
    EXPECT_EQ(info->ssid, "MyAmp");
    EXPECT_EQ(peer.connections(), 2);
    EXPECT_EQ(log.count_containing("accepted TCP but did not answer the handshake"), 2u);
}

TEST(MorvikProbeTcp, AbsentAddressGivesNothing) {
    testing::LogCapture log("app_lib::morvik_probe");
    const auto port = testing::closed_loopback_port();
    // The same closed port serves for TCP and for the web page, so neither source can yield a
    // record.
    EXPECT_EQ(probe_morvik("127.0.0.1", port, quick_options(port)), std::nullopt);
    EXPECT_EQ(log.count_containing("[MorvikProbe] 127.0.0.1:" + std::to_string(port) + " not reachable: "), 2u);
}

// Bad hosts must throw instead of returning an empty result, so a caller can tell wrong input from
// an absent device. A port, path, user or query inside the host would otherwise change the address
// built for the web page.
TEST(MorvikProbeTcp, RefusesHostsThatAreNotAddressesOrNames) {
    const std::string label63(63, 'a');
    const std::string label64(64, 'a');
    // The last entry is 3 x 63 + 3 dots + 62 = 254 characters, one over the limit; the accepted
    // list below ends with 61, which makes 253. A single label may have 63 characters, not 64.
    for (const std::string host :
         {std::string(""), std::string("10.0.0.1/evil"), std::string("user@10.0.0.1"), std::string("amp?x=1"),
          std::string("amp#frag"), std::string("a b"), std::string("-amp"), std::string("amp..local"),
          std::string("10.0.0.1:80"), label64, label64 + ".local", "amp." + label64, std::string("amp-"),
          std::string("amp-.local"), std::string("amp.local-"), std::string(".amp"), std::string("amp.local.."),
          label63 + "." + label63 + "." + label63 + "." + std::string(62, 'a')}) {
        try {
            probe_morvik(host, 3333, quick_options(80));
            ADD_FAILURE() << "accepted " << host;
        } catch (const CommandError& e) {
            EXPECT_NE(std::string(e.what()).find("expected an IP address or host name"), std::string::npos) << host;
        }
    }
    // Only the two predicates are called here, so no name is looked up and no connection is tried.
    // One trailing dot is allowed, two are not.
    for (const std::string host :
         {std::string("10.10.10.254"), std::string("::1"), std::string("amp.local"), std::string("localhost"),
          std::string("Morvik-01"), label63, label63 + ".local", "amp." + label63, std::string("a-b.c-d"),
          std::string("amp.local."), label63 + "." + label63 + "." + label63 + "." + std::string(61, 'a')}) {
        EXPECT_TRUE(tcp::is_ip_address(host) || tcp::is_host_name(host)) << host;
    }
}

TEST(MorvikProbeCommand, AnswersWithTheRecordOrNull) {
    testing::FakeApp app;
    const WindowRef main = *app.window_ref("main");
    ScriptedAmplifier amp;
    amp.reply = {0x5A, 0xA5, 0x05, 0x00, 0x27, 0x00, 0x07, 0x2E};
    testing::LoopbackTcpPeer peer(amp.script());
    auto out = testing::invoke_command(app, "probe_morvik_tcp", {{"host", "127.0.0.1"}, {"port", peer.port()}}, main);
    ASSERT_FALSE(out.error) << *out.error;
    EXPECT_EQ(out.value["host"], "127.0.0.1");
    EXPECT_EQ(out.value["port"], peer.port());
    EXPECT_EQ(out.value["responded"], true);
    EXPECT_EQ(out.value["mcu_version"], 7);
    // No web page is set up for this probe, so only the presence of the key is checked and not its
    // value.
    EXPECT_TRUE(out.value.contains("ssid"));

    // 70000 does not fit in 16 bits; it must be refused by name and not wrapped to 4464.
    auto too_big = testing::invoke_command(app, "probe_morvik_tcp", {{"host", "127.0.0.1"}, {"port", 70000}}, main);
    ASSERT_TRUE(too_big.error);
    EXPECT_NE(too_big.error->find("port"), std::string::npos);
    auto bad_host = testing::invoke_command(app, "probe_morvik_tcp", {{"host", "127.0.0.1/x"}, {"port", 80}}, main);
    ASSERT_TRUE(bad_host.error);
}

// Compares the dumped text because key order is part of the check. Absent values are written as
// null, so the keys stay the same for every outcome.
TEST(MorvikProbeCommand, OrdersTheRecordsKeys) {
    MorvikProbeInfo info{"10.10.10.254", 3333, true, 7, "SK-Amp"};
    EXPECT_EQ(morvik_probe_info_json(info).dump(),
              R"({"host":"10.10.10.254","port":3333,"responded":true,"mcu_version":7,"ssid":"SK-Amp"})");
    MorvikProbeInfo bare{"h", 1, false, std::nullopt, std::nullopt};
    EXPECT_EQ(morvik_probe_info_json(bare).dump(),
              R"({"host":"h","port":1,"responded":false,"mcu_version":null,"ssid":null})");
}

}  // namespace
}  // namespace zuno
