/*
 * Writes one warning line naming the resource files the host reports missing, leaving out those
 * this object has already named, together with the folders searched.
 */
#include "session/MissingResources.h"

#include <cstdlib>

#include "qelhost/Host.h"

namespace qelapp {

void MissingResources::Report(std::ostream& errors) {
  std::string files;
  for (const std::string& file : qelhost::MissingResourceFiles()) {
    // The insert's second is false for a file already told of, so a repeated call with nothing new
    // writes nothing.
    if (reported_.insert(file).second) files += (files.empty() ? "" : ", ") + file;
  }
  if (files.empty()) return;
  std::string folders;
  for (const std::string& folder : qelhost::ResourcePath()) folders += (folders.empty() ? "" : ":") + folder;
  const char* variable = std::getenv("QEL_RESOURCE_PATH");
  errors << "qelhost: warning: not found in the resource path " << folders
         << (variable && *variable ? " (QEL_RESOURCE_PATH)" : " (the default; QEL_RESOURCE_PATH is unset)")
         << ": " << files << "; the page shows keys in place of their texts\n";
}

}  // namespace qelapp
