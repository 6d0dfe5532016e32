#include "shell/command_catalogue.h"

#include <algorithm>

namespace zuno {

namespace {

constexpr CatalogueCommand kCommands[] = {
    {"list_devices", CommandMode::Task},
    {"list_serial_devices", CommandMode::Task},
    {"start_ble_scan", CommandMode::Task},
    {"stop_ble_scan", CommandMode::Task},
    {"start_ble_event_monitor", CommandMode::Task},
    {"connect_ble", CommandMode::Task},
    {"list_ble_characteristics", CommandMode::Task},
    {"ble_write_value", CommandMode::Task},
    {"connect_serial", CommandMode::Task},
    {"connect_tcp", CommandMode::Task},
    {"write_data", CommandMode::Task},
    {"disconnect", CommandMode::Task},
    {"is_connected", CommandMode::Task},
    {"get_connection_type", CommandMode::Task},
    {"list_connections", CommandMode::Task},
    {"list_wifi_networks", CommandMode::Task},
    {"probe_morvik_tcp", CommandMode::Task},
    {"quella_hid_list", CommandMode::Inline},
    {"quella_hid_open", CommandMode::Inline},
    {"quella_hid_close", CommandMode::Inline},
    {"quella_hid_write", CommandMode::Inline},
    {"quella_hid_is_open", CommandMode::Inline},
    {"quella_hid_read", CommandMode::Task},
    {"save_file_chunk", CommandMode::Inline},
    {"truncate_save_file", CommandMode::Inline},
    {"fw_backup_write", CommandMode::Inline},
    {"list_audio_devices", CommandMode::Inline},
    {"start_audio_capture", CommandMode::Inline},
    {"stop_audio_capture", CommandMode::Inline},
    {"get_audio_sample_rate", CommandMode::Inline},
    {"is_audio_active", CommandMode::Inline},
    {"set_audio_fft_enabled", CommandMode::Inline},
    {"list_audio_output_devices", CommandMode::Inline},
    {"start_signal_generator", CommandMode::Inline},
    {"stop_signal_generator", CommandMode::Task},
    {"set_signal_level", CommandMode::Inline},
    {"is_signal_active", CommandMode::Inline},
    {"run_sweep_measurement", CommandMode::Task},
    {"run_capture_only_measurement", CommandMode::Task},
    {"run_sweep_sequence_measurement", CommandMode::Task},
    {"run_oem_sweep_sequence_measurement", CommandMode::Task},
    {"cancel_sweep", CommandMode::Task},
    {"sweep_sequence_continue", CommandMode::Inline},
    {"measure_channel_time_of_flight", CommandMode::Task},
    {"cancel_time_alignment", CommandMode::Inline},
    {"audio_compute", CommandMode::Inline},
    {"set_virtual_measurement_processing", CommandMode::Inline},
    {"set_virtual_measurement_processing_group", CommandMode::Inline},
    {"get_virtual_measurement_processing_ack", CommandMode::Inline},
    {"mcp_register_tools", CommandMode::Inline},
    {"mcp_tool_result", CommandMode::Inline},
    {"ai_claude_available", CommandMode::Task},
    {"ai_codex_available", CommandMode::Task},
    {"ai_claude_send", CommandMode::Task},
    {"ai_codex_send", CommandMode::Task},
    {"ai_claude_cancel", CommandMode::Task},
    {"ai_codex_cancel", CommandMode::Task},
    {"ai_http_stream", CommandMode::Task},
    {"ai_http_cancel", CommandMode::Task},
    {"firmware_cache_dir", CommandMode::Inline},
    {"list_cached_firmwares", CommandMode::Inline},
    {"load_cached_firmware", CommandMode::Inline},
    {"delete_cached_firmware", CommandMode::Inline},
    {"read_cached_firmware_manifest", CommandMode::Inline},
    {"cache_remote_firmware_manifest", CommandMode::Inline},
    {"fetch_remote_firmware_manifest", CommandMode::Task},
    {"download_remote_firmware", CommandMode::Task},
    {"set_main_window_layout", CommandMode::Task},
};

// Shell services the pages need beyond the catalogue above: the count of
// critical operations (a firmware flash in any window) that an update restart
// must wait for.
constexpr CatalogueCommand kShellCommands[] = {
    {"begin_critical_operation", CommandMode::Inline},
    {"end_critical_operation", CommandMode::Inline},
    {"critical_operation_active", CommandMode::Inline},
};

constexpr std::string_view kEvents[] = {
    "connection:connected", "connection:data", "connection:error", "connection:disconnected",
    "connection:device_discovered", "audio-rms", "audio-fft", "sweep-progress", "sweep-segment",
    "sweep-result", "sweep-sequence-result", "sweep-error", "mcp:call",
};

}  // namespace

std::span<const CatalogueCommand> command_catalogue() { return kCommands; }
std::span<const CatalogueCommand> shell_command_catalogue() { return kShellCommands; }
std::span<const std::string_view> event_catalogue() { return kEvents; }

const CatalogueCommand* find_catalogue_command(std::string_view name) {
    auto match = [name](const CatalogueCommand& c) { return c.name == name; };
    if (auto it = std::find_if(std::begin(kCommands), std::end(kCommands), match); it != std::end(kCommands)) return &*it;
    if (auto it = std::find_if(std::begin(kShellCommands), std::end(kShellCommands), match);
        it != std::end(kShellCommands))
        return &*it;
    return nullptr;
}

}  // namespace zuno
