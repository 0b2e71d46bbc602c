// Which annotation each group of the TPS list's lines shows, as the host reckons it, so that what lies in
// 3D can be told in lines: the annotation lines whose geometry holds a face, edge or vertex, and the
// geometry a geometry line shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "document/Document.h"
#include "session/LineChanges.h"

namespace qelapp {

// The command lists the connection's annotations in the connection's order, one group each: the
// annotation's line, then, when its data is current, one line per geometry element its "TTRS" reaches
// depth first. From the document the host knows those groups; it follows them gesture by gesture as whole
// groups leave the list, and stops knowing them (Known() false) when the list's lines no longer add up
// to them, rather than guess.
class ListedGroups {
 public:
  // The groups of the document's connection `connection`, for a list of `lineCount` lines. The document
  // must outlive this object.
  ListedGroups(const Document& document, std::size_t connection, int lineCount);

  // After a gesture: the lines it removed (numbered as before it) take their whole groups out.
  void Follow(const LineChanges& changes, int lineCount);
  bool Known() const { return known_; }
  void Forget() { known_ = false; }

  struct Holding {
    std::vector<int> annotationLines;  // ascending: the annotations whose geometry holds it
    std::vector<int> geometryLines;    // ascending: the geometry lines whose element references it
  };
  // The lines that hold geometry object `geometry` (an index of the document's geometry), when Known().
  Holding LinesHolding(std::uint32_t geometry) const;
  // The geometry objects geometry line `line` shows (indexes of the document's geometry); none for an
  // annotation line or a line out of the list.
  std::vector<std::uint32_t> GeometryOfLine(int line) const;

 private:
  // The elements an annotation reaches, depth first, duplicates kept (indexes of the document's elements).
  std::vector<std::uint32_t> Elements(std::uint32_t annotation) const;
  void CollectAggregate(std::uint32_t aggregate, std::vector<std::uint32_t>& elements,
                        std::size_t depth) const;
  // The group holding line `line` (0 <= line < the kept lines), and the first line of a group.
  std::size_t GroupOf(int line) const;
  int FirstLine(std::size_t group) const;
  void BuildHolders() const;

  const Document& document_;
  std::vector<std::uint32_t> annotations_;  // per group: the annotation it shows
  std::vector<std::uint32_t> sizes_;        // per group: its lines
  std::vector<bool> removed_;               // per group
  std::vector<std::int64_t> tree_;          // a Fenwick tree of the kept groups' sizes
  std::int64_t lines_ = 0;                  // the kept groups' lines
  bool known_ = false;
  // Per geometry object, the groups whose annotation reaches it: made at the first question.
  mutable std::vector<std::uint32_t> holderStart_, holders_;
};

}  // namespace qelapp
