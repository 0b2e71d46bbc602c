// Metaclasses, the late-type dictionary and creation of objects through it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QELHostTest.h"
#include "QELMetaClass.h"
#include "core_test_objects.h"
#include "qelhost/Host.h"
#include "qelhost/Testing.h"

namespace {

using coretest::Deaths;
using coretest::RedTriangle;
using coretest::Square;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Checks four things that build on each other: the registry that gives one metaclass per name,
// kind queries that walk the bases and late types, the dictionary filled by QELFillDictionary
// objects, and ToCreateBOA, which turns a creator function into an interface pointer. Metaclasses
// are retrieved base first, because a derived one takes its base as a pointer. The small Make
// functions stand for creators that succeed, lack the interface or give nothing, and the Deaths()
// list, cleared in SetUp, shows which of their objects were destroyed. Registry and dictionary
// totals are compared with a value taken beforehand, not with zero.
QELMetaClass* Retrieve(const char* name, QELMetaClass* base = nullptr, const char* lateType = "QELNull") {
  return fct_RetrieveMetaObject(name, QELTypeOfClassImplementation, base, lateType, "CoreTests", 8);
}

// A square whose class query answers through a metaclass of its own.
class KindedSquare : public Square {
 public:
  // The metaclass is looked up on the first call only and the pointer is kept until the process
  // ends, so it must stay valid beyond the test that first asked for it. The nested retrieval of
  // the base is an argument and so runs first.
  static QELMetaClass* MetaObject() {
    static QELMetaClass* meta =
        Retrieve("CoreTestKindedSquare", Retrieve("CoreTestPolygon"), "CoreTestLateSquare");
    return meta;
  }
  // IsA, IsAKindOf and QELSysDynamicCast follow this override. Without it the class would answer
  // as a plain Square does, through the metaclass of QELBaseUnknown.
  QELMetaClass* GetMetaObject() const override { return MetaObject(); }
};

class CoreMetaClassTest : public qelhost::testing::QELHostTest {
 protected:
  void SetUp() override {
    QELHostTest::SetUp();
    Deaths().clear();
  }
};

TEST_F(CoreMetaClassTest, OneMetaclassPerNameAndEveryRetrievalCounted) {
  const int before = qelhost::RetrieveCount("CoreTestOnce");
  qelhost::StartJournal();
  QELMetaClass* first =
      fct_RetrieveMetaObject("CoreTestOnce", QELTypeOfClassExtension, nullptr, "CoreTestOnceLate", "Fw", 24);
  // Same name, but every other argument differs, so the checks below can tell whose description
  // was kept.
  QELMetaClass* second =
      fct_RetrieveMetaObject("CoreTestOnce", QELTypeOfClassImplementation, nullptr, "Other", "Other", 99);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(qelhost::RetrieveCount("CoreTestOnce"), before + 2);
  // The first retrieval settles the description: size 24 and framework "Fw" stay, while the 99 and
  // "Other" of the second are ignored.
  EXPECT_STREQ(first->GetClassName(), "CoreTestOnce");
  EXPECT_STREQ(first->GetLateTypeName(), "CoreTestOnceLate");
  EXPECT_STREQ(first->GetFrameworkName(), "Fw");
  EXPECT_EQ(first->GetTypeOfClass(), QELTypeOfClassExtension);
  EXPECT_EQ(first->GetObjectSize(), 24u);
  EXPECT_EQ(first->GetBaseMetaClass(), nullptr);
  EXPECT_THAT(qelhost::RetrieveOrder(), Contains("CoreTestOnce"));
  // Read before the two retrievals below, which go through the same function and could add lines
  // of their own.
  EXPECT_EQ(qelhost::JournalLines({"fct_RetrieveMetaObject"}).size(), 2u);
  // A null name gives no metaclass, whereas a null late type is accepted and reads back as
  // "QELNull".
  EXPECT_EQ(fct_RetrieveMetaObject(nullptr, QELTypeOfClassNone, nullptr, nullptr, nullptr, 0), nullptr);
  EXPECT_STREQ(Retrieve("CoreTestNoLate", nullptr, nullptr)->GetLateTypeName(), "QELNull");
}

struct KindCase {
  const char* name;
  bool kind;
};
// Names the case in test output.
void PrintTo(const KindCase& c, std::ostream* os) {
  *os << c.name;
}

class CoreKindTest : public CoreMetaClassTest, public ::testing::WithParamInterface<KindCase> {};

// Chain: Leaf (late type LeafLate) -> Middle (late type QELNull) -> Root (late type RootLate);
// Leaf also has the extra base Side.
TEST_P(CoreKindTest, KindOfOverClassLateTypeAndBases) {
  // Built from the top down, so that each base pointer exists before the class that needs it.
  QELMetaClass* root = Retrieve("CoreTestRoot", nullptr, "CoreTestRootLate");
  QELMetaClass* middle = Retrieve("CoreTestMiddle", root);
  QELMetaClass* leaf = Retrieve("CoreTestLeaf", middle, "CoreTestLeafLate");
  leaf->AddBaseMetaClass(Retrieve("CoreTestSide"));
  EXPECT_EQ(leaf->IsAKindOf(GetParam().name) != 0, GetParam().kind) << GetParam().name;
  // The extra base Side is an addition: it must not replace the base given at retrieval.
  EXPECT_EQ(leaf->GetBaseMetaClass(), middle);
}

// "QELNull" must fail although Middle carries it as its late type, since it means that there is
// none. "CoreTestLea" is a prefix of "CoreTestLeaf" and fails because whole names are compared.
INSTANTIATE_TEST_SUITE_P(Names, CoreKindTest,
                         ::testing::Values(KindCase{"CoreTestLeaf", true}, KindCase{"CoreTestLeafLate", true},
                                           KindCase{"CoreTestMiddle", true}, KindCase{"CoreTestRoot", true},
                                           KindCase{"CoreTestRootLate", true}, KindCase{"CoreTestSide", true},
                                           KindCase{"QELNull", false}, KindCase{"CoreTestLea", false},
                                           KindCase{"", false}, KindCase{"CoreTestUnrelated", false}),
                         [](const ::testing::TestParamInfo<KindCase>& test) {
                           // GoogleTest does not accept an empty test name, so the case with the
                           // empty string is given one.
                           return test.param.name[0] ? std::string(test.param.name) : std::string("Empty");
                         });

TEST_F(CoreMetaClassTest, KindOfEndsOnBasesJoinedIntoACycle) {
  QELMetaClass* a = Retrieve("CoreTestCycleA");
  QELMetaClass* b = Retrieve("CoreTestCycleB");
  a->AddBaseMetaClass(b);
  b->AddBaseMetaClass(a);
  // A class that is its own base is the shortest cycle; together with A -> B -> A the walk can
  // come back to A by two ways.
  a->AddBaseMetaClass(a);
  EXPECT_NE(a->IsAKindOf("CoreTestCycleB"), 0);
  EXPECT_NE(b->IsAKindOf("CoreTestCycleA"), 0);
  // A name that is nowhere in the cycle is the hard case: no match ends the walk early, so it ends
  // only if classes already seen are not followed again.
  EXPECT_EQ(a->IsAKindOf("CoreTestCycleC"), 0);
  EXPECT_EQ(a->IsAKindOf(nullptr), 0);
}

TEST_F(CoreMetaClassTest, ObjectClassQueriesAnswerThroughTheirMetaclass) {
  auto* kinded = new KindedSquare();
  auto* plain = new Square();
  EXPECT_STREQ(kinded->IsA(), "CoreTestKindedSquare");
  EXPECT_NE(kinded->IsAKindOf("CoreTestPolygon"), 0);
  EXPECT_NE(kinded->IsAKindOf("CoreTestLateSquare"), 0);
  EXPECT_EQ(kinded->IsAKindOf("QELBaseUnknown"), 0);  // the metaclass names no such base

  EXPECT_EQ(QELSysDynamicCast(Retrieve("CoreTestPolygon"), kinded), kinded);
  EXPECT_EQ(QELSysDynamicCast(KindedSquare::MetaObject(), kinded), kinded);
  // The plain square answers through the metaclass of QELBaseUnknown, which is not a kind of
  // CoreTestKindedSquare; the next line casts the same object to the class it does answer for.
  EXPECT_EQ(QELSysDynamicCast(KindedSquare::MetaObject(), plain), nullptr);
  EXPECT_EQ(QELSysDynamicCast(QELBaseUnknown::MetaObject(), plain), plain);
  EXPECT_EQ(QELSysDynamicCast(nullptr, kinded), nullptr);
  EXPECT_EQ(QELSysDynamicCast(KindedSquare::MetaObject(), nullptr), nullptr);
  EXPECT_EQ(kinded->GetRefCount(), 1u);  // the cast adds no reference
  kinded->Release();
  plain->Release();
}

TEST_F(CoreMetaClassTest, AMetaclassMadeOutsideTheRegistryOwnsItsDescription) {
  QELMetaClass* base = Retrieve("CoreTestLocalBase");
  // Built directly on the stack with a null late type and framework, which must read back as
  // "QELNull" and an empty string, not as null pointers.
  QELMetaClass local("CoreTestLocal", QELTypeOfClassInterface, base, nullptr, nullptr, 0);
  EXPECT_STREQ(local.GetClassName(), "CoreTestLocal");
  EXPECT_STREQ(local.GetLateTypeName(), "QELNull");
  EXPECT_STREQ(local.GetFrameworkName(), "");
  EXPECT_NE(local.IsAKindOf("CoreTestLocalBase"), 0);
  EXPECT_EQ(qelhost::RetrieveCount("CoreTestLocal"), 0);  // not registered
}

// ---- Dictionary ---------------------------------------------------------------------------------------

IUnknown* NoFactory(QELBaseUnknown*, QELBaseUnknown*) {
  // Serves as an address to register and to compare with the entry found.
  return nullptr;
}

TEST_F(CoreMetaClassTest, DictionaryFindsImplementationsAndLateTypesByInterface) {
  QELMetaClass* impl = Retrieve("CoreTestDictImpl");
  QELMetaClass* iface = Retrieve("CoreTestDictIface");
  {
    // The constructors do the registering, and the entries must remain once these objects are gone
    // at the closing brace.
    QELFillDictionary byFactory(impl, iface, &NoFactory, nullptr, 1);
    // The overload taking names records a late type without a factory. It shows up in
    // LateTypesImplementing and not in FindImplementations, which is why the latter finds one
    // entry below.
    QELFillDictionary byName("CoreTestDictLate", "CoreTestDictIface", nullptr, nullptr);
    QELFillDictionary again(impl, iface, &NoFactory, nullptr, 1);  // a second registration adds nothing
  }
  const std::vector<qelhost::DictionaryEntry> found = qelhost::FindImplementations("CoreTestDictIface");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].implementation, "CoreTestDictImpl");
  EXPECT_EQ(found[0].interfaceName, "CoreTestDictIface");
  EXPECT_EQ(found[0].factory, &NoFactory);
  EXPECT_EQ(found[0].flags, 1);
  EXPECT_THAT(qelhost::LateTypesImplementing("CoreTestDictIface"), ElementsAre("CoreTestDictLate"));
  EXPECT_TRUE(qelhost::FindImplementations("CoreTestDictLate").empty());
  EXPECT_TRUE(qelhost::LateTypesImplementing("CoreTestDictNone").empty());
}

// Each filler lacks one thing: the implementation, the factory, then the late type's name. The
// dictionary must keep its size and one diagnostic must be logged for each, three in all.
TEST_F(CoreMetaClassTest, IncompleteDictionaryEntriesAreRefusedAndLogged) {
  const std::size_t before = qelhost::DictionaryEntries().size();
  { QELFillDictionary noImpl(nullptr, Retrieve("CoreTestDictIface2"), &NoFactory, nullptr, 1); }
  {
    QELFillDictionary noFactory(Retrieve("CoreTestDictImpl2"), Retrieve("CoreTestDictIface2"), nullptr,
                                nullptr, 1);
  }
  { QELFillDictionary noName(nullptr, "CoreTestDictIface2", nullptr, nullptr); }
  EXPECT_EQ(qelhost::DictionaryEntries().size(), before);
  EXPECT_EQ(DiagnosticTexts().size(), 3u);
}

// ---- Creation through the dictionary -----------------------------------------------------------------

QELBaseUnknown* MakeTriangle() {
  return new RedTriangle("created");
}
QELBaseUnknown* MakeSquare() {
  return new Square("created");
}
QELBaseUnknown* MakeNothing() {
  return nullptr;
}

TEST_F(CoreMetaClassTest, CreationHandsOutTheObjectWithOneReference) {
  QELMetaClass* meta = Retrieve("CoreTestCreated");
  IUnknown* created = ToCreateBOA(nullptr, nullptr, meta, coretest::IID_CoreTestColour, &MakeTriangle);
  ASSERT_NE(created, nullptr);
  // A new object already has one reference and a query adds another, so a count of one means that
  // creation kept none for itself.
  EXPECT_EQ(created->GetRefCount(), 1u);
  coretest::CoreTestColour* colour = nullptr;
  ASSERT_EQ(created->QueryInterface(coretest::IID_CoreTestColour, reinterpret_cast<void**>(&colour)), S_OK);
  EXPECT_STREQ(colour->Colour(), "red");
  colour->Release();
  created->Release();
  // The two releases above match the two references the test held; a death here shows that nothing
  // else held the object.
  EXPECT_THAT(Deaths(), ElementsAre("created"));
}

TEST_F(CoreMetaClassTest, CreationGivesNullWhenTheObjectLacksTheInterfaceAndFreesIt) {
  QELMetaClass* meta = Retrieve("CoreTestCreated");
  EXPECT_EQ(ToCreateBOA(nullptr, nullptr, meta, coretest::IID_CoreTestColour, &MakeSquare), nullptr);
  // The test never received a pointer to release, so this death shows that ToCreateBOA gave back
  // the creator's reference itself.
  EXPECT_THAT(Deaths(), ElementsAre("created"));
}

TEST_F(CoreMetaClassTest, CreationGivesNullWhenTheCreatorGivesNothingAndJournalsTheCall) {
  qelhost::StartJournal();
  QELMetaClass* meta = Retrieve("CoreTestCreated");
  EXPECT_EQ(ToCreateBOA(nullptr, nullptr, meta, coretest::IID_CoreTestColour, &MakeNothing), nullptr);
  EXPECT_EQ(ToCreateBOA(nullptr, nullptr, meta, coretest::IID_CoreTestColour, nullptr), nullptr);
  // Both failing calls are journalled, the one with a null creator too, with the metaclass name
  // and the interface name.
  EXPECT_THAT(qelhost::JournalLines({"ToCreateBOA"}),
              ElementsAre("ToCreateBOA(CoreTestCreated, CoreTestColour)",
                          "ToCreateBOA(CoreTestCreated, CoreTestColour)"));
}

TEST_F(CoreMetaClassTest, AnInjectedCreationFaultCreatesNothing) {
  qelhost::InjectFault("ToCreateBOA");
  EXPECT_EQ(
      ToCreateBOA(nullptr, nullptr, Retrieve("CoreTestCreated"), coretest::IID_CoreTestColour, &MakeTriangle),
      nullptr);
  // The two checks complete each other: an object made and destroyed would appear in Deaths(), and
  // one made and kept would be counted as live.
  EXPECT_TRUE(Deaths().empty());
  EXPECT_EQ(qelhost::LiveObjectCount(), 0u);
}

TEST_F(CoreMetaClassTest, AllocationFaultInTheCreatorGivesNull) {
  // The fault strikes inside MakeTriangle, whose new expression then gives null without running
  // the constructor.
  qelhost::InjectFault("QELBaseUnknown::operator new");
  EXPECT_EQ(
      ToCreateBOA(nullptr, nullptr, Retrieve("CoreTestCreated"), coretest::IID_CoreTestColour, &MakeTriangle),
      nullptr);
  // The null must be noticed before any interface query is tried on it.
  EXPECT_THAT(qelhost::FallibleCalls(), Not(Contains("QELBaseUnknown::QueryInterface")));
}

}  // namespace
