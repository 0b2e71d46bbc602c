// The page and the model of the 3D view as JSON, for the browser.
#include <algorithm>
#include <functional>

#include "qelhost/Model.h"
#include "session/PageState.h"
#include "session/PageStateInternal.h"

namespace qelapp {

using qelhost::CellState;
using qelhost::ListState;
using qelhost::WidgetState;

namespace {

// Builds the object for one widget and recurses into its children, so the result nests as the
// dialog does. A list gives its columns, counts and selection but not its cells, which LinesJson
// serves by range; linesRevision goes down unchanged so that the list can carry the same number as
// LinesJson's answer.
Json WidgetJson(const WidgetState& widget, std::uint64_t linesRevision) {
  Json json = {{"type", widget.type},
               {"name", widget.name},
               {"text", widget.text},
               {"icon", widget.icon},
               {"sensitivity", widget.sensitivity}};
  if (widget.type == "ContextualMenu") {
    json["open"] = widget.menuLine >= 0;
    // A negative menuLine means the menu is closed, and the line is then null rather than a
    // negative number.
    json["line"] = widget.menuLine >= 0 ? Json(widget.menuLine) : Json(nullptr);
  }
  if (widget.list) {
    const ListState& list = *widget.list;
    Json columns = Json::array();
    // A width of 0 is sent as null.
    for (const ListState::Column& column : list.columns)
      columns.push_back({{"title", column.title},
                         {"width", column.width ? Json(column.width) : Json(nullptr)},
                         {"visibility", column.visibility}});
    Json selection = Json::array();
    for (const auto& [first, last] : Ranges(list.selection)) selection.push_back({first, last});
    json["columns"] = std::move(columns);
    json["visibleColumnCount"] = list.visibleColumnCount;
    json["visibleLineCount"] = list.visibleLineCount;
    json["lineCount"] = list.lineCount;
    json["linesRevision"] = linesRevision;
    json["selection"] = std::move(selection);
    // Taken from the selection itself, not from the pairs above: one pair can stand for many
    // lines.
    json["selectedCount"] = list.selection.size();
    json["selectedColumn"] = list.selectedColumn;
    json["contextualLine"] = list.contextualLine;
    json["editing"] = list.editingLine >= 0 ? Json{{"line", list.editingLine}, {"column", list.editingColumn}}
                                            : Json(nullptr);
  }
  Json children = Json::array();
  for (const WidgetState& child : widget.children) children.push_back(WidgetJson(child, linesRevision));
  json["children"] = std::move(children);
  return json;
}

}  // namespace

// Joins the page snapshot with the facts kept outside it. Without a dialog the window is null and
// the sensitivity 0, and the other keys are still written, so a reader finds the same top-level
// keys in each state.
Json StateJson(const PageSnapshot& page, const PageFacts& facts) {
  constexpr std::size_t kPathsInFull = 1000;
  Json json;
  json["revision"] = page.revision;
  json["window"] = page.hasDialog ? WidgetJson(page.window, page.linesRevision) : Json(nullptr);
  json["state"] = {
      {"name", page.stateName}, {"message", page.stateMessage}, {"awaitsPick", page.AwaitsPick()}};
  json["sensitivity"] = page.hasDialog ? page.window.sensitivity : 0;
  const Highlight* highlight = page.highlight.get();
  // No highlight counts as 0, which makes the paths an empty array, not null.
  const std::size_t count = highlight ? highlight->size() : 0;
  Json targets = Json::array();
  for (std::size_t i = 0; highlight && i < highlight->TargetCount(); ++i)
    targets.push_back(std::string(highlight->Target(i)));
  Json highlighted = {{"count", count}, {"targets", std::move(targets)}};
  Json paths = Json::array();
  // Up to kPathsInFull paths are sent whole. With 1001 the loop does not run and "paths" is null,
  // while "count" still says 1001, so null means too many to list and not none.
  for (std::size_t i = 0; count <= kPathsInFull && i < count; ++i) paths.push_back(highlight->Path(i));
  highlighted["paths"] = count <= kPathsInFull ? std::move(paths) : Json(nullptr);
  json["highlighted"] = std::move(highlighted);
  json["messages"] = facts.messages;
  if (facts.ended)
    json["ended"] = {{"by", facts.ended->by},
                     {"saved", facts.ended->saved ? Json(*facts.ended->saved) : Json(nullptr)},
                     {"bytes", facts.ended->bytes}};
  else
    json["ended"] = nullptr;
  json["generate"] = facts.generate;
  json["removals"] = {{"count", facts.removals}, {"names", facts.removalNames}};
  json["unit"] = facts.unit ? Json(*facts.unit) : Json(nullptr);
  Json alerts = Json::array();
  for (const PageFacts::Alert& alert : facts.alerts)
    alerts.push_back({{"kind", alert.kind}, {"text", alert.text}});
  json["alerts"] = std::move(alerts);
  return json;
}

Json LinesJson(const PageSnapshot& page, int from, int count) {
  Json json = {{"linesRevision", page.linesRevision}, {"from", from}};
  Json lines = Json::array();
  if (const WidgetState* widget = page.ListWidget()) {
    const ListState& list = *widget->list;
    json["lineCount"] = list.lineCount;
    const int end = std::min(list.lineCount, from + std::max(count, 0));
    for (int line = std::max(from, 0); line < end; ++line) {
      Json cells = Json::array();
      // Cells are fetched through the list's widget for the requested lines only, so the cost
      // follows the range and not the length of the list.
      for (const CellState& cell : qelhost::LineCells(*list.widget, line))
        cells.push_back({{"text", cell.text}, {"icon", cell.icon}});
      lines.push_back({{"cells", std::move(cells)}});
    }
  } else {
    json["lineCount"] = 0;
  }
  json["lines"] = std::move(lines);
  return json;
}

// ---- The model for the 3D view ---------------------------------------------------------------------------

namespace {

// Calls `visit` with each part and the ids of the products above it, top first. Products nest as deep as
// the document goes, so the walk keeps its own stack.
void WalkParts(const Document& document,
               const std::function<void(const Part& part, const std::vector<std::string>& above)>& visit) {
  // One product list being walked, with the position of the next product to take from it.
  struct Level {
    Span products;  // in document.indexes
    std::uint32_t next = 0;
  };
  std::vector<Level> levels{{document.topProducts}};
  std::vector<std::string> above;
  while (!levels.empty()) {
    Level& level = levels.back();
    // A finished level also takes its product's id off `above`. The bottom level holds the top
    // products and has no product over it, hence the check for empty.
    if (level.next == level.products.size) {
      levels.pop_back();
      if (!above.empty()) above.pop_back();
      continue;
    }
    // `next` is advanced before the push_back below, which may move the levels and leave `level`
    // dangling.
    const Product& product = document.products[document.indexes[level.products.begin + level.next++]];
    // The id goes on before the parts are visited, so a path includes the part's own product. If A
    // holds part p and product B, and B holds part q, p is visited with [A] and then q with [A,
    // B].
    above.push_back(document.String(product.id));
    for (std::uint32_t p = product.parts.begin; p < product.parts.end(); ++p) visit(document.parts[p], above);
    levels.push_back({product.products});
  }
}

}  // namespace

// Uses the same walk as SceneJson, so the ids come in the order of its "parts". A product listed
// in two places is walked twice and its parts' ids repeat.
std::vector<std::string> PartIds(const Document& document) {
  std::vector<std::string> ids;
  WalkParts(document, [&](const Part& part, const std::vector<std::string>&) {
    ids.push_back(document.String(part.id));
  });
  return ids;
}

Json SceneJson(const Document& document, const std::string& mesh) {
  Json parts = Json::array();
  WalkParts(document, [&](const Part& part, const std::vector<std::string>& above) {
    parts.push_back({{"id", document.String(part.id)}, {"path", above}});
  });
  const auto& kindNames = qelhost::model::GeometryKindNames();
  Json geometry = Json::array();
  // Every geometry object is written, in document order, so a position in this array equals the
  // index that ListedGroups takes and returns for geometry.
  for (const Geometry& object : document.geometry) {
    Json kinds = Json::array();
    for (std::uint32_t k = object.kinds.begin; k < object.kinds.end(); ++k)
      kinds.push_back(kindNames[document.geometryKinds[k]]);
    // The alias is null when the document does not give the member, which keeps an absent alias
    // apart from an empty one; the part is null when the object is tied to none.
    geometry.push_back(
        {{"id", document.String(object.id)},
         {"kinds", std::move(kinds)},
         {"alias", object.members.Has(Member::alias) ? Json(document.String(object.alias)) : Json(nullptr)},
         {"part",
          object.part != kNoIndex ? Json(document.String(document.parts[object.part].id)) : Json(nullptr)}});
  }
  return {{"mesh", mesh.empty() ? Json(nullptr) : Json(mesh)}, {"parts", parts}, {"geometry", geometry}};
}

}  // namespace qelapp
