#pragma once

#include "shell/app_handle.h"
#include "shell/runtime.h"

#include "shell/window_ops.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace zuno::testing {

// A window that records the operations made on it and keeps a size. Sizes
// may be made to land off target to exercise retries.
class FakeWindowOps : public WindowOps {
public:
    std::optional<bool> is_fullscreen() override;
    std::optional<std::string> set_fullscreen(bool on) override;
    std::optional<bool> is_maximized() override;
    std::optional<std::string> unmaximize() override;
    std::optional<std::string> set_resizable(bool on) override;
    std::optional<std::string> set_min_size(std::optional<Size> size) override;
    std::optional<std::string> set_size(Size logical) override;
    std::optional<std::string> set_size_physical(std::uint32_t width, std::uint32_t height) override;
    std::optional<std::string> center() override;
    std::optional<Size> inner_size_physical(std::string* error) override;
    std::optional<double> scale_factor() override;
    std::optional<std::string> restore_overlay_titlebar() override;
    std::optional<bool> is_visible() override;
    std::optional<std::string> show() override;
    std::optional<std::string> hide() override;
    std::optional<std::string> set_focus() override;

    std::vector<std::string> calls() const;
    Size size() const;
    std::optional<Size> min_size() const;

    // Script: the next `n` logical set_size calls land `offset` pixels wide of the request.
    void land_off(int n, double offset);
    bool fullscreen = false;
    bool maximized = false;
    bool visible = true;
    double scale = 1.0;

private:
    void record(std::string call);
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    Size size_{700, 600};
    std::optional<Size> min_;
    int off_count_ = 0;
    double off_ = 0;
};

// An application handle without a display: records what modules emit.
class FakeApp : public AppHandle {
public:
    struct Emitted {
        std::string target;  // label, or "*" for every window
        std::string event;
        Json payload;
        std::string text;  // the payload as sent, when it was sent as text
    };

    FakeApp();
    ~FakeApp() override;

    void emit_all(const std::string& event, const Json& payload) override;
    bool emit_to(const std::string& label, const std::string& event, const Json& payload) override;
    void emit_all_serialized(const std::string& event, std::string payload_json) override;
    bool emit_to_serialized(const std::string& label, const std::string& event, std::string payload_json) override;
    using AppHandle::emit_all;
    using AppHandle::emit_to;
    bool send_channel(const std::string& label, std::uint64_t channel_id, const Json& message) override;
    bool has_listeners(const std::string& event) const override;
    std::vector<std::string> window_labels() const override;
    bool window_exists(const std::string& label) const override;
    std::optional<WindowRef> window_ref(const std::string& label) const override;
    std::shared_ptr<WindowOps> window(const std::string& label) override;
    StateRegistry& states() override { return states_; }
    Runtime& runtime() override { return runtime_; }
    std::filesystem::path app_data_dir() const override { return data_dir_; }

    // Test controls.
    WindowRef add_window(const std::string& label);
    void remove_window(const std::string& label);
    void set_app_data_dir(std::filesystem::path dir) { data_dir_ = std::move(dir); }
    // Whether a page listens for `event` (every event is listened for until said otherwise).
    void set_listened(const std::string& event, bool listened);
    std::vector<Emitted> emitted() const;
    std::vector<Emitted> emitted(const std::string& event) const;
    // Waits until `count` events named `event` were emitted, or the timeout passes.
    bool wait_for(const std::string& event, size_t count, std::chrono::milliseconds timeout) const;
    std::vector<std::pair<std::uint64_t, Json>> channel_messages(const std::string& label) const;
    // The scripted window behind window(label) (created with the window).
    std::shared_ptr<class FakeWindowOps> fake_window(const std::string& label) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, WindowRef> windows_;
    std::uint64_t next_instance_ = 1;
    std::vector<Emitted> emitted_;
    std::set<std::string> unlistened_;
    std::map<std::string, std::vector<std::pair<std::uint64_t, Json>>> channels_;
    std::map<std::string, std::shared_ptr<class FakeWindowOps>> window_ops_;
    std::filesystem::path data_dir_;
    // The runtime outlives the state objects, which may hold I/O objects on it.
    Runtime runtime_{4, 4};
    StateRegistry states_;
};

}  // namespace zuno::testing
