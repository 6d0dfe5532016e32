// Construction of the state objects whose modules have no behaviour of their
// own yet: each module replaces its factory here with its own when it grows one.
#include "startup_factories.h"

namespace zuno {}  // namespace zuno
