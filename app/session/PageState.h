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
#include "session/Highlight.h"
#include "session/LineChanges.h"

namespace qelapp {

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
  // The annotations Remove took off the page, which OK removes from the connection and Cancel forgets:
  // how many, and the names of the first of them.
  std::size_t removals = 0;
  std::vector<std::string> removalNames;
  std::optional<std::string> unit;  // the unit the document's values are in, when it says
  // What the page must show until its cause is gone: a journal that stopped recording ("journal"), a save
  // that failed and waits for OK again ("save"), a file changed by another program ("conflict").
  struct Alert {
    std::string kind;
    std::string text;  // a sentence a person reads
  };
  std::vector<Alert> alerts;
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
