// Saves and the files they replace: the order of the file operations, the mode of a new file, a target the
// user may not write, the owner, group and mode kept, the temporaries a killed save left, a target another
// program changed meanwhile, and a sweep that makes every file operation of a session's save fail in turn.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app_test_support.h"
#include "command/Commands.h"
#include "document/Document.h"
#include "io/AtomicFile.h"
#include "session/Session.h"

namespace {

using apptest::ReadText;
using apptest::WriteText;
using qelapp::FileOperation;

constexpr uid_t kNobody = 65534;

mode_t ModeOf(const std::string& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

// The file operations of the saves made while it lives, one word each ("write /path"), and faults.
class FileJournal {
 public:
  FileJournal() {
    qelapp::SetFileOperationHook([this](FileOperation operation, const std::string& path) {
      operations.push_back(std::string(qelapp::FileOperationName(operation)) + " " + path);
      if (operation == FileOperation::Remove || operation == FileOperation::RemoveStale) return 0;
      ++counted;
      if (failFrom > 0 && counted >= failFrom && (persistent || counted == failFrom)) return EIO;
      if (onCreate && operation == FileOperation::CreateTemporary) onCreate();
      return 0;
    });
  }
  ~FileJournal() { qelapp::SetFileOperationHook({}); }
  FileJournal(const FileJournal&) = delete;
  FileJournal& operator=(const FileJournal&) = delete;

  // The operations without their files.
  std::vector<std::string> Kinds() const {
    std::vector<std::string> kinds;
    for (const std::string& operation : operations) kinds.push_back(operation.substr(0, operation.find(' ')));
    return kinds;
  }

  std::vector<std::string> operations;
  int counted = 0;                 // fallible operations so far
  int failFrom = 0;                // the first one that fails (0: none)
  bool persistent = false;         // and every one after it
  std::function<void()> onCreate;  // what "another program" does as the save begins
};

class SaveTest : public apptest::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    ::unsetenv(qelapp::kGenerateVariable);
  }
  // Names in the scratch folder that are temporaries of a save.
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> found;
    for (const std::string& name : Listing())
      if (name.starts_with(".qelhost-")) found.push_back(name);
    return found;
  }
  static bool Root() { return ::geteuid() == 0; }
};

// ---- The save's file operations -------------------------------------------------------------------------

// The text is on the disk before the rename makes it the target, and the rename is durable once the
// folder is flushed after it.
TEST_F(SaveTest, TheFileIsFlushedBeforeTheRenameAndTheFolderAfterIt) {
  WriteText(Path("file"), "old\n");
  FileJournal journal;
  std::string error;
  ASSERT_TRUE(qelapp::WriteFileAtomically(Path("file"), "new\n", &error)) << error;
  ASSERT_EQ(journal.Kinds(), (std::vector<std::string>{"create", "chmod", "write", "fsync", "close", "rename",
                                                       "fsync-folder"}));
  // The temporary is beside the target and names this process.
  const std::string created = journal.operations[0].substr(7);
  EXPECT_EQ(created, Path(".qelhost-" + std::to_string(::getpid()) + "-XXXXXX"));
  EXPECT_EQ(journal.operations[5].substr(7, Path(".qelhost-").size()), Path(".qelhost-"));
  EXPECT_EQ(journal.operations[6], "fsync-folder " + dir);
  EXPECT_EQ(ReadText(Path("file")), "new\n");
}

// A new file gets the mode every other program's new file gets: 0666 less the umask.
TEST_F(SaveTest, ANewFilesModeFollowsTheUmask) {
  struct Case {
    mode_t umask;
    mode_t mode;
  };
  for (const Case& row :
       {Case{022, 0644}, Case{027, 0640}, Case{077, 0600}, Case{002, 0664}, Case{0, 0666}}) {
    const mode_t before = ::umask(row.umask);
    std::string error;
    const std::string path = Path("new-" + std::to_string(row.umask));
    const bool written = qelapp::WriteFileAtomically(path, "text\n", &error);
    ::umask(before);
    ASSERT_TRUE(written) << error;
    EXPECT_EQ(ModeOf(path), row.mode) << "umask " << std::oct << row.umask;
  }
}

// A target without a write bit is refused whoever saves (root too, whom access(2) lets write anything):
// the folder would let the rename replace it. One with a write bit is replaced, keeping its mode.
TEST_F(SaveTest, AWriteProtectedTargetIsRefusedAndOthersKeepTheirMode) {
  struct Case {
    const char* name;
    mode_t mode;
    bool replaced;
  };
  for (const Case& row : {Case{"read-only", 0444, false}, Case{"private read-only", 0400, false},
                          Case{"no permission at all", 0000, false}, Case{"owner writes", 0644, true},
                          Case{"group reads", 0640, true}, Case{"executable", 0755, true}}) {
    const std::string path = Path(row.name);
    WriteText(path, "old\n");
    ::chmod(path.c_str(), row.mode);
    std::string error;
    const bool written = qelapp::WriteFileAtomically(path, "new\n", &error);
    EXPECT_EQ(written, row.replaced) << row.name << ": " << error;
    ::chmod(path.c_str(), 0600);
    EXPECT_EQ(ReadText(path), row.replaced ? "new\n" : "old\n") << row.name;
    if (!row.replaced) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(row.mode));
      EXPECT_EQ(error, "cannot replace " + path + ": it is write-protected (mode " + mode +
                           "; --force replaces it)");
    }
  }
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

// Asked to (--force), a save replaces a write-protected target, and the new file keeps its mode; asked no
// more, the next save refuses again.
TEST_F(SaveTest, AWriteProtectedTargetIsReplacedWhenAskedAndKeepsItsMode) {
  const std::string path = Path("read-only");
  WriteText(path, "old\n");
  ::chmod(path.c_str(), 0444);
  std::string error;
  qelapp::SetReplaceWriteProtected(true);
  const bool forced = qelapp::WriteFileAtomically(path, "new\n", &error);
  qelapp::SetReplaceWriteProtected(false);
  EXPECT_TRUE(forced) << error;
  EXPECT_EQ(ModeOf(path), 0444);
  EXPECT_FALSE(qelapp::WriteFileAtomically(path, "newer\n", &error));
  ::chmod(path.c_str(), 0600);
  EXPECT_EQ(ReadText(path), "new\n");
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

// Through the program: every command that saves takes --force for a write-protected output, and refuses
// it without.
TEST_F(SaveTest, EveryCommandThatSavesReplacesAWriteProtectedOutputWithForce) {
  ASSERT_EQ(Qel("generate --annotations 2 --out doc.json").code, 0);
  WriteText(Path("j.journal"), "menu 0\nclick TPSMCXEditionRemove\nok\n");
  struct Case {
    const char* name;
    std::string command;  // saves into out.json
  };
  for (const Case& row : {Case{"generate", "generate --annotations 3 --out out.json"},
                          Case{"replay", "replay doc.json j.journal --out out.json"}}) {
    WriteText(Path("out.json"), "theirs\n");
    ::chmod(Path("out.json").c_str(), 0444);
    const apptest::RunResult refused = Qel(row.command);
    EXPECT_EQ(refused.code, qelapp::kExitCannotWrite) << row.name;
    EXPECT_NE(refused.err.find("it is write-protected (mode 0444; --force replaces it)"), std::string::npos)
        << row.name << ": " << refused.err;
    const apptest::RunResult forced = Qel(row.command + " --force");
    EXPECT_EQ(forced.code, 0) << row.name << ": " << forced.err;
    EXPECT_EQ(ModeOf(Path("out.json")), 0444) << row.name;
    ::chmod(Path("out.json").c_str(), 0644);
    EXPECT_NE(ReadText(Path("out.json")), "theirs\n") << row.name;
  }
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

// Runs `work` in a child process as the user nobody; its exit code.
int AsNobody(const std::function<int()>& work) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(120);
    ::_exit(work());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 121;
}

// Another user's file that this user may not write is refused though the folder lets anyone rename in it;
// one this user may write is replaced, and the note says that its owner could not be kept.
TEST_F(SaveTest, AnotherUsersFileIsRefusedUnlessItIsWritable) {
  if (!Root()) GTEST_SKIP() << "needs root, to save as another user (CI runs as root)";
  ::chmod(dir.c_str(), 0777);
  WriteText(Path("roots"), "old\n");
  ::chmod(Path("roots").c_str(), 0644);
  WriteText(Path("shared"), "old\n");
  ::chmod(Path("shared").c_str(), 0666);
  const std::string roots = Path("roots");
  const std::string shared = Path("shared");
  EXPECT_EQ(
      AsNobody([&] {
        std::string error;
        if (qelapp::WriteFileAtomically(roots, "new\n", &error)) return 1;
        if (error != "cannot replace " + roots + ": it is write-protected (mode 0644; --force replaces it)")
          return 2;
        std::string note;
        if (!qelapp::WriteFileAtomically(shared, "new\n", &error, &note)) return 3;
        if (note != "the new " + shared + " could not keep its owner and group (Operation not permitted)")
          return 4;
        return 0;
      }),
      0);
  EXPECT_EQ(ReadText(roots), "old\n");
  EXPECT_EQ(ReadText(shared), "new\n");
  EXPECT_EQ(ModeOf(shared), 0666);
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

// Through the program, as another user: the save that could not keep the owner says so.
TEST_F(SaveTest, TheProgramSaysWhatItCouldNotKeep) {
  if (!Root()) GTEST_SKIP() << "needs root, to save as another user (CI runs as root)";
  ::chmod(dir.c_str(), 0777);
  WriteText(Path("doc.json"), "{}");
  ::chmod(Path("doc.json").c_str(), 0666);
  const apptest::RunResult generated =
      Qel("generate --annotations 1 --out doc.json", "setpriv --reuid=65534 --regid=65534 --clear-groups");
  EXPECT_EQ(generated.code, 0) << generated.err;
  EXPECT_EQ(generated.err,
            "qelhost: warning: the new doc.json could not keep its owner and group (Operation not "
            "permitted)\nwrote doc.json (1 annotations)\n");
  struct stat status {};
  ASSERT_EQ(::stat(Path("doc.json").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, kNobody);
  EXPECT_EQ(status.st_mode & 07777, 0666u);
}

// Saved by root, a file keeps its owner, group, setuid and setgid bits.
TEST_F(SaveTest, RootKeepsTheOwnerGroupAndSetuidBit) {
  if (!Root()) GTEST_SKIP() << "needs root, to give a file to another user (CI runs as root)";
  const std::string path = Path("tool");
  WriteText(path, "old\n");
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(path.c_str(), 06755), 0);
  std::string error;
  std::string note;
  ASSERT_TRUE(qelapp::WriteFileAtomically(path, "new\n", &error, &note)) << error;
  EXPECT_EQ(note, "");
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, kNobody);
  EXPECT_EQ(status.st_gid, kNobody);
  EXPECT_EQ(status.st_mode & 07777, 06755u);
  EXPECT_EQ(ReadText(path), "new\n");
}

// ---- Temporaries left by a killed save -------------------------------------------------------------------

// A pid that is gone: a child that ended and was waited for.
pid_t DeadPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// The next save into a folder removes the temporaries of this user's processes that are gone, and no
// other: a live pid keeps its files whoever it is, another user's file stays, a name without a pid stays.
TEST_F(SaveTest, TheTemporariesOfDeadProcessesAreRemovedAtTheNextSave) {
  const pid_t live = ::fork();
  if (live == 0) {
    ::pause();
    ::_exit(0);
  }
  const std::string dead = ".qelhost-" + std::to_string(DeadPid()) + "-a1B2c3";
  const std::string killed = ".qelhost-" + std::to_string(DeadPid()) + "-Zz9Yy8";
  const std::string alive = ".qelhost-" + std::to_string(live) + "-a1B2c3";
  const std::string init = ".qelhost-1-a1B2c3";
  const std::string mine = ".qelhost-" + std::to_string(::getpid()) + "-a1B2c3";
  const std::string old = ".qelhost-a1B2c3";  // an older program's: its owner cannot be told
  const std::string othersDead = ".qelhost-" + std::to_string(DeadPid()) + "-q1w2e3";
  for (const std::string& name : {dead, killed, alive, init, mine, old, othersDead})
    WriteText(Path(name), std::string(1000, 'x'));
  if (Root()) {
    ASSERT_EQ(::chown(Path(othersDead).c_str(), kNobody, kNobody), 0);
  }
  std::filesystem::create_directory(Path("folder"));
  std::string error;
  // A save elsewhere leaves this folder alone.
  ASSERT_TRUE(qelapp::WriteFileAtomically(Path("folder/doc.json"), "{}", &error)) << error;
  EXPECT_EQ(Temporaries().size(), 7u);
  ASSERT_TRUE(qelapp::WriteFileAtomically(Path("doc.json"), "{}", &error)) << error;
  ::kill(live, SIGKILL);
  ::waitpid(live, nullptr, 0);
  std::vector<std::string> kept = {alive, init, mine, old};
  if (Root()) kept.push_back(othersDead);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Temporaries(), kept);
}

// Through the program: a save killed half way leaves its temporary; the next one removes it.
TEST_F(SaveTest, TheProgramRemovesWhatAKilledSaveLeft) {
  const std::string left = ".qelhost-" + std::to_string(DeadPid()) + "-k1LLed";
  WriteText(Path(left), std::string(4096, '{'));
  const apptest::RunResult generated = Qel("generate --annotations 2 --out doc.json");
  ASSERT_EQ(generated.code, 0) << generated.err;
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
  // And a write-protected document is refused by every command that saves.
  ::chmod(Path("doc.json").c_str(), 0444);
  const std::string before = ReadText(Path("doc.json"));
  const apptest::RunResult again = Qel("generate --annotations 3 --out doc.json");
  EXPECT_EQ(again.code, qelapp::kExitCannotWrite);
  EXPECT_EQ(again.err,
            "qelhost: cannot replace doc.json: it is write-protected (mode 0444; --force replaces it)\n");
  WriteText(Path("j.journal"), "menu 0\nclick TPSMCXEditionRemove\nok\n");
  const apptest::RunResult replay = Qel("replay doc.json j.journal");
  EXPECT_EQ(replay.code, qelapp::kExitCannotWrite);
  EXPECT_NE(replay.err.find("it is write-protected (mode 0444; --force replaces it)"), std::string::npos)
      << replay.err;
  ::chmod(Path("doc.json").c_str(), 0644);
  EXPECT_EQ(ReadText(Path("doc.json")), before);
}

// ---- A target changed meanwhile ------------------------------------------------------------------------

TEST_F(SaveTest, ACommitReplacesOnlyTheTargetItExpects) {
  WriteText(Path("file"), "read\n");
  const std::optional<qelapp::FileStamp> read = qelapp::StampOf(Path("file"));
  ASSERT_TRUE(read);
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
    std::optional<qelapp::FileStamp> expected;
    bool replaced;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"Unchanged", [] {}, read, true, ""},
      {"SavedInPlace", [&] { WriteText(Path("file"), "theirs, longer\n"); }, read, false,
       " was changed by another program since it was read (its size went from 5 to 15 bytes); it was not "
       "replaced"},
      {"SavedByARename",
       [&] {
         WriteText(Path("other"), "read\n");
         std::filesystem::rename(Path("other"), Path("file"));
       },
       read, false,
       " was changed by another program since it was read (another file stands in its place); it was not "
       "replaced"},
      {"Removed", [&] { std::filesystem::remove(Path("file")); }, read, true, ""},
      {"MadeWhereNoneWas", [] {}, std::nullopt, false,
       " was made by another program since the session began; it was not replaced"},
  };
  for (const Case& row : cases) {
    WriteText(Path("file"), "read\n");
    // The same stamp again: size, inode and the time of this write.
    const std::optional<qelapp::FileStamp> stamp =
        row.expected ? qelapp::StampOf(Path("file")) : std::nullopt;
    qelapp::AtomicFile file(Path("file"));
    file.ExpectTarget(stamp);
    file.Write("ours\n");
    row.meanwhile();
    std::string error;
    EXPECT_EQ(file.Commit(&error), row.replaced) << row.name << ": " << error;
    EXPECT_EQ(file.Conflict(), !row.replaced) << row.name;
    if (!row.replaced) {
      EXPECT_EQ(error, Path("file") + row.error) << row.name;
    }
    EXPECT_EQ(Temporaries(), std::vector<std::string>{}) << row.name;
  }
}

// A replay whose document another program saved while it ran writes nothing over it (73).
TEST_F(SaveTest, AReplayDoesNotOverwriteWhatAnotherProgramSaved) {
  const std::string document = CopyExample();
  FileJournal journal;
  const std::string theirs = ReadText(document) + " ";
  journal.onCreate = [&] { WriteText(document, theirs); };
  std::ostringstream transcript;
  std::ostringstream errors;
  const int code = qelapp::Replay(document, "j.journal", "menu 0\nclick TPSMCXEditionRemove\nok\n", {},
                                  transcript, errors);
  EXPECT_EQ(code, qelapp::kExitCannotWrite);
  EXPECT_NE(errors.str().find(document + " was changed by another program since it was read"),
            std::string::npos)
      << errors.str();
  EXPECT_EQ(ReadText(document), theirs);
}

// An interactive session (open) whose document another program saved: OK refuses to replace it and keeps
// the result, the page's alert says so, and OK again, once the person was told, replaces it.
TEST_F(SaveTest, AnOpenSessionAsksBeforeOverwritingWhatAnotherProgramSaved) {
  const std::string document = CopyExample();
  std::ostringstream transcript;
  qelapp::SessionOptions options;
  options.view = qelapp::PageView::Hidden;
  qelapp::Session session(qelapp::LoadDocument(document), options, transcript);
  session.Start();
  session.Execute(*qelapp::ParseGesture("menu 0"));
  session.Execute(*qelapp::ParseGesture("click TPSMCXEditionRemove"));
  EXPECT_TRUE(session.Facts().alerts.empty());
  const std::string theirs = ReadText(document) + "\n";
  WriteText(document, theirs);
  ASSERT_EQ(session.Facts().alerts.size(), 1u);
  EXPECT_EQ(session.Facts().alerts[0].kind, "conflict");
  EXPECT_THROW(session.Execute(*qelapp::ParseGesture("ok")), qelapp::SaveError);
  EXPECT_TRUE(session.Unsaved());
  ASSERT_EQ(session.Facts().alerts.size(), 1u);
  EXPECT_EQ(session.Facts().alerts[0].kind, "conflict");
  EXPECT_NE(session.Facts().alerts[0].text.find("OK again replaces it"), std::string::npos);
  EXPECT_EQ(ReadText(document), theirs);
  session.Execute(*qelapp::ParseGesture("ok"));
  EXPECT_FALSE(session.Unsaved());
  EXPECT_TRUE(session.Facts().alerts.empty());
  EXPECT_NE(ReadText(document), theirs);
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
}

// ---- A session's save under file faults ---------------------------------------------------------------

// A session that removed an annotation, at OK.
struct Saving {
  explicit Saving(const std::string& path) : session(qelapp::LoadDocument(path), Options(), transcript) {
    session.Start();
    for (const char* line : {"menu 0", "click TPSMCXEditionRemove"})
      session.Execute(*qelapp::ParseGesture(line));
  }
  static qelapp::SessionOptions Options() {
    qelapp::SessionOptions options;
    options.view = qelapp::PageView::Hidden;
    return options;
  }
  // OK (or OK again): whether it saved.
  bool OK() {
    try {
      session.Execute(*qelapp::ParseGesture("ok"));
      return true;
    } catch (const qelapp::SaveError&) {
      return false;
    }
  }
  std::ostringstream transcript;
  qelapp::Session session;
};

// Every fallible file operation of OK's save fails in turn, once (transient) and from then on
// (persistent). After each, the document is the old one or the new one whole, no temporary is left, and
// the session keeps its result: OK again saves it once the fault is gone.
TEST_F(SaveTest, EveryFileOperationOfASaveFailingLeavesTheOldFileOrTheNew) {
  const std::string old = ReadText(apptest::ExamplePath());
  std::string saved;
  int operations = 0;
  {
    const std::string document = CopyExample();
    Saving clean(document);
    FileJournal journal;
    ASSERT_TRUE(clean.OK()) << clean.transcript.str();
    operations = journal.counted;
    saved = ReadText(document);
  }
  ASSERT_NE(saved, old);
  ASSERT_GE(operations, 6);
  int runs = 0;
  for (const bool persistent : {false, true}) {
    for (int k = 1; k <= operations; ++k) {
      const std::string where =
          std::string(persistent ? "persistent" : "transient") + " fault at operation " + std::to_string(k);
      const std::string document = CopyExample();
      Saving saving(document);
      bool first = false;
      {
        FileJournal journal;
        journal.failFrom = k;
        journal.persistent = persistent;
        first = saving.OK();
      }
      const std::string now = ReadText(document);
      EXPECT_TRUE(now == old || now == saved) << where;
      EXPECT_EQ(Temporaries(), std::vector<std::string>{}) << where;
      EXPECT_EQ(saving.session.Unsaved(), !first) << where;
      if (!first) {
        EXPECT_NE(saving.session.Facts().alerts.size(), 0u) << where;
        EXPECT_TRUE(saving.OK()) << where << ": " << saving.transcript.str();
      }
      EXPECT_EQ(ReadText(document), saved) << where;
      EXPECT_FALSE(saving.session.Unsaved()) << where;
      ++runs;
    }
  }
  RecordProperty("file_operation_runs", runs);
  std::printf("[ sweep    ] a session's save: %d file operations, %d runs held\n", operations, runs);
}

}  // namespace
