// The connection: its content iterator, owners, connection aggregate and products.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "model_fixture.h"

namespace modeltest {
namespace {

class ModelConnectionTest : public ModelTest {
 protected:
  // Declarations alternate on purpose. A and B name no owner and go to the connection declared
  // before them, and asking for C1 again continues the same one, so its content becomes o1, A, o2,
  // B.
  void SetUp() override {
    ModelTest::SetUp();
    M().Connection("C1").Products({"Housing", "Shaft"}).Other("o1");
    M().Annotation("A", "MCXTPSDatum").Ttrs("agg1");
    M().Connection("C1").Other("o2");
    M().Annotation("B", "MCXTPSText");
    connection = M().Find("C1");
    ASSERT_TRUE(connection);
  }
  void TearDown() override {
    // The connection must be let go before the base class tears down, since the model is destroyed
    // and the references are counted there.
    connection = nullptr;
    ModelTest::TearDown();
  }

  // The labels the iterator gives, "fail" for a step that yields nothing.
  std::vector<std::string> Walk() {
    QELIMCXContentIterator* iterator = nullptr;
    connection->GetContentIterator(&iterator, 0, CLSID_QELBaseUnknown);
    std::vector<std::string> labels;
    if (!iterator) return labels;
    int count = 0;
    iterator->GetCount(&count);
    // Runs by the count and not until a step fails, so a failing step in the middle is recorded
    // and the steps after it are still taken.
    for (int step = 1; step <= count; ++step) {
      QELBaseUnknown* object = nullptr;
      if (FAILED(iterator->Next(&object))) {
        labels.push_back("fail");
        continue;
      }
      labels.push_back(qelhost::Label(object));
      // Each successful step hands out a reference of its own, which is given back once the label
      // is read.
      object->Release();
    }
    iterator->Release();
    return labels;
  }

  QELVar<QELIMCXConnection> connection;
};

TEST_F(ModelConnectionTest, TheIteratorGivesEveryObjectInTheOrderDeclared) {
  EXPECT_EQ(Walk(), (std::vector<std::string>{"o1", "A", "o2", "B"}));
  EXPECT_EQ(M().ContentOf("C1"), (std::vector<std::string>{"o1", "A", "o2", "B"}));
}

TEST_F(ModelConnectionTest, ANamedStepCanFailAndTheWalkGoesOnPastIt) {
  // The number picks the call that fails: the second Next. That step still moves on, so A is lost
  // and the third step gives o2, not A again.
  qelhost::InjectFault("QELIMCXContentIterator::Next", 2);
  EXPECT_EQ(Walk(), (std::vector<std::string>{"o1", "fail", "o2", "B"}));
}

TEST_F(ModelConnectionTest, TheIteratorIsASnapshotThatHoldsItsObjects) {
  QELIMCXContentIterator* iterator = nullptr;
  ASSERT_EQ(connection->GetContentIterator(&iterator, 0, CLSID_QELBaseUnknown), S_OK);
  ASSERT_NE(iterator, nullptr);
  QELISpecObject_var owner(M().Find("C1"));
  // A is removed after the iterator was made and before its first step. The old iterator must
  // still give A, while a new walk no longer does.
  EXPECT_EQ(owner->RemoveOwnedObject(QELISpecObject_var(M().Find("A")), 0), S_OK);
  std::vector<std::string> labels;
  QELBaseUnknown* object = nullptr;
  // Here the end is found by the first failing step. The pointer is cleared in each round, so the
  // check after the loop shows that this step wrote nothing into it.
  while (SUCCEEDED(iterator->Next(&object))) {
    labels.push_back(qelhost::Label(object));
    object->Release();
    object = nullptr;
  }
  EXPECT_EQ(object, nullptr);
  iterator->Release();
  EXPECT_EQ(labels, (std::vector<std::string>{"o1", "A", "o2", "B"}));
  EXPECT_EQ(Walk(), (std::vector<std::string>{"o1", "o2", "B"}));
}

TEST_F(ModelConnectionTest, NoIteratorWhenTheCallFails) {
  // Without a number the next call fails. The caller must then see a negative status together with
  // a null iterator.
  qelhost::InjectFault("QELIMCXConnection::GetContentIterator");
  QELIMCXContentIterator* iterator = nullptr;
  EXPECT_LT(connection->GetContentIterator(&iterator, 0, CLSID_QELBaseUnknown), 0);
  EXPECT_EQ(iterator, nullptr);
}

TEST_F(ModelConnectionTest, RemovingAnOwnedAnnotationTakesItOutOnceOnly) {
  QELISpecObject_var annotation(M().Find("A"));
  QELISpecObject* owner = annotation->GetOwner();
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(qelhost::Label(owner), "C1");
  // The annotation view above already holds its reference here and keeps it until the end of the
  // test, so the difference between the two counts is exactly the one reference the owner gives
  // up.
  const unsigned long held = M().Find("A")->GetRefCount();
  EXPECT_EQ(owner->RemoveOwnedObject(annotation, 0), S_OK);
  EXPECT_EQ(M().Find("A")->GetRefCount(), held - 1);
  EXPECT_FALSE(M().IsOwned("A"));
  EXPECT_EQ(annotation->GetOwner(), nullptr);
  // The owner no longer lists the annotation, so a second removal fails, as does the removal of a
  // null object.
  EXPECT_LT(owner->RemoveOwnedObject(annotation, 0), 0);
  EXPECT_LT(owner->RemoveOwnedObject(QELISpecObject_var(), 0), 0);
  owner->Release();
  EXPECT_EQ(Walk(), (std::vector<std::string>{"o1", "o2", "B"}));
}

TEST_F(ModelConnectionTest, AnnotationsBeforeAnyConnectionOrMovedOutBelongToTheDocument) {
  // A second model without any connection: its annotation falls to Root. It is a local, so it is
  // gone before the fixture counts what is left alive.
  qelhost::Model other;
  other.Annotation("D", "MCXTPSDatum");
  EXPECT_EQ(other.ContentOf("Root"), std::vector<std::string>{"D"});
  M().Annotation("E", "MCXTPSDatum").In("Root");
  // Belongs to nothing, not even to the document, and so appears in no content list.
  M().Annotation("F", "MCXTPSDatum").NoOwner();
  EXPECT_EQ(M().ContentOf("Root"), std::vector<std::string>{"E"});
  EXPECT_FALSE(M().IsOwned("F"));
  QELISpecObject_var f(M().Find("F"));
  EXPECT_EQ(f->GetOwner(), nullptr);
}

TEST_F(ModelConnectionTest, TheConnectionAggregateIsANewReferenceOrNull) {
  // A pointer that is not null and is never followed. It shows that the call writes null itself
  // when there is no aggregate, instead of leaving the argument alone.
  QELBaseUnknown* aggregate = reinterpret_cast<QELBaseUnknown*>(1);
  connection->GetConnectionAggregate(&aggregate);
  EXPECT_EQ(aggregate, nullptr);
  M().Connection("C1").ConnectionAggregate("agg1");
  connection->GetConnectionAggregate(&aggregate);
  ASSERT_NE(aggregate, nullptr);
  // Compares the identity of the objects, which holds even where two pointers are different views
  // of one object.
  EXPECT_NE(aggregate->IsEqual(M().Find("agg1")), 0);
  aggregate->Release();
}

// A product structure: Housing > HousingSub > HousingPart, Shaft > ShaftPart, and Outside > OutsidePart.
class ModelProductTest : public ModelConnectionTest {
 protected:
  void SetUp() override {
    ModelConnectionTest::SetUp();
    M().Product("HousingSub").In("Housing");
    M().Part("HousingPart").In("HousingSub");
    M().Part("ShaftPart").In("Shaft");
    M().Part("OutsidePart").In("Outside");
    M().RepOccurrence("rep").In("ShaftPart");
  }

  // Gives an empty view when the assembly view, the products or their product view is missing. The
  // view takes its own reference, so the one from GetProducts is released here.
  QELVar<QELIPrdObject> Products() {
    QELIMCXAssemblyBase_var assembly(connection);
    QELIPLMProducts* products = nullptr;
    if (assembly) assembly->GetProducts(&products);
    QELVar<QELIPrdObject> view(products);
    if (products) products->Release();
    return view;
  }
};

struct FindCase {
  const char* candidate;
  bool found;
};

void PrintTo(const FindCase& c, std::ostream* os) {
  *os << c.candidate;
}

class ModelFindProductTest : public ModelProductTest, public ::testing::WithParamInterface<FindCase> {};

// The status and the pointer have to agree: a product that is found comes with a reference, and
// one that is not found leaves the pointer null. The cast back must match the interface asked for,
// because the result travels as a void pointer.
TEST_P(ModelFindProductTest, FindsExactlyTheProductsOfTheConnectionAndWhatLiesUnderThem) {
  QELVar<QELIPrdObject> products = Products();
  ASSERT_TRUE(products);
  QELVar<QELIPrdObject> candidate(M().Find(GetParam().candidate));
  void* found = nullptr;
  const HRESULT status = products->FindProduct(candidate, &found, IID_QELIPrdObject);
  EXPECT_EQ(SUCCEEDED(status), GetParam().found);
  EXPECT_EQ(found != nullptr, GetParam().found);
  if (found) static_cast<QELIPrdObject*>(found)->Release();
}

// The search covers the whole depth: HousingPart lies in HousingSub, which lies in Housing, one of
// the connection's two products. OutsidePart leads up only to Outside, which the connection does
// not have.
INSTANTIATE_TEST_SUITE_P(Candidates, ModelFindProductTest,
                         ::testing::Values(FindCase{"Housing", true}, FindCase{"Shaft", true},
                                           FindCase{"HousingSub", true}, FindCase{"HousingPart", true},
                                           FindCase{"ShaftPart", true}, FindCase{"Outside", false},
                                           FindCase{"OutsidePart", false}, FindCase{"o1", false}));

TEST_F(ModelProductTest, TheProductsCanBeMissingOrWithoutTheirProductView) {
  M().Connection("C1").ProductsWithoutPrdObject();
  EXPECT_FALSE(Products());
  // Products() comes back empty in the case above and in this one, so GetProducts is asked
  // directly here to show that there is no object at all.
  M().Connection("C1").NoProducts();
  QELIMCXAssemblyBase_var assembly(connection);
  QELIPLMProducts* products = reinterpret_cast<QELIPLMProducts*>(1);
  assembly->GetProducts(&products);
  EXPECT_EQ(products, nullptr);
  M().Connection("C1").NoAssemblyView();
  EXPECT_FALSE(QELIMCXAssemblyBase_var(connection));
}

TEST_F(ModelProductTest, ResolveGivesTheProductItselfOrTheOneItStandsFor) {
  // The product it stands for lies in another branch, so the answer cannot come from its own place
  // in the structure.
  M().Part("Instance").In("Outside").Resolves("ShaftPart");
  struct Case {
    const char* product;
    const char* resolved;
  };
  for (const Case& c : {Case{"HousingPart", "HousingPart"}, Case{"Instance", "ShaftPart"}}) {
    QELVar<QELIPrdObject> product(M().Find(c.product));
    void* resolved = nullptr;
    EXPECT_EQ(product->ResolveProduct(&resolved, IID_QELIPrdObject), S_OK);
    ASSERT_NE(resolved, nullptr);
    auto* view = static_cast<QELIPrdObject*>(resolved);
    EXPECT_EQ(qelhost::Label(view), c.resolved);
    view->Release();
  }
}

TEST_F(ModelProductTest, PartsAndRepresentationOccurrencesAnswerTheirViews) {
  EXPECT_TRUE(QELIPrtPart_var(M().Find("HousingPart")));
  EXPECT_TRUE(QELIPrdObject_var(M().Find("HousingPart")));
  EXPECT_FALSE(QELIPrtPart_var(M().Find("Housing")));
  EXPECT_TRUE(QELVar<QELIPLMNavRepOccurrence>(M().Find("rep")));
  EXPECT_FALSE(QELIPrdObject_var(M().Find("rep")));
  // Changes an object that already exists: the same occurrence refused this view one line earlier.
  M().RepOccurrence("rep").AlsoPrdObject();
  EXPECT_TRUE(QELIPrdObject_var(M().Find("rep")));
}

}  // namespace
}  // namespace modeltest
