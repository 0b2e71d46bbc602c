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

}  // namespace
}  // namespace modeltest
