#pragma once

#include "shell/app_handle.h"
#include "shell/runtime.h"

#include <condition_variable>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace zuno::testing {

// An application handle without a display: records what modules emit.
class FakeApp : public AppHandle {
public:
    struct Emitted {
        std::string target;  // label, or "*" for every window
        std::string event;
        Json payload;
    };

    FakeApp();
    ~FakeApp() override;

    void emit_all(const std::string& event, const Json& payload) override;
    bool emit_to(const std::string& label, const std::string& event, const Json& payload) override;
    bool send_channel(const std::string& label, std::uint64_t channel_id, const Json& message) override;
    std::vector<std::string> window_labels() const override;
    bool window_exists(const std::string& label) const override;
    std::optional<WindowRef> window_ref(const std::string& label) const override;
    bool set_main_window_layout(bool app_layout) override;
    StateRegistry& states() override { return states_; }
    Runtime& runtime() override { return runtime_; }
    std::filesystem::path app_data_dir() const override { return data_dir_; }

    // Test controls.
    WindowRef add_window(const std::string& label);
    void remove_window(const std::string& label);
    void set_app_data_dir(std::filesystem::path dir) { data_dir_ = std::move(dir); }
    std::vector<Emitted> emitted() const;
    std::vector<Emitted> emitted(const std::string& event) const;
    // Waits until `count` events named `event` were emitted, or the timeout passes.
    bool wait_for(const std::string& event, size_t count, std::chrono::milliseconds timeout) const;
    std::vector<std::pair<std::uint64_t, Json>> channel_messages(const std::string& label) const;
    std::vector<bool> layouts() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, WindowRef> windows_;
    std::uint64_t next_instance_ = 1;
    std::vector<Emitted> emitted_;
    std::map<std::string, std::vector<std::pair<std::uint64_t, Json>>> channels_;
    std::vector<bool> layouts_;
    std::filesystem::path data_dir_;
    StateRegistry states_;
    Runtime runtime_{4, 4};
};

}  // namespace zuno::testing
