// The model builder: "TTRS" texts, annotation kinds and late types, ids, and what the model owns.
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "QELMetaClass.h"
#include "model_fixture.h"

namespace modeltest {
namespace {

// "agg[child,child]" for an aggregate (through its QELIMAXBase view), the label for anything else.
std::string Describe(QELBaseUnknown* object) {
  // An object that answers no QELIMAXBase view is a leaf and gives its bare label. An aggregate
  // without children still gets its brackets, so an empty agg3 reads "agg3[]" while an element
  // reads "e1"; the cases below tell the two apart by this.
  QELIMAXBase_var aggregate(object);
  if (!aggregate) return qelhost::Label(object);
  int count = 0;
  aggregate->GetChildCount(&count);
  std::string text = qelhost::Label(object) + "[";
  // Child positions start at 1 and include the count itself. The child pointer is set to null in
  // each round, so a position that yields nothing shows as "null" instead of repeating the child
  // before it.
  for (int position = 1; position <= count; ++position) {
    QELBaseUnknown* child = nullptr;
    aggregate->GetChild(position, &child);
    text += (position > 1 ? "," : "") + (child ? Describe(child) : std::string("null"));
    // GetChild hands over a reference that is given back here, after the recursion has read the
    // child. The recursion has no depth limit and relies on the trees having no cycles, which the
    // builder refuses to make.
    if (child) child->Release();
  }
  return text + "]";
}

struct TtrsCase {
  const char* text;
  // The outer brackets decide this, not the number of values: "[]" is a list with nothing in it,
  // while "agg1" and the empty text are both of kind 1.
  int valueKind;
  const char* structure;  // the values, described and comma separated
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TtrsCase. Without it a failing case would be printed as raw bytes instead of its text.
void PrintTo(const TtrsCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class ModelTtrsTest : public ModelTest, public ::testing::WithParamInterface<TtrsCase> {};

TEST_P(ModelTtrsTest, BuildsTheValuesAndTheirTrees) {
  const TtrsCase& c = GetParam();
  M().Annotation("A", "MCXTPSDatum").Ttrs(c.text);
  QELISpecAttrAccess_var access(M().Find("A"));
  ASSERT_TRUE(access);
  // The key is a reference of the test's own and is released once the values are read. One left
  // over would count as a live object when the accounting is checked.
  QELISpecAttrKey* key = access->LookupKey("TTRS");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->GetValueKind(), c.valueKind);
  std::string structure;
  // Nothing but the first null value ends this loop, so it relies on ReadListItem giving null past
  // the last one. A single value is read the same way: "agg1" answers at position 1 and ends the
  // walk at 2, and the empty text ends it at 1.
  for (int position = 1;; ++position) {
    QELBaseUnknown* value = access->ReadListItem(key, position);
    if (!value) break;
    structure += (position > 1 ? "," : "") + Describe(value);
    value->Release();
  }
  key->Release();
  EXPECT_EQ(structure, c.structure);
}

// A bare name at the top level becomes an aggregate, and a bare new name inside brackets becomes
// an element; brackets, even empty ones, make a nested name an aggregate, as with x. A name met
// again means the same object: in "[a [e1], b [a]]" the second a brings its child along, which
// gives "b[a[e1]]".
INSTANTIATE_TEST_SUITE_P(Texts, ModelTtrsTest,
                         ::testing::Values(TtrsCase{"agg1", 1, "agg1[]"},
                                           TtrsCase{"agg1 [e1, e2]", 1, "agg1[e1,e2]"},
                                           TtrsCase{"[agg1 [e1, agg2 [e2, e3]], agg3]", QELSpecAttrKindList,
                                                    "agg1[e1,agg2[e2,e3]],agg3[]"},
                                           TtrsCase{"[]", QELSpecAttrKindList, ""}, TtrsCase{"", 1, ""},
                                           TtrsCase{"[a [e1], b [a]]", QELSpecAttrKindList, "a[e1],b[a[e1]]"},
                                           TtrsCase{"  [ a[e1] ,b ]  ", QELSpecAttrKindList, "a[e1],b[]"},
                                           TtrsCase{"[a [x []]]", QELSpecAttrKindList, "a[x[]]"}));

struct TtrsErrorCase {
  const char* text;
  const char* message;  // part of the error's text, naming the position
};

void PrintTo(const TtrsErrorCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class ModelTtrsErrorTest : public ModelTest, public ::testing::WithParamInterface<TtrsErrorCase> {};

TEST_P(ModelTtrsErrorTest, NamesTheFaultAndItsPosition) {
  const TtrsErrorCase& c = GetParam();
  // The attribute first gets a value that parses, so that the check at the end can tell an
  // untouched attribute from one that was emptied or half replaced.
  auto& annotation = M().Annotation("A", "MCXTPSDatum").Ttrs("keep");
  try {
    annotation.Ttrs(c.text);
    // Reached only when the text was accepted. FAIL returns from the test, so the check of the
    // kept value is then not made.
    FAIL() << "no error for \"" << c.text << "\"";
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
  }
  // A text that does not parse leaves the attribute as it was.
  EXPECT_EQ(M().AttrValues("A", "TTRS"), std::vector<std::string>{"keep"});
}

// Positions count characters from 0: "[agg1" ends after five characters, so the missing bracket is
// reported at 5. Cycles are found through other aggregates too: in "[a [b [c []]], c [a]]" a holds
// b and b holds c, so the a at position 18 would close the ring. The last two cases check only the
// wording before any position.
INSTANTIATE_TEST_SUITE_P(
    Texts, ModelTtrsErrorTest,
    ::testing::Values(TtrsErrorCase{"[agg1", "expected ',' or ']' at position 5"},
                      TtrsErrorCase{"agg1 [e1,, e2]", "expected an id at position 9"},
                      TtrsErrorCase{"agg1 agg2", "unexpected text at position 5"},
                      TtrsErrorCase{"]", "expected an id at position 0"},
                      TtrsErrorCase{"[agg1 [agg1]]", "\"agg1\" would contain itself at position 7"},
                      TtrsErrorCase{"[a [b [c []]], c [a]]", "\"a\" would contain itself at position 18"},
                      TtrsErrorCase{"[a [e1], e1 [e2]]", "\"e1\" is no aggregate"},
                      TtrsErrorCase{"[a [e1], a [e2]]", "\"a\" already has children"}));

// A text that names an existing id must reuse that object and add only the tree. The joint type,
// the references and the missing assembly view were all set before the text and must still be
// there after it.
TEST_F(ModelTest, DeclaredObjectsKeepTheirSettingsWhenATextNamesThem) {
  M().Aggregate("agg1").Joint(4);
  M().Element("e1").Joint(2).Refs({"g1", "g2"}).NoAssemblyView();
  M().Annotation("A", "MCXTPSDatum").Ttrs("agg1 [e1]");
  QELIMAXBase_var aggregate(M().Find("agg1"));
  // Starts at a value other than the expected 4, so a call that writes nothing is noticed.
  int joint = 0;
  aggregate->GetJointType(&joint);
  EXPECT_EQ(joint, 4);
  EXPECT_EQ(M().ChildrenOf("agg1"), std::vector<std::string>{"e1"});
  EXPECT_EQ(M().ReferencesOf("e1"), (std::vector<std::string>{"g1", "g2"}));
  QELIMSXAssemblyBase_var view(M().Find("e1"));
  EXPECT_FALSE(view);
}

TEST_F(ModelTest, ANewElementPointsAtItsOwnPlaneUntilItIsGivenReferences) {
  M().Annotation("A", "MCXTPSDatum").Ttrs("agg1 [e1]");
  EXPECT_EQ(M().ReferencesOf("e1"), std::vector<std::string>{"e1.geo"});
  // Giving references replaces the default instead of adding to it, and the plane made for the
  // element leaves the model with it: its id can no longer be found.
  M().Element("e1").Refs({"g1"});
  EXPECT_EQ(M().ReferencesOf("e1"), std::vector<std::string>{"g1"});
  EXPECT_EQ(M().Find("e1.geo"), nullptr);
}

TEST_F(ModelTest, RefusesUnknownKindsUsedIdsAndUnknownGeometryKinds) {
  EXPECT_THROW(M().Annotation("A", "MCXTPSBogus"), std::invalid_argument);
  M().Annotation("A", "MCXTPSDatum");
  EXPECT_THROW(M().Annotation("A", "MCXTPSText"), std::invalid_argument);
  // Ids are shared by all kinds of object, so an id taken by an annotation is refused for an
  // aggregate as well.
  EXPECT_THROW(M().Aggregate("A"), std::invalid_argument);
  EXPECT_THROW(M().Geometry("g1").Kinds({"Plane", "Blob"}), std::invalid_argument);
  M().Part("P1");
  // Refused even though a part also answers the product view: what counts is the builder that made
  // the id, not the views of its object.
  EXPECT_THROW(M().Product("P1"), std::invalid_argument);
  EXPECT_THROW(M().Aggregate("x").Children({"x"}), std::invalid_argument);
}

// Each builder's objects: asked for again by id, the same builder and object; asked for as another kind,
// refused; the object a builder made and dropped (an element's own plane) is made anew when asked for.
TEST_F(ModelTest, AnIdAskedForAgainGivesItsBuilderAndAnotherKindIsRefused) {
  // One row for each builder method. The builders have different types, so their addresses are
  // passed as void pointers and are only compared, never used. The lambdas capture nothing, which
  // lets them convert to plain function pointers.
  struct Kind {
    const char* name;
    void* (*builder)(qelhost::Model&, const std::string&);
    QELBaseUnknown* (*object)(qelhost::Model&, const std::string&);
  };
  const Kind kinds[] = {
      {"connection", [](qelhost::Model& m, const std::string& id) -> void* { return &m.Connection(id); },
       [](qelhost::Model& m, const std::string& id) -> QELBaseUnknown* { return m.Connection(id).Get(); }},
      {"aggregate", [](qelhost::Model& m, const std::string& id) -> void* { return &m.Aggregate(id); },
       [](qelhost::Model& m, const std::string& id) -> QELBaseUnknown* { return m.Aggregate(id).Get(); }},
      {"element", [](qelhost::Model& m, const std::string& id) -> void* { return &m.Element(id); },
       [](qelhost::Model& m, const std::string& id) -> QELBaseUnknown* { return m.Element(id).Get(); }},
      {"geometry", [](qelhost::Model& m, const std::string& id) -> void* { return &m.Geometry(id); },
       [](qelhost::Model& m, const std::string& id) -> QELBaseUnknown* { return m.Geometry(id).Get(); }},
      {"product", [](qelhost::Model& m, const std::string& id) -> void* { return &m.Product(id); },
       [](qelhost::Model& m, const std::string& id) -> QELBaseUnknown* { return m.Product(id).Get(); }},
      {"part", [](qelhost::Model& m, const std::string& id) -> void* { return &m.Part(id); },
       [](qelhost::Model& m, const std::string& id) -> QELBaseUnknown* { return m.Part(id).Get(); }},
  };
  M().Reserve(64);
  for (const Kind& made : kinds) {
    // The id carries the kind's name, so the six objects stay side by side in one model and none
    // takes the id of another.
    const std::string id = std::string("x.") + made.name;
    void* builder = made.builder(M(), id);
    QELBaseUnknown* object = made.object(M(), id);
    for (const Kind& asked : kinds) {
      SCOPED_TRACE(std::string(made.name) + " asked for as " + asked.name);
      // Both loops run over the same array by reference, so equal addresses mean the same row. Of
      // the 36 pairs, 6 must give back the builder and object and 30 must throw.
      if (&asked == &made) {
        EXPECT_EQ(asked.builder(M(), id), builder);
        EXPECT_EQ(asked.object(M(), id), object);
      } else {
        EXPECT_THROW(asked.builder(M(), id), std::invalid_argument);  // a part is no product either
      }
    }
    EXPECT_THROW(M().Annotation(id, "MCXTPSDatum"), std::invalid_argument);
    // Checked after all the refused requests, so it also shows that none of them replaced or
    // removed the object.
    EXPECT_EQ(M().Object(id), object);
    EXPECT_EQ(M().Find(id), object);
  }
  M().Element("e1").Refs({"g1"});
  ASSERT_EQ(M().Find("e1.geo"), nullptr);
  QELBaseUnknown* plane = M().Geometry("e1.geo").Get();
  EXPECT_NE(plane, nullptr);
  EXPECT_EQ(M().Find("e1.geo"), plane);
  EXPECT_EQ(M().Geometry("e1.geo").Get(), plane);
}

class ModelKindTest : public ModelTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ModelKindTest, AnAnnotationIsAKindOfItsKindAndOfTheCommonBaseOnly) {
  const std::string& kind = GetParam();
  M().Annotation("A", kind);
  // The type questions are put to the object that GetImpl gives, not to the one Find returns.
  QELBaseUnknown* impl = M().Find("A")->GetImpl(0);
  ASSERT_NE(impl, nullptr);
  EXPECT_STREQ(impl->GetMetaObject()->GetLateTypeName(), kind.c_str());
  EXPECT_NE(impl->IsAKindOf(kind.c_str()), 0);
  EXPECT_NE(impl->IsAKindOf("MCXTPS"), 0);
  // The kinds are siblings: each derives from MCXTPS and from no other entry. MCXTPS itself must
  // therefore stay out of the table, or this loop would fail for every kind.
  for (const std::string& other : qelhost::model::AnnotationKinds()) {
    if (other != kind) {
      EXPECT_EQ(impl->IsAKindOf(other.c_str()), 0) << other;
    }
  }
}

// The table is read when the tests are registered, so a kind added to it gets its own test without
// a change here.
INSTANTIATE_TEST_SUITE_P(TheTable, ModelKindTest, ::testing::ValuesIn(qelhost::model::AnnotationKinds()));

TEST_F(ModelTest, TheKindTableHasItsTwentyFiveKindsInOrder) {
  const auto& kinds = qelhost::model::AnnotationKinds();
  // Has to stop the test when it fails, because the lines after it index into the table.
  ASSERT_EQ(kinds.size(), 25u);
  EXPECT_EQ(kinds.front(), "MCXTPSDatum");
  EXPECT_EQ(kinds[4], "MCXTPSDimension");
  EXPECT_EQ(kinds.back(), "MCXTPSRoughness");
}

TEST_F(ModelTest, ALateTypeIsAKindOfEachOfItsBases) {
  // Late types must be declared before an annotation uses their names, since an unknown kind
  // throws.
  M().LateType("TestDimensionWeld", {"MCXTPSDimension", "MCXTPSWeld"});
  // With no bases given, the type is not even a kind of MCXTPS; that base is reached only through
  // the kinds a late type names.
  M().LateType("TestForeign", {});
  M().Annotation("A", "TestDimensionWeld");
  M().Annotation("B", "TestForeign");
  QELBaseUnknown* a = M().Find("A")->GetImpl(0);
  QELBaseUnknown* b = M().Find("B")->GetImpl(0);
  EXPECT_NE(a->IsAKindOf("TestDimensionWeld"), 0);
  EXPECT_NE(a->IsAKindOf("MCXTPSDimension"), 0);
  EXPECT_NE(a->IsAKindOf("MCXTPSWeld"), 0);
  EXPECT_NE(a->IsAKindOf("MCXTPS"), 0);
  EXPECT_EQ(a->IsAKindOf("MCXTPSDatum"), 0);
  EXPECT_NE(b->IsAKindOf("TestForeign"), 0);
  EXPECT_EQ(b->IsAKindOf("MCXTPS"), 0);
  for (const std::string& kind : qelhost::model::AnnotationKinds()) EXPECT_EQ(b->IsAKindOf(kind.c_str()), 0);
  // A name already in the kind table cannot be declared again, and each base has to be a known
  // type.
  EXPECT_THROW(M().LateType("MCXTPSDatum", {}), std::invalid_argument);
  EXPECT_THROW(M().LateType("TestOther", {"NoSuchKind"}), std::invalid_argument);
}

TEST_F(ModelTest, AnObjectHeldPastTheModelLivesOnAndDiesWithItsLastReference) {
  M().Connection("C1").Products({"Housing"});
  M().Annotation("A", "MCXTPSDatum").Name("A").Ttrs("[agg1 [e1, agg2 [e2]], agg3]");
  QELIWEXMCXTPS_var annotation(M().Find("A"));
  QELISpecAttrAccess_var access(annotation);
  // The model goes while two views still hold the annotation. The values of its attribute must
  // stay readable, so the annotation has to keep them alive without the model.
  model_.reset();
  ASSERT_TRUE(access);
  QELISpecAttrKey* key = access->LookupKey("TTRS");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(ReadValues(access, key), (std::vector<std::string>{"agg1", "agg3"}));
  key->Release();
  // Both views are emptied by hand because their destructors would run only after the count below,
  // which would then still see the annotation and its aggregates.
  access = nullptr;
  annotation = nullptr;
  EXPECT_EQ(qelhost::LiveObjectCount(), 0u) << qelhost::AccountingReport();
}

TEST_F(ModelTest, DestroyingTheModelGivesBackEverything) {
  M().Connection("C1").Products({"Housing", "Shaft"}).ConnectionAggregate("agg3").Other("o1");
  M().Part("HousingPart").In("Housing");
  M().Geometry("g1").Kinds({"Cylinder"}).Alias("Bore").In("HousingPart");
  M().Element("e1").Refs({"g1"});
  M().Annotation("A", "MCXTPSDatum").Name("A").Ttrs("[agg1 [e1, agg2 [e2, e3]], agg3]");
  M().Annotation("B", "MCXTPSDimension").Int("DimensionType", 2).Ttrs("agg1").Alias("B1");
  // Makes sure that many objects exist first; a count of zero after the reset would otherwise
  // prove little.
  EXPECT_GT(qelhost::LiveObjectCount(), 10u);
  model_.reset();
  EXPECT_EQ(qelhost::LiveObjectCount(), 0u) << qelhost::AccountingReport();
}

TEST_F(ModelTest, ObjectsCarryTheirIdsAsLabels) {
  M().Annotation("A", "MCXTPSDatum").Ttrs("agg1 [e1]");
  EXPECT_EQ(qelhost::Label(M().Find("A")), "A");
  EXPECT_EQ(qelhost::Label(M().Find("agg1")), "agg1");
  EXPECT_EQ(qelhost::Label(M().Find("e1")), "e1");
  // Ids come in the order of creation, after the document's own Root. The text makes the
  // aggregate, then its element, then the plane the element points at.
  EXPECT_EQ(M().Ids(), (std::vector<std::string>{"Root", "A", "agg1", "e1", "e1.geo"}));
}

}  // namespace
}  // namespace modeltest
