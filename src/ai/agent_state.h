#pragma once

#include "ai/child_process.h"
#include "ai/http_relay.h"
#include "shell/app_handle.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace zuno {

// Time limits of the assistant bridge; tests scale them.
struct AiTimings {
    // An availability check ("--version") that takes longer counts as unavailable.
    std::chrono::milliseconds availability_limit{10'000};
    ai::HttpLimits http;
};

// The running assistant requests by request id: agent turns (their child
// processes) and HTTP streams (their cancel flags), each with the window that
// asked, so closing a window ends what it started. Every entry is removed by
// exactly one of: the end of its run, a cancel, the close of its window.
class AiAgentState {
public:
    struct Turn {
        std::shared_ptr<ai::ChildProcess> child;
        WindowRef owner;
    };
    struct Stream {
        std::shared_ptr<std::atomic<bool>> cancel;
        WindowRef owner;
    };

    // `default_mcp_url`: the application's MCP endpoint, for turns that name none.
    explicit AiAgentState(std::string default_mcp_url, ai::OriginPolicy origins = ai::OriginPolicy::from_environment(),
                          AiTimings timings = {});
    // Ends every request and waits (bounded) for their workers.
    ~AiAgentState();
    AiAgentState(const AiAgentState&) = delete;
    AiAgentState& operator=(const AiAgentState&) = delete;

    const std::string& default_mcp_url() const { return default_mcp_url_; }
    const ai::OriginPolicy& origins() const { return origins_; }
    const AiTimings& timings() const { return timings_; }

    // Registers a turn; a turn already registered under the id is killed.
    void add_turn(const std::string& id, Turn turn);
    // Removes the turn of this child; true when it was still registered
    // (false after a cancel, the close of its window or a replacement).
    bool remove_turn(const std::string& id, const ai::ChildProcess* child);
    // Removes and kills the turn; false for an unknown id.
    bool cancel_turn(const std::string& id);

    // Registers a stream's cancel flag (replacing one under the same id).
    void add_stream(const std::string& id, Stream stream);
    void remove_stream(const std::string& id, const std::shared_ptr<std::atomic<bool>>& flag);
    // Sets the stream's cancel flag; false for an unknown id.
    bool cancel_stream(const std::string& id);

    // Ends the turns and streams a window started (the window has closed).
    void release_window(const WindowRef& window);

    std::size_t running_turns() const;
    std::size_t running_streams() const;

    // Runs fn on a worker thread of its own, counted so that the state's end
    // waits for it.
    void start_worker(std::function<void()> fn);

private:
    std::string default_mcp_url_;
    ai::OriginPolicy origins_;
    AiTimings timings_;
    mutable std::mutex mutex_;
    std::map<std::string, Turn> children_;
    std::map<std::string, Stream> http_cancels_;
    std::condition_variable workers_done_;
    std::size_t workers_ = 0;
};

}  // namespace zuno
