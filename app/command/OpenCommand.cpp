// `qelhost open`: an interactive session at a prompt, or driven by lines on standard input.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

#include "command/Arguments.h"
#include "command/Commands.h"
#include "command/LineReader.h"
#include "command/StepCommands.h"
#include "io/AtomicFile.h"
#include "io/InputFile.h"
#include "session/MissingResources.h"
#include "session/Session.h"

namespace qelapp {

// Checks every argument and output path before anything is written, then loads the document, opens
// the journal and runs the session's loop of reading, parsing, executing and recording gestures.
// ParseGesture turns a line into a gesture, Session carries it out, and recordLine appends it to
// the journal once it was accepted. Syntax errors, refused gestures and failed saves are reported
// and the loop goes on; a SessionError ends the command with its own code. The STEP export comes
// last, because it reads the document the session saved.
int RunOpen(const std::vector<std::string>& args) {
  Arguments parsed;
  try {
    parsed = ParseArguments(args, {"connection", "out", "record", "step-out"},
                            {"generate", "whole-page", "force"});
  } catch (const UsageError& error) {
    return Usage(error.what(), OpenHelp());
  }
  if (parsed.help) {
    std::cout << OpenHelp();
    return 0;
  }
  SetReplaceWriteProtected(parsed.flags.count("force") > 0);
  if (parsed.operands.size() != 1) return Usage("open needs one document", OpenHelp());
  const std::optional<std::string> stepOut = Value(parsed, "step-out");
  std::optional<std::string> stepModel;
  if (stepOut) {
    std::string problem;
    stepModel = StepModelOf(parsed.operands[0], problem);
    if (!problem.empty()) return Usage(problem, OpenHelp());
  }
  const std::string& documentPath = parsed.operands[0];
  SessionOptions options;
  options.connection = Value(parsed, "connection").value_or("");
  options.outPath = Value(parsed, "out").value_or("");
  options.generate = parsed.flags.count("generate") > 0;
  options.showProgress = true;
  // A person at a terminal reads the page as a table; a pipe gets the transcript a replay prints.
  options.view = parsed.flags.count("whole-page") ? PageView::Whole
                 : ::isatty(STDIN_FILENO) != 0    ? PageView::Table
                                                  : PageView::Changes;
  const std::string recordPath = Value(parsed, "record").value_or("");
  // Needed only when recording: the journal is truncated on opening, so it must not share a file
  // with the document or with --out. The check on --step-out below covers the journal as well.
  if (!recordPath.empty()) {
    std::vector<Written> written = {{"--record", recordPath}};
    if (!options.outPath.empty()) written.push_back({"--out", options.outPath});
    if (std::optional<std::string> clash = Clash(written, {{"the document", documentPath}}))
      return Usage(*clash, OpenHelp());
  }
  if (stepOut) {
    std::vector<Written> others;
    if (!recordPath.empty()) others.push_back({"--record", recordPath});
    if (!options.outPath.empty()) others.push_back({"--out", options.outPath});
    if (std::optional<std::string> clash =
            StepOutClash(*stepOut, stepModel, others, {{"the document", documentPath}}))
      return Usage(*clash, OpenHelp());
  }
  int code = 0;
  std::optional<Document> document = Load(documentPath, std::cerr, code);
  if (!document) return code;

  std::ofstream record;
  bool recordFailed = false;
  // Does nothing without --record. After the first failed write it reports once and stays silent,
  // while the session goes on; recordFailed then decides the exit code at the end.
  auto recordLine = [&](const std::string& line) {
    if (!record.is_open() || recordFailed) return;
    // std::endl flushes each line, so the journal on disk keeps up with the session and a write
    // error shows at the gesture that met it.
    record << line << std::endl;
    if (record) return;
    recordFailed = true;
    std::cerr << "error: cannot write the journal " << recordPath << " any more" << std::endl;
  };
  // Opened only after the document has loaded, so a document that cannot be read leaves an earlier
  // journal of that name as it was.
  if (!recordPath.empty()) {
    record.open(recordPath, std::ios::binary | std::ios::trunc);
    if (!record) {
      std::cerr << "qelhost: cannot write the journal " << recordPath << "\n";
      return kExitCannotWrite;
    }
  }

  Session session(std::move(*document), options, std::cout);
  MissingResources missing;
  try {
    session.Start();
    // What a replay needs to give the same result, once the session knows which connection it opened.
    for (const std::string& line : JournalHeaderLines(documentPath, session.ConnectionName(),
                                                      std::getenv(kGenerateVariable) != nullptr))
      recordLine(line);
    std::cout.flush();
    missing.Report(std::cerr);
    std::unique_ptr<LineReader> reader = MakeLineReader(stdin, "qelhost> ");
    if (reader->Echoes()) std::cout << "Type 'help' for the gestures, 'quit' to leave." << std::endl;
    // Flushes the transcript first, so that the message appears after the output that led to it
    // when both streams go to one place.
    auto error = [](const std::string& message) {
      std::cout.flush();
      std::cerr << "error: " << message << std::endl;
    };
    bool quitWarned = false;
    std::string line;
    // A session whose OK could not be saved goes on until its document is saved or the person leaves.
    while ((!session.Ended() || session.Unsaved()) && reader->Next(line)) {
      std::optional<Gesture> gesture;
      try {
        gesture = ParseGesture(line);
      } catch (const GestureSyntaxError& syntax) {
        error(syntax.what());
        continue;
      }
      // A line that parses to no gesture is passed over without echo or record.
      if (!gesture) continue;
      if (!reader->Echoes()) std::cout << "> " << gesture->source << "\n";
      // The first quit with an unsaved result only warns; the second falls through to Execute. The
      // flag is never reset, so the warning comes once a session.
      if (gesture->kind == Gesture::Kind::Quit && session.Unsaved() && !quitWarned) {
        quitWarned = true;
        error("the result of OK is not saved; 'quit' again leaves without it");
        continue;
      }
      if (gesture->kind == Gesture::Kind::Save && !recordPath.empty() &&
          SameFile(gesture->text, recordPath)) {
        error(gesture->text + " is the journal being recorded; choose another file");
        continue;
      }
      // Saving again is no gesture on the page: the journal keeps the gestures a replay repeats.
      const bool recorded = gesture->kind != Gesture::Kind::Help && gesture->kind != Gesture::Kind::Save &&
                            !(gesture->kind == Gesture::Kind::OK && session.Ended());
      try {
        session.Execute(*gesture);
      } catch (const GestureError& refused) {
        error(refused.what());
        continue;
      } catch (const SaveError& failed) {
        if (recorded) recordLine(gesture->source);
        error(std::string(failed.what()) + "\n  'save FILE' saves it elsewhere; 'ok' tries again");
        continue;
      }
      if (recorded) recordLine(gesture->source);
      std::cout.flush();
      missing.Report(std::cerr);
    }
    session.Finish();
  } catch (const SessionError& failed) {
    std::cout.flush();
    std::cerr << "qelhost: " << failed.what() << "\n";
    return failed.Code();
  }
  if (recordFailed) {
    std::cerr << "qelhost: the journal " << recordPath << " is incomplete\n";
    return kExitCannotWrite;
  }
  // A session left without saving writes no STEP file. SavePath is where the document went, which
  // 'save FILE' can make differ from DOC and --out.
  if (stepOut && session.Saved()) return ExportSavedDocument(session.SavePath(), *stepOut);
  return 0;
}

}  // namespace qelapp
