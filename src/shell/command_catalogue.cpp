#include "shell/command_catalogue.h"

#include <algorithm>

namespace zuno {

namespace {

constexpr CatalogueCommand kCommands[] = {
    {"list_devices", CommandMode::Task, ""},
    {"list_serial_devices", CommandMode::Task, ""},
    {"start_ble_scan", CommandMode::Task, ""},
    {"stop_ble_scan", CommandMode::Task, ""},
    {"start_ble_event_monitor", CommandMode::Task, ""},
    {"connect_ble", CommandMode::Task, "deviceId:string txCharacteristicUuid:string? rxCharacteristicUuid:string?"},
    {"list_ble_characteristics", CommandMode::Task, ""},
    {"ble_write_value", CommandMode::Task, "data:bytes"},
    {"connect_serial", CommandMode::Task, "portName:string baudRate:integer"},
    {"connect_tcp", CommandMode::Task, "host:string port:integer"},
    {"write_data", CommandMode::Task, "data:bytes"},
    {"disconnect", CommandMode::Task, ""},
    {"is_connected", CommandMode::Task, ""},
    {"get_connection_type", CommandMode::Task, ""},
    {"list_connections", CommandMode::Task, ""},
    {"list_wifi_networks", CommandMode::Task, ""},
    {"probe_morvik_tcp", CommandMode::Task, "host:string port:integer"},
    {"quella_hid_list", CommandMode::Inline, ""},
    {"quella_hid_open", CommandMode::Inline, "path:string"},
    {"quella_hid_close", CommandMode::Inline, ""},
    {"quella_hid_write", CommandMode::Inline, "frame:bytes"},
    {"quella_hid_is_open", CommandMode::Inline, ""},
    {"quella_hid_read", CommandMode::Task, "timeoutMs:integer"},
    {"save_file_chunk", CommandMode::Inline, ""},
    {"truncate_save_file", CommandMode::Inline, "path:string"},
    {"fw_backup_write", CommandMode::Inline, "filename:string json:string"},
    {"list_audio_devices", CommandMode::Inline, ""},
    {"start_audio_capture", CommandMode::Inline, "deviceName:string?"},
    {"stop_audio_capture", CommandMode::Inline, ""},
    {"get_audio_sample_rate", CommandMode::Inline, ""},
    {"is_audio_active", CommandMode::Inline, ""},
    {"set_audio_fft_enabled", CommandMode::Inline, "enabled:boolean"},
    {"list_audio_output_devices", CommandMode::Inline, ""},
    {"start_signal_generator", CommandMode::Inline, "deviceName:string? signalType:object levelDbfs:number"},
    {"stop_signal_generator", CommandMode::Task, ""},
    {"set_signal_level", CommandMode::Inline, "levelDbfs:number"},
    {"is_signal_active", CommandMode::Inline, ""},
    {"run_sweep_measurement", CommandMode::Task,
     "operationId:string outputDevice:string? inputDevice:string? startFreq:number endFreq:number "
     "lengthSamples:integer levelDbfs:number averages:integer micChannels:integers? loopbackChannel:integer?"},
    {"run_capture_only_measurement", CommandMode::Task,
     "operationId:string inputDevice:string? startFreq:number endFreq:number sweepLengthSamples:integer "
     "sweepSampleRate:integer captureSeconds:number micChannels:integers?"},
    {"run_sweep_sequence_measurement", CommandMode::Task,
     "operationId:string outputDevice:string? inputDevice:string? segmentStartFreqs:numbers segmentEndFreqs:numbers "
     "segmentLengthSamples:integers levelDbfs:number micChannels:integers? loopbackChannel:integer? count:integer"},
    {"run_oem_sweep_sequence_measurement", CommandMode::Task,
     "operationId:string inputDevice:string? startFreq:number endFreq:number sweepLengthSamples:integer "
     "sweepSampleRate:integer cycleLengthSamples:integer count:integer referenceSegments:booleans "
     "subwooferSegments:booleans micChannels:integers? spareCycles:integer?"},
    {"cancel_sweep", CommandMode::Task, "operationId:string?"},
    {"sweep_sequence_continue", CommandMode::Inline, "operationId:string?"},
    {"measure_channel_time_of_flight", CommandMode::Task,
     "inputDevice:string? outputDevice:string? sourceMode:string? micChannel:integer? loopbackChannel:integer? "
     "startFreq:number endFreq:number lengthSeconds:number levelDbfs:number? timeoutMs:integer "
     "correlationThreshold:number"},
    {"cancel_time_alignment", CommandMode::Inline, ""},
    {"audio_compute", CommandMode::Inline, "request:object"},
    {"set_virtual_measurement_processing", CommandMode::Inline,
     "channelIndex:integer eqBands:list processing:any eqBypass:boolean movementEnabled:boolean? profileFile:string? "
     "profileId:string?"},
    {"set_virtual_measurement_processing_group", CommandMode::Inline,
     "channelIndexes:integers generation:string movementEnabled:boolean?"},
    {"get_virtual_measurement_processing_ack", CommandMode::Inline, ""},
    {"mcp_register_tools", CommandMode::Inline, "tools:list"},
    {"mcp_tool_result", CommandMode::Inline, "id:any ok:boolean result:string? error:string?"},
    {"ai_claude_available", CommandMode::Task, ""},
    {"ai_codex_available", CommandMode::Task, ""},
    {"ai_claude_send", CommandMode::Task, "args:any onEvent:channel"},
    {"ai_codex_send", CommandMode::Task, "args:any onEvent:channel"},
    {"ai_claude_cancel", CommandMode::Task, "requestId:string"},
    {"ai_codex_cancel", CommandMode::Task, "requestId:string"},
    {"ai_http_stream", CommandMode::Task, "args:any onEvent:channel"},
    {"ai_http_cancel", CommandMode::Task, "requestId:string"},
    {"firmware_cache_dir", CommandMode::Inline, ""},
    {"list_cached_firmwares", CommandMode::Inline, ""},
    {"load_cached_firmware", CommandMode::Inline, "model:string channel:string version:string kind:string"},
    {"delete_cached_firmware", CommandMode::Inline, "model:string channel:string version:string"},
    {"read_cached_firmware_manifest", CommandMode::Inline, ""},
    {"cache_remote_firmware_manifest", CommandMode::Inline, "text:string"},
    {"fetch_remote_firmware_manifest", CommandMode::Task, "url:string"},
    {"download_remote_firmware", CommandMode::Task,
     "url:string model:string channel:string version:string kind:string expectedSha256:string? expectedSize:integer?"},
    {"set_main_window_layout", CommandMode::Task, "mode:string"},
};

// Shell services the pages need beyond the catalogue above: the count of
// critical operations (a firmware flash in any window) that an update restart
// must wait for; and the desktop's protected store of the assistant's API keys.
constexpr CatalogueCommand kShellCommands[] = {
    {"begin_critical_operation", CommandMode::Inline, ""},
    {"end_critical_operation", CommandMode::Inline, ""},
    {"critical_operation_active", CommandMode::Inline, ""},
    {"ai_api_key_get", CommandMode::Task, "providerId:string"},
    {"ai_api_key_set", CommandMode::Task, "providerId:string apiKey:string"},
};

constexpr std::string_view kEvents[] = {
    "connection:connected",
    "connection:data",
    "connection:error",
    "connection:disconnected",
    "connection:device_discovered",
    "audio-rms",
    "audio-fft",
    "sweep-progress",
    "sweep-segment",
    "sweep-result",
    "sweep-sequence-result",
    "sweep-error",
    "mcp:call",
};

}  // namespace

std::span<const CatalogueCommand> command_catalogue() { return kCommands; }
std::span<const CatalogueCommand> shell_command_catalogue() { return kShellCommands; }
std::span<const std::string_view> event_catalogue() { return kEvents; }

const CatalogueCommand* find_catalogue_command(std::string_view name) {
    auto match = [name](const CatalogueCommand& c) { return c.name == name; };
    if (auto it = std::find_if(std::begin(kCommands), std::end(kCommands), match); it != std::end(kCommands))
        return &*it;
    if (auto it = std::find_if(std::begin(kShellCommands), std::end(kShellCommands), match);
        it != std::end(kShellCommands))
        return &*it;
    return nullptr;
}

void check_catalogue_arguments(const CatalogueCommand& command, const Json& args) {
    Args reader{std::string(command.name), args};
    std::string_view rest = command.args;
    while (!rest.empty()) {
        const auto space = rest.find(' ');
        std::string_view item = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        if (item.empty()) continue;
        const auto colon = item.find(':');
        const std::string key(item.substr(0, colon));
        std::string_view type = item.substr(colon + 1);
        const bool nullable = !type.empty() && type.back() == '?';
        if (nullable) type.remove_suffix(1);
        if (type == "any") {
            if (!nullable && !reader.has(key)) reader.fail_missing(key);
            continue;
        }
        auto read = [&](auto tag) {
            using T = decltype(tag);
            if (nullable)
                (void)reader.optional<T>(key);
            else
                (void)reader.required<T>(key);
        };
        if (type == "string")
            read(std::string());
        else if (type == "integer")
            read(std::int64_t());
        else if (type == "number")
            read(double());
        else if (type == "boolean")
            read(bool());
        else if (type == "bytes")
            read(Args::Bytes());
        else if (type == "integers")
            read(std::vector<std::int64_t>());
        else if (type == "numbers")
            read(std::vector<double>());
        else if (type == "booleans")
            read(std::vector<bool>());
        else if (type == "list")
            read(std::vector<Json>());
        else if (type == "object" || type == "channel") {
            const auto v = nullable ? reader.optional<Json>(key) : std::optional<Json>(reader.required<Json>(key));
            if (v && !v->is_null()) {
                if (type == "object" && !v->is_object()) reader.fail_invalid(key, "expected an object");
                if (type == "channel" && !v->is_string() && !v->is_number_unsigned()) {
                    reader.fail_invalid(key, "expected a channel reference");
                }
            }
        }
    }
}

}  // namespace zuno
