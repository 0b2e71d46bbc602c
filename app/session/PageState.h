// The page a session shows, taken as one snapshot — the command's dialog, its state, the 3D highlight — and
// the views made from it: the widget dump of the transcript, the changes since the last gesture, the table a
// person reads on a terminal and the JSON of the browser's page. Being views of one snapshot, they cannot
// disagree.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "QELDialog.h"
#include "document/Document.h"
#include "qelhost/DialogDriver.h"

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

// The paths highlighted in 3D ("Root/Assembly/Housing/HousingBody/g1"), in the order shown, and the distinct
// ids they end in (the text after the last "/"), in order. A highlight of every element holds millions of
// paths, each shown two or three times, under a handful of fathers: a path is the number of its text
// (4 bytes), and each distinct text is kept once, as the index of its father's text (the text before its
// last "/"), shared, and its own last part.
class Highlight {
 public:
  void Add(std::string_view path);
  // Works out the targets; call once every path is added.
  void Finish();

  std::size_t size() const { return paths_.size(); }
  bool empty() const { return paths_.empty(); }
  std::string Path(std::size_t index) const;
  void AppendPath(std::size_t index, std::string& out) const;
  std::size_t TargetCount() const { return targets_.size(); }
  std::string_view Target(std::size_t index) const { return Leaf(targets_[index]); }
  // The same paths in the same order.
  bool SamePaths(const Highlight& other) const;

  // A path's text before its last "/" (null when it has none) and after it.
  const std::string* Father(std::size_t index) const { return TextFather(paths_[index]); }
  std::string_view Leaf(std::size_t index) const { return TextLeaf(paths_[index]); }

  // The distinct texts of the paths, numbered from 0 in the order first added; Text(index) is the number
  // of the path's.
  static constexpr std::uint32_t kNoText = UINT32_MAX;
  std::size_t TextCount() const { return texts_.size(); }
  std::uint32_t Text(std::size_t index) const { return paths_[index]; }
  // For each distinct text of this highlight, the number of the same text in `other`, or kNoText.
  std::vector<std::uint32_t> TextsIn(const Highlight& other) const;

 private:
  static constexpr std::uint32_t kNoFather = UINT32_MAX;
  struct TextEntry {
    std::uint32_t father;
    std::uint32_t leafSize;
    std::size_t leaf;  // where it starts in leaves_
  };
  const std::string* TextFather(std::uint32_t text) const {
    const std::uint32_t father = texts_[text].father;
    return father == kNoFather ? nullptr : &fathers_[father];
  }
  std::string_view TextLeaf(std::uint32_t text) const {
    return std::string_view(leaves_).substr(texts_[text].leaf, texts_[text].leafSize);
  }
  // Hash of a text by its father's text (null: none) and its leaf; the same in every highlight.
  static std::size_t HashOf(const std::string* father, std::string_view leaf);
  std::size_t HashOfText(std::uint32_t text) const { return HashOf(TextFather(text), TextLeaf(text)); }
  // An open-addressed table of `count` texts of `highlight` by HashOfText, of a power of two slots.
  static std::vector<std::uint32_t> TableOf(const Highlight& highlight, std::size_t count);

  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  std::vector<std::uint32_t> paths_;  // the number of each path's text
  std::vector<TextEntry> texts_;
  std::vector<std::string> fathers_;
  std::string leaves_;
  std::vector<std::uint32_t> targets_;  // the first path ending in each distinct target
  // While adding: the fathers by text, and the texts in an open-addressed table (kNoText: a free slot).
  std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> fatherIndex_;
  std::vector<std::uint32_t> textIndex_;
};

struct PageSnapshot {
  bool hasDialog = false;
  qelhost::WidgetState window;
  std::string stateName;
  std::string stateMessage;
  std::shared_ptr<const Highlight> highlight;  // shared by the snapshots while it does not change
  std::uint64_t revision = 0;                  // bumped after each gesture
  std::uint64_t linesRevision = 0;             // the list's LineChanges::Revision

  // The list "TPSList", or null.
  const qelhost::WidgetState* ListWidget() const;
  // Whether the command waits for a part to be picked in 3D (the window is made insensitive for it).
  bool AwaitsPick() const { return hasDialog && window.sensitivity == 16; }
};

// What the session tells beside the page.
struct PageFacts {
  std::vector<std::string> messages;  // what the last gesture printed besides the page
  struct Ended {
    std::string by;                    // "OK", "Cancel", "quit"
    std::optional<std::string> saved;  // the file written
    std::size_t bytes = 0;
  };
  std::optional<Ended> ended;
  bool generate = false;           // the menu offers Generate
  std::vector<std::string> parts;  // the parts a pick may name
  std::string outdatedText;        // the text of an outdated annotation's link cell
};

// ---- Views ----

// The page whole, as the transcript and the golden tests show it.
std::string WidgetsView(const PageSnapshot& page);
// The same text written to `out` a piece at a time: a page of a million lines is not held whole.
void WriteWidgetsView(std::ostream& out, const PageSnapshot& page);
// What differs from `before`, in the words of the widget dump: changed widgets, removed and written lines,
// the list's changed fields, the state, the window's sensitivity and the highlight.
std::string ChangesView(const PageSnapshot& before, const PageSnapshot& after, const LineChanges& lines);
// The page as a person reads it on a terminal: a table of the lines with their type, name and link in
// words; at most `maxLines` lines of the list (the rest is counted).
std::string TableView(const PageSnapshot& page, const PageFacts& facts, std::size_t maxLines);
// What differs from `before`, in the words of the table.
std::string TableChangesView(const PageSnapshot& before, const PageSnapshot& after, const LineChanges& lines,
                             const PageFacts& facts);

// The page for the browser: the widget tree with the list's fields (no lines), the state, the highlight
// and the facts.
Json StateJson(const PageSnapshot& page, const PageFacts& facts);
// Lines [from, from + count) of the list, cut at its end.
Json LinesJson(const PageSnapshot& page, int from, int count);

// The parts of the document, depth first.
std::vector<std::string> PartIds(const Document& document);
// The model for the 3D view: each part with the ids of the products above it from the top, and each
// geometry object with its kinds, alias and part. `mesh` is the URL of the meshes, "" for none.
Json SceneJson(const Document& document, const std::string& mesh);

// An icon name in words: a symbol and what it stands for ("⌖", "position"); both empty for an icon
// the page does not know.
struct IconWords {
  const char* symbol;
  const char* word;
};
IconWords DescribeIcon(const std::string& icon);

// Sorted lines as inclusive ranges [[a, b], ...], and as the text "{0,2-5}".
std::vector<std::pair<int, int>> Ranges(const std::vector<int>& sortedLines);
std::string RangesText(const std::vector<int>& sortedLines);

}  // namespace qelapp
