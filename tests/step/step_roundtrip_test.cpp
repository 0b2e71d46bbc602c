// Import, remove two annotations and rename one, export, import again. What must come back is derived
// apart from the importer and the exporter's report: the rows the file's own text gives, less the removed
// ones, less what OpenCASCADE's writer cannot carry — found by reading, with the independent STEP reader,
// the file the writer makes of the model unchanged.
#include "step_support.h"

namespace {

using Content = std::multiset<std::string>;

// A table's rows without their keys (entity numbers differ from file to file); frames by their names.
Content ContentOf(const steptest::Rows& rows) {
  Content content;
  for (const auto& [key, row] : rows) content.insert(key.rfind("frame ", 0) == 0 ? key : row);
  return content;
}

Content Minus(Content from, const Content& taken) {
  for (const std::string& row : taken)
    if (auto it = from.find(row); it != from.end()) from.erase(it);
  return from;
}

std::string Lines(const Content& content) {
  std::string text;
  for (const std::string& row : content) text += row + "\n";
  return text;
}

class RoundTripTest : public apptest::ScratchTest {
 protected:
  // The rows the independent reader finds in a written STEP text, and its notes.
  std::pair<Content, std::set<std::string>> Reading(const std::string& name, const std::string& step) {
    const std::string path = dir + "/" + name;
    apptest::WriteText(path, step);
    steptest::StepText text(path);
    steptest::Expectation expectation(text);
    return {ContentOf(expectation.Items()), expectation.Notes()};
  }
};

TEST_F(RoundTripTest, RemovedGoRenamedKeepTheirNewNameTheRestComesBackAsTheWriterCarriesIt) {
  const std::string model = steptest::Nist("nist_ctc_01_asme1_ap242.stp");
  steptest::StepText original(model);
  const steptest::Rows fileRows = steptest::Expectation(original).Items();
  const qelstep::ImportResult first = qelstep::Import(model, {});

  // What the writer carries of the model unchanged, read without the importer.
  const qelstep::ExportResult unchanged = qelstep::Export(first.document, model);
  const auto [carriedUnchanged, notesUnchanged] = Reading("unchanged.stp", unchanged.step);
  const Content notCarried = Minus(ContentOf(fileRows), carriedUnchanged);
  // OpenCASCADE 7.6 writes no graphic annotations, and of CTC-01's twelve dimensions it spoils five: the
  // two linear distances and the two diameters without a value, and the angle's tolerance; and it drops
  // the all-around mark of #27.
  EXPECT_TRUE(notesUnchanged.empty());
  const Content spoiled = {fileRows.at("dimension #24"),  fileRows.at("dimension #25"),
                           fileRows.at("dimension #33"),  fileRows.at("dimension #126"),
                           fileRows.at("dimension #127"), fileRows.at("tolerance #27")};
  EXPECT_EQ(Lines(notCarried), Lines(spoiled));

  // The exporter reports the same items as not carried, one by one, and the two notes.
  std::set<std::string> reported;
  for (const qelstep::ItemReport& item : unchanged.items)
    if (item.outcome.rfind("not carried", 0) == 0) reported.insert(item.item.substr(0, item.item.find(' ')));
  // #27's all-around mark is a shape aspect the writer does not write.
  EXPECT_EQ(reported, (std::set<std::string>{"#24", "#25", "#27", "#33", "#126", "#127", "#621", "#622"}));

  // Remove a dimension and a tolerance; rename another tolerance.
  qelstep::Json edited = first.document;
  auto& annotations = edited["connections"][0]["annotations"];
  auto take = [&](const std::string& entity) {
    for (std::size_t i = 0; i < annotations.size(); ++i) {
      const std::string origin = annotations[i]["origin"];
      if (origin.ends_with(" " + entity)) return i;
    }
    ADD_FAILURE() << "no annotation " << entity;
    return std::size_t{0};
  };
  const std::string newName = "Hole pattern ⌖ (renamed)";
  annotations[take("#22")]["name"] = newName;
  annotations.erase(take("#123"));
  annotations.erase(take("#57"));
  const Content removed = {fileRows.at("dimension #123"), fileRows.at("tolerance #57")};

  const qelstep::ExportResult written = qelstep::Export(edited, model);
  int removedReported = 0;
  for (const qelstep::ItemReport& item : written.items) removedReported += item.outcome == "removed";
  EXPECT_EQ(removedReported, 2);

  // Read without the importer, the edited model is the unchanged one less the removed items.
  const auto [carriedEdited, notesEdited] = Reading("edited.stp", written.step);
  EXPECT_EQ(Lines(carriedEdited), Lines(Minus(carriedUnchanged, removed)));
  EXPECT_TRUE(notesEdited.empty());

  // Imported again: every item the writer carries, with the document's names, and none of the removed.
  const std::string path = dir + "/edited.stp";
  const Content back = ContentOf(steptest::DocumentRows(qelstep::Import(path, {}).document));
  Content expected = Minus(Minus(ContentOf(fileRows), removed), notCarried);
  const std::string renamedBefore = fileRows.at("tolerance #22");
  expected.erase(expected.find(renamedBefore));
  std::string renamed = renamedBefore;
  renamed.replace(renamed.find("⌖ 0.75 |A|B|C|"), std::string("⌖ 0.75 |A|B|C|").size(), newName);
  expected.insert(renamed);
  EXPECT_EQ(Lines(Minus(expected, back)), "") << "did not come back";
  for (const std::string& row : removed) EXPECT_EQ(back.count(row), 0u) << row << " should be gone";
  EXPECT_EQ(back.count(renamedBefore), 1u);  // #21 keeps the name #22 had
}

}  // namespace
