// A highlight set under many additions and removals, in the order added and out of it, with paths shown
// more than once: it must show what a plain list would, and give back each reference once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "QELHighlight.h"
#include "QELHostTest.h"
#include "QELPathElement.h"

namespace {

struct Step {
  bool add;
  int path;  // index into the fixture's paths
};

struct Session {
  const char* name;
  std::vector<Step> steps;
};

constexpr int kPaths = 150;

// Every path added once, path `duplicate` added again after all, then removals in `order`.
Session Removals(const char* name, std::vector<int> order, int duplicate = -1) {
  Session session{name, {}};
  for (int path = 0; path < kPaths; ++path) session.steps.push_back({true, path});
  if (duplicate >= 0) session.steps.push_back({true, duplicate});
  for (int path : order) session.steps.push_back({false, path});
  return session;
}

std::vector<int> Range(int from, int to, int step = 1) {
  std::vector<int> values;
  if (step > 0)
    for (int value = from; value < to; value += step) values.push_back(value);
  else
    for (int value = from; value > to; value += step) values.push_back(value);
  return values;
}

std::vector<int> Concat(std::vector<int> first, const std::vector<int>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

class HighlightRemovalTest : public qelhost::testing::QELHostTest,
                             public ::testing::WithParamInterface<Session> {
 protected:
  void SetUp() override {
    QELHostTest::SetUp();
    hso = ::new QELHSO;
    for (int index = 0; index < kPaths; ++index) paths.push_back(::new QELPathElement);
  }
  void TearDown() override {
    hso->Release();
    for (QELPathElement* path : paths) path->Release();
    paths.clear();
    QELHostTest::TearDown();
  }

  // What the set shows, as indexes into `paths`.
  std::vector<int> Shown() const {
    std::vector<int> shown;
    for (int index = 0; index < hso->GetPathCount(); ++index) {
      const auto found = std::find(paths.begin(), paths.end(), hso->GetPath(index));
      shown.push_back(found == paths.end() ? -1 : static_cast<int>(found - paths.begin()));
    }
    return shown;
  }

  QELHSO* hso = nullptr;
  std::vector<QELPathElement*> paths;
};

TEST_P(HighlightRemovalTest, ItShowsWhatAListWouldAndHoldsOneReferencePerShowing) {
  std::vector<int> expected;
  int step = 0;
  for (const Step& action : GetParam().steps) {
    QELPathElement* path = paths[static_cast<std::size_t>(action.path)];
    if (action.add) {
      ASSERT_EQ(hso->AddPath(path), S_OK);
      expected.push_back(action.path);
    } else {
      const auto first = std::find(expected.begin(), expected.end(), action.path);
      const bool shown = first != expected.end();
      EXPECT_EQ(SUCCEEDED(hso->RemovePath(path)), shown) << "removal of " << action.path;
      if (shown) expected.erase(first);
    }
    const long showings = std::count(expected.begin(), expected.end(), action.path);
    EXPECT_EQ(path->GetRefCount(), 1u + static_cast<unsigned long>(showings)) << "path " << action.path;
    ASSERT_EQ(hso->GetPathCount(), static_cast<int>(expected.size()));
    // Reading the paths closes the gaps; looked at now and then so that most removals meet them open.
    if (++step % 53 == 0) {
      ASSERT_EQ(Shown(), expected) << "after step " << step;
    }
  }
  EXPECT_EQ(Shown(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, HighlightRemovalTest,
    ::testing::Values(
        Removals("InTheOrderAdded", Range(0, kPaths)), Removals("Backwards", Range(kPaths - 1, -1, -1)),
        Removals("EveryOtherThenTheRest", Concat(Range(1, kPaths, 2), Range(0, kPaths, 2))),
        Removals("TheShownTwiceGoesFromItsEarliestPlace", Concat({5, 5, 5}, Range(0, kPaths)), 5),
        Removals("MiddleFirstThenFromTheFront", Concat(Range(70, 80), Range(0, kPaths))),
        // The middle one makes the index; the first showing of path 0 then goes from the front.
        Removals("ShownTwiceTakenFromTheFrontOnceIndexed", Concat({70, 0, 0, 0}, Range(0, kPaths)), 0),
        Removals("OneNotShownAmongOthers", Concat(Concat(Range(0, 40), {3, 3}), Range(40, kPaths))),
        Session{"AddedAgainAfterRemovalsOutOfOrder",
                [] {
                  std::vector<Step> steps;
                  for (int path = 0; path < kPaths; ++path) steps.push_back({true, path});
                  for (int path = 120; path > 20; --path) steps.push_back({false, path});
                  for (int path = 60; path < 90; ++path) steps.push_back({true, path});
                  for (int path = 0; path < kPaths; ++path) steps.push_back({false, path});
                  for (int path = 0; path < kPaths; ++path) steps.push_back({false, path});
                  return steps;
                }()}),
    [](const ::testing::TestParamInfo<Session>& param) { return std::string(param.param.name); });

}  // namespace
