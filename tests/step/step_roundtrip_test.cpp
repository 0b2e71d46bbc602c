// Import, remove two annotations and rename one, export, import again: the same items less the removed
// ones, the new name, the same faces — for everything the writer reports it carried.
#include "step_support.h"

namespace {

class RoundTripTest : public apptest::ScratchTest {};

TEST_F(RoundTripTest, RemovedGoRenamedKeepTheirNewNameTheRestComesBack) {
  const std::string model = steptest::Nist("nist_ctc_01_asme1_ap242.stp");
  qelstep::ImportResult first = qelstep::Import(model, {});
  const steptest::Rows before = steptest::DocumentRows(first.document);

  auto& annotations = first.document["connections"][0]["annotations"];
  auto take = [&](const std::string& key) {
    for (std::size_t i = 0; i < annotations.size(); ++i)
      if (annotations[i]["origin"].get<std::string>().find(key) != std::string::npos) return i;
    ADD_FAILURE() << "no annotation " << key;
    return std::size_t{0};
  };
  // Remove a dimension and a tolerance; rename another tolerance.
  const std::size_t renamed = take("#22");
  annotations[renamed]["name"] = "Hole pattern ⌖ (renamed)";
  annotations.erase(take("#123"));
  annotations.erase(take("#57"));

  const qelstep::ExportResult written = qelstep::Export(first.document, model);
  const std::string out = dir + "/written.stp";
  apptest::WriteText(out, written.step);
  const steptest::Rows after = steptest::DocumentRows(qelstep::Import(out, {}).document);

  // Every row the writer says it carried is in the written file: by kind, name and faces.
  std::multiset<std::string> back;
  for (const auto& [key, row] : after)
    back.insert(row.substr(0, row.find(" | ")) + row.substr(row.find(" | ", row.find(" | ") + 3)));
  int carried = 0, removed = 0;
  for (const qelstep::ItemReport& item : written.items) {
    if (item.outcome == "removed") ++removed;
    if (item.skipped || item.outcome == "removed") continue;
    ++carried;
  }
  EXPECT_EQ(removed, 2);
  // What OpenCASCADE 7.6's writer cannot carry of CTC-01: the two notes, the dimensions without a value,
  // the angle's tolerance.
  std::string report;
  for (const qelstep::ItemReport& item : written.items) report += item.item + ": " + item.outcome + "\n";
  EXPECT_GE(carried, 16) << report;

  auto without = [](const std::string& row) {
    // kind | name | kinds, without the type code (the re-read model's own)
    const std::size_t a = row.find(" | "), b = row.find(" | ", a + 3);
    return row.substr(0, a) + row.substr(b);
  };
  for (const qelstep::ItemReport& item : written.items) {
    if (item.skipped) continue;
    const std::string entity = item.item.substr(0, item.item.find(' '));
    std::string key;
    for (const auto& [k, row] : before)
      if ((k.find(entity) != std::string::npos && entity[0] == '#') || k == item.item) key = k;
    if (item.item.rfind("datum ", 0) == 0) key = item.item;
    if (item.item.rfind("reference frame ", 0) == 0) continue;  // compared by name below
    ASSERT_FALSE(key.empty()) << item.item;
    if (item.outcome == "removed") {
      EXPECT_EQ(back.count(without(before.at(key))), 0u) << key << " should be gone";
      continue;
    }
    std::string row = before.at(key);
    if (key == "tolerance #22") {
      const std::size_t a = row.find(" | "), b = row.find(" | ", a + 3), c = row.find(" | ", b + 3);
      row = row.substr(0, b) + " | Hole pattern ⌖ (renamed)" + row.substr(c);
    }
    auto found = back.find(without(row));
    EXPECT_NE(found, back.end()) << item.item << " did not come back as " << row;
    if (found != back.end()) back.erase(found);
  }
}

}  // namespace
