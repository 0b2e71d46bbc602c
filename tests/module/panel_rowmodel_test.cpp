// The panel's row model: groups of lines behind the list, their cells, the data-version mark and the
// references the rows hold.
#include <climits>
#include <string>
#include <vector>

#include "panel_fixture.h"

namespace panel {
namespace {

using PanelRowModelTest = PanelTest;

// "[agg<id> [<id>1, <id>2, …]]": an aggregate holding k elements.
std::string TtrsWith(const std::string& id, int elements) {
  // With id "V0" and 2 elements this gives "[aggV0 [V0e1, V0e2]]"; with 0 elements it gives
  // "[aggV0 []]". That still declares an aggregate, which the tests below tell apart from an
  // annotation that has none.
  std::string text = "[agg" + id + " [";
  for (int i = 1; i <= elements; ++i) text += (i > 1 ? ", " : "") + id + "e" + std::to_string(i);
  return text + "]]";
}

// Layout {2, 0, 1} is expected to give six lines: L1G0, two element lines, L1G1, L1G2, one element
// line. A group with no elements still keeps its annotation line.
TEST_F(PanelRowModelTest, GroupsGiveOneAnnotationLineAndOneLinePerElementInGatheringOrder) {
  const std::vector<std::vector<int>> layouts = {{0}, {2, 0, 1}, {3, 3}, {0, 0, 0}, {1, 4, 0, 2}};
  // The number goes into each id, so a later layout never reuses names already declared in the
  // same model.
  int layoutNumber = 0;
  for (const std::vector<int>& layout : layouts) {
    SCOPED_TRACE("layout " + std::to_string(layoutNumber));
    std::vector<std::string> annotations;
    std::vector<std::string> elements;
    for (std::size_t g = 0; g < layout.size(); ++g) {
      const std::string id = "L" + std::to_string(layoutNumber) + "G" + std::to_string(g);
      ASSERT_EQ(AddGroup(id, TtrsWith(id, layout[g])), S_OK);
      EXPECT_TRUE(RowModelHolds(*panel));
      // The two expected columns grow together: an annotation line has an empty element, an
      // element line an empty annotation. The check loop below relies on this to tell the two
      // sorts of line apart.
      annotations.push_back(id);
      elements.push_back("");
      for (int e = 1; e <= layout[g]; ++e) {
        annotations.push_back("");
        elements.push_back(id + "e" + std::to_string(e));
      }
    }
    EXPECT_EQ(LineAnnotations(), annotations);
    EXPECT_EQ(LineElements(), elements);
    for (int line = 0; line < list->GetLineCount(); ++line) {
      if (annotations[static_cast<std::size_t>(line)].empty()) {
        EXPECT_EQ(Cell(2, line), "") << "line " << line;
        EXPECT_EQ(Cell(3, line), "Plane") << "line " << line;  // the default geometry has no alias
        EXPECT_EQ(Icon(3, line), "I_McxSpherical") << "line " << line;
      } else {
        const std::string& id = annotations[static_cast<std::size_t>(line)];
        EXPECT_EQ(Cell(2, line), id);
        EXPECT_EQ(Icon(1, line), "I_" + id);
        EXPECT_EQ(Cell(3, line), "");
        EXPECT_EQ(Icon(3, line), "I_McxSpherical");
      }
    }
    // Empty the panel for the next layout.
    while (list->GetLineCount() > 0) ASSERT_EQ(panel->RemoveTPSGroup(0), S_OK);
    EXPECT_TRUE(RowModelHolds(*panel));
    ++layoutNumber;
  }
  // Checked once at the end, so it covers the additions and removals of all layouts.
  EXPECT_EQ(AssertionCount(), 0);
}

TEST_F(PanelRowModelTest, DataVersionDecidesBetweenTheJointIconAndTheOutdatedMark) {
  struct Case {
    int version;
    bool current;
  };
  // 63499 and 63500 pin the boundary from both sides: the first is outdated, the second current.
  // Zero and a negative version count as outdated too.
  const Case cases[] = {{0, false}, {63499, false}, {63500, true}, {70000, true}, {-1, false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version));
    const std::string id = "V" + std::to_string(n++);
    // Two elements are declared for outdated versions as well, so the single line expected for
    // them shows that the version, not a missing aggregate, keeps the element lines out.
    model->Annotation(id, "MCXTPSDatum").Name(id).Version(c.version).Ttrs(TtrsWith(id, 2));
    // Groups of earlier cases stay in the list, so the new group starts at the present line count:
    // 0, 1, 2, 5 and 8 for the five cases.
    const int firstLine = list->GetLineCount();
    ASSERT_EQ(AddGroup(id, ""), S_OK);
    EXPECT_TRUE(RowModelHolds(*panel));
    EXPECT_EQ(list->GetLineCount() - firstLine, c.current ? 3 : 1);
    EXPECT_EQ(Cell(3, firstLine), c.current ? "" : "Outdated - update required");
    EXPECT_EQ(Icon(3, firstLine), c.current ? "I_McxSpherical" : "");
    EXPECT_EQ(Icon(1, firstLine), "I_" + id);
  }
}

TEST_F(PanelRowModelTest, JointCodesNameTheirIconsAndEveryOtherCodeIsComplex) {
  struct Case {
    int code;
    const char* icon;
  };
  // Codes 1 to 5 have icons of their own. The codes on either side, a negative one and the
  // smallest int must all end at the complex icon.
  const Case cases[] = {{1, "I_McxSpherical"}, {2, "I_McxCylindrical"}, {3, "I_McxPlanar"},
                        {4, "I_McxPrismatic"}, {5, "I_McxRevolute"},    {6, "I_Complex"},
                        {0, "I_Complex"},      {7, "I_Complex"},        {-1, "I_Complex"},
                        {INT_MIN, "I_Complex"}};
  for (const Case& c : cases) {
    // Set afresh for each code, so a call that leaves the output alone cannot pass on the icon of
    // the code before.
    QELString icon = "untouched";
    EXPECT_EQ(panel->GetJointIconName(c.code, icon), S_OK);
    EXPECT_EQ(std::string(icon.CastToCharPtr()), c.icon) << "code " << c.code;
  }
}

TEST_F(PanelRowModelTest, TheAnnotationLineShowsTheLastAggregatesJointAndEachElementItsOwn) {
  // Every object gets a different joint code, so a line that takes its icon from the wrong object
  // shows it.
  model->Aggregate("first").Joint(2);
  model->Aggregate("last").Joint(3);
  model->Element("e1").Joint(5);
  model->Element("e2").Joint(0);
  // The literal is split because a hex escape takes in all hex digits that follow: joined, \x98
  // and 12 would be read as one escape. The two bytes are the UTF-8 form of Ø.
  model->Geometry("g2").Alias(
      "Bore \xC3\x98"
      "12");
  model->Element("e2").Refs({"g2"});
  ASSERT_EQ(AddGroup("A", "[first [e1], last [e2]]"), S_OK);
  EXPECT_TRUE(RowModelHolds(*panel));
  EXPECT_EQ(LineElements(), (std::vector<std::string>{"", "e1", "e2"}));
  EXPECT_EQ(Icon(3, 0), "I_McxPlanar");
  EXPECT_EQ(Icon(3, 1), "I_McxRevolute");
  EXPECT_EQ(Icon(3, 2), "I_Complex");
  EXPECT_EQ(Cell(3, 2),
            "Bore \xC3\x98"
            "12");
}

// Unlike an aggregate with no elements, which shows its own joint, an annotation with no aggregate
// has no joint to show and falls back to the complex icon.
TEST_F(PanelRowModelTest, ACurrentAnnotationWithoutAggregateGetsOneComplexLine) {
  ASSERT_EQ(AddGroup("A", ""), S_OK);
  EXPECT_TRUE(RowModelHolds(*panel));
  EXPECT_EQ(list->GetLineCount(), 1);
  EXPECT_EQ(Icon(3, 0), "I_Complex");
  EXPECT_EQ(Cell(3, 0), "");
}

TEST_F(PanelRowModelTest, AddingWithoutAnAnnotationChangesNothing) {
  AddThreeGroups();
  qelhost::ClearDiagnosticLog();
  EXPECT_EQ(panel->AddTPSGroup(nullptr, "I_A", "A"), E_UNEXPECTED);
  EXPECT_EQ(AssertionCount(), 1);
  EXPECT_EQ(list->GetLineCount(), 6);
  EXPECT_TRUE(RowModelHolds(*panel));
}

TEST_F(PanelRowModelTest, EveryRowHoldsOneReferenceUntilItsGroupLeaves) {
  MakeAnnotation("A", "[aggA [a1, a2]]", "A");
  const std::vector<std::string> ids = {"A", "aggA", "a1", "a2"};
  std::vector<unsigned long> before;
  // Counts are taken after the model is built, so the checks below see just what the rows add.
  for (const std::string& id : ids) before.push_back(Refs(id));

  ASSERT_EQ(AddGroup("A", ""), S_OK);
  EXPECT_EQ(Refs("A"), before[0] + 1);
  EXPECT_EQ(Refs("aggA"), before[1]) << "the gathering's last aggregate is given back";
  EXPECT_EQ(Refs("a1"), before[2] + 1);
  EXPECT_EQ(Refs("a2"), before[3] + 1);

  ASSERT_EQ(panel->RemoveTPSGroup(2), S_OK);
  EXPECT_TRUE(RowModelHolds(*panel));
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(Refs(ids[i]), before[i]) << ids[i];
}

TEST_F(PanelRowModelTest, TheSameAnnotationAddedTwiceHoldsTwoReferences) {
  MakeAnnotation("A", "[aggA [a1]]", "A");
  const unsigned long before = Refs("A");
  ASSERT_EQ(AddGroup("A", ""), S_OK);
  ASSERT_EQ(AddGroup("A", ""), S_OK);
  EXPECT_TRUE(RowModelHolds(*panel));
  // The second addition is not merged with the first. Each group has its own annotation row, hence
  // two references on the one object.
  EXPECT_EQ(LineAnnotations(), (std::vector<std::string>{"A", "", "A", ""}));
  EXPECT_EQ(Refs("A"), before + 2);
}

TEST_F(PanelRowModelTest, RowContentOfNoElementIsRefusedAndLeavesTheOutputs) {
  QELString icon = "kept";
  QELUnicodeString name = "kept";
  qelhost::ClearDiagnosticLog();
  EXPECT_EQ(panel->GetMSXRowContent(nullptr, icon, name), E_UNEXPECTED);
  EXPECT_EQ(AssertionCount(), 1);
  EXPECT_EQ(std::string(icon.CastToCharPtr()), "kept");
  EXPECT_EQ(std::string(name.ConvertToChar()), "kept");
}

TEST_F(PanelRowModelTest, AListThatDropsTheLinesIsReportedAndThenRefusesRemoval) {
  MakeAnnotation("A", "[aggA [a1]]", "A");
  qelhost::ClearDiagnosticLog();
  // The fault must persist: it makes every cell write fail until ClearFaults, so none of the
  // group's lines gets into the list.
  qelhost::InjectPersistentFault("QELDlgMultiList::SetColumnItem");
  EXPECT_EQ(AddGroup("A", ""), E_UNEXPECTED);
  qelhost::ClearFaults();
  EXPECT_EQ(AssertionCount(), 1);
  // The rows stay in the pointer lists and keep their references until the panel goes.
  EXPECT_EQ(panel->GetLineTPS().Size(), 2);
  EXPECT_EQ(panel->GetLineMSX().Size(), 2);
  EXPECT_EQ(list->GetLineCount(), 0);
  EXPECT_FALSE(RowModelHolds(*panel));

  // No line exists, so there is no group to remove; a send is refused as out of step.
  EXPECT_EQ(panel->RemoveTPSGroup(0), 1);
  // Cleared so that the count below belongs to the send alone.
  qelhost::ClearDiagnosticLog();
  panel->SendEditionNotification(panel->GetEditNotif());
  EXPECT_EQ(AssertionCount(), 1);
  EXPECT_TRUE(father->received.empty());
}

TEST_F(PanelRowModelTest, ARowModelOutOfStepIsNotCutIntoByRemoval) {
  AddThreeGroups();
  MakeAnnotation("D", "[aggD [d1]]", "D");
  // D's lines never reach the list: six lines, eight rows.
  qelhost::InjectPersistentFault("QELDlgMultiList::SetColumnItem");
  EXPECT_EQ(AddGroup("D", ""), E_UNEXPECTED);
  qelhost::ClearFaults();
  qelhost::ClearDiagnosticLog();
  EXPECT_EQ(panel->RemoveTPSGroup(0), E_UNEXPECTED);
  EXPECT_EQ(AssertionCount(), 1);
  // Both sides keep their sizes, so the refusal comes before anything is taken out.
  EXPECT_EQ(list->GetLineCount(), 6);
  EXPECT_EQ(panel->GetLineTPS().Size(), 8);
}

}  // namespace
}  // namespace panel
