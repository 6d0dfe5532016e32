/*
 * Stands in for the application and its windows by keeping in memory whatever callers emit, send
 * or do to a window. Emissions land in one list in the order they arrive, under a single mutex,
 * and each one wakes any test blocked in wait_for. Windows live in two maps that add_window and
 * remove_window change together, and sends to a label are refused when it has no window. Each
 * window's operations object has its own mutex, call log and size, so a test can check the order
 * of calls as well as the resulting state.
 */
#include "support/fake_app.h"

namespace zuno::testing {

// This first window takes instance 1, the starting value of the counter.
FakeApp::FakeApp() { add_window("main"); }

// The destructor body runs before any member is destroyed, so the runtime is told to stop while
// the state objects, the records and the mutex still exist.
FakeApp::~FakeApp() { runtime_.stop(); }

// Recorded once under "*", however many windows exist, even none. The empty text marks a payload
// that was sent as a value.
void FakeApp::emit_all(const std::string& event, const Json& payload) {
    std::lock_guard lock(mutex_);
    emitted_.push_back({"*", event, payload, {}});
    changed_.notify_all();
}

// The window check and the append share one lock, so a window cannot disappear between them. A
// refused emission leaves no record.
bool FakeApp::emit_to(const std::string& label, const std::string& event, const Json& payload) {
    std::lock_guard lock(mutex_);
    if (!windows_.count(label)) return false;
    emitted_.push_back({label, event, payload, {}});
    changed_.notify_all();
    return true;
}

// Keeps the parsed value and the exact text, so a test can compare either the content or the order
// of keys.
void FakeApp::emit_all_serialized(const std::string& event, std::string payload_json) {
    std::lock_guard lock(mutex_);
    emitted_.push_back({"*", event, Json::parse(payload_json), payload_json});
    changed_.notify_all();
}

bool FakeApp::emit_to_serialized(const std::string& label, const std::string& event, std::string payload_json) {
    std::lock_guard lock(mutex_);
    if (!windows_.count(label)) return false;
    emitted_.push_back({label, event, Json::parse(payload_json), payload_json});
    changed_.notify_all();
    return true;
}

// The set holds only the exceptions, so an event nobody has mentioned counts as listened to.
bool FakeApp::has_listeners(const std::string& event) const {
    std::lock_guard lock(mutex_);
    return !unlistened_.count(event);
}

void FakeApp::set_listened(const std::string& event, bool listened) {
    std::lock_guard lock(mutex_);
    if (listened) {
        unlistened_.erase(event);
    } else {
        unlistened_.insert(event);
    }
}

// Messages are filed by label and stay readable after remove_window. The notify wakes wait_for,
// but its count looks only at emitted events.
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

// The caller shares ownership, so the object stays usable after the window is removed.
std::shared_ptr<WindowOps> FakeApp::window(const std::string& label) {
    std::lock_guard lock(mutex_);
    auto it = window_ops_.find(label);
    return it == window_ops_.end() ? nullptr : it->second;
}

std::shared_ptr<FakeWindowOps> FakeApp::fake_window(const std::string& label) const {
    std::lock_guard lock(mutex_);
    auto it = window_ops_.find(label);
    return it == window_ops_.end() ? nullptr : it->second;
}

// Adding a label again replaces its reference and gives it a fresh operations object with an empty
// log. If "main" was instance 1 and nothing else was added, re-adding it gives instance 2, which
// tells the two windows apart.
WindowRef FakeApp::add_window(const std::string& label) {
    std::lock_guard lock(mutex_);
    WindowRef ref{label, next_instance_++};
    windows_[label] = ref;
    window_ops_[label] = std::make_shared<FakeWindowOps>();
    return ref;
}

// Later targeted sends to the label return false; what was recorded before stays.
void FakeApp::remove_window(const std::string& label) {
    std::lock_guard lock(mutex_);
    windows_.erase(label);
    window_ops_.erase(label);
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

// Counts from the creation of the app, not from this call: with one matching event already
// recorded, a count of 2 waits for just one more. On timeout the result is the condition's last
// value.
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

// Takes the mutex itself, and that mutex is not recursive, so callers must call it before locking.
void FakeWindowOps::record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}
std::vector<std::string> FakeWindowOps::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}
Size FakeWindowOps::size() const {
    std::lock_guard lock(mutex_);
    return size_;
}
std::optional<Size> FakeWindowOps::min_size() const {
    std::lock_guard lock(mutex_);
    return min_;
}
void FakeWindowOps::land_off(int n, double offset) {
    std::lock_guard lock(mutex_);
    off_count_ = n;
    off_ = offset;
}
std::optional<bool> FakeWindowOps::is_fullscreen() { return fullscreen; }
std::optional<std::string> FakeWindowOps::set_fullscreen(bool on) {
    record(on ? "fullscreen" : "leave-fullscreen");
    fullscreen = on;
    return std::nullopt;
}
std::optional<bool> FakeWindowOps::is_maximized() { return maximized; }
std::optional<std::string> FakeWindowOps::unmaximize() {
    record("unmaximize");
    maximized = false;
    return std::nullopt;
}
std::optional<std::string> FakeWindowOps::set_resizable(bool on) {
    record(on ? "resizable" : "fixed");
    return std::nullopt;
}
// The log drops fractions, so a width of 480.9 reads as 480, while min_ keeps the exact value.
std::optional<std::string> FakeWindowOps::set_min_size(std::optional<Size> size) {
    record(size ? "min " + std::to_string(int(size->width)) + "x" + std::to_string(int(size->height)) : "min none");
    std::lock_guard lock(mutex_);
    min_ = size;
    return std::nullopt;
}
// The log shows the size requested, not the one it landed on.
std::optional<std::string> FakeWindowOps::set_size(Size logical) {
    record("size " + std::to_string(int(logical.width)) + "x" + std::to_string(int(logical.height)));
    std::lock_guard lock(mutex_);
    size_ = logical;
    // The count is not used up here but when the size is read back. After land_off(1, 5), setting
    // 700x600 stores 705x600, and so does every repeat until inner_size_physical is called.
    if (off_count_ > 0) {
        size_.width += off_;
        // The nudge and the final set of one layout count as one attempt.
    }
    return std::nullopt;
}
// Stores logical units: 1400 pixels at scale 2 become 700. The scripted offset does not apply to
// this path.
std::optional<std::string> FakeWindowOps::set_size_physical(std::uint32_t width, std::uint32_t height) {
    record("physical " + std::to_string(width) + "x" + std::to_string(height));
    std::lock_guard lock(mutex_);
    size_ = {width / scale, height / scale};
    return std::nullopt;
}
std::optional<std::string> FakeWindowOps::center() {
    record("center");
    return std::nullopt;
}
// Each read ends one scripted attempt, so the next set_size may land exactly.
std::optional<Size> FakeWindowOps::inner_size_physical(std::string*) {
    std::lock_guard lock(mutex_);
    if (off_count_ > 0) --off_count_;
    return Size{size_.width * scale, size_.height * scale};
}
std::optional<double> FakeWindowOps::scale_factor() { return scale; }
// Leaves no entry in the log.
std::optional<std::string> FakeWindowOps::restore_overlay_titlebar() { return std::nullopt; }
std::optional<bool> FakeWindowOps::is_visible() { return visible; }
std::optional<std::string> FakeWindowOps::show() {
    record("show");
    visible = true;
    return std::nullopt;
}
std::optional<std::string> FakeWindowOps::hide() {
    record("hide");
    visible = false;
    return std::nullopt;
}
std::optional<std::string> FakeWindowOps::set_focus() {
    record("focus");
    return std::nullopt;
}

}  // namespace zuno::testing
