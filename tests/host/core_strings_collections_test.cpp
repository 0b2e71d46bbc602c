// Strings and host lists.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "QELCollections.h"
#include "QELHostTest.h"
#include "QELString.h"
#include "core_test_objects.h"

namespace {

using coretest::Deaths;
using coretest::Square;
using ::testing::ElementsAre;

class CoreStringTest : public qelhost::testing::QELHostTest {};

TEST_F(CoreStringTest, NarrowAndUnicodeStringsTakeNullAsEmpty) {
  QELString narrow(nullptr);
  EXPECT_STREQ(narrow.CastToCharPtr(), "");
  narrow = "Ø12";
  // The length is in bytes: Ø takes two in UTF-8 and the digits one each, giving 4.
  EXPECT_EQ(narrow.GetLengthInByte(), 4);
  EXPECT_TRUE(narrow == "Ø12");
  narrow = nullptr;
  EXPECT_TRUE(narrow == "");
  QELUnicodeString wide(nullptr);
  EXPECT_EQ(wide.GetLengthInChar(), 0);
  wide = "abc";
  EXPECT_TRUE(wide == "abc");
  wide = nullptr;
  // The cast makes the argument a null C string; compared with an empty string it counts as equal.
  EXPECT_TRUE(wide == static_cast<const char*>(nullptr));
}

// The text is handed over through c_str(), so a zero byte inside it would cut it short.
struct LengthCase {
  const char* name;
  std::string utf8;
  int characters;
};
// Names the case in test output.
void PrintTo(const LengthCase& c, std::ostream* os) {
  *os << c.name;
}

class CoreUtf8LengthTest : public CoreStringTest, public ::testing::WithParamInterface<LengthCase> {};

// A whole, valid sequence counts as one character, and every byte outside such a sequence counts
// as one too. In "ab\xE2\x8C" the a and b give two and the two bytes of the cut sequence two more,
// which makes 4.
TEST_P(CoreUtf8LengthTest, CountsCodePointsAndEachStrayByteAsOne) {
  const QELUnicodeString text(GetParam().utf8.c_str());
  EXPECT_EQ(text.GetLengthInChar(), GetParam().characters);
  EXPECT_EQ(text.Utf8(), GetParam().utf8);  // the bytes round-trip unchanged
}

// In BrokenInside the letters A and B are written as \x41 and \x42 because a hex escape takes in
// all hex digits that follow it; "\xE2AB" would be read as one number too large for a char.
INSTANTIATE_TEST_SUITE_P(
    Texts, CoreUtf8LengthTest,
    ::testing::Values(LengthCase{"Empty", "", 0}, LengthCase{"Ascii", "Plane", 5},
                      LengthCase{"Tolerance", "Ø12 H7 ⌀ ±0.05", 14},    // 2-, 3- and 2-byte characters
                      LengthCase{"FourByte", "a\xF0\x9F\x98\x80z", 3},  // U+1F600
                      LengthCase{"LoneContinuation", "a\x80z", 3},
                      LengthCase{"TruncatedAtEnd", "ab\xE2\x8C", 4},  // a cut 3-byte sequence: 2 stray bytes
                      LengthCase{"TruncatedLeadAtEnd", "ab\xF0", 3},  // must not read past the end
                      LengthCase{"BrokenInside", "\xE2\x41\x42", 3},  // lead without its continuation
                      LengthCase{"Overlong", "\xC0\xAF", 2},          // overlong '/' is two stray bytes
                      LengthCase{"Surrogate", "\xED\xA0\x80", 3},     // UTF-16 surrogates are no characters
                      LengthCase{"BeyondUnicode", "\xF4\x90\x80\x80", 4},  // above U+10FFFF
                      LengthCase{"InvalidLead", "\xFF\xFE", 2}),
    [](const ::testing::TestParamInfo<LengthCase>& test) { return std::string(test.param.name); });

// ---- Lists ------------------------------------------------------------------------------------------

class CoreCollectionTest : public qelhost::testing::QELHostTest {
 protected:
  void SetUp() override {
    QELHostTest::SetUp();
    Deaths().clear();
  }
};

TEST_F(CoreCollectionTest, PointerListCountsFromOneAndRemovalMovesLaterEntriesDown) {
  int a = 0, b = 0, c = 0;
  // The constructor argument does not create entries: the first Append still returns position 1.
  QELRawCollPV list(0);
  EXPECT_EQ(list.Append(&a), 1);
  // A null pointer is an entry like any other. It takes position 2 and counts in the size until it
  // is removed.
  EXPECT_EQ(list.Append(nullptr), 2);
  EXPECT_EQ(list.Append(&b), 3);
  EXPECT_EQ(list.Append(&c), 4);
  EXPECT_EQ(list[1], &a);
  EXPECT_EQ(list[2], nullptr);
  list.RemovePosition(2);
  ASSERT_EQ(list.Size(), 3);
  EXPECT_EQ(list[2], &b);
  EXPECT_EQ(list[3], &c);
  list[3] = &a;
  EXPECT_EQ(static_cast<const QELRawCollPV&>(list)[3], &a);
  list.RemoveAll(QELCollec::ReleaseUnusedMemory);
  EXPECT_EQ(list.Size(), 0);
}

// Entries taken from anywhere, many of them: each list reads as a vector that erases, after every step.
TEST_F(CoreCollectionTest, ListsReadInOrderAfterManyRemovalsFromAnywhere) {
  // The test owns one reference to each square from creation to the last line. The smart list adds
  // one per entry.
  constexpr int kEntries = 300;
  std::vector<Square*> squares;
  for (int i = 0; i < kEntries; ++i) squares.push_back(new Square("s" + std::to_string(i)));
  QELRawCollPV pointers(0);
  QELListValQELBaseUnknown_var smart(0);
  std::vector<Square*> expected;
  for (Square* square : squares) {
    pointers.Append(square);
    smart.Append(square);
    expected.push_back(square);
  }
  // Positions in the lists start at 1 and in the vector at 0, hence the minus one. A failed ASSERT
  // leaves only the lambda, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as
  // well.
  const auto check = [&] {
    ASSERT_EQ(pointers.Size(), static_cast<int>(expected.size()));
    ASSERT_EQ(smart.Size(), static_cast<int>(expected.size()));
    for (int position = 1; position <= pointers.Size(); ++position) {
      ASSERT_EQ(pointers[position], expected[static_cast<std::size_t>(position - 1)]) << position;
      ASSERT_EQ(smart[position].GetPointer(), expected[static_cast<std::size_t>(position - 1)]) << position;
    }
  };
  // Every seventh from the bottom up, then the top ones until a third is left, then one at the end.
  for (int position = kEntries - 3; position >= 1; position -= 7) {
    // Positions run 297, 290 and so on down to 3, which is 43 removals and leaves 257 entries.
    // Going from the bottom up keeps the positions still to come unchanged. The square is read
    // before the erase, which would put another entry in its place.
    Square* gone = expected[static_cast<std::size_t>(position - 1)];
    pointers.RemovePosition(position);
    smart.RemovePosition(position);
    expected.erase(expected.begin() + position - 1);
    // The list gave its reference back at once.
    EXPECT_EQ(gone->GetRefCount(), 1u);
    ASSERT_NO_FATAL_FAILURE(check());
  }
  // Takes the first entry until 100 of the 257 are left, so every remaining entry moves down at
  // each step.
  while (expected.size() > kEntries / 3) {
    pointers.RemovePosition(1);
    smart.RemovePosition(1);
    expected.erase(expected.begin());
    ASSERT_NO_FATAL_FAILURE(check());
  }
  pointers.RemovePosition(pointers.Size());
  smart.RemovePosition(smart.Size());
  expected.pop_back();
  ASSERT_NO_FATAL_FAILURE(check());
  // Both squares were taken out by the removals from the top, so neither is in the lists twice
  // after this.
  for (Square* square : {squares[0], squares[1]}) {
    pointers.Append(square);
    smart.Append(square);
    expected.push_back(square);
  }
  ASSERT_NO_FATAL_FAILURE(check());
  // A copy holds the same entries in the same order.
  pointers.RemovePosition(3);
  smart.RemovePosition(3);
  expected.erase(expected.begin() + 2);
  // The copy is taken right after a removal from the middle, when later entries have just changed
  // position, and must follow the order of the entries as they now read.
  const QELRawCollPV copy(pointers);
  ASSERT_EQ(copy.Size(), static_cast<int>(expected.size()));
  for (int position = 1; position <= copy.Size(); ++position)
    EXPECT_EQ(copy[position], expected[static_cast<std::size_t>(position - 1)]) << position;
  smart.RemoveAll(QELCollec::ReleaseUnusedMemory);
  // The plain list and its copy still hold squares at this point, so a count of 1 also shows that
  // those lists take no references.
  for (Square* square : squares) EXPECT_EQ(square->GetRefCount(), 1u);
  for (Square* square : squares) square->Release();
}

TEST_F(CoreCollectionTest, EveryListRefusesAPositionOutsideItsEntries) {
  int value = 0;
  QELRawCollPV pointers(0);
  pointers.Append(&value);
  QELListPtrQELIMSXBase elements(0);
  QELRawCollint integers(0);
  integers.Append(7);
  QELListValQELBaseUnknown_var smart(0);
  // With one entry, 1 is the only valid position, so 0, -1 and 2 lie just outside at both ends;
  // for the empty list of elements no position is valid. The sizes checked after the loop show
  // that a refused removal changes nothing.
  for (int position : {0, -1, 2}) {
    SCOPED_TRACE(position);
    EXPECT_THROW(pointers[position], std::out_of_range);
    EXPECT_THROW(static_cast<const QELRawCollPV&>(pointers)[position], std::out_of_range);
    EXPECT_THROW(pointers.RemovePosition(position), std::out_of_range);
    EXPECT_THROW(elements.At(position), std::out_of_range);
    EXPECT_THROW(integers[position], std::out_of_range);
    EXPECT_THROW(smart[position], std::out_of_range);
    EXPECT_THROW(smart.RemovePosition(position), std::out_of_range);
  }
  EXPECT_EQ(pointers.Size(), 1);
  EXPECT_EQ(integers.Size(), 1);
}

TEST_F(CoreCollectionTest, IntegerListSortsAscending) {
  QELRawCollint list(0);
  // The value 5 comes twice and must still be there twice after sorting.
  for (int value : {5, -2, 9, 5, 0}) list.Append(value);
  list.QuickSort();
  ASSERT_EQ(list.Size(), 5);
  EXPECT_THAT((std::vector<int>{list[1], list[2], list[3], list[4], list[5]}), ElementsAre(-2, 0, 5, 5, 9));
  list.RemoveAll(QELCollec::ReleaseUnusedMemory);
  EXPECT_EQ(list.Size(), 0);
}

TEST_F(CoreCollectionTest, SmartPointerListHoldsOneReferencePerEntryAndGivesThemBack) {
  auto* first = new Square("first");
  auto* second = new Square("second");
  {
    QELListValQELBaseUnknown_var list(0);
    EXPECT_EQ(list.Append(first), 1);
    EXPECT_EQ(list.Append(second), 2);
    EXPECT_EQ(list.Append(first), 3);
    // An empty smart pointer is stored as an entry of its own and gets position 4.
    EXPECT_EQ(list.Append(QELBaseUnknown_var()), 4);
    EXPECT_EQ(first->GetRefCount(), 3u);
    EXPECT_EQ(list[2].GetPointer(), second);
    // The same object is also at position 3. Removing one of the two entries gives back one
    // reference, from 3 to 2, and leaves the other entry in place.
    list.RemovePosition(1);
    EXPECT_EQ(first->GetRefCount(), 2u);
    EXPECT_EQ(list[1].GetPointer(), second);
    list.RemoveAll(QELCollec::ReleaseUnusedMemory);
    EXPECT_EQ(list.Size(), 0);
    EXPECT_EQ(first->GetRefCount(), 1u);
    EXPECT_EQ(second->GetRefCount(), 1u);
    // The list is usable again after RemoveAll. This entry stays in it so that the end of the
    // block has a reference to give back.
    list.Append(second);
  }
  EXPECT_EQ(second->GetRefCount(), 1u);  // the destructor gave it back
  first->Release();
  second->Release();
  EXPECT_THAT(Deaths(), ElementsAre("first", "second"));
}

// An object that, when it dies, empties the list that held it.
class ListClearingSquare : public Square {
 public:
  // The list is not owned and must outlive the object, since the destructor uses it.
  explicit ListClearingSquare(QELListValQELBaseUnknown_var* list) : Square("clearing"), list_(list) {}
  ~ListClearingSquare() override { list_->RemoveAll(QELCollec::ReleaseUnusedMemory); }

 private:
  QELListValQELBaseUnknown_var* list_;
};

TEST_F(CoreCollectionTest, AnObjectThatEmptiesItsListWhileDyingIsSafe) {
  QELListValQELBaseUnknown_var list(0);
  auto* clearing = new ListClearingSquare(&list);
  auto* other = new Square("other");
  list.Append(clearing);
  list.Append(other);
  // The test gives up its own references first, so the list holds the last ones and RemoveAll is
  // what destroys the objects. The destructor of clearing then calls RemoveAll again while the
  // outer call is still running.
  clearing->Release();
  other->Release();
  list.RemoveAll(QELCollec::ReleaseUnusedMemory);
  // Each name appears once, so the nested call must not release an entry that the outer call also
  // releases.
  EXPECT_THAT(Deaths(), ElementsAre("clearing", "other"));
  EXPECT_EQ(list.Size(), 0);
}

}  // namespace
