// Annotation attributes: keys, texts, integers, values read by position and removed with the gap closed.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "model_fixture.h"

namespace modeltest {
namespace {

// Works on one annotation, "A", reached two ways: through the access interface under test and
// through the model helpers, which cross-check what the interface did.
class ModelAttributeTest : public ModelTest {
 protected:
  // The list holds four entries with agg2 at positions 2 and 4. The duplicate lets the tests tell
  // removal of the first equal value from removal of all equal ones.
  void SetUp() override {
    ModelTest::SetUp();
    M().Annotation("A", "MCXTPSDimension")
        .Name("Ø12 H7")
        .Int("DimensionType", 5)
        .Ttrs("[agg1, agg2, agg3, agg2]");
    access = M().Find("A");
    ASSERT_TRUE(access);
  }
  void TearDown() override {
    // The handle lets go of the annotation before the base takes the model down.
    access = nullptr;
    ModelTest::TearDown();
  }

  // The key of `name`, checked and given back when the test's scope ends.
  QELISpecAttrKey_var Key(const char* name) {
    QELISpecAttrKey* key = access->LookupKey(name);
    // The handle takes a reference of its own, so the one LookupKey returned has to be released
    // here, or each call would leak one. An unknown name gives an empty handle and nothing to
    // release.
    QELISpecAttrKey_var var(key);
    if (key) key->Release();
    return var;
  }

  QELISpecAttrAccess_var access;
};

TEST_F(ModelAttributeTest, KeysAreNewReferencesAndTellListValuedAttributes) {
  QELISpecAttrKey* key = access->LookupKey("TTRS");
  ASSERT_NE(key, nullptr);
  const unsigned long before = key->GetRefCount();
  QELISpecAttrKey* again = access->LookupKey("TTRS");
  // Both lookups give the same key object and each adds a reference, so each result needs its own
  // Release.
  EXPECT_EQ(again, key);
  EXPECT_EQ(key->GetRefCount(), before + 1);
  EXPECT_EQ(key->GetValueKind(), QELSpecAttrKindList);
  EXPECT_STREQ(key->GetName(), "TTRS");
  again->Release();
  key->Release();
  EXPECT_NE(Key("Name")->GetValueKind(), QELSpecAttrKindList);
  // A was given no such attribute: a missing name and a null name both give null instead of an
  // error.
  EXPECT_EQ(access->LookupKey("ToleranceType"), nullptr);
  EXPECT_EQ(access->LookupKey(nullptr), nullptr);
}

TEST_F(ModelAttributeTest, TextsAndIntegersReadBackAsWritten) {
  EXPECT_EQ(access->ReadString(Key("Name"), 0), QELUnicodeString("Ø12 H7"));
  // Single texts and integers are addressed with position 0 here, while list items count from 1.
  EXPECT_EQ(access->ReadInteger(Key("DimensionType"), 0), 5);
  EXPECT_EQ(access->WriteString(Key("Name"), QELUnicodeString("⌀ ±0.05"), 0), S_OK);
  EXPECT_EQ(M().AttrString("A", "Name"), "⌀ ±0.05");
  // Wrong types and a null key read as empty and refuse to be written.
  EXPECT_EQ(access->ReadInteger(Key("Name"), 0), 0);
  EXPECT_EQ(access->ReadString(Key("DimensionType"), 0).GetLengthInChar(), 0);
  // Failing result codes are negative, so the test asks for less than zero and does not depend on
  // a particular code.
  EXPECT_LT(access->WriteString(Key("DimensionType"), QELUnicodeString("x"), 0), 0);
  EXPECT_LT(access->WriteString(nullptr, QELUnicodeString("x"), 0), 0);
  EXPECT_EQ(access->ReadInteger(nullptr, 0), 0);
  // The refused write must leave the old integer in place.
  EXPECT_EQ(M().AttrInt("A", "DimensionType"), 5);
}

TEST_F(ModelAttributeTest, ListItemsAreNewReferencesAndNullPastTheEnd) {
  QELISpecAttrKey_var key = Key("TTRS");
  QELBaseUnknown* aggregate = M().Find("agg1");
  const unsigned long before = aggregate->GetRefCount();
  QELBaseUnknown* value = access->ReadListItem(key, 1);
  EXPECT_EQ(value, aggregate);
  // The extra reference belongs to the caller, which is why the value is released next.
  EXPECT_EQ(aggregate->GetRefCount(), before + 1);
  value->Release();
  EXPECT_EQ(ReadValues(access, key), (std::vector<std::string>{"agg1", "agg2", "agg3", "agg2"}));
  // Valid positions for this list are 1 to 4, so 0 and 5 lie just outside either end. A text
  // attribute has no object to give at position 1.
  EXPECT_EQ(access->ReadListItem(key, 0), nullptr);
  EXPECT_EQ(access->ReadListItem(key, 5), nullptr);
  EXPECT_EQ(access->ReadListItem(Key("Name"), 1), nullptr);
}

struct RemoveCase {
  const char* removed;
  std::vector<std::string> left;
};

// Without this overload GoogleTest would describe a failing case by the raw bytes of the struct.
void PrintTo(const RemoveCase& c, std::ostream* os) {
  *os << "remove " << c.removed;
}

class ModelRemoveListItemTest : public ModelAttributeTest,
                                public ::testing::WithParamInterface<RemoveCase> {};

TEST_P(ModelRemoveListItemTest, TakesTheFirstEqualValueAndClosesTheGap) {
  QELISpecAttrKey_var key = Key("TTRS");
  // Removal goes by value, not position. For agg2 the entry at position 2 goes, agg3 and the
  // second agg2 move up, and [agg1, agg3, agg2] is left.
  EXPECT_EQ(access->RemoveListItem(key, QELBaseUnknown_var(M().Find(GetParam().removed))), S_OK);
  EXPECT_EQ(ReadValues(access, key), GetParam().left);
  EXPECT_EQ(M().AttrValues("A", "TTRS"), GetParam().left);
}

INSTANTIATE_TEST_SUITE_P(Values, ModelRemoveListItemTest,
                         ::testing::Values(RemoveCase{"agg1", {"agg2", "agg3", "agg2"}},
                                           RemoveCase{"agg2", {"agg1", "agg3", "agg2"}},
                                           RemoveCase{"agg3", {"agg1", "agg2", "agg2"}}));

TEST_F(ModelAttributeTest, RemovingEveryValueFromPositionOneEmptiesTheList) {
  QELISpecAttrKey_var key = Key("TTRS");
  int removed = 0;
  // Position 1 is enough because each removal moves the rest up: the loop sees agg1, agg2, agg3,
  // agg2 and then null. A rising index would skip every second value.
  while (QELBaseUnknown* value = access->ReadListItem(key, 1)) {
    EXPECT_EQ(access->RemoveListItem(key, QELBaseUnknown_var(value)), S_OK);
    // The reference from ReadListItem keeps the value alive through its own removal and is given
    // back afterwards.
    value->Release();
    ++removed;
  }
  EXPECT_EQ(removed, 4);
  EXPECT_TRUE(M().AttrValues("A", "TTRS").empty());
}

// An object outside the list, an empty handle and a null key are all refused, and the four entries
// stay.
TEST_F(ModelAttributeTest, RemovingAValueItDoesNotHoldFails) {
  QELISpecAttrKey_var key = Key("TTRS");
  M().Object("o1");
  EXPECT_LT(access->RemoveListItem(key, QELBaseUnknown_var(M().Find("o1"))), 0);
  EXPECT_LT(access->RemoveListItem(key, QELBaseUnknown_var()), 0);
  EXPECT_LT(access->RemoveListItem(nullptr, QELBaseUnknown_var(M().Find("agg1"))), 0);
  EXPECT_EQ(M().AttrValues("A", "TTRS").size(), 4u);
}

TEST_F(ModelAttributeTest, ASingleValuedAttributeIsReadAtPositionOneOnlyAndEmptiedByRemoval) {
  M().Annotation("B", "MCXTPSDatum").Ttrs("agg1");
  QELISpecAttrAccess_var b(M().Find("B"));
  // Key() looks on A, so B's key is fetched by hand and released at the end.
  QELISpecAttrKey* key = b->LookupKey("TTRS");
  ASSERT_NE(key, nullptr);
  EXPECT_NE(key->GetValueKind(), QELSpecAttrKindList);
  EXPECT_EQ(ReadValues(b, key), std::vector<std::string>{"agg1"});
  EXPECT_EQ(b->ReadListItem(key, 2), nullptr);
  EXPECT_EQ(b->RemoveListItem(key, QELBaseUnknown_var(M().Find("agg1"))), S_OK);
  EXPECT_EQ(b->ReadListItem(key, 1), nullptr);
  // The first removal emptied the attribute, so the same value is no longer there to remove.
  EXPECT_LT(b->RemoveListItem(key, QELBaseUnknown_var(M().Find("agg1"))), 0);
  key->Release();
}

TEST_F(ModelAttributeTest, TheAttributeHoldsItsValuesUntilTheyAreRemoved) {
  QELBaseUnknown* aggregate = M().Find("agg3");
  const unsigned long held = aggregate->GetRefCount();
  QELISpecAttrKey_var key = Key("TTRS");
  EXPECT_EQ(access->RemoveListItem(key, QELBaseUnknown_var(aggregate)), S_OK);
  // agg3 is listed once, so one reference goes. The temporary handle ended with its statement and
  // does not affect the count.
  EXPECT_EQ(aggregate->GetRefCount(), held - 1);
}

TEST_F(ModelAttributeTest, AnInjectedFaultFailsTheCallWithItsNullResult) {
  qelhost::InjectFault("QELISpecAttrAccess::LookupKey");
  EXPECT_EQ(access->LookupKey("TTRS"), nullptr);
  // A fault set without a number hits the next call and is then used up, so this lookup works
  // again.
  EXPECT_TRUE(Key("TTRS"));
  // With 2 the first read succeeds and the second fails. The key lookup in between is another
  // operation and does not count.
  qelhost::InjectFault("QELISpecAttrAccess::ReadListItem", 2);
  QELISpecAttrKey_var key = Key("TTRS");
  QELBaseUnknown* first = access->ReadListItem(key, 1);
  EXPECT_NE(first, nullptr);
  if (first) first->Release();
  EXPECT_EQ(access->ReadListItem(key, 1), nullptr);
  qelhost::InjectFault("QELISpecAttrAccess::RemoveListItem");
  EXPECT_LT(access->RemoveListItem(key, QELBaseUnknown_var(M().Find("agg1"))), 0);
  EXPECT_EQ(M().AttrValues("A", "TTRS").size(), 4u);
}

TEST_F(ModelAttributeTest, TheAliasViewExistsOnlyWhenTheAnnotationHasAnAlias) {
  EXPECT_FALSE(QELIAlias_var(M().Find("A")));
  // An empty alias is still an alias: the view exists and returns an empty text, unlike A, which
  // was given none.
  M().Annotation("B", "MCXTPSDatum").Alias("");
  M().Annotation("C", "MCXTPSDatum").Alias("Datum C");
  QELIAlias_var b(M().Find("B"));
  QELIAlias_var c(M().Find("C"));
  ASSERT_TRUE(b);
  ASSERT_TRUE(c);
  EXPECT_EQ(b->GetAliasText().GetLengthInChar(), 0);
  EXPECT_EQ(c->GetAliasText(), QELUnicodeString("Datum C"));
}

// Withholding two views leaves the annotation's other interface reachable, so code under test can
// meet an object that supports just part of what it asks for.
TEST_F(ModelAttributeTest, ViewsCanBeWithheldForFailureCases) {
  M().Annotation("B", "MCXTPSDatum").NoAttributeAccess().NoSpecObject();
  EXPECT_FALSE(QELISpecAttrAccess_var(M().Find("B")));
  EXPECT_FALSE(QELISpecObject_var(M().Find("B")));
  EXPECT_TRUE(QELIWEXMCXTPS_var(M().Find("B")));
}

}  // namespace
}  // namespace modeltest
