#include "links/install.h"

#include "links/connection/commands.h"
#include "links/hid/install.h"
#include "links/tcp/install.h"

namespace zuno {

void install_links(CommandRegistry& commands, ReleaseSteps& release, LinkPlugins& plugins) {
    install_connection_commands(commands, release);
    install_tcp(commands, plugins);
    install_wifi_list(commands);
    install_morvik_probe(commands);
    install_hid(commands, release, plugins);
}

}  // namespace zuno
