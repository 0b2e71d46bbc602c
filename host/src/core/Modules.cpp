// Loading modules by name from the module path.
#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <unordered_set>

#include "CoreInternal.h"
#include "qelhost/Host.h"

namespace qelhost {
namespace {

// Names of modules that loaded. A failed load is not recorded, so a later call searches the
// folders again.
std::unordered_set<std::string>& LoadedModules() {
  static auto* loaded = new std::unordered_set<std::string>();
  return *loaded;
}

// Returns false in every case, so that a caller can set the message and leave in one statement.
bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

}  // namespace

std::vector<std::string> ModulePath() {
  if (const char* path = std::getenv("QEL_MODULE_PATH"); path && *path) {
    std::vector<std::string> folders = core::SplitFolders(path);
    // A value made of colons only, such as "::", yields no folder and falls back to the library's
    // own folder.
    if (!folders.empty()) return folders;
  }
  const std::string own = core::HostLibraryFolder();
  if (own.empty()) return {};
  return {own};
}

bool LoadModule(std::string_view moduleName, std::string* error) {
  // A name, never a path: the module path alone decides where modules come from.
  if (!core::IsPlainName(moduleName))
    return Fail(error, "\"" + std::string(moduleName) + "\" is not a module name");
  const std::string name(moduleName);
  if (LoadedModules().count(name)) return true;

  const std::vector<std::string> folders = ModulePath();
  if (folders.empty()) return Fail(error, "module " + name + " not loaded: the module path is empty");
  std::string tried;
  for (const std::string& folder : folders) {
    std::string file = folder;
    file.append("/lib").append(name).append(".so");
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call, and RTLD_GLOBAL
    // offers the module's symbols to modules loaded after it. The handle is not kept, as modules
    // are not unloaded.
    if (dlopen(file.c_str(), RTLD_NOW | RTLD_GLOBAL)) {
      LoadedModules().insert(name);
      return true;
    }
    // dlerror clears its message when read, so it is called once per failure and its result kept.
    const char* reason = dlerror();
    tried += "\n  " + folder + ": " + (reason ? reason : "cannot be opened");
  }
  return Fail(error, "module " + name + " not loaded; folders tried:" + tried);
}

}  // namespace qelhost
