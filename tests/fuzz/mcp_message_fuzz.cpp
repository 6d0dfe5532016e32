// The MCP endpoint's reading of a request body: the nesting bound, the JSON
// parse and the classification of each message (a batch item by item), and
// the answer written back.
#include "mcp/protocol.h"
#include "shell/json.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!zuno::json_depth_within(text)) return 0;
    const zuno::Json body = zuno::Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (body.is_discarded()) return 0;
    auto answer = [](const zuno::Json& item) {
        const auto msg = zuno::mcp::classify_message(item);
        const auto reply = zuno::mcp::error_response(msg.id, zuno::mcp::rpc::kInvalidRequest, msg.method);
        (void)reply.dump(-1, ' ', false, zuno::Json::error_handler_t::replace);
    };
    if (body.is_array()) {
        for (const auto& item : body) answer(item);
    } else {
        answer(body);
    }
    return 0;
}
