// What changed in a list's lines since the last Reset.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "QELDialog.h"

namespace qelapp {

// The lines of one list that changed since the last Reset: those removed, numbered as they were at the
// Reset, and those written, numbered as they are now. Costs O(log n) a change, nothing per unchanged line.
class LineChanges : public QELDlgListObserver {
 public:
  void Reset(int lineCount);
  void LineWritten(const QELDlgMultiList& list, int line) override;
  void LineRemoved(const QELDlgMultiList& list, int line) override;

  bool Any() const { return !removed_.empty() || !written_.empty() || appended_ > 0; }
  int CountAtReset() const { return countAtReset_; }
  std::vector<int> Removed() const;  // ascending
  std::vector<int> Written() const;  // ascending
  // Bumped by every change of a line's content or of the line count; never reset.
  std::uint64_t Revision() const { return revision_; }

 private:
  int Kept() const { return countAtReset_ - static_cast<int>(removed_.size()); }
  int LineAtReset(int line) const;  // the line at the Reset that is `line` now, for line < Kept()
  int LineNow(int lineAtReset) const;
  void Drop(int lineAtReset);

  int countAtReset_ = 0;
  std::vector<int> kept_;  // a Fenwick tree over the lines at the Reset, 1 while kept; empty until a removal
  std::vector<int> removed_;  // lines at the Reset
  std::set<int> written_;     // lines at the Reset, kept and written since
  int appended_ = 0;          // lines added at the end since, still there
  std::uint64_t revision_ = 0;
};

}  // namespace qelapp
