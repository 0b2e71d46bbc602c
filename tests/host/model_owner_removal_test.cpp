// An owner's content under many removals: order, identity and duplicates survive the slots left empty
// and the closing of the gaps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "model_fixture.h"

namespace modeltest {
namespace {

using ::testing::ElementsAre;

constexpr int kObjects = 300;  // enough for the gaps to be closed several times

std::string ObjectId(int index) {
  return "A" + std::to_string(index);
}

struct RemovalCase {
  const char* name;
  std::function<bool(int)> removed;  // whether object `index` is taken out
  bool backwards;                    // taken out from the last one to the first
};

class OwnerRemovalTest : public ModelTest, public ::testing::WithParamInterface<RemovalCase> {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    M().Connection("C1");
    for (int index = 0; index < kObjects; ++index) M().Annotation(ObjectId(index), "MCXTPSText");
    owner = M().Find("C1");
    ASSERT_TRUE(owner);
  }
  void TearDown() override {
    owner = nullptr;
    ModelTest::TearDown();
  }

  HRESULT Remove(const std::string& id) {
    return owner->RemoveOwnedObject(QELISpecObject_var(M().Find(id)), 0);
  }

  // The labels the content iterator gives.
  std::vector<std::string> Walk() {
    QELVar<QELIMCXConnection> connection(M().Find("C1"));
    QELIMCXContentIterator* iterator = nullptr;
    connection->GetContentIterator(&iterator, 0, CLSID_QELBaseUnknown);
    std::vector<std::string> labels;
    if (!iterator) return labels;
    for (QELBaseUnknown* object = nullptr; SUCCEEDED(iterator->Next(&object)); object = nullptr) {
      labels.push_back(qelhost::Label(object));
      object->Release();
    }
    iterator->Release();
    return labels;
  }

  QELISpecObject_var owner;
};

TEST_P(OwnerRemovalTest, TheOthersKeepTheirOrderAndEveryObjectGoesOnce) {
  const RemovalCase& removal = GetParam();
  std::vector<int> order;
  for (int index = 0; index < kObjects; ++index)
    if (removal.removed(index)) order.push_back(index);
  if (removal.backwards) std::reverse(order.begin(), order.end());

  std::vector<std::string> kept;
  for (int index = 0; index < kObjects; ++index)
    if (!removal.removed(index)) kept.push_back(ObjectId(index));

  for (std::size_t step = 0; step < order.size(); ++step) {
    const std::string id = ObjectId(order[step]);
    const unsigned long held = M().Find(id)->GetRefCount();
    ASSERT_EQ(Remove(id), S_OK) << id;
    EXPECT_EQ(M().Find(id)->GetRefCount(), held - 1) << id;
    // Halfway, the content must already be the kept objects and those not yet taken out, in order.
    if (step == order.size() / 2) {
      std::vector<std::string> expected;
      for (int index = 0; index < kObjects; ++index) {
        const bool gone = std::find(order.begin(), order.begin() + static_cast<long>(step) + 1, index) !=
                          order.begin() + static_cast<long>(step) + 1;
        if (!gone) expected.push_back(ObjectId(index));
      }
      EXPECT_EQ(Walk(), expected);
      EXPECT_EQ(M().ContentOf("C1"), expected);
    }
  }
  for (int index : order) EXPECT_LT(Remove(ObjectId(index)), 0) << "taken out twice: " << index;
  EXPECT_EQ(Walk(), kept);
  EXPECT_EQ(M().ContentOf("C1"), kept);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, OwnerRemovalTest,
    ::testing::Values(RemovalCase{"AllFromTheFront", [](int) { return true; }, false},
                      RemovalCase{"AllFromTheBack", [](int) { return true; }, true},
                      RemovalCase{"EveryOther", [](int index) { return index % 2 == 0; }, false},
                      RemovalCase{"EveryTenthBackwards", [](int index) { return index % 10 == 3; }, true},
                      RemovalCase{"AllButTheLast", [](int index) { return index != kObjects - 1; }, false}),
    [](const ::testing::TestParamInfo<RemovalCase>& param) { return std::string(param.param.name); });

class OwnerDuplicateTest : public ModelTest {};

// An annotation named again as other content of its connection is held twice.
TEST_F(OwnerDuplicateTest, AnObjectHeldTwiceGoesOutOnceAtATimeFromItsEarliestPlace) {
  M().Connection("C1");
  M().Annotation("a", "MCXTPSText");
  M().Annotation("b", "MCXTPSText");
  M().Connection("C1").Other("a").Other("c");
  EXPECT_THAT(M().ContentOf("C1"), ElementsAre("a", "b", "a", "c"));
  QELISpecObject_var owner(M().Find("C1"));
  const QELISpecObject_var a(M().Find("a"));
  EXPECT_EQ(owner->RemoveOwnedObject(a, 0), S_OK);
  EXPECT_THAT(M().ContentOf("C1"), ElementsAre("b", "a", "c"));
  EXPECT_EQ(owner->RemoveOwnedObject(a, 0), S_OK);
  EXPECT_THAT(M().ContentOf("C1"), ElementsAre("b", "c"));
  EXPECT_LT(owner->RemoveOwnedObject(a, 0), 0);
}

// Many objects held twice, taken out once each from the back, then again: each goes from its earliest
// place every time, through the closing of the gaps and the rebuilding of the index.
TEST_F(OwnerDuplicateTest, ManyObjectsHeldTwiceGoFromTheirEarliestPlaceEachTime) {
  M().Connection("C1");
  std::vector<std::string> ids;
  for (int index = 0; index < 200; ++index) {
    ids.push_back("a" + std::to_string(index));
    M().Annotation(ids.back(), "MCXTPSText");
  }
  for (const std::string& id : ids) M().Connection("C1").Other(id);
  QELISpecObject_var owner(M().Find("C1"));
  for (auto id = ids.rbegin(); id != ids.rend(); ++id)
    ASSERT_EQ(owner->RemoveOwnedObject(QELISpecObject_var(M().Find(*id)), 0), S_OK) << *id;
  EXPECT_EQ(M().ContentOf("C1"), ids);
  for (int index = 0; index < 200; index += 2) {
    ASSERT_EQ(owner->RemoveOwnedObject(QELISpecObject_var(M().Find(ids[static_cast<std::size_t>(index)])), 0),
              S_OK);
  }
  std::vector<std::string> odd;
  for (int index = 1; index < 200; index += 2) odd.push_back(ids[static_cast<std::size_t>(index)]);
  EXPECT_EQ(M().ContentOf("C1"), odd);
  EXPECT_LT(owner->RemoveOwnedObject(QELISpecObject_var(M().Find(ids.front())), 0), 0);
}

// Held again after a taking out, the object takes the place freed in the index: the earliest place must
// still be the one that goes.
TEST_F(OwnerDuplicateTest, AnObjectHeldAgainAfterATakingOutStillGoesFromItsEarliestPlace) {
  M().Connection("C1");
  M().Annotation("a", "MCXTPSText");
  M().Annotation("b", "MCXTPSText");
  M().Connection("C1").Other("a").Other("c");
  QELISpecObject_var owner(M().Find("C1"));
  const QELISpecObject_var a(M().Find("a"));
  EXPECT_EQ(owner->RemoveOwnedObject(a, 0), S_OK);
  M().Connection("C1").Other("a");  // now b, a, c, a; not read here, as reading closes the gaps
  EXPECT_EQ(owner->RemoveOwnedObject(a, 0), S_OK);
  EXPECT_THAT(M().ContentOf("C1"), ElementsAre("b", "c", "a"));
}

TEST_F(OwnerDuplicateTest, AnOwnerEmptiedTakesNewContentInOrder) {
  M().Connection("C1");
  auto& a = M().Annotation("a", "MCXTPSText");
  auto& b = M().Annotation("b", "MCXTPSText");
  QELISpecObject_var owner(M().Find("C1"));
  EXPECT_EQ(owner->RemoveOwnedObject(QELISpecObject_var(M().Find("b")), 0), S_OK);
  EXPECT_EQ(owner->RemoveOwnedObject(QELISpecObject_var(M().Find("a")), 0), S_OK);
  EXPECT_TRUE(M().ContentOf("C1").empty());
  b.In("C1");
  a.In("C1");
  EXPECT_THAT(M().ContentOf("C1"), ElementsAre("b", "a"));
  EXPECT_EQ(owner->RemoveOwnedObject(QELISpecObject_var(M().Find("a")), 0), S_OK);
  EXPECT_THAT(M().ContentOf("C1"), ElementsAre("b"));
  EXPECT_TRUE(M().IsOwned("b"));
  EXPECT_FALSE(M().IsOwned("a"));
}

TEST_F(OwnerDuplicateTest, AnAnnotationMovedBetweenOwnersLeavesTheFirstAndCanBeRemovedFromTheSecond) {
  auto& moved = M().Annotation("A", "MCXTPSDatum");  // the document's, as no connection exists yet
  std::vector<std::string> others;
  for (int index = 0; index < 100; ++index) {
    others.push_back("X" + std::to_string(index));
    M().Annotation(others.back(), "MCXTPSText");
  }
  M().Connection("C1");
  moved.In("C1");
  EXPECT_EQ(M().ContentOf("Root"), others);
  EXPECT_THAT(M().ContentOf("C1"), ElementsAre("A"));
  EXPECT_TRUE(M().IsOwned("A"));
  QELISpecObject_var annotation(M().Find("A"));
  QELISpecObject* owner = annotation->GetOwner();
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(qelhost::Label(owner), "C1");
  EXPECT_EQ(owner->RemoveOwnedObject(annotation, 0), S_OK);
  owner->Release();
  EXPECT_FALSE(M().IsOwned("A"));
  EXPECT_EQ(annotation->GetOwner(), nullptr);
}

}  // namespace
}  // namespace modeltest
