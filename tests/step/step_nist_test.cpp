// The NIST PMI validation models imported: every item as the file's own text states it.
#include "step_support.h"

namespace {

using steptest::Expectation;
using steptest::Rows;
using steptest::StepText;

class NistImportTest : public qelhost::testing::QELHostTest,
                       public ::testing::WithParamInterface<const char*> {};

TEST_P(NistImportTest, EveryItemIsWhatTheFileSays) {
  const std::string path = steptest::Nist(GetParam());
  const qelstep::ImportResult result = qelstep::Import(path, {});
  // The program's checker accepts what the importer made.
  EXPECT_NO_THROW(qelapp::ParseDocument(result.document.dump(), "imported.json"));

  StepText text(path);
  Expectation expectation(text);
  Rows expected = expectation.Items();
  Rows actual = steptest::DocumentRows(result.document);

  // Reference frames and targets by their names; the rest row by row, as tables.
  std::set<std::string> expectedOther, actualOther;
  for (auto* rows : {&expected, &actual}) {
    for (auto it = rows->begin(); it != rows->end();) {
      if (it->first.rfind("frame ", 0) == 0 || it->first.rfind("target ", 0) == 0 ||
          it->first.rfind("note ", 0) == 0) {
        (rows == &expected ? expectedOther : actualOther).insert(it->first);
        it = rows->erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const std::string& target : expectation.Targets()) expectedOther.insert("target " + target);
  for (const std::string& note : expectation.Notes()) expectedOther.insert(note);
  EXPECT_EQ(steptest::Difference(actual, expected), "");
  EXPECT_EQ(actualOther, expectedOther);
  for (const qelstep::ItemReport& item : result.items)
    EXPECT_FALSE(item.skipped) << item.item << ": " << item.outcome;
}

INSTANTIATE_TEST_SUITE_P(Models, NistImportTest,
                         ::testing::Values("nist_ctc_01_asme1_ap242.stp", "nist_ctc_02_asme1_ap242.stp"));

}  // namespace

namespace {

// The share of the work an import reports (for the progress line) only grows, from the read through the
// transfer to the meshes, and ends with all of it.
TEST(ImportProgressTest, GrowsThroughEveryStageAndEndsWhole) {
  std::vector<double> shares;
  qelstep::ImportOptions options;
  options.meshFile = "ctc01.glb";
  options.progress = [&](double share) { shares.push_back(share); };
  qelstep::Import(steptest::Nist("nist_ctc_01_asme1_ap242.stp"), options);
  ASSERT_FALSE(shares.empty());
  EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
  EXPECT_GE(shares.front(), 0.0);
  EXPECT_EQ(shares.back(), 1.0);
  auto within = [&](double from, double to) {
    return std::any_of(shares.begin(), shares.end(), [&](double s) { return s > from && s < to; });
  };
  EXPECT_TRUE(within(0.3, 0.9)) << "the transfer reports no progress";
  EXPECT_TRUE(within(0.9, 1.0)) << "the meshes report no progress";
}

}  // namespace
