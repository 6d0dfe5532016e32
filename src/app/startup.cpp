/*
 * Builds the application's shared state objects and registers them with the app handle in a fixed
 * order. Later steps rely on earlier ones: the MCP server starts once its state and the audio,
 * signal and measurement states are registered, and the agent state gets its URL from the same
 * server options. The optional self-test thread comes last because it looks those states up.
 */
#include "app/startup.h"

#include "desktop/critical_operations.h"
#include "shell/save_grants.h"

#include "ai/agent_state.h"
#include "ai/secret_store.h"
#include "app/lab_e2e.h"
#include "audio/state.h"
#include "desktop/file_commands.h"
#include "links/connection/connection_state.h"
#include "links/hid/hid_quella_state.h"
#include "links/install.h"
#include "mcp/server.h"
#include "mcp/state.h"
#include "measurement/alignment/time_align_state.h"
#include "measurement/operations/state.h"
#include "shell/logging.h"
#include "signal/state.h"

#include "mcp/protocol.h"
#include "product.h"

#include <fmt/format.h>
#include <pthread.h>

#include <cstdlib>
#include <exception>

namespace zuno {

namespace {

std::shared_ptr<spdlog::logger> setup_log() { return logging::get("app_lib::setup"); }

// The thread is detached and nobody joins it. It takes its own copy of dir, since the caller's
// string goes away, but only a reference to app, which must therefore outlive it.
void start_lab_e2e_thread(const std::string& dir, AppHandle& app) {
    try {
        std::thread([dir, &app] {
            pthread_setname_np(pthread_self(), "lab-e2e");
            run_lab_e2e(dir, app);
        }).detach();
    } catch (const std::exception&) {
        // A self-test that cannot start is not reported.
    }
}

// The MCP endpoint's address as the agents are told it.
std::string mcp_endpoint_url(const McpServerOptions& options) {
    if (options.port == 0) return std::string(mcp::kDefaultUrl);
    return fmt::format("http://{}:{}{}", options.address, options.port, mcp::kEndpointPath);
}

}  // namespace

std::optional<std::string> lab_e2e_dir_from_environment() {
    const char* value = std::getenv("ZUNO_LAB_E2E_DIR");
    if (!value) return std::nullopt;
    std::string text(value);
    // Only valid UTF-8 counts as set.
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length: 0xC3 shifted right by 5 is 6, so 2 bytes. A
        // continuation byte in this place, such as 0x80, matches no pattern and yields 0.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // Also rejects a sequence cut off by the end of the text, which keeps the loop below
        // within bounds.
        if (len == 0 || i + len > text.size()) return std::nullopt;
        for (size_t k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return std::nullopt;
        }
        i += len;
    }
    return text;
}

void run_setup(AppHandle& app, const Composition& parts, const SetupHooks& hooks) {
    auto log = setup_log();
    auto& states = app.states();
    // The same object an extension has added its steps to, so those steps are in place from the
    // start.
    states.manage(parts.release_steps);
    states.manage(std::make_shared<CriticalOperations>());
    states.manage(std::make_shared<SaveGrants>());
    states.manage(std::make_shared<PendingSaves>());

    if (hooks.restore_main_titlebar) hooks.restore_main_titlebar();

    try {
        // An exception here is logged and setup goes on without a registered connection state.
        auto connection = hooks.connection_state ? hooks.connection_state(app, parts.links)
                                                 : create_connection_state(app, parts.links);
        states.manage(connection);
        log->info("Connection state initialized successfully");
    } catch (const std::exception& e) {
        log->error("Failed to initialize connection state: {}", e.what());
    }

    // The backend factory is called at this point, so an extension has to set it before setup
    // runs. Without one, QuellaHidState picks its own default.
    states.manage(parts.hid_backend ? std::make_shared<QuellaHidState>(parts.hid_backend())
                                    : std::make_shared<QuellaHidState>());

    states.manage(create_audio_state(app));
    log->info("Audio state initialized");

    states.manage(create_signal_state(app));
    states.manage(create_measurement_state(app, parts.sweep_engine()));
    log->info("Signal state initialized");

    states.manage(std::make_shared<TimeAlignState>());
    log->info("Time alignment state initialized");

    auto mcp = std::make_shared<McpState>();
    // Registered before the server starts; the server is handed the same object.
    states.manage(mcp);
    McpServerOptions mcp_options;
    // Options from the hooks win, and the port variable is then not read.
    if (hooks.mcp_server) {
        mcp_options = *hooks.mcp_server;
    } else {
        mcp_options.port = mcp_port_setting(std::getenv(kMcpPortVariable));
    }
    start_mcp_server(app, mcp, mcp_options);
    log->info("MCP bridge initialized");

    // The agents reach the application's tools at the endpoint the MCP server serves.
    states.manage(std::make_shared<AiAgentState>(mcp_endpoint_url(mcp_options)));
    states.manage(std::make_shared<AiKeyStore>(AiKeyStore{ai::make_libsecret_store(product::kProductName)}));
    log->info("AI agent state initialized");

    // Has to stay behind the registrations above: the self-test fetches the audio, signal and
    // measurement states from app right away.
    if (auto dir = lab_e2e_dir_from_environment()) start_lab_e2e_thread(*dir, app);
}

}  // namespace zuno
