// The list's groups as the host reckons them from the document, followed as whole groups are removed.
#include "session/ListedGroups.h"

#include <algorithm>

#include "QELDataVersion.h"

namespace qelapp {

ListedGroups::ListedGroups(const Document& document, std::size_t connection, int lineCount)
    : document_(document) {
  const Span listed = document.connections.at(connection).annotations;
  annotations_.reserve(listed.size);
  sizes_.reserve(listed.size);
  for (std::uint32_t a = listed.begin; a < listed.end(); ++a) {
    const Annotation& annotation = document.annotations[a];
    const int version = annotation.members.Has(Member::version) ? annotation.version : QELTTRSCurrentVersion;
    // An outdated annotation's elements are not listed: its group is its line alone.
    const std::size_t elements = version >= QELTTRSCurrentVersion ? Elements(a).size() : 0;
    annotations_.push_back(a);
    sizes_.push_back(static_cast<std::uint32_t>(1 + elements));
    lines_ += static_cast<std::int64_t>(1 + elements);
  }
  removed_.assign(annotations_.size(), false);
  // The tree from the sizes in one pass: each node passes its sum up to its parent.
  tree_.assign(annotations_.size() + 1, 0);
  for (std::size_t i = 1; i <= annotations_.size(); ++i) {
    tree_[i] += sizes_[i - 1];
    const std::size_t parent = i + (i & (~i + 1));
    if (parent <= annotations_.size()) tree_[parent] += tree_[i];
  }
  known_ = lines_ == lineCount;
}

void ListedGroups::CollectAggregate(std::uint32_t aggregate, std::vector<std::uint32_t>& elements,
                                    std::size_t depth) const {
  // The reader refuses documents nested deeper than kMaxNesting, so the recursion is bounded.
  if (depth > kMaxNesting) return;
  const Span children = document_.aggregates[aggregate].children;
  for (std::uint32_t c = children.begin; c < children.end(); ++c) {
    const Ref child = document_.refs[c];
    if (child.role == Role::Aggregate)
      CollectAggregate(child.index, elements, depth + 1);
    else if (child.role == Role::Element)
      elements.push_back(child.index);
  }
}

std::vector<std::uint32_t> ListedGroups::Elements(std::uint32_t annotation) const {
  const Annotation& a = document_.annotations[annotation];
  std::vector<std::uint32_t> elements;
  if (!a.members.Has(Member::TTRS) || a.ttrsForm == TtrsForm::Null) return elements;
  // A single "TTRS" value is read alone; a list is read to its end.
  const std::uint32_t count =
      a.ttrsForm == TtrsForm::Id ? std::min<std::uint32_t>(a.ttrs.size, 1) : a.ttrs.size;
  for (std::uint32_t i = 0; i < count; ++i)
    CollectAggregate(document_.indexes[a.ttrs.begin + i], elements, 0);
  return elements;
}

std::size_t ListedGroups::GroupOf(int line) const {
  // The group where the kept lines before it are at most `line`: descend the tree by powers of two.
  std::size_t step = 1;
  while (step * 2 <= annotations_.size()) step *= 2;
  std::size_t position = 0;
  std::int64_t rest = line;
  for (; step > 0; step /= 2) {
    if (position + step <= annotations_.size() && tree_[position + step] <= rest) {
      position += step;
      rest -= tree_[position];
    }
  }
  return position;  // the group at `position` (0-based) is the one after those summed
}

int ListedGroups::FirstLine(std::size_t group) const {
  std::int64_t before = 0;
  for (std::size_t i = group; i > 0; i -= i & (~i + 1)) before += tree_[i];
  return static_cast<int>(before);
}

void ListedGroups::Follow(const LineChanges& changes, int lineCount) {
  if (!known_) return;
  if (changes.Any()) {
    const std::vector<int> removed = changes.Removed();
    std::vector<std::size_t> groups;
    for (std::size_t i = 0; i < removed.size() && known_;) {
      if (removed[i] < 0 || removed[i] >= lines_) {
        known_ = false;
        break;
      }
      const std::size_t group = GroupOf(removed[i]);
      const int first = FirstLine(group);
      const std::uint32_t size = sizes_[group];
      // Only whole groups leave the list; anything else and the groups are not what the host thinks.
      if (first != removed[i] || i + size > removed.size() ||
          removed[i + size - 1] != first + static_cast<int>(size) - 1) {
        known_ = false;
        break;
      }
      groups.push_back(group);
      i += size;
    }
    // The lines above were numbered as before the gesture: the groups go once all are found.
    for (std::size_t group : groups) {
      removed_[group] = true;
      lines_ -= sizes_[group];
      for (std::size_t i = group + 1; i <= annotations_.size(); i += i & (~i + 1)) tree_[i] -= sizes_[group];
    }
  }
  if (lines_ != lineCount) known_ = false;
}

void ListedGroups::BuildHolders() const {
  if (!holderStart_.empty()) return;
  // Two passes over the groups' geometry: count per geometry object, then place.
  const std::size_t geometryCount = document_.geometry.size();
  std::vector<std::uint32_t> counts(geometryCount + 1, 0);
  auto each = [&](auto&& visit) {
    for (std::size_t group = 0; group < annotations_.size(); ++group) {
      std::vector<std::uint32_t> seen;
      for (std::uint32_t element : Elements(annotations_[group])) {
        const Span references = document_.elements[element].references;
        for (std::uint32_t r = references.begin; r < references.end(); ++r)
          seen.push_back(document_.indexes[r]);
      }
      std::sort(seen.begin(), seen.end());
      seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
      for (std::uint32_t geometry : seen) visit(geometry, static_cast<std::uint32_t>(group));
    }
  };
  each([&](std::uint32_t geometry, std::uint32_t) { ++counts[geometry + 1]; });
  for (std::size_t g = 0; g < geometryCount; ++g) counts[g + 1] += counts[g];
  holders_.assign(counts[geometryCount], 0);
  std::vector<std::uint32_t> next(counts.begin(), counts.end() - 1);
  each([&](std::uint32_t geometry, std::uint32_t group) { holders_[next[geometry]++] = group; });
  holderStart_ = std::move(counts);
}

ListedGroups::Holding ListedGroups::LinesHolding(std::uint32_t geometry) const {
  Holding holding;
  if (!known_ || geometry >= document_.geometry.size()) return holding;
  BuildHolders();
  for (std::uint32_t i = holderStart_[geometry]; i < holderStart_[geometry + 1]; ++i) {
    const std::uint32_t group = holders_[i];
    if (removed_[group]) continue;
    const int first = FirstLine(group);
    holding.annotationLines.push_back(first);
    // The geometry lines of the group (none when outdated) are its elements in order.
    if (sizes_[group] == 1) continue;
    const std::vector<std::uint32_t> elements = Elements(annotations_[group]);
    for (std::size_t e = 0; e < elements.size(); ++e) {
      const Span references = document_.elements[elements[e]].references;
      for (std::uint32_t r = references.begin; r < references.end(); ++r) {
        if (document_.indexes[r] != geometry) continue;
        holding.geometryLines.push_back(first + 1 + static_cast<int>(e));
        break;
      }
    }
  }
  // Holders are in group order, which is line order.
  return holding;
}

std::vector<std::uint32_t> ListedGroups::GeometryOfLine(int line) const {
  std::vector<std::uint32_t> geometry;
  if (!known_ || line < 0 || line >= lines_) return geometry;
  const std::size_t group = GroupOf(line);
  const int offset = line - FirstLine(group);
  if (offset == 0) return geometry;
  const std::vector<std::uint32_t> elements = Elements(annotations_[group]);
  const Span references = document_.elements[elements.at(static_cast<std::size_t>(offset - 1))].references;
  for (std::uint32_t r = references.begin; r < references.end(); ++r)
    geometry.push_back(document_.indexes[r]);
  return geometry;
}

}  // namespace qelapp
