// Display names of geometry elements: the alias of the first geometry, else the word for its kind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "QELMsgCatalog.h"
#include "QELTPSMCXCmdServices.h"
#include "services_fixture.h"

namespace {

using services_test::Calls;
using services_test::kServices;
using services_test::NullPointerIn;
using services_test::Reports;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Not empty on purpose: an empty alias gives an empty name, which must be told apart from a name
// that was never written.
const char* const kUntouched = "name passed in";

// Expected texts come from the message catalog, under a key such as "MSXElementName.Plane", so the
// tests pin which key is chosen and not the wording behind it.
std::string KindText(const std::string& kind) {
  return QELMsgCatalog::BuildMessage("QELETPSMCXEditionPanel", ("MSXElementName." + kind).c_str(), nullptr, 0,
                                     QELUnicodeString())
      .Utf8();
}

class NamingTest : public services_test::ServicesTest {
 protected:
  // The name given to element "e" when it starts as kUntouched.
  std::string NameOf(HRESULT* status = nullptr) {
    // A fresh name for every call, so no result can be left over from an earlier one. The status
    // is handed out only to tests that ask for it.
    QELUnicodeString name(kUntouched);
    HRESULT result = GetMSXElementName(ElementOf("e"), name);
    if (status) *status = result;
    return name.Utf8();
  }
};

struct KindCase {
  std::vector<std::string> kinds;
  std::string expectedKind;
};

void PrintTo(const KindCase& row, std::ostream* os) {
  for (const std::string& kind : row.kinds) *os << kind << " ";
}

// The fixture is joined with the parameter interface so that each row of KindCases runs as a test
// with its own model.
class NamingKindTest : public NamingTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(NamingKindTest, LastMatchingKindInTableOrderNamesTheElement) {
  M().Geometry("g").Kinds(GetParam().kinds);
  M().Element("e").Refs({"g"});

  // Starts as a failure, so S_OK can only come from the call.
  HRESULT status = E_FAIL;
  EXPECT_EQ(NameOf(&status), KindText(GetParam().expectedKind));
  EXPECT_EQ(status, S_OK);
}

// Gives 28 cases: 12 single kinds, 5 chosen combinations and 11 pairs of neighbours. A new kind
// needs its place in the order below and moves these numbers.
std::vector<KindCase> KindCases() {
  std::vector<KindCase> cases;
  // Each kind alone names the element by its own key.
  for (const std::string& kind : qelhost::model::GeometryKindNames()) cases.push_back({{kind}, kind});
  // Line stands before Curve in the table, and a later match overwrites an earlier one, so Curve
  // is expected whichever way round the geometry declares them.
  cases.push_back({{"Line", "Curve"}, "Curve"});
  cases.push_back({{"Curve", "Line"}, "Curve"});  // the table's order decides, not the geometry's
  cases.push_back({{"Plane", "Surface"}, "Surface"});
  cases.push_back({{"Cylinder", "Circle", "Cone"}, "Cone"});
  cases.push_back({{"Point", "Plane"}, "Point"});
  // One geometry per pair of neighbours in the table: the later one names it, so no two neighbours can
  // trade places unseen, and the whole order is pinned.
  const std::vector<std::string> order = {
      "Plane",  "Cylinder", "Circle", "Cone",   "RevolutionSurface", "Line", "Point", "TabulatedCylinder",
      "Sphere", "Torus",    "Curve",  "Surface"};
  // The bound i + 1 < size keeps order[i + 1] inside the list: 12 kinds give 11 pairs, from Plane
  // and Cylinder to Curve and Surface.
  for (std::size_t i = 0; i + 1 < order.size(); ++i)
    cases.push_back({{order[i], order[i + 1]}, order[i + 1]});
  return cases;
}

// The kinds joined together form the test name, for example LineCurve and CurveLine. GoogleTest
// wants these unique, so the same kinds in the same order must not be listed twice.
INSTANTIATE_TEST_SUITE_P(Kinds, NamingKindTest, ::testing::ValuesIn(KindCases()), [](const auto& row) {
  std::string name;
  for (const std::string& kind : row.param.kinds) name += kind;
  return name;
});

// Every kind text differs, so a wrong key in the table cannot go unseen.
TEST_F(NamingTest, KindTextsAreDistinct) {
  std::vector<std::string> texts;
  for (const std::string& kind : qelhost::model::GeometryKindNames()) texts.push_back(KindText(kind));
  // adjacent_find compares neighbours only, so equal texts have to be brought together by sorting
  // first.
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(std::adjacent_find(texts.begin(), texts.end()), texts.end());
  EXPECT_EQ(texts.size(), 12u);
}

TEST_F(NamingTest, AliasWinsOverEveryKind) {
  M().Geometry("g").Kinds({"Plane", "Surface"}).Alias("Ø12 H7 datum face");
  M().Element("e").Refs({"g"});

  EXPECT_EQ(NameOf(), "Ø12 H7 datum face");
}

// An alias that exists but is empty still counts as the alias: the name is overwritten with
// nothing, and the kind Point is not tried.
TEST_F(NamingTest, EmptyAliasGivesEmptyNameWithoutKindTests) {
  M().Geometry("g").Kinds({"Point"}).Alias("");
  M().Element("e").Refs({"g"});
  qelhost::StartJournal();

  EXPECT_EQ(NameOf(), "");

  EXPECT_THAT(Calls({"QELBaseUnknown::QueryInterface"}), Not(testing::Contains(HasSubstr("QELPoint"))));
  // Shows that the journal did record the queries, without which the check above would pass on an
  // empty journal.
  EXPECT_THAT(Calls({"QELBaseUnknown::QueryInterface"}), testing::Contains(HasSubstr("QELIAlias")));
}

// The first geometry has no alias and the second has one. The name is still the kind of the first,
// so an alias further on is not looked for.
TEST_F(NamingTest, OnlyTheFirstReferenceIsUsed) {
  M().Geometry("g1").Kinds({"Point"});
  M().Geometry("g2").Kinds({"Plane"}).Alias("second");
  M().Element("e").Refs({"g1", "g2"});
  qelhost::StartJournal();

  EXPECT_EQ(NameOf(), KindText("Point"));

  // Position 1 is the first reference, and it is the only one fetched.
  EXPECT_THAT(
      Calls({"QELIMSXAssemblyBase::GetElement(", "QELIGeometricReference::GetGeometry"}),
      ElementsAre("QELIMSXAssemblyBase::GetElement(e, 1)", "QELIGeometricReference::GetGeometry(e:g1)"));
}

// Each row stops the naming at a different step, from the missing assembly view to a geometry that
// offers neither alias nor kind.
struct UnchangedCase {
  const char* name;
  std::function<void(qelhost::Model&)> build;  // declares element "e"
  const char* fault;                           // an operation made to fail, or null
};

void PrintTo(const UnchangedCase& row, std::ostream* os) {
  *os << row.name;
}

class NamingUnchangedTest : public NamingTest, public ::testing::WithParamInterface<UnchangedCase> {};

TEST_P(NamingUnchangedTest, NameIsLeftAsPassedAndTheStatusIsSuccess) {
  GetParam().build(M());
  // Set after the build, so the model is already in place when the operation begins to fail.
  if (GetParam().fault) qelhost::InjectPersistentFault(GetParam().fault);

  HRESULT status = E_FAIL;
  EXPECT_EQ(NameOf(&status), kUntouched);
  EXPECT_EQ(status, S_OK);
  EXPECT_THAT(Reports(), IsEmpty());
}

const UnchangedCase kUnchangedCases[] = {
    {"NoAssemblyView", [](qelhost::Model& m) { m.Element("e").NoAssemblyView(); }, nullptr},
    {"NoReference", [](qelhost::Model& m) { m.Element("e").Refs({}); }, nullptr},
    {"GetElementFails",
     [](qelhost::Model& m) {
       // The geometry could be named Plane, so only the injected failure explains a name left as
       // it was.
       m.Geometry("g").Kinds({"Plane"});
       m.Element("e").Refs({"g"});
     },
     "QELIMSXAssemblyBase::GetElement"},
    {"GetGeometryFails",
     [](qelhost::Model& m) {
       m.Geometry("g").Kinds({"Plane"});
       m.Element("e").Refs({"g"});
     },
     "QELIGeometricReference::GetGeometry"},
    {"NoAliasAndNoKind",
     [](qelhost::Model& m) {
       m.Geometry("g").Kinds({});
       m.Element("e").Refs({"g"});
     },
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(Unchanged, NamingUnchangedTest, ::testing::ValuesIn(kUnchangedCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Unlike the cases above, where having no name to give counts as success, a null element is an
// error and is reported.
TEST_F(NamingTest, NullElementIsReportedAndTheNameKept) {
  QELUnicodeString name(kUntouched);

  EXPECT_EQ(GetMSXElementName(nullptr, name), E_UNEXPECTED);

  EXPECT_EQ(name.Utf8(), kUntouched);
  EXPECT_THAT(Reports(), ElementsAre(NullPointerIn(kServices)));
}

// Naming takes references on the view, the reference, the geometry and each kind view; all go back.
TEST_F(NamingTest, EveryReferenceTakenIsGivenBack) {
  // Three kinds match, so three kind views are taken during one naming. A view not released when
  // the next match replaces it would show in the geometry's count.
  M().Geometry("g").Kinds({"Plane", "Cylinder", "Surface"});
  M().Element("e").Refs({"g"});
  auto* geometry = M().Get<qelhost::model::Geometry>("g");
  auto* element = M().Get<qelhost::model::Element>("e");
  const unsigned long geometryBefore = geometry->GetRefCount();
  const unsigned long elementBefore = element->GetRefCount();

  EXPECT_EQ(NameOf(), KindText("Surface"));

  EXPECT_EQ(geometry->GetRefCount(), geometryBefore);
  EXPECT_EQ(element->GetRefCount(), elementBefore);
}

}  // namespace
