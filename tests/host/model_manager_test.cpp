// Aggregate nodes, geometry elements and the managers that delete them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "QELGeometryKinds.h"
#include "model_fixture.h"

namespace modeltest {
namespace {

// One aggregate A holding e1, B (holding e2) and e3; B is shared with C.
class ModelManagerTest : public ModelTest {
 protected:
  // The base fixture comes first because M() is used right after it. The Ttrs text nests brackets
  // to give a child its own children, so naming B again as "C [B]" makes one aggregate with two
  // parents.
  void SetUp() override {
    ModelTest::SetUp();
    M().Connection("C1").Products({"Housing"});
    M().Element("e1").Refs({"g1", "g2", "g3"});
    M().Annotation("T", "MCXTPSDatum").Ttrs("[A [e1, B [e2], e3], C [B]]");
    QELCreateMCXManager::CreateManager(&manager);
    QELCreateMCXAssemblyManager::CreateAssemblyManager(nullptr, &assemblyManager);
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(assemblyManager, nullptr);
  }
  // GoogleTest runs this even after a failed ASSERT in SetUp, so either pointer may still be null
  // here.
  void TearDown() override {
    if (manager) manager->Release();
    if (assemblyManager) assemblyManager->Release();
    ModelTest::TearDown();
  }

  // Plain pointers that own the reference their factory handed out, which is why TearDown releases
  // them by hand.
  QELIMCXManager* manager = nullptr;
  QELIMCXAssemblyManager* assemblyManager = nullptr;
};

TEST_F(ModelManagerTest, ChildrenAreNewReferencesAtPositionsFromOne) {
  QELIMAXBase_var a(M().Find("A"));
  int count = 0;
  a->GetChildCount(&count);
  EXPECT_EQ(count, 3);
  QELBaseUnknown* child = nullptr;
  EXPECT_EQ(a->GetChild(2, &child), S_OK);
  EXPECT_EQ(child, M().Find("B"));
  // GetChild handed out a reference of its own, so it is given back here; the pointers from Find
  // are compared without a release.
  if (child) child->Release();
  // With three children, 0 and 4 are the positions just outside the valid range 1 to 3.
  for (int position : {0, 4, -1}) {
    // A non-null junk value shows that the failing call itself clears the output; starting from
    // null would prove nothing.
    child = reinterpret_cast<QELBaseUnknown*>(1);
    EXPECT_LT(a->GetChild(position, &child), 0) << position;
    EXPECT_EQ(child, nullptr) << position;
  }
}

TEST_F(ModelManagerTest, DetachingAChildClosesTheGapAndFailsForAStranger) {
  QELIMAXBase_var a(M().Find("A"));
  EXPECT_EQ(a->RemoveChildElement(QELIMSXBase_var(M().Find("e1"))), S_OK);
  EXPECT_EQ(M().ChildrenOf("A"), (std::vector<std::string>{"B", "e3"}));
  EXPECT_EQ(a->RemoveChildAggregate(QELIMAXBase_var(M().Find("B"))), S_OK);
  EXPECT_EQ(M().ChildrenOf("A"), std::vector<std::string>{"e3"});
  // e2 is a child of B, not of A, so removal looks at direct children and does not search below
  // them.
  EXPECT_LT(a->RemoveChildElement(QELIMSXBase_var(M().Find("e2"))), 0);
  // B was detached from A three steps earlier, so a second removal finds nothing to take out.
  EXPECT_LT(a->RemoveChildAggregate(QELIMAXBase_var(M().Find("B"))), 0);
  EXPECT_LT(a->RemoveChildElement(nullptr), 0);
  // B still hangs under C.
  EXPECT_EQ(M().ChildrenOf("C"), std::vector<std::string>{"B"});
}

TEST_F(ModelManagerTest, DeletingAnAggregateIsRefusedWhileItHasChildrenOrOnceDeleted) {
  // This handle keeps B alive past its deletion, so that the later DeleteAggregate call still gets
  // a valid object to refuse.
  QELIMAXBase_var b(M().Find("B"));
  EXPECT_LT(manager->DeleteAggregate(b), 0);
  EXPECT_EQ(M().RefusedDeletions(), std::vector<std::string>{"DeleteAggregate B: has children"});
  // Emptying B is enough for the deletion to succeed: A and C still list it as a child at that
  // point.
  b->RemoveChildElement(QELIMSXBase_var(M().Find("e2")));
  EXPECT_EQ(manager->DeleteAggregate(b), S_OK);
  EXPECT_TRUE(M().IsDeleted("B"));
  EXPECT_EQ(M().Find("B"), nullptr);
  EXPECT_LT(manager->DeleteAggregate(b), 0);
  EXPECT_EQ(M().RefusedDeletions().back(), "DeleteAggregate B: already deleted");
  EXPECT_LT(manager->DeleteAggregate(nullptr), 0);
  // Just the successful deletion is listed; the refused attempts before and after it leave no
  // entry.
  EXPECT_EQ(M().DeletedAggregates(), std::vector<std::string>{"B"});
}

TEST_F(ModelManagerTest, ADeletedAggregateLivesOnlyAsLongAsOthersHoldIt) {
  QELIMAXBase_var c(M().Find("C"));
  QELIMAXBase_var b(M().Find("B"));
  b->RemoveChildElement(QELIMSXBase_var(M().Find("e2")));
  // Both parents must let go of B, or their references would keep it alive after the handle is
  // cleared below.
  c->RemoveChildAggregate(b);
  QELIMAXBase_var(M().Find("A"))->RemoveChildAggregate(b);
  const unsigned long before = b->GetRefCount();
  manager->DeleteAggregate(b);
  // Deleting gives up exactly one reference. The count is compared with the one read just before,
  // so the test does not depend on how many holders there are.
  EXPECT_EQ(b->GetRefCount(), before - 1);
  // Clearing the handle drops the last reference, after which B must be gone from the host's list
  // of live objects as well.
  b = nullptr;
  EXPECT_EQ(M().Find("B"), nullptr);
  for (const auto& live : qelhost::LiveObjects()) EXPECT_NE(live.label, "B");
}

TEST_F(ModelManagerTest, DeletionsAreRecordedInTheOrderTheyHappen) {
  QELIMAXBase_var a(M().Find("A"));
  QELIMAXBase_var b(M().Find("B"));
  for (const char* element : {"e1", "e3"}) {
    // The view is taken before the element is detached and deleted, since Find no longer gives an
    // object once it is deleted.
    QELIMSXAssemblyBase_var view(M().Find(element));
    a->RemoveChildElement(QELIMSXBase_var(M().Find(element)));
    EXPECT_EQ(assemblyManager->DeleteAssemblyElement(view), S_OK);
  }
  // e2 is detached to empty B but never deleted, so it appears in none of the lists below.
  b->RemoveChildElement(QELIMSXBase_var(M().Find("e2")));
  a->RemoveChildAggregate(b);
  manager->DeleteAggregate(b);
  // A can go now because e1, e3 and B have all been taken out of it; with a child left the call
  // would be refused.
  manager->DeleteAggregate(a);
  // Deletions mixes elements and aggregates in one sequence, while the two lists after it each
  // keep the same order for their own kind.
  EXPECT_EQ(M().Deletions(), (std::vector<std::string>{"e1", "e3", "B", "A"}));
  EXPECT_EQ(M().DeletedElements(), (std::vector<std::string>{"e1", "e3"}));
  EXPECT_EQ(M().DeletedAggregates(), (std::vector<std::string>{"B", "A"}));
}

// e1 is deleted while still a child of A, so an element need not be detached first. The view keeps
// it alive for the second call, which must fail without adding another entry.
TEST_F(ModelManagerTest, DeletingANullOrDeletedElementFailsWithoutHarm) {
  EXPECT_LT(assemblyManager->DeleteAssemblyElement(nullptr), 0);
  QELIMSXAssemblyBase_var view(M().Find("e1"));
  EXPECT_EQ(assemblyManager->DeleteAssemblyElement(view), S_OK);
  EXPECT_LT(assemblyManager->DeleteAssemblyElement(view), 0);
  EXPECT_EQ(M().DeletedElements(), std::vector<std::string>{"e1"});
}

// Deleting most of a large model makes the registry close its gaps: the objects left must still be found,
// listed in the order made, and deletable.
TEST_F(ModelManagerTest, ObjectsLeftAfterMostAreDeletedStayFoundInOrderAndDeletable) {
  const std::vector<std::string> before = M().Ids();
  // These pointers hold no references. After the deletions, the entries of deleted aggregates may
  // point to freed objects, so the checks below read just those with i % 6 == 0.
  std::vector<QELBaseUnknown*> made;
  for (int i = 0; i < 300; ++i) made.push_back(M().Aggregate("a" + std::to_string(i)).Get());
  std::vector<std::string> kept;
  for (int i = 0; i < 300; ++i) {
    // Multiples of 6 stay: 50 of the 300 are kept and 250 deleted, with the survivors spread
    // evenly among the gaps.
    if (i % 6 == 0) {
      kept.push_back("a" + std::to_string(i));
      continue;
    }
    EXPECT_EQ(manager->DeleteAggregate(QELIMAXBase_var(made[static_cast<std::size_t>(i)])), S_OK) << i;
  }
  for (int i = 0; i < 300; ++i) {
    const std::string id = "a" + std::to_string(i);
    EXPECT_EQ(M().Find(id), i % 6 == 0 ? made[static_cast<std::size_t>(i)] : nullptr) << id;
  }
  std::vector<std::string> expected = before;
  // The objects from SetUp were made earlier, so their ids come first, followed by a0, a6, a12 and
  // so on up to a294.
  expected.insert(expected.end(), kept.begin(), kept.end());
  EXPECT_EQ(M().Ids(), expected);

  // Deleted once the gaps were closed: each goes from where it stands now.
  for (const std::string& id : kept) EXPECT_EQ(manager->DeleteAggregate(QELIMAXBase_var(M().Find(id))), S_OK);
  EXPECT_EQ(M().Ids(), before);
  for (const std::string& id : kept) EXPECT_EQ(M().Find(id), nullptr) << id;
  // The 250 deleted in the first pass and the 50 kept ones deleted afterwards.
  EXPECT_EQ(M().DeletedAggregates().size(), 300u);
  EXPECT_TRUE(M().RefusedDeletions().empty());
}

TEST_F(ModelManagerTest, GeometricReferencesAreRemovedByPosition) {
  QELIMSXAssemblyBase_var view(M().Find("e1"));
  int count = 0;
  view->GetElementCount(&count);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(view->RemoveElement(2), S_OK);
  EXPECT_EQ(M().ReferencesOf("e1"), (std::vector<std::string>{"g1", "g3"}));
  // Position 3 was valid before the removal. Now g3 has moved down to position 2, and 3 lies past
  // the end.
  EXPECT_LT(view->RemoveElement(3), 0);
  EXPECT_LT(view->RemoveElement(0), 0);
  QELIGeometricReference* reference = nullptr;
  EXPECT_EQ(view->GetElement(2, &reference), S_OK);
  ASSERT_NE(reference, nullptr);
  QELBaseUnknown_var geometry;
  EXPECT_EQ(reference->GetGeometry(geometry), S_OK);
  EXPECT_EQ(qelhost::Label(geometry.GetPointer()), "g3");
  reference->Release();
  // As with GetChild, the junk value shows that a failed GetElement sets its output to null.
  reference = reinterpret_cast<QELIGeometricReference*>(1);
  EXPECT_LT(view->GetElement(3, &reference), 0);
  EXPECT_EQ(reference, nullptr);
}

// A handle tests false when the object does not answer its interface. "bare" lacks just the
// assembly view, while "both" answers as element and as aggregate from a single object; the plain
// aggregate A must not answer as an element.
TEST_F(ModelManagerTest, ElementsMayLackTheAssemblyViewAndAggregatesMayAlsoBeElements) {
  M().Element("bare").NoAssemblyView();
  M().Aggregate("both").AlsoElement().Joint(3);
  EXPECT_TRUE(QELIMSXBase_var(M().Find("bare")));
  EXPECT_FALSE(QELIMSXAssemblyBase_var(M().Find("bare")));
  QELIMSXBase_var asElement(M().Find("both"));
  QELIMAXBase_var asAggregate(M().Find("both"));
  ASSERT_TRUE(asElement);
  ASSERT_TRUE(asAggregate);
  int joint = 0;
  asElement->GetJointType(&joint);
  EXPECT_EQ(joint, 3);
  EXPECT_FALSE(QELIMSXBase_var(M().Find("A")));
}

TEST_F(ModelManagerTest, AGeometryAnswersTheInterfacesOfItsKindsAndItsAliasOnly) {
  M().Geometry("line").Kinds({"Line", "Curve"});
  // Kinds({}) takes away the kind a geometry otherwise has, and Alias("") still gives it an alias:
  // having an empty alias differs from having none.
  M().Geometry("named").Kinds({}).Alias("");
  const IID kinds[] = {IID_QELPlane,
                       IID_QELCylinder,
                       IID_QELCircle,
                       IID_QELCone,
                       IID_QELRevolutionSurface,
                       IID_QELLine,
                       IID_QELPoint,
                       IID_QELTabulatedCylinder,
                       IID_QELSphere,
                       IID_QELTorus,
                       IID_QELCurve,
                       IID_QELSurface};
  std::vector<std::string> answered;
  for (const IID& kind : kinds) {
    void* view = nullptr;
    // A successful query hands out a reference, so each view that is answered is released inside
    // the branch.
    if (SUCCEEDED(M().Find("line")->QueryInterface(kind, &view)) && view) {
      answered.push_back(kind.name);
      static_cast<QELBaseUnknown*>(view)->Release();
    }
    EXPECT_LT(M().Find("named")->QueryInterface(kind, &view), 0) << kind.name;
  }
  // The order comes from the table above, where Line stands before Curve, not from the order the
  // kinds were given in.
  EXPECT_EQ(answered, (std::vector<std::string>{"QELLine", "QELCurve"}));
  EXPECT_FALSE(QELIAlias_var(M().Find("line")));
  QELIAlias_var alias(M().Find("named"));
  ASSERT_TRUE(alias);
  EXPECT_EQ(alias->GetAliasText().GetLengthInChar(), 0);
}

TEST_F(ModelManagerTest, FactoriesGiveNullWhenTheyFail) {
  for (const char* operation :
       {"QELCreateMCXManager::CreateManager", "QELCreateMCXAssemblyManager::CreateAssemblyManager"}) {
    // The fixture's own managers were made in SetUp, before these faults, so they are unaffected
    // and TearDown can release them as usual.
    qelhost::InjectFault(operation);
  }
  QELIMCXManager* failed = reinterpret_cast<QELIMCXManager*>(1);
  EXPECT_LT(QELCreateMCXManager::CreateManager(&failed), 0);
  EXPECT_EQ(failed, nullptr);
  QELIMCXAssemblyManager* failedAssembly = reinterpret_cast<QELIMCXAssemblyManager*>(1);
  EXPECT_LT(QELCreateMCXAssemblyManager::CreateAssemblyManager(nullptr, &failedAssembly), 0);
  EXPECT_EQ(failedAssembly, nullptr);
}

TEST_F(ModelManagerTest, CallsAreJournaledWithTheObjectFirst) {
  qelhost::StartJournal();
  QELIMSXAssemblyBase_var view(M().Find("e1"));
  // Position 3 is valid here, as e1 still has its three references in this test.
  view->RemoveElement(3);
  QELIMAXBase_var a(M().Find("A"));
  a->RemoveChildElement(QELIMSXBase_var(M().Find("e1")));
  assemblyManager->DeleteAssemblyElement(view);
  assemblyManager->DeleteAssemblyElement(nullptr);
  // The prefixes limit the journal to these three interfaces. A line gives the object called, then
  // its arguments; a null argument is written as "null", and the call that fails on it is recorded
  // too.
  EXPECT_EQ(qelhost::JournalLines({"QELIMSXAssemblyBase::", "QELIMAXBase::", "QELIMCXAssemblyManager::"}),
            (std::vector<std::string>{
                "QELIMSXAssemblyBase::RemoveElement(e1, 3)", "QELIMAXBase::RemoveChildElement(A, e1)",
                "QELIMCXAssemblyManager::DeleteAssemblyElement(MCXAssemblyManager, e1)",
                "QELIMCXAssemblyManager::DeleteAssemblyElement(MCXAssemblyManager, null)"}));
}

// A new object's id is refused when an object of another kind has it (a builder asked again for its own
// kind goes on with that object) and when it names an object a manager deleted (the saved document lists
// deletions by id), whichever kind of object is made.
TEST_F(ModelManagerTest, ANewIdIsRefusedWhenInUseOrDeletedWhateverIsMade) {
  QELIMAXBase_var b(M().Find("B"));
  b->RemoveChildElement(QELIMSXBase_var(M().Find("e2")));
  // Every case with the id "B" below relies on this deletion, hence the ASSERT.
  ASSERT_EQ(manager->DeleteAggregate(b), S_OK);
  // One way of making an object, with an id that an object of a different kind already has. T is
  // an annotation, so the annotation maker uses the aggregate A instead.
  struct Maker {
    const char* kind;
    const char* usedByAnother;
    std::function<void(const std::string&)> make;
  };
  const std::vector<Maker> makers = {
      {"Aggregate", "T", [this](const std::string& id) { M().Aggregate(id); }},
      {"Element", "T", [this](const std::string& id) { M().Element(id); }},
      {"Annotation", "A", [this](const std::string& id) { M().Annotation(id, "MCXTPSDatum"); }},
      {"Geometry", "T", [this](const std::string& id) { M().Geometry(id); }},
  };
  for (const Maker& maker : makers) {
    const std::string used = maker.usedByAnother;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {used, "the id \"" + used + "\" is already used"},
        {"B", "the id \"B\" names a deleted object"},
        {"", "an id must not be empty"},
    };
    for (const auto& [id, expected] : cases) {
      // Stays empty when nothing is thrown, so an id wrongly accepted shows up as a mismatch with
      // the expected message.
      std::string refusal;
      try {
        maker.make(id);
      } catch (const std::invalid_argument& error) {
        refusal = error.what();
      }
      EXPECT_EQ(refusal, expected) << maker.kind << " \"" << id << "\"";
    }
    // The kind is part of the id, as in "freshElement", so no maker meets an id taken by the one
    // before it.
    const std::string fresh = std::string("fresh") + maker.kind;
    EXPECT_NO_THROW(maker.make(fresh)) << maker.kind;
    EXPECT_NE(M().Find(fresh), nullptr) << maker.kind;
  }
}

// The index of ids through its growth, dropped objects (an element's own plane) and deleted ones, and the
// closing of the registry's gaps once most of its slots are empty: each live object is found by its id,
// an id given up may name a new object, a deleted one stays refused.
TEST_F(ModelManagerTest, EveryLiveObjectIsFoundByItsIdThroughDropsDeletionsAndClosedGaps) {
  constexpr int kElements = 600;
  std::vector<QELBaseUnknown*> elements;
  for (int i = 0; i < kElements; ++i) {
    const std::string id = "x" + std::to_string(i);
    elements.push_back(M().Element(id).Get());
    ASSERT_NE(M().Find(id + ".geo"), nullptr) << id;
    // Asking for the same id again goes on with the same element. Giving it g1 drops the plane
    // x0.geo, x1.geo and so on that was made with it.
    M().Element(id).Refs({"g1"});  // its own plane goes
  }
  // Every fourth element goes: 150 deleted and 450 left, on top of the 600 planes already dropped.
  for (int i = 0; i < kElements; i += 4) {
    QELIMSXAssemblyBase_var view(elements[static_cast<std::size_t>(i)]);
    ASSERT_EQ(assemblyManager->DeleteAssemblyElement(view), S_OK) << i;
  }
  // x1.geo was dropped with the change of references, not deleted by a manager, so its id is free
  // again. Making it after the removals tests reuse in an index that has already lost entries.
  QELBaseUnknown* remade = M().Geometry("x1.geo").Get();
  for (int i = 0; i < kElements; ++i) {
    SCOPED_TRACE(i);
    const std::string id = "x" + std::to_string(i);
    if (i % 4 == 0) {
      EXPECT_EQ(M().Find(id), nullptr);
      EXPECT_TRUE(M().IsDeleted(id));
      EXPECT_THROW(M().Geometry(id), std::invalid_argument);
    } else {
      // The stored pointers hold no references, so they are compared in this branch alone, where
      // the element still exists.
      EXPECT_EQ(M().Find(id), elements[static_cast<std::size_t>(i)]);
      EXPECT_FALSE(M().IsDeleted(id));
      EXPECT_EQ(M().Element(id).Get(), elements[static_cast<std::size_t>(i)]);
    }
    // Of all the planes' ids, x1.geo alone names an object again, and it must be the new one.
    EXPECT_EQ(M().Find(id + ".geo"), i == 1 ? remade : nullptr);
  }
  for (const std::string& id : M().Ids()) EXPECT_NE(M().Find(id), nullptr) << id;
  // The ids run from x0 to x599, so x600 was never made; neither it nor the empty id may match an
  // entry.
  EXPECT_EQ(M().Find("x600"), nullptr);
  EXPECT_EQ(M().Find(""), nullptr);
}

// Deleted as the page's removals delete (an aggregate's elements, then the aggregate, a removed group after
// the other), hundreds of times so that the table of deleted ids grows: each id is told deleted or not
// whether it is asked in the order of the document (as a save asks), backwards or at random, live or
// never made, and the deletions keep their order.
TEST_F(ModelManagerTest, DeletedIdsAreToldInAnyOrderAmongLiveOnes) {
  constexpr int kAggregates = 240;
  constexpr int kElements = 4;
  std::vector<std::string> ids;  // in the order of a document: every element, then every aggregate
  for (int a = 0; a < kAggregates; ++a)
    for (int e = 0; e < kElements; ++e) ids.push_back("n" + std::to_string(a) + "e" + std::to_string(e));
  for (int a = 0; a < kAggregates; ++a) {
    std::vector<std::string> children;
    for (int e = 0; e < kElements; ++e) children.push_back("n" + std::to_string(a) + "e" + std::to_string(e));
    for (const std::string& child : children) M().Element(child);
    M().Aggregate("n" + std::to_string(a)).Children(children);
    ids.push_back("n" + std::to_string(a));
  }
  std::set<std::string> deleted;
  std::vector<std::string> order;
  for (int a = 0; a < kAggregates; a += 3) {
    QELIMAXBase_var aggregate(M().Find("n" + std::to_string(a)));
    for (int e = 0; e < kElements; ++e) {
      const std::string id = "n" + std::to_string(a) + "e" + std::to_string(e);
      QELIMSXAssemblyBase_var view(M().Find(id));
      ASSERT_EQ(aggregate->RemoveChildElement(QELIMSXBase_var(M().Find(id))), S_OK) << id;
      ASSERT_EQ(assemblyManager->DeleteAssemblyElement(view), S_OK) << id;
      deleted.insert(id);
      order.push_back(id);
    }
    ASSERT_EQ(manager->DeleteAggregate(aggregate), S_OK) << a;
    deleted.insert("n" + std::to_string(a));
    order.push_back("n" + std::to_string(a));
  }
  ASSERT_GT(order.size(), 300u);
  EXPECT_EQ(M().Deletions(), order);

  std::vector<std::string> backwards(ids.rbegin(), ids.rend());
  std::vector<std::string> shuffled = ids;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(20270102));
  // Ids that never named an object, some one character off a deleted one.
  const std::vector<std::string> strangers = {"n0e", "n3e00", "n", "", "N0e0", "n9999", "n0e0 "};
  for (const auto& [name, asked] :
       {std::pair{"in order", ids}, std::pair{"backwards", backwards}, std::pair{"at random", shuffled}}) {
    SCOPED_TRACE(name);
    for (const std::string& id : asked) {
      ASSERT_EQ(M().IsDeleted(id), deleted.count(id) == 1) << id;
      ASSERT_EQ(M().Find(id) == nullptr, deleted.count(id) == 1) << id;
    }
    for (const std::string& id : strangers) EXPECT_FALSE(M().IsDeleted(id)) << id;
  }
}

// The table of deleted ids keeps 32 bits of each id's hash beside its place: an id is deleted only when
// its text is the deleted one's, not when the bits agree. The tag is worked out here as the table works
// it out (the id's std::hash folded to 32 bits); two ids that share it are found by trying names. The one
// asked about names no object: a live object's id is told apart before the table is asked.
TEST_F(ModelManagerTest, AnIdWhoseHashBitsADeletedOnesShareIsNotDeleted) {
  const auto tag = [](const std::string& id) {
    const std::uint64_t hash = std::hash<std::string_view>()(id);
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
  };
  std::unordered_map<std::uint32_t, std::string> seen;
  std::string deletedId, strangerId;
  for (int n = 0; n < 4'000'000 && strangerId.empty(); ++n) {
    std::string id = "t" + std::to_string(n);
    const auto [at, added] = seen.emplace(tag(id), id);
    if (!added) {
      deletedId = at->second;
      strangerId = std::move(id);
    }
  }
  ASSERT_FALSE(strangerId.empty()) << "no two names share their hash bits";
  ASSERT_EQ(tag(deletedId), tag(strangerId));
  seen.clear();

  M().Element(deletedId);
  M().Aggregate("holder").Children({deletedId});
  QELIMAXBase_var holder(M().Find("holder"));
  QELIMSXAssemblyBase_var view(M().Find(deletedId));
  ASSERT_EQ(holder->RemoveChildElement(QELIMSXBase_var(M().Find(deletedId))), S_OK);
  ASSERT_EQ(assemblyManager->DeleteAssemblyElement(view), S_OK);
  EXPECT_TRUE(M().IsDeleted(deletedId)) << deletedId;
  EXPECT_FALSE(M().IsDeleted(strangerId)) << strangerId << " shares the hash bits of " << deletedId;
}

}  // namespace
}  // namespace modeltest
