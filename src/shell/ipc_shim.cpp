/*
 * Builds the script that gives a page its bridge to the host. A fixed JavaScript template has two
 * placeholders, filled with the window label and the scheme as JSON strings. In the page, commands
 * go out as POST requests and settle as promises, while the host delivers events and channel
 * messages by calling functions on the bridge.
 */
#include "shell/ipc_shim.h"

#include "shell/json.h"

namespace zuno {

namespace {

// The early return matters because the bridge property is neither writable nor configurable, so
// defining it again would throw. A failed response rejects with its body text, an empty text body
// resolves to null, and octet-stream bytes become an array of numbers. Events go to a copy of the
// handler set, so a handler may unsubscribe during delivery.
constexpr const char* kShim = R"JS((function () {
  if (window.__ZUNO_HOST__) return;
  var label = __LABEL__;
  var base = __SCHEME__ + '://localhost/ipc/';
  var listeners = new Map();
  var channels = new Map();
  var nextChannel = 1;
  function post(command, body, headers) {
    return fetch(base + encodeURIComponent(command), { method: 'POST', body: body, headers: headers })
      .catch(function (e) { throw '__ZUNO_HOST__ transport failed: ' + String(e); })
      .then(function (res) {
        if (!res.ok) return res.text().then(function (t) { throw t; });
        var type = res.headers.get('content-type') || '';
        if (type.indexOf('application/octet-stream') === 0) {
          return res.arrayBuffer().then(function (b) { return Array.from(new Uint8Array(b)); });
        }
        return res.text().then(function (t) { return t.length ? JSON.parse(t) : null; });
      });
  }
  function deliver(event, payload) {
    var set = listeners.get(event);
    if (!set) return;
    Array.from(set).forEach(function (fn) {
      try { fn({ event: event, payload: payload }); } catch (e) { console.error(e); }
    });
  }
  Object.defineProperty(window, '__ZUNO_HOST__', { configurable: false, writable: false, value: Object.freeze({
    label: label,
    windowLabel: label,
    invoke: function (command, args) {
      return post(command, JSON.stringify(args === undefined ? {} : args), { 'content-type': 'application/json' });
    },
    invokeRaw: function (command, bytes, headers) {
      var h = { 'content-type': 'application/octet-stream' };
      if (headers) Object.keys(headers).forEach(function (k) { h[k] = headers[k]; });
      return post(command, bytes, h);
    },
    listen: function (event, handler) {
      var set = listeners.get(event);
      if (!set) { set = new Set(); listeners.set(event, set); }
      set.add(handler);
      return function () { set.delete(handler); };
    },
    hasListeners: function (event) { var s = listeners.get(event); return !!s && s.size > 0; },
    channel: function (handler) { var id = nextChannel++; channels.set(id, handler); return id; },
    closeChannel: function (id) { channels.delete(id); },
    __event: deliver,
    __channel: function (id, message) {
      var fn = channels.get(id);
      if (fn) { try { fn(message); } catch (e) { console.error(e); } }
    }
  }) });
})();)JS";

// Searching resumes behind the inserted text, so a replacement that contains `from` is not
// expanded again. `from` must not be empty, or the loop would not end.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
}

}  // namespace

std::string ipc_shim_script(const std::string& window_label, const std::string& scheme) {
    std::string script = kShim;
    // Dumping as JSON adds the quotes and escapes, which is why the placeholders stand unquoted in
    // the template.
    replace_all(script, "__LABEL__", Json(window_label).dump());
    replace_all(script, "__SCHEME__", Json(scheme).dump());
    return script;
}

}  // namespace zuno
