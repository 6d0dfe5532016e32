#pragma once

// The messages of one assistant turn or HTTP stream on its per-call channel:
// JSON objects whose first key `kind` names the variant.

#include "shell/json.h"

#include <functional>
#include <optional>
#include <string>

namespace zuno::ai {

// Where a turn's messages go (the calling window's channel); a failed send is
// the sink's business and never stops the turn.
using EventSink = std::function<void(const OrderedJson&)>;

inline OrderedJson event_message(OrderedJson line) {
    OrderedJson m;
    m["kind"] = "event";
    m["line"] = std::move(line);
    return m;
}

inline OrderedJson stderr_message(std::string text) {
    OrderedJson m;
    m["kind"] = "stderr";
    m["text"] = std::move(text);
    return m;
}

inline OrderedJson chunk_message(std::string text) {
    OrderedJson m;
    m["kind"] = "chunk";
    m["text"] = std::move(text);
    return m;
}

inline OrderedJson done_message(bool ok, std::optional<int> code) {
    OrderedJson m;
    m["kind"] = "done";
    m["ok"] = ok;
    m["code"] = code ? OrderedJson(*code) : OrderedJson(nullptr);
    return m;
}

}  // namespace zuno::ai
