// The NIST PMI validation models imported: every item as its table (read from the file's entities) says.
#include "step_support.h"

namespace {

// The annotations of an imported document as the rows of a table: "tolerance #16494 #16499" (what the
// origin says, with every entity it names), kind, type code, name, and the kinds of its geometry.
std::map<std::string, std::string> Table(const qelstep::Json& document) {
  std::map<std::string, std::string> kindOf;
  for (const auto& geometry : document["geometry"]) kindOf[geometry["id"]] = geometry["kinds"][0];
  const auto& connection = document["connections"][0];
  std::map<std::string, const qelstep::Json*> elements, aggregates;
  for (const auto& e : connection["elements"]) elements[e["id"]] = &e;
  for (const auto& a : connection["aggregates"]) aggregates[a["id"]] = &a;
  std::map<std::string, std::string> rows;
  for (const auto& annotation : connection["annotations"]) {
    std::set<std::string> geometry;
    for (const auto& aggregate : annotation["TTRS"])
      for (const auto& child : (*aggregates.at(aggregate))["children"])
        for (const auto& reference : (*elements.at(child))["references"]) geometry.insert(reference);
    std::vector<std::string> kinds;
    for (const std::string& id : geometry) kinds.push_back(kindOf.at(id));
    std::istringstream origin(annotation["origin"].get<std::string>());
    std::string key, word;
    origin >> key;
    while (origin >> word)
      if (word.starts_with("#")) key += " " + word;
    std::string code = "-";
    if (annotation.contains("DimensionType")) code = std::to_string(annotation["DimensionType"].get<int>());
    if (annotation.contains("ToleranceType")) code = std::to_string(annotation["ToleranceType"].get<int>());
    std::sort(kinds.begin(), kinds.end());
    std::string joined;
    for (const std::string& kind : kinds) joined += (joined.empty() ? "" : ",") + kind;
    rows[key] = annotation["kind"].get<std::string>() + "\t" + code + "\t" +
                annotation["name"].get<std::string>() + "\t" + joined;
  }
  return rows;
}

// The expected table of a model, written by reading its entities (tests/step/expected/MODEL.tsv): a line
// "unit\tUNIT", or "refused\tCODE\tMESSAGE", then one row per item.
struct Expected {
  std::string unit;
  int refused = 0;
  std::string says;
  std::map<std::string, std::string> rows;
};

Expected ReadExpected(const std::string& model) {
  Expected expected;
  std::istringstream lines(apptest::ReadText(apptest::SourceDir() + "/tests/step/expected/" +
                                             model.substr(0, model.rfind('.')) + ".tsv"));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    const std::size_t tab = line.find('\t');
    const std::string key = line.substr(0, tab), rest = line.substr(tab + 1);
    if (key == "unit") {
      expected.unit = rest;
    } else if (key == "refused") {
      expected.refused = std::stoi(rest.substr(0, rest.find('\t')));
      expected.says = rest.substr(rest.find('\t') + 1);
    } else {
      EXPECT_TRUE(expected.rows.emplace(key, rest).second) << "twice in the table: " << key;
    }
  }
  return expected;
}

class NistTableTest : public qelhost::testing::QELHostTest,
                      public ::testing::WithParamInterface<const char*> {};

// Every item of the model is imported as its table says, one by one: a missing, added or changed item
// fails; the document states the PMI's unit and the summary says it once; nothing is skipped, and the
// summary's counts add up to the items reported.
TEST_P(NistTableTest, EveryItemIsAsDrafted) {
  const Expected expected = ReadExpected(GetParam());
  const std::string path = steptest::Nist(GetParam());
  if (expected.refused) {
    try {
      qelstep::Import(path, {});
      ADD_FAILURE() << "imported";
    } catch (const qelstep::StepError& error) {
      EXPECT_EQ(error.Kind(), qelstep::Failure::NoSemanticPmi);
      EXPECT_NE(std::string(error.what()).find(expected.says), std::string::npos) << error.what();
    }
    return;
  }
  const qelstep::ImportResult result = qelstep::Import(path, {});
  EXPECT_NO_THROW(qelapp::ParseDocument(result.document.dump(), "imported.json"));
  const std::map<std::string, std::string> actual = Table(result.document);
  std::string difference;
  for (const auto& [key, row] : expected.rows) {
    auto it = actual.find(key);
    if (it == actual.end())
      difference += "missing " + key + "\t" + row + "\n";
    else if (it->second != row)
      difference += "- " + key + "\t" + row + "\n+ " + key + "\t" + it->second + "\n";
  }
  for (const auto& [key, row] : actual)
    if (!expected.rows.count(key)) difference += "added " + key + "\t" + row + "\n";
  EXPECT_EQ(difference, "");

  // Each geometry object is a face, an edge or a vertex of a part, and its id says which: a composite
  // curve is an edge of the curve it draws.
  const std::set<std::string> curves = {"Line", "Circle", "Curve"};
  for (const auto& geometry : result.document["geometry"]) {
    const std::string id = geometry["id"], kind = geometry["kinds"][0];
    EXPECT_TRUE(geometry.contains("part")) << id << " lies in no part";
    if (id.starts_with("edge-"))
      EXPECT_TRUE(curves.count(kind)) << id << " is a " << kind;
    else if (id.starts_with("vertex-"))
      EXPECT_EQ(kind, "Point") << id;
    else
      EXPECT_TRUE(id.starts_with("face-") && !curves.count(kind) && kind != "Point")
          << id << " is a " << kind;
  }

  EXPECT_EQ(result.document["origin"].value("unit", ""), expected.unit);
  EXPECT_NE(result.summary.find("values in " + expected.unit), std::string::npos) << result.summary;
  EXPECT_EQ(result.summary.find("values in"), result.summary.rfind("values in")) << result.summary;
  for (const qelstep::ItemReport& item : result.items)
    EXPECT_FALSE(item.skipped) << item.item << ": " << item.outcome;
  EXPECT_EQ(result.items.size(), expected.rows.size());
  EXPECT_TRUE(result.summary.starts_with(std::to_string(result.items.size()) + " PMI items:"))
      << result.summary;
  int counted = 0;
  for (std::size_t at = result.summary.find(':'); at < result.summary.find(';');) {
    const std::size_t digits = result.summary.find_first_of("0123456789", at);
    if (digits >= result.summary.find(';')) break;
    std::size_t end = 0;
    counted += std::stoi(result.summary.substr(digits), &end);
    at = digits + end;
  }
  EXPECT_EQ(counted, static_cast<int>(result.items.size())) << result.summary;
}

INSTANTIATE_TEST_SUITE_P(Models, NistTableTest,
                         ::testing::Values("nist_ctc_01_asme1_ap242.stp", "nist_ctc_02_asme1_ap242.stp",
                                           "nist_ctc_01_asme1_ap203.stp", "nist_ftc_06_asme1_ap242-e1.stp",
                                           "nist_ftc_08_asme1_ap242-e1.stp",
                                           "nist_ftc_10_asme1_ap242-e2.stp"));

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
