// The records of live objects: the order they are listed in whatever order they die, their labels, and
// the telling of a dead address from a live one before and after an address has been asked about.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "QELHostTest.h"
#include "core_test_objects.h"
#include "qelhost/Testing.h"

namespace {

using coretest::Square;
using ::testing::ElementsAreArray;
using ::testing::StartsWith;

class LiveRecordsTest : public qelhost::testing::QELHostTest {
 protected:
  void SetUp() override {
    QELHostTest::SetUp();
    coretest::Deaths().clear();
    for (int index = 0; index < kObjects; ++index) {
      squares.push_back(new Square("s" + std::to_string(index)));
      qelhost::SetLabel(squares.back(), "s" + std::to_string(index));
    }
  }
  void TearDown() override {
    for (Square* square : squares)
      if (square) square->Release();
    squares.clear();
    QELHostTest::TearDown();
  }

  void Destroy(int index) {
    squares[static_cast<std::size_t>(index)]->Release();
    squares[static_cast<std::size_t>(index)] = nullptr;
  }

  // The labels of the live objects, in the order LiveObjects gives them.
  static std::vector<std::string> LiveLabels() {
    std::vector<std::string> labels;
    for (const qelhost::LiveObject& object : qelhost::LiveObjects()) labels.push_back(object.label);
    return labels;
  }

  std::vector<std::string> Survivors() const {
    std::vector<std::string> labels;
    for (std::size_t index = 0; index < squares.size(); ++index)
      if (squares[index]) labels.push_back("s" + std::to_string(index));
    return labels;
  }

  static constexpr int kObjects = 12;
  std::vector<Square*> squares;
};

struct DeathOrder {
  const char* name;
  std::vector<int> order;
};

class LiveRecordsOrderTest : public LiveRecordsTest, public ::testing::WithParamInterface<DeathOrder> {};

TEST_P(LiveRecordsOrderTest, TheSurvivorsAreListedInTheOrderMadeAfterEachDeath) {
  for (int index : GetParam().order) {
    Destroy(index);
    EXPECT_THAT(LiveLabels(), ElementsAreArray(Survivors())) << "after s" << index;
    EXPECT_EQ(qelhost::LiveObjectCount(), Survivors().size());
  }
  // Objects made after the deaths come after the survivors.
  squares.push_back(new Square("late"));
  qelhost::SetLabel(squares.back(), "s" + std::to_string(squares.size() - 1));
  EXPECT_THAT(LiveLabels(), ElementsAreArray(Survivors()));
}

INSTANTIATE_TEST_SUITE_P(Orders, LiveRecordsOrderTest,
                         ::testing::Values(DeathOrder{"OldestFirst", {0, 1, 2, 3}},
                                           DeathOrder{"NewestFirst", {11, 10, 9}},
                                           DeathOrder{"FromTheMiddle", {5, 6, 4, 7}},
                                           DeathOrder{"EveryOne", {3, 0, 11, 6, 1, 10, 2, 9, 4, 8, 5, 7}}),
                         [](const ::testing::TestParamInfo<DeathOrder>& param) {
                           return std::string(param.param.name);
                         });

TEST_F(LiveRecordsTest, ADeadAddressIsUnknownWhetherOrNotALabelWasAskedForBefore) {
  const void* dead = squares[4];
  Destroy(4);
  // The first question about an address after the test state was reset.
  EXPECT_THAT(qelhost::Label(static_cast<const QELBaseUnknown*>(dead)), StartsWith("unknown@"));
  EXPECT_EQ(qelhost::Label(squares[3]), "s3");
  const void* later = squares[7];
  Destroy(7);
  EXPECT_THAT(qelhost::Label(static_cast<const QELBaseUnknown*>(later)), StartsWith("unknown@"));
  // An object made after the addresses were indexed is known too.
  auto* fresh = new Square("fresh");
  EXPECT_THAT(qelhost::Label(fresh), StartsWith("Square@"));
  qelhost::SetLabel(fresh, "fresh");
  EXPECT_EQ(qelhost::Label(fresh), "fresh");
  fresh->Release();
}

TEST_F(LiveRecordsTest, ALabelCanBeChangedOrClearedAndTheDefaultNamesTheClassAndSerial) {
  qelhost::SetLabel(squares[0], "renamed");
  EXPECT_EQ(qelhost::Label(squares[0]), "renamed");
  qelhost::SetLabel(squares[0], "");
  EXPECT_THAT(qelhost::Label(squares[0]), StartsWith("Square@"));
  qelhost::SetLabel(squares[1], "");
  EXPECT_NE(qelhost::Label(squares[0]), qelhost::Label(squares[1]));
  EXPECT_EQ(LiveLabels()[0], "");
}

TEST_F(LiveRecordsTest, AbandonedObjectsDieFromAnyPlaceWithoutBreakingTheList) {
  qelhost::AbandonLiveObjects();
  EXPECT_EQ(qelhost::LiveObjectCount(), 0u);
  auto* counted = new Square("counted");
  qelhost::SetLabel(counted, "counted");
  Destroy(5);
  Destroy(0);
  Destroy(11);
  EXPECT_EQ(qelhost::LiveObjectCount(), 1u);
  EXPECT_THAT(LiveLabels(), ElementsAreArray({"counted"}));
  // The abandoned ones are still alive: their labels are still theirs.
  EXPECT_EQ(qelhost::Label(squares[6]), "s6");
  for (Square*& square : squares) {
    if (square) square->Release();
    square = nullptr;
  }
  EXPECT_THAT(LiveLabels(), ElementsAreArray({"counted"}));
  counted->Release();
  EXPECT_EQ(qelhost::LiveObjectCount(), 0u);
}

}  // namespace
