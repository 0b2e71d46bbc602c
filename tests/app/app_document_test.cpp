// Connection documents: what loading builds, what saving writes back, and how bad documents are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app_test_support.h"
#include "command/Commands.h"
#include "document/Document.h"
#include "document/Generator.h"
#include "qelhost/Model.h"

namespace {

using apptest::ReadText;
using apptest::ScratchTest;
using apptest::ShellQuote;
using apptest::WriteText;
using qelapp::Json;

// Fixture for the tests that go through the library directly. Its base comes from the shared test
// support, and what it adds is a way to get the example as an editable JSON value.
class DocumentTest : public ScratchTest {
 protected:
  // Reads and parses the example afresh on each call, so a test may change the value it gets
  // without touching another test's copy or the file.
  static Json Example() { return Json::parse(ReadText(apptest::ExamplePath())); }
};

// Checks the path from file to model: LoadDocument reads the example, BuildModel fills an empty
// model from it, and the model is then asked for what the example states. The expected ids, names
// and numbers repeat that file, so an edit to the example has to be followed here.
TEST_F(DocumentTest, LoadingBuildsWhatTheExampleStates) {
  const qelapp::Document document = qelapp::LoadDocument(apptest::ExamplePath());
  qelhost::Model model;
  qelapp::BuildModel(document, model);

  // Vectors compare element by element, so this pins the order of the annotations as well as their
  // ids. Other tests rely on that order when they address annotations by index, such as 1 for
  // datum-B.
  EXPECT_EQ(model.ContentOf("Shaft in housing"),
            (std::vector<std::string>{"fit-constraint", "datum-A", "datum-B", "frame-AB", "position",
                                      "perpendicularity", "flatness", "journal-diameter", "chamfer-angle",
                                      "press-fit", "bearing-span", "lubrication"}));
  EXPECT_EQ(model.AttrString("position", "Name"), "Position Ø0.02 |A|B|");
  EXPECT_EQ(model.AttrInt("position", "ToleranceType"), 9);
  EXPECT_EQ(model.AttrInt("journal-diameter", "DimensionType"), 1);
  // An attribute that does not belong to the annotation is absent altogether, not present with a
  // zero or empty value.
  EXPECT_FALSE(model.HasAttr("datum-A", "DimensionType"));
  // The two versions differ on purpose of the check: a version has to be kept for each annotation,
  // and one value shared by the whole document would fail one of these lines.
  EXPECT_EQ(model.AnnotationObject("bearing-span")->version, 63499);
  EXPECT_EQ(model.AnnotationObject("datum-A")->version, 63500);
  EXPECT_EQ(model.AnnotationObject("lubrication")->alias, std::optional<std::string>("Lubrication note"));
  // A missing alias must stay distinguishable from an empty one, so the expected value is nullopt
  // and not an optional holding "".
  EXPECT_EQ(model.AnnotationObject("datum-A")->alias, std::nullopt);

  // A string "TTRS" is single-valued, an array list-valued.
  EXPECT_EQ(model.AnnotationObject("chamfer-angle")->FindAttribute("TTRS")->type,
            qelhost::model::AttributeType::Object);
  EXPECT_EQ(model.AnnotationObject("datum-A")->FindAttribute("TTRS")->type,
            qelhost::model::AttributeType::List);
  EXPECT_EQ(model.AttrValues("frame-AB", "TTRS"), std::vector<std::string>{"agg-drf"});
  EXPECT_EQ(model.ChildrenOf("agg-drf"), (std::vector<std::string>{"e-drf-axis", "e-drf-face"}));
  EXPECT_EQ(model.ReferencesOf("e-drf-face"), std::vector<std::string>{"g-face"});
  EXPECT_EQ(model.Get<qelhost::model::Aggregate>("agg-drf")->jointType, 6);
  EXPECT_EQ(model.Get<qelhost::model::Element>("e-chamfer")->jointType, 6);
  // Both sides are looked up separately, one through the connection and one by id, and must lead
  // to the same object in the model.
  EXPECT_EQ(model.ConnectionObject("Shaft in housing")->ConnectionAggregate(),
            model.Find("mcx-shaft-housing"));

  // Get can give a null pointer, so the ASSERT below ends the test before the geometry is
  // dereferenced. Part() is then compared with what Find gives for the id, which shows that the
  // geometry is tied to the part in this model.
  auto* bore = model.Get<qelhost::model::Geometry>("g-bore");
  ASSERT_NE(bore, nullptr);
  EXPECT_EQ(bore->Kinds(), std::vector<std::string>{"Cylinder"});
  EXPECT_EQ(bore->Part(), model.Find("HousingBody"));
  auto* body = model.Get<qelhost::model::ProductNode>("HousingBody");
  EXPECT_EQ(body->Role(), qelhost::model::ProductRole::Part);
  EXPECT_TRUE(body->IsUnder(model.Get<qelhost::model::ProductNode>("BearingAssembly")));
  // No element got a geometry of its own besides the ones the document names.
  for (const std::string& id : model.Ids()) EXPECT_EQ(id.find(".geo"), std::string::npos) << id;
  // The outer list holds the paths and each inner list holds the ids along one path, from the
  // product down to the annotation itself.
  EXPECT_EQ(model.AnnotationObject("datum-A")->shownPaths,
            (std::vector<std::vector<std::string>>{{"Housing", "HousingBody", "datum-A"}}));
}

// Takes each text through the whole round: ParseDocument, BuildModel, UpdatedDocument, Serialize.
// Nothing is edited in between, so a byte that differs was lost, added or moved by loading or
// saving. This covers member order, missing optional members and null values too.
TEST_F(DocumentTest, SavingAnUneditedDocumentGivesBackTheSameText) {
  struct Case {
    const char* name;
    std::string text;
  };
  // The example is compared as it lies on disk, so that file must be kept in exactly the layout
  // Serialize writes. The other texts have already been through Serialize, so their layout in this
  // source does not matter.
  const std::vector<Case> cases = {
      {"example", ReadText(apptest::ExamplePath())},
      {"generated", qelapp::Serialize(qelapp::GenerateDocument(30, 3))},
      // Thousands of ids, each reference resolved through the table of ids sized for them.
      {"generated, larger", qelapp::Serialize(qelapp::GenerateDocument(700, 8))},
      // Members in an unusual order, optional ones missing, an empty "TTRS" and a null one.
      {"unusual", qelapp::Serialize(Json::parse(R"({
        "connections": [{"annotations": [{"kind": "MCXTPSText", "id": "t1", "TTRS": null},
                                          {"id": "t2", "TTRS": [], "kind": "MCXTPSNoa", "name": "n"}],
                         "products": [], "name": "C"}],
        "version": 1, "format": "qelhost-connection-document"})"))},
      // A document made from another file: its origin, its meshes and the objects' own origins stay.
      {"imported", qelapp::Serialize(Json::parse(R"({
        "format": "qelhost-connection-document", "version": 1,
        "origin": {"format": "STEP AP242", "file": "model.stp", "sha256": "00ff"},
        "display": {"mesh": "model.glb"},
        "products": [{"id": "P", "origin": "#12", "parts": [{"id": "Q", "origin": "#13"}]}],
        "geometry": [{"id": "g", "kinds": ["Plane"], "part": "Q", "origin": "face 3"}],
        "connections": [{"name": "C", "products": ["P"],
                         "annotations": [{"id": "t", "kind": "MCXTPSText", "origin": "0:1:4:1"}]}]})"))},
  };
  // A new model is built for each case, so ids from one document cannot meet those of the next.
  // The case name is traced because the texts themselves are too long to tell the cases apart in a
  // failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qelapp::Document document = qelapp::ParseDocument(c.text, c.name);
    qelhost::Model model;
    qelapp::BuildModel(document, model);
    EXPECT_EQ(qelapp::Serialize(qelapp::UpdatedDocument(document, model)), c.text);
  }
}

// Makes two edits in the model, a changed name and an added generated entry, and looks for both in
// the saved text. The loaded document is const, so the edits can reach the save only through the
// model handed to UpdatedDocument.
TEST_F(DocumentTest, SavedNamesAndGenerationFollowTheModel) {
  const qelapp::Document document = qelapp::LoadDocument(apptest::ExamplePath());
  qelhost::Model model;
  qelapp::BuildModel(document, model);
  // FindAttribute's result is used unchecked, so datum-B must have a "Name" in the example. The
  // new text holds characters of more than one byte, which must come back unchanged after writing
  // and parsing.
  model.AnnotationObject("datum-B")->FindAttribute("Name")->text = "B′ ±0.05";
  model.Get<qelhost::model::ProductNode>("ShaftBody")
      ->generated.push_back({"position", "MCXTPSToleranceWithDRF", "P: 1"});

  // The saved text is parsed again and compared as values, so these checks depend on members and
  // their places, not on the layout of the text.
  const Json saved = Json::parse(qelapp::Serialize(qelapp::UpdatedDocument(document, model)));
  EXPECT_EQ(saved["connections"][0]["annotations"][1]["name"], "B′ ±0.05");
  const Json& shaft = saved["products"][0]["products"][1]["parts"][0];
  // The three strings pushed above must come out under "annotation", "kind" and "name" in that
  // order; swapping two of them in the writer would show here.
  EXPECT_EQ(shaft["generated"],
            Json::parse(R"([{"annotation": "position", "kind": "MCXTPSToleranceWithDRF", "name": "P: 1"}])"));
  // A part with nothing generated gets no "generated" member at all. Writing an empty array
  // instead would also break the byte-for-byte round trip of unedited documents.
  EXPECT_FALSE(saved["products"][0]["products"][0]["parts"][0].contains("generated"));
  // What was saved reads back.
  EXPECT_NO_THROW(qelapp::ParseDocument(qelapp::Serialize(saved), "saved"));
}

// A save is written in pieces, never whole in memory: the pieces make the bytes of the whole text, wherever
// they are cut, and a sink that refuses a piece stops the writing there.
TEST_F(DocumentTest, SavingInPiecesWritesTheBytesOfTheWholeText) {
  // One document is saved with edits and one without, so the cutting is tried both where the save
  // takes values from a changed model and where it repeats what was read.
  const qelapp::Document example = qelapp::LoadDocument(apptest::ExamplePath());
  qelhost::Model edited;
  qelapp::BuildModel(example, edited);
  edited.AnnotationObject("datum-B")->FindAttribute("Name")->text = "B′ ±0.05";
  edited.Get<qelhost::model::ProductNode>("ShaftBody")
      ->generated.push_back({"position", "MCXTPSToleranceWithDRF", "P: 1"});
  // Going through text gives a Document that was parsed, like one loaded from a file, instead of
  // using the generator's result directly.
  const qelapp::Document generated =
      qelapp::ParseDocument(qelapp::Serialize(qelapp::GenerateDocument(40, 3)), "generated");
  qelhost::Model unedited;
  qelapp::BuildModel(generated, unedited);
  // The braced list makes a temporary array that lives until the loop ends, so the reference stays
  // valid in the body. The documents and models are named variables declared outside the loop and
  // live longer still.
  for (const qelapp::UpdatedDocument& document :
       {qelapp::UpdatedDocument(example, edited), qelapp::UpdatedDocument(generated, unedited)}) {
    // The text written in one go is the yardstick for every piece size below.
    const std::string whole = qelapp::Serialize(document);
    // Small sizes put cuts in many different places, large ones may exceed the whole text and so
    // give a single piece. kSavePiece is taken from the program instead of being written out, so
    // the test follows when that constant changes.
    for (std::size_t piece :
         {std::size_t{1}, std::size_t{7}, std::size_t{500}, std::size_t{4096}, qelapp::kSavePiece}) {
      SCOPED_TRACE(piece);
      std::vector<std::string> pieces;
      ASSERT_TRUE(qelapp::Serialize(
          document,
          [&](std::string_view text) {
            // The view is copied into a string at once, since the sink is not told that the bytes
            // stay valid after it returns.
            pieces.emplace_back(text);
            return true;
          },
          nullptr, piece));
      std::string joined;
      for (const std::string& text : pieces) joined += text;
      // Comparing inside EXPECT_TRUE keeps a failure message to the two sizes; EXPECT_EQ would
      // print both texts in full.
      EXPECT_TRUE(joined == whole) << joined.size() << " bytes written of " << whole.size();
      // Cut where it was asked: every piece but the last holds at least `piece` bytes, a text of two
      // pieces or more is cut, and one shorter than a piece is not.
      if (2 * piece <= whole.size()) {
        // For a piece of 500 and a text of 1,200 bytes there must be a cut. For a text of 700
        // bytes neither this check nor the next applies: the writer may cut at 520, or go on past
        // the limit and deliver everything at once.
        EXPECT_GT(pieces.size(), 1u);
      }
      if (piece > whole.size()) {
        // A text shorter than the piece size cannot fill a piece, so it has to arrive in one call.
        EXPECT_EQ(pieces.size(), 1u);
      }
      // The last piece is left out because it holds whatever remains. Writing the bound as i + 1 <
      // size() also avoids the wrap-around that size() - 1 would give for an empty list.
      for (std::size_t i = 0; i + 1 < pieces.size(); ++i) EXPECT_GE(pieces[i].size(), piece) << i;
    }
    // The sink accepts the first two pieces and refuses the third. Serialize must then return
    // false, and the count must still be 3, which proves that the sink was not called again after
    // refusing. This needs a text long enough for three pieces at a size of 100.
    int asked = 0;
    EXPECT_FALSE(qelapp::Serialize(
        document, [&](std::string_view) { return ++asked < 3; }, nullptr, 100));
    EXPECT_EQ(asked, 3);
  }
}

TEST_F(DocumentTest, FindsConnectionsByName) {
  Json json = Example();
  Json second = json["connections"][0];
  // nlohmann-json takes a braced list as an object when each entry is a pair starting with a
  // string, so this is an object with two members, and {"Shaft"} becomes an array of one. The
  // connection has no annotations, elements or aggregates, and the parser must accept it that way.
  second = {{"name", "Second"}, {"products", {"Shaft"}}};
  json["connections"].push_back(second);
  const qelapp::Document document = qelapp::ParseDocument(qelapp::Serialize(json), "doc");
  // An empty name asks for no particular connection and gives the first one, index 0, although no
  // connection here is named "".
  EXPECT_EQ(qelapp::FindConnection(document, ""), 0u);
  EXPECT_EQ(qelapp::FindConnection(document, "Second"), 1u);
  // Caught by hand because the message is checked too. FAIL() is reached only when nothing was
  // thrown. The message has to list the names the document does have, in document order.
  try {
    qelapp::FindConnection(document, "Third");
    FAIL() << "no error";
  } catch (const qelapp::DocumentError& error) {
    EXPECT_EQ(std::string(error.what()),
              "no connection named \"Third\" (the document has \"Shaft in housing\", \"Second\")");
  }
}

// ---- Bad documents ---------------------------------------------------------------------------------------

struct BadDocument {
  // Also becomes the last part of the test's name, so it must be unique in the list and hold only
  // letters, digits and underscores, as GoogleTest demands.
  const char* name;
  // A function, so that a text is built when a test asks for it and not kept for all cases at
  // once. Each of the two tests using the case calls it anew.
  std::function<std::string()> text;
  // Takes three forms. A fault in the text itself gives "bad.json:line:column", both counted from
  // 1. A fault in a value gives the JSON pointer to it, and one that concerns the whole document
  // gives an empty string. Columns count characters, not bytes: the two-byte "Ä" in
  // IllFormedUtf8AfterValidText moves the column by one.
  std::string where;    // for the document named "bad.json"
  std::string message;  // the whole message
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failure would show the parameter as raw bytes.
void PrintTo(const BadDocument& bad, std::ostream* out) {
  *out << bad.name;
}

// Gives the case table the lengths of the example's lists, so that the pointer to a last item is
// computed and stays right when the example grows.
Json ExampleJson() {
  return Json::parse(ReadText(apptest::ExamplePath()));
}

// Applies the edit to a JSON value and writes it out, so the result is well-formed JSON and the
// refusal must come from what the document says. Faults in the text itself need EditedText or a
// literal.
std::string Edited(const std::function<void(Json&)>& edit) {
  Json json = Json::parse(ReadText(apptest::ExamplePath()));
  edit(json);
  return qelapp::Serialize(json);
}

// The example's text with `from` (met once) replaced by `to`: for what a JSON value cannot hold.
std::string EditedText(const std::string& from, const std::string& to) {
  // Works on the raw file text, so the lines and columns expected by its callers depend on the
  // example's layout: adding a line above the patched place shifts them.
  std::string text = ReadText(apptest::ExamplePath());
  const std::size_t at = text.find(from);
  // When the text to replace is missing or met twice, the answer is a text that is no JSON. The
  // case then fails with a different place and message instead of quietly testing the wrong spot.
  if (at == std::string::npos || text.find(from, at + 1) != std::string::npos) return "no single " + from;
  return text.replace(at, from.size(), to);
}

// `depth` products each inside the one before.
std::string NestedProducts(int depth) {
  // The top object is level 1 and its "products" array level 2. Each product then adds two levels,
  // its object and its own array, so the object of P0 is at level 3 and that of Pi at level 3 +
  // 2i.
  std::string text = R"({"format": "qelhost-connection-document", "version": 1, "products": [)";
  for (int i = 0; i < depth; ++i) text += R"({"id": "P)" + std::to_string(i) + R"(", "products": [)";
  // With `depth` products around it, Bottom's object is at level 3 + 2 * depth. For 499 that is
  // 1001, the first level refused; for 20000 the limit is met earlier, at P499, which is again 3 +
  // 2 * 499 = 1001.
  text += R"({"id": "Bottom", "parts": [{"id": "Body"}]})";
  for (int i = 0; i < depth; ++i) text += "]}";
  // The annotation leads to the aggregate, the element, the geometry and finally the part at the
  // bottom, so following the annotation's references ends at the deepest place in the product
  // tree.
  return text + R"(], "geometry": [{"id": "g", "kinds": ["Plane"], "part": "Body"}],
    "connections": [{"name": "C", "products": ["P0"], "elements": [{"id": "e", "references": ["g"]}],
                     "aggregates": [{"id": "agg", "children": ["e"]}],
                     "annotations": [{"id": "t", "kind": "MCXTPSText", "name": "T", "TTRS": ["agg"]}]}]})";
}

// A chain of `length` aggregates, each holding the next, the last an element; the first is an
// annotation's. Listed from the top, or from the bottom.
std::string AggregateChain(int length, bool fromTheTop = true) {
  // Built as a list of separate texts first, so that the order of listing can be turned round
  // without changing which aggregate holds which.
  std::vector<std::string> aggregates;
  for (int i = 0; i < length; ++i) {
    // For a length of 3 this gives c0 holding c1, c1 holding c2, and c2 holding the element e.
    // Counted from the bottom, aggregate ci has a nesting of length - i: in a chain of 60000,
    // c58999 is the first to reach 1001, which is the place expected for that case.
    const std::string child = i + 1 < length ? "c" + std::to_string(i + 1) : "e";
    aggregates.push_back(R"({"id": "c)" + std::to_string(i) + R"(", "children": [")" + child + R"("]})");
  }
  // Puts c0 last in the list. The reader then meets the inner aggregates before those that hold
  // them, and the expected index of c0 becomes length - 1, or 1000 for a chain of 1001.
  if (!fromTheTop) std::reverse(aggregates.begin(), aggregates.end());
  std::string list;
  for (const std::string& aggregate : aggregates) list += (list.empty() ? "" : ",") + aggregate;
  return R"({"format": "qelhost-connection-document", "version": 1, "geometry": [{"id": "g", "kinds": ["Plane"]}],
    "connections": [{"name": "C", "products": [], "elements": [{"id": "e", "references": ["g"]}],
                     "aggregates": [)" +
         list + R"(], "annotations": [{"id": "t", "kind": "MCXTPSText", "name": "T", "TTRS": ["c0"]}]}]})";
}

// A generated document of thousands of ids, edited.
std::string GeneratedEdited(const std::function<void(Json&)>& edit) {
  // The same 700 annotations as in the round-trip test, so the last one has index 699 in the
  // expected places.
  Json json = Json::parse(qelapp::Serialize(qelapp::GenerateDocument(700, 8)));
  edit(json);
  return qelapp::Serialize(json);
}

// Returns a reference into the value, so the edits made through it change the caller's document.
// It reaches the first connection only.
Json& Annotations(Json& json) {
  return json["connections"][0]["annotations"];
}
// The cases count on the example's order here: 0 is agg-A, 1 is agg-B, 2 is agg-drf and 3 is
// agg-pos.
Json& Aggregates(Json& json) {
  return json["connections"][0]["aggregates"];
}

// Built once, on the first call, and then shared by reference. Building it already reads the
// example for the list lengths and makes the nested texts to compute their columns, so the example
// must be readable before the first case runs.
const std::vector<BadDocument>& BadDocuments() {
  static const std::vector<BadDocument> cases = {
      {"InvalidJson",
       [] {
         // The place is that of the stray comma: on the third line two spaces, the 13 characters
         // of "connections" with its quotes, a colon, a space and the bracket fill columns 1 to
         // 18, so the comma is at 19.
         return std::string(
             "{\"format\": \"qelhost-connection-document\",\n  \"version\": 1,\n  \"connections\": [,]}");
       },
       "bad.json:3:19",
       "invalid JSON: syntax error while parsing value - unexpected ','; expected '[', '{', or a literal"},
      {"TruncatedJson",
       [] { return std::string("{\n  \"format\": \"qelhost-connection-document\",\n  \"ver"); },
       "bad.json:3:7",
       "invalid JSON: syntax error while parsing object key - invalid string: missing closing quote; last "
       "read: '\"ver'; expected string literal"},
      {"EmptyFile", [] { return std::string(); }, "bad.json:1:1",
       "invalid JSON: syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
       "literal"},
      // Too large for a double: the JSON library reports it apart from its syntax errors.
      {"NumberOverflow",
       [] { return std::string("{\"format\": \"qelhost-connection-document\",\n \"version\": 1e400}"); },
       "bad.json:2:13", "invalid JSON: number overflow parsing '1e400'"},
      {"NotAnObject", [] { return std::string("[]"); }, "", "expected an object, found an array"},
      {"WrongFormat", [] { return Edited([](Json& j) { j["format"] = "something else"; }); }, "/format",
       "expected \"qelhost-connection-document\""},
      {"KindOfWrongType", [] { return Edited([](Json& j) { Annotations(j)[3]["kind"] = 7; }); },
       "/connections/0/annotations/3/kind", "expected a string, found a number"},
      {"UnknownKind", [] { return Edited([](Json& j) { Annotations(j)[3]["kind"] = "MCXTPSBogus"; }); },
       "/connections/0/annotations/3/kind", "unknown annotation kind \"MCXTPSBogus\""},
      {"FractionalVersion", [] { return Edited([](Json& j) { Annotations(j)[0]["version"] = 63500.5; }); },
       "/connections/0/annotations/0/version", "expected an integer, found a fractional number"},
      {"NumberOutOfRange",
       [] { return Edited([](Json& j) { Annotations(j)[6]["DimensionType"] = 99999999999; }); },
       "/connections/0/annotations/6/DimensionType", "the number is out of range"},
      {"NameOfWrongType", [] { return Edited([](Json& j) { Annotations(j)[1]["name"] = Json::array(); }); },
       "/connections/0/annotations/1/name", "expected a string, found an array"},
      {"MissingId", [] { return Edited([](Json& j) { Annotations(j)[2].erase("id"); }); },
       "/connections/0/annotations/2", "missing required member \"id\""},
      {"MissingConnections", [] { return Edited([](Json& j) { j.erase("connections"); }); }, "",
       "missing required member \"connections\""},
      {"OriginWithoutFile", [] { return Edited([](Json& j) {
                                   // The inner pair makes this an object with the single member
                                   // "format". Assigning through [] adds "origin" whether or not
                                   // the example has one, so the case does not depend on that.
                                   j["origin"] = {{"format", "STEP AP242"}};
                                 }); },
       "/origin", "missing required member \"file\""},
      {"MeshOfWrongType", [] { return Edited([](Json& j) {
                                 j["display"] = {{"mesh", 3}};
                               }); },
       "/display/mesh", "expected a string, found a number"},
      {"AnnotationOriginOfWrongType",
       [] { return Edited([](Json& j) { Annotations(j)[2]["origin"] = Json::object(); }); },
       "/connections/0/annotations/2/origin", "expected a string, found an object"},
      {"MissingElementReferences",
       [] { return Edited([](Json& j) { j["connections"][0]["elements"][4].erase("references"); }); },
       "/connections/0/elements/4", "missing required member \"references\""},
      {"UnknownMember",
       [] { return Edited([](Json& j) { j["connections"][0]["annotatons"] = Json::array(); }); },
       "/connections/0/annotatons", "unknown member \"annotatons\""},
      {"MissingAggregate",
       [] { return Edited([](Json& j) { Annotations(j)[0]["TTRS"][0] = "agg-nowhere"; }); },
       "/connections/0/annotations/0/TTRS/0", "no object \"agg-nowhere\" in the document"},
      {"TtrsNamesAnElement", [] { return Edited([](Json& j) { Annotations(j)[7]["TTRS"] = "e-A"; }); },
       "/connections/0/annotations/7/TTRS", "\"e-A\" is a geometry element, not an aggregate"},
      {"TtrsOfWrongType", [] { return Edited([](Json& j) { Annotations(j)[7]["TTRS"] = 3; }); },
       "/connections/0/annotations/7/TTRS",
       "expected an aggregate id, an array of them or null, found a number"},
      {"MissingGeometry",
       [] { return Edited([](Json& j) { j["connections"][0]["elements"][0]["references"][0] = "g-x"; }); },
       "/connections/0/elements/0/references/0", "no object \"g-x\" in the document"},
      // Ids that are no strings, or items that are no objects, at the start and the end of their lists:
      // what the reader reads ahead of the items must pass them over for the check to refuse them.
      {"GeometryIdANumber", [] { return Edited([](Json& j) { j["geometry"][0]["id"] = 7; }); },
       "/geometry/0/id", "expected a string, found a number"},
      {"GeometryNotAnObject", [] { return Edited([](Json& j) { j["geometry"].back() = "g"; }); },
       "/geometry/" + std::to_string(ExampleJson()["geometry"].size() - 1),
       "expected an object, found a string"},
      {"ElementIdAnArray",
       [] {
         // Json::array is spelled out so that the id becomes an array holding "e". The item
         // changed is the last one, matching the index computed from the list's size in the
         // expected place.
         return Edited([](Json& j) { j["connections"][0]["elements"].back()["id"] = Json::array({"e"}); });
       },
       "/connections/0/elements/" + std::to_string(ExampleJson()["connections"][0]["elements"].size() - 1) +
           "/id",
       "expected a string, found an array"},
      {"AnnotationIdNull", [] { return Edited([](Json& j) { Annotations(j)[0]["id"] = nullptr; }); },
       "/connections/0/annotations/0/id", "expected a string, found null"},
      {"GeometryInAProduct", [] { return Edited([](Json& j) { j["geometry"][0]["part"] = "Housing"; }); },
       "/geometry/0/part", "\"Housing\" is a product, not a part"},
      {"MissingConnectionProduct",
       [] { return Edited([](Json& j) { j["connections"][0]["products"][1] = "Gearbox"; }); },
       "/connections/0/products/1", "no object \"Gearbox\" in the document"},
      {"ShownPathToNothing",
       [] { return Edited([](Json& j) { Annotations(j)[0]["shown"][0][1] = "Nowhere"; }); },
       "/connections/0/annotations/0/shown/0/1", "no object \"Nowhere\" in the document"},
      {"UnknownGeometryKind", [] { return Edited([](Json& j) { j["geometry"][2]["kinds"][0] = "Blob"; }); },
       "/geometry/2/kinds/0", "unknown geometry kind \"Blob\""},
      {"GeometryWithoutKind",
       [] { return Edited([](Json& j) { j["geometry"][2]["kinds"] = Json::array(); }); }, "/geometry/2/kinds",
       "a geometry object has at least one kind"},
      {"DuplicateAnnotationId", [] { return Edited([](Json& j) { Annotations(j)[1]["id"] = "datum-A"; }); },
       "/connections/0/annotations/1/id",
       "duplicate id \"datum-A\" (first declared at /connections/0/annotations/0/id)"},
      {"IdSharedByGeometryAndElement",
       [] { return Edited([](Json& j) { j["connections"][0]["elements"][0]["id"] = "g-bore"; }); },
       "/connections/0/elements/0/id", "duplicate id \"g-bore\" (first declared at /geometry/0/id)"},
      // Among thousands of ids, the last one declared takes the id of the first product, which the table
      // of ids held before it was sized for the rest, or of the first geometry.
      {"DuplicateProductIdAmongThousands",
       [] { return GeneratedEdited([](Json& j) { Annotations(j).back()["id"] = j["products"][0]["id"]; }); },
       "/connections/0/annotations/699/id", "duplicate id \"Assembly\" (first declared at /products/0/id)"},
      {"DuplicateGeometryIdAmongThousands",
       [] { return GeneratedEdited([](Json& j) { Annotations(j).back()["id"] = j["geometry"][0]["id"]; }); },
       "/connections/0/annotations/699/id", "duplicate id \"a1.e1.geo\" (first declared at /geometry/0/id)"},
      {"ReservedId", [] { return Edited([](Json& j) { Annotations(j)[0]["id"] = "Root"; }); },
       "/connections/0/annotations/0/id", "the id \"Root\" is reserved for the document"},
      {"EmptyId", [] { return Edited([](Json& j) { Aggregates(j)[0]["id"] = ""; }); },
       "/connections/0/aggregates/0/id", "an id must not be empty"},
      {"CycleAmongAggregates",
       [] {
         return Edited([](Json& j) {
           // Each of the three edges is harmless alone; together they close a ring. The fault is
           // placed at the edge that leads back to where the walk began: agg-drf already has two
           // children, so the added agg-A is its child 2.
           Aggregates(j)[0]["children"].push_back("agg-B");
           Aggregates(j)[1]["children"].push_back("agg-drf");
           Aggregates(j)[2]["children"].push_back("agg-A");
         });
       },
       "/connections/0/aggregates/2/children/2",
       "cycle among aggregates: agg-A -> agg-B -> agg-drf -> agg-A"},
      {"AggregateContainsItself",
       [] { return Edited([](Json& j) { Aggregates(j)[3]["children"].push_back("agg-pos"); }); },
       "/connections/0/aggregates/3/children/1", "cycle among aggregates: agg-pos -> agg-pos"},
      // Texts: a NUL would cut a name short in the host's strings; bytes that are no UTF-8 are placed.
      {"NulInAName",
       [] { return Edited([](Json& j) { Annotations(j)[1]["name"] = std::string("B\0 sneaked", 9); }); },
       "/connections/0/annotations/1/name", "a text must not contain NUL (\\u0000)"},
      {"NulInAnId", [] { return Edited([](Json& j) { j["geometry"][1]["id"] = std::string("g\0", 2); }); },
       "/geometry/1/id", "a text must not contain NUL (\\u0000)"},
      {"IllFormedUtf8InAString",
       [] {
         // The byte 0xE9 opens a three-byte UTF-8 sequence, but a quote follows it. The place is
         // that of the opening byte: a space, the quoted "description", a colon, a space, a quote
         // and "caf" fill columns 1 to 20, so it stands at 21.
         return std::string(
             "{\"format\": \"qelhost-connection-document\",\n \"version\": 1,\n \"description\": "
             "\"caf\xE9\"}");
       },
       "bad.json:3:21", "invalid JSON: ill-formed UTF-8 (byte 0xe9)"},
      {"IllFormedUtf8AfterValidText",
       [] { return EditedText("\"name\": \"A\",", "\"name\": \"Ä\xC3\x28\","); }, "bad.json:278:21",
       "invalid JSON: ill-formed UTF-8 (byte 0xc3)"},
      {"IllFormedUtf8OutsideStrings",
       [] { return std::string("{\"format\": \"qelhost-connection-document\", \xFF\"version\": 1}"); },
       "bad.json:1:43", "invalid JSON: ill-formed UTF-8 (byte 0xff)"},
      // Forms a lax decoder would take: an overlong "/" and an encoded surrogate.
      {"OverlongUtf8Form", [] { return EditedText("\"name\": \"A\",", "\"name\": \"\xE0\x80\xAF\","); },
       "bad.json:278:20", "invalid JSON: ill-formed UTF-8 (byte 0xe0)"},
      {"EncodedSurrogate", [] { return EditedText("\"name\": \"A\",", "\"name\": \"\xED\xA0\x80\","); },
       "bad.json:278:20", "invalid JSON: ill-formed UTF-8 (byte 0xed)"},
      {"LoneSurrogate", [] { return EditedText("\"name\": \"A\",", "\"name\": \"\\ud800\","); },
       "bad.json:278:26",
       "invalid JSON: syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be "
       "followed by U+DC00..U+DFFF; last read: '\"\\ud800\"'"},
      // Duplicate members are refused where the second one stands, rather than one of them lost.
      {"DuplicateMember",
       [] { return EditedText("\"name\": \"A\",", "\"name\": \"A\",\n          \"name\": \"A2\","); },
       "bad.json:279:11", "duplicate member \"name\" (first at line 278, column 11)"},
      {"DuplicateMemberAtTheTop",
       [] {
         // Written as text because a Json object holds one value for each name, so a repeated
         // member cannot be made by editing a value.
         return std::string(
             "{\"format\": \"qelhost-connection-document\",\n \"version\": 1,\n \"version\": 1,\n "
             "\"connections\": []}");
       },
       "bad.json:3:2", "duplicate member \"version\" (first at line 2, column 2)"},
      {"DuplicateMemberInAProduct",
       [] { return EditedText("\"id\": \"Housing\",", "\"id\": \"Housing\", \"parts\": [],"); },
       "bad.json:11:11", "duplicate member \"parts\" (first at line 10, column 28)"},
      // Too large for 64 bits: simdjson refuses it, nlohmann-json would take it for a fractional number.
      {"HugeInteger",
       [] {
         // Patched into the text because a Json integer has 64 bits and cannot hold these digits.
         // The text is well-formed JSON, so the place is a pointer to the value and not a line and
         // column.
         return EditedText("\"DimensionType\": 1,", "\"DimensionType\": 123456789012345678901234567890,");
       },
       "/connections/0/annotations/6/DimensionType", "the number is out of range"},
      // Nesting: refused where it goes too deep, instead of a stack overflow in the checks and walks.
      {"ProductsNestedTooDeep", [] { return NestedProducts(499); },
       "bad.json:1:" +
           std::to_string(NestedProducts(499).find("{\"id\": \"Bottom\"") + 1),  // the 1,001st level
       "arrays and objects nested deeper than 1000"},
      {"TwentyThousandNestedProducts", [] { return NestedProducts(20000); },
       "bad.json:1:" + std::to_string(NestedProducts(20000).find("{\"id\": \"P499\"") + 1),
       "arrays and objects nested deeper than 1000"},
      {"AggregatesNestedTooDeep", [] { return AggregateChain(1001); },
       "/connections/0/aggregates/0/children/0", "aggregates nested deeper than 1000"},
      // Listed from the bottom, the chain is too deep at its top, the last one listed.
      {"AggregatesNestedTooDeepListedFromTheBottom", [] { return AggregateChain(1001, false); },
       "/connections/0/aggregates/1000/children/0", "aggregates nested deeper than 1000"},
      {"ChainOfSixtyThousandAggregates", [] { return AggregateChain(60000); },
       "/connections/0/aggregates/58999/children/0", "aggregates nested deeper than 1000"},
  };
  return cases;
}

// Runs both tests below for each case: one calls the parser directly, the other goes through the
// program.
class BadDocumentTest : public ScratchTest, public ::testing::WithParamInterface<BadDocument> {};

// The place and the message are compared separately and in full, so a change of wording in the
// parser, or in a JSON library message passed on by it, shows up here.
TEST_P(BadDocumentTest, IsRefusedWithTheFaultyPlaceNamed) {
  const BadDocument& bad = GetParam();
  try {
    qelapp::ParseDocument(bad.text(), "bad.json");
    FAIL() << "the document was taken";
  } catch (const qelapp::DocumentError& error) {
    EXPECT_EQ(error.Where(), bad.where);
    EXPECT_EQ(std::string(error.what()), bad.message);
  }
}

// The same faults seen from outside: exit code, the one line on the error stream, an empty output
// stream, and files left as they were.
TEST_P(BadDocumentTest, StopsTheProgramWithExitCode65AndWritesNothing) {
  const BadDocument& bad = GetParam();
  WriteText(Path("bad.json"), bad.text());
  WriteText(Path("target.json"), "old contents\n");
  WriteText(Path("ok.journal"), "ok\n");
  // Taken after the inputs are written and before the first run, so it is the state both commands
  // must leave behind.
  const std::vector<std::string> before = Listing();

  // Both commands name an output file that already exists, so opening or truncating it before the
  // document has been checked would destroy "old contents". Since neither run may change anything,
  // the second can use the same files.
  for (const std::string& command : {std::string("replay bad.json ok.journal --out target.json"),
                                     std::string("open bad.json --out target.json")}) {
    SCOPED_TRACE(command);
    const apptest::RunResult run = Qel(command);
    EXPECT_EQ(run.code, 65);
    // A place in the text already begins with the file name and is printed as it is. An empty
    // place leaves just "bad.json", and a pointer such as "/format" is printed as "bad.json:
    // /format". Calling rfind with position 0 tests whether the string starts with the prefix.
    const std::string where = bad.where.rfind("bad.json:", 0) == 0 ? bad.where
                              : bad.where.empty()                  ? "bad.json"
                                                                   : "bad.json: " + bad.where;
    EXPECT_EQ(run.err, "qelhost: " + where + ": " + bad.message + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadText(Path("target.json")), "old contents\n");
    // The listing also catches files that were not there before, such as a partly written save
    // left behind next to the target.
    EXPECT_EQ(Listing(), before);
  }
}

// The last argument names each test after its case, so a single bad document can be picked with a
// filter and a failure says which one it was.
INSTANTIATE_TEST_SUITE_P(Documents, BadDocumentTest, ::testing::ValuesIn(BadDocuments()),
                         [](const ::testing::TestParamInfo<BadDocument>& param) { return param.param.name; });

// As deep as a document may go: the checks, the model, the module's walks and the save all hold there.
struct DeepDocument {
  const char* name;
  std::function<std::string()> text;
  // The commands replayed on the document, one to a line, before the result is saved.
  std::string journal;
  std::function<void(const Json& saved)> check;  // what was saved
  // Has a default so that cases which edit the document can leave it out. When true, the save must
  // match the input byte for byte.
  bool unedited = false;                         // the saved text is the one read
};

void PrintTo(const DeepDocument& deep, std::ostream* out) {
  *out << deep.name;
}

// These cases sit at the limits that BadDocuments goes past. With 497 nested products Bottom is at
// level 3 + 2 * 497 = 997, its "parts" array at 998 and the part at 999; one more product would
// put the part at 1001. The chains of 1000 aggregates are one shorter than the refused ones.
const std::vector<DeepDocument>& DeepDocuments() {
  static const std::vector<DeepDocument> cases = {
      // The bottom part lies at the 999th level; its geometry's highlight path runs through every product.
      {"ProductsAtTheDeepest", [] { return NestedProducts(497); }, "select 0\nok\n",
       [](const Json& saved) {
         // A pointer, because it is moved down the tree step by step. From P0 the 497 steps pass
         // P1 to P496 and end at Bottom, which holds the part.
         const Json* product = &saved["products"][0];
         for (int i = 0; i < 497; ++i) product = &(*product)["products"][0];
         EXPECT_EQ((*product)["parts"][0]["id"], "Body");
       },
       true},
      // Removing the annotation deletes the whole chain, from the top.
      {"AggregatesAtTheDeepest", [] { return AggregateChain(1000); },
       "select 0\nmenu 0\nclick TPSMCXEditionRemove\nok\n",
       [](const Json& saved) {
         // Removing the one annotation must also take away the aggregates and the element it led
         // to. The three lists must still be written, as empty arrays and not left out.
         const Json& connection = saved["connections"][0];
         EXPECT_EQ(connection["annotations"], Json::array());
         EXPECT_EQ(connection["aggregates"], Json::array());
         EXPECT_EQ(connection["elements"], Json::array());
       }},
      {"AggregatesAtTheDeepestListedFromTheBottom", [] { return AggregateChain(1000, false); },
       "select 0\nmenu 0\nclick TPSMCXEditionRemove\nok\n",
       [](const Json& saved) { EXPECT_EQ(saved["connections"][0]["aggregates"], Json::array()); }},
  };
  return cases;
}

class DeepDocumentTest : public ScratchTest, public ::testing::WithParamInterface<DeepDocument> {};

// Runs the program on a document at the depth limit, from reading through the journal to saving,
// and then looks at the file it wrote.
TEST_P(DeepDocumentTest, OpensEditsAndSaves) {
  const DeepDocument& deep = GetParam();
  // Written as the program writes, so that what was not edited comes back the same.
  const std::string text = qelapp::Serialize(qelapp::ParseDocument(deep.text(), "deep.json"));
  WriteText(Path("deep.json"), text);
  WriteText(Path("edit.journal"), deep.journal);
  const apptest::RunResult run = Qel("replay deep.json edit.journal --out saved.json");
  // An ASSERT, since after a failed run there may be no saved file to read; the error stream is
  // printed to say why.
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string saved = ReadText(Path("saved.json"));
  deep.check(Json::parse(saved));
  if (deep.unedited) {
    EXPECT_EQ(saved, text);
  }
  // The output went to a file of its own, so the document that was opened must still hold its
  // text, whether or not the journal edited it.
  EXPECT_EQ(ReadText(Path("deep.json")), text);
}

INSTANTIATE_TEST_SUITE_P(Documents, DeepDocumentTest, ::testing::ValuesIn(DeepDocuments()),
                         [](const ::testing::TestParamInfo<DeepDocument>& param) {
                           return param.param.name;
                         });

}  // namespace
