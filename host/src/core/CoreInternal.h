// Helpers shared by the core sources of the host library.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qelhost::core {

// The folder that holds the host library itself ("" when it cannot be told).
std::string HostLibraryFolder();

// The non-empty parts of a colon separated list of folders.
std::vector<std::string> SplitFolders(std::string_view list);

// True when `name` can name a module or a catalog: not empty, no folder separator, no "..".
bool IsPlainName(std::string_view name);

}  // namespace qelhost::core
