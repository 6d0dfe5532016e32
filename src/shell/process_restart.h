#pragma once

// Replacing the running process with a fresh instance (the restart after an
// update). The new program must inherit none of this one's descriptors: a
// listening socket (the MCP endpoint), a device link or an open file left
// open would stay held by the new instance, which then cannot bind or open
// them itself.

#include <string>
#include <vector>

namespace zuno {

// Marks every descriptor from `first` up close-on-exec.
void mark_close_on_exec_from(int first);

// Replaces the process with argv[0] run with argv, every descriptor but
// standard input, output and error closed on the way. Returns only when the
// exec failed: its error text.
std::string exec_without_descriptors(const std::vector<std::string>& argv);

}  // namespace zuno
