// Smart pointers: the references they hold and give back, casts and the use of a null pointer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>

#include "QELHostTest.h"
#include "core_test_objects.h"
#include "qelhost/Testing.h"

namespace {

using coretest::CoreTestColour;
using coretest::CoreTestColour_var;
using coretest::CoreTestShape;
using coretest::CoreTestShape_var;
using coretest::Deaths;
using coretest::RedTriangle;
using coretest::Square;
using ::testing::ElementsAre;

class CoreSmartPointerTest : public qelhost::testing::QELHostTest {
 protected:
  // Deaths() is one record shared by the tests, so it is emptied here; otherwise the exact lists
  // expected below would include objects from earlier tests.
  void SetUp() override {
    QELHostTest::SetUp();
    Deaths().clear();
  }
};

TEST_F(CoreSmartPointerTest, APointerTakesItsOwnReferenceAndGivesItBack) {
  // A new object starts with one reference, which belongs to the test. It is why the count reads 2
  // while held exists, and why the test calls Release itself at the end.
  auto* square = new Square();
  {
    QELBaseUnknown_var held(square);
    EXPECT_EQ(square->GetRefCount(), 2u);
    EXPECT_EQ(held.GetPointer(), square);
    EXPECT_TRUE(static_cast<bool>(held));
  }
  EXPECT_EQ(square->GetRefCount(), 1u);
  square->Release();
  QELBaseUnknown_var empty(nullptr);
  EXPECT_FALSE(empty);
  EXPECT_TRUE(!empty);
}

TEST_F(CoreSmartPointerTest, CopyMoveAndAssignmentKeepOneReferencePerHolder) {
  auto* first = new Square("first");
  auto* second = new Square("second");
  {
    QELBaseUnknown_var a(first);
    QELBaseUnknown_var b(a);  // copy
    // The three are the test's own reference, a and b.
    EXPECT_EQ(first->GetRefCount(), 3u);
    QELBaseUnknown_var c(std::move(b));  // move: no new reference
    EXPECT_EQ(first->GetRefCount(), 3u);
    EXPECT_FALSE(b);  // NOLINT(bugprone-use-after-move): the moved-from pointer is empty
    b = second;       // from a pointer
    EXPECT_EQ(second->GetRefCount(), 2u);
    a = b;  // copy assignment gives back the old reference
    EXPECT_EQ(first->GetRefCount(), 2u);
    EXPECT_EQ(second->GetRefCount(), 3u);
    // The reference to second passes from a to c, so its count stays 3. Only first changes, from 2
    // to 1, because c lets go of it.
    c = std::move(a);  // move assignment gives back c's old reference
    EXPECT_EQ(first->GetRefCount(), 1u);
    EXPECT_EQ(second->GetRefCount(), 3u);
    EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move)
    c = nullptr;
    EXPECT_EQ(second->GetRefCount(), 2u);
  }
  EXPECT_EQ(first->GetRefCount(), 1u);
  EXPECT_EQ(second->GetRefCount(), 1u);
  first->Release();
  second->Release();
  EXPECT_THAT(Deaths(), ElementsAre("first", "second"));
}

TEST_F(CoreSmartPointerTest, SelfAssignmentKeepsTheOnlyReferenceAlive) {
  QELBaseUnknown* square = new Square();
  QELBaseUnknown_var held(square);
  square->Release();  // the smart pointer now holds the only reference
  QELBaseUnknown_var& alias = held;
  // Releasing the old object before taking the new reference would destroy it here, as this is its
  // only reference. The next assignments repeat this with a plain pointer and a move, and the
  // self-move must leave the pointer filled, since it is used afterwards.
  held = alias;
  EXPECT_TRUE(Deaths().empty());
  held = held.GetPointer();
  EXPECT_TRUE(Deaths().empty());
  held = std::move(alias);
  EXPECT_TRUE(Deaths().empty());
  EXPECT_EQ(held->GetRefCount(), 1u);
  held = nullptr;
  EXPECT_THAT(Deaths(), ElementsAre("square"));
}

TEST_F(CoreSmartPointerTest, ATypedPointerHoldsTheViewOrNullWhenTheObjectLacksIt) {
  auto* triangle = new RedTriangle();
  auto* square = new Square();
  {
    CoreTestColour_var colour(static_cast<QELBaseUnknown*>(triangle));
    ASSERT_NE(colour.GetTyped(), nullptr);
    EXPECT_EQ(colour.GetTyped(), static_cast<CoreTestColour*>(triangle));
    EXPECT_STREQ(colour->Colour(), "red");
    EXPECT_EQ(triangle->GetRefCount(), 2u);

    // Square does not offer the colour view. The pointer ends up empty and the count stays 1, so a
    // failed cast must not keep a reference.
    CoreTestColour_var none(static_cast<QELBaseUnknown*>(square));
    EXPECT_EQ(none.GetTyped(), nullptr);
    EXPECT_EQ(none.GetPointer(), nullptr);
    EXPECT_EQ(square->GetRefCount(), 1u);

    // Recasting to another view of the same object gives back the first view's reference.
    CoreTestShape_var shape(colour);
    EXPECT_EQ(shape->Corners(), 3);
    // The three are the test's own reference, colour and shape; colour keeps its reference when
    // shape is made from it.
    EXPECT_EQ(triangle->GetRefCount(), 3u);
    shape = static_cast<QELBaseUnknown*>(square);
    EXPECT_EQ(shape->Corners(), 4);
    EXPECT_EQ(triangle->GetRefCount(), 2u);
    EXPECT_EQ(square->GetRefCount(), 2u);
    shape = QELBaseUnknown_var();
    EXPECT_EQ(shape.GetTyped(), nullptr);
    EXPECT_EQ(square->GetRefCount(), 1u);
  }
  EXPECT_EQ(triangle->GetRefCount(), 1u);
  triangle->Release();
  square->Release();
}

TEST_F(CoreSmartPointerTest, AFailedQueryLeavesTheTypedPointerEmpty) {
  auto* square = new Square();
  // Square does have the shape view, as the test above relies on, so the empty result comes from
  // the injected fault alone. The unchanged count shows that nothing leaks on this path.
  qelhost::InjectFault("QELBaseUnknown::QueryInterface");
  CoreTestShape_var shape(static_cast<QELBaseUnknown*>(square));
  EXPECT_EQ(shape.GetTyped(), nullptr);
  EXPECT_EQ(square->GetRefCount(), 1u);
  square->Release();
}

TEST_F(CoreSmartPointerTest, UsingANullPointerRaisesTheNullVarError) {
  QELBaseUnknown_var untyped;
  CoreTestShape_var typed;
  EXPECT_THROW(static_cast<void>(untyped->GetRefCount()), QELNullVarError);
  EXPECT_THROW(static_cast<void>(typed->Corners()), QELNullVarError);
  EXPECT_THROW(QELBaseUnknown_var::ThrowErrorNullVar(), QELNullVarError);
  // The three calls are the two uses of the arrow and the direct one, so both the untyped and the
  // typed pointer report through the same function.
  EXPECT_EQ(qelhost::CallCount("QELBaseUnknown_var::ThrowErrorNullVar"), 3);
}

}  // namespace
