// Export's rules one by one: a renamed item of every family reads back with exactly the text given, also
// after a second export; what kept items need stays, and says so; an angle comes back as it was drafted.
#include "step_support.h"

namespace {

using steptest::StepText;

class ExportTest : public apptest::ScratchTest {
 protected:
  // The document imported from `model`, its annotations by origin.
  static qelstep::Json& Annotation(qelstep::Json& document, const std::string& origin) {
    for (qelstep::Json& annotation : document["connections"][0]["annotations"])
      if (annotation["origin"] == origin) return annotation;
    ADD_FAILURE() << "no annotation " << origin;
    static qelstep::Json none;
    return none;
  }
  static void Remove(qelstep::Json& document, const std::string& origin) {
    auto& annotations = document["connections"][0]["annotations"];
    for (std::size_t i = 0; i < annotations.size(); ++i)
      if (annotations[i]["origin"] == origin) return annotations.erase(i);
    ADD_FAILURE() << "no annotation " << origin;
  }
  static std::map<std::string, std::string> Names(const qelstep::Json& document) {
    std::map<std::string, std::string> names;
    for (const qelstep::Json& annotation : document["connections"][0]["annotations"]) {
      // The XDE entry of a dimension or tolerance ("0:1:4:9") changes with what the file holds.
      std::istringstream words(annotation["origin"].get<std::string>());
      std::string key, word;
      while (words >> word)
        if (word.find(':') == std::string::npos) key += (key.empty() ? "" : " ") + word;
      names[key] = annotation["name"];
    }
    return names;
  }
  static std::map<std::string, std::string> Outcomes(const qelstep::ExportResult& result) {
    std::map<std::string, std::string> outcomes;
    for (const qelstep::ItemReport& item : result.items) outcomes[item.item] = item.outcome;
    return outcomes;
  }
  std::string Written(const std::string& name, const qelstep::ExportResult& result) {
    EXPECT_EQ(result.notWritten, 0u) << result.summary;
    apptest::WriteText(dir + "/" + name, result.step);
    return dir + "/" + name;
  }
  // What OpenCASCADE's checker fails in `path` that it does not in `model`.
  static std::vector<std::string> NewFailures(const std::string& model, const std::string& path) {
    const std::vector<std::string> before = qelstep::CheckFailures(model),
                                   after = qelstep::CheckFailures(path);
    std::vector<std::string> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    return added;
  }
};

struct Rename {
  const char* origin;  // the annotation, by its origin without XDE's entry
  const char* name;
};

// One string per family holds the name: the written file must carry any text to the next import exactly.
TEST_F(ExportTest, ARenamedItemOfEveryFamilyReadsBackWithExactlyItsText) {
  const struct {
    const char* model;
    std::vector<Rename> renames;
  } models[] = {
      {"nist_ctc_01_asme1_ap242.stp",
       {
           {"tolerance #21", "x');"},                          // a tolerance: its name
           {"tolerance #22", "it's ''quoted'', \\ and \\\\"},  // quotes and backslashes
           {"dimension #24", "é à ü ß — accents"},             // a location: its description, unset before
           {"dimension #120", "漢字かな"},                     // a size: its value's representation
           {"dimension #126", "𝄞 😀 beyond the plane"},         // a size without a value: its own aspect
           {"datum A #37", ""},                                // empty
           {"frame |A| #51", "Frame ', )"},                    // a datum system
           {"note #621", "/* no comment */ ; #12 = X();"},     // a note: its callout
       }},
      {"nist_ctc_02_asme1_ap242.stp",
       {
           {"target A1 #102", "Target ') A1"},
           {"datum K #134", "\n\ttab and line"},
       }},
  };
  for (const auto& m : models) {
    SCOPED_TRACE(m.model);
    const std::string model = steptest::Nist(m.model);
    const qelstep::ImportResult first = qelstep::Import(model, {});
    qelstep::Json edited = first.document;
    std::map<std::string, std::string> expected = Names(first.document);
    for (const Rename& rename : m.renames) {
      ASSERT_TRUE(expected.count(rename.origin)) << rename.origin;
      expected[rename.origin] = rename.name;
    }
    for (qelstep::Json& annotation : edited["connections"][0]["annotations"]) {
      std::istringstream words(annotation["origin"].get<std::string>());
      std::string key, word;
      while (words >> word)
        if (word.find(':') == std::string::npos) key += (key.empty() ? "" : " ") + word;
      if (expected.count(key)) annotation["name"] = expected[key];
    }
    const qelstep::ExportResult result = qelstep::Export(edited, model);
    const std::string path = Written("renamed.stp", result);
    std::size_t renamed = 0;
    for (const qelstep::ItemReport& item : result.items) renamed += item.outcome.starts_with("renamed to \"");
    EXPECT_EQ(renamed, m.renames.size());
    EXPECT_EQ(NewFailures(model, path), std::vector<std::string>{});
    EXPECT_EQ(Names(qelstep::Import(path, {}).document), expected);

    // The families whose name attribute says what they are keep it.
    const StepText text(path);
    for (int n : text.OfType("DIMENSIONAL_LOCATION"))
      EXPECT_EQ(text.First(n)->params[0], "'linear distance'") << "#" << n;
    for (int n : text.OfType("DIMENSIONAL_SIZE"))
      EXPECT_EQ(text.First(n)->params[1], "'diameter'") << "#" << n;
  }
}

// A file export wrote, exported again with another rename: both names read back.
TEST_F(ExportTest, ASecondExportKeepsTheFirstOnesNames) {
  const std::string model = steptest::Nist("nist_ctc_01_asme1_ap242.stp");
  qelstep::Json document = qelstep::Import(model, {}).document;
  Annotation(document, "tolerance 0:1:4:1 #21")["name"] = "first";
  const std::string once = Written("once.stp", qelstep::Export(document, model));

  qelstep::Json again = qelstep::Import(once, {}).document;
  EXPECT_EQ(Annotation(again, "tolerance 0:1:4:1 #21")["name"], "first");
  Annotation(again, "dimension 0:1:4:9 #24")["name"] = "second";
  Remove(again, "tolerance 0:1:4:20 #57");
  const qelstep::ExportResult result = qelstep::Export(again, once);
  EXPECT_EQ(Outcomes(result).at("#21 first"), "written unchanged");
  const std::string twice = Written("twice.stp", result);
  const std::map<std::string, std::string> names = Names(qelstep::Import(twice, {}).document);
  EXPECT_EQ(names.at("tolerance #21"), "first");
  EXPECT_EQ(names.at("dimension #24"), "second");
  EXPECT_EQ(names.at("tolerance #22"), "⌖ 0.75 |A|B|C|");
  EXPECT_EQ(names.count("tolerance #57"), 0u);
  // One entry lists both, the file's own entries stay.
  const std::string text = apptest::ReadText(twice);
  const std::string header = text.substr(0, text.find("FILE_NAME"));
  EXPECT_NE(header.find("'CTC-01 geometry with PMI representation and/or presentation'"), std::string::npos)
      << header;
  EXPECT_NE(header.find("'qelhost renamed #21 #24'"), std::string::npos) << header;
  EXPECT_EQ(header.find("qelhost renamed", header.find("qelhost renamed") + 1), std::string::npos) << header;
}

// Removing what kept items still refer to: it stays, the report says who needs it, and no list of what
// stays loses a member; once nothing kept needs it, it goes with what only it used.
TEST_F(ExportTest, WhatKeptItemsNeedStaysAndTheReportSaysWho) {
  const std::string model = steptest::Nist("nist_ctc_01_asme1_ap242.stp");
  const qelstep::Json imported = qelstep::Import(model, {}).document;
  const StepText original(model);
  const struct {
    const char* label;
    std::vector<const char*> removed;
    std::map<std::string, std::string> outcomes;  // by the report's item
    std::vector<int> gone, kept;                  // entities
  } cases[] = {
      {"a datum the kept frames use",
       {"datum A #37"},
       {{"datum A", "kept: reference frame |A| and reference frame |A|B|C| need it"}},
       {},
       {37, 40, 41, 51, 52}},
      {"a frame the kept tolerances use",
       {"frame |A| #51"},
       {{"reference frame |A|", "kept: #27 Position surfacic profile.2 and #56 Perpendicularity.1 need it"}},
       {},
       {51, 40}},
      {"a datum, its frame and the tolerances that use it",
       {"datum C #39", "frame |A|B|C| #52", "tolerance 0:1:4:1 #21", "tolerance 0:1:4:5 #22",
        "tolerance 0:1:4:11 #26"},
       {{"datum C", "removed"},
        {"reference frame |A|B|C|", "removed"},
        {"datum A", "written unchanged"},
        {"datum B", "written unchanged"},
        {"reference frame |A|", "written unchanged"}},
       {39, 52, 41, 42, 43, 21, 22, 26},
       {37, 38, 40, 51}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    qelstep::Json edited = imported;
    for (const char* origin : c.removed) Remove(edited, origin);
    const qelstep::ExportResult result = qelstep::Export(edited, model);
    const std::map<std::string, std::string> outcomes = Outcomes(result);
    for (const auto& [item, outcome] : c.outcomes) EXPECT_EQ(outcomes.at(item), outcome) << item;
    const std::string path = Written("needed.stp", result);
    const StepText written(path);
    for (int n : c.gone) EXPECT_FALSE(written.instances.count(n)) << "#" << n;
    for (int n : c.kept) {
      ASSERT_TRUE(written.instances.count(n)) << "#" << n;
      EXPECT_EQ(written.instances.at(n).front().params, original.instances.at(n).front().params) << "#" << n;
    }
    // Nothing names what is not there.
    for (int n : written.order) {
      for (const auto& record : written.instances.at(n)) {
        for (const std::string& parameter : record.params) {
          if (parameter.find('\'') != std::string::npos) continue;
          for (int ref : StepText::Refs(parameter)) EXPECT_TRUE(written.instances.count(ref)) << "#" << n;
        }
      }
    }
    EXPECT_EQ(NewFailures(model, path), std::vector<std::string>{});
    if (c.gone.empty()) {
      EXPECT_EQ(result.step, apptest::ReadText(model));
    }
  }
}

// A datum that kept items establish or use only through what the file relates it to stays, the file
// unchanged: a target names its datum through the relation between them; a common datum (E-F) is one
// compartment of a frame, which loses no member.
TEST_F(ExportTest, ADatumStaysWhileItsTargetsOrACommonDatumOfAKeptFrameNeedIt) {
  const struct {
    const char* model;
    const char* removed;
    const char* item;
    const char* outcome;
  } cases[] = {
      {"nist_ctc_02_asme1_ap242.stp", "datum A #125", "datum A",
       "kept: datum target A1, datum target A2, datum target A3 and 1 more need it"},
      {"nist_ftc_08_asme1_ap242-e1.stp", "datum E #10489", "datum E",
       "kept: reference frame |D|E-F| needs it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    const std::string model = steptest::Nist(c.model);
    qelstep::Json document = qelstep::Import(model, {}).document;
    Remove(document, c.removed);
    const qelstep::ExportResult result = qelstep::Export(document, model);
    EXPECT_EQ(Outcomes(result).at(c.item), c.outcome);
    EXPECT_EQ(result.step, apptest::ReadText(model));
  }
}

// The angle of CTC-01 is kept as drafted: its value in its own unit, read back as 60° ±0.5°, also renamed.
TEST_F(ExportTest, AnAngleComesBackAsDrafted) {
  const std::string model = steptest::Nist("nist_ctc_01_asme1_ap242.stp");
  qelstep::Json document = qelstep::Import(model, {}).document;
  ASSERT_EQ(Annotation(document, "dimension 0:1:4:17 #33")["name"], "60° ±0.5°");
  Remove(document, "dimension 0:1:4:9 #24");
  const std::string kept = Written("kept.stp", qelstep::Export(document, model));
  document = qelstep::Import(kept, {}).document;
  EXPECT_EQ(Names(document).at("dimension #33"), "60° ±0.5°");
  for (qelstep::Json& annotation : document["connections"][0]["annotations"])
    if (annotation["origin"].get<std::string>().ends_with(" #33"))
      annotation["name"] = "Angle of the chamfer";
  const std::string renamed = Written("renamed.stp", qelstep::Export(document, kept));
  // The independent reader finds the same angle, in degrees, in all three files.
  for (const std::string& path : {model, kept, renamed}) {
    const StepText text(path);
    EXPECT_EQ(steptest::Expectation(text).Items().at("dimension #33"),
              "MCXTPSDimension | 2 | 60° ±0.5° | Plane,Plane")
        << path;
  }
  EXPECT_EQ(Names(qelstep::Import(renamed, {}).document).at("dimension #33"), "Angle of the chamfer");
}

}  // namespace

namespace {

// Every annotation removed: no PMI is left, nor a presentation, a datum feature or a usage of one, nor the
// draughting model that held only presentations (#630; #13, a view, keeps its camera); the part, its
// shape and its colours are whole.
TEST_F(ExportTest, RemovingEveryAnnotationLeavesThePartAndNoPmi) {
  const std::string model = steptest::Nist("nist_ctc_01_asme1_ap242.stp");
  qelstep::Json document = qelstep::Import(model, {}).document;
  document["connections"][0]["annotations"] = qelstep::Json::array();
  const std::string path = Written("bare.stp", qelstep::Export(document, model));
  const StepText original(model), written(path);
  for (const char* type : {"DRAUGHTING_CALLOUT", "DATUM_FEATURE", "DATUM", "DATUM_SYSTEM",
                           "GEOMETRIC_ITEM_SPECIFIC_USAGE", "DRAUGHTING_MODEL_ITEM_ASSOCIATION",
                           "SHAPE_ASPECT", "ANNOTATION_PLANE", "TESSELLATED_ANNOTATION_OCCURRENCE"})
    EXPECT_EQ(written.OfType(type), std::vector<int>{}) << type;
  for (const char* type : {"ADVANCED_FACE", "EDGE_CURVE", "MANIFOLD_SOLID_BREP", "STYLED_ITEM", "PRODUCT",
                           "PRODUCT_DEFINITION_SHAPE", "SHAPE_DEFINITION_REPRESENTATION"})
    EXPECT_EQ(written.OfType(type), original.OfType(type)) << type;
  EXPECT_EQ(written.OfType("DRAUGHTING_MODEL"), std::vector<int>{13});
  EXPECT_EQ(NewFailures(model, path), std::vector<std::string>{});
  try {
    qelstep::Import(path, {});
    ADD_FAILURE() << "the import found PMI";
  } catch (const qelstep::StepError& error) {
    EXPECT_EQ(error.Kind(), qelstep::Failure::NoSemanticPmi) << error.what();
  }
}

}  // namespace

namespace {

// A removed datum target takes its own records — its relations to its datum and its feature, its shape
// parameters, its presentation — and leaves whole what kept items are made of, even where its presentation
// pointed at them: FTC-06's J1 callout also points at two faces of the composite a kept tolerance tolerances.
TEST_F(ExportTest, ARemovedTargetTakesItsOwnAndLeavesTheKeptWhole) {
  const std::string model = steptest::Nist("nist_ftc_06_asme1_ap242-e1.stp");
  qelstep::Json document = qelstep::Import(model, {}).document;
  Remove(document, "target J1 #16906");
  const qelstep::ExportResult result = qelstep::Export(document, model);
  EXPECT_EQ(Outcomes(result).at("datum target J1"), "removed");
  const StepText written(Written("target.stp", result));
  // The target, its relations, its shape, its callout and the callout's associations.
  for (int n : {16906, 16915, 16916, 16917, 16907, 16913, 16912, 2854, 16225, 16226, 16227})
    EXPECT_FALSE(written.instances.count(n)) << "#" << n;
  // The composite tolerance, its composite aspect, its components and what ties them; the datum, the
  // feature the target lay on.
  for (int n : {16884, 16889, 16876, 16877, 16878, 16213, 16217, 16214, 16218, 16914, 15206})
    EXPECT_TRUE(written.instances.count(n)) << "#" << n;
}

}  // namespace
