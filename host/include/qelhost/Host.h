// Host services that are not part of the module contract: module loading, the late-type dictionary,
// resources and transactions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "QELMetaClass.h"

namespace qelhost {

// ---- Modules and the late-type dictionary ----------------------------------------------------------

// Folders searched for modules: QEL_MODULE_PATH (colon separated), else the folder of the host library.
std::vector<std::string> ModulePath();
// Loads the module "Name" (file libName.so) from the module path, once per process; its static objects
// register it. Returns false with a message when it cannot be loaded.
bool LoadModule(std::string_view moduleName, std::string* error = nullptr);

struct DictionaryEntry {
  std::string implementation;  // class or late type
  std::string interfaceName;
  QELFactoryFunction factory;  // null for name-only entries
  int flags;
};
std::vector<DictionaryEntry> DictionaryEntries();
// The implementations registered with a factory for an interface, in registration order.
std::vector<DictionaryEntry> FindImplementations(std::string_view interfaceName);
// Late types declared (by name) as implementing an interface.
std::vector<std::string> LateTypesImplementing(std::string_view interfaceName);

// ---- Resources ---------------------------------------------------------------------------------------

// Folders searched for catalogs and resource files: QEL_RESOURCE_PATH (colon separated), else the
// resources folder beside the host library.
std::vector<std::string> ResourcePath();
// A catalog is "<Name>.catalog" in a resource folder; each line "Key = text" (UTF-8, '#' comments).
// A resource file is "<Name>.resource", same syntax. Null when the file or the key is missing.
const std::string* FindCatalogText(std::string_view catalog, std::string_view key);
const std::string* FindResourceText(std::string_view resourceFile, std::string_view key);
// The catalogs and resource files looked for since the last reload that no folder of the resource path
// holds, as file names ("<Name>.catalog"), sorted.
std::vector<std::string> MissingResourceFiles();
// Forget cached catalogs and resource files (after the path or the files changed).
void ReloadResources();

// ---- Transactions --------------------------------------------------------------------------------------

// Ends the current transaction: releases what was handed to QELCleaner::DeleteOnTransactionEnd, in the
// order it was handed over. A new transaction starts at once.
void EndTransaction();
std::size_t PendingDeletions();

}  // namespace qelhost
