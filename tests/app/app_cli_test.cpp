// The qelhost program as a person runs it: exit codes, messages, what is written and what is not.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app_test_support.h"
#include "document/Document.h"
#include "io/AtomicFile.h"

namespace {

using apptest::ReadText;
using apptest::RunResult;
using apptest::WriteText;
using qelapp::Json;

// Runs the qelhost program in a scratch folder and checks its exit code, both output streams and
// the files it leaves. Most tests copy the example document to doc.json, write a journal or typed
// input beside it, call Qel, and then compare file contents with the example or with what was
// there before. The codes expected are 64 for wrong usage, 66 for input that cannot be read or
// replayed, 69 for a module that cannot be loaded and 73 for a failed save. Two tests call
// AtomicFile and WriteFileAtomically directly instead.
class CliTest : public apptest::ScratchTest {};

// ---- Bad journals ----------------------------------------------------------------------------------------

struct BadJournal {
  // This becomes part of the test's name, where GoogleTest accepts only letters, digits and
  // underscores, and no two alike.
  const char* name;
  std::string journal;
  std::string error;  // the whole of standard error
};

// GoogleTest finds this by its name and prints the case through it, so a failure shows the short
// name instead of the journal's bytes.
void PrintTo(const BadJournal& bad, std::ostream* out) {
  *out << bad.name;
}

const std::vector<BadJournal>& BadJournals() {
  static const std::vector<BadJournal> cases = {
      {"LineNotThere", "# comment\n\nselect 1\nmenu 0\nclose-menu\nselect 2\nselect 12 40\nok\n",
       "bad.journal:7: no line 40 in the list (22 lines)\n"},
      {"MenuOnLineNotThere", "menu 22\nok\n", "bad.journal:1: no line 22 in the list (22 lines)\n"},
      {"ItemNotOffered", "menu 0\nclick TPSMCXEditionGenerate\nok\n",
       "bad.journal:2: no item \"TPSMCXEditionGenerate\" in the menu (it has TPSMCXEditionRemove "
       "\"Remove\")\n"},
      {"ItemWithoutMenu", "click TPSMCXEditionRemove\nok\n", "bad.journal:1: no contextual menu is open\n"},
      {"PartNotThere", "pick Gearbox\nok\n",
       "bad.journal:1: no product or part \"Gearbox\" in the document\n"},
      // After two removals the list is shorter: the journal's line 3 no longer exists.
      {"LineGoneAfterRemoval", "menu 19\nclick TPSMCXEditionRemove\nmenu 21\nok\n",
       "bad.journal:3: no line 21 in the list (21 lines)\n"},
      {"EditWithoutEditing", "select 0\nedit A1\nok\n", "bad.journal:2: no name is being edited\n"},
      {"UnknownGesture", "select 0\nremove 0\nok\n",
       "bad.journal:2: unknown gesture \"remove\" (try help)\n"},
      {"BadNumber", "ok\nmenu first\n", "bad.journal:2: expected a line number, found \"first\"\n"},
      // The last line is read though no line end follows it, and numbered after the empty line before it.
      {"LastLineUnended", "select 0\n\nmenu first",
       "bad.journal:3: expected a line number, found \"first\"\n"},
      // OK was taken, but the journal goes on: the replay stops and saves nothing.
      {"GestureAfterTheEnd", "menu 0\nclick TPSMCXEditionRemove\nok\nselect 0\n",
       "bad.journal:4: the command has ended; \"select 0\" cannot be done\n"},
      // Texts enter through lines: a line that is not UTF-8, or holds a NUL, is refused whole.
      {"EditNotUtf8", "select 13\nactivate 2\nedit caf\xE9\nok\n",
       "bad.journal:3: the line holds invalid UTF-8 (byte 0xE9) at column 9; it is refused\n"},
      {"NulInAnEdit", "select 13\nactivate 2\nedit a" + std::string(1, '\0') + "b\nok\n",
       "bad.journal:3: the line holds a NUL character at column 7; it is refused\n"},
      {"NotUtf8InAComment", "menu 0 # \xC0\xAF\nok\n",
       "bad.journal:1: the line holds invalid UTF-8 (byte 0xC0) at column 10; it is refused\n"},
      {"ClickNotUtf8", "menu 0\nclick Remove\xF4\x90\x80\x80\nok\n",
       "bad.journal:2: the line holds invalid UTF-8 (byte 0xF4) at column 13; it is refused\n"},
      {"ClickAVisibleTextNotThere", "menu 0\nclick Generate dimensions\nok\n",
       "bad.journal:2: no item \"Generate dimensions\" in the menu (it has TPSMCXEditionRemove "
       "\"Remove\")\n"},
      // A journal does not choose where it is saved: --out does.
      {"SaveInAReplay", "menu 0\nclick TPSMCXEditionRemove\nok\nsave target.json\n",
       "bad.journal:4: a replay saves where --out says, once the journal has run\n"},
  };
  return cases;
}

class BadJournalTest : public CliTest, public ::testing::WithParamInterface<BadJournal> {};

// Each journal is replayed twice, once saving in place and once with --out, because neither may
// write anything after an error. Some journals fail only after gestures that worked, or even after
// OK, so a document changed in memory must not reach the disk either.
TEST_P(BadJournalTest, StopsWithExitCode66AndWritesNothing) {
  const BadJournal& bad = GetParam();
  const std::string document = CopyExample();
  WriteText(Path("bad.journal"), bad.journal);
  // The target exists beforehand, so that a replay that wrote to it, by --out or by the journal's
  // own save gesture, would show in its contents.
  WriteText(Path("target.json"), "old contents\n");
  // Taken after the setup, so any difference later comes from the program, a leftover temporary
  // file included.
  const std::vector<std::string> before = Listing();
  for (const std::string out : {"", " --out target.json"}) {
    SCOPED_TRACE(out);
    const RunResult run = Qel("replay doc.json bad.journal" + out);
    EXPECT_EQ(run.code, 66);
    EXPECT_EQ(run.err, bad.error);
    EXPECT_EQ(ReadText(document), ReadText(apptest::ExamplePath()));
    EXPECT_EQ(ReadText(Path("target.json")), "old contents\n");
    EXPECT_EQ(Listing(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Journals, BadJournalTest, ::testing::ValuesIn(BadJournals()),
                         [](const ::testing::TestParamInfo<BadJournal>& param) { return param.param.name; });

// ---- Failed saves ----------------------------------------------------------------------------------------

struct FailedSave {
  // Used as the test's name, under the same limits as a bad journal's.
  const char* name;
  // Runs once out/target.json exists with its old contents, so it can replace or remove what the
  // save will meet.
  std::function<void(const std::string& out)> prepare;  // makes the save into the folder `out` fail
  // Ends with a semicolon where it is not empty, so that qelhost follows as a command of its own.
  std::string prefix;                                   // shell commands run before qelhost
  // Only the end is compared, because it carries the system's reason; the fixed beginning of the
  // message is checked apart from it.
  std::string message;                                  // the end of standard error
};

void PrintTo(const FailedSave& failed, std::ostream* out) {
  *out << failed.name;
}

class FailedSaveTest : public CliTest, public ::testing::WithParamInterface<FailedSave> {};

TEST_P(FailedSaveTest, LeavesTheOldFileWholeAndNoTemporaryFile) {
  const FailedSave& failed = GetParam();
  CopyExample();
  // The journal itself succeeds and changes the document, so the save is the only step that can
  // fail.
  WriteText(Path("remove.journal"), "menu 0\nclick TPSMCXEditionRemove\nok\n");
  std::filesystem::create_directory(Path("out"));
  WriteText(Path("out/target.json"), "old contents\n");
  failed.prepare(Path("out"));
  auto listing = [&] {
    std::vector<std::string> names;
    // One case removes the folder, and iterating over a missing folder would throw. An empty list
    // then stands for it, before and after the run alike.
    if (!std::filesystem::is_directory(Path("out"))) return names;
    for (const auto& entry : std::filesystem::directory_iterator(Path("out"))) names.push_back(entry.path());
    // A directory iterator gives no fixed order, so the names are sorted before two listings are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
  };
  // Both listings are taken after `prepare`, since the state it leaves is the one the failed save
  // must preserve.
  const std::vector<std::string> outBefore = listing();
  const std::vector<std::string> before = Listing();

  const RunResult run = Qel("replay doc.json remove.journal --out out/target.json", failed.prefix);
  EXPECT_EQ(run.code, 73) << run.err;
  EXPECT_TRUE(run.err.starts_with("qelhost: the document was not saved: ")) << run.err;
  EXPECT_TRUE(run.err.ends_with(failed.message)) << run.err;
  // A failed save must not be announced as done on standard output.
  EXPECT_EQ(run.out.find("saved out/"), std::string::npos);
  EXPECT_EQ(listing(), outBefore);
  EXPECT_EQ(Listing(), before);
  // What can be checked depends on the case: the old text where the target is still a file, the
  // file inside where it was made a folder, and neither where the whole folder is gone.
  if (std::filesystem::is_regular_file(Path("out/target.json"))) {
    EXPECT_EQ(ReadText(Path("out/target.json")), "old contents\n");
  }
  if (std::filesystem::is_directory(Path("out/target.json"))) {
    EXPECT_EQ(ReadText(Path("out/target.json/inside")), "kept\n");
  }
  // The source document must not be written in place of the target that failed.
  EXPECT_EQ(ReadText(Path("doc.json")), ReadText(apptest::ExamplePath()));
}

const std::vector<FailedSave>& FailedSaves() {
  static const std::vector<FailedSave> cases = {
      {"TargetIsAFolder",
       [](const std::string& out) {
         // The file has to go first, as a folder cannot be created under a name that is taken. The
         // file put inside shows afterwards that the folder was not replaced or emptied.
         std::filesystem::remove(out + "/target.json");
         std::filesystem::create_directory(out + "/target.json");
         WriteText(out + "/target.json/inside", "kept\n");
       },
       "", ": Is a directory\n"},
      // The file-size limit makes the writes fail part way through, as a full disk would.
      {"WriteFailsPartWay", [](const std::string&) {}, "trap '' XFSZ; ulimit -f 1;", ": File too large\n"},
      {"FolderMissing", [](const std::string& out) { std::filesystem::remove_all(out); }, "",
       ": No such file or directory\n"},
      // Past the limit the kernel sends SIGXFSZ, which kills a process that does not ignore it.
      {"FileSizeLimitWithoutTrap", [](const std::string&) {}, "ulimit -f 1;", ": File too large\n"},
  };
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Saves, FailedSaveTest, ::testing::ValuesIn(FailedSaves()),
                         [](const ::testing::TestParamInfo<FailedSave>& param) { return param.param.name; });

TEST_F(CliTest, AtomicWriteReplacesTheFileAndKeepsItsPermissions) {
  WriteText(Path("file"), "old\n");
  // The mode is 0640, which a new file would not get under the usual umask of 022, so finding it
  // afterwards shows that it was carried over from the old file.
  std::filesystem::permissions(Path("file"), std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_write |
                                                 std::filesystem::perms::group_read);
  std::string error;
  ASSERT_TRUE(qelapp::WriteFileAtomically(Path("file"), "new\n", &error)) << error;
  EXPECT_EQ(ReadText(Path("file")), "new\n");
  EXPECT_EQ(std::filesystem::status(Path("file")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
  // A target that does not exist yet, and empty contents, must both work. The listing then shows
  // the two files alone, without a temporary one.
  ASSERT_TRUE(qelapp::WriteFileAtomically(Path("fresh"), "", &error)) << error;
  EXPECT_EQ(ReadText(Path("fresh")), "");
  EXPECT_EQ(Listing(), (std::vector<std::string>{"file", "fresh"}));
}

// A save written in pieces replaces the file only once it is committed: given up half way (the writer
// threw), it leaves the file as it was and no temporary file behind.
TEST_F(CliTest, AnAtomicFileReplacesTheFileOnlyWhenCommitted) {
  WriteText(Path("file"), "old\n");
  {
    // The inner block ends without Commit, so leaving it runs the destructor, just as an exception
    // in the writer would.
    qelapp::AtomicFile file(Path("file"));
    ASSERT_TRUE(file.Good());
    EXPECT_TRUE(file.Write("half of"));
    EXPECT_EQ(Listing().size(), 2u);  // the file and the temporary one
  }
  EXPECT_EQ(ReadText(Path("file")), "old\n");
  EXPECT_EQ(Listing(), std::vector<std::string>{"file"});
  qelapp::AtomicFile file(Path("file"));
  // An empty piece is a successful write that adds nothing. The sizes add up as 3 + 0 + 5 + 1 = 9.
  for (std::string_view piece : {"new", "", " text", "\n"}) EXPECT_TRUE(file.Write(piece));
  EXPECT_EQ(file.Size(), 9u);
  // All pieces are written by now, yet the target keeps its old text until Commit.
  EXPECT_EQ(ReadText(Path("file")), "old\n");
  std::string error;
  ASSERT_TRUE(file.Commit(&error)) << error;
  EXPECT_EQ(ReadText(Path("file")), "new text\n");
  EXPECT_EQ(Listing(), std::vector<std::string>{"file"});
  // One that could not be made takes nothing and says why.
  qelapp::AtomicFile missing(Path("missing/file"));
  EXPECT_FALSE(missing.Good());
  EXPECT_FALSE(missing.Write("text"));
  // Commit must fail as well and fill in the reason, so a caller who looks only at its result
  // still learns that nothing was saved.
  EXPECT_FALSE(missing.Commit(&error));
  EXPECT_EQ(error, "cannot create a temporary file in " + Path("missing") + ": No such file or directory");
  EXPECT_EQ(Listing(), std::vector<std::string>{"file"});
}

// ---- Help, usage, generation, interactive sessions ---------------------------------------------------

TEST_F(CliTest, EveryCommandHasItsHelp) {
  // Help that was asked for is a success: it goes to standard output with exit code 0, and
  // standard error stays empty.
  struct Help {
    std::string args;
    std::string start;
  };
  for (const Help& help : std::vector<Help>{{"--help", "usage: qelhost <command>"},
                                            {"help", "usage: qelhost <command>"},
                                            {"open --help", "usage: qelhost open DOC"},
                                            {"replay --help", "usage: qelhost replay DOC JOURNAL"},
                                            {"generate --help", "usage: qelhost generate --annotations N"},
                                            {"info --help", "usage: qelhost info"}}) {
    SCOPED_TRACE(help.args);
    const RunResult run = Qel(help.args);
    EXPECT_EQ(run.code, 0);
    EXPECT_TRUE(run.out.starts_with(help.start)) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

TEST_F(CliTest, WrongUsageExitsWith64) {
  CopyExample();
  // The journal is valid and the document is present, so in the cases that name them the fault
  // lies in the arguments alone.
  WriteText(Path("j"), "ok\n");
  struct Usage {
    std::string args;
    std::string firstLine;
  };
  for (const Usage& usage : std::vector<Usage>{
           {"", "usage: qelhost <command> [arguments]"},
           {"frobnicate", "qelhost: unknown command 'frobnicate'"},
           {"open", "qelhost: open needs one document"},
           {"open doc.json --colour red", "qelhost: unknown option --colour"},
           {"replay doc.json", "qelhost: replay needs a document and a journal"},
           {"replay doc.json j --out", "qelhost: --out needs a value"},
           {"replay doc.json j --connection Elsewhere",
            "qelhost: no connection named \"Elsewhere\" (the document has \"Shaft in housing\")"},
           {"generate", "qelhost: generate needs --annotations N"},
           {"generate --annotations many", "qelhost: --annotations takes a number from 0 to 1000000"},
           {"generate --annotations 3 --elements-per-annotation 5000",
            "qelhost: --elements-per-annotation takes a number from 0 to 1000"}}) {
    SCOPED_TRACE(usage.args);
    const RunResult run = Qel(usage.args);
    EXPECT_EQ(run.code, 64);
    // Only the first line is compared, which leaves the program free to print more after it. With
    // no line end at all, find returns npos and the whole text is compared.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), usage.firstLine);
  }
  // Wrong arguments must be noticed before anything is saved.
  EXPECT_EQ(ReadText(Path("doc.json")), ReadText(apptest::ExamplePath()));
}

TEST_F(CliTest, UnreadableInputExitsWith66) {
  WriteText(Path("j"), "ok\n");
  // Both valid files exist, so each run lacks exactly one input and the message must name that
  // one.
  CopyExample();
  RunResult run = Qel("replay missing.json j");
  EXPECT_EQ(run.code, 66);
  EXPECT_EQ(run.err, "qelhost: cannot read missing.json: No such file or directory\n");
  run = Qel("replay doc.json missing.journal");
  EXPECT_EQ(run.code, 66);
  EXPECT_EQ(run.err, "qelhost: cannot read the journal missing.journal: No such file or directory\n");
}

TEST_F(CliTest, GenerateWritesADocumentThatOpens) {
  RunResult run = Qel("generate --annotations 30 --elements-per-annotation 2 --out gen.json");
  ASSERT_EQ(run.code, 0) << run.err;
  // Loads the file with the program's own reader in this process, apart from the JSON checks that
  // follow.
  EXPECT_NO_THROW(qelapp::LoadDocument(Path("gen.json")));
  const Json json = Json::parse(ReadText(Path("gen.json")));
  const Json& connection = json["connections"][0];
  EXPECT_EQ(connection["annotations"].size(), 30u);
  // 30 annotations with 2 elements each make 60.
  EXPECT_EQ(connection["elements"].size(), 60u);
  // Every kind of the table is used once a connection has 25 annotations.
  std::set<std::string> kinds;
  // A set keeps each kind once, so its size is the number of different kinds.
  for (const Json& annotation : connection["annotations"]) kinds.insert(annotation["kind"]);
  EXPECT_EQ(kinds.size(), 25u);

  // Standard output gets the same text; the default is 8 elements an annotation.
  run = Qel("generate --annotations 30 --elements-per-annotation 2");
  EXPECT_EQ(run.out, ReadText(Path("gen.json")));
  run = Qel("generate --annotations 2");
  // 2 annotations with the default of 8 elements make 16.
  EXPECT_EQ(Json::parse(run.out)["connections"][0]["elements"].size(), 16u);

  WriteText(Path("j"), "ok\n");
  run = Qel("replay gen.json j --out again.json");
  EXPECT_EQ(run.code, 0) << run.err;
  // A replay that only confirms must give back the same bytes, so the generator has to write the
  // very form that a save produces.
  EXPECT_EQ(ReadText(Path("again.json")), ReadText(Path("gen.json")));
}

// Standard input that is no terminal is read line by line, and the transcript is the replay's.
TEST_F(CliTest, AnOpenSessionFedByAPipeRecordsAJournalThatReplaysTheSame) {
  CopyExample();
  const std::string gestures = "select 13\nactivate 2\nbogus\nedit Ø12 H7 ⌀ ±0.05\nselect 99\nhelp\nok\n";
  WriteText(Path("typed"), gestures);
  // The third argument names the file that is fed to standard input; the second, empty here, is
  // the shell prefix.
  const RunResult open = Qel("open doc.json --record session.journal --out a.json", "", "typed");
  ASSERT_EQ(open.code, 0) << open.err;
  // Errors go to standard error and the session goes on.
  EXPECT_EQ(open.err,
            "error: unknown gesture \"bogus\" (try help)\nerror: no line 99 in the list (22 lines)\n");
  // The journal opens with comments, which a replay passes over, and then holds only the gestures
  // that were taken, in their order.
  EXPECT_EQ(ReadText(Path("session.journal")),
            "# qelhost journal of a session on doc.json\n# connection: \"Shaft in housing\"\n# generate: "
            "off\nselect 13\nactivate 2\n"
            "edit Ø12 H7 ⌀ ±0.05\nok\n");
  const RunResult replay = Qel("replay doc.json session.journal --out b.json");
  ASSERT_EQ(replay.code, 0) << replay.err;
  // Compared as whole files, so the recorded journal must lead to the same document byte for byte.
  EXPECT_EQ(ReadText(Path("b.json")), ReadText(Path("a.json")));
  EXPECT_NE(ReadText(Path("a.json")).find("\"name\": \"Ø12 H7 ⌀ ±0.05\""), std::string::npos);
  // The transcripts differ only by the refused gesture, what help printed and where the document was saved.
  std::string opened = open.out;
  // "> select 99\n" has 12 characters. Nothing is cut for "bogus", so the comparison below also
  // requires that it left nothing on standard output.
  opened.erase(opened.find("> select 99\n"), 12);
  const std::size_t help = opened.find("> help\n");
  ASSERT_NE(help, std::string::npos);
  // Cuts from the help prompt up to the prompt of the closing OK, whatever help printed between
  // them.
  opened.erase(help, opened.find("> ok\n") - help);
  // Both names have the same length, but the replace would hold without that: 12 is the length of
  // the text taken out.
  opened.replace(opened.find("saved a.json"), 12, "saved b.json");
  EXPECT_EQ(opened, replay.out);
}

// A text that is not UTF-8 typed at the prompt is refused there; the session, and every edit made
// before, go on to OK.
TEST_F(CliTest, AnOpenSessionRefusesALineThatIsNotUtf8AndGoesOn) {
  CopyExample();
  // Each refused line comes while a name is being edited, and the next edit follows without a new
  // select or activate, so a refusal must leave the editing open. The NUL is joined in as a string
  // of its own, because a literal would end at it.
  WriteText(Path("typed"), "select 13\nactivate 2\nedit \xFF\xFE\nedit a" + std::string(1, '\0') +
                               "b\nedit Good\n" + "select 11\nactivate 2\nedit Fl\xC3\nedit Flat\nok\n");
  const RunResult run = Qel("open doc.json --record session.journal", "", "typed");
  ASSERT_EQ(run.code, 0) << run.err;
  // The bad bytes stand at columns 6, 7 and 8, after "edit ", "edit a" and "edit Fl". The last,
  // 0xC3, announces a second byte that the line does not have.
  EXPECT_EQ(run.err,
            "error: the line holds invalid UTF-8 (byte 0xFF) at column 6; it is refused\n"
            "error: the line holds a NUL character at column 7; it is refused\n"
            "error: the line holds invalid UTF-8 (byte 0xC3) at column 8; it is refused\n");
  // Without --out the session saves into the document it opened.
  const Json saved = Json::parse(ReadText(Path("doc.json")));
  EXPECT_EQ(saved["connections"][0]["annotations"][6]["name"], "Good");
  EXPECT_EQ(saved["connections"][0]["annotations"][5]["name"], "Flat");
  // The refused lines are absent from the journal, so replaying it meets no error.
  EXPECT_EQ(
      ReadText(Path("session.journal")),
      "# qelhost journal of a session on doc.json\n# connection: \"Shaft in housing\"\n# generate: off\n"
      "select 13\nactivate 2\nedit Good\nselect 11\nactivate 2\nedit Flat\nok\n");
}

// The visible text of an item is the rest of the line, quoted or not.
TEST_F(CliTest, ClickTakesAnItemByItsVisibleText) {
  // The second form also has extra blanks and a comment after the closing quote; the third names
  // the item by its identifier. All three must reach the same item.
  for (const std::string click : {"click Generate dimensions", "click   \"Generate dimensions\" # a comment",
                                  "click TPSMCXEditionGenerate"}) {
    SCOPED_TRACE(click);
    // Copied afresh for each form, since the replay saves into doc.json and the next one must not
    // find the earlier result.
    CopyExample();
    WriteText(Path("j"), "menu 0\n" + click + "\npick ShaftBody\nok\n");
    const RunResult run = Qel("replay doc.json j --generate");
    ASSERT_EQ(run.code, 0) << run.err;
    // This path leads to the part picked as ShaftBody, where the generated dimension names the
    // annotation it came from.
    EXPECT_EQ(Json::parse(ReadText(
                  Path("doc.json")))["products"][0]["products"][1]["parts"][0]["generated"][0]["annotation"],
              "datum-A");
  }
}

TEST_F(CliTest, AMissingCatalogIsReportedOnceAtStart) {
  CopyExample();
  // The journal opens two menus and shows the page, so the texts are asked for several times, and
  // it ends in cancel, so nothing has to be saved.
  WriteText(Path("j"), "menu 0\nclose-menu\nmenu 2\nshow\ncancel\n");
  RunResult run = Qel("replay doc.json j --generate", "export QEL_RESOURCE_PATH=/nonexistent:/nowhere;");
  EXPECT_EQ(run.code, 0) << run.err;
  // Comparing the whole of standard error proves that the warning comes once, with all missing
  // files in one line, and that it is no failure: the exit code stays 0.
  EXPECT_EQ(run.err,
            "qelhost: warning: not found in the resource path /nonexistent:/nowhere (QEL_RESOURCE_PATH): "
            "QELConnectionCommand.catalog, QELDialog.resource, QELETPSMCXEditionDlg.catalog, "
            "QELETPSMCXEditionPanel.catalog, QELETPSMCXEditionPanel.resource; the page shows keys in place "
            "of their texts\n");
  // A text that was not found appears as its key in brackets.
  EXPECT_NE(run.out.find("[QELETPSMCXEditionDlg.TabPageName]"), std::string::npos);
  // A folder that holds them all, wherever it stands in the path, says nothing.
  run =
      Qel("replay doc.json j --generate", "export QEL_RESOURCE_PATH=/nonexistent:" +
                                              apptest::ShellQuote(apptest::BinaryDir() + "/resources") + ";");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

TEST_F(CliTest, TheGenerateFlagOffersGenerate) {
  CopyExample();
  WriteText(Path("j"), "menu 0\nclick TPSMCXEditionGenerate\npick ShaftBody\nok\n");
  // The same journal is run without the flag first: the menu lacks the item, the click fails with
  // 66, and doc.json stays as it was for the second run.
  RunResult run = Qel("replay doc.json j");
  EXPECT_EQ(run.code, 66);
  run = Qel("replay doc.json j --generate");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Json::parse(
                ReadText(Path("doc.json")))["products"][0]["products"][1]["parts"][0]["generated"][0]["name"],
            "A");
}

// The record of generated dimensions holds any annotation id, colons and kind names included, and reads
// back what an earlier save recorded.
TEST_F(CliTest, GeneratedDimensionsRecordAnyAnnotationId) {
  for (const std::string id : {"a:b", ":", "datum:MCXTPSDatum:A", "x:MCXTPSDimension:y", "A:", "∅:Ø"}) {
    SCOPED_TRACE(id);
    // The id is replaced throughout the text, so that whatever refers to the annotation still
    // finds it. The search restarts from the beginning, which ends because none of the new ids
    // contains the old one; 9 is the old id's length with its quotes.
    std::string text = ReadText(apptest::ExamplePath());
    for (std::size_t at; (at = text.find("\"datum-A\"")) != std::string::npos;)
      text.replace(at, 9, Json(id).dump());
    WriteText(Path("doc.json"), text);
    WriteText(Path("j"), "menu 0\nclick TPSMCXEditionGenerate\npick ShaftBody\nok\n");
    RunResult run = Qel("replay doc.json j --generate");
    ASSERT_EQ(run.code, 0) << run.err;
    const Json record = {{"annotation", id}, {"kind", "MCXTPSDatum"}, {"name", "A"}};
    // Reads the file again at each call, since it is compared after both replays.
    auto generated = [&] {
      return Json::parse(ReadText(Path("doc.json")))["products"][0]["products"][1]["parts"][0]["generated"];
    };
    EXPECT_EQ(generated(), Json::array({record}));
    // Once more on what was saved: the first record is read and kept, the second appended.
    run = Qel("replay doc.json j --generate");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(generated(), Json::array({record, record}));
  }
}

TEST_F(CliTest, TheModuleThatCannotBeLoadedExitsWith69) {
  CopyExample();
  WriteText(Path("j"), "ok\n");
  RunResult run = Qel("replay doc.json j", "export QEL_MODULE_PATH=/nonexistent;");
  EXPECT_EQ(run.code, 69);
  // Only the beginning is compared, because the rest comes from the system's loader and may differ
  // between machines.
  EXPECT_TRUE(
      run.err.starts_with("qelhost: cannot open the connection command: cannot load the module QELDfcMCXCmd"))
      << run.err;
  EXPECT_EQ(ReadText(Path("doc.json")), ReadText(apptest::ExamplePath()));

  run = Qel("info", "export QEL_MODULE_PATH=/nonexistent;");
  EXPECT_EQ(run.code, 69);
  EXPECT_TRUE(run.err.starts_with("qelhost: cannot load module QELDfcMCXCmd: ")) << run.err;
  // A library that loads but registers no extension cannot give the command its page either.
  run = Qel("info QELHost",
            "export QEL_MODULE_PATH=" + apptest::ShellQuote(apptest::BinaryDir() + "/lib") + ";");
  EXPECT_EQ(run.code, 69);
  // The first 11 characters are "qelhost: no", enough to tell this message from the one for a
  // library that cannot be loaded.
  EXPECT_EQ(run.err.substr(0, 11), "qelhost: no") << run.err;
  // Without the changed path the same command succeeds, so the failures above come from the path
  // and not from the command.
  run = Qel("info");
  EXPECT_EQ(run.code, 0) << run.err;
}

}  // namespace
