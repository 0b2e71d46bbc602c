// The lines that hold a geometry object, as the session tells them to the page's 3D view: checked against
// the module itself (selecting each line and reading what the highlight lights), before and after
// removals and with annotations whose name comes out empty, and the list's changes that make the session
// stop telling rather than guess.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "app_test_support.h"
#include "document/Document.h"
#include "document/Generator.h"
#include "qelhost/Model.h"
#include "session/ListedGroups.h"
#include "session/Session.h"

namespace {

using qelapp::ListedGroups;

// The ids among `ids` (of geometry, of annotations) the highlight's paths end in.
std::set<std::string> Lit(const qelapp::Session& session, const std::set<std::string>& ids) {
  std::set<std::string> lit;
  for (const std::string& path : session.GetModel().HighlightedPaths()) {
    const std::string leaf = path.substr(path.rfind('/') + 1);
    if (ids.count(leaf)) lit.insert(leaf);
  }
  return lit;
}

std::string NameCell(const qelapp::Session& session, int line) {
  QELUnicodeString name;
  EXPECT_EQ(session.List()->GetColumnItem(2, name, line), S_OK);
  return name.Utf8();
}

// An annotation line shows its annotation's type icon in the Type column (every annotation of these
// documents is of a kind that has one), a geometry line none. The name cell does not tell them apart: an
// annotation whose name comes out empty leaves it empty.
bool AnnotationLine(const qelapp::Session& session, int line) {
  QELString icon;
  EXPECT_EQ(session.List()->GetColumnIcon(1, icon, line), S_OK);
  return icon.GetLengthInByte() > 0;
}

// For every geometry object of the document: the lines the session says hold it are exactly the
// annotation lines, and the geometry lines, whose selection lights it; and each geometry line names the
// geometry its selection lights.
void ExpectLinesAsTheModuleLightsThem(qelapp::Session& session, const qelapp::Document& document) {
  std::set<std::string> geometry, annotations;
  for (const qelapp::Geometry& object : document.geometry) geometry.insert(document.String(object.id));
  for (const qelapp::Annotation& object : document.annotations)
    annotations.insert(document.String(object.id));
  const int lineCount = session.List()->GetLineCount();
  std::map<std::string, std::vector<int>> annotationLines, geometryLines;
  std::set<std::string> annotationsOfLines, annotationsLit;
  for (int line = 0; line < lineCount; ++line) {
    session.Execute(*qelapp::ParseGesture("select " + std::to_string(line)));
    const std::set<std::string> lit = Lit(session, geometry);
    const std::set<std::string> litAnnotations = Lit(session, annotations);
    annotationsLit.insert(litAnnotations.begin(), litAnnotations.end());
    const bool annotationLine = AnnotationLine(session, line);
    // An annotation line lights its own annotation, one of its own.
    if (annotationLine) {
      EXPECT_EQ(litAnnotations.size(), 1u) << "line " << line;
      if (!litAnnotations.empty()) {
        EXPECT_TRUE(annotationsOfLines.insert(*litAnnotations.begin()).second) << "line " << line;
      }
    }
    for (const std::string& id : lit) (annotationLine ? annotationLines : geometryLines)[id].push_back(line);
    const std::vector<std::string> named = session.GeometryOfLine(line);
    if (annotationLine)
      EXPECT_TRUE(named.empty()) << "line " << line;
    else
      EXPECT_EQ(std::set<std::string>(named.begin(), named.end()), lit) << "line " << line;
  }
  // Every annotation the list shows has an annotation line.
  EXPECT_EQ(annotationsOfLines, annotationsLit);
  session.Execute(*qelapp::ParseGesture("select"));
  for (const std::string& id : geometry) {
    SCOPED_TRACE(id);
    const ListedGroups::Holding holding = session.LinesHolding(id);
    EXPECT_EQ(holding.annotationLines, annotationLines[id]);
    EXPECT_EQ(holding.geometryLines, geometryLines[id]);
  }
}

class ListedGroupsSessionTest : public apptest::ScratchTest {
 protected:
  void Open(qelapp::Document document) {
    document_ = std::move(document);
    session_ = std::make_unique<qelapp::Session>(document_, qelapp::SessionOptions{}, transcript_);
    session_->Start();
    session_->FollowGroups();
  }
  void Do(const std::string& line) { session_->Execute(*qelapp::ParseGesture(line)); }
  void TearDown() override {
    session_.reset();
    ScratchTest::TearDown();
  }

  std::ostringstream transcript_;
  qelapp::Document document_;
  std::unique_ptr<qelapp::Session> session_;
};

TEST_F(ListedGroupsSessionTest, OnTheExampleBeforeAndAfterRemovals) {
  Open(qelapp::LoadDocument(apptest::ExamplePath()));
  ExpectLinesAsTheModuleLightsThem(*session_, document_);
  // A group in the middle (Flatness), then the first and last two at once, from the contextual menu.
  Do("menu 11");
  Do("click TPSMCXEditionRemove");
  ExpectLinesAsTheModuleLightsThem(*session_, document_);
  Do("select 0 15 18");
  Do("menu 0");
  Do("click TPSMCXEditionRemove");
  EXPECT_EQ(session_->List()->GetLineCount(), 14);
  ExpectLinesAsTheModuleLightsThem(*session_, document_);
  // A rename changes no line's place.
  Do("select 0");
  Do("activate 2");
  Do("edit \"Datum B, renamed\"");
  ExpectLinesAsTheModuleLightsThem(*session_, document_);
}

TEST_F(ListedGroupsSessionTest, OnAGeneratedConnectionWithOutdatedAnnotations) {
  // 60 annotations of 3 elements: every 50th is outdated and shows its line alone.
  Open(qelapp::GenerateDocument(60, 3));
  ASSERT_LT(session_->List()->GetLineCount(), 60 * 4);
  ExpectLinesAsTheModuleLightsThem(*session_, document_);
  Do("select 4 5 6 7 8 9 10 11");
  Do("menu 4");
  Do("click TPSMCXEditionRemove");
  ExpectLinesAsTheModuleLightsThem(*session_, document_);
}

// An annotation whose name comes out empty (no name and no alias in the document, or renamed to nothing)
// leaves its name cell empty; its line is its annotation's all the same, and selecting it lights the
// annotation's geometry: a click on that geometry in 3D selects it.
TEST_F(ListedGroupsSessionTest, AnAnnotationWithAnEmptyNameHoldsItsGeometry) {
  qelapp::Json json = qelapp::Json::parse(apptest::ReadText(apptest::ExamplePath()));
  for (qelapp::Json& annotation : json["connections"][0]["annotations"])
    if (annotation["id"] == "datum-B" || annotation["id"] == "bearing-span") annotation.erase("name");
  Open(qelapp::ParseDocument(json.dump(), "unnamed.json"));
  // Datum B (line 2, its geometry line 3 after it) and the outdated span (line 19, alone) have no name.
  ASSERT_EQ(NameCell(*session_, 2), "");
  ASSERT_EQ(NameCell(*session_, 19), "");
  ExpectLinesAsTheModuleLightsThem(*session_, document_);
  EXPECT_EQ(session_->LinesHolding("g-span").annotationLines, std::vector<int>{19});

  // Flatness (line 11) renamed to nothing.
  Do("select 11");
  Do("activate 2");
  Do("edit \"\"");
  ASSERT_EQ(NameCell(*session_, 11), "");
  ExpectLinesAsTheModuleLightsThem(*session_, document_);
  EXPECT_EQ(session_->LinesHolding("g-face").annotationLines, (std::vector<int>{2, 4, 11}));

  // At the top of the list too: datum A renamed to nothing is still the line that lights the bore (its
  // geometry line, with no annotation line above it, lights nothing).
  Do("select 0");
  Do("activate 2");
  Do("edit \"\"");
  ASSERT_EQ(NameCell(*session_, 0), "");
  EXPECT_EQ(session_->LinesHolding("g-bore").annotationLines, std::vector<int>{0});
  Do("select 0");
  EXPECT_EQ(Lit(*session_, {"g-bore"}), std::set<std::string>{"g-bore"});
}

TEST_F(ListedGroupsSessionTest, RefusesWhatItCannotTell) {
  Open(qelapp::LoadDocument(apptest::ExamplePath()));
  try {
    session_->LinesHolding("g-nowhere");
    ADD_FAILURE() << "an unknown geometry id was answered";
  } catch (const qelapp::GestureError& error) {
    EXPECT_STREQ(error.what(), "no geometry \"g-nowhere\" in the document");
  }
  // A line taken out of a group behind the command's back: the groups are no longer what the document says.
  session_->List()->ClearLine(3);
  Do("select 0");
  try {
    session_->LinesHolding("g-face");
    ADD_FAILURE() << "lines were told after a change that was not followed";
  } catch (const qelapp::GestureError& error) {
    EXPECT_NE(std::string(error.what()).find("can no longer be told"), std::string::npos) << error.what();
  }
  EXPECT_TRUE(session_->GeometryOfLine(1).empty());
}

TEST_F(ListedGroupsSessionTest, AskedOnlyAfterGesturesItDoesNotGuess) {
  document_ = qelapp::LoadDocument(apptest::ExamplePath());
  session_ = std::make_unique<qelapp::Session>(document_, qelapp::SessionOptions{}, transcript_);
  session_->Start();
  EXPECT_THROW(session_->LinesHolding("g-face"), qelapp::GestureError);
  Do("select 2");
  session_->FollowGroups();
  EXPECT_THROW(session_->LinesHolding("g-face"), qelapp::GestureError);
}

// ---- The groups followed over a list's changes ----------------------------------------------------------

class ListedGroupsTest : public qelhost::testing::QELHostTest {
 protected:
  void SetUp() override {
    QELHostTest::SetUp();
    document = qelapp::LoadDocument(apptest::ExamplePath());
    window = new QELDlgWindow(nullptr, "Window");
    list = new QELDlgMultiList(window, "List");
    const QELUnicodeString titles[4] = {" ", "Type", "Name", "Link"};
    list->SetColumnTitles(4, titles);
    // The example's 22 lines: groups of 2, 2, 3, 2, 2, 2, 2, 2, 2, 1 (outdated) and 2 lines.
    for (int line = 0; line < 22; ++line)
      for (int column = 0; column < 4; ++column) list->SetColumnItem(column, "x");
    list->SetLineObserver(&changes);
    changes.Reset(22);
  }
  void TearDown() override {
    list->SetLineObserver(nullptr);
    window->Release();
    QELHostTest::TearDown();
  }
  std::uint32_t GeometryIndex(const std::string& id) const {
    for (std::uint32_t g = 0; g < document.geometry.size(); ++g)
      if (document.String(document.geometry[g].id) == id) return g;
    ADD_FAILURE() << id;
    return 0;
  }

  qelapp::Document document;
  QELDlgWindow* window = nullptr;
  QELDlgMultiList* list = nullptr;
  qelapp::LineChanges changes;
};

TEST_F(ListedGroupsTest, FollowsWholeGroupsAndStopsAtAnythingElse) {
  struct Case {
    const char* name;
    std::vector<int> cleared;  // lines cleared one after the other, numbered as they are then
    bool appended;             // a line added at the end
    bool known;
    std::vector<int> faceLines;  // the annotation lines holding g-face, when known
  };
  const Case cases[] = {
      {"nothing", {}, false, true, {2, 4, 11}},
      {"the first group", {0, 0}, false, true, {0, 2, 9}},
      {"a group in the middle, bottom up", {12, 11}, false, true, {2, 4}},
      {"two groups apart", {11, 11, 2, 2}, false, true, {2}},
      {"the last group", {20, 20}, false, true, {2, 4, 11}},
      {"the outdated group of one line", {19}, false, true, {2, 4, 11}},
      {"the three-line group", {4, 4, 4}, false, true, {2, 8}},
      {"part of a group", {3}, false, false, {}},
      {"the end of one group and the start of the next", {3, 3}, false, false, {}},
      {"a line added", {}, true, false, {}},
  };
  const std::uint32_t face = GeometryIndex("g-face");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    while (list->GetLineCount() > 0) list->ClearLine(list->GetLineCount() - 1);
    for (int line = 0; line < 22; ++line)
      for (int column = 0; column < 4; ++column) list->SetColumnItem(column, "x");
    changes.Reset(22);
    ListedGroups groups(document, 0, 22);
    ASSERT_TRUE(groups.Known());
    for (int line : c.cleared) list->ClearLine(line);
    if (c.appended)
      for (int column = 0; column < 4; ++column) list->SetColumnItem(column, "new");
    groups.Follow(changes, list->GetLineCount());
    EXPECT_EQ(groups.Known(), c.known);
    EXPECT_EQ(groups.LinesHolding(face).annotationLines, c.faceLines);
  }
}

TEST_F(ListedGroupsTest, ALineCountThatDiffersFromTheDocumentsIsNotKnown) {
  EXPECT_TRUE(ListedGroups(document, 0, 22).Known());
  EXPECT_FALSE(ListedGroups(document, 0, 21).Known());
  EXPECT_FALSE(ListedGroups(document, 0, 23).Known());
  EXPECT_TRUE(ListedGroups(document, 0, 23).LinesHolding(GeometryIndex("g-face")).annotationLines.empty());
}

}  // namespace
