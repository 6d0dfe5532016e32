#include "support/fake_app.h"

namespace zuno::testing {

FakeApp::FakeApp() { add_window("main"); }

FakeApp::~FakeApp() { runtime_.stop(); }

void FakeApp::emit_all(const std::string& event, const Json& payload) {
    std::lock_guard lock(mutex_);
    emitted_.push_back({"*", event, payload});
    changed_.notify_all();
}

bool FakeApp::emit_to(const std::string& label, const std::string& event, const Json& payload) {
    std::lock_guard lock(mutex_);
    if (!windows_.count(label)) return false;
    emitted_.push_back({label, event, payload});
    changed_.notify_all();
    return true;
}

bool FakeApp::send_channel(const std::string& label, std::uint64_t channel_id, const Json& message) {
    std::lock_guard lock(mutex_);
    if (!windows_.count(label)) return false;
    channels_[label].emplace_back(channel_id, message);
    changed_.notify_all();
    return true;
}

std::vector<std::string> FakeApp::window_labels() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [label, _] : windows_) out.push_back(label);
    return out;
}

bool FakeApp::window_exists(const std::string& label) const {
    std::lock_guard lock(mutex_);
    return windows_.count(label) > 0;
}

std::optional<WindowRef> FakeApp::window_ref(const std::string& label) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return it->second;
}

bool FakeApp::set_main_window_layout(bool app_layout) {
    std::lock_guard lock(mutex_);
    if (!windows_.count("main")) return false;
    layouts_.push_back(app_layout);
    return true;
}

WindowRef FakeApp::add_window(const std::string& label) {
    std::lock_guard lock(mutex_);
    WindowRef ref{label, next_instance_++};
    windows_[label] = ref;
    return ref;
}

void FakeApp::remove_window(const std::string& label) {
    std::lock_guard lock(mutex_);
    windows_.erase(label);
}

std::vector<FakeApp::Emitted> FakeApp::emitted() const {
    std::lock_guard lock(mutex_);
    return emitted_;
}

std::vector<FakeApp::Emitted> FakeApp::emitted(const std::string& event) const {
    std::lock_guard lock(mutex_);
    std::vector<Emitted> out;
    for (const auto& e : emitted_) {
        if (e.event == event) out.push_back(e);
    }
    return out;
}

bool FakeApp::wait_for(const std::string& event, size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        size_t n = 0;
        for (const auto& e : emitted_) n += e.event == event;
        return n >= count;
    });
}

std::vector<std::pair<std::uint64_t, Json>> FakeApp::channel_messages(const std::string& label) const {
    std::lock_guard lock(mutex_);
    auto it = channels_.find(label);
    return it == channels_.end() ? std::vector<std::pair<std::uint64_t, Json>>{} : it->second;
}

std::vector<bool> FakeApp::layouts() const {
    std::lock_guard lock(mutex_);
    return layouts_;
}

}  // namespace zuno::testing
