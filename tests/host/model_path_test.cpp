// Path elements, the paths the model builds, the editor and its highlight set.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "QELMetaClass.h"
#include "model_fixture.h"

namespace modeltest {
namespace {

// Housing > HousingPart holding geometry g1, referenced by e1; a representation occurrence rep.
class ModelPathTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    M().Connection("C1").Products({"Housing"});
    M().Part("HousingPart").In("Housing");
    M().RepOccurrence("rep").In("HousingPart");
    M().Geometry("g1").Kinds({"Plane"}).In("HousingPart");
    M().Element("e1").Refs({"g1", "loose"});
    M().Annotation("A", "MCXTPSDatum").Ttrs("agg1 [e1]");
  }

  // Plain objects "o0" ... "o<count-1>" of the model, for paths made of them.
  std::vector<std::string> Objects(int count) {
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) ids.push_back("o" + std::to_string(i));
    for (const std::string& id : ids) M().Object(id);
    return ids;
  }
  // The reference counts of the objects of `ids`, in order.
  std::vector<unsigned long> RefCounts(const std::vector<std::string>& ids) {
    std::vector<unsigned long> counts;
    for (const std::string& id : ids) counts.push_back(M().Find(id)->GetRefCount());
    return counts;
  }

  // The labels NextFatherElement gives after InitToLeafElement, until null.
  static std::vector<std::string> WalkUp(QELPathElement& path) {
    std::vector<std::string> labels;
    path.InitToLeafElement();
    while (QELBaseUnknown* item = path.NextFatherElement()) labels.push_back(qelhost::Label(item));
    return labels;
  }
};

TEST_F(ModelPathTest, AWalkGoesFromTheLeafUpToTheRootAndThenGivesNull) {
  QELPathElement* path = M().PickPath("g1", "rep");
  EXPECT_EQ(qelhost::Model::PathText(path), "Root/Housing/HousingPart/rep/g1");
  EXPECT_EQ(WalkUp(*path), (std::vector<std::string>{"g1", "rep", "HousingPart", "Housing", "Root"}));
  EXPECT_EQ(path->NextFatherElement(), nullptr);
  // A new walk starts again at the leaf.
  EXPECT_EQ(WalkUp(*path).size(), 5u);
  path->Release();
}

TEST_F(ModelPathTest, PickPathsEndAtTheLeafGiven) {
  struct Case {
    const char* leaf;
    const char* rep;
    const char* text;
  };
  for (const Case& c : {Case{"HousingPart", "", "Root/Housing/HousingPart"},
                        Case{"HousingPart", "rep", "Root/Housing/HousingPart/rep"},
                        Case{"Housing", "", "Root/Housing"}, Case{"loose", "", "Root/loose"}}) {
    QELPathElement* path = M().PickPath(c.leaf, c.rep);
    EXPECT_EQ(qelhost::Model::PathText(path), c.text);
    path->Release();
  }
  QELPathElement* path = M().Path({"Housing", "A"});
  EXPECT_EQ(qelhost::Model::PathText(path), "Root/Housing/A");
  path->Release();
}

TEST_F(ModelPathTest, ACopyHoldsItsOwnReferencesOnEveryObject) {
  QELPathElement* path = M().PickPath("g1");
  QELBaseUnknown* geometry = M().Find("g1");
  const unsigned long before = geometry->GetRefCount();
  {
    QELPathElement copy(*path);
    EXPECT_EQ(geometry->GetRefCount(), before + 1);
    path->Release();
    EXPECT_EQ(WalkUp(copy), (std::vector<std::string>{"g1", "HousingPart", "Housing", "Root"}));
    QELPathElement assigned;
    assigned = copy;
    EXPECT_EQ(geometry->GetRefCount(), before + 1);
    EXPECT_EQ(assigned.GetSize(), 4);
  }
  EXPECT_EQ(geometry->GetRefCount(), before - 1);
}

// Paths of every length around the items a path keeps in its own record: the items in order, the walk
// from the leaf, copies and assignments between lengths, and every reference given back.
TEST_F(ModelPathTest, PathsOfEveryLengthKeepTheirItemsThroughCopiesAndAssignments) {
  const std::vector<std::string> ids = Objects(12);
  auto refs = [&] { return RefCounts(ids); };
  const std::vector<unsigned long> baseline = refs();
  auto expected = [&](std::size_t count) {
    std::vector<std::string> labels{"Root"};
    labels.insert(labels.end(), ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(count));
    return labels;
  };
  for (std::size_t count : {0u, 3u, 4u, 5u, 6u, 11u, 12u}) {
    SCOPED_TRACE(count);
    QELPathElement* path = M().Path(std::vector<std::string>(ids.begin(), ids.begin() + count));
    std::vector<std::string> items;
    for (int i = 0; i < path->GetSize(); ++i) items.push_back(qelhost::Label(path->GetItem(i)));
    EXPECT_EQ(items, expected(count));
    std::vector<std::string> down = expected(count);
    std::reverse(down.begin(), down.end());
    EXPECT_EQ(WalkUp(*path), down);
    for (std::size_t other : {0u, 5u, 12u}) {
      QELPathElement* longer = M().Path(std::vector<std::string>(ids.begin(), ids.begin() + other));
      QELPathElement copy(*path);
      EXPECT_EQ(WalkUp(copy), down);
      copy = *longer;
      EXPECT_EQ(copy.GetSize(), static_cast<int>(other + 1));
      EXPECT_EQ(qelhost::Label(copy.GetItem(static_cast<int>(other))), expected(other).back());
      copy = *path;
      EXPECT_EQ(WalkUp(copy), down);
      longer->Release();
    }
    path->Release();
    EXPECT_EQ(refs(), baseline);
  }
}

// Paths share the items above their leaves: paths under chains that branch and meet again, made and let
// go in several orders (the first made first, the last first, every other one), keep their own items,
// walk them from the leaf, and give every reference back.
TEST_F(ModelPathTest, PathsUnderSharedChainsKeepTheirItemsWhateverOrderTheyGo) {
  const std::vector<std::string> ids = Objects(8);
  auto refs = [&] { return RefCounts(ids); };
  const std::vector<unsigned long> baseline = refs();
  // Path k: o0, then o1 or o2 by turns, o3 every third one, and a leaf among o4..o7 (or none).
  auto idsOf = [&](int k) {
    std::vector<std::string> path{"o0", k % 2 ? "o2" : "o1"};
    if (k % 3 == 0) path.push_back("o3");
    if (k % 5 != 4) path.push_back(ids[static_cast<std::size_t>(4 + k % 4)]);
    return path;
  };
  auto check = [&](QELPathElement* path, int k) {
    std::vector<std::string> expected{"Root"};
    for (const std::string& id : idsOf(k)) expected.push_back(id);
    std::vector<std::string> items;
    for (int i = 0; i < path->GetSize(); ++i) items.push_back(qelhost::Label(path->GetItem(i)));
    EXPECT_EQ(items, expected) << "path " << k;
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(WalkUp(*path), expected) << "path " << k;
  };
  using Order = std::vector<int>;
  for (const Order& order :
       {Order{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, Order{11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
        Order{0, 2, 4, 6, 8, 10, 1, 3, 5, 7, 9, 11}}) {
    std::vector<QELPathElement*> paths;
    for (int k = 0; k < 12; ++k) paths.push_back(M().Path(idsOf(k)));
    for (std::size_t step = 0; step < order.size(); ++step) {
      const auto gone = static_cast<std::size_t>(order[step]);
      paths[gone]->Release();
      paths[gone] = nullptr;
      // The paths left, and one made again after each that went, hold their items.
      QELPathElement* again = M().Path(idsOf(order[step] + 1));
      check(again, order[step] + 1);
      again->Release();
      for (std::size_t k = 0; k < paths.size(); ++k)
        if (paths[k]) check(paths[k], static_cast<int>(k));
    }
    EXPECT_EQ(refs(), baseline);
  }
}

// A path the model makes is labelled, in journals and reports, by its items' labels joined by "/", worked
// out when asked; a copy of it is labelled as any path element the module makes.
TEST_F(ModelPathTest, APathTheModelMakesIsLabelledByItsItemsAndACopyIsNot) {
  QELPathElement* path = M().PickPath("g1", "rep");
  EXPECT_EQ(qelhost::Label(path), "Root/Housing/HousingPart/rep/g1");
  std::vector<std::string> labels;
  for (const qelhost::LiveObject& live : qelhost::LiveObjects())
    if (live.object == path) labels.push_back(live.label);
  EXPECT_EQ(labels, std::vector<std::string>{"Root/Housing/HousingPart/rep/g1"});
  {
    QELPathElement copy(*path);
    EXPECT_EQ(qelhost::Label(&copy).rfind("QELPathElement@", 0), 0u) << qelhost::Label(&copy);
    QELPathElement assigned;
    assigned = *path;
    EXPECT_EQ(qelhost::Label(&assigned).rfind("QELPathElement@", 0), 0u) << qelhost::Label(&assigned);
  }
  // A label set on it is its own.
  qelhost::SetLabel(path, "picked");
  EXPECT_EQ(qelhost::Label(path), "picked");
  path->Release();
}

TEST_F(ModelPathTest, APathIsAPathElementByItsClass) {
  QELPathElement* path = M().PickPath("g1");
  EXPECT_EQ(QELSysDynamicCast(QELPathElement::MetaObject(), path), static_cast<QELBaseUnknown*>(path));
  EXPECT_EQ(QELSysDynamicCast(QELPathElement::MetaObject(), M().Find("g1")), nullptr);
  EXPECT_NE(path->IsAKindOf("QELPathElement"), 0);
  path->Release();
}

TEST_F(ModelPathTest, MakePathGivesTheRootThenProductPartAndGeometry) {
  QELIMSXAssemblyBase_var view(M().Find("e1"));
  QELPathElement& root = M().Editor()->GetRootPath();
  std::vector<std::string> texts;
  for (int position = 1; position <= 2; ++position) {
    QELIGeometricReference* reference = nullptr;
    view->GetElement(position, &reference);
    ASSERT_NE(reference, nullptr);
    QELIBuildPath_var builder(reference);
    reference->Release();
    ASSERT_TRUE(builder);
    QELPathElement* path = nullptr;
    EXPECT_EQ(builder->MakePath(root, &path), S_OK);
    ASSERT_NE(path, nullptr);
    texts.push_back(qelhost::Model::PathText(path));
    path->Release();
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Root/Housing/HousingPart/g1", "Root/loose"}));
}

// A path asked for again while the one made before for the same items lives is that one, with one
// reference more; under another root, after it died, or once it was made longer, a path of the asked items.
TEST_F(ModelPathTest, MakePathGivesTheLivePathOfTheSameItemsAgain) {
  M().Geometry("g2").In("HousingPart");
  M().Element("e2").Refs({"g2"});
  auto make = [&](const char* element, QELPathElement& root) {
    QELIMSXAssemblyBase_var view(M().Find(element));
    QELIGeometricReference* reference = nullptr;
    view->GetElement(1, &reference);
    QELIBuildPath_var builder(reference);
    reference->Release();
    QELPathElement* path = nullptr;
    builder->MakePath(root, &path);
    return path;
  };
  QELPathElement root(M().Editor()->GetRootPath());
  QELPathElement* first = make("e1", root);
  QELPathElement* again = make("e1", root);
  EXPECT_EQ(again, first);
  EXPECT_EQ(first->GetRefCount(), 2u);
  EXPECT_EQ(qelhost::Label(first), "Root/Housing/HousingPart/g1");
  QELPathElement* other = make("e2", root);
  EXPECT_NE(other, first);
  EXPECT_EQ(qelhost::Model::PathText(other), "Root/Housing/HousingPart/g2");
  QELPathElement longerRoot(root);
  longerRoot.AddChildElement(M().Find("rep"));
  QELPathElement* underOther = make("e1", longerRoot);
  EXPECT_NE(underOther, first);
  EXPECT_EQ(qelhost::Model::PathText(underOther), "Root/rep/Housing/HousingPart/g1");
  underOther->Release();
  // Made longer by the host, it is no longer the path of its old items.
  again->Release();
  first->AddChildElement(M().Find("rep"));
  QELPathElement* fresh = make("e1", root);
  EXPECT_NE(fresh, first);
  EXPECT_EQ(qelhost::Model::PathText(fresh), "Root/Housing/HousingPart/g1");
  EXPECT_EQ(qelhost::Model::PathText(first), "Root/Housing/HousingPart/g1/rep");
  first->Release();
  // Dead, it is not given again (a path of the same items is made), while a path under the same chain
  // lives on.
  fresh->Release();
  for (int round = 0; round < 2; ++round) {
    QELPathElement* made = make("e1", root);
    EXPECT_EQ(made->GetRefCount(), 1u);
    EXPECT_EQ(qelhost::Model::PathText(made), "Root/Housing/HousingPart/g1");
    made->Release();
  }
  other->Release();
  // An annotation's path too.
  QELListValQELBaseUnknown_var paths;
  QELIWEXMCXTPS_var(M().Find("A"))->AppendPathElements(root, paths);
  QELIWEXMCXTPS_var(M().Find("A"))->AppendPathElements(root, paths);
  ASSERT_EQ(paths.Size(), 2);
  EXPECT_EQ(paths[1].GetPointer(), paths[2].GetPointer());
}

// Many paths under one chain, asked for again in turn: each is given with its own items, whether the host
// still has it to give again or makes it anew.
TEST_F(ModelPathTest, PathsAskedForAgainAmongManyKeepTheirItems) {
  std::vector<std::string> elements;
  for (int i = 0; i < 20; ++i) {
    const std::string id = std::to_string(i);
    M().Geometry("h" + id).In("HousingPart");
    M().Element("f" + id).Refs({"h" + id});
    elements.push_back("f" + id);
  }
  QELPathElement root(M().Editor()->GetRootPath());
  std::vector<QELPathElement*> held;
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < elements.size(); i += static_cast<std::size_t>(round + 1)) {
      QELIMSXAssemblyBase_var view(M().Find(elements[i]));
      QELIGeometricReference* reference = nullptr;
      view->GetElement(1, &reference);
      QELIBuildPath_var builder(reference);
      reference->Release();
      QELPathElement* path = nullptr;
      builder->MakePath(root, &path);
      EXPECT_EQ(qelhost::Model::PathText(path), "Root/Housing/HousingPart/h" + std::to_string(i));
      // Every other one is let go at once.
      if (i % 2)
        path->Release();
      else
        held.push_back(path);
    }
  }
  for (QELPathElement* path : held) path->Release();
}

TEST_F(ModelPathTest, TheShownPathsOfAnAnnotationHangUnderTheRootGiven) {
  M().Annotation("B", "MCXTPSDatum").Shown({{"Housing", ""}, {"B"}}).ShowsNonPathObject();
  M().Annotation("C", "MCXTPSDatum").Shown({});
  QELPathElement root(M().Editor()->GetRootPath());
  std::vector<std::string> texts;
  {
    QELListValQELBaseUnknown_var paths;
    for (const char* id : {"A", "B", "C"}) QELIWEXMCXTPS_var(M().Find(id))->AppendPathElements(root, paths);
    for (int position = 1; position <= paths.Size(); ++position) {
      auto* path = dynamic_cast<QELPathElement*>(paths[position].GetPointer());
      texts.push_back(path ? qelhost::Model::PathText(path) : "not a path");
    }
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Root/A", "Root/Housing/B", "Root/B", "not a path"}));
}

class ModelHighlightTest : public ModelPathTest {
 protected:
  QELHSO& Hso() { return *M().Editor()->GetHSO(); }
};

TEST_F(ModelHighlightTest, TheSetHoldsItsOwnReferenceOnEveryPathItShows) {
  QELPathElement* path = M().PickPath("g1");
  EXPECT_EQ(Hso().AddPath(path), S_OK);
  EXPECT_EQ(Hso().AddPath(path), S_OK);
  EXPECT_EQ(path->GetRefCount(), 3u);
  EXPECT_EQ(M().HighlightedPaths(),
            (std::vector<std::string>{"Root/Housing/HousingPart/g1", "Root/Housing/HousingPart/g1"}));
  EXPECT_EQ(Hso().RemovePath(path), S_OK);
  EXPECT_EQ(path->GetRefCount(), 2u);
  EXPECT_EQ(Hso().GetPathCount(), 1);
  EXPECT_EQ(Hso().GetPath(0), path);
  EXPECT_EQ(Hso().GetPath(1), nullptr);
  EXPECT_EQ(Hso().RemovePath(path), S_OK);
  EXPECT_LT(Hso().RemovePath(path), 0);
  EXPECT_EQ(path->GetRefCount(), 1u);
  path->Release();
}

TEST_F(ModelHighlightTest, RemovalMatchesTheSamePathObjectOnly) {
  QELPathElement* shown = M().PickPath("g1");
  QELPathElement* equal = M().PickPath("g1");
  Hso().AddPath(shown);
  EXPECT_LT(Hso().RemovePath(equal), 0);
  EXPECT_LT(Hso().RemovePath(nullptr), 0);
  EXPECT_LT(Hso().AddPath(nullptr), 0);
  EXPECT_EQ(Hso().GetPathCount(), 1);
  equal->Release();
  shown->Release();
}

TEST_F(ModelHighlightTest, RunsAreCountedAndTheDestructorGivesBackWhatIsStillShown) {
  EXPECT_EQ(Hso().FinishAdding(), S_OK);
  EXPECT_EQ(Hso().FinishRemoving(), S_OK);
  EXPECT_EQ(Hso().FinishRemoving(), S_OK);
  EXPECT_EQ(Hso().GetFinishAddingCount(), 1);
  EXPECT_EQ(Hso().GetFinishRemovingCount(), 2);
  auto* own = ::new QELHSO;
  QELPathElement* path = M().PickPath("g1");
  own->AddPath(path);
  path->Release();
  EXPECT_EQ(path->GetRefCount(), 1u);
  own->Release();  // gives back the path, which dies with it
}

TEST_F(ModelHighlightTest, TheEditorCanLoseItsHighlightSet) {
  QELFrmEditor* editor = M().Editor();
  qelhost::InjectFault("QELFrmEditor::GetHSO");
  EXPECT_EQ(editor->GetHSO(), nullptr);
  EXPECT_NE(editor->GetHSO(), nullptr);
  editor->SetHSO(nullptr);
  EXPECT_EQ(editor->GetHSO(), nullptr);
  EXPECT_TRUE(M().HighlightedPaths().empty());
  EXPECT_EQ(qelhost::Model::PathText(&editor->GetRootPath()), "Root");
}

}  // namespace
}  // namespace modeltest
