// Every floor of the benchmarks makes the host calls of its gesture, kinds and counts.
#include <gtest/gtest.h>

#include "QELHostTest.h"
#include "floor_calls.h"

namespace {

class FloorCallsTest : public qelhost::testing::QELHostTest,
                       public ::testing::WithParamInterface<bench::FloorGesture> {};

TEST_P(FloorCallsTest, TheFloorMakesTheCallsOfItsGesture) {
  // A floor that gets a per-element call wrong can still match with 1 element, so 8 are compared
  // as well.
  for (int elements : {1, 8}) {
    SCOPED_TRACE(elements);
    const bench::FloorCalls calls = bench::CompareFloorCalls(GetParam(), 20, elements);
    // After an error the counts below mean nothing, so the test stops here.
    ASSERT_EQ(calls.error, "");
    // Two empty call lists would also show no differences.
    EXPECT_GT(calls.GestureCount(), 0);
    EXPECT_EQ(calls.Differences(), "") << calls.GestureCount() << " calls against " << calls.FloorCount();
  }
}

INSTANTIATE_TEST_SUITE_P(Gestures, FloorCallsTest, ::testing::ValuesIn(bench::FloorGestures()),
                         [](const auto& param) { return std::string(bench::NameOf(param.param)); });

}  // namespace
