// The kind query over hierarchies of every shape: long chains, wide fans of bases, diamonds and cycles,
// small and large, must answer alike.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "QELHostTest.h"
#include "QELMetaClass.h"

namespace {

QELMetaClass* Retrieve(const std::string& name, QELMetaClass* base = nullptr,
                       const char* lateType = "QELNull") {
  return fct_RetrieveMetaObject(name.c_str(), QELTypeOfClassImplementation, base, lateType, "CoreTests", 8);
}

struct Shape {
  const char* name;
  int size;
};

// Shown in the test's listing instead of the struct's bytes, which hold an address and vary from run to run.
void PrintTo(const Shape& shape, std::ostream* out) {
  *out << shape.name << " (" << shape.size << ")";
}

class MetaClassWalkTest : public qelhost::testing::QELHostTest, public ::testing::WithParamInterface<Shape> {
 protected:
  std::string Name(const std::string& kind, int index) const {
    return "CoreWalk" + std::string(GetParam().name) + kind + std::to_string(index);
  }
};

// leaf -> 1 -> 2 -> ... -> size; the last one with a late type of its own.
TEST_P(MetaClassWalkTest, AChainAnswersForEveryClassAboveAndNoneBelow) {
  const int size = GetParam().size;
  std::vector<QELMetaClass*> chain(static_cast<std::size_t>(size) + 1);
  chain[static_cast<std::size_t>(size)] =
      Retrieve(Name("Chain", size), nullptr, ("CoreWalkLate" + std::string(GetParam().name)).c_str());
  for (int index = size - 1; index >= 0; --index)
    chain[static_cast<std::size_t>(index)] =
        Retrieve(Name("Chain", index), chain[static_cast<std::size_t>(index) + 1]);
  for (int index = 0; index <= size; ++index)
    EXPECT_NE(chain[0]->IsAKindOf(Name("Chain", index).c_str()), 0) << index;
  EXPECT_NE(chain[0]->IsAKindOf(("CoreWalkLate" + std::string(GetParam().name)).c_str()), 0);
  EXPECT_EQ(chain[1]->IsAKindOf(Name("Chain", 0).c_str()), 0);
  EXPECT_EQ(chain[0]->IsAKindOf(Name("Chain", size + 1).c_str()), 0);
}

// A class with `size` bases, each with a base of its own; every second one joined back to the class.
TEST_P(MetaClassWalkTest, AFanOfBasesAnswersForEachAndEndsOnCycles) {
  const int size = GetParam().size;
  QELMetaClass* root = Retrieve(Name("Fan", 0));
  for (int index = 1; index <= size; ++index) {
    QELMetaClass* above = Retrieve(Name("Above", index));
    QELMetaClass* base = Retrieve(Name("Fan", index), above);
    root->AddBaseMetaClass(base);
    if (index % 2 == 0) above->AddBaseMetaClass(root);
  }
  for (int index = 1; index <= size; ++index) {
    EXPECT_NE(root->IsAKindOf(Name("Fan", index).c_str()), 0) << index;
    EXPECT_NE(root->IsAKindOf(Name("Above", index).c_str()), 0) << index;
  }
  EXPECT_EQ(root->IsAKindOf(Name("Fan", size + 1).c_str()), 0);
  // Through the cycle, a base's base is a kind of the root and so of every other base.
  EXPECT_NE(Retrieve(Name("Above", 2))->IsAKindOf(Name("Above", size).c_str()), 0);
  EXPECT_EQ(Retrieve(Name("Above", 1))->IsAKindOf(Name("Fan", 0).c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, MetaClassWalkTest,
                         ::testing::Values(Shape{"Short", 3}, Shape{"AtTheBound", 15}, Shape{"Long", 40}),
                         [](const ::testing::TestParamInfo<Shape>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
