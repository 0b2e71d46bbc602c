// The snapshot of a page and the helpers its views share.
#include "session/PageState.h"

#include "session/PageStateInternal.h"

namespace qelapp {

using qelhost::WidgetState;

// ---- Small helpers ---------------------------------------------------------------------------------------

std::vector<std::pair<int, int>> Ranges(const std::vector<int>& sortedLines) {
  std::vector<std::pair<int, int>> ranges;
  for (int line : sortedLines) {
    // Input must be ascending: only the last range can grow. 0,2,3,4,5 gives (0,0), then (2,2)
    // grows to (2,5); a repeated number would start a range of its own.
    if (!ranges.empty() && ranges.back().second + 1 == line)
      ranges.back().second = line;
    else
      ranges.emplace_back(line, line);
  }
  return ranges;
}

std::string RangesText(const std::vector<int>& sortedLines) {
  std::string text = "{";
  for (const auto& [first, last] : Ranges(sortedLines)) {
    // Beyond the opening brace means a range is already written; no lines at all give "{}".
    if (text.size() > 1) text += ",";
    text += std::to_string(first);
    if (last != first) text += "-" + std::to_string(last);
  }
  return text + "}";
}

namespace page {

// The result points into the caller's tree, so it lasts only as long as that tree stays unchanged.
// The root itself is tested first, and the first match in depth-first order wins.
const WidgetState* FindWidget(const WidgetState& root, const std::string& name) {
  if (root.name == name) return &root;
  for (const WidgetState& child : root.children)
    if (const WidgetState* found = FindWidget(child, name)) return found;
  return nullptr;
}

const WidgetState* FindType(const WidgetState& root, const std::string& type) {
  if (root.type == type) return &root;
  for (const WidgetState& child : root.children)
    if (const WidgetState* found = FindType(child, type)) return found;
  return nullptr;
}

// Zero takes the plural: "0 lines".
std::string Plural(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace page

const WidgetState* PageSnapshot::ListWidget() const {
  if (!hasDialog) return nullptr;
  const WidgetState* list = page::FindWidget(window, "TPSList");
  // A widget of that name without list data counts as no list, so callers need only one null
  // check.
  return list && list->list ? list : nullptr;
}

}  // namespace qelapp
