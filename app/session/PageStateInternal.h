// What the views of a page share.
#pragma once

#include <cstddef>
#include <string>

#include "qelhost/DialogDriver.h"

namespace qelapp::page {

// The widget of that name or type in the tree under `root`, depth first, or null.
const qelhost::WidgetState* FindWidget(const qelhost::WidgetState& root, const std::string& name);
const qelhost::WidgetState* FindType(const qelhost::WidgetState& root, const std::string& type);
// "1 line", "3 lines".
std::string Plural(std::size_t count, const char* one, const char* many);

}  // namespace qelapp::page
