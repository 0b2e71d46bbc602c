// Telling the person which catalogs and resource files the page could not find.
#pragma once

#include <ostream>
#include <set>
#include <string>

namespace qelapp {

// A catalog or resource file the host looked for and did not find leaves "[Catalog.Key]" in place of its
// texts: say so, once a file, and where it was looked for.
class MissingResources {
 public:
  // Tells of the files missed since the last report, if any.
  void Report(std::ostream& errors);

 private:
  std::set<std::string> reported_;
};

}  // namespace qelapp
