// The page's views: which lines changed, the icons in words, the ranges of a selection.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>

#include "app_test_support.h"
#include "session/PageState.h"

namespace {

using qelapp::LineChanges;

// The lines as a plain vector, each knowing the line it was at the start (-1 for a new one) and whether it
// was written since: what LineChanges works out without a pass over the lines.
struct PlainLines {
  struct Line {
    int original;
    bool written;
  };
  std::vector<Line> lines;
  std::vector<int> removed;

  explicit PlainLines(int count) {
    for (int i = 0; i < count; ++i) lines.push_back({i, false});
  }
  void Write(int line) {
    if (line == static_cast<int>(lines.size())) lines.push_back({-1, true});
    lines[static_cast<std::size_t>(line)].written = true;
  }
  void Remove(int line) {
    if (lines[static_cast<std::size_t>(line)].original >= 0)
      removed.push_back(lines[static_cast<std::size_t>(line)].original);
    lines.erase(lines.begin() + line);
  }
  std::vector<int> Removed() const {
    std::vector<int> sorted = removed;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }
  std::vector<int> Written() const {
    std::vector<int> written;
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].written) written.push_back(static_cast<int>(i));
    return written;
  }
};

// A real list of the host, observed: every change reaches LineChanges through the list's hooks.
class LineChangesTest : public qelhost::testing::QELHostTest {
 protected:
  void SetUp() override {
    QELHostTest::SetUp();
    window = new QELDlgWindow(nullptr, "Window");
    list = new QELDlgMultiList(window, "List");
    const QELUnicodeString titles[4] = {" ", "Type", "Name", "Link"};
    list->SetColumnTitles(4, titles);
  }
  void TearDown() override {
    list->SetLineObserver(nullptr);
    window->Release();
    QELHostTest::TearDown();
  }
  void Fill(int count) {
    for (int line = 0; line < count; ++line) Write(line);
    list->SetLineObserver(&changes);
    changes.Reset(count);
  }
  // Writes a cell of the line, or appends a whole line when `line` is the line count.
  void Write(int line) {
    if (line == list->GetLineCount()) {
      for (int column = 0; column < 4; ++column) ASSERT_EQ(list->SetColumnItem(column, "new"), S_OK);
    } else {
      ASSERT_EQ(list->SetColumnItem(2, "renamed", line), S_OK);
    }
  }
  void Remove(int line) { list->ClearLine(line); }

  QELDlgWindow* window = nullptr;
  QELDlgMultiList* list = nullptr;
  LineChanges changes;
};

struct Step {
  char what;  // 'w' written (the line count for a new last line), 'r' removed, 'e' edited in place
  int line;
};

TEST_F(LineChangesTest, TellsRemovedLinesAsTheyWereAndWrittenLinesAsTheyAre) {
  struct Case {
    const char* name;
    int count;
    std::vector<Step> steps;
    std::vector<int> removed;
    std::vector<int> written;
  };
  const std::vector<Case> cases = {
      {"nothing", 5, {}, {}, {}},
      {"a rename", 22, {{'w', 13}}, {}, {13}},
      {"a name edited in place", 22, {{'e', 13}}, {}, {13}},
      {"a group removed from the middle, top line three times",
       20,
       {{'r', 4}, {'r', 4}, {'r', 4}},
       {4, 5, 6},
       {}},
      {"groups removed bottom first", 10, {{'r', 8}, {'r', 7}, {'r', 2}, {'r', 1}}, {1, 2, 7, 8}, {}},
      {"the last line, then the first", 4, {{'r', 3}, {'r', 0}}, {0, 3}, {}},
      {"a line written, then lines above it removed", 10, {{'w', 6}, {'r', 1}, {'r', 1}}, {1, 2}, {4}},
      {"a written line removed", 6, {{'w', 3}, {'r', 3}}, {3}, {}},
      {"lines added at the end", 3, {{'w', 3}, {'w', 4}}, {}, {3, 4}},
      {"an added line removed again", 3, {{'w', 3}, {'w', 4}, {'r', 3}}, {}, {3}},
      {"removals then an added line", 5, {{'r', 0}, {'r', 0}, {'w', 3}, {'w', 1}}, {0, 1}, {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    while (list->GetLineCount() > 0) list->ClearLine(0);
    list->SetLineObserver(nullptr);
    Fill(c.count);
    const std::uint64_t before = changes.Revision();
    for (const Step& step : c.steps) {
      if (step.what == 'w') {
        Write(step.line);
      } else if (step.what == 'e') {
        list->EditCell(step.line, 2, 0);
        ASSERT_EQ(list->ApplyCellEdit("edited"), S_OK);
        list->CloseCellEdit();
      } else {
        Remove(step.line);
      }
    }
    EXPECT_EQ(changes.Removed(), c.removed);
    EXPECT_EQ(changes.Written(), c.written);
    EXPECT_EQ(changes.Any(), !c.steps.empty());
    EXPECT_EQ(changes.Revision() > before, !c.steps.empty());
  }
}

// Random removals and writes, against the plain vector.
TEST_F(LineChangesTest, AgreesWithAPlainListOverRandomChanges) {
  std::mt19937 random(1234);
  for (int round = 0; round < 40; ++round) {
    while (list->GetLineCount() > 0) list->ClearLine(0);
    list->SetLineObserver(nullptr);
    const int count = 1 + static_cast<int>(random() % 200);
    Fill(count);
    PlainLines plain(count);
    const int steps = static_cast<int>(random() % 150);
    for (int i = 0; i < steps && !plain.lines.empty(); ++i) {
      const int size = static_cast<int>(plain.lines.size());
      const unsigned kind = random() % 4;
      const int line = kind == 0 ? size : static_cast<int>(random() % static_cast<unsigned>(size));
      if (kind <= 1) {
        plain.Write(line);
        Write(line);
      } else {
        plain.Remove(line);
        Remove(line);
      }
    }
    ASSERT_EQ(changes.Removed(), plain.Removed()) << "round " << round;
    ASSERT_EQ(changes.Written(), plain.Written()) << "round " << round;
  }
}

TEST_F(LineChangesTest, ResetForgetsTheChangesButNotTheRevision) {
  Fill(5);
  const std::uint64_t filled = changes.Revision();
  Remove(0);
  Write(2);
  changes.Reset(4);
  EXPECT_FALSE(changes.Any());
  EXPECT_EQ(changes.Removed(), std::vector<int>{});
  EXPECT_EQ(changes.Revision(), filled + 2);
  Write(3);
  EXPECT_EQ(changes.Written(), std::vector<int>{3});
}

TEST(PageRanges, AreSortedInclusiveRuns) {
  EXPECT_EQ(qelapp::RangesText({}), "{}");
  EXPECT_EQ(qelapp::RangesText({4}), "{4}");
  EXPECT_EQ(qelapp::RangesText({0, 2, 3, 4, 9, 10}), "{0,2-4,9-10}");
  EXPECT_EQ(qelapp::Ranges({1, 2, 5}), (std::vector<std::pair<int, int>>{{1, 2}, {5, 5}}));
}

// Every icon the module names has its words, and tolerance kinds their ISO 1101 symbols.
TEST(PageIcons, EveryIconTheModuleUsesIsSaidInWords) {
  const std::regex icon("\"(I_[A-Za-z0-9_.]+)\"");
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(apptest::SourceDir() +
                                                               "/DraftingWEXCommands2/QELDfcMCXCmd.m/src")) {
    const std::string text = apptest::ReadText(entry.path());
    for (auto it = std::sregex_iterator(text.begin(), text.end(), icon); it != std::sregex_iterator(); ++it)
      names.insert((*it)[1]);
  }
  ASSERT_GT(names.size(), 40u);
  std::set<std::string> words;
  for (const std::string& name : names) {
    const qelapp::IconWords described = qelapp::DescribeIcon(name);
    EXPECT_STRNE(described.word, "") << name;
    EXPECT_STRNE(described.symbol, "") << name;
    EXPECT_TRUE(words.insert(described.word).second)
        << name << " says what another icon says: " << described.word;
  }
  const std::vector<std::pair<const char*, const char*>> symbols = {
      {"I_TPSStfPosition", "⌖"},    {"I_TPSStfFlatness", "⏥"},         {"I_TPSStfStraightness", "⏤"},
      {"I_TPSStfParallelism", "∥"}, {"I_TPSStfPerpendicularity", "⟂"}, {"I_TPSStfCylindricity", "⌭"},
      {"I_TPSStfProfline", "⌒"},    {"I_TPSStfProfsurf", "⌓"},         {"I_TPSStfTotalRO", "⌰"}};
  for (const auto& [name, symbol] : symbols) EXPECT_STREQ(qelapp::DescribeIcon(name).symbol, symbol) << name;
  EXPECT_STREQ(qelapp::DescribeIcon("I_Unknown").word, "");
}

}  // namespace

namespace {

std::shared_ptr<const qelapp::Highlight> HighlightOf(const std::vector<std::string>& paths,
                                                     unsigned hashBits = 32) {
  auto highlight = std::make_shared<qelapp::Highlight>(hashBits);
  for (const std::string& path : paths) highlight->Add(path);
  highlight->Finish();
  return highlight;
}

}  // namespace

// A path is kept as the text before its last "/" and after it: each comes back as given, and the targets
// are the distinct texts after the last "/", in order, whatever the fathers.
TEST(PageHighlight, KeepsEveryPathAsGivenAndItsTargetsInOrder) {
  const std::vector<std::string> paths = {"Root/A/g1", "Root/B/g1", "Root", "",
                                          "Root/A/g2", "x/",        "/",    "a/b/c"};
  const auto highlight = HighlightOf(paths);
  ASSERT_EQ(highlight->size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(highlight->Path(i), paths[i]) << i;
  std::vector<std::string> targets;
  for (std::size_t i = 0; i < highlight->TargetCount(); ++i) targets.emplace_back(highlight->Target(i));
  EXPECT_EQ(targets, (std::vector<std::string>{"g1", "Root", "", "g2", "c"}));
  EXPECT_TRUE(highlight->SamePaths(*HighlightOf(paths)));
  std::vector<std::string> otherFather = paths;
  otherFather[4] = "Root/B/g2";
  EXPECT_FALSE(highlight->SamePaths(*HighlightOf(otherFather)));
  std::vector<std::string> noFather = paths;
  noFather[6] = "";  // "/" has an empty father, "" none
  EXPECT_FALSE(highlight->SamePaths(*HighlightOf(noFather)));
}

// The changes of the highlight: the paths added (beyond the old count of the same text) and removed, the
// earliest first.
TEST(PageHighlight, TellsThePathsAddedAndRemoved) {
  struct Case {
    std::vector<std::string> before, after;
    std::string view;
  };
  const Case cases[] = {
      {{"R/A/x", "R/A/y", "R/A/x"},
       {"R/A/y", "R/B/z", "R/A/x"},
       "highlighted in 3D (3):\n  + R/B/z\n  - R/A/x\n"},
      {{"R/A/g"}, {"R/B/g"}, "highlighted in 3D (1):\n  + R/B/g\n  - R/A/g\n"},
      {{}, {"Root", "Root"}, "highlighted in 3D (2):\n  + Root\n  + Root\n"},
      {{"R/x"}, {}, "highlighted in 3D: nothing\n  - R/x\n"},
      {{"R/a", "R/b", "R/a"}, {"R/a"}, "highlighted in 3D (1):\n  - R/a\n  - R/b\n"},
      {{"R/x", "R/y"}, {"R/y", "R/x"}, "highlighted in 3D (2):\n"},
      {{""}, {"/"}, "highlighted in 3D (1):\n  + /\n  - \n"},
      {{"a/b/c"}, {"a/b/c"}, "(the page did not change)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    qelapp::PageSnapshot before, after;
    before.hasDialog = after.hasDialog = true;
    before.highlight = HighlightOf(c.before);
    after.highlight = HighlightOf(c.after);
    EXPECT_EQ(qelapp::ChangesView(before, after, LineChanges()), c.view);
  }
}

// Many paths, each shown several times, under a few fathers, and leaves shared between fathers (one under
// hundreds of them): every path
// comes back as given, the targets are the first of each leaf, and the changes to another such highlight
// are the paths beyond the other's count of the same text, the first hundred of each kind printed and the
// rest counted.
TEST(PageHighlight, ManyRepeatedPathsKeepTheirTextsTargetsAndChanges) {
  auto pathsOf = [](int first, int count) {
    std::vector<std::string> paths;
    for (int k = first; k < first + count; ++k)
      for (int repeat = 0; repeat <= k % 3; ++repeat)
        paths.push_back("Root/F" + std::to_string(k % 3) + "/g" + std::to_string(k % 700));
    // One leaf under many fathers.
    for (int k = first; k < first + count; k += 4) paths.push_back("Root/F" + std::to_string(k) + "/same");
    return paths;
  };
  const std::vector<std::string> before = pathsOf(0, 900), after = pathsOf(500, 900);
  const auto old = HighlightOf(before);
  const auto now = HighlightOf(after);
  ASSERT_EQ(now->size(), after.size());
  for (std::size_t i = 0; i < after.size(); ++i) ASSERT_EQ(now->Path(i), after[i]) << i;
  std::vector<std::string> targets, expectedTargets;
  for (std::size_t i = 0; i < now->TargetCount(); ++i) targets.emplace_back(now->Target(i));
  std::set<std::string> leaves;
  for (const std::string& path : after)
    if (leaves.insert(path.substr(path.rfind('/') + 1)).second)
      expectedTargets.push_back(path.substr(path.rfind('/') + 1));
  EXPECT_EQ(targets, expectedTargets);

  // The changes as a count of each text tells them.
  std::map<std::string, int> count;
  for (const std::string& path : before) ++count[path];
  std::vector<std::string> added, removed;
  for (const std::string& path : after)
    if (count[path] > 0)
      --count[path];
    else
      added.push_back(path);
  for (const std::string& path : before)
    if (count[path] > 0) {
      --count[path];
      removed.push_back(path);
    }
  ASSERT_GT(added.size(), 100u);
  ASSERT_GT(removed.size(), 100u);
  std::string expected = "highlighted in 3D (" + std::to_string(after.size()) + "):\n";
  for (std::size_t i = 0; i < 100; ++i) expected += "  + " + added[i] + "\n";
  expected += "  + … and " + std::to_string(added.size() - 100) + " more added\n";
  for (std::size_t i = 0; i < 100; ++i) expected += "  - " + removed[i] + "\n";
  expected += "  - … and " + std::to_string(removed.size() - 100) + " more removed\n";
  qelapp::PageSnapshot oldPage, newPage;
  oldPage.hasDialog = newPage.hasDialog = true;
  oldPage.highlight = old;
  newPage.highlight = now;
  EXPECT_EQ(qelapp::ChangesView(oldPage, newPage, LineChanges()), expected);
}

namespace {

void TableOfTextsCase(unsigned bits) {
  auto pathsOf = [](int first, int count) {
    std::vector<std::string> paths;
    for (int k = first; k < first + count; ++k) {
      const std::string leaf = "g" + std::to_string(k);
      paths.push_back("Root/F" + std::to_string(k % 3) + "/" + leaf);
      if (k % 2 == 0) paths.push_back("Root/F" + std::to_string(k % 3) + "/" + leaf);  // again
      if (k % 5 == 0) paths.push_back("Root/G/" + leaf);  // same leaf, other father
      if (k % 7 == 0) paths.push_back(leaf);              // no father
    }
    paths.push_back("Root/F1");  // a father's last part as a leaf
    return paths;
  };
  const std::vector<std::string> before = pathsOf(0, 3000), after = pathsOf(2000, 3000);
  const auto old = HighlightOf(before, bits);
  const auto now = HighlightOf(after, bits);
  for (const auto& [highlight, paths] : {std::pair{old, before}, std::pair{now, after}}) {
    ASSERT_EQ(highlight->size(), paths.size());
    std::map<std::string, std::uint32_t> textOf;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      ASSERT_EQ(highlight->Path(i), paths[i]) << i;
      const auto [it, added] = textOf.emplace(paths[i], highlight->Text(i));
      ASSERT_EQ(highlight->Text(i), it->second) << paths[i] << " numbered twice";
      if (added) {
        ASSERT_EQ(highlight->Text(i), textOf.size() - 1) << paths[i] << " shares a text";
      }
    }
    EXPECT_EQ(highlight->TextCount(), textOf.size());
    EXPECT_EQ(highlight->LeavesHashed(), paths.size());
  }

  std::map<std::string, std::uint32_t> oldText;
  for (std::size_t i = 0; i < before.size(); ++i) oldText.emplace(before[i], old->Text(i));
  const std::vector<std::uint32_t> inOld = now->TextsIn(*old);
  ASSERT_EQ(inOld.size(), now->TextCount());
  int found = 0, notFound = 0;
  for (std::size_t i = 0; i < after.size(); ++i) {
    const auto it = oldText.find(after[i]);
    const std::uint32_t expected = it == oldText.end() ? qelapp::Highlight::kNoText : it->second;
    ASSERT_EQ(inOld[now->Text(i)], expected) << after[i];
    ++(expected == qelapp::Highlight::kNoText ? notFound : found);
  }
  EXPECT_GT(found, 1000);
  EXPECT_GT(notFound, 1000);
  EXPECT_EQ(old->TextsIn(*now)[old->Text(0)], qelapp::Highlight::kNoText);  // "Root/F0/g0"
  EXPECT_EQ(old->LeavesHashed(), before.size());
  EXPECT_EQ(now->LeavesHashed(), after.size());

  // The targets, worked out when first asked for: the first path ending in each leaf, leaves that collide
  // told apart, each distinct text's leaf hashed once more for it and never again.
  for (const auto& [highlight, paths] : {std::pair{old, before}, std::pair{now, after}}) {
    std::vector<std::string> expected;
    std::set<std::string> seen;
    for (const std::string& path : paths) {
      const std::string leaf = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
      if (seen.insert(leaf).second) expected.push_back(leaf);
    }
    for (int asked = 0; asked < 2; ++asked) {
      std::vector<std::string> targets;
      for (std::size_t i = 0; i < highlight->TargetCount(); ++i) targets.emplace_back(highlight->Target(i));
      EXPECT_EQ(targets, expected) << "asked " << asked;
    }
    EXPECT_EQ(highlight->LeavesHashed(), paths.size() + highlight->TextCount());
  }
}

}  // namespace

// The table of texts grows as paths are added and is kept for the next highlight to be compared with:
// thousands of texts (the table grows many times), leaves shared between fathers and a leaf that is also
// a father's last part. Each distinct text is found again after every growth, a text is the same only with
// the same father, the texts of one highlight are found in another's kept table, and no leaf is hashed
// again for any of it.
TEST(PageHighlight, TheTableOfTextsGrowsAndIsKeptWithoutHashingAnyTextAgain) {
  // With 32 bits of hash, as the program keeps them, and with 6, so that many texts collide.
  for (unsigned bits : {32u, 6u}) {
    SCOPED_TRACE(bits);
    TableOfTextsCase(bits);
  }
}
