// The subcommands of the host program.
#pragma once

#include <string>
#include <vector>

namespace qelapp {

int RunInfo(const std::vector<std::string>& args);

}  // namespace qelapp
