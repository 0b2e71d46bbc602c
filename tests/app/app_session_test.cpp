// Sessions on the example document: golden transcripts of replayed journals, what OK saves and what Cancel
// leaves, and the session's own reports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "command/Commands.h"
#include "document/Document.h"
#include "document/Generator.h"
#include "qelhost/Model.h"
#include "qelhost/Testing.h"
#include "session/PageState.h"
#include "session/PageStateInternal.h"
#include "session/Session.h"

namespace {

using apptest::ReadText;
using apptest::WriteText;
using qelapp::Json;

// The search resumes behind the text just put in, so a `to` that contains `from` is not replaced
// again. `from` must not be empty: an empty pattern matches at every position and the loop would
// never end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Reads the first connection only and keeps document order, so a comparison of two results also
// checks that the remaining annotations were not reordered.
std::vector<std::string> AnnotationIds(const Json& document) {
  std::vector<std::string> ids;
  for (const Json& annotation : document["connections"][0]["annotations"]) ids.push_back(annotation["id"]);
  return ids;
}

// Gives each test a scratch folder and an environment without the generate variable. Whatever the
// developer's shell had set is put back afterwards, since the tests run in one process and a
// journal can set the variable itself.
class SessionTest : public apptest::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    // The value is copied into a string before `unsetenv`, because the pointer from `getenv` need
    // not stay valid once the environment changes.
    if (const char* value = std::getenv(qelapp::kGenerateVariable)) generateBefore_ = value;
    ::unsetenv(qelapp::kGenerateVariable);
  }
  void TearDown() override {
    // A variable that was set to an empty text is set to it again; only one that was not there at
    // all is removed.
    if (generateBefore_)
      ::setenv(qelapp::kGenerateVariable, generateBefore_->c_str(), 1);
    else
      ::unsetenv(qelapp::kGenerateVariable);
    // The base class goes last, as it deletes the scratch folder and then runs its own base's
    // teardown.
    ScratchTest::TearDown();
  }

  struct Result {
    int code;
    std::string transcript;  // the scratch folder written as $DIR
    std::string errors;
  };

  // Runs a whole replay in this process. `document` is a path, but `journal` is the journal's
  // text; "test.journal" is just the name passed along with it. With no `outPath` in the options,
  // an accepted OK writes over `document` itself.
  Result Replay(const std::string& document, const std::string& journal, qelapp::ReplayOptions options = {}) {
    std::ostringstream transcript;
    std::ostringstream errors;
    const int code = qelapp::Replay(document, "test.journal", journal, options, transcript, errors);
    // The scratch folder has a random name on each run, so its path is swapped for $DIR; otherwise
    // no transcript could be compared with a recorded one.
    return {code, Replace(transcript.str(), dir, "$DIR"), Replace(errors.str(), dir, "$DIR")};
  }

  // Parsed anew from the source tree on each call, so a test may change its copy without touching
  // what another call gets.
  static Json Original() { return Json::parse(ReadText(apptest::ExamplePath())); }

  // Without a value when the variable was not set before the test, which differs from being set to
  // an empty text.
  std::optional<std::string> generateBefore_;
};

// ---- Golden transcripts ----------------------------------------------------------------------------------

std::string GoldenPath(const std::string& name) {
  return apptest::SourceDir() + "/tests/app/golden/" + name;
}

// Compares with the golden file, or rewrites it when QEL_UPDATE_GOLDEN is set.
void ExpectGolden(const std::string& name, const std::string& actual) {
  const std::string path = GoldenPath(name);
  // Only the presence of the variable counts, whatever its value. The file is then read back and
  // compared as usual, so a golden file that could not be written still shows up as a failure.
  if (std::getenv("QEL_UPDATE_GOLDEN")) WriteText(path, actual);
  const std::string expected = ReadText(path);
  // `ReadText` gives an empty text for a file it cannot open, so this is what catches a missing
  // golden file; an empty one can therefore not be a valid expectation. The assertion leaves only
  // this helper, and the calling test goes on.
  ASSERT_FALSE(expected.empty()) << "no golden file " << path << " (run with QEL_UPDATE_GOLDEN=1)";
  EXPECT_EQ(actual, expected) << "differs from " << path;
}

struct GoldenCase;
void PrintTo(const GoldenCase& golden, std::ostream* out);

// One recorded journal and what its save must contain. The name is also the stem of the
// .changes.txt and .table.txt transcripts and, with its dashes replaced, part of the test's name.
struct GoldenCase {
  const char* name;  // golden/<name>.journal is replayed; golden/<name>.txt is its transcript
  bool generate;     // replay with --generate
  // Called by the whole-page test alone. `savedText` is empty when the replay saved nothing,
  // because reading the absent saved.json gives an empty text; the cases that expect no save rely
  // on that.
  std::function<void(const Json& original, const std::string& savedText, const std::string& documentText)>
      check;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const GoldenCase& golden, std::ostream* out) {
  *out << golden.name;
}

class GoldenTest : public SessionTest, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(GoldenTest, TranscriptAndDocumentAreAsExpected) {
  const GoldenCase& golden = GetParam();
  const std::string document = CopyExample();
  qelapp::ReplayOptions options;
  // The save goes to a second file, so the copied document can be checked for being untouched and
  // the saved text examined on its own.
  options.outPath = Path("saved.json");
  options.generate = golden.generate;
  options.wholePage = true;
  const Result result =
      Replay(document, ReadText(GoldenPath(std::string(golden.name) + ".journal")), options);
  EXPECT_EQ(result.code, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  ExpectGolden(std::string(golden.name) + ".txt", result.transcript);
  // The document itself is never written when the save goes elsewhere.
  EXPECT_EQ(ReadText(document), ReadText(apptest::ExamplePath()));
  golden.check(Original(), ReadText(Path("saved.json")), ReadText(document));
  // Every object the replay created must be released by the time it returns; a reference left over
  // in the command or the page would show here.
  EXPECT_EQ(qelhost::LiveObjectCount(), 0u);
}

// By default a replay shows the whole page once, then what each gesture changed; it saves the same.
TEST_P(GoldenTest, TheTranscriptOfChangesIsAsExpected) {
  const GoldenCase& golden = GetParam();
  const std::string document = CopyExample();
  qelapp::ReplayOptions options;
  options.outPath = Path("saved.json");
  options.generate = golden.generate;
  const std::string journal = ReadText(GoldenPath(std::string(golden.name) + ".journal"));
  // This replay runs with `wholePage` left at its default, and its saved file is kept in `saved`
  // to compare with that of the whole-page run below.
  const Result changes = Replay(document, journal, options);
  EXPECT_EQ(changes.code, 0) << changes.errors;
  ExpectGolden(std::string(golden.name) + ".changes.txt", changes.transcript);
  const std::string saved = ReadText(Path("saved.json"));
  // Without this, a second replay that saved nothing would still pass, because the file left by
  // the first one would be read again.
  std::filesystem::remove(Path("saved.json"));
  options.wholePage = true;
  const Result whole = Replay(document, journal, options);
  EXPECT_EQ(ReadText(Path("saved.json")), saved);
  // Both open on the same page and end alike.
  const std::size_t opened = whole.transcript.find("\n> ");
  // Each gesture is echoed as a line starting with "> ", so the text before the first echo is the
  // opening page, which both modes must show alike.
  EXPECT_EQ(changes.transcript.substr(0, opened), whole.transcript.substr(0, opened));
  // From the last echo to the end, both transcripts must agree. The journal needs at least one
  // gesture: with no echo found, `rfind` gives `npos` and `substr` below throws.
  const std::size_t last = whole.transcript.rfind("\n> ");
  EXPECT_TRUE(changes.transcript.ends_with(whole.transcript.substr(last))) << whole.transcript.substr(last);
  EXPECT_EQ(qelhost::LiveObjectCount(), 0u);
}

// What a person reads on a terminal: the table after opening, then what each gesture changed in its words.
TEST_P(GoldenTest, TheTableOnATerminalIsAsExpected) {
  const GoldenCase& golden = GetParam();
  const std::string document = CopyExample();
  qelapp::SessionOptions options;
  options.outPath = Path("saved.json");
  options.generate = golden.generate;
  options.view = qelapp::PageView::Table;
  std::ostringstream transcript;
  {
    // The session lives in its own block so that it is destroyed before the live objects are
    // counted, while `transcript`, which it writes to, outlives it.
    qelapp::Session session(qelapp::LoadDocument(document), options, transcript);
    session.Start();
    std::istringstream journal(ReadText(GoldenPath(std::string(golden.name) + ".journal")));
    for (std::string line; std::getline(journal, line);) {
      // A journal line that yields no gesture is skipped, without an echo.
      if (const std::optional<qelapp::Gesture> gesture = qelapp::ParseGesture(line)) {
        // The test drives the session directly and writes the prompt and the gesture itself, so
        // the recorded table reads like a terminal.
        transcript << "qelhost> " << gesture->source << "\n";
        session.Execute(*gesture);
      }
    }
    session.Finish();
  }
  ExpectGolden(std::string(golden.name) + ".table.txt", Replace(transcript.str(), dir, "$DIR"));
  EXPECT_EQ(qelhost::LiveObjectCount(), 0u);
}

// Built once, on first use, and kept for the whole run, so the returned reference stays valid.
const std::vector<GoldenCase>& GoldenCases() {
  static const std::vector<GoldenCase> cases = {
      {"listing", false,
       [](const Json&, const std::string& saved, const std::string&) { EXPECT_EQ(saved, ""); }},
      {"rename-non-ascii-ok", false,
       [](const Json& original, const std::string& saved, const std::string&) {
         // The expectation is the original with one name changed, and the serialized texts are
         // compared. Any other change to the document, and any difference in how it is written,
         // fails too.
         Json expected = original;
         expected["connections"][0]["annotations"][6]["name"] = "Ø12 H7 ⌀ ±0.05";
         EXPECT_EQ(saved, qelapp::Serialize(expected));
       }},
      {"remove-two-ok", false,
       [](const Json& original, const std::string& saved, const std::string&) {
         // This golden file is the saved document, not a transcript; it too is rewritten when
         // golden files are being updated.
         ExpectGolden("remove-two-ok.json", saved);
         const Json json = Json::parse(saved);
         std::vector<std::string> ids = AnnotationIds(original);
         std::erase(ids, "datum-B");
         std::erase(ids, "bearing-span");
         EXPECT_EQ(AnnotationIds(json), ids);
         std::string rest = saved;
         // The quotes are part of the search, so only the whole id counts and not a longer one
         // that contains it.
         for (const char* gone : {"\"agg-B\"", "\"e-B\"", "\"agg-span\"", "\"e-span\""})
           EXPECT_EQ(rest.find(gone), std::string::npos) << gone;
         // The connection's own aggregate and the geometry the elements pointed at stay.
         EXPECT_EQ(json["connections"][0]["connectionAggregate"], "mcx-shaft-housing");
         EXPECT_EQ(json["geometry"], original["geometry"]);
         EXPECT_NO_THROW(qelapp::ParseDocument(saved, "saved"));
       }},
      {"remove-cancel", false,
       [](const Json&, const std::string& saved, const std::string&) { EXPECT_EQ(saved, ""); }},
      {"selection-highlight", false,
       [](const Json&, const std::string& saved, const std::string&) { EXPECT_EQ(saved, ""); }},
      {"generate-into-part", true,
       [](const Json& original, const std::string& saved, const std::string&) {
         // Only the part's list of generated entries may differ from the original: generating must
         // leave the annotations themselves as they were.
         Json expected = original;
         expected["products"][0]["products"][0]["parts"][0]["generated"] = Json::parse(R"([
           {"annotation": "journal-diameter", "kind": "MCXTPSDimension", "name": "Ø12 h6"},
           {"annotation": "chamfer-angle", "kind": "MCXTPSDimension", "name": "Chamfer 45°"}])");
         EXPECT_EQ(saved, qelapp::Serialize(expected));
       }},
  };
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Journals, GoldenTest, ::testing::ValuesIn(GoldenCases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& param) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so "remove-two-ok" becomes "remove_two_ok". Two journals whose
                           // names differ only in a dash and an underscore would clash.
                           return Replace(param.param.name, "-", "_");
                         });

// ---- Saving and not saving -------------------------------------------------------------------------------

TEST_F(SessionTest, RemoveThenCancelLeavesTheDocumentByteForByte) {
  const std::string document = CopyExample();
  const std::vector<std::string> before = Listing();
  // No output path is given, so a save would land on the document itself and the comparison below
  // would see it. The list closes up after a removal, so the second "menu 0" reaches another
  // annotation.
  const Result result =
      Replay(document, "menu 0\nclick TPSMCXEditionRemove\nmenu 0\nclick TPSMCXEditionRemove\ncancel\n");
  EXPECT_EQ(result.code, 0) << result.errors;
  EXPECT_NE(result.transcript.find("the command ended with Cancel\nnothing saved\n"), std::string::npos);
  EXPECT_EQ(ReadText(document), ReadText(apptest::ExamplePath()));
  // The folder must hold the same names as before, which also rules out a temporary file left
  // behind.
  EXPECT_EQ(Listing(), before);
}

TEST_F(SessionTest, OKWithoutOutSavesOverTheDocument) {
  const std::string document = CopyExample();
  const Result result = Replay(document, "menu 11\nclick TPSMCXEditionRemove\nok\n");
  ASSERT_EQ(result.code, 0) << result.errors;
  EXPECT_NE(result.transcript.find("saved $DIR/doc.json ("), std::string::npos);
  const Json saved = Json::parse(ReadText(document));
  std::vector<std::string> ids = AnnotationIds(Original());
  std::erase(ids, "flatness");
  EXPECT_EQ(AnnotationIds(saved), ids);
  // Just the document remains: the save leaves no temporary or backup file beside it.
  EXPECT_EQ(Listing(), std::vector<std::string>{"doc.json"});
}

TEST_F(SessionTest, AJournalThatEndsWithoutOKSavesNothing) {
  const std::string document = CopyExample();
  // The removal is made but never confirmed. Running out of gestures is no error, hence the code
  // 0, yet it must not count as OK either.
  const Result result = Replay(document, "menu 0\nclick TPSMCXEditionRemove\n");
  EXPECT_EQ(result.code, 0) << result.errors;
  EXPECT_NE(result.transcript.find("the session ended before OK: nothing saved\n"), std::string::npos);
  EXPECT_EQ(ReadText(document), ReadText(apptest::ExamplePath()));
}

TEST_F(SessionTest, OKIsNotTakenWhileAPartIsAwaited) {
  const std::string document = CopyExample();
  // The variable must be set before the menu opens, as the Generate item is offered only with it.
  // The first "ok" comes while the command waits for a part and is refused without ending the
  // replay; after the pick the second one is taken.
  const Result result = Replay(document,
                               "env TPSMCXEditionPanelGenerate=1\nmenu 0\nclick TPSMCXEditionGenerate\nok\n"
                               "pick ShaftBody\nok\n");
  ASSERT_EQ(result.code, 0) << result.errors;
  const std::string& t = result.transcript;
  const std::size_t refused = t.find("> ok\nthe command did not take OK\n");
  const std::size_t picked = t.find("the command took the pick of Root/BearingAssembly/Shaft/ShaftBody\n");
  const std::size_t ended = t.find("the command ended with OK\n");
  ASSERT_NE(refused, std::string::npos);
  ASSERT_NE(picked, std::string::npos);
  ASSERT_NE(ended, std::string::npos);
  // Finding the three messages is not enough: their order shows that the refusal came before the
  // pick and that the pick is what let the command end.
  EXPECT_LT(refused, picked);
  EXPECT_LT(picked, ended);
  const Json saved = Json::parse(ReadText(document));
  EXPECT_EQ(saved["products"][0]["products"][1]["parts"][0]["generated"][0]["annotation"], "datum-A");
  // The variable set by the journal is gone with the session.
  EXPECT_EQ(std::getenv(qelapp::kGenerateVariable), nullptr);
}

// An interactive session keeps what OK made when the save fails: once the cause is mended, OK again saves
// it where it was to go.
TEST_F(SessionTest, OKAgainSavesTheResultOnceTheCauseIsMended) {
  CopyExample();
  std::ostringstream transcript;
  qelapp::SessionOptions options;
  // The folder "later" does not exist yet, which is what makes the save fail.
  options.outPath = Path("later/saved.json");
  qelapp::Session session(qelapp::LoadDocument(Path("doc.json")), options, transcript);
  session.Start();
  // Returns the message of the refusal. A gesture that is taken adds a failure and gives an empty
  // text; any exception other than `GestureError` passes through to the test.
  auto refused = [&](const char* line) {
    try {
      session.Execute(*qelapp::ParseGesture(line));
      ADD_FAILURE() << line << " taken";
    } catch (const qelapp::GestureError& error) {
      return std::string(error.what());
    }
    return std::string();
  };
  EXPECT_EQ(refused("save other.json"), "the command has not ended: OK saves the document");
  session.Execute(*qelapp::ParseGesture("menu 11"));
  session.Execute(*qelapp::ParseGesture("click TPSMCXEditionRemove"));
  // Two rounds show that a failed save can be repeated: the second "ok" finds the command already
  // ended and still tries to save, and the result stays marked as unsaved.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_THROW(session.Execute(*qelapp::ParseGesture("ok")), qelapp::SaveError);
    EXPECT_TRUE(session.Ended());
    EXPECT_TRUE(session.Unsaved());
    EXPECT_FALSE(session.Saved());
  }
  std::filesystem::create_directory(Path("later"));
  session.Execute(*qelapp::ParseGesture("ok"));
  EXPECT_TRUE(session.Saved());
  EXPECT_FALSE(session.Unsaved());
  // The reported size must equal the size of the file as read back from disk.
  EXPECT_TRUE(transcript.str().ends_with("saved " + Path("later/saved.json") + " (" +
                                         std::to_string(ReadText(Path("later/saved.json")).size()) +
                                         " bytes)\n"));
  std::vector<std::string> ids = AnnotationIds(Original());
  std::erase(ids, "flatness");
  EXPECT_EQ(AnnotationIds(Json::parse(ReadText(Path("later/saved.json")))), ids);
  // After the successful save, neither gesture is taken again, so a finished session cannot write
  // a second time.
  EXPECT_EQ(refused("save other.json"), "the document is saved already");
  EXPECT_EQ(refused("ok"), "the command has ended; \"ok\" cannot be done");
  EXPECT_NO_THROW(session.Finish());
  EXPECT_EQ(Listing(), (std::vector<std::string>{"doc.json", "later"}));
}

// Two annotations share an aggregate; removing one deletes it. The other must not name it in the saved
// document, which would then not load.
TEST_F(SessionTest, ASavedDocumentNeverNamesADeletedObject) {
  Json json = Original();
  json["connections"][0]["annotations"][1]["TTRS"] = Json::array({"agg-B", "agg-A"});
  WriteText(Path("doc.json"), qelapp::Serialize(json));
  const Result result = Replay(Path("doc.json"), "menu 0\nclick TPSMCXEditionRemove\nok\n");
  ASSERT_EQ(result.code, 0) << result.errors;
  const std::string saved = ReadText(Path("doc.json"));
  qelapp::Document reloaded;
  // Loading is the real check, as a document that names a missing object is rejected here with an
  // exception.
  ASSERT_NO_THROW(reloaded = qelapp::ParseDocument(saved, "saved"));
  const Json savedJson = Json::parse(saved);
  // With datum-A gone, datum-B has moved from index 1 to index 0.
  const Json& datumB = savedJson["connections"][0]["annotations"][0];
  ASSERT_EQ(datumB["id"], "datum-B");
  EXPECT_EQ(datumB["TTRS"], Json::array({"agg-B"}));
  EXPECT_EQ(saved.find("\"agg-A\""), std::string::npos);
}

TEST_F(SessionTest, AssertionReportsShowAsWarnings) {
  const std::string document = CopyExample();
  // Without versioning services the page refuses every annotation with a report.
  qelhost::InjectFault("CreateQELITTRSVersionningServices");
  const Result result = Replay(document, "cancel\n");
  ASSERT_EQ(result.code, 0) << result.errors;
  int warnings = 0;
  std::istringstream lines(result.transcript);
  for (std::string line; std::getline(lines, line);) {
    // `rfind` with position 0 can match only at the start of the line, so this tests for a prefix.
    if (line.rfind("warning: ", 0) == 0) {
      ++warnings;
      EXPECT_EQ(line.rfind("warning: >> ASSERTION FAILED ON POINTER : ", 0), 0u) << line;
      // The file as the repository names it, whatever the folder of the checkout.
      EXPECT_NE(line.find(" [File: DraftingWEXCommands2/QELDfcMCXCmd.m/src/QELETPSMCXEditionPanel.cpp:"),
                std::string::npos)
          << line;
    }
  }
  EXPECT_EQ(warnings, 11);
  // Ties the transcript to the log: as many warnings are shown as reports were recorded, so none
  // is dropped or repeated. The fixed number above depends on the example document.
  EXPECT_EQ(static_cast<std::size_t>(warnings), qelhost::DiagnosticLog().size());
  // All annotations were refused, so the list is empty, but the page still opens and the command
  // can be cancelled.
  EXPECT_NE(result.transcript.find("lines=0 "), std::string::npos);
}

TEST_F(SessionTest, SelectionHighlightsTheChosenAnnotationsAndTheirGeometry) {
  std::ostringstream transcript;
  // Opens the example in the source tree itself, without an output path. No step may send "ok"
  // here, since that would save over the example.
  qelapp::Session session(qelapp::LoadDocument(apptest::ExamplePath()), {}, transcript);
  session.Start();
  struct Step {
    const char* gesture;
    std::vector<std::string> paths;
  };
  // The steps share one session, and each "select" replaces the selection before it, so highlights
  // left from an earlier step fail the next. Paths must be listed in byte order, capitals first:
  // "Root/Housing..." comes before "Root/journal-diameter".
  const std::vector<Step> steps = {
      {"select 4",
       {"Root/BearingAssembly/Housing/HousingBody/g-bore-axis",
        "Root/BearingAssembly/Housing/HousingBody/g-face", "Root/frame-AB"}},
      {"select 5", {"Root/BearingAssembly/Housing/HousingBody/g-bore-axis", "Root/frame-AB"}},
      {"select 0 13",
       {"Root/BearingAssembly/Housing/HousingBody/g-bore", "Root/BearingAssembly/Shaft/ShaftBody/g-journal",
        "Root/Housing/HousingBody/datum-A", "Root/journal-diameter"}},
      // An outdated annotation shows no geometry line, yet its geometry is highlighted with it.
      {"select 19", {"Root/BearingAssembly/Shaft/ShaftBody/g-span", "Root/bearing-span"}},
      {"select", {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.gesture);
    session.Execute(*qelapp::ParseGesture(step.gesture));
    std::vector<std::string> shown = session.GetModel().HighlightedPaths();
    // The order in which the model reports its paths is not part of the expectation, so it is
    // sorted away.
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, step.paths);
    if (step.paths.empty()) {
      EXPECT_TRUE(transcript.str().ends_with("highlighted in 3D: nothing\n"));
    }
  }
}

// A range names every line from its first to its last, both included, in whatever order and overlap the
// ranges come: the page and the recorded journals write a large selection so.
TEST_F(SessionTest, SelectTakesRangesOfLines) {
  std::ostringstream transcript;
  qelapp::Session session(qelapp::LoadDocument(apptest::ExamplePath()), {}, transcript);
  session.Start();
  const auto selection = [&] { return session.Snapshot().ListWidget()->list->selection; };
  const auto highlight = [&] {
    std::vector<std::string> paths = session.GetModel().HighlightedPaths();
    std::sort(paths.begin(), paths.end());
    return paths;
  };
  // Choosing the lines one by one gives the reference that each spelling with ranges must match.
  session.Execute(*qelapp::ParseGesture("select 2 3 4 9 13 14"));
  const std::vector<std::string> lit = highlight();
  // An empty reference would let the comparisons below pass without showing anything.
  ASSERT_FALSE(lit.empty());
  // Covers ranges out of order, a range of a single line (9-9), ranges that share a line (2-3 and
  // 3-4) and a line named twice (2). All of them come to the same six lines.
  for (const char* line : {"select 2-4 9 13-14", "select 13-14 9-9 2-4", "select 2-3 3-4 13 9 14 2"}) {
    SCOPED_TRACE(line);
    // Cleared first, so that a gesture that did nothing cannot pass on the selection of the round
    // before.
    session.Execute(*qelapp::ParseGesture("select"));
    session.Execute(*qelapp::ParseGesture(line));
    EXPECT_EQ(selection(), (std::vector<int>{2, 3, 4, 9, 13, 14}));
    EXPECT_EQ(highlight(), lit);
  }
  session.Execute(*qelapp::ParseGesture("select 0-21"));
  // Lines count from 0 and both ends belong to the range, so 0-21 is 22 lines, the whole list.
  EXPECT_EQ(selection().size(), 22u);
}

TEST_F(SessionTest, GesturesThatNameWhatIsNotThereChangeNothing) {
  std::ostringstream transcript;
  qelapp::Session session(qelapp::LoadDocument(apptest::ExamplePath()), {}, transcript);
  session.Start();
  // A selection is made first, so a refused gesture that cleared or altered it would change the
  // view.
  session.Execute(*qelapp::ParseGesture("select 2"));
  const std::string view = session.View();
  const std::vector<std::pair<const char*, std::string>> table = {
      {"select 1 22", "no line 22 in the list (22 lines)"},
      // A range is refused by its last line.
      {"select 3 20-22", "no line 22 in the list (22 lines)"},
      {"select 0-999999999", "no line 999999999 in the list (22 lines)"},
      {"menu 40", "no line 40 in the list (22 lines)"},
      {"close-menu", "no contextual menu is open"},
      {"click TPSMCXEditionRemove", "no contextual menu is open"},
      {"activate 4", "no column 4 in the list (4 columns)"},
      {"edit X", "no name is being edited"},
      {"cancel-edit", "no name is being edited"},
      {"pick g-bore", "no product or part \"g-bore\" in the document"},
      {"pick Nowhere", "no product or part \"Nowhere\" in the document"},
  };
  for (const auto& [line, message] : table) {
    SCOPED_TRACE(line);
    try {
      session.Execute(*qelapp::ParseGesture(line));
      ADD_FAILURE() << "taken";
    } catch (const qelapp::GestureError& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
    EXPECT_EQ(session.View(), view);
  }
  // A menu on a geometry line has no item.
  session.Execute(*qelapp::ParseGesture("menu 1"));
  try {
    session.Execute(*qelapp::ParseGesture("click TPSMCXEditionRemove"));
    ADD_FAILURE() << "taken";
  } catch (const qelapp::GestureError& error) {
    EXPECT_EQ(std::string(error.what()), "no item \"TPSMCXEditionRemove\" in the menu (it has none)");
  }
  session.Execute(*qelapp::ParseGesture("menu 0"));
  try {
    // The fixture has unset the generate variable, so the menu of an annotation offers Remove
    // alone, and the message lists what it does offer.
    session.Execute(*qelapp::ParseGesture("click TPSMCXEditionGenerate"));
    ADD_FAILURE() << "taken";
  } catch (const qelapp::GestureError& error) {
    EXPECT_EQ(std::string(error.what()),
              "no item \"TPSMCXEditionGenerate\" in the menu (it has TPSMCXEditionRemove \"Remove\")");
  }
  // Ends the command without saving; after that even a gesture with a valid line is refused.
  session.Execute(*qelapp::ParseGesture("cancel"));
  try {
    session.Execute(*qelapp::ParseGesture("select 0"));
    ADD_FAILURE() << "taken";
  } catch (const qelapp::GestureError& error) {
    EXPECT_EQ(std::string(error.what()), "the command has ended; \"select 0\" cannot be done");
  }
}

// ---- The removals waiting for OK, on a terminal ----------------------------------------------------------

// The table says the removals waiting for OK in the page's words, from the count the page's state gives:
// as the change of the gesture that removed, and in the whole table, but not again after other gestures.
TEST_F(SessionTest, TheTableSaysTheRemovalsWaitingForOKInThePagesWords) {
  struct Case {
    const char* name;
    std::string document;
    std::vector<std::string> gestures;  // the last one removes
    std::string said;
  };
  WriteText(Path("generated.json"), qelapp::Serialize(qelapp::GenerateDocument(25, 1)));
  const std::vector<Case> cases = {
      {"one",
       apptest::ExamplePath(),
       {"menu 19", "click TPSMCXEditionRemove"},
       "1 annotation will be removed when you press OK (Cancel keeps it): Bearing span 40"},
      {"two, sorted",
       apptest::ExamplePath(),
       {"menu 19", "click TPSMCXEditionRemove", "menu 2", "click TPSMCXEditionRemove"},
       "2 annotations will be removed when you press OK (Cancel keeps them): B, Bearing span 40"},
      // The state names the first 20 of them; the rest are counted.
      {"more than are named",
       Path("generated.json"),
       {"select 0-47", "menu 0", "click TPSMCXEditionRemove"},
       "24 annotations will be removed when you press OK (Cancel keeps them): TPS 1, TPS 10, TPS 11, "
       "TPS 12, TPS 13, TPS 14, TPS 15, TPS 16, TPS 17, TPS 18, TPS 19, TPS 2, TPS 20, TPS 21, TPS 22, "
       "TPS 23, TPS 24, TPS 3, TPS 4, TPS 5 and 4 more"},
  };
  // Looks for `line` as a complete line. The newline put in front of the text lets the very first
  // line match too.
  const auto says = [](const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qelapp::SessionOptions options;
    options.view = qelapp::PageView::Table;
    std::ostringstream transcript;
    qelapp::Session session(qelapp::LoadDocument(c.document), options, transcript);
    session.Start();
    // Returns only what this gesture added to the transcript, so a sentence shown earlier cannot
    // be mistaken for a new one.
    const auto execute = [&](const std::string& line) {
      const std::size_t from = transcript.str().size();
      session.Execute(*qelapp::ParseGesture(line));
      return transcript.str().substr(from);
    };
    EXPECT_EQ(transcript.str().find("will be removed"), std::string::npos) << "nothing waits after opening";
    std::string changed;
    // Each round overwrites `changed`, so it ends up with the output of the last gesture, the
    // removal whose sentence is checked.
    for (const std::string& gesture : c.gestures) changed = execute(gesture);
    // The page's count and words.
    const Json removals = qelapp::StateJson(session.Snapshot(), session.Facts())["removals"];
    const std::size_t count = removals["count"];
    // The sentence is rebuilt from the count in the page's state and the page's own plural helper,
    // so the table and the page cannot drift apart in number or wording.
    const std::string page = qelapp::page::Plural(count, "annotation", "annotations") +
                             " will be removed when you press OK (Cancel keeps " +
                             (count == 1 ? "it" : "them") + ")";
    EXPECT_TRUE(c.said.starts_with(page + ": ")) << page;
    EXPECT_TRUE(says(changed, c.said)) << changed;
    EXPECT_TRUE(says(execute("show table"), c.said));
    const std::string selected = execute("select 1");
    EXPECT_EQ(selected.find("will be removed"), std::string::npos) << selected;
    // The removals must end in Cancel: two of the cases work on the example in the source tree,
    // and OK would save over it.
    session.Execute(*qelapp::ParseGesture("cancel"));
    session.Finish();
  }
  EXPECT_EQ(qelhost::LiveObjectCount(), 0u);
}

// ---- A large connection ----------------------------------------------------------------------------------

TEST_F(SessionTest, AGeneratedConnectionOfTenThousandAnnotationsOpensAndSaves) {
  const std::string text = qelapp::Serialize(qelapp::GenerateDocument(10000, 8));
  WriteText(Path("big.json"), text);
  // An outdated annotation (every 50th) shows one line, the others one line per element as well.
  int lines = 0;
  // Of the 10000 annotations, 200 are outdated with 1 line and 9800 show 1 + 8 = 9 lines, which
  // makes 200 + 88200 = 88400 lines.
  for (int i = 1; i <= 10000; ++i) lines += i % 50 == 0 ? 1 : 9;
  // Remove the last and the first annotation, then OK.
  const Result result = Replay(Path("big.json"), "menu " + std::to_string(lines - 1) +
                                                     "\nclick TPSMCXEditionRemove\nmenu 0\n"
                                                     "click TPSMCXEditionRemove\nok\n");
  ASSERT_EQ(result.code, 0) << result.errors;
  EXPECT_NE(result.transcript.find("(10000 annotations)"), std::string::npos);
  EXPECT_NE(result.transcript.find("lines=" + std::to_string(lines) + " "), std::string::npos);
  EXPECT_NE(result.transcript.find("lines=" + std::to_string(lines - 10) + " "), std::string::npos);
  const Json saved = Json::parse(ReadText(Path("big.json")));
  const Json& annotations = saved["connections"][0]["annotations"];
  ASSERT_EQ(annotations.size(), 9998u);
  EXPECT_EQ(annotations.front()["id"], "a2");
  EXPECT_EQ(annotations.back()["id"], "a9999");
  // a10000 was outdated, but its aggregate and elements went with it all the same.
  EXPECT_EQ(saved["connections"][0]["elements"].size(), 9998u * 8u);
  // Everything else is saved as it was generated.
  Json expected = Json::parse(text);
  Json& list = expected["connections"][0]["annotations"];
  // The last entry goes first, then the one at index 0, leaving a2 to a9999.
  list.erase(list.size() - 1);
  list.erase(0);
  for (const char* key : {"elements", "aggregates"}) {
    Json kept = Json::array();
    for (const Json& item : expected["connections"][0][key]) {
      const std::string id = item["id"];
      // The dot belongs to the prefix: "a1." matches what a1 owns, but not what belongs to a10 or
      // a100.
      if (id.rfind("a1.", 0) != 0 && id.rfind("a10000.", 0) != 0) kept.push_back(item);
    }
    expected["connections"][0][key] = kept;
  }
  // Compared as a plain truth value, since `EXPECT_EQ` would print both huge documents on a
  // failure.
  EXPECT_TRUE(saved == expected);
}

}  // namespace
