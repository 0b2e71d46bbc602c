/*
 * Finds the folder the host library was loaded from, splits colon separated folder lists and
 * checks names before they become part of a file name. The functions share no state.
 */
#include <dlfcn.h>

#include "CoreInternal.h"

namespace qelhost::core {

std::string HostLibraryFolder() {
  Dl_info info{};
  // Asks the loader which file contains this very function.
  if (dladdr(reinterpret_cast<void*>(&HostLibraryFolder), &info) == 0 || !info.dli_fname) return {};
  std::string file = info.dli_fname;
  const auto slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return file.substr(0, slash);
}

std::vector<std::string> SplitFolders(std::string_view list) {
  std::vector<std::string> folders;
  while (!list.empty()) {
    const auto colon = list.find(':');
    const std::string_view part = list.substr(0, colon);
    if (!part.empty()) folders.emplace_back(part);
    // Without another colon, `part` was the whole rest; "a::b" gives "a" and "b".
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return folders;
}

bool IsPlainName(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos &&
         name.find("..") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace qelhost::core
