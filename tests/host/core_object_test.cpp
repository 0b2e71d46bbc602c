// Reference counting, accounting of live objects, labels and interface queries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "QELHostTest.h"
#include "core_test_objects.h"
#include "qelhost/Testing.h"

namespace {

using coretest::Deaths;
using coretest::RedTriangle;
using coretest::Square;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Drives test objects through creation, AddRef, interface queries and Release, then compares two
// separate accounts of what happened: the Deaths() list, to which the test objects add their names
// when destroyed, and the live-object records of qelhost, which hold label, class and count.
// Deaths() is shared by all tests, so SetUp empties it after the base fixture has been set up.
// Every query that succeeds adds a reference, which the test must give back before it ends. The
// parameterised query tests use the same fixture.
class CoreObjectTest : public qelhost::testing::QELHostTest {
 protected:
  void SetUp() override {
    QELHostTest::SetUp();
    Deaths().clear();
  }
};

TEST_F(CoreObjectTest, LastReleaseDeletesAndEarlierOnesDoNot) {
  auto* square = new Square();
  EXPECT_EQ(square->GetRefCount(), 1u);
  EXPECT_EQ(qelhost::LiveObjectCount(), 1u);
  // AddRef and Release return the count after the change, so 1 goes to 2, back to 1 and then to 0.
  EXPECT_EQ(square->AddRef(), 2u);
  EXPECT_EQ(square->Release(), 1u);
  // Checked between the two releases, to show that the first did not delete the object.
  EXPECT_TRUE(Deaths().empty());
  EXPECT_EQ(square->Release(), 0u);
  EXPECT_THAT(Deaths(), ElementsAre("square"));
  EXPECT_EQ(qelhost::LiveObjectCount(), 0u);
}

// Releases itself from its own destructor, the way a careless owner of a self-reference would.
class SelfReleasing : public Square {
 public:
  SelfReleasing() : Square("self-releasing") {}
  // This body runs before the destructor of Square, so the base part is still whole when Release
  // is called with the count already at zero.
  ~SelfReleasing() override { Release(); }
};

TEST_F(CoreObjectTest, ReleaseOnAZeroCountIsRecordedNamingTheObjectAndDeletesNothing) {
  auto* object = new SelfReleasing();
  qelhost::SetLabel(object, "careless");
  // The test releases once and the destructor releases again. A single entry in Deaths() shows
  // that the second call did not start another deletion.
  object->Release();
  EXPECT_THAT(Deaths(), ElementsAre("self-releasing"));
  ASSERT_EQ(qelhost::OverReleases().size(), 1u);
  EXPECT_THAT(qelhost::OverReleases()[0], HasSubstr("careless"));
  EXPECT_THAT(qelhost::AccountingReport(), HasSubstr("careless"));
  // The report also carries over-releases, so they have to be cleared before it can be empty. That
  // it is empty then shows that the object was not left behind as a leak.
  qelhost::ClearOverReleases();
  EXPECT_EQ(qelhost::AccountingReport(), "");
}

// Takes and gives back a reference on itself while it is being destroyed.
class SelfReferencing : public Square {
 public:
  SelfReferencing() : Square("self-referencing") {}
  ~SelfReferencing() override { QELBaseUnknown_var self(this); }
};

TEST_F(CoreObjectTest, AReferenceTakenDuringDestructionDoesNotDeleteTwice) {
  auto* object = new SelfReferencing();
  // The count reaches 0 and destruction starts; the _var raises it to 1 and, at its end, lowers it
  // to 0 again. This second arrival at zero must not delete, and as it matches an AddRef it is no
  // over-release either.
  object->Release();
  EXPECT_THAT(Deaths(), ElementsAre("self-referencing"));
  EXPECT_TRUE(qelhost::OverReleases().empty());
  EXPECT_EQ(qelhost::LiveObjectCount(), 0u);
}

TEST_F(CoreObjectTest, AccountingReportNamesEachLeakedObjectWithClassAndCount) {
  auto* leaked = new Square();
  // Left without a label on purpose: the report falls back to the default label, while LiveObjects
  // gives the empty string.
  auto* other = new RedTriangle();
  qelhost::SetLabel(leaked, "leaky square");
  leaked->AddRef();
  const std::string report = qelhost::AccountingReport();
  EXPECT_THAT(report, HasSubstr("leaky square"));
  EXPECT_THAT(report, HasSubstr("coretest::Square"));
  EXPECT_THAT(report, HasSubstr("reference count 2"));
  EXPECT_THAT(report, HasSubstr(qelhost::Label(other)));
  EXPECT_THAT(report, HasSubstr("coretest::RedTriangle"));

  const std::vector<qelhost::LiveObject> live = qelhost::LiveObjects();
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(live[0].object, leaked);  // in the order of creation
  // The class name here is the C++ type with its namespace. It does not come from IsA, which
  // answers "QELBaseUnknown" for a Square.
  EXPECT_EQ(live[0].className, "coretest::Square");
  EXPECT_EQ(live[0].label, "leaky square");
  EXPECT_EQ(live[0].refCount, 2u);
  EXPECT_EQ(live[1].className, "coretest::RedTriangle");
  EXPECT_EQ(live[1].label, "");

  // Two releases, one for the reference from creation and one for the AddRef above.
  leaked->Release();
  leaked->Release();
  other->Release();
  EXPECT_EQ(qelhost::AccountingReport(), "");
}

TEST_F(CoreObjectTest, DefaultLabelsNameTheClassAndDifferPerObject) {
  auto* first = new Square();
  auto* second = new Square();
  // The default label has the class name without its namespace; what follows the @ sign must tell
  // two objects of one class apart.
  EXPECT_THAT(qelhost::Label(first), StartsWith("Square@"));
  EXPECT_THAT(qelhost::Label(second), StartsWith("Square@"));
  EXPECT_NE(qelhost::Label(first), qelhost::Label(second));
  EXPECT_EQ(qelhost::Label(nullptr), "null");
  first->Release();
  second->Release();
}

TEST_F(CoreObjectTest, ALabelDiesWithItsObjectEvenWhenTheStorageIsReused) {
  // Both objects are built at the same address, so a label kept by address beyond the death of the
  // first would turn up on the second.
  alignas(Square) unsigned char storage[sizeof(Square)];
  auto* first = ::new (storage) Square();
  qelhost::SetLabel(first, "first tenant");
  // The destructor is called directly because the storage is a local array: a last Release would
  // try to delete it.
  first->~Square();
  auto* second = ::new (storage) Square();
  EXPECT_NE(qelhost::Label(second), "first tenant");
  EXPECT_THAT(qelhost::Label(second), StartsWith("Square@"));
  second->~Square();
  // No delete took place, so it is construction and destruction of the object that keep the live
  // count.
  EXPECT_EQ(qelhost::LiveObjectCount(), 0u);
}

TEST_F(CoreObjectTest, AbandonedObjectsAreNoLongerCountedAndMayStillDie) {
  auto* abandoned = new Square("abandoned");
  qelhost::AbandonLiveObjects();
  EXPECT_EQ(qelhost::LiveObjectCount(), 0u);
  EXPECT_EQ(qelhost::AccountingReport(), "");
  auto* counted = new Square("counted");
  EXPECT_EQ(qelhost::LiveObjectCount(), 1u);
  abandoned->Release();
  // The death of the abandoned object must not be taken off a count it no longer belongs to:
  // "counted" is still the one live object.
  EXPECT_EQ(qelhost::LiveObjectCount(), 1u);
  counted->Release();
  EXPECT_EQ(qelhost::LiveObjectCount(), 0u);
  EXPECT_THAT(Deaths(), ElementsAre("abandoned", "counted"));
}

TEST_F(CoreObjectTest, ACopyHasItsOwnCountAndIsAccountedOnItsOwn) {
  auto* original = new Square("original");
  // Raises the original to 2, so that a copied count would differ from the 1 expected of the copy.
  original->AddRef();
  auto* copy = new Square(*original);
  EXPECT_EQ(copy->GetRefCount(), 1u);
  EXPECT_EQ(qelhost::LiveObjectCount(), 2u);
  EXPECT_NE(qelhost::Label(copy), qelhost::Label(original));
  *copy = *original;  // assignment keeps the copy's own count
  EXPECT_EQ(copy->GetRefCount(), 1u);
  copy->Release();
  // Releasing the copy leaves the original's two references alone, so two more releases are
  // needed.
  EXPECT_EQ(original->GetRefCount(), 2u);
  original->Release();
  original->Release();
  EXPECT_EQ(Deaths().size(), 2u);
}

TEST_F(CoreObjectTest, AHundredThousandObjectsAreCountedAndAllGoBack) {
  constexpr int kCount = 100000;
  std::vector<Square*> squares;
  squares.reserve(kCount);
  for (int i = 0; i < kCount; ++i) squares.push_back(::new Square(""));
  EXPECT_EQ(qelhost::LiveObjectCount(), static_cast<std::size_t>(kCount));
  // Released in the order made, so each death takes away the oldest record still held.
  for (Square* square : squares) square->Release();
  EXPECT_EQ(qelhost::LiveObjectCount(), 0u);
  EXPECT_EQ(Deaths().size(), static_cast<std::size_t>(kCount));
}

// ---- Interface queries ------------------------------------------------------------------------------

struct QueryCase {
  const char* name;
  IID iid;
  // Whether the triangle answers. The square answers the same, except for the colour interface,
  // which the test works out for itself.
  bool found;
};
// Names the case in test output.
void PrintTo(const QueryCase& c, std::ostream* os) {
  *os << c.name;
}

class CoreQueryTest : public CoreObjectTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(CoreQueryTest, QueryGivesTheViewWithAReferenceOrNothing) {
  const QueryCase& c = GetParam();
  auto* triangle = new RedTriangle();
  auto* square = new Square();
  for (QELBaseUnknown* object :
       {static_cast<QELBaseUnknown*>(triangle), static_cast<QELBaseUnknown*>(square)}) {
    // For the colour identifier this is true for the triangle and false for the square; for
    // "CoreTestMissing" and the null name it is false for both.
    const bool answers = c.found && (object == triangle || !(c.iid == coretest::IID_CoreTestColour));
    // A value that is not null, so that finding null after a refusal proves that the query wrote
    // to the pointer.
    void* view = reinterpret_cast<void*>(0x1);
    const HRESULT status = object->QueryInterface(c.iid, &view);
    if (answers) {
      EXPECT_EQ(status, S_OK);
      ASSERT_NE(view, nullptr);
      // One reference from creation and one from the query.
      EXPECT_EQ(object->GetRefCount(), 2u);
      // Released through the object, because the view is an untyped pointer whose real type
      // changes with the case.
      object->Release();
    } else {
      EXPECT_EQ(status, E_NOINTERFACE);
      EXPECT_EQ(view, nullptr);
      EXPECT_EQ(object->GetRefCount(), 1u);
    }
  }
  triangle->Release();
  square->Release();
}

INSTANTIATE_TEST_SUITE_P(Interfaces, CoreQueryTest,
                         ::testing::Values(QueryCase{"Unknown", IID_IUnknown, true},
                                           QueryCase{"Shape", coretest::IID_CoreTestShape, true},
                                           QueryCase{"Colour", coretest::IID_CoreTestColour, true},
                                           QueryCase{"Missing", IID{"CoreTestMissing"}, false},
                                           QueryCase{"NullName", IID{nullptr}, false}),
                         [](const ::testing::TestParamInfo<QueryCase>& test) {
                           return std::string(test.param.name);
                         });

TEST_F(CoreObjectTest, EachViewIsTheRightSubobjectOfTheOneObject) {
  auto* triangle = new RedTriangle();
  QELBaseUnknown* base = triangle;
  void* unknown = nullptr;
  void* colour = nullptr;
  ASSERT_EQ(base->QueryInterface(IID_IUnknown, &unknown), S_OK);
  ASSERT_EQ(base->QueryInterface(coretest::IID_CoreTestColour, &colour), S_OK);
  EXPECT_EQ(unknown, static_cast<void*>(base));
  // The colour interface is a base subobject of its own; converting the triangle pointer gives the
  // address the query must return.
  EXPECT_EQ(colour, static_cast<void*>(static_cast<coretest::CoreTestColour*>(triangle)));
  // Casting back from void* is valid only because the view points exactly at the colour subobject.
  EXPECT_STREQ(static_cast<coretest::CoreTestColour*>(colour)->Colour(), "red");
  // One from creation and one for each of the two views. The releases below go through both views
  // and the object, and all must lower the same count.
  EXPECT_EQ(triangle->GetRefCount(), 3u);
  static_cast<QELBaseUnknown*>(unknown)->Release();
  static_cast<coretest::CoreTestColour*>(colour)->Release();
  triangle->Release();
  EXPECT_THAT(Deaths(), ElementsAre("triangle"));
}

TEST_F(CoreObjectTest, QueryByNameComparesTheNameNotItsAddress) {
  auto* triangle = new RedTriangle();
  const std::string name = std::string("CoreTest") + "Colour";  // not the literal of the identifier
  void* view = nullptr;
  // The query by name also has to work through a pointer to const.
  ASSERT_EQ(static_cast<const QELBaseUnknown*>(triangle)->QueryInterface(name.c_str(), &view), S_OK);
  EXPECT_EQ(view, static_cast<void*>(static_cast<coretest::CoreTestColour*>(triangle)));
  static_cast<coretest::CoreTestColour*>(view)->Release();

  void* none = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(triangle->QueryInterface("CoreTestMissing", &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  // The cast selects the overload that takes a name; a null name counts as an unknown interface.
  EXPECT_EQ(triangle->QueryInterface(static_cast<const char*>(nullptr), &none), E_NOINTERFACE);
  triangle->Release();
}

TEST_F(CoreObjectTest, QueryWithoutAnOutPointerIsRefused) {
  auto* square = new Square();
  // A missing out pointer has its own status, distinct from E_NOINTERFACE. No reference may be
  // taken, since the caller would get no view through which to give it back.
  EXPECT_EQ(square->QueryInterface(IID_IUnknown, nullptr), E_UNEXPECTED);
  EXPECT_EQ(square->QueryInterface("IUnknown", nullptr), E_UNEXPECTED);
  EXPECT_EQ(square->GetRefCount(), 1u);
  square->Release();
}

TEST_F(CoreObjectTest, AnInjectedFaultFailsOneQueryAndIsJournalled) {
  auto* square = new Square();
  qelhost::SetLabel(square, "the square");
  qelhost::StartJournal();
  // The 2 picks the second query: the first succeeds, the second is refused and the third succeeds
  // again.
  qelhost::InjectFault("QELBaseUnknown::QueryInterface", 2);
  void* view = nullptr;
  EXPECT_EQ(square->QueryInterface(coretest::IID_CoreTestShape, &view), S_OK);
  static_cast<coretest::CoreTestShape*>(view)->Release();
  view = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(square->QueryInterface(coretest::IID_CoreTestShape, &view), E_NOINTERFACE);
  EXPECT_EQ(view, nullptr);
  // The refused query must leave the count as it was after the first view was released.
  EXPECT_EQ(square->GetRefCount(), 1u);
  EXPECT_EQ(square->QueryInterface(coretest::IID_CoreTestShape, &view), S_OK);
  static_cast<coretest::CoreTestShape*>(view)->Release();
  // Three lines for three queries: the refused one is journalled in the same form as the others,
  // under the object's label.
  EXPECT_THAT(qelhost::JournalLines({"QELBaseUnknown::QueryInterface"}),
              ElementsAre("QELBaseUnknown::QueryInterface(the square, CoreTestShape)",
                          "QELBaseUnknown::QueryInterface(the square, CoreTestShape)",
                          "QELBaseUnknown::QueryInterface(the square, CoreTestShape)"));
  square->Release();
}

TEST_F(CoreObjectTest, IsEqualComparesTheObjectsBehindTheViews) {
  auto* triangle = new RedTriangle();
  auto* square = new Square();
  coretest::CoreTestShape* shape = triangle;
  coretest::CoreTestColour* colour = triangle;
  // Makes sure that the two views really have different addresses; otherwise a plain comparison of
  // pointers would pass the checks below.
  EXPECT_NE(static_cast<void*>(shape), static_cast<void*>(colour));
  EXPECT_EQ(shape->IsEqual(colour), 1);
  EXPECT_EQ(colour->IsEqual(shape), 1);
  EXPECT_EQ(shape->IsEqual(square), 0);
  EXPECT_EQ(shape->IsEqual(nullptr), 0);
  // GetImpl leads from an interface view back to the object's QELBaseUnknown part.
  EXPECT_EQ(colour->GetImpl(), static_cast<QELBaseUnknown*>(triangle));
  triangle->Release();
  square->Release();
}

TEST_F(CoreObjectTest, TheBaseClassAnswersItsOwnMetaclass) {
  auto* square = new Square();
  EXPECT_STREQ(square->IsA(), "QELBaseUnknown");
  EXPECT_EQ(square->GetMetaObject(), QELBaseUnknown::MetaObject());
  EXPECT_STREQ(QELBaseUnknown::MetaObject()->GetClassName(), "QELBaseUnknown");
  EXPECT_NE(square->IsAKindOf("QELBaseUnknown"), 0);
  // Square has no metaclass of its own, so its C++ class name is unknown to the kind query.
  EXPECT_EQ(square->IsAKindOf("Square"), 0);
  EXPECT_EQ(square->IsAKindOf(nullptr), 0);
  EXPECT_EQ(square->IsNull(), 0);
  square->Release();
}

TEST_F(CoreObjectTest, AnAllocationFaultGivesNullAndConstructsNothing) {
  qelhost::InjectFault("QELBaseUnknown::operator new");
  // When a non-throwing operator new gives null, the language skips the constructor and the whole
  // expression is null, so nothing is recorded as live.
  Square* refused = new Square();
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(qelhost::LiveObjectCount(), 0u);
  Square* made = new Square();
  ASSERT_NE(made, nullptr);
  // The refused allocation is counted as well as the one that succeeded.
  EXPECT_EQ(qelhost::CallCount("QELBaseUnknown::operator new"), 2);
  made->Release();
  EXPECT_THAT(Deaths(), ElementsAre("square"));
}

}  // namespace
