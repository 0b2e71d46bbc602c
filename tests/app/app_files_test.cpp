// What qelhost reads and writes on the disk, run as a person runs it: inputs that are no file, outputs that
// are inputs, links, and saves that fail while the session's work must not be lost.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "document/Document.h"
#include "document/Generator.h"
#include "io/InputFile.h"

namespace {

namespace fs = std::filesystem;
using apptest::ReadText;
using apptest::RunResult;
using apptest::WriteText;
using qelapp::Json;

const char* const kRemoveFirst = "menu 0\nclick TPSMCXEditionRemove\nok\n";

class FilesTest : public apptest::ScratchTest {
 protected:
  // The names of a folder of the scratch folder ("" for itself), sorted.
  std::vector<std::string> Names(const std::string& folder = "") const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.empty() ? dir : Path(folder)))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The bytes of every file in the scratch folder and below, by path from it.
  std::map<std::string, std::string> Contents() const {
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      if (entry.is_regular_file()) contents[fs::relative(entry.path(), dir)] = ReadText(entry.path());
    return contents;
  }

  // What OK saves after kRemoveFirst, as a plain --out writes it.
  std::string RemovedFirst() {
    WriteText(Path(".remove.journal"), kRemoveFirst);
    const RunResult run = Qel("replay doc.json .remove.journal --out .expected.json");
    EXPECT_EQ(run.code, 0) << run.err;
    const std::string text = ReadText(Path(".expected.json"));
    fs::remove(Path(".expected.json"));
    fs::remove(Path(".remove.journal"));
    EXPECT_NE(text, ReadText(apptest::ExamplePath()));
    return text;
  }
};

// ---- Inputs that are no regular file ------------------------------------------------------------------

struct NotAFile {
  const char* name;
  std::function<std::string(const std::string& dir)> make;  // makes it, gives its path as typed
  std::string why;                                          // what the message says of it
};

void PrintTo(const NotAFile& input, std::ostream* out) {
  *out << input.name;
}

const std::vector<NotAFile>& NotFiles() {
  static const std::vector<NotAFile> cases = {
      {"Folder",
       [](const std::string& dir) {
         fs::create_directory(dir + "/input");
         return std::string("input");
       },
       "it is a folder, not a file"},
      // No writer ever opens it: reading it would wait for ever.
      {"FIFO",
       [](const std::string& dir) {
         EXPECT_EQ(::mkfifo((dir + "/input").c_str(), 0600), 0);
         return std::string("input");
       },
       "it is a FIFO (named pipe), not a file"},
      {"Device", [](const std::string&) { return std::string("/dev/null"); },
       "it is a character device, not a file"},
      {"LinkToAFolder",
       [](const std::string& dir) {
         fs::create_directory(dir + "/folder");
         fs::create_directory_symlink("folder", dir + "/input");
         return std::string("input");
       },
       "it is a folder, not a file"},
      // A regular file whose read fails: the process's own memory reads as an I/O error at offset 0.
      {"ReadFails", [](const std::string&) { return std::string("/proc/self/mem"); }, "Input/output error"},
      {"Missing", [](const std::string&) { return std::string("missing"); }, "No such file or directory"},
  };
  return cases;
}

class NotAFileTest : public FilesTest, public ::testing::WithParamInterface<NotAFile> {};

TEST_P(NotAFileTest, IsRefusedUpFrontWithExitCode66) {
  const NotAFile& input = GetParam();
  CopyExample();
  WriteText(Path("j"), kRemoveFirst);
  WriteText(Path("typed"), "ok\n");
  const std::string path = input.make(dir);
  const std::vector<std::string> before = Names();
  struct Use {
    std::string args;
    std::string input;
    std::string error;
  };
  const std::vector<Use> uses = {
      {"replay " + path + " j", "", "qelhost: cannot read " + path + ": " + input.why + "\n"},
      {"open " + path, "typed", "qelhost: cannot read " + path + ": " + input.why + "\n"},
      {"replay doc.json " + path, "", "qelhost: cannot read the journal " + path + ": " + input.why + "\n"},
  };
  for (const Use& use : uses) {
    SCOPED_TRACE(use.args);
    // A program that waits on the FIFO is stopped (124) rather than the suite.
    const RunResult run = Qel(use.args, "timeout 30", use.input);
    EXPECT_EQ(run.code, 66);
    EXPECT_EQ(run.err, use.error);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(ReadText(Path("doc.json")), ReadText(apptest::ExamplePath()));
  EXPECT_EQ(Names(), before);
}

INSTANTIATE_TEST_SUITE_P(Inputs, NotAFileTest, ::testing::ValuesIn(NotFiles()),
                         [](const ::testing::TestParamInfo<NotAFile>& param) { return param.param.name; });

// A file is read whole and exactly, with the padding a parser wants after it, whether fstat's size is right
// (sizes about the reads' chunks) or says nothing (a file of /proc reads as size 0).
TEST_F(FilesTest, AnInputIsReadWholeWithItsPadding) {
  constexpr std::size_t kPadding = 64;
  std::vector<std::pair<std::string, std::string>> files;  // path, expected text
  for (std::size_t size :
       {0u, 1u, 4095u, 4096u, 4097u, (1u << 20) - 1, 1u << 20, (1u << 20) + 1, (3u << 20) + 5}) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    const std::string path = Path("input" + std::to_string(size));
    WriteText(path, text);
    files.emplace_back(path, text);
  }
  ASSERT_EQ(fs::file_size("/proc/self/cmdline"), 0u);
  files.emplace_back("/proc/self/cmdline", ReadText("/proc/self/cmdline"));
  ASSERT_FALSE(files.back().second.empty());
  for (const auto& [path, expected] : files) {
    SCOPED_TRACE(path);
    std::string error;
    const std::optional<std::string> text = qelapp::ReadInputFile(path, &error, kPadding);
    ASSERT_TRUE(text) << error;
    EXPECT_TRUE(*text == expected) << text->size() << " bytes read of " << expected.size();
    EXPECT_GE(text->capacity() - text->size(), kPadding);
  }
}

// ---- Outputs that are inputs ----------------------------------------------------------------------------

// What the scratch folder holds before `prepare`: the example as doc.json, beside it the STEP model
// model.stp, or doc.json imported from model.stp (with its mesh doc.glb).
enum class Start { Example, Model, Imported };

struct Clash {
  const char* name;
  std::function<void(const std::string& dir)> prepare;
  std::string args;
  std::string error;  // the first line of standard error
  Start start = Start::Example;
};

void PrintTo(const Clash& clash, std::ostream* out) {
  *out << clash.name;
}

const std::vector<Clash>& Clashes() {
  static const std::vector<Clash> cases = {
      {"RecordIsTheDocument", [](const std::string&) {}, "open doc.json --record doc.json",
       "qelhost: --record doc.json is the document doc.json; it would be overwritten"},
      {"RecordThroughDotDot", [](const std::string& dir) { fs::create_directory(dir + "/sub"); },
       "open doc.json --record sub/../doc.json",
       "qelhost: --record sub/../doc.json is the document doc.json; it would be overwritten"},
      {"RecordThroughALink",
       [](const std::string& dir) { fs::create_symlink("doc.json", dir + "/link.json"); },
       "open doc.json --record link.json",
       "qelhost: --record link.json is the document doc.json; it would be overwritten"},
      {"RecordIsAHardLink",
       [](const std::string& dir) { fs::create_hard_link(dir + "/doc.json", dir + "/hard.json"); },
       "open doc.json --record hard.json",
       "qelhost: --record hard.json is the document doc.json; it would be overwritten"},
      // ".." after a linked folder leads where the link leads, not back up the path as written.
      {"DocumentBehindALinkedFolder",
       [](const std::string& dir) {
         fs::create_directories(dir + "/deep/inner");
         fs::create_directory_symlink("deep/inner", dir + "/alias");
         fs::rename(dir + "/doc.json", dir + "/deep/doc.json");
       },
       "open deep/doc.json --record alias/../doc.json",
       "qelhost: --record alias/../doc.json is the document deep/doc.json; it would be overwritten"},
      {"RecordAndOutAreOneNewFile", [](const std::string&) {},
       "open doc.json --record new.json --out ./new.json", "qelhost: --record and --out name the same file"},
      // Neither exists yet, but the link leads where the other is written.
      {"OutIsADanglingLinkToTheRecord",
       [](const std::string& dir) { fs::create_symlink("new.json", dir + "/dangling.json"); },
       "open doc.json --record new.json --out dangling.json",
       "qelhost: --record and --out name the same file"},
      // The server would wait for the page with the document already gone.
      {"ServeRecordIsTheDocument", [](const std::string&) {}, "serve doc.json --record ./doc.json",
       "qelhost: --record ./doc.json is the document doc.json; it would be overwritten"},
      {"ServeRecordAndOutAreOneFile", [](const std::string&) {},
       "serve doc.json --record a.json --out a.json", "qelhost: --record and --out name the same file"},
      {"ReplayOutIsTheJournal", [](const std::string&) {}, "replay doc.json j --out j",
       "qelhost: --out j is the journal j; it would be overwritten"},
      {"ReplayOutIsTheJournalThroughALink",
       [](const std::string& dir) { fs::create_symlink(dir + "/j", dir + "/jl"); },
       "replay doc.json j --out jl", "qelhost: --out jl is the journal j; it would be overwritten"},
      // The times file is opened (truncated) before the document is read.
      {"ReplayTimesIsTheDocument", [](const std::string&) {}, "replay doc.json j --times ./doc.json",
       "qelhost: --times ./doc.json is the document doc.json; it would be overwritten"},
      {"ReplayTimesIsTheJournal", [](const std::string&) {}, "replay doc.json j --times j",
       "qelhost: --times j is the journal j; it would be overwritten"},
      {"ReplayTimesAndOutAreOneFile", [](const std::string&) {},
       "replay doc.json j --out a.json --times a.json", "qelhost: --out and --times name the same file"},

      // Import writes the mesh and then the document; either over the model destroys it.
      {"ImportOutIsTheModel", [](const std::string&) {}, "import model.stp --out model.stp",
       "qelhost: --out model.stp is the model model.stp; it would be overwritten", Start::Model},
      {"ImportOutIsTheModelThroughDotDot", [](const std::string& dir) { fs::create_directory(dir + "/sub"); },
       "import model.stp --out sub/../model.stp",
       "qelhost: --out sub/../model.stp is the model model.stp; it would be overwritten", Start::Model},
      {"ImportOutIsAHardLinkToTheModel",
       [](const std::string& dir) { fs::create_hard_link(dir + "/model.stp", dir + "/hard.json"); },
       "import model.stp --out hard.json",
       "qelhost: --out hard.json is the model model.stp; it would be overwritten", Start::Model},
      {"ImportMeshIsALinkToTheModel",
       [](const std::string& dir) { fs::create_symlink("model.stp", dir + "/new.glb"); },
       "import model.stp --out new.json",
       "qelhost: the mesh new.glb is the model model.stp; it would be overwritten", Start::Model},
      // Without --out the document is the model's name with .json.
      {"ImportDefaultDocumentIsTheModel",
       [](const std::string& dir) { fs::rename(dir + "/model.stp", dir + "/model.json"); },
       "import model.json",
       "qelhost: the document model.json is the model model.json; it would be overwritten", Start::Model},
      {"ImportMeshIsTheModelThroughALinkedFolder",
       [](const std::string& dir) {
         fs::create_directories(dir + "/deep/inner");
         fs::create_directory_symlink("deep/inner", dir + "/alias");
         fs::rename(dir + "/model.stp", dir + "/deep/model.glb");
       },
       "import deep/model.glb --out alias/../model.json",
       "qelhost: the mesh alias/../model.glb is the model deep/model.glb; it would be overwritten",
       Start::Model},
      // An --out ending in .glb is its own mesh: the document would overwrite the mesh it names.
      {"ImportOutIsItsOwnMesh", [](const std::string&) {}, "import model.stp --out new.glb",
       "qelhost: --out and the mesh name the same file", Start::Model},

      // Export reads the document and the model its origin names, then writes --step.
      {"ExportStepIsTheDocument", [](const std::string&) {}, "export doc.json --step doc.json",
       "qelhost: --step doc.json is the document doc.json; it would be overwritten", Start::Imported},
      {"ExportStepIsTheDocumentThroughALink",
       [](const std::string& dir) { fs::create_symlink("doc.json", dir + "/link.json"); },
       "export doc.json --step link.json",
       "qelhost: --step link.json is the document doc.json; it would be overwritten", Start::Imported},
      {"ExportStepIsTheModel", [](const std::string&) {}, "export doc.json --step model.stp",
       "qelhost: --step model.stp is the document's model ./model.stp; it would be overwritten",
       Start::Imported},
      {"ExportStepIsTheModelThroughDotDot",
       [](const std::string& dir) { fs::create_directory(dir + "/sub"); },
       "export doc.json --step sub/../model.stp",
       "qelhost: --step sub/../model.stp is the document's model ./model.stp; it would be overwritten",
       Start::Imported},
      {"ExportStepIsAHardLinkToTheModel",
       [](const std::string& dir) { fs::create_hard_link(dir + "/model.stp", dir + "/hard.stp"); },
       "export doc.json --step hard.stp",
       "qelhost: --step hard.stp is the document's model ./model.stp; it would be overwritten",
       Start::Imported},

      // --step-out is written after OK saved the document: over no input and no other output.
      {"OpenStepOutIsTheDocument", [](const std::string&) {}, "open doc.json --step-out ./doc.json",
       "qelhost: --step-out ./doc.json is the document doc.json; it would be overwritten", Start::Imported},
      {"OpenStepOutIsTheModelThroughALink",
       [](const std::string& dir) { fs::create_symlink("model.stp", dir + "/link.stp"); },
       "open doc.json --step-out link.stp",
       "qelhost: --step-out link.stp is the document's model ./model.stp; it would be overwritten",
       Start::Imported},
      {"OpenStepOutIsTheRecord", [](const std::string&) {}, "open doc.json --record r --step-out ./r",
       "qelhost: --record and --step-out name the same file", Start::Imported},
      {"OpenStepOutIsTheOut", [](const std::string&) {}, "open doc.json --out new.json --step-out new.json",
       "qelhost: --out and --step-out name the same file", Start::Imported},
      {"ReplayStepOutIsTheDocumentThroughAHardLink",
       [](const std::string& dir) { fs::create_hard_link(dir + "/doc.json", dir + "/hard.json"); },
       "replay doc.json j --step-out hard.json",
       "qelhost: --step-out hard.json is the document doc.json; it would be overwritten", Start::Imported},
      {"ReplayStepOutIsTheJournal", [](const std::string&) {}, "replay doc.json j --step-out j",
       "qelhost: --step-out j is the journal j; it would be overwritten", Start::Imported},
      {"ReplayStepOutIsTheModelThroughDotDot",
       [](const std::string& dir) { fs::create_directory(dir + "/sub"); },
       "replay doc.json j --step-out sub/../model.stp",
       "qelhost: --step-out sub/../model.stp is the document's model ./model.stp; it would be overwritten",
       Start::Imported},
      {"ReplayStepOutIsTheOut", [](const std::string&) {}, "replay doc.json j --out a.json --step-out a.json",
       "qelhost: --out and --step-out name the same file", Start::Imported},
      {"ReplayStepOutIsTheTimes", [](const std::string&) {}, "replay doc.json j --times t --step-out t",
       "qelhost: --times and --step-out name the same file", Start::Imported},
  };
  return cases;
}

class ClashTest : public FilesTest, public ::testing::WithParamInterface<Clash> {};

TEST_P(ClashTest, IsRefusedBeforeAnythingIsWritten) {
  const Clash& clash = GetParam();
  CopyExample();
  if (clash.start != Start::Example) {
    WriteText(Path("model.stp"),
              ReadText(apptest::SourceDir() + "/tests/data/nist/nist_ctc_01_asme1_ap242.stp"));
    ASSERT_GT(fs::file_size(Path("model.stp")), 0u);
  }
  if (clash.start == Start::Imported) {
    // OpenCASCADE keeps some blocks for the whole process: the step tests' suppressions, which need the
    // slow unwinder to see the function that owns them, let LeakSanitizer pass over just those.
    const RunResult imported = Qel("import model.stp --out doc.json",
                                   "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0:"
                                   "malloc_context_size=8\" LSAN_OPTIONS=suppressions=" +
                                       apptest::ShellQuote(apptest::SourceDir() + "/tests/step/lsan.supp"));
    ASSERT_EQ(imported.code, 0) << imported.err;
  }
  const std::string expected = ReadText(Path("doc.json"));
  WriteText(Path("j"), kRemoveFirst);
  WriteText(Path("typed"), kRemoveFirst);
  clash.prepare(dir);
  const std::string document = fs::exists(Path("doc.json")) ? Path("doc.json") : Path("deep/doc.json");
  const std::vector<std::string> before = Names();
  const std::map<std::string, std::string> contents = Contents();
  // A server that was let start is stopped (124) rather than the suite.
  const RunResult run = Qel(clash.args, "timeout 30", "typed");
  EXPECT_EQ(run.code, 64);
  EXPECT_EQ(run.err.substr(0, run.err.find('\n')), clash.error);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadText(document), clash.start == Start::Imported ? expected : ReadText(apptest::ExamplePath()));
  EXPECT_EQ(ReadText(Path("j")), kRemoveFirst);
  EXPECT_EQ(Names(), before);
  // No file anywhere in the folder was written, the model included.
  const std::map<std::string, std::string> after = Contents();
  for (const auto& [name, text] : contents) {
    const auto it = after.find(name);
    EXPECT_TRUE(it != after.end() && it->second == text) << name << " changed";
  }
  EXPECT_EQ(after.size(), contents.size());
}

INSTANTIATE_TEST_SUITE_P(Outputs, ClashTest, ::testing::ValuesIn(Clashes()),
                         [](const ::testing::TestParamInfo<Clash>& param) { return param.param.name; });

// Saving over the document is what OK does; naming it with --out is the same.
TEST_F(FilesTest, OutMayNameTheDocumentItself) {
  CopyExample();
  const std::string expected = RemovedFirst();
  WriteText(Path("j"), kRemoveFirst);
  const RunResult run = Qel("replay doc.json j --out ./doc.json");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(ReadText(Path("doc.json")), expected);
}

// ---- Symbolic links ------------------------------------------------------------------------------------

TEST_F(FilesTest, SavingOntoALinkWritesTheFileItResolvesToAndKeepsTheLink) {
  CopyExample();
  const std::string expected = RemovedFirst();
  WriteText(Path("j"), kRemoveFirst);
  fs::create_directory(Path("real"));
  WriteText(Path("real/target.json"), "old\n");
  ::chmod(Path("real/target.json").c_str(), 0640);
  fs::create_symlink("real/target.json", Path("out.json"));
  RunResult run = Qel("replay doc.json j --out out.json");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("saved out.json ("), std::string::npos);
  ASSERT_TRUE(fs::is_symlink(Path("out.json")));
  EXPECT_EQ(fs::read_symlink(Path("out.json")), "real/target.json");
  EXPECT_EQ(ReadText(Path("real/target.json")), expected);
  EXPECT_EQ(fs::status(Path("real/target.json")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Names("real"), std::vector<std::string>{"target.json"});

  // A document that is a link, saved in place, through a chain of two links.
  fs::rename(Path("doc.json"), Path("real/doc.json"));
  fs::create_symlink("real/doc.json", Path("first.json"));
  fs::create_symlink("first.json", Path("doc.json"));
  run = Qel("replay doc.json j");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(Path("doc.json")));
  EXPECT_TRUE(fs::is_symlink(Path("first.json")));
  EXPECT_EQ(ReadText(Path("real/doc.json")), expected);
  EXPECT_EQ(Names(), (std::vector<std::string>{"doc.json", "first.json", "j", "out.json", "real"}));
  EXPECT_EQ(Names("real"), (std::vector<std::string>{"doc.json", "target.json"}));
}

TEST_F(FilesTest, ADanglingLinkIsNotSavedThrough) {
  CopyExample();
  WriteText(Path("j"), kRemoveFirst);
  fs::create_directory(Path("real"));
  fs::create_symlink("real/missing.json", Path("dangling.json"));
  const RunResult run = Qel("replay doc.json j --out dangling.json");
  EXPECT_EQ(run.code, 73);
  EXPECT_EQ(run.err,
            "qelhost: the document was not saved: cannot save through dangling.json, a symbolic link to "
            "real/missing.json: No such file or directory\n");
  EXPECT_TRUE(fs::is_symlink(Path("dangling.json")));
  EXPECT_TRUE(fs::is_empty(Path("real")));
  EXPECT_EQ(Names(), (std::vector<std::string>{"dangling.json", "doc.json", "j", "real"}));
}

// ---- A failed save in an interactive session -------------------------------------------------------------

TEST_F(FilesTest, AFailedSaveKeepsTheResultSoThatItCanBeSavedElsewhere) {
  CopyExample();
  const std::string expected = RemovedFirst();
  WriteText(Path("typed"), std::string(kRemoveFirst) + "select 0\nsave\nok\nsave elsewhere.json\n");
  const RunResult run = Qel("open doc.json --out missing/target.json --record session.journal", "", "typed");
  EXPECT_EQ(run.code, 0) << run.err;
  const std::string failed =
      "error: the document was not saved: cannot create a temporary file in missing: No such file or "
      "directory\n"
      "  'save FILE' saves it elsewhere; 'ok' tries again\n";
  EXPECT_EQ(run.err, failed +
                         "error: the command has ended; \"select 0\" cannot be done\n"
                         "error: usage: save FILE\n" +
                         failed);
  EXPECT_TRUE(run.out.ends_with("> save elsewhere.json\nsaved elsewhere.json (" +
                                std::to_string(expected.size()) + " bytes)\n"))
      << run.out;
  EXPECT_EQ(ReadText(Path("elsewhere.json")), expected);
  EXPECT_EQ(ReadText(Path("doc.json")), ReadText(apptest::ExamplePath()));
  // The journal holds what was done on the page: replayed, it makes the same document.
  EXPECT_EQ(
      ReadText(Path("session.journal")),
      "# qelhost journal of a session on doc.json\n# connection: \"Shaft in housing\"\n# generate: off\n" +
          std::string(kRemoveFirst));
  EXPECT_EQ(Names(), (std::vector<std::string>{"doc.json", "elsewhere.json", "session.journal", "typed"}));
}

TEST_F(FilesTest, LeavingWithTheResultOfOKUnsavedExitsWith73) {
  CopyExample();
  const std::string failed =
      "error: the document was not saved: cannot create a temporary file in missing: No such file or "
      "directory\n"
      "  'save FILE' saves it elsewhere; 'ok' tries again\n";
  const std::string unsaved =
      "qelhost: the document was not saved: cannot create a temporary file in missing: No such file or "
      "directory\n";
  struct Leaving {
    std::string typed;
    std::string error;
  };
  for (const Leaving& leaving : std::vector<Leaving>{
           // The first quit warns; the second leaves.
           {"quit\nquit\n",
            failed + "error: the result of OK is not saved; 'quit' again leaves without it\n" + unsaved},
           // The end of the input leaves at once.
           {"", failed + unsaved}}) {
    SCOPED_TRACE(leaving.typed);
    WriteText(Path("typed"), kRemoveFirst + leaving.typed);
    const RunResult run = Qel("open doc.json --out missing/target.json", "", "typed");
    EXPECT_EQ(run.code, 73);
    EXPECT_EQ(run.err, leaving.error);
    EXPECT_TRUE(run.out.ends_with("the session ended with the result of OK unsaved\n")) << run.out;
    EXPECT_EQ(ReadText(Path("doc.json")), ReadText(apptest::ExamplePath()));
    EXPECT_EQ(Names(), (std::vector<std::string>{"doc.json", "typed"}));
  }
}

// The save must not write the journal being recorded.
TEST_F(FilesTest, SaveFileRefusesTheRecordedJournal) {
  CopyExample();
  const std::string expected = RemovedFirst();
  WriteText(Path("typed"), std::string(kRemoveFirst) + "save session.journal\nsave ./elsewhere.json\n");
  const RunResult run = Qel("open doc.json --out missing/target.json --record session.journal", "", "typed");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(
      run.err.ends_with("error: session.journal is the journal being recorded; choose another file\n"))
      << run.err;
  EXPECT_EQ(
      ReadText(Path("session.journal")),
      "# qelhost journal of a session on doc.json\n# connection: \"Shaft in housing\"\n# generate: off\n" +
          std::string(kRemoveFirst));
  EXPECT_EQ(ReadText(Path("elsewhere.json")), expected);
}

// The session goes on, but a journal that misses gestures cannot be replayed: the exit code says so.
TEST_F(FilesTest, AJournalThatCannotBeWrittenIsReported) {
  CopyExample();
  const std::string expected = RemovedFirst();
  WriteText(Path("typed"), kRemoveFirst);
  const RunResult run = Qel("open doc.json --record /dev/full", "", "typed");
  EXPECT_EQ(run.code, 73);
  EXPECT_EQ(run.err,
            "error: cannot write the journal /dev/full any more\n"
            "qelhost: the journal /dev/full is incomplete\n");
  EXPECT_EQ(ReadText(Path("doc.json")), expected);
}

// Past the file-size limit the kernel stops the process with SIGXFSZ unless it is ignored; then the write
// fails as on a full disk, the temporary file is removed and the session goes on.
TEST_F(FilesTest, TheFileSizeLimitFailsTheSaveWithoutKillingTheSession) {
  CopyExample();
  fs::create_directory(Path("out"));
  WriteText(Path("typed"), std::string(kRemoveFirst) + "show\n");
  const RunResult open = Qel("open doc.json --out out/target.json", "ulimit -f 1;", "typed");
  EXPECT_EQ(open.code, 73);
  EXPECT_TRUE(open.err.starts_with("error: the document was not saved: cannot write out/.qelhost-"))
      << open.err;
  EXPECT_NE(open.err.find(": File too large\n  'save FILE' saves it elsewhere; 'ok' tries again\n"),
            std::string::npos)
      << open.err;
  EXPECT_TRUE(fs::is_empty(Path("out")));
  EXPECT_EQ(ReadText(Path("doc.json")), ReadText(apptest::ExamplePath()));
}

// A document of several pieces (2,500 annotations: about 6.4 MB, the save's pieces being 4 MiB) whose save
// fails after the first piece was written: the temporary file goes, with what was written of it.
TEST_F(FilesTest, ASaveThatFailsPartWayThroughItsPiecesLeavesNothingBehind) {
  const std::string document = qelapp::Serialize(qelapp::GenerateDocument(2500, 8));
  ASSERT_GT(document.size(), qelapp::kSavePiece + (std::size_t{1} << 20));
  WriteText(Path("doc.json"), document);
  fs::create_directory(Path("out"));
  WriteText(Path("typed"), std::string(kRemoveFirst) + "show\n");
  // Room for the first piece, not for the second.
  const RunResult open = Qel("open doc.json --out out/target.json", "ulimit -f 4200;", "typed");
  EXPECT_EQ(open.code, 73);
  EXPECT_TRUE(open.err.starts_with("error: the document was not saved: cannot write out/.qelhost-"))
      << open.err;
  EXPECT_NE(open.err.find(": File too large\n  'save FILE' saves it elsewhere; 'ok' tries again\n"),
            std::string::npos)
      << open.err;
  EXPECT_TRUE(fs::is_empty(Path("out")));
  EXPECT_TRUE(ReadText(Path("doc.json")) == document);
}

}  // namespace
