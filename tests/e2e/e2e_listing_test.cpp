// Opening the connection command lists the connection's annotations on the TPS page: their kind icons,
// names and geometry lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_command_fixture.h"

namespace {

using e2e::CommandTest;

// D1 takes three rows, one for its aggregate and one for each element, T1 takes one and B1 two, so
// three annotations give six rows in the order they were added. A row reads kind icon, name,
// geometry icon, geometry name; the first two stand only on an annotation's first row.
TEST_F(CommandTest, ListsEveryAnnotationInOrderWithItsGeometry) {
  model->Connection("C1").Products({"Housing"});
  model->Annotation("D1", "MCXTPSDatum").Name("Datum A").Ttrs("[agg1 [e1, e2]]");
  // An entry that is no annotation lies between D1 and T1 and must leave no row.
  model->Connection("C1").Other("X");
  // The empty name lets the alias show, while B1 below has both and shows its name. With no
  // geometry given, the row carries I_Complex and no further line follows.
  model->Annotation("T1", "MCXTPSToleranceWithDRF").Int("ToleranceType", 27).Name("").Alias("Perp");
  // The joint number picks the geometry icon: 3 on agg1 gives I_McxPlanar and 2 on e2 gives
  // I_McxCylindrical, while e1, agg3 and e3 get no number here and come out as I_McxSpherical.
  model->Aggregate("agg1").Joint(3);
  model->Element("e2").Joint(2);
  model->Geometry("g2").Alias("Bore");
  // The reference to g2 brings in that geometry's alias, so e2 reads Bore where e1 and e3 read
  // Plane.
  model->Element("e2").Refs({"g2"});
  model->Annotation("B1", "MCXTPSBasicDim").Name("Basic").Alias("never shown").Ttrs("agg3 [e3]");
  ASSERT_TRUE(Start("C1"));

  const std::vector<std::string> expected = {
      "I_D3M_StfDatum.bmp|Datum A|I_McxPlanar|",
      "||I_McxSpherical|Plane",
      "||I_McxCylindrical|Bore",
      "I_TPSStfPerpendicularity|Perp|I_Complex|",
      "I_D3M_StfBasicDim.bmp|Basic|I_McxSpherical|",
      "||I_McxSpherical|Plane",
  };
  EXPECT_EQ(Rows(), expected);
  EXPECT_EQ(command->CurrentStateName(), e2e::kMainState);
  EXPECT_EQ(AssertionCount(), 0);
}

// N1 has no Name attribute and shows its alias; N2 has an empty name and no alias and still gets a
// row with an empty text. N3 cannot be read and loses its row, but the listing goes on to N4.
TEST_F(CommandTest, AnnotationsWithoutNameOrAttributesAreStillHandled) {
  model->Connection("C1").Products({"Housing"});
  model->Annotation("N1", "MCXTPSText").NoAttribute("Name").Alias("From alias");
  model->Annotation("N2", "MCXTPSText").Name("");
  model->Annotation("N3", "MCXTPSWeld").NoAttributeAccess();  // not shown, reported
  model->Annotation("N4", "MCXTPSNoa").Name("Last");
  ASSERT_TRUE(Start("C1"));
  const std::vector<std::string> expected = {
      "I_D3M_StfText.bmp|From alias|I_Complex|",
      "I_D3M_StfText.bmp||I_Complex|",
      "I_D3M_StfNOA.bmp|Last|I_Complex|",
  };
  EXPECT_EQ(Rows(), expected);
  const std::vector<std::string> texts = DiagnosticTexts();
  ASSERT_EQ(AssertionCount(), 1);
  EXPECT_NE(texts.back().find("NULL handler"), std::string::npos) << texts.back();
}

// Entries that are not annotations give no rows, yet the list itself must exist, so an empty page
// is told apart from one that was never built.
TEST_F(CommandTest, ConnectionWithoutAnnotationsLeavesThePageEmpty) {
  model->Connection("C1").Products({"Housing"}).Other("X").Other("Y");
  ASSERT_TRUE(Start("C1"));
  ASSERT_NE(List(), nullptr);
  EXPECT_EQ(List()->GetLineCount(), 0);
  EXPECT_EQ(AssertionCount(), 0);
}

TEST_F(CommandTest, SkipsTheStepsTheIteratorCannotGive) {
  model->Connection("C1").Products({"Housing"});
  model->Annotation("A", "MCXTPSDatum").Name("A");
  model->Annotation("B", "MCXTPSDatum").Name("B");
  model->Annotation("C", "MCXTPSDatum").Name("C");
  // Makes the second Next call fail. The steps then give A, nothing, C: B is lost, because the
  // third step does not ask for it again.
  qelhost::InjectFault("QELIMCXContentIterator::Next", 2);
  ASSERT_TRUE(Start("C1"));
  std::vector<std::string> names;
  for (int line = 0; line < List()->GetLineCount(); ++line) names.push_back(Text(2, line));
  // The failed step yields nothing; the loop still runs as many steps as the count said.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(AssertionCount(), 0);
}

TEST_F(CommandTest, NoIteratorListsNothing) {
  model->Connection("C1").Products({"Housing"});
  model->Annotation("A", "MCXTPSDatum").Name("A");
  qelhost::InjectFault("QELIMCXConnection::GetContentIterator");
  ASSERT_TRUE(Start("C1"));
  EXPECT_EQ(List()->GetLineCount(), 0);
}

// One annotation to build and the icon it must get. An empty icon means that the row is listed
// without one.
struct IconRow {
  std::string kind;
  const char* attribute;  // null: none set
  // Counts only when an attribute is named: a null attribute leaves it unset, which is a different
  // case from setting 0.
  int value;
  std::string icon;
};

// Every kind of the table, the three sub-tables and the first-match rule.
std::vector<IconRow> IconRows() {
  std::vector<IconRow> rows = {
      {"MCXTPSDatum", nullptr, 0, "I_D3M_StfDatum.bmp"},
      {"MCXTPSTarget", nullptr, 0, "I_D3M_StfDatumTarget.bmp"},
      {"MCXTPSReferenceFrame", nullptr, 0, "I_D3M_StfReferenceFrame.bmp"},
      {"MCXTPSBasicDim", nullptr, 0, "I_D3M_StfBasicDim.bmp"},
      {"MCXTPSFlagNote", nullptr, 0, "I_D3M_StfFlagNote.bmp"},
      {"MCXTPSNoa", nullptr, 0, "I_D3M_StfNOA.bmp"},
      {"MCXTPSNonSemanticDatum", nullptr, 0, "I_D3M_StfDatum.bmp"},
      {"MCXTPSNonSemanticDimension", nullptr, 0, "I_D3M_StfDimension.bmp"},
      {"MCXTPSNonSemanticGDT", nullptr, 0, "I_D3M_StfNonSemanticGDT.bmp"},
      {"MCXTPSNonSemanticTarget", nullptr, 0, "I_D3M_StfDatumTarget.bmp"},
      {"MCXTPSText", nullptr, 0, "I_D3M_StfText.bmp"},
      {"MCXTPSWeld", nullptr, 0, "I_D3M_StfWeld.bmp"},
      {"MCXTPSCGCircle", nullptr, 0, "I_TPSCGCircle"},
      {"MCXTPSCGCurve", nullptr, 0, "I_TPSCGCurve"},
      {"MCXTPSCGCylinder", nullptr, 0, "I_TPSCGCylinder"},
      {"MCXTPSCGLine", nullptr, 0, "I_TPSCGLine"},
      {"MCXTPSCGPlane", nullptr, 0, "I_TPSCGPlane"},
      {"MCXTPSCGPoint", nullptr, 0, "I_TPSCGPoint"},
      {"MCXTPSCGThread", nullptr, 0, "I_TPSCGThread"},
      {"MCXTPSCapture", nullptr, 0, "I_D3M_CaptureAnnotations.bmp"},
      {"MCXTPSRestrictedArea", nullptr, 0, "I_D3M_RestrictedArea.bmp"},
      {"MCXTPSRoughness", nullptr, 0, "I_D3M_StfRoughness.bmp"},
      // Dimensions by "DimensionType".
      {"MCXTPSDimension", nullptr, 0, ""},
      {"MCXTPSDimension", "DimensionType", 0, ""},
      {"MCXTPSDimension", "DimensionType", -3, ""},
      {"MCXTPSDimension", "DimensionType", 1, "I_TPSStfLinear"},
      {"MCXTPSDimension", "DimensionType", 2, "I_TPSStfAngular"},
      {"MCXTPSDimension", "DimensionType", 3, "I_TPSStfLinear"},
      {"MCXTPSDimension", "DimensionType", 4, "I_TPSStfLinear"},
      {"MCXTPSDimension", "DimensionType", 5, "I_TPSStfOrientedLinear"},
      {"MCXTPSDimension", "DimensionType", 6, "I_TPSStfOrientedAngular"},
      {"MCXTPSDimension", "DimensionType", 7, ""},
      {"MCXTPSDimension", "ToleranceType", 2, ""},
      // Tolerances without datum reference frame by "ToleranceType".
      {"MCXTPSToleranceWithoutDRF", nullptr, 0, "I_TPSStfStraightness"},
      {"MCXTPSToleranceWithoutDRF", "DimensionType", 3, "I_TPSStfStraightness"},
      {"MCXTPSToleranceWithoutDRF", "ToleranceType", -1, ""},
      {"MCXTPSToleranceWithoutDRF", "ToleranceType", 21, ""},
  };
  auto add = [&rows](const std::string& kind, const std::vector<int>& values, const std::string& icon) {
    for (int value : values) rows.push_back({kind, "ToleranceType", value, icon});
  };
  const std::string n = "MCXTPSToleranceWithoutDRF";
  add(n, {0, 1, 2}, "I_TPSStfStraightness");
  add(n, {3, 4}, "I_TPSStfAxis");
  // 5 and 19 lie inside the range 0 to 20 but have no icon. With -1 and 21 above, the rows cover
  // the range, its gaps and the first value past each end.
  add(n, {5, 19}, "");
  add(n, {6, 7, 8}, "I_TPSStfFlatness");
  add(n, {9, 10}, "I_TPSStfCircularity");
  add(n, {11, 12}, "I_TPSStfCylindricity");
  add(n, {13, 14}, "I_TPSStfProfline");
  add(n, {15, 16}, "I_TPSStfProfsurf");
  add(n, {17, 18, 20}, "I_TPSStfPosition");
  // Tolerances with datum reference frame.
  const std::string w = "MCXTPSToleranceWithDRF";
  // An unset ToleranceType gets the same icon as 0.
  rows.push_back({w, nullptr, 0, "I_TPSStfAngularity"});
  // 32 is the first value past the end: the calls below cover 0 to 31 without a gap.
  add(w, {-1, 32, 40}, "");
  add(w, {0, 1, 2, 31}, "I_TPSStfAngularity");
  add(w, {3, 4, 5, 27}, "I_TPSStfPerpendicularity");
  add(w, {6, 7, 8, 28}, "I_TPSStfParallelism");
  add(w, {9, 10, 11, 12, 13, 29, 30}, "I_TPSStfPosition");
  add(w, {14, 15}, "I_TPSStfConcentricity");
  add(w, {16, 17, 18}, "I_TPSStfSymmetry");
  add(w, {19, 20}, "I_TPSStfProfline");
  add(w, {21, 22}, "I_TPSStfProfsurf");
  add(w, {23, 24}, "I_TPSStfCircularRO");
  add(w, {25, 26}, "I_TPSStfTotalRO");
  // Late types that are a kind of several rows: the first row decides, even with no icon.
  rows.push_back({"DimensionAndFlagNote", "DimensionType", 9, ""});
  // The value 2 shows that the dimension row is the one consulted. For 9 above, that row has no
  // icon, and the search does not go on to the flag note row.
  rows.push_back({"DimensionAndFlagNote", "DimensionType", 2, "I_TPSStfAngular"});
  rows.push_back({"NoaAndFlagNote", nullptr, 0, "I_D3M_StfFlagNote.bmp"});
  // 5 tells the two tolerance tables apart: it gives perpendicularity with a reference frame and
  // no icon without one.
  rows.push_back({"ToleranceBothWays", "ToleranceType", 5, "I_TPSStfPerpendicularity"});
  rows.push_back({"UnknownKind", nullptr, 0, ""});
  return rows;
}

TEST_F(CommandTest, ChoosesTheKindIconByTheFirstMatchingRow) {
  // In this type and the next, the parent that must win is named second, so an icon taken simply
  // from the first parent would fail the test.
  model->LateType("DimensionAndFlagNote", {"MCXTPSFlagNote", "MCXTPSDimension"});
  model->LateType("NoaAndFlagNote", {"MCXTPSNoa", "MCXTPSFlagNote"});
  model->LateType("ToleranceBothWays", {"MCXTPSToleranceWithDRF", "MCXTPSToleranceWithoutDRF"});
  model->LateType("UnknownKind", {});
  model->Connection("C1").Products({"Housing"});
  const std::vector<IconRow> rows = IconRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto& annotation = model->Annotation("T" + std::to_string(i), rows[i].kind).Name("n" + std::to_string(i));
    // Geometry could add lines, as it does for D1 in the first test, and break the match of line
    // number and row index.
    annotation.NoAttribute("TTRS");
    if (rows[i].attribute) annotation.Int(rows[i].attribute, rows[i].value);
  }
  ASSERT_TRUE(Start("C1"));
  ASSERT_EQ(List()->GetLineCount(), static_cast<int>(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].kind + " " + (rows[i].attribute ? rows[i].attribute : "-") + "=" +
                 std::to_string(rows[i].value));
    const int line = static_cast<int>(i);
    EXPECT_EQ(Text(2, line), "n" + std::to_string(i));
    EXPECT_EQ(Icon(1, line), rows[i].icon);
  }
  EXPECT_EQ(AssertionCount(), 0);
}

}  // namespace
