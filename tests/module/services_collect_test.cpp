// Gathering the geometry elements an annotation reaches through its "TTRS" aggregates.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "QELTPSMCXCmdServices.h"
#include "services_fixture.h"

namespace {

using services_test::kServices;
using services_test::LastArguments;
using services_test::NullHandlerIn;
using services_test::NullPointerIn;
using services_test::Reports;
using services_test::TakeLabels;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Shared by the tests of both gathering functions. Collect serves those that start from nothing;
// tests that pass in a filled list or a held aggregate call CollectTPSElements themselves.
class CollectTest : public services_test::ServicesTest {
 protected:
  // Gathers for annotation "T" into an empty list and a null last aggregate; keeps what came back.
  HRESULT Collect() {
    QELListPtrQELIMSXBase elements(0);
    QELIMAXBase* last = nullptr;
    HRESULT status = CollectTPSElements(QELBaseUnknown_var(Annotation("T")), elements, last);
    // TakeLabels also gives back the reference the list holds for each element, so it is called
    // once per gathering, after any check on reference counts.
    labels = TakeLabels(elements);
    lastLabel = last ? qelhost::Label(last) : "null";
    // A last aggregate that comes back carries a reference owned by the caller. Its label has to
    // be read before this release.
    if (last) last->Release();
    return status;
  }

  // Both are overwritten by each Collect and hold plain text, so they stay valid after the
  // references are gone.
  std::vector<std::string> labels;
  std::string lastLabel;
};

// The positions count from 1. A single value is read once, at 1; a list of three is read at 1, 2,
// 3 and 4, the fourth read finding nothing and ending the loop.
struct CollectCase {
  const char* name;
  std::function<void(qelhost::Model&)> build;  // declares annotation "T"
  std::vector<std::string> elements;
  std::string lastAggregate;
  std::vector<std::string> positionsRead;
};

// GoogleTest finds this by argument lookup and prints the case name in place of the raw bytes of
// the struct.
void PrintTo(const CollectCase& row, std::ostream* os) {
  *os << row.name;
}

class CollectOrderTest : public CollectTest, public ::testing::WithParamInterface<CollectCase> {};

TEST_P(CollectOrderTest, ListsElementsDepthFirstAndKeepsTheLastValuesAggregate) {
  GetParam().build(M());
  // Started after the build, so the positions compared below come from the gathering alone.
  qelhost::StartJournal();

  EXPECT_EQ(Collect(), S_OK);

  EXPECT_THAT(labels, ElementsAreArray(GetParam().elements));
  EXPECT_EQ(lastLabel, GetParam().lastAggregate);
  EXPECT_THAT(LastArguments("QELISpecAttrAccess::ReadListItem"), ElementsAreArray(GetParam().positionsRead));
  EXPECT_THAT(Reports(), IsEmpty());
}

const CollectCase kCollectCases[] = {
    {"SingleValuedNestedChildren",
     [](qelhost::Model& m) { m.Annotation("T", "MCXTPSDatum").Ttrs("A [e1, B [e2, e3], e4]"); },
     {"e1", "e2", "e3", "e4"},
     "A",
     {"1"}},
    {"ListOfThreeAggregates",
     [](qelhost::Model& m) { m.Annotation("T", "MCXTPSDatum").Ttrs("[a1 [e1], a2 [e2, e3], a3 [e4]]"); },
     {"e1", "e2", "e3", "e4"},
     "a3",
     {"1", "2", "3", "4"}},
    {"LastValueIsNoAggregate",
     [](qelhost::Model& m) {
       // Here x is an element standing directly among the values. It is not listed, since only
       // children of aggregates are gathered, and it leaves the last aggregate null, although a1
       // and a2 came before it.
       m.Element("x");
       m.Annotation("T", "MCXTPSDatum").Ttrs("[a1 [e1], a2 [e2], x]");
     },
     {"e1", "e2"},
     "null",
     {"1", "2", "3", "4"}},
    {"ElementReachedTwiceIsListedTwice",
     [](qelhost::Model& m) { m.Annotation("T", "MCXTPSDatum").Ttrs("[a1 [e1, e2], a2 [e1]]"); },
     {"e1", "e2", "e1"},
     "a2",
     {"1", "2", "3"}},
    {"AggregateWithoutChildrenGivesNothing",
     [](qelhost::Model& m) { m.Annotation("T", "MCXTPSDatum").Ttrs("[a1 [], a2 [e1]]"); },
     {"e1"},
     "a2",
     {"1", "2", "3"}},
    {"ChildAnsweringBothIsDescendedInto",
     [](qelhost::Model& m) {
       // This object answers as aggregate and as element. The aggregate side wins: its children e2
       // and e3 are listed in its place, and "both" itself is not.
       m.Aggregate("both").AlsoElement().Children({"e2", "e3"});
       m.Annotation("T", "MCXTPSDatum").Ttrs("A [e1, both, e4]");
     },
     {"e1", "e2", "e3", "e4"},
     "A",
     {"1"}},
    {"ChildAnsweringNeitherIsSkipped",
     [](qelhost::Model& m) {
       // An object that is neither aggregate nor element is passed over without a report, and the
       // walk goes on to e2.
       m.Object("plain");
       m.Aggregate("A").Children({"e1", "plain", "e2"});
       m.Annotation("T", "MCXTPSDatum").Ttrs("A");
     },
     {"e1", "e2"},
     "A",
     {"1"}},
};

// The case name becomes part of the test name, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Gathering, CollectOrderTest, ::testing::ValuesIn(kCollectCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(CollectTest, EntriesAlreadyListedStayInFront) {
  M().Annotation("T", "MCXTPSDatum").Ttrs("A [e1, e2]");
  M().Element("e0");
  QELListPtrQELIMSXBase elements(0);
  QELIMSXBase* first = ElementOf("e0");
  // The list has to own a reference for each entry, because TakeLabels gives one back for each,
  // including this one that the gathering did not add.
  first->AddRef();
  elements.Append(first);
  QELIMAXBase* last = nullptr;

  EXPECT_EQ(CollectTPSElements(QELBaseUnknown_var(Annotation("T")), elements, last), S_OK);

  EXPECT_THAT(TakeLabels(elements), ElementsAre("e0", "e1", "e2"));
  ASSERT_NE(last, nullptr);
  last->Release();
}

// The last aggregate is an in and out argument: a pointer passed in must be null or carry a
// reference, since reading a value releases it before the new one is stored.
TEST_F(CollectTest, LastAggregateHeldOnEntryIsGivenBackWhenTheFirstValueIsRead) {
  M().Aggregate("old");
  M().Annotation("T", "MCXTPSDatum").Ttrs("[a1 [e1], a2 [e2]]");
  auto* old = M().Get<qelhost::model::Aggregate>("old");
  QELIMAXBase* last = old;
  last->AddRef();
  // Taken after the AddRef, so held includes the reference handed over. The gathering is expected
  // to bring the count to held - 1, and the test must not release old itself.
  const unsigned long held = old->GetRefCount();
  QELListPtrQELIMSXBase elements(0);

  EXPECT_EQ(CollectTPSElements(QELBaseUnknown_var(Annotation("T")), elements, last), S_OK);

  EXPECT_EQ(old->GetRefCount(), held - 1);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(qelhost::Label(last), "a2");
  last->Release();
  EXPECT_THAT(TakeLabels(elements), ElementsAre("e1", "e2"));
}

// Nothing read: the caller's pointer is neither released nor replaced.
TEST_F(CollectTest, LastAggregateIsUntouchedWhenNoValueIsRead) {
  M().Aggregate("old");
  // Two ways to have nothing to read: the attribute is missing, or it is there with an empty list.
  // Both count as success with no report.
  M().Annotation("NoKey", "MCXTPSDatum").NoAttribute("TTRS");
  M().Annotation("EmptyList", "MCXTPSDatum").Ttrs("[]");
  auto* old = M().Get<qelhost::model::Aggregate>("old");

  for (const char* id : {"NoKey", "EmptyList"}) {
    SCOPED_TRACE(id);
    QELIMAXBase* last = old;
    last->AddRef();
    const unsigned long held = old->GetRefCount();
    QELListPtrQELIMSXBase elements(0);

    EXPECT_EQ(CollectTPSElements(QELBaseUnknown_var(Annotation(id)), elements, last), S_OK);

    EXPECT_EQ(last, static_cast<QELIMAXBase*>(old));
    EXPECT_EQ(old->GetRefCount(), held);
    EXPECT_EQ(elements.Size(), 0);
    // The pointer was not replaced, so the reference taken above still belongs to the test and is
    // given back here.
    last->Release();
  }
  EXPECT_THAT(Reports(), IsEmpty());
}

TEST_F(CollectTest, AnnotationWithoutAttributeAccessReportsAndLeavesListAndAggregateAlone) {
  M().Annotation("T", "MCXTPSDatum").Ttrs("A [e1]").NoAttributeAccess();
  M().Aggregate("old");
  M().Element("e0");
  QELListPtrQELIMSXBase elements(0);
  QELIMSXBase* first = ElementOf("e0");
  first->AddRef();
  elements.Append(first);
  QELIMAXBase* last = M().Get<qelhost::model::Aggregate>("old");
  last->AddRef();

  // Attribute access is needed before any value can be read, so the call fails with the list and
  // the held aggregate as they were.
  EXPECT_EQ(CollectTPSElements(QELBaseUnknown_var(Annotation("T")), elements, last), E_UNEXPECTED);

  EXPECT_THAT(Reports(), ElementsAre(NullHandlerIn(kServices)));
  EXPECT_EQ(qelhost::Label(last), "old");
  last->Release();
  EXPECT_THAT(TakeLabels(elements), ElementsAre("e0"));
}

// An empty handle is reported as a null handler, while the raw null aggregate passed to
// CollectMAXElements below is reported as a null pointer.
TEST_F(CollectTest, NullAnnotationReportsNullHandler) {
  QELListPtrQELIMSXBase elements(0);
  QELIMAXBase* last = nullptr;

  EXPECT_EQ(CollectTPSElements(QELBaseUnknown_var(), elements, last), E_UNEXPECTED);

  EXPECT_THAT(Reports(), ElementsAre(NullHandlerIn(kServices)));
  EXPECT_EQ(elements.Size(), 0);
  EXPECT_EQ(last, nullptr);
}

// A child that cannot be had stops the walk of its node only; the levels above go on.
TEST_F(CollectTest, NullChildStopsItsNodeAndTheWalkAboveGoesOn) {
  M().Annotation("T", "MCXTPSDatum").Ttrs("[a1 [e1, B [e2, e3, e4], e5], a2 [e6]]");
  // GetChild calls: a1#1 e1, a1#2 B, B#1 e2, B#2 fails.
  qelhost::InjectFault("QELIMAXBase::GetChild", 4);

  // The failure inside B is reported but does not reach the status of the whole gathering, so the
  // status alone does not tell a caller that elements are missing.
  EXPECT_EQ(Collect(), S_OK);

  // e3 is the child that failed and e4 was never asked for, as B's walk had stopped. a1 then goes
  // on to e5, and a2 is read as usual.
  EXPECT_THAT(labels, ElementsAre("e1", "e2", "e5", "e6"));
  EXPECT_EQ(lastLabel, "a2");
  EXPECT_THAT(Reports(), ElementsAre(NullPointerIn(kServices)));
}

// The node whose child cannot be had fails; the node above it, whose walk goes on, does not.
TEST_F(CollectTest, NullChildFailsItsOwnNodeOnly) {
  M().Aggregate("B").Children({"e2", "e3"});
  M().Aggregate("A").Children({"e1", "B", "e4"});
  auto* a = M().Get<qelhost::model::Aggregate>("A");
  auto* b = M().Get<qelhost::model::Aggregate>("B");
  struct Case {
    QELIMAXBase* node;
    int failingGetChild;
    HRESULT status;
    std::vector<std::string> elements;
  };
  // GetChild calls from A: A#1 e1, A#2 B, B#1 e2, B#2 e3, A#3 e4.
  const Case cases[] = {{b, 2, E_UNEXPECTED, {"e2"}}, {a, 4, S_OK, {"e1", "e2", "e4"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(qelhost::Label(c.node));
    // Reports pile up in the log, so without this the second case would also find the report of
    // the first.
    qelhost::ClearDiagnosticLog();
    qelhost::InjectFault("QELIMAXBase::GetChild", c.failingGetChild);
    QELListPtrQELIMSXBase elements(0);
    EXPECT_EQ(CollectMAXElements(c.node, elements), c.status);
    // Cleared before the labels are taken, so the fault reaches neither that step nor the next
    // case.
    qelhost::ClearFaults();
    EXPECT_EQ(TakeLabels(elements), c.elements);
    EXPECT_THAT(Reports(), ElementsAre(NullPointerIn(kServices)));
  }
}

TEST_F(CollectTest, NullAggregateIsReported) {
  QELListPtrQELIMSXBase elements(0);

  EXPECT_EQ(CollectMAXElements(nullptr, elements), E_UNEXPECTED);

  EXPECT_THAT(Reports(), ElementsAre(NullPointerIn(kServices)));
  EXPECT_EQ(elements.Size(), 0);
}

// The list keeps exactly the query's reference for each element, and every other reference taken on the
// way (values, children, views, the key) is given back.
TEST_F(CollectTest, EachListedElementCarriesOneReference) {
  // e1 is reached through a1 and again through a3, so its count must rise by two. a2 is only
  // passed through on the way to e2, and its count must be unchanged.
  M().Annotation("T", "MCXTPSDatum").Ttrs("[a1 [e1, a2 [e2]], a3 [e1]]");
  auto* e1 = M().Get<qelhost::model::Element>("e1");
  auto* a2 = M().Get<qelhost::model::Aggregate>("a2");
  const unsigned long e1Before = e1->GetRefCount();
  const unsigned long a2Before = a2->GetRefCount();
  QELListPtrQELIMSXBase elements(0);
  QELIMAXBase* last = nullptr;

  CollectTPSElements(QELBaseUnknown_var(Annotation("T")), elements, last);

  EXPECT_EQ(e1->GetRefCount(), e1Before + 2);
  EXPECT_EQ(a2->GetRefCount(), a2Before);
  EXPECT_THAT(TakeLabels(elements), ElementsAre("e1", "e2", "e1"));
  // The count is back where it began, so the two references in the list were the only ones left on
  // e1.
  EXPECT_EQ(e1->GetRefCount(), e1Before);
  ASSERT_NE(last, nullptr);
  last->Release();
}

}  // namespace
