// The highlight set that follows the panel's selection, driven as the panel drives it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "QELHighlight.h"
#include "QELTPSMCXEditionHighLight.h"
#include "services_fakes.h"
#include "services_fixture.h"

namespace {

using services_test::kHighlight;
using services_test::NullHandlerIn;
using services_test::NullPointerIn;
using services_test::Reports;
using services_test::TakePathText;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class HighlightTest : public services_test::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    M().Connection("C").Products({"P"});
    M().Element("e1").Refs({"g1"});
    M().Element("e2").Refs({"g2", "g3"});
    M().Annotation("T", "MCXTPSDatum").Ttrs("[a1 [e1, a2 [e2]]]");
    M().Element("e4").Refs({"g4"});
    M().Annotation("U", "MCXTPSDatum").Ttrs("a3 [e4]");
    highlight = std::make_unique<QELTPSMCXEditionHighLight>();
  }
  // The highlight set gives its references back through the editor, so it goes before the model.
  void TearDown() override {
    highlight.reset();
    ServicesTest::TearDown();
  }

  QELIWEXMCXTPS* Tps(const std::string& id) { return M().AnnotationObject(id); }
  QELHSO* Hso() { return M().Editor()->GetHSO(); }
  std::vector<std::string> Shown() { return M().HighlightedPaths(); }
  // The path the model makes for a geometry, and the path that shows an annotation.
  std::string GeometryPath(const std::string& id) { return TakePathText(M().Path({id})); }
  std::string AnnotationPath(const std::string& id) { return TakePathText(M().Path({id})); }

  // One selection change as the panel makes it: clear, record each selected line, highlight.
  HRESULT Select(const std::vector<std::pair<std::string, std::string>>& lines) {
    highlight->ClearHighlight();
    for (const auto& [tps, element] : lines)
      highlight->AddTPS(Tps(tps), element.empty() ? nullptr : ElementOf(element));
    return highlight->Highlight();
  }

  std::unique_ptr<QELTPSMCXEditionHighLight> highlight;
};

TEST_F(HighlightTest, AnnotationLineShowsEveryGeometryOfTheAnnotationThenTheAnnotation) {
  highlight->SetEditor(M().Editor());

  EXPECT_EQ(Select({{"T", ""}}), S_OK);

  EXPECT_THAT(Shown(),
              ElementsAre(GeometryPath("g1"), GeometryPath("g2"), GeometryPath("g3"), AnnotationPath("T")));
  EXPECT_EQ(highlight->GetElementCount(), 2);
  EXPECT_EQ(highlight->GetTPSPathCount(), 1);
  EXPECT_EQ(highlight->GetHighlightedPathCount(), 4);
  EXPECT_THAT(Reports(), IsEmpty());
}

TEST_F(HighlightTest, GeometryLineShowsThatElementAndItsAnnotation) {
  highlight->SetEditor(M().Editor());

  EXPECT_EQ(Select({{"T", "e2"}}), S_OK);

  EXPECT_THAT(Shown(), ElementsAre(GeometryPath("g2"), GeometryPath("g3"), AnnotationPath("T")));
}

// Two geometry lines of one annotation ask it twice: its path is shown twice, after all geometry.
TEST_F(HighlightTest, GeometryPathsComeBeforeAnnotationPaths) {
  highlight->SetEditor(M().Editor());

  EXPECT_EQ(Select({{"T", "e1"}, {"U", ""}, {"T", "e2"}}), S_OK);

  EXPECT_THAT(Shown(),
              ElementsAre(GeometryPath("g1"), GeometryPath("g4"), GeometryPath("g2"), GeometryPath("g3"),
                          AnnotationPath("T"), AnnotationPath("U"), AnnotationPath("T")));
}

TEST_F(HighlightTest, NextSelectionReplacesThePreviousOne) {
  highlight->SetEditor(M().Editor());
  Select({{"T", ""}});
  qelhost::ClearCallCounts();

  EXPECT_EQ(Select({{"U", ""}}), S_OK);

  EXPECT_THAT(Shown(), ElementsAre(GeometryPath("g4"), AnnotationPath("U")));
  EXPECT_EQ(qelhost::CallCount("QELHSO::RemovePath"), 4);
  EXPECT_EQ(qelhost::CallCount("QELHSO::FinishRemoving"), 1);
  EXPECT_EQ(qelhost::CallCount("QELHSO::FinishAdding"), 1);
}

TEST_F(HighlightTest, ClearingEmptiesTheHighlightSetAndForgetsEverything) {
  highlight->SetEditor(M().Editor());
  Select({{"T", ""}, {"U", "e4"}});
  ASSERT_EQ(Shown().size(), 6u);

  EXPECT_EQ(highlight->ClearHighlight(), S_OK);

  EXPECT_THAT(Shown(), IsEmpty());
  EXPECT_EQ(highlight->GetHighlightedPathCount(), 0);
  EXPECT_EQ(highlight->GetElementCount(), 0);
  EXPECT_EQ(highlight->GetTPSPathCount(), 0);
  EXPECT_EQ(highlight->GetEditor(), M().Editor());
}

TEST_F(HighlightTest, HighlightingTwiceWithoutClearShowsEverythingTwice) {
  highlight->SetEditor(M().Editor());
  highlight->AddTPS(Tps("U"), nullptr);

  highlight->Highlight();
  highlight->Highlight();

  EXPECT_THAT(Shown(),
              ElementsAre(GeometryPath("g4"), AnnotationPath("U"), GeometryPath("g4"), AnnotationPath("U")));
  highlight->ClearHighlight();
  EXPECT_THAT(Shown(), IsEmpty());
}

TEST_F(HighlightTest, EmptyRunsStillFinishOnce) {
  highlight->SetEditor(M().Editor());
  qelhost::ClearCallCounts();

  EXPECT_EQ(highlight->Highlight(), S_OK);
  EXPECT_EQ(highlight->ClearHighlight(), S_OK);

  EXPECT_EQ(qelhost::CallCount("QELHSO::AddPath"), 0);
  EXPECT_EQ(qelhost::CallCount("QELHSO::FinishAdding"), 1);
  EXPECT_EQ(qelhost::CallCount("QELHSO::FinishRemoving"), 1);
}

TEST_F(HighlightTest, ElementWithoutReferencesOrAssemblyViewAddsNothingSilently) {
  M().Element("bare").Refs({});
  M().Element("noView").NoAssemblyView();
  M().Annotation("V", "MCXTPSDatum").Ttrs("a9 [bare, noView]").Shown({});
  highlight->SetEditor(M().Editor());

  EXPECT_EQ(Select({{"V", ""}}), S_OK);

  EXPECT_THAT(Shown(), IsEmpty());
  EXPECT_EQ(highlight->GetElementCount(), 2);
  EXPECT_THAT(Reports(), IsEmpty());
}

enum class Operation { AddTPS, Highlight, ClearHighlight };

void PrintTo(Operation operation, std::ostream* os) {
  *os << static_cast<int>(operation);
}

class HighlightWithoutEditorTest : public HighlightTest, public ::testing::WithParamInterface<Operation> {
 protected:
  HRESULT Run() {
    switch (GetParam()) {
      case Operation::AddTPS:
        return highlight->AddTPS(Tps("T"), nullptr);
      case Operation::Highlight:
        return highlight->Highlight();
      case Operation::ClearHighlight:
        return highlight->ClearHighlight();
    }
    return S_OK;
  }
};

// Without an editor nothing is recorded, shown or cleared. The set was given an editor and then lost it,
// so what it recorded before stays recorded.
TEST_P(HighlightWithoutEditorTest, ReportsAndChangesNothing) {
  highlight->SetEditor(M().Editor());
  highlight->AddTPS(Tps("U"), nullptr);
  highlight->Highlight();
  highlight->SetEditor(nullptr);
  qelhost::ClearCallCounts();

  EXPECT_EQ(Run(), E_UNEXPECTED);

  EXPECT_THAT(Reports(), ElementsAre(NullPointerIn(kHighlight)));
  EXPECT_EQ(highlight->GetElementCount(), 1);
  EXPECT_EQ(highlight->GetTPSPathCount(), 1);
  EXPECT_EQ(highlight->GetHighlightedPathCount(), 2);
  EXPECT_EQ(qelhost::CallCount("QELIWEXMCXTPS::AppendPathElements"), 0);
  EXPECT_EQ(qelhost::CallCount("QELFrmEditor::GetHSO"), 0);
  EXPECT_THAT(Shown(), ElementsAre(GeometryPath("g4"), AnnotationPath("U")));
  // Put the editor back so that the set can give its references back through it.
  highlight->SetEditor(M().Editor());
}

INSTANTIATE_TEST_SUITE_P(Operations, HighlightWithoutEditorTest,
                         ::testing::Values(Operation::AddTPS, Operation::Highlight,
                                           Operation::ClearHighlight),
                         [](const auto& row) {
                           switch (row.param) {
                             case Operation::AddTPS:
                               return std::string("AddTPS");
                             case Operation::Highlight:
                               return std::string("Highlight");
                             case Operation::ClearHighlight:
                               return std::string("ClearHighlight");
                           }
                           return std::string();
                         });

TEST_F(HighlightTest, NullAnnotationRecordsNothingNotEvenTheElement) {
  highlight->SetEditor(M().Editor());

  EXPECT_EQ(highlight->AddTPS(nullptr, ElementOf("e1")), E_UNEXPECTED);

  EXPECT_THAT(Reports(), ElementsAre(NullPointerIn(kHighlight)));
  EXPECT_EQ(highlight->GetElementCount(), 0);
  EXPECT_EQ(highlight->GetTPSPathCount(), 0);
}

TEST_F(HighlightTest, WithoutHighlightSetHighlightFailsBeforeAddingAnything) {
  highlight->SetEditor(M().Editor());
  highlight->AddTPS(Tps("T"), nullptr);
  qelhost::InjectFault("QELFrmEditor::GetHSO");
  qelhost::ClearCallCounts();

  EXPECT_EQ(highlight->Highlight(), E_UNEXPECTED);

  EXPECT_THAT(Reports(), ElementsAre(NullPointerIn(kHighlight)));
  EXPECT_EQ(qelhost::CallCount("QELHSO::AddPath"), 0);
  EXPECT_EQ(qelhost::CallCount("QELHSO::FinishAdding"), 0);
  EXPECT_EQ(highlight->GetHighlightedPathCount(), 0);
}

// A missing highlight set is no failure for a clear: the references still go back, the lists empty.
TEST_F(HighlightTest, WithoutHighlightSetClearStillGivesEverythingBack) {
  highlight->SetEditor(M().Editor());
  Select({{"U", ""}});
  QELHSO* hso = Hso();
  ASSERT_EQ(hso->GetPathCount(), 2);
  QELPathElement* shownPath = hso->GetPath(0);
  const unsigned long held = shownPath->GetRefCount();
  qelhost::InjectFault("QELFrmEditor::GetHSO");
  qelhost::ClearCallCounts();

  EXPECT_EQ(highlight->ClearHighlight(), S_OK);

  EXPECT_THAT(Reports(), IsEmpty());
  EXPECT_EQ(qelhost::CallCount("QELHSO::RemovePath"), 0);
  EXPECT_EQ(qelhost::CallCount("QELHSO::FinishRemoving"), 0);
  EXPECT_EQ(shownPath->GetRefCount(), held - 1);  // only the highlight set's own reference is left
  EXPECT_EQ(highlight->GetHighlightedPathCount(), 0);
  EXPECT_EQ(highlight->GetElementCount(), 0);
  EXPECT_EQ(highlight->GetTPSPathCount(), 0);
}

// A reference that cannot build a path is reported; the element's other references are still shown.
TEST_F(HighlightTest, ReferenceWithoutPathBuildingIsReportedAndTheRestShown) {
  auto* noPath = ::new services_test::ReferenceWithoutPath("noPath");
  QELIGeometricReference* modelReference = M().Get<qelhost::model::Element>("e1")->HandOut(0);
  auto* element = ::new services_test::ListedElement("mixed", {noPath, modelReference});
  noPath->Release();
  modelReference->Release();
  highlight->SetEditor(M().Editor());

  highlight->ClearHighlight();
  highlight->AddTPS(Tps("U"), element);
  EXPECT_EQ(highlight->Highlight(), S_OK);

  EXPECT_THAT(Reports(), ElementsAre(NullHandlerIn(kHighlight)));
  EXPECT_THAT(Shown(), ElementsAre(GeometryPath("g1"), AnnotationPath("U")));
  highlight->ClearHighlight();
  element->Release();
}

// A path the reference fails to make leaves an empty slot that the clear passes over.
TEST_F(HighlightTest, PathThatCannotBeMadeIsPassedOverByTheClear) {
  highlight->SetEditor(M().Editor());
  qelhost::InjectFault("QELIBuildPath::MakePath", 2);

  EXPECT_EQ(Select({{"T", ""}}), S_OK);

  EXPECT_THAT(Shown(), ElementsAre(GeometryPath("g1"), GeometryPath("g3"), AnnotationPath("T")));
  EXPECT_EQ(highlight->ClearHighlight(), S_OK);
  EXPECT_THAT(Shown(), IsEmpty());
  EXPECT_EQ(highlight->GetHighlightedPathCount(), 0);
}

// An entry that is no path element is reported; the others are shown and the run still finishes once.
TEST_F(HighlightTest, AnnotationEntryThatIsNoPathIsReportedAndTheRestShown) {
  M().Annotation("W", "MCXTPSDatum").Ttrs("a5 [e5]").ShowsNonPathObject();
  M().Element("e5").Refs({"g5"});
  highlight->SetEditor(M().Editor());
  qelhost::ClearCallCounts();

  EXPECT_EQ(Select({{"W", ""}}), S_OK);

  EXPECT_THAT(Reports(), ElementsAre(NullPointerIn(kHighlight)));
  EXPECT_THAT(Shown(), ElementsAre(GeometryPath("g5"), AnnotationPath("W")));
  EXPECT_EQ(highlight->GetTPSPathCount(), 2);
  EXPECT_EQ(qelhost::CallCount("QELHSO::FinishAdding"), 1);
}

// Recording takes one reference per element; showing one per path; a clear gives every one back.
TEST_F(HighlightTest, ReferencesTakenAreGivenBackByTheClear) {
  auto* e1 = M().Get<qelhost::model::Element>("e1");
  const unsigned long before = e1->GetRefCount();
  highlight->SetEditor(M().Editor());

  Select({{"T", ""}, {"T", "e1"}});
  EXPECT_EQ(e1->GetRefCount(), before + 2);
  // Each showing of a geometry path holds the set's and the highlight set's reference; of an annotation
  // path also the recorded entry's. The host gives the path it made for g1 (and for T) again when asked for
  // the same one: that one path holds the references of both showings.
  std::vector<unsigned long> counts;
  for (int index = 0; index < Hso()->GetPathCount(); ++index)
    counts.push_back(Hso()->GetPath(index)->GetRefCount());
  EXPECT_THAT(counts, ElementsAre(4u, 2u, 2u, 4u, 6u, 6u));
  EXPECT_EQ(Hso()->GetPath(0), Hso()->GetPath(3));
  EXPECT_EQ(Hso()->GetPath(4), Hso()->GetPath(5));

  highlight->ClearHighlight();
  EXPECT_EQ(e1->GetRefCount(), before);
}

// A set destroyed after losing its editor cannot take its paths out, but gives its references back.
TEST_F(HighlightTest, DestroyedWithoutEditorStillGivesItsReferencesBack) {
  auto* e1 = M().Get<qelhost::model::Element>("e1");
  const unsigned long before = e1->GetRefCount();
  highlight->SetEditor(M().Editor());
  Select({{"T", "e1"}});
  ASSERT_EQ(Hso()->GetPathCount(), 2);
  highlight->SetEditor(nullptr);

  highlight.reset();

  EXPECT_THAT(Reports(), ElementsAre(NullPointerIn(kHighlight)));
  EXPECT_EQ(e1->GetRefCount(), before);
  ASSERT_EQ(Hso()->GetPathCount(), 2);
  EXPECT_EQ(Hso()->GetPath(0)->GetRefCount(), 1u);
  EXPECT_EQ(Hso()->GetPath(1)->GetRefCount(), 1u);
}

TEST_F(HighlightTest, DestroyedWithoutEverHavingAnEditorReportsOnce) {
  highlight.reset();

  EXPECT_THAT(Reports(), ElementsAre(NullPointerIn(kHighlight)));
}

TEST_F(HighlightTest, SetEditorTouchesNothingAlreadyShown) {
  highlight->SetEditor(M().Editor());
  Select({{"U", ""}});
  qelhost::ClearCallCounts();

  EXPECT_EQ(highlight->SetEditor(M().Editor()), S_OK);

  EXPECT_EQ(qelhost::CallCount("QELHSO::RemovePath"), 0);
  EXPECT_EQ(highlight->GetHighlightedPathCount(), 2);
  EXPECT_EQ(Shown().size(), 2u);
}

}  // namespace
