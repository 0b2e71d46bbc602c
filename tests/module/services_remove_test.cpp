// Taking an annotation, with the aggregates its "TTRS" attribute references, out of the connection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "QELTPSMCXCmdServices.h"
#include "services_fixture.h"

namespace {

using services_test::Calls;
using services_test::kServices;
using services_test::LastArguments;
using services_test::NullHandlerIn;
using services_test::NullPointerIn;
using services_test::Reports;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The calls that take a tree apart, in the order they are made.
const std::vector<std::string> kTreeCalls = {
    "QELIMSXAssemblyBase::RemoveElement", "QELIMAXBase::RemoveChildElement",
    "QELIMAXBase::RemoveChildAggregate", "QELIMCXAssemblyManager::DeleteAssemblyElement",
    "QELIMCXManager::DeleteAggregate"};

class RemoveTest : public services_test::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    M().Connection("C").Products({"P"});
  }

  HRESULT Remove(const std::string& annotationId = "T") {
    return RemoveTPSFromMCX(QELIWEXMCXTPS_var(Annotation(annotationId)), ConnectionOf("C"));
  }

  std::vector<std::string> Ttrs(const std::string& annotationId = "T") {
    return M().AttrValues(annotationId, "TTRS");
  }
};

// Element e1 with three references and aggregate B holding e2, both under A: every step in order.
TEST_F(RemoveTest, TakesTheTreeApartBottomUpInPositionOrder) {
  M().Element("e1").Refs({"g1", "g2", "g3"});
  M().Aggregate("B").Children({"e2"});
  M().Aggregate("A").Children({"e1", "B"});
  M().Annotation("T", "MCXTPSDatum").Ttrs("A");
  qelhost::StartJournal();

  EXPECT_EQ(Remove(), S_OK);

  EXPECT_THAT(
      Calls(kTreeCalls),
      ElementsAre("QELIMSXAssemblyBase::RemoveElement(e1, 3)", "QELIMSXAssemblyBase::RemoveElement(e1, 2)",
                  "QELIMSXAssemblyBase::RemoveElement(e1, 1)", "QELIMAXBase::RemoveChildElement(A, e1)",
                  "QELIMCXAssemblyManager::DeleteAssemblyElement(MCXAssemblyManager, e1)",
                  "QELIMAXBase::RemoveChildAggregate(A, B)", "QELIMSXAssemblyBase::RemoveElement(e2, 1)",
                  "QELIMAXBase::RemoveChildElement(B, e2)",
                  "QELIMCXAssemblyManager::DeleteAssemblyElement(MCXAssemblyManager, e2)",
                  "QELIMCXManager::DeleteAggregate(MCXManager, B)",
                  "QELIMCXManager::DeleteAggregate(MCXManager, A)"));
  EXPECT_THAT(Ttrs(), IsEmpty());
  EXPECT_THAT(M().Deletions(), ElementsAre("e1", "e2", "B", "A"));
  EXPECT_THAT(M().RefusedDeletions(), IsEmpty());
  EXPECT_FALSE(M().IsOwned("T"));
  EXPECT_THAT(M().ContentOf("C"), IsEmpty());
  EXPECT_THAT(Reports(), IsEmpty());
}

// The removal's own steps around the tree: managers made from the connection's products, the value taken
// out of the attribute before its tree is deleted, the managers given back before the owner step.
TEST_F(RemoveTest, RunsTheRemovalStepsInOrder) {
  M().Annotation("T", "MCXTPSDatum").Ttrs("A []");
  qelhost::StartJournal();

  EXPECT_EQ(Remove(), S_OK);

  EXPECT_THAT(
      Calls({"QELIMCXAssemblyBase::", "QELCreateMCX",
             "QELISpecAttrAccess::", "QELIMCXConnection::", "QELIMCXManager::", "QELISpecObject::"}),
      ElementsAre("QELIMCXAssemblyBase::GetProducts(C)", "QELCreateMCXManager::CreateManager()",
                  "QELCreateMCXAssemblyManager::CreateAssemblyManager(C.products)",
                  "QELISpecAttrAccess::LookupKey(T, TTRS)", "QELISpecAttrAccess::ReadListItem(T, T.TTRS, 1)",
                  "QELIMCXConnection::GetConnectionAggregate(C)",
                  "QELISpecAttrAccess::RemoveListItem(T, T.TTRS, A)",
                  "QELIMCXManager::DeleteAggregate(MCXManager, A)", "QELISpecObject::GetOwner(T)",
                  "QELISpecObject::RemoveOwnedObject(C, T, 0)"));
}

TEST_F(RemoveTest, SingleValuedAttributeIsReadAtPositionOneOnly) {
  M().Annotation("T", "MCXTPSDatum").Ttrs("a1 [e1]");
  qelhost::StartJournal();

  EXPECT_EQ(Remove(), S_OK);

  EXPECT_THAT(LastArguments("QELISpecAttrAccess::ReadListItem"), ElementsAre("1"));
  EXPECT_THAT(Ttrs(), IsEmpty());
  EXPECT_THAT(M().Deletions(), ElementsAre("e1", "a1"));
}

// The attribute closes the gap behind a removed value: every value must still be visited once, in order.
TEST_F(RemoveTest, EveryValueOfTheListIsRemovedAndItsTreeDeleted) {
  M().Annotation("T", "MCXTPSDatum").Ttrs("[a1 [e1], a2 [e2], a3 [e3]]");
  qelhost::StartJournal();

  EXPECT_EQ(Remove(), S_OK);

  EXPECT_THAT(Ttrs(), IsEmpty());
  EXPECT_THAT(LastArguments("QELISpecAttrAccess::RemoveListItem"), ElementsAre("a1", "a2", "a3"));
  EXPECT_THAT(M().Deletions(), ElementsAre("e1", "a1", "e2", "a2", "e3", "a3"));
  EXPECT_THAT(M().RefusedDeletions(), IsEmpty());
}

// The node closes the gap behind a detached child: every child must still be handled once, in order.
TEST_F(RemoveTest, EveryChildOfANodeIsDetachedAndDeleted) {
  M().Annotation("T", "MCXTPSDatum").Ttrs("a1 [e1, e2, a2 [e3, e4], e5, a3 []]");
  qelhost::StartJournal();

  EXPECT_EQ(Remove(), S_OK);

  EXPECT_THAT(M().Deletions(), ElementsAre("e1", "e2", "e3", "e4", "a2", "e5", "a3", "a1"));
  EXPECT_THAT(M().RefusedDeletions(), IsEmpty());
  EXPECT_THAT(
      Calls({"QELIMAXBase::RemoveChild"}),
      ElementsAre("QELIMAXBase::RemoveChildElement(a1, e1)", "QELIMAXBase::RemoveChildElement(a1, e2)",
                  "QELIMAXBase::RemoveChildAggregate(a1, a2)", "QELIMAXBase::RemoveChildElement(a2, e3)",
                  "QELIMAXBase::RemoveChildElement(a2, e4)", "QELIMAXBase::RemoveChildElement(a1, e5)",
                  "QELIMAXBase::RemoveChildAggregate(a1, a3)"));
}

TEST_F(RemoveTest, ConnectionAggregateIsTakenFromTheAttributeButSpared) {
  M().Aggregate("CA").Children({"e2"});
  M().Connection("C").ConnectionAggregate("CA");
  M().Annotation("T", "MCXTPSDatum").Ttrs("[a1 [e1], CA, a3 [e3]]");

  EXPECT_EQ(Remove(), S_OK);

  EXPECT_THAT(Ttrs(), IsEmpty());
  EXPECT_THAT(M().DeletedAggregates(), ElementsAre("a1", "a3"));
  EXPECT_FALSE(M().IsDeleted("CA"));
  EXPECT_FALSE(M().IsDeleted("e2"));
  EXPECT_THAT(M().ChildrenOf("CA"), ElementsAre("e2"));
}

TEST_F(RemoveTest, ValueThatIsNoAggregateIsRemovedAndNothingDeletedForIt) {
  M().Element("x");
  M().Annotation("T", "MCXTPSDatum").Ttrs("[x, a1 [e1]]");

  EXPECT_EQ(Remove(), S_OK);

  EXPECT_THAT(Ttrs(), IsEmpty());
  EXPECT_FALSE(M().IsDeleted("x"));
  EXPECT_THAT(M().Deletions(), ElementsAre("e1", "a1"));
}

TEST_F(RemoveTest, ElementWithoutAssemblyViewIsDetachedAndDeletedWithNull) {
  M().Element("e1").NoAssemblyView();
  M().Annotation("T", "MCXTPSDatum").Ttrs("a1 [e1]");
  qelhost::StartJournal();

  EXPECT_EQ(Remove(), S_OK);

  EXPECT_THAT(Calls(kTreeCalls),
              ElementsAre("QELIMAXBase::RemoveChildElement(a1, e1)",
                          "QELIMCXAssemblyManager::DeleteAssemblyElement(MCXAssemblyManager, null)",
                          "QELIMCXManager::DeleteAggregate(MCXManager, a1)"));
}

// A child answering both interfaces is an aggregate: detached as one and its own children deleted.
TEST_F(RemoveTest, ChildAnsweringBothIsTakenApartAsAnAggregate) {
  M().Aggregate("both").AlsoElement().Children({"e2"});
  M().Annotation("T", "MCXTPSDatum").Ttrs("a1 [e1, both]");
  qelhost::StartJournal();

  EXPECT_EQ(Remove(), S_OK);

  EXPECT_THAT(Calls({"QELIMAXBase::RemoveChild"}), ElementsAre("QELIMAXBase::RemoveChildElement(a1, e1)",
                                                               "QELIMAXBase::RemoveChildAggregate(a1, both)",
                                                               "QELIMAXBase::RemoveChildElement(both, e2)"));
  EXPECT_THAT(M().Deletions(), ElementsAre("e1", "e2", "both", "a1"));
}

// Deep in the tree a child cannot be had: that node stays (detached, not deleted), the rest goes on.
TEST_F(RemoveTest, NullChildLeavesItsNodeAndTheWalksAboveGoOn) {
  M().Annotation("T", "MCXTPSDatum").Ttrs("[a1 [a2 [e1, e2], e3], a4 [e4]]");
  // GetChild calls: a1#1 a2, a1#2 e3, a2#1 e1, a2#2 fails.
  qelhost::InjectFault("QELIMAXBase::GetChild", 4);

  EXPECT_EQ(Remove(), S_OK);

  EXPECT_THAT(Reports(), ElementsAre(NullPointerIn(kServices)));
  EXPECT_THAT(M().Deletions(), ElementsAre("e1", "e3", "a1", "e4", "a4"));
  EXPECT_FALSE(M().IsDeleted("a2"));
  // The host refuses to delete a node that still holds children: a removal that asked would look the same.
  EXPECT_THAT(M().RefusedDeletions(), IsEmpty());
  EXPECT_THAT(M().ChildrenOf("a2"), ElementsAre("e2"));
  EXPECT_THAT(Ttrs(), IsEmpty());
  EXPECT_FALSE(M().IsOwned("T"));
}

// The node whose child cannot be had is never asked to be deleted, and its walk fails; the node above,
// whose walk goes on, is deleted and does not fail.
TEST_F(RemoveTest, NodeWithANullChildIsNotAskedToBeDeletedAndFailsAlone) {
  struct Case {
    const char* node;
    int failingGetChild;
    HRESULT status;
    std::vector<std::string> deleted;
  };
  // GetChild calls: a2#1 e1, a2#2 fails; from a1: a1#1 a2, a1#2 e3, then a2#1 e1, a2#2 fails.
  const Case cases[] = {{"a2", 2, E_UNEXPECTED, {}}, {"a1", 4, S_OK, {"a1"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    model_ = std::make_unique<qelhost::Model>();
    M().Aggregate("a2").Children({"e1", "e2"});
    M().Aggregate("a1").Children({"a2", "e3"});
    QELIMCXManager* manager = nullptr;
    QELCreateMCXManager::CreateManager(&manager);
    QELIMCXAssemblyManager* assemblyManager = nullptr;
    QELCreateMCXAssemblyManager::CreateAssemblyManager(nullptr, &assemblyManager);
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(assemblyManager, nullptr);
    qelhost::ClearDiagnosticLog();
    qelhost::ClearJournal();
    qelhost::StartJournal();
    qelhost::InjectFault("QELIMAXBase::GetChild", c.failingGetChild);

    EXPECT_EQ(DeleteMAXTree(M().Get<qelhost::model::Aggregate>(c.node), manager, assemblyManager), c.status);

    qelhost::ClearFaults();
    qelhost::StopJournal();
    EXPECT_EQ(LastArguments("QELIMCXManager::DeleteAggregate"), c.deleted);
    EXPECT_THAT(M().RefusedDeletions(), IsEmpty());
    EXPECT_THAT(Reports(), ElementsAre(NullPointerIn(kServices)));
    manager->Release();
    assemblyManager->Release();
  }
}

// The walk of a node stops at the child it cannot have: the children after it are neither asked for nor
// taken away, and stay in the node with that child.
TEST_F(RemoveTest, TheWalkOfANodeStopsAtItsNullChild) {
  M().Aggregate("a2").Children({"e1", "e2", "e3"});
  QELIMCXManager* manager = nullptr;
  QELCreateMCXManager::CreateManager(&manager);
  QELIMCXAssemblyManager* assemblyManager = nullptr;
  QELCreateMCXAssemblyManager::CreateAssemblyManager(nullptr, &assemblyManager);
  ASSERT_NE(manager, nullptr);
  ASSERT_NE(assemblyManager, nullptr);
  qelhost::ClearJournal();
  qelhost::StartJournal();
  qelhost::InjectFault("QELIMAXBase::GetChild", 2);

  EXPECT_EQ(DeleteMAXTree(M().Get<qelhost::model::Aggregate>("a2"), manager, assemblyManager), E_UNEXPECTED);

  qelhost::ClearFaults();
  qelhost::StopJournal();
  EXPECT_EQ(LastArguments("QELIMAXBase::GetChild"), (std::vector<std::string>{"1", "2"}));
  EXPECT_THAT(M().Deletions(), ElementsAre("e1"));
  EXPECT_THAT(M().ChildrenOf("a2"), ElementsAre("e2", "e3"));
  EXPECT_THAT(M().RefusedDeletions(), IsEmpty());
  EXPECT_THAT(Reports(), ElementsAre(NullPointerIn(kServices)));
  manager->Release();
  assemblyManager->Release();
}

// The connection's own aggregate is asked for once per removal, also when the attribute holds no value.
TEST_F(RemoveTest, ConnectionAggregateIsAskedForWhetherOrNotAValueWasRead) {
  M().Annotation("Empty", "MCXTPSDatum").Ttrs("[]");
  M().Annotation("One", "MCXTPSDatum").Ttrs("a1 []");
  M().Annotation("NoKey", "MCXTPSDatum").NoAttribute("TTRS");
  const struct {
    const char* id;
    int asked;
  } cases[] = {{"Empty", 1}, {"One", 1}, {"NoKey", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    qelhost::ClearJournal();
    qelhost::StartJournal();
    EXPECT_EQ(Remove(c.id), S_OK);
    qelhost::StopJournal();
    EXPECT_EQ(Calls({"QELIMCXConnection::GetConnectionAggregate("}).size(),
              static_cast<std::size_t>(c.asked));
    EXPECT_FALSE(M().IsOwned(c.id));
  }
}

// The connection's own aggregate may hang inside an annotation's tree at any depth: it is detached from
// its parent, but neither it nor what it holds is deleted, while the rest of the tree is.
TEST_F(RemoveTest, ConnectionAggregateNestedInTheTreeIsDetachedAndSpared) {
  struct Case {
    const char* ttrs;
    const char* parent;
    std::vector<std::string> deleted;
  };
  const Case cases[] = {
      {"a1 [e1, CA]", "a1", {"e1", "a1"}},
      {"[a1 [a2 [CA, e1]], a3 [e3]]", "a2", {"e1", "a2", "a1", "e3", "a3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ttrs);
    model_ = std::make_unique<qelhost::Model>();
    M().Aggregate("CB").Children({"f"});
    M().Aggregate("CA").Children({"g", "CB"});
    M().Connection("C").Products({"P"}).ConnectionAggregate("CA");
    M().Annotation("T", "MCXTPSDatum").Ttrs(c.ttrs);
    qelhost::ClearJournal();
    qelhost::StartJournal();

    EXPECT_EQ(Remove(), S_OK);

    qelhost::StopJournal();
    EXPECT_EQ(M().Deletions(), c.deleted);
    EXPECT_THAT(M().RefusedDeletions(), IsEmpty());
    EXPECT_THAT(Calls({"QELIMAXBase::RemoveChildAggregate("}),
                ::testing::Contains("QELIMAXBase::RemoveChildAggregate(" + std::string(c.parent) + ", CA)"));
    EXPECT_THAT(M().ChildrenOf("CA"), ElementsAre("g", "CB"));
    EXPECT_THAT(M().ChildrenOf("CB"), ElementsAre("f"));
    EXPECT_FALSE(M().IsOwned("T"));
    EXPECT_THAT(Reports(), IsEmpty());
  }
}

TEST_F(RemoveTest, AggregateWithoutChildrenIsOnlyDeleted) {
  M().Annotation("T", "MCXTPSDatum").Ttrs("a1 []");
  qelhost::StartJournal();

  EXPECT_EQ(Remove(), S_OK);

  EXPECT_THAT(Calls(kTreeCalls), ElementsAre("QELIMCXManager::DeleteAggregate(MCXManager, a1)"));
}

TEST_F(RemoveTest, NothingToRemoveStillTakesTheAnnotationFromItsOwner) {
  M().Annotation("NoKey", "MCXTPSDatum").NoAttribute("TTRS");
  M().Annotation("EmptyList", "MCXTPSDatum").Ttrs("[]");

  for (const char* id : {"NoKey", "EmptyList"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Remove(id), S_OK);
    EXPECT_FALSE(M().IsOwned(id));
  }
  EXPECT_THAT(M().Deletions(), IsEmpty());
  EXPECT_THAT(Reports(), IsEmpty());
}

struct FailureCase {
  const char* name;
  std::function<void(qelhost::Model&, qelhost::model::AnnotationBuilder&)> build;  // adjusts "C" or "T"
  const char* fault;  // an operation made to fail, or null
  bool nullConnection;
  bool nullAnnotation;
  const char* report;   // "pointer" or "handler"
  bool treeTakenApart;  // the attribute emptied and the aggregates deleted before the failure
};

void PrintTo(const FailureCase& row, std::ostream* os) {
  *os << row.name;
}

class RemoveFailureTest : public RemoveTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RemoveFailureTest, ReportsFailsAndChangesOnlyWhatCameBefore) {
  const FailureCase& row = GetParam();
  row.build(M(), M().Annotation("T", "MCXTPSDatum").Ttrs("[a1 [e1], a2 [e2]]"));
  if (row.fault) qelhost::InjectFault(row.fault);

  QELIWEXMCXTPS_var annotation;
  if (!row.nullAnnotation) annotation = Annotation("T");
  QELIMCXConnection* connection = row.nullConnection ? nullptr : ConnectionOf("C");

  EXPECT_EQ(RemoveTPSFromMCX(annotation, connection), E_UNEXPECTED);

  EXPECT_THAT(Reports(), ElementsAre(std::string(row.report) == "pointer" ? NullPointerIn(kServices)
                                                                          : NullHandlerIn(kServices)));
  if (row.treeTakenApart) {
    EXPECT_THAT(Ttrs(), IsEmpty());
    EXPECT_THAT(M().Deletions(), ElementsAre("e1", "a1", "e2", "a2"));
  } else {
    EXPECT_THAT(Ttrs(), ElementsAre("a1", "a2"));
    EXPECT_THAT(M().Deletions(), IsEmpty());
    EXPECT_THAT(M().ChildrenOf("a1"), ElementsAre("e1"));
  }
  if (std::string(row.name) != "NoOwner") {
    EXPECT_TRUE(M().IsOwned("T"));
  }
}

const FailureCase kFailureCases[] = {
    {"NullConnection", [](qelhost::Model&, qelhost::model::AnnotationBuilder&) {}, nullptr, true, false,
     "pointer", false},
    {"NullAnnotation", [](qelhost::Model&, qelhost::model::AnnotationBuilder&) {}, nullptr, false, true,
     "handler", false},
    {"NoConnectionAssemblyView",
     [](qelhost::Model& m, qelhost::model::AnnotationBuilder&) { m.Connection("C").NoAssemblyView(); },
     nullptr, false, false, "handler", false},
    {"ManagerFactoryFails", [](qelhost::Model&, qelhost::model::AnnotationBuilder&) {},
     "QELCreateMCXManager::CreateManager", false, false, "pointer", false},
    {"AssemblyManagerFactoryFails", [](qelhost::Model&, qelhost::model::AnnotationBuilder&) {},
     "QELCreateMCXAssemblyManager::CreateAssemblyManager", false, false, "pointer", false},
    {"NoAttributeAccess",
     [](qelhost::Model&, qelhost::model::AnnotationBuilder& t) { t.NoAttributeAccess(); }, nullptr, false,
     false, "handler", false},
    {"NoSpecObjectView", [](qelhost::Model&, qelhost::model::AnnotationBuilder& t) { t.NoSpecObject(); },
     nullptr, false, false, "handler", true},
    {"NoOwner", [](qelhost::Model&, qelhost::model::AnnotationBuilder& t) { t.NoOwner(); }, nullptr, false,
     false, "pointer", true},
};

INSTANTIATE_TEST_SUITE_P(Failures, RemoveFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Each manager that cannot be made is reported from its own check, so the two failures can be told
// apart in the log.
TEST_F(RemoveTest, EachMissingManagerIsReportedFromItsOwnCheck) {
  M().Annotation("T", "MCXTPSDatum").Ttrs("[a1 [e1]]");
  std::vector<std::string> texts;
  for (const char* factory :
       {"QELCreateMCXManager::CreateManager", "QELCreateMCXAssemblyManager::CreateAssemblyManager"}) {
    qelhost::ClearDiagnosticLog();
    qelhost::InjectFault(factory);
    EXPECT_EQ(Remove("T"), E_UNEXPECTED) << factory;
    ASSERT_THAT(Reports(), ElementsAre(NullPointerIn(kServices))) << factory;
    texts.push_back(qelhost::DiagnosticLog().back().text);
  }
  EXPECT_NE(texts[0], texts[1]);
  EXPECT_THAT(Ttrs(), ElementsAre("a1"));
  EXPECT_THAT(M().Deletions(), IsEmpty());
}

// Whatever path a removal takes, the managers, products, key, values and views it took are given back.
TEST_F(RemoveTest, ManagersAndProductsAreGivenBackOnEveryPath) {
  M().Annotation("T", "MCXTPSDatum").Ttrs("[a1 [e1]]").NoSpecObject();
  M().Annotation("U", "MCXTPSDatum").Ttrs("[a2 [e2]]");
  qelhost::InjectFault("QELCreateMCXAssemblyManager::CreateAssemblyManager");

  EXPECT_EQ(Remove("U"), E_UNEXPECTED);
  EXPECT_EQ(Remove("T"), E_UNEXPECTED);
  EXPECT_EQ(Remove("U"), S_OK);

  EXPECT_EQ(Reports().size(), 2u);
  // The fixture's accounting check at the end of the test finds any reference kept by mistake.
}

}  // namespace
