// qelhost import and export through the binary: the bad-input table, and what is written.
#include <sys/stat.h>

#include <functional>

#include "step_support.h"

namespace {

class StepCliTest : public apptest::ScratchTest {
 protected:
  // `qelhost import ARGUMENTS`, bounded: a reader that loops fails the test instead of hanging it.
  apptest::RunResult Import(const std::string& arguments) {
    return Qel("import " + arguments, "ulimit -t 120;");
  }
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
  }
  std::string Write(const std::string& name, const std::string& text) {
    apptest::WriteText(dir + "/" + name, text);
    return dir + "/" + name;
  }
};

struct BadInput {
  const char* label;
  std::function<std::string(const std::string&)> make;  // the CTC-01 text -> the input's text
  int code;
  const char* says;  // part of the message
};

std::string Cut(const std::string& text, double share) {
  return text.substr(0, static_cast<std::size_t>(text.size() * share));
}

TEST_F(StepCliTest, BadInputIsRefusedWithItsCodeAndNothingWritten) {
  const std::string ctc01 = apptest::ReadText(steptest::Nist("nist_ctc_01_asme1_ap242.stp"));
  const std::vector<BadInput> cases = {
      {"not STEP", [](const std::string&) { return std::string("{\"format\": \"json\"}\n"); }, 65,
       "not a STEP file"},
      {"empty", [](const std::string&) { return std::string(); }, 65, "not a STEP file"},
      {"cut in the header", [](const std::string& t) { return Cut(t, 0.0005); }, 65, "end of file"},
      {"cut early in the data", [](const std::string& t) { return Cut(t, 0.1); }, 65, "end of file"},
      {"cut half way", [](const std::string& t) { return Cut(t, 0.5); }, 65, "end of file"},
      {"cut before the end", [](const std::string& t) { return t.substr(0, t.rfind("ENDSEC;")); }, 65,
       "end of file"},
      {"a reference to nothing",
       [](const std::string& t) {
         std::string s = t;
         s.replace(s.find("#95,#235)"), 9, "#95,#999999)");
         return s;
       },
       65, "#21 refers to #999999"},
      {"a schema that is no STEP AP",
       [](const std::string& t) {
         std::string s = t;
         const std::size_t at =
             s.find("AP242_MANAGED_MODEL_BASED_3D_ENGINEERING_MIM_LF { 1 0 10303 442 1 1 4 }");
         s.replace(at, 71, "IFC2X3");
         return s;
       },
       65, "schema \"IFC2X3\""},
      {"garbage in an entity",
       [](const std::string& t) {
         std::string s = t;
         s.replace(s.find("#21=("), 5, "#21=(((((");
         return s;
       },
       65, "#21"},
      // OpenCASCADE's reader recurses into nested lists: far deeper than any model goes, it would crash.
      {"a list nested 100,000 deep",
       [](const std::string& t) {
         std::string s = t;
         s.insert(s.find("#10=MAPPED_ITEM"), "#9=CARTESIAN_POINT(''," + std::string(100000, '(') + "0." +
                                                 std::string(100000, ')') + ");\n");
         return s;
       },
       65, "line 9: #9 nests lists deeper than 1000 levels"},
      {"an entity number given twice",
       [](const std::string& t) {
         std::string s = t;
         s.insert(s.find("#11=REPRESENTATION_MAP"), "#10=CARTESIAN_POINT('',(0.,0.,0.));\n");
         return s;
       },
       65, "line 10: #10 is given again (first on line 9)"},
      // Reported by OpenCASCADE for the set of items #28 lists, which it reads as an entity numbered -4.
      {"an entity deleted that others refer to",
       [](const std::string& t) {
         std::string s = t;
         const std::size_t at = s.find("#854=");
         s.erase(at, s.find('\n', at) + 1 - at);
         return s;
       },
       65, "line 48: #28 refers to #854, which is not in the file (and 5 more)"},
      {"a reference to a negative number",
       [](const std::string& t) {
         std::string s = t;
         s.replace(s.find("#95,#235)"), 9, "#95,#-235)");
         return s;
       },
       65, "line 26: #21 refers to #-235, which is no entity number"},
      {"a model with no shape",
       [](const std::string& t) {
         return t.substr(0, t.find("DATA;") + 6) +
                "#1=PRODUCT('a','a','',(#2));\n#2=PRODUCT_CONTEXT('',#3,'mechanical');\n"
                "#3=APPLICATION_CONTEXT('x');\n#4=PRODUCT_DEFINITION_FORMATION('','',#1);\n"
                "#5=PRODUCT_DEFINITION('design','',#4,#6);\n#6=PRODUCT_DEFINITION_CONTEXT('part "
                "definition',#3,'design');\n"
                "ENDSEC;\nEND-ISO-10303-21;\n";
       },
       65,
       "OpenCASCADE found no shape to transfer in it (no product with a shape representation it can read)"},
  };
  for (const BadInput& input : cases) {
    SCOPED_TRACE(input.label);
    const std::string model = Write("model.stp", input.make(ctc01));
    const std::set<std::string> before = Files();
    const apptest::RunResult result = Import(apptest::ShellQuote(model));
    EXPECT_EQ(result.code, input.code) << result.err;
    EXPECT_NE(result.err.find(model), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(input.says), std::string::npos) << result.err;
    EXPECT_EQ(Files(), before);
  }
}

TEST_F(StepCliTest, NoSemanticPmiUnreadableAndUnwritableHaveTheirCodes) {
  const std::string ap203 = steptest::Nist("nist_ctc_01_asme1_ap203.stp");
  apptest::RunResult result =
      Import(apptest::ShellQuote(ap203) + " --out " + apptest::ShellQuote(dir + "/a.json"));
  EXPECT_EQ(result.code, 79);
  EXPECT_NE(result.err.find("holds no semantic PMI"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find(ap203), std::string::npos);

  result = Import(apptest::ShellQuote(dir + "/missing.stp"));
  EXPECT_EQ(result.code, 66);
  EXPECT_NE(result.err.find(dir + "/missing.stp"), std::string::npos) << result.err;
  result = Import(apptest::ShellQuote(dir));  // a folder
  EXPECT_EQ(result.code, 66);

  const std::string ctc01 = steptest::Nist("nist_ctc_01_asme1_ap242.stp");
  result =
      Import(apptest::ShellQuote(ctc01) + " --out " + apptest::ShellQuote(dir + "/no/such/folder/d.json"));
  EXPECT_EQ(result.code, 73);
  EXPECT_NE(result.err.find(dir + "/no/such/folder"), std::string::npos) << result.err;
  EXPECT_TRUE(Files().empty());

  // A folder where the document goes: the mesh beside it was written first and must go again.
  std::filesystem::create_directory(dir + "/d.json");
  result = Import(apptest::ShellQuote(ctc01) + " --out " + apptest::ShellQuote(dir + "/d.json"));
  EXPECT_EQ(result.code, 73);
  EXPECT_NE(result.err.find(dir + "/d.json not written"), std::string::npos) << result.err;
  EXPECT_EQ(Files(), std::set<std::string>{"d.json"});
}

TEST_F(StepCliTest, ImportWritesAValidDocumentAndItsMeshExportWritesTheModel) {
  const std::string model = dir + "/ctc01.stp";
  apptest::WriteText(model, apptest::ReadText(steptest::Nist("nist_ctc_01_asme1_ap242.stp")));
  apptest::RunResult result = Import(apptest::ShellQuote(model) + " --connection PMI");
  ASSERT_EQ(result.code, 0) << result.err;
  // The model and its format, one line per item, the summary.
  EXPECT_TRUE(result.out.starts_with(model + " (STEP AP242):\n  datum A: MCXTPSDatum \"A\", 1 element\n"))
      << result.out;
  EXPECT_NE(result.out.find("#57 Flatness.1: MCXTPSToleranceWithoutDRF \"⏥ 0.2\""), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("25 PMI items"), std::string::npos);
  const qelstep::Json document = steptest::CheckedJson(dir + "/ctc01.json");
  EXPECT_EQ(document["connections"][0]["name"], "PMI");
  EXPECT_EQ(document["origin"]["file"], "ctc01.stp");
  EXPECT_EQ(document["display"]["mesh"], "ctc01.glb");
  const std::string mesh = apptest::ReadText(dir + "/ctc01.glb");
  ASSERT_GT(mesh.size(), 20u);
  EXPECT_EQ(mesh.substr(0, 4), "glTF");
  // One node per part and per referenced face, edge and vertex, named after the document's ids
  // (step_mesh_test reads them).
  EXPECT_NE(mesh.find("\"part:SOLID\""), std::string::npos);
  for (const auto& geometry : document["geometry"])
    EXPECT_NE(mesh.find("\"geometry:" + geometry["id"].get<std::string>() + "\""), std::string::npos)
        << geometry["id"];

  result = Qel("export " + apptest::ShellQuote(dir + "/ctc01.json") + " --step " +
               apptest::ShellQuote(dir + "/out.stp"));
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_NE(result.out.find("#57 Flatness.1: written unchanged"), std::string::npos) << result.out;
  // Nothing edited, nothing changed: the model byte for byte.
  EXPECT_EQ(apptest::ReadText(dir + "/out.stp"), apptest::ReadText(model));
  EXPECT_TRUE(result.out.ends_with(" 0 renamed, 0 removed, 0 kept for what needs them\nwrote " + dir +
                                   "/out.stp (396433 bytes)\n"))
      << result.out;

  // Export of a document that came from no STEP file.
  result = Qel("export " + apptest::ShellQuote(apptest::ExamplePath()) + " --step " +
               apptest::ShellQuote(dir + "/x.stp"));
  EXPECT_EQ(result.code, 65);
  EXPECT_NE(result.err.find("not made from a STEP file"), std::string::npos) << result.err;
  EXPECT_FALSE(std::filesystem::exists(dir + "/x.stp"));
}

}  // namespace

namespace {

// Saved into another folder, an imported document still names its model and its mesh: relative names are
// rebased onto the new folder, absolute ones are kept, and a save beside the document keeps them as written.
TEST_F(StepCliTest, ASaveElsewhereStillNamesTheModelAndTheMesh) {
  namespace fs = std::filesystem;
  fs::create_directories(dir + "/models");
  fs::create_directories(dir + "/a");
  const std::string model = dir + "/models/ctc01.stp";
  apptest::WriteText(model, apptest::ReadText(steptest::Nist("nist_ctc_01_asme1_ap242.stp")));
  apptest::RunResult result = Import("models/ctc01.stp --out a/doc.json");
  ASSERT_EQ(result.code, 0) << result.err;
  const qelapp::Json imported = steptest::CheckedJson(dir + "/a/doc.json");
  ASSERT_EQ(imported["origin"]["file"], "../models/ctc01.stp");
  ASSERT_EQ(imported["display"]["mesh"], "doc.glb");
  apptest::WriteText(dir + "/remove.journal", "menu 0\nclick TPSMCXEditionRemove\nok\n");

  const struct {
    const char* out;     // where the session saves, from `dir`
    const char* origin;  // the saved origin.file
    const char* mesh;    // the saved display.mesh
  } cases[] = {
      {"a/again.json", "../models/ctc01.stp", "doc.glb"},
      {"b/c/doc.json", "../../models/ctc01.stp", "../../a/doc.glb"},
      {"doc.json", "models/ctc01.stp", "a/doc.glb"},
      {"models/doc.json", "ctc01.stp", "../a/doc.glb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    fs::create_directories(fs::path(dir + "/" + c.out).parent_path());
    result = Qel(std::string("replay a/doc.json remove.journal --out ") + c.out + " --step-out out.stp");
    ASSERT_EQ(result.code, 0) << result.err;
    const qelapp::Json saved = steptest::CheckedJson(dir + "/" + c.out);
    EXPECT_EQ(saved["origin"]["file"], c.origin);
    EXPECT_EQ(saved["display"]["mesh"], c.mesh);
    const fs::path folder = fs::path(dir + "/" + c.out).parent_path();
    EXPECT_TRUE(fs::equivalent(folder / saved["origin"]["file"].get<std::string>(), model));
    EXPECT_TRUE(fs::equivalent(folder / saved["display"]["mesh"].get<std::string>(), dir + "/a/doc.glb"));
    // Export found the model from the saved document.
    EXPECT_NE(result.out.find("wrote out.stp"), std::string::npos) << result.out;
  }

  // A save that failed, then made elsewhere in an interactive session: rebased for where it went.
  apptest::WriteText(dir + "/typed", "menu 0\nclick TPSMCXEditionRemove\nok\nsave saved.json\nquit\n");
  result = Qel("open a/doc.json --out missing/doc.json", "", "typed");
  EXPECT_NE(result.err.find("the document was not saved"), std::string::npos) << result.err;
  const qelapp::Json elsewhere = steptest::CheckedJson(dir + "/saved.json");
  EXPECT_EQ(elsewhere["origin"]["file"], "models/ctc01.stp");
  EXPECT_EQ(elsewhere["display"]["mesh"], "a/doc.glb");

  // An absolute name stays as it is.
  qelapp::Json absolute = imported;
  absolute["origin"]["file"] = model;
  apptest::WriteText(dir + "/a/absolute.json", qelapp::Serialize(absolute));
  result = Qel("replay a/absolute.json remove.journal --out b/absolute.json");
  ASSERT_EQ(result.code, 0) << result.err;
  const qelapp::Json saved = steptest::CheckedJson(dir + "/b/absolute.json");
  EXPECT_EQ(saved["origin"]["file"], model);
  EXPECT_EQ(saved["display"]["mesh"], "../a/doc.glb");
}

}  // namespace

namespace {

// Export loads its document as every other command does: what cannot be read exits 66, what is read but
// is no valid document 65, with the same message `replay` gives, and no STEP file is written.
TEST_F(StepCliTest, ExportReportsADocumentItCannotLoadAsTheOtherCommandsDo) {
  apptest::WriteText(dir + "/j", "ok\n");
  const struct {
    const char* label;
    std::function<std::string(const std::string& dir)> make;  // makes the input, gives its name
    int code;
    const char* says;
  } cases[] = {
      {"missing", [](const std::string&) { return std::string("missing.json"); }, 66, "No such file"},
      {"a folder",
       [](const std::string& d) {
         std::filesystem::create_directory(d + "/folder");
         return std::string("folder");
       },
       66, "it is a folder, not a file"},
      // Nobody writes into it: a reader that waited would hang.
      {"a FIFO",
       [](const std::string& d) {
         EXPECT_EQ(::mkfifo((d + "/fifo").c_str(), 0600), 0);
         return std::string("fifo");
       },
       66, "FIFO"},
      {"not JSON",
       [](const std::string& d) {
         apptest::WriteText(d + "/bad.json", "{\"version\": ");
         return std::string("bad.json");
       },
       65, "bad.json"},
      {"JSON but no document",
       [](const std::string& d) {
         apptest::WriteText(d + "/empty.json", "{}\n");
         return std::string("empty.json");
       },
       65, "empty.json"},
  };
  for (const auto& input : cases) {
    SCOPED_TRACE(input.label);
    const std::string name = input.make(dir);
    const apptest::RunResult exported = Qel("export " + name + " --step out.stp", "timeout 30");
    EXPECT_EQ(exported.code, input.code) << exported.err;
    EXPECT_NE(exported.err.find(input.says), std::string::npos) << exported.err;
    EXPECT_EQ(exported.out, "");
    const apptest::RunResult replayed = Qel("replay " + name + " j", "timeout 30");
    EXPECT_EQ(exported.code, replayed.code);
    EXPECT_EQ(exported.err, replayed.err);
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.stp"));
  }
}

}  // namespace

namespace {

// An export that writes nothing says why and nothing else: no item reported as written before the error;
// an item the document keeps that the model cannot hold fails it, and no file is left.
TEST_F(StepCliTest, AnExportThatWritesNothingReportsNoItemAsWritten) {
  apptest::WriteText(dir + "/ctc01.stp", apptest::ReadText(steptest::Nist("nist_ctc_01_asme1_ap242.stp")));
  ASSERT_EQ(Import("ctc01.stp --out doc.json").code, 0);
  std::filesystem::create_directory(dir + "/folder");
  const struct {
    const char* label;
    const char* out;
    const char* says;
  } cases[] = {
      {"a folder", "folder", "qelhost: folder not written: "},
      {"in a missing folder", "missing/out.stp", "qelhost: missing/out.stp not written: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const apptest::RunResult result = Qel(std::string("export doc.json --step ") + c.out);
    EXPECT_EQ(result.code, 73) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with(c.says)) << result.err;
    EXPECT_EQ(result.err.find("written unchanged"), std::string::npos) << result.err;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir + "/folder"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/missing"));

  // The document names an entity the model does not have.
  qelapp::Json document = steptest::CheckedJson(dir + "/doc.json");
  for (auto& annotation : document["connections"][0]["annotations"])
    if (annotation["origin"] == "tolerance 0:1:4:1 #21") annotation["origin"] = "tolerance 0:1:4:1 #999999";
  apptest::WriteText(dir + "/edited.json", qelapp::Serialize(document));
  const apptest::RunResult result = Qel("export edited.json --step out.stp");
  EXPECT_EQ(result.code, 65) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(
      result.err.starts_with("qelhost: out.stp not written: 1 item of the document cannot be written\n"
                             "  tolerance 0:1:4:1 #999999: not written: the model has no #999999\n"))
      << result.err;
  EXPECT_FALSE(std::filesystem::exists(dir + "/out.stp"));
}

}  // namespace
