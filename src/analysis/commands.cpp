#include "analysis/commands.h"

#include "analysis/dispatch.h"
#include "shell/command_registry.h"

namespace zuno::audio_compute {

void register_commands(CommandRegistry& registry) {
    // Pure maths on the request it is given; runs inline like the catalogue says.
    registry.add({"audio_compute", CommandMode::Inline, "request:object"},
                 [](CommandContext& ctx) -> std::variant<Json, Bytes> {
                     if (!ctx.args().has("request")) ctx.args().fail_missing("request");
                     return dispatch(ctx.args().object().at("request"));
                 });
}

}  // namespace zuno::audio_compute
