// What changed in a list's lines since the last Reset, at O(log n) a change.
#include "session/LineChanges.h"

#include <algorithm>

namespace qelapp {

// With kept_ empty, LineAtReset and LineNow return their argument unchanged until the next Drop.
void LineChanges::Reset(int lineCount) {
  countAtReset_ = std::max(lineCount, 0);
  kept_.clear();
  removed_.clear();
  written_.clear();
  appended_ = 0;
}

int LineChanges::LineAtReset(int line) const {
  if (kept_.empty()) return line;
  // The (line + 1)-th kept line: descend the tree by powers of two.
  const int size = countAtReset_;
  int step = 1;
  while (step * 2 <= size) step *= 2;
  int position = 0;
  int rest = line + 1;
  for (; step > 0; step /= 2) {
    if (position + step <= size && kept_[static_cast<std::size_t>(position + step)] < rest) {
      position += step;
      rest -= kept_[static_cast<std::size_t>(position)];
    }
  }
  return position;
}

// Counts the kept lines up to and including this one, so the result holds only for a line not
// dropped.
int LineChanges::LineNow(int lineAtReset) const {
  if (kept_.empty()) return lineAtReset;
  int kept = 0;
  for (int i = lineAtReset + 1; i > 0; i -= i & -i) kept += kept_[static_cast<std::size_t>(i)];
  return kept - 1;
}

void LineChanges::Drop(int lineAtReset) {
  if (kept_.empty()) {
    // Built on the first removal only: a gesture that removes nothing pays nothing per line.
    kept_.assign(static_cast<std::size_t>(countAtReset_) + 1, 1);
    kept_[0] = 0;
    for (int i = 1; i <= countAtReset_; ++i) {
      const int parent = i + (i & -i);
      if (parent <= countAtReset_)
        kept_[static_cast<std::size_t>(parent)] += kept_[static_cast<std::size_t>(i)];
    }
  }
  for (int i = lineAtReset + 1; i <= countAtReset_; i += i & -i) --kept_[static_cast<std::size_t>(i)];
  removed_.push_back(lineAtReset);
  // Written() passes these lines to LineNow, which needs them still kept.
  written_.erase(lineAtReset);
}

void LineChanges::LineWritten(const QELDlgMultiList&, int line) {
  ++revision_;
  if (line < 0) return;
  if (line < Kept())
    written_.insert(LineAtReset(line));
  else
    appended_ = std::max(appended_, line - Kept() + 1);
}

void LineChanges::LineRemoved(const QELDlgMultiList&, int line) {
  ++revision_;
  if (line < 0) return;
  if (line < Kept())
    Drop(LineAtReset(line));
  else if (appended_ > 0)
    --appended_;
}

std::vector<int> LineChanges::Removed() const {
  std::vector<int> lines = removed_;
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<int> LineChanges::Written() const {
  std::vector<int> lines;
  for (int line : written_) lines.push_back(LineNow(line));
  for (int i = 0; i < appended_; ++i) lines.push_back(Kept() + i);
  return lines;
}

}  // namespace qelapp
