// Kept apart from asset_provider.cpp: the table is defined by the asset
// library the executable links, so only programs that serve pages need one.
#include "shell/asset_provider.h"

namespace zuno {

AssetProvider AssetProvider::packed() { return AssetProvider(packed::entries(), packed::script_hashes()); }

}  // namespace zuno
