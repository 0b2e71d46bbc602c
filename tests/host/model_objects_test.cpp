// What the model's objects keep in their compact form: a geometry's kinds and alias, an element's
// references and their labels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QELGeometryKinds.h"
#include "model_fixture.h"

namespace modeltest {
namespace {

// Whether the geometry answers the interface of each kind of the table, as "Plane Cylinder ...".
std::string KindsAnswered(QELBaseUnknown* geometry) {
  std::string answered;
  for (const std::string& kind : qelhost::model::GeometryKindNames()) {
    const std::string name = "QEL" + kind;
    void* view = nullptr;
    if (SUCCEEDED(geometry->QueryInterface(IID{name.c_str()}, &view)) && view) {
      answered += (answered.empty() ? "" : " ") + kind;
      geometry->Release();
    }
  }
  return answered;
}

struct KindsCase {
  std::vector<std::string> kinds;  // as stated; empty: left as made
  bool stated;
  const char* answered;
};

TEST_F(ModelTest, AGeometryAnswersExactlyTheKindsItWasGiven) {
  const KindsCase cases[] = {
      {{}, false, "Plane"},
      {{}, true, ""},
      {{"Surface"}, true, "Surface"},
      {{"Cylinder"}, true, "Cylinder"},
      {{"Surface", "Plane", "Torus"}, true, "Plane Torus Surface"},
      {{"Circle", "Circle"}, true, "Circle"},
  };
  int n = 0;
  for (const KindsCase& c : cases) {
    const std::string id = "g" + std::to_string(++n);
    auto& geometry = M().Geometry(id);
    if (c.stated) geometry.Kinds(c.kinds);
    EXPECT_EQ(KindsAnswered(M().Find(id)), c.answered) << id;
    const std::string listed = [&] {
      std::string text;
      for (const std::string& kind : geometry.Get()->Kinds()) text += (text.empty() ? "" : " ") + kind;
      return text;
    }();
    EXPECT_EQ(listed, c.answered) << id;
  }
  // Every kind of the table, one geometry each: the last kind too.
  for (const std::string& kind : qelhost::model::GeometryKindNames()) {
    M().Geometry("only" + kind).Kinds({kind});
    EXPECT_EQ(KindsAnswered(M().Find("only" + kind)), kind);
  }
  // A refused list leaves the kinds as they were.
  EXPECT_THROW(M().Geometry("g3").Kinds({"Plane", "Blob"}), std::invalid_argument);
  EXPECT_EQ(KindsAnswered(M().Find("g3")), "Surface");
}

TEST_F(ModelTest, AGeometryAnswersItsAliasOnlyWhenItHasOneEmptyOrNot) {
  M().Geometry("none");
  M().Geometry("empty").Alias("");
  M().Geometry("named").Alias("Face 1").Alias("Bearing bore");
  EXPECT_FALSE(QELIAlias_var(M().Find("none")));
  for (const auto& [id, text] :
       {std::pair<const char*, const char*>{"empty", ""}, {"named", "Bearing bore"}}) {
    QELIAlias_var alias(M().Find(id));
    ASSERT_TRUE(alias) << id;
    EXPECT_EQ(std::string(alias->GetAliasText().Utf8()), text) << id;
  }
}

// A key is made when looked up and handed out again while it is held; once given back, or once it no
// longer names the attribute as it is (set again), the next lookup makes another.
TEST_F(ModelTest, AnAttributeKeyIsTheSameWhileHeldAndAnotherOnceLetGo) {
  M().Annotation("A", "MCXTPSDimension").Name("n").Int("DimensionType", 5).Ttrs("[agg1]");
  QELISpecAttrAccess_var access(M().Find("A"));
  ASSERT_TRUE(access);

  // Given back, then looked up again: a new key, labelled as the first was.
  QELISpecAttrKey* first = access->LookupKey("TTRS");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(qelhost::Label(first), "A.TTRS");
  first->Release();
  const std::size_t live = qelhost::LiveObjectCount();
  QELISpecAttrKey* second = access->LookupKey("TTRS");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(qelhost::LiveObjectCount(), live + 1);
  EXPECT_EQ(second->GetRefCount(), 1u);
  EXPECT_EQ(qelhost::Label(second), "A.TTRS");
  EXPECT_EQ(second->GetValueKind(), QELSpecAttrKindList);

  // Set again as another type: the held key keeps what it named, the next lookup names the new one.
  M().Annotation("B", "MCXTPSDatum").Ttrs("agg2");
  QELISpecAttrAccess_var other(M().Find("B"));
  QELISpecAttrKey* single = other->LookupKey("TTRS");
  ASSERT_NE(single, nullptr);
  M().Get<qelhost::model::Annotation>("B")->SetAttribute("TTRS", qelhost::model::AttributeType::List);
  QELISpecAttrKey* list = other->LookupKey("TTRS");
  ASSERT_NE(list, nullptr);
  EXPECT_NE(list, single);
  EXPECT_NE(single->GetValueKind(), QELSpecAttrKindList);
  EXPECT_EQ(list->GetValueKind(), QELSpecAttrKindList);
  single->Release();
  list->Release();
  second->Release();
}

// Whatever happens to the attribute (removed, the annotation gone), a held key still answers its name.
TEST_F(ModelTest, AnAttributeKeyOutlivesItsAttributeAndItsAnnotation) {
  M().Annotation("A", "MCXTPSDimension").Name("n").Int("DimensionType", 5);
  QELISpecAttrAccess_var access(M().Find("A"));
  QELISpecAttrKey* name = access->LookupKey("Name");
  QELISpecAttrKey* type = access->LookupKey("DimensionType");
  ASSERT_NE(name, nullptr);
  ASSERT_NE(type, nullptr);
  M().Get<qelhost::model::Annotation>("A")->RemoveAttribute("Name");
  EXPECT_EQ(access->LookupKey("Name"), nullptr);
  EXPECT_STREQ(name->GetName(), "Name");
  access = nullptr;
  model_.reset();  // the annotation goes with the model
  EXPECT_STREQ(name->GetName(), "Name");
  EXPECT_STREQ(type->GetName(), "DimensionType");
  name->Release();
  type->Release();
}

// The element's reference at `position` (from 1), a new reference or null.
QELIGeometricReference* ReferenceAt(qelhost::Model& model, const std::string& element, int position) {
  QELIMSXAssemblyBase_var assembly(model.Find(element));
  QELIGeometricReference* reference = nullptr;
  if (assembly) assembly->GetElement(position, &reference);
  return reference;
}

std::string GeometryOf(QELIGeometricReference* reference) {
  QELBaseUnknown_var geometry;
  reference->GetGeometry(geometry);
  return qelhost::Label(geometry.GetPointer());
}

// A reference object is made when asked for and handed out again while it is held; given back, the next
// request makes another, labelled the same (a geometry named again counts its repeats in the label).
TEST_F(ModelTest, AnElementHandsOutTheSameReferenceWhileItIsHeld) {
  M().Element("e").Refs({"g1", "g2", "g1"});
  const char* labels[] = {"e:g1", "e:g2", "e:g1#2"};
  for (int position = 1; position <= 3; ++position) {
    QELIGeometricReference* first = ReferenceAt(M(), "e", position);
    ASSERT_NE(first, nullptr);
    QELIGeometricReference* again = ReferenceAt(M(), "e", position);
    EXPECT_EQ(again, first);
    EXPECT_EQ(first->GetRefCount(), 2u);
    EXPECT_EQ(qelhost::Label(first), labels[position - 1]);
    again->Release();
    first->Release();
    const std::size_t live = qelhost::LiveObjectCount();
    QELIGeometricReference* later = ReferenceAt(M(), "e", position);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(qelhost::LiveObjectCount(), live + 1);
    EXPECT_EQ(later->GetRefCount(), 1u);
    EXPECT_EQ(qelhost::Label(later), labels[position - 1]);
    later->Release();
  }
  EXPECT_EQ(ReferenceAt(M(), "e", 4), nullptr);
  EXPECT_EQ(ReferenceAt(M(), "e", 0), nullptr);
}

// A held reference keeps its geometry whatever the element does: references removed before it (it moves
// down with its place), its own removed, the list replaced, the element gone.
TEST_F(ModelTest, AHeldReferenceKeepsItsGeometryWhateverItsElementDoes) {
  M().Element("e").Refs({"g1", "g2", "g1", "g3"});
  QELIMSXAssemblyBase_var assembly(M().Find("e"));
  QELIGeometricReference* second = ReferenceAt(M(), "e", 2);
  QELIGeometricReference* third = ReferenceAt(M(), "e", 3);
  QELIGeometricReference* fourth = ReferenceAt(M(), "e", 4);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(third, nullptr);
  ASSERT_NE(fourth, nullptr);

  // One removed before them: they move down with their places, and one given back there frees only its
  // own place.
  EXPECT_EQ(assembly->RemoveElement(1), S_OK);
  second->Release();
  QELIGeometricReference* moved = ReferenceAt(M(), "e", 2);
  EXPECT_EQ(moved, third);
  moved->Release();
  EXPECT_EQ(qelhost::Label(third), "e:g1#2");
  QELIGeometricReference* first = ReferenceAt(M(), "e", 1);
  EXPECT_EQ(qelhost::Label(first), "e:g2");
  first->Release();

  // Its own place removed: the next at that place is the reference of the geometry now there.
  EXPECT_EQ(assembly->RemoveElement(2), S_OK);
  EXPECT_EQ(GeometryOf(third), "g1");
  QELIGeometricReference* there = ReferenceAt(M(), "e", 2);
  EXPECT_EQ(there, fourth);
  there->Release();
  third->Release();
  there = ReferenceAt(M(), "e", 2);
  EXPECT_EQ(there, fourth);
  there->Release();

  // Replaced: the held one still points where it did; the element's new list is asked for anew.
  M().Element("e").Refs({"g5"});
  EXPECT_EQ(GeometryOf(fourth), "g3");
  QELIGeometricReference* fresh = ReferenceAt(M(), "e", 1);
  EXPECT_NE(fresh, fourth);
  EXPECT_EQ(GeometryOf(fresh), "g5");
  EXPECT_EQ(ReferenceAt(M(), "e", 2), nullptr);

  // The element and its model gone: the held ones still answer, and go with their last reference.
  assembly = nullptr;
  model_.reset();
  EXPECT_EQ(GeometryOf(fresh), "g5");
  EXPECT_EQ(GeometryOf(fourth), "g3");
  fresh->Release();
  fourth->Release();
}

// The index of ids through growth and removals: every live object is found by its id, and none that
// went. In several rounds, elements' own planes go as the elements are given other geometry and a
// manager deletes most aggregates, so that the index grows past emptied entries and is made again when
// more than half the registry is empty.
TEST_F(ModelTest, EveryLiveIdIsFoundAndNoneThatWentThroughGrowthAndRemovals) {
  std::vector<std::string> live{"Root"};
  std::vector<std::string> gone;
  QELIMCXManager* manager = ::new qelhost::model::MCXManager;
  int next = 0;
  for (int round = 0; round < 4; ++round) {
    const std::string shared = "shared" + std::to_string(round);
    live.push_back(shared);
    for (int i = 0; i < 500; ++i, ++next) {
      const std::string id = "e" + std::to_string(next);
      M().Element(id);
      live.push_back(id);
      if (next % 3 == 0) {
        live.push_back(id + ".geo");
      } else {
        M().Element(id).Refs({shared});  // its plane goes
        gone.push_back(id + ".geo");
      }
      const std::string aggregate = "agg" + std::to_string(next);
      M().Aggregate(aggregate);
      if (next % 10 == 0) {
        live.push_back(aggregate);
      } else {
        QELIMAXBase_var view(M().Find(aggregate));
        ASSERT_EQ(manager->DeleteAggregate(view), S_OK) << aggregate;
        gone.push_back(aggregate);
      }
    }
  }
  manager->Release();
  for (const std::string& id : live) {
    QELBaseUnknown* object = M().Find(id);
    ASSERT_NE(object, nullptr) << id;
    EXPECT_EQ(qelhost::Label(object), id);
  }
  for (const std::string& id : gone) EXPECT_EQ(M().Find(id), nullptr) << id;
  EXPECT_EQ(M().Ids().size(), live.size());
  // A plane that went names a new object again.
  QELBaseUnknown* again = M().Geometry(gone.front()).Get();
  EXPECT_EQ(M().Find(gone.front()), again);
}

}  // namespace
}  // namespace modeltest
