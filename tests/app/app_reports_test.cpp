// Reports that were wrong or missing: the revision after the gestures that end the command, what a journal's
// header says and how a replay uses it, and the writer's and reader's guards no other test reaches.
#include <gtest/gtest.h>

#include <sstream>

#include "app_test_support.h"
#include "command/Commands.h"
#include "document/Document.h"
#include "qelhost/Model.h"
#include "session/Journal.h"
#include "session/Session.h"

namespace {

using apptest::ReadText;
using apptest::WriteText;
using qelapp::Json;

class ReportsTest : public apptest::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    ::unsetenv(qelapp::kGenerateVariable);
  }
  void TearDown() override {
    ::unsetenv(qelapp::kGenerateVariable);
    ScratchTest::TearDown();
  }
};

// Every gesture carried out moves the revision, the ones that end the command included: a page that
// compares revisions would otherwise miss the end. Gestures that change nothing, or are refused, do not.
TEST_F(ReportsTest, EveryGestureCarriedOutMovesTheRevision) {
  struct Case {
    const char* name;
    std::vector<const char*> before;  // gestures first
    const char* gesture;
    int moved;  // by how much the revision moves
  };
  const std::vector<Case> cases = {
      {"Select", {}, "select 4", 1},
      {"OK", {}, "ok", 1},
      {"OKAfterARemoval", {"menu 0", "click TPSMCXEditionRemove"}, "ok", 1},
      {"Cancel", {}, "cancel", 1},
      {"Quit", {}, "quit", 1},
      {"SetGenerate", {}, "env TPSMCXEditionPanelGenerate=1", 1},
      {"UnsetGenerate", {}, "unenv TPSMCXEditionPanelGenerate", 1},
      {"Help", {}, "help", 0},
      {"Show", {}, "show", 0},
  };
  for (const Case& row : cases) {
    const std::string path = CopyExample();
    std::ostringstream transcript;
    qelapp::SessionOptions options;
    options.view = qelapp::PageView::Hidden;
    options.outPath = Path("out.json");
    qelapp::Session session(qelapp::LoadDocument(path), options, transcript);
    session.Start();
    for (const char* line : row.before) session.Execute(*qelapp::ParseGesture(line));
    const std::uint64_t before = session.Snapshot().revision;
    session.Execute(*qelapp::ParseGesture(row.gesture));
    EXPECT_EQ(session.Snapshot().revision, before + row.moved) << row.name;
    // A gesture refused afterwards moves nothing.
    const std::uint64_t after = session.Snapshot().revision;
    EXPECT_THROW(session.Execute(*qelapp::ParseGesture("select 400")), qelapp::GestureError) << row.name;
    EXPECT_EQ(session.Snapshot().revision, after) << row.name;
  }
}

// ---- The journal's header ------------------------------------------------------------------------------

TEST_F(ReportsTest, TheJournalsHeaderReadsBackWhatWasRecorded) {
  for (const std::string& name : {std::string("Shaft in housing"), std::string("quote \" and # hash"),
                                  std::string("line\nbreak"), std::string("")}) {
    for (const bool generate : {false, true}) {
      std::string text;
      for (const std::string& line : qelapp::JournalHeaderLines("doc.json", name, generate)) {
        EXPECT_EQ(line.front(), '#');
        EXPECT_EQ(line.find('\n'), std::string::npos);
        // Older readers skip it as a comment.
        EXPECT_FALSE(qelapp::ParseGesture(line).has_value());
        text += line + "\n";
      }
      const qelapp::JournalHeader header =
          qelapp::ReadJournalHeader(text + "select 1\n# connection: \"late\"\n");
      EXPECT_EQ(header.connection, name);
      EXPECT_EQ(header.generate, generate);
      EXPECT_EQ(header.connectionLine, 2);
    }
  }
  EXPECT_EQ(qelapp::ReadJournalHeader("# a journal of old\nselect 1\n").connection, std::nullopt);
  EXPECT_EQ(qelapp::ReadJournalHeader("# a journal of old\nselect 1\n").generate, std::nullopt);
  for (const char* bad : {"# connection: Shaft\n", "# generate: yes\n", "# connection: 4\n"})
    EXPECT_THROW(qelapp::ReadJournalHeader(bad), qelapp::GestureSyntaxError) << bad;
}

// A journal recorded on a connection replays on it, not on whatever connection comes first; a
// --connection that names another one is an error naming both (64).
TEST_F(ReportsTest, AReplayTakesTheConnectionFromTheJournal) {
  CopyExample();
  WriteText(Path("input"), "menu 0\nclick TPSMCXEditionRemove\nok\n");
  const apptest::RunResult recorded =
      Qel("open doc.json --connection 'Shaft in housing' --record s.journal --out first.json", "", "input");
  ASSERT_EQ(recorded.code, 0) << recorded.err;
  EXPECT_NE(ReadText(Path("s.journal")).find("\n# connection: \"Shaft in housing\"\n"), std::string::npos);
  ASSERT_EQ(Qel("replay doc.json s.journal --out again.json").code, 0);
  EXPECT_EQ(ReadText(Path("again.json")), ReadText(Path("first.json")));
  const apptest::RunResult other = Qel("replay doc.json s.journal --connection Other --out x.json");
  EXPECT_EQ(other.code, qelapp::kExitUsage);
  EXPECT_EQ(
      other.err,
      "qelhost: --connection \"Other\" disagrees with the journal, recorded on the connection \"Shaft in "
      "housing\" (s.journal:2)\n");
  // The document's connection renamed since: the replay does not edit it under its new name.
  Json document = Json::parse(ReadText(Path("doc.json")));
  document["connections"][0]["name"] = "Renamed";
  WriteText(Path("renamed.json"), qelapp::Serialize(document));
  const apptest::RunResult renamed = Qel("replay renamed.json s.journal --out y.json");
  EXPECT_EQ(renamed.code, qelapp::kExitUsage);
  EXPECT_NE(renamed.err.find("Shaft in housing"), std::string::npos) << renamed.err;
  EXPECT_FALSE(std::filesystem::exists(Path("x.json")) || std::filesystem::exists(Path("y.json")));
}

// Recorded with Generate offered, a journal replays with it; recorded without, --generate is an error.
TEST_F(ReportsTest, AReplayTakesTheGenerateSettingFromTheJournal) {
  CopyExample();
  WriteText(Path("input"), "menu 0\nclick TPSMCXEditionGenerate\ncancel\n");
  const apptest::RunResult recorded = Qel("open doc.json --generate --record g.journal", "", "input");
  ASSERT_EQ(recorded.code, 0) << recorded.err;
  EXPECT_NE(ReadText(Path("g.journal")).find("\n# generate: on\n"), std::string::npos);
  const apptest::RunResult replay = Qel("replay doc.json g.journal");
  EXPECT_EQ(replay.code, 0) << replay.err;
  WriteText(Path("input"), "cancel\n");
  ASSERT_EQ(Qel("open doc.json --record off.journal", "", "input").code, 0);
  const apptest::RunResult forced = Qel("replay doc.json off.journal --generate");
  EXPECT_EQ(forced.code, qelapp::kExitUsage);
  EXPECT_EQ(forced.err,
            "qelhost: --generate disagrees with the journal, recorded without Generate (\"generate: off\", "
            "off.journal:3)\n");
  // Recorded without it, it is not offered even where the environment sets it.
  WriteText(Path("menu.journal"), ReadText(Path("off.journal")) + "menu 0\nclick TPSMCXEditionGenerate\n");
  const apptest::RunResult withEnvironment =
      Qel("replay doc.json menu.journal", "export TPSMCXEditionPanelGenerate=1;");
  EXPECT_EQ(withEnvironment.code, qelapp::kExitBadJournal) << withEnvironment.err;
}

// ---- Guards no session reaches ------------------------------------------------------------------------

// Renamed, an annotation whose entry has no "name" member gets one; left alone, it keeps none.
TEST_F(ReportsTest, ARenameOfAnAnnotationWithoutANameMemberIsSaved) {
  Json nameless = Json::parse(ReadText(apptest::ExamplePath()));
  Json& lubrication = nameless["connections"][0]["annotations"][10];
  ASSERT_EQ(lubrication["id"], "lubrication");  // line 20, shown by its alias
  lubrication.erase("name");
  WriteText(Path("nameless.json"), qelapp::Serialize(nameless));
  WriteText(Path("rename.journal"), "select 20\nactivate 2\nedit Given\nok\n");
  const apptest::RunResult renamed = Qel("replay nameless.json rename.journal --out renamed.json");
  ASSERT_EQ(renamed.code, 0) << renamed.err;
  const Json saved = Json::parse(ReadText(Path("renamed.json")));
  EXPECT_EQ(saved["connections"][0]["annotations"][10].value("name", "(none)"), "Given");
  WriteText(Path("ok.journal"), "ok\n");
  ASSERT_EQ(Qel("replay nameless.json ok.journal --out unedited.json").code, 0);
  EXPECT_FALSE(
      Json::parse(ReadText(Path("unedited.json")))["connections"][0]["annotations"][10].contains("name"));
}

// The connection's own aggregate deleted from the model: the writer names none rather than a deleted
// object, and the document it writes loads again.
TEST_F(ReportsTest, TheWriterNamesNoDeletedConnectionAggregate) {
  Json json = Json::parse(ReadText(apptest::ExamplePath()));
  const std::string own = json["connections"][0]["connectionAggregate"];
  for (Json& aggregate : json["connections"][0]["aggregates"])
    if (aggregate["id"] == own) aggregate["children"] = Json::array();
  const qelapp::Document document = qelapp::ParseDocument(qelapp::Serialize(json), Path("doc.json"));
  std::string written;
  {
    qelhost::Model model;
    qelapp::BuildModel(document, model);
    auto* manager = new qelhost::model::MCXManager();
    ASSERT_EQ(manager->DeleteAggregate(model.Get<qelhost::model::Aggregate>(own)), S_OK);
    manager->Release();
    ASSERT_TRUE(model.IsDeleted(own));
    written = qelapp::Serialize(qelapp::UpdatedDocument(document, model));
  }
  const Json saved = Json::parse(written);
  EXPECT_EQ(saved["connections"][0]["connectionAggregate"], nullptr);
  EXPECT_NO_THROW(qelapp::ParseDocument(written, Path("saved.json")));
}

}  // namespace
