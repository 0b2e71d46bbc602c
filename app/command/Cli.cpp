// `qelhost open`, `qelhost replay` and `qelhost generate`.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "command/Arguments.h"
#include "command/Commands.h"
#include "command/LineReader.h"
#include "command/PhaseTimes.h"
#include "command/StepCommands.h"
#include "document/Document.h"
#include "document/Generator.h"
#include "io/AtomicFile.h"
#include "io/InputFile.h"
#include "qelhost/Host.h"
#include "serve/Server.h"
#include "session/Journal.h"
#include "session/MissingResources.h"
#include "session/Session.h"

namespace qelapp {

// The exit codes are spelled out in this text, so a change to the constants in Document.h has to
// be repeated here by hand.
const char* MainHelp() {
  return "usage: qelhost <command> [arguments]\n"
         "\n"
         "Opens the connection command with its TPS page on a connection document, as a person or a\n"
         "journal drives it.\n"
         "\n"
         "commands:\n"
         "  open DOC        an interactive session on a connection of the document\n"
         "  replay DOC JOURNAL\n"
         "                  replay a journal of gestures and print the transcript\n"
         "  serve DOC       serve the session to a browser on 127.0.0.1\n"
         "  import MODEL.stp\n"
         "                  make a connection document from a STEP AP242 model with semantic PMI\n"
         "  export DOC --step OUT.stp\n"
         "                  write the STEP model of an imported document back, with its edits\n"
         "  generate        write a large generated connection document\n"
         "  info [MODULE]   load the module (default QELDfcMCXCmd) and print what the host found\n"
         "  help            this text\n"
         "\n"
         "'qelhost COMMAND --help' tells more about a command.\n"
         "Exit codes: 0 done, 64 wrong usage, 65 bad document, 66 bad journal or unreadable input,\n"
         "69 module not loaded, 70 internal error, 73 document not saved, 79 no semantic PMI in a model.\n";
}

// The options listed here have to agree with the two sets RunOpen gives to ParseArguments: an
// option missing from those sets is refused as unknown, whatever this text says.
const char* OpenHelp() {
  return "usage: qelhost open DOC [--connection NAME] [--record JOURNAL] [--out FILE] [--generate]\n"
         "                   [--whole-page] [--step-out OUT.stp]\n"
         "\n"
         "Opens the connection command on a connection of DOC (the first one, or NAME) and shows its\n"
         "TPS page. Type gestures at the prompt ('help' lists them). OK saves the document, over DOC or\n"
         "into FILE; Cancel and quit save nothing. When the save fails the session stays, so that 'ok'\n"
         "can save again, or 'save OTHER' elsewhere.\n"
         "\n"
         "  --connection NAME  the connection to edit\n"
         "  --record JOURNAL   write every gesture done into JOURNAL, for 'qelhost replay'\n"
         "  --out FILE         save into FILE instead of over DOC\n"
         "  --generate         set TPSMCXEditionPanelGenerate, so that the menu offers Generate\n"
         "  --whole-page       show the whole widget dump after every gesture, not what changed\n"
         "  --step-out OUT.stp on OK, also write the STEP model of an imported document into OUT.stp\n";
}

const char* ReplayHelp() {
  return "usage: qelhost replay DOC JOURNAL [--connection NAME] [--out FILE] [--generate] [--whole-page]\n"
         "                      [--times FILE] [--step-out OUT.stp]\n"
         "\n"
         "Replays JOURNAL, one gesture a line ('#' comments), on a connection of DOC and prints the\n"
         "transcript an interactive session prints. A gesture that names a line, menu item or part\n"
         "that is not there stops the replay with exit code 66, and nothing is written. When the\n"
         "journal ends with OK taken, the document is saved over DOC or into FILE. After opening the\n"
         "transcript shows the whole page, after each gesture what it changed.\n"
         "\n"
         "  --connection NAME  the connection to edit\n"
         "  --out FILE         save into FILE instead of over DOC\n"
         "  --generate         set TPSMCXEditionPanelGenerate, so that the menu offers Generate\n"
         "  --whole-page       show the whole page after every gesture, not what changed\n"
         "  --times FILE       write each phase's seconds and the peak memory so far (KiB) into FILE\n"
         "  --step-out OUT.stp when the document is saved, also write its STEP model into OUT.stp\n";
}

const char* ServeHelp() {
  return "usage: qelhost serve DOC [--connection NAME] [--out FILE] [--generate] [--record JOURNAL]\n"
         "                    [--port N]\n"
         "\n"
         "Opens the connection command on a connection of DOC, as 'open' does, and serves its page to a\n"
         "browser on 127.0.0.1 only. Prints the address to open, with its token; opens nothing by itself.\n"
         "The server ends once the command has ended and the page was told, or on SIGINT or SIGTERM (an\n"
         "unfinished command saves nothing).\n"
         "\n"
         "  --connection NAME  the connection to edit\n"
         "  --out FILE         save into FILE instead of over DOC\n"
         "  --generate         set TPSMCXEditionPanelGenerate, so that the menu offers Generate\n"
         "  --record JOURNAL   write every gesture done into JOURNAL, for 'qelhost replay'\n"
         "  --port N           listen on port N (default 0: a free port)\n";
}

const char* GenerateHelp() {
  return "usage: qelhost generate --annotations N [--elements-per-annotation K] [--out FILE]\n"
         "\n"
         "Writes a connection document with one connection of N annotations, each linked to K geometry\n"
         "elements (default 8), to FILE or to standard output.\n";
}

const char* InfoHelp() {
  return "usage: qelhost info [MODULE]\n"
         "\n"
         "Loads the module (default QELDfcMCXCmd) from the module path (QEL_MODULE_PATH) and prints its\n"
         "registration and exports.\n";
}

namespace {

// --step-out is written once the document is saved: over none of the inputs, the document's model
// included, and over none of the other outputs.
std::optional<std::string> StepOutClash(const std::string& stepOut, const std::optional<std::string>& model,
                                        std::vector<Written> others, std::vector<Read> inputs) {
  if (model) inputs.push_back({"the document's model", *model});
  if (std::optional<std::string> clash = Clash({{"--step-out", stepOut}}, inputs)) return clash;
  others.push_back({"--step-out", stepOut});
  return Clash(others, {});
}

}  // namespace

// Works in three stages: load the document, parse the whole journal, then run the gestures on a
// session. A failure in either of the first two returns before a session exists. Everything
// printed goes to the two streams passed in, and `options.times`, when set, must point to an
// object that outlives the call.
int Replay(const std::string& documentPath, const std::string& journalName, const std::string& journalText,
           const ReplayOptions& options, std::ostream& transcript, std::ostream& errors) {
  int code = 0;
  std::optional<Document> document = Load(documentPath, errors, code);
  if (!document) return code;
  const auto mark = [&options](std::string_view phase) {
    if (options.times) options.times->Mark(phase);
  };
  mark("load");

  struct Step {
    int line;
    Gesture gesture;
  };
  // All lines are parsed before the first gesture is run, so a syntax error in the last line stops
  // the replay before anything is done, even when a quit stands above it.
  std::vector<Step> steps;
  std::istringstream lines(journalText);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    try {
      if (std::optional<Gesture> gesture = ParseGesture(line)) steps.push_back({number, *gesture});
    } catch (const GestureSyntaxError& error) {
      errors << journalName << ":" << number << ": " << error.what() << "\n";
      return kExitBadJournal;
    }
  }
  mark("journal");

  SessionOptions sessionOptions;
  sessionOptions.connection = options.connection;
  sessionOptions.outPath = options.outPath;
  sessionOptions.generate = options.generate;
  // A replay asks for the save to be put off, while RunOpen leaves the default and deals with a
  // failed save right at the gesture. A refused gesture returns before Finish is reached, in
  // keeping with the help's promise that nothing is written then.
  sessionOptions.deferSave = true;
  sessionOptions.showProgress = true;
  sessionOptions.view = options.wholePage ? PageView::Whole : PageView::Changes;
  Session session(std::move(*document), sessionOptions, transcript);
  // Asked for a report after Start and again after each gesture that succeeds, so what it has to
  // say appears next to the gesture concerned.
  MissingResources missing;
  try {
    session.Start();
    transcript.flush();
    missing.Report(errors);
    mark("open");
    for (const Step& step : steps) {
      // Printed before the gesture runs, so a refused gesture is still the last line of the
      // transcript.
      transcript << "> " << step.gesture.source << "\n";
      try {
        session.Execute(step.gesture);
      } catch (const GestureError& error) {
        // The transcript is flushed before the error is written, so that the two streams keep
        // their order when both go to the same place.
        transcript.flush();
        errors << journalName << ":" << step.line << ": " << error.what() << "\n";
        return kExitBadJournal;
      }
      transcript.flush();
      missing.Report(errors);
      mark(GesturePhase(step.line, step.gesture.source));
      // The steps after a quit are dropped. An OK does not leave the loop: gestures that follow it
      // still go to Execute, which decides what becomes of them.
      if (step.gesture.kind == Gesture::Kind::Quit) break;
    }
    session.Finish();
    mark("finish");
  } catch (const SessionError& error) {
    transcript.flush();
    errors << "qelhost: " << error.what() << "\n";
    return error.Code();
  }
  return 0;
}

// Everything that can be refused from the command line is checked first, then the journal is read,
// and the times file is opened last, because opening it empties it. An unknown option is reported
// even when `--help` is given too, since ParseArguments throws before the help is looked at.
int RunReplay(const std::vector<std::string>& args) {
  Arguments parsed;
  try {
    parsed = ParseArguments(args, {"connection", "out", "times", "step-out"}, {"generate", "whole-page"});
  } catch (const UsageError& error) {
    return Usage(error.what(), ReplayHelp());
  }
  if (parsed.help) {
    std::cout << ReplayHelp();
    return 0;
  }
  if (parsed.operands.size() != 2) return Usage("replay needs a document and a journal", ReplayHelp());
  ReplayOptions options;
  options.connection = Value(parsed, "connection").value_or("");
  // An empty path stands for saving over the document, so `--out=` acts like no `--out` at all.
  options.outPath = Value(parsed, "out").value_or("");
  options.generate = parsed.flags.count("generate") > 0;
  options.wholePage = parsed.flags.count("whole-page") > 0;
  // Saving over the document is what OK does without --out; the journal must stay, and the times go
  // over neither of them nor over the saved document.
  const std::optional<std::string> timesPath = Value(parsed, "times");
  std::vector<Written> written;
  if (!options.outPath.empty()) written.push_back({"--out", options.outPath});
  if (timesPath) written.push_back({"--times", *timesPath});
  // The document is not among the inputs of this first check, because that would refuse `--out
  // DOC`, which only says aloud what happens by default. The pair of `--out` and `--times` is
  // compared here as well.
  std::optional<std::string> clash = Clash(written, {{"the journal", parsed.operands[1]}});
  if (!clash && timesPath) clash = Clash({{"--times", *timesPath}}, {{"the document", parsed.operands[0]}});
  if (clash) return Usage(*clash, ReplayHelp());
  std::string why;
  // The text is held in memory from here on, so the replay does not depend on the journal file
  // staying as it is.
  const std::optional<std::string> journal = ReadInputFile(parsed.operands[1], &why);
  if (!journal) {
    std::cerr << "qelhost: cannot read the journal " << parsed.operands[1] << ": " << why << "\n";
    return kExitBadJournal;
  }
  const std::optional<std::string> stepOut = Value(parsed, "step-out");
  if (stepOut) {
    std::string problem;
    // There are two kinds of empty answer: a filled `problem` ends the command as wrong usage,
    // while no model and no problem just means that there is no model file to protect.
    const std::optional<std::string> model = StepModelOf(parsed.operands[0], problem);
    if (!problem.empty()) return Usage(problem, ReplayHelp());
    clash = StepOutClash(*stepOut, model, written,
                         {{"the document", parsed.operands[0]}, {"the journal", parsed.operands[1]}});
    if (clash) return Usage(*clash, ReplayHelp());
  }
  // The file that OK would write. Its state is noted before the replay because Replay returns 0
  // for a cancelled journal too, so the code alone cannot tell whether there is a saved document
  // to export.
  const std::string saved = options.outPath.empty() ? parsed.operands[0] : options.outPath;
  const bool existed = ::access(saved.c_str(), F_OK) == 0;
  // Without an earlier file this is a placeholder that is not compared: the test after the replay
  // then takes the mere existence of the file as the sign of a save. With an earlier file, a
  // changed write time is the sign.
  const auto before = existed ? std::filesystem::last_write_time(saved) : std::filesystem::file_time_type();
  std::ofstream timesFile;
  std::optional<PhaseTimes> times;
  if (timesPath) {
    timesFile.open(*timesPath, std::ios::binary | std::ios::trunc);
    if (!timesFile) {
      std::cerr << "qelhost: cannot write the times " << *timesPath << "\n";
      return kExitCannotWrite;
    }
    // `times` is declared after the stream it writes to and so is destroyed before it. Both live
    // in this function, which keeps the pointer in `options` valid throughout Replay.
    times.emplace(timesFile, std::cout);
    options.times = &*times;
  }
  const int code = Replay(parsed.operands[0], parsed.operands[1], *journal, options, std::cout, std::cerr);
  // What the session held is given back when Replay returns.
  if (times) times->Mark("teardown");
  // OK saved the document: its model goes to the STEP file too.
  if (code == 0 && stepOut && ::access(saved.c_str(), F_OK) == 0 &&
      (!existed || std::filesystem::last_write_time(saved) != before))
    return ExportSavedDocument(saved, *stepOut);
  return code;
}

// Settles options and clashes, loads the document, opens the journal, and then reads gestures
// until the session is over or the input ends. Unlike in a replay, a bad line or a refused gesture
// is reported and the next one is read; a SessionError still ends the command with its own code.
int RunOpen(const std::vector<std::string>& args) {
  Arguments parsed;
  try {
    parsed = ParseArguments(args, {"connection", "out", "record", "step-out"}, {"generate", "whole-page"});
  } catch (const UsageError& error) {
    return Usage(error.what(), OpenHelp());
  }
  if (parsed.help) {
    std::cout << OpenHelp();
    return 0;
  }
  if (parsed.operands.size() != 1) return Usage("open needs one document", OpenHelp());
  const std::optional<std::string> stepOut = Value(parsed, "step-out");
  std::optional<std::string> stepModel;
  if (stepOut) {
    std::string problem;
    // Looked up before the document is loaded, because the clash check below needs the model's
    // path and has to come before any output is opened.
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
  if (!recordPath.empty()) {
    std::vector<Written> written = {{"--record", recordPath}};
    if (!options.outPath.empty()) written.push_back({"--out", options.outPath});
    if (std::optional<std::string> clash = Clash(written, {{"the document", documentPath}}))
      return Usage(*clash, OpenHelp());
  }
  if (stepOut) {
    std::vector<Written> others;
    // `--record` and `--out` are passed as outputs, so `--step-out` may not name either of them. A
    // save over the document is covered too, as the document is passed as an input.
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
  // Does nothing when no journal was asked for or once a write has failed. The flush after every
  // line keeps the gestures done so far in the file if the session breaks off, and lets a full
  // disk show at the gesture where it happens. The failure is reported once and the session goes
  // on; the exit code tells of it at the end.
  auto recordLine = [&](const std::string& line) {
    if (!record.is_open() || recordFailed) return;
    record << line << std::endl;
    if (record) return;
    recordFailed = true;
    std::cerr << "error: cannot write the journal " << recordPath << " any more" << std::endl;
  };
  if (!recordPath.empty()) {
    // Opened after the document has loaded, so a document that is refused does not cost the person
    // an older journal of the same name.
    record.open(recordPath, std::ios::binary | std::ios::trunc);
    if (!record) {
      std::cerr << "qelhost: cannot write the journal " << recordPath << "\n";
      return kExitCannotWrite;
    }
    // The leading `#` makes this line a comment to a replay.
    recordLine("# qelhost journal of a session on " + documentPath);
  }

  Session session(std::move(*document), options, std::cout);
  MissingResources missing;
  try {
    session.Start();
    std::cout.flush();
    missing.Report(std::cerr);
    std::unique_ptr<LineReader> reader = MakeLineReader(stdin, "qelhost> ");
    if (reader->Echoes()) std::cout << "Type 'help' for the gestures, 'quit' to leave." << std::endl;
    // For errors the session survives. The page output is flushed first, so the message appears
    // below the page it belongs to.
    auto error = [](const std::string& message) {
      std::cout.flush();
      std::cerr << "error: " << message << std::endl;
    };
    // Set at the first refused quit and not cleared afterwards: a later quit goes through even
    // when other gestures came in between.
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
      if (!gesture) continue;
      // Input that does not show on the screen is repeated in the form Replay uses, so a piped
      // session reads like a transcript.
      if (!reader->Echoes()) std::cout << "> " << gesture->source << "\n";
      if (gesture->kind == Gesture::Kind::Quit && session.Unsaved() && !quitWarned) {
        quitWarned = true;
        error("the result of OK is not saved; 'quit' again leaves without it");
        continue;
      }
      // A file named at the prompt is unknown when the command line is checked, so this clash has
      // to be caught here. Saving over the journal would destroy the gestures recorded so far.
      if (gesture->kind == Gesture::Kind::Save && !recordPath.empty() &&
          SameFile(gesture->text, recordPath)) {
        error(gesture->text + " is the journal being recorded; choose another file");
        continue;
      }
      // Saving again is no gesture on the page: the journal keeps the gestures a replay repeats.
      const bool recorded = gesture->kind != Gesture::Kind::Help && gesture->kind != Gesture::Kind::Save &&
                            !(gesture->kind == Gesture::Kind::OK && session.Ended());
      // `recorded` is worked out before this call because Execute can end the session, after which
      // a first OK could not be told from a repeated one.
      try {
        session.Execute(*gesture);
      } catch (const GestureError& refused) {
        // A refused gesture stays out of the journal, since a replay would stop at it with exit
        // code 66.
        error(refused.what());
        continue;
      } catch (const SaveError& failed) {
        // Here the gesture itself was done and just its save failed, so it belongs in the journal.
        // An OK repeated once the session has ended is not recorded again, which leaves a single
        // OK for the replay.
        if (recorded) recordLine(gesture->source);
        error(std::string(failed.what()) + "\n  'save FILE' saves it elsewhere; 'ok' tries again");
        continue;
      }
      if (recorded) recordLine(gesture->source);
      std::cout.flush();
      missing.Report(std::cerr);
    }
    // Reached after a quit, after the end of the command and at the end of input alike. At the end
    // of input there is no warning about an unsaved result.
    session.Finish();
  } catch (const SessionError& failed) {
    std::cout.flush();
    std::cerr << "qelhost: " << failed.what() << "\n";
    return failed.Code();
  }
  // Checked after the session is over, so a journal that broke off does not keep the document from
  // being saved. It does change the exit code to 73, and the STEP export below is then not run.
  if (recordFailed) {
    std::cerr << "qelhost: the journal " << recordPath << " is incomplete\n";
    return kExitCannotWrite;
  }
  // The path is asked of the session and not taken from `--out`, because 'save OTHER' at the
  // prompt can send the document elsewhere. Replay keeps its session to itself, which is why
  // RunReplay has to look at the file instead.
  if (stepOut && session.Saved()) return ExportSavedDocument(session.SavePath(), *stepOut);
  return 0;
}

// Checks the command line and loads the document, then hands both over to ServeDocument, whose
// result is the exit code. The journal is passed on as a path and is not opened here; an empty
// path means that none was asked for.
int RunServe(const std::vector<std::string>& args) {
  Arguments parsed;
  try {
    parsed = ParseArguments(args, {"connection", "out", "record", "port"}, {"generate"});
  } catch (const UsageError& error) {
    return Usage(error.what(), ServeHelp());
  }
  if (parsed.help) {
    std::cout << ServeHelp();
    return 0;
  }
  if (parsed.operands.size() != 1) return Usage("serve needs one document", ServeHelp());
  ServerOptions server;
  if (std::optional<std::string> port = Value(parsed, "port")) {
    // At most five digits means at most 99999, which std::stoi can hold, so it cannot throw below.
    // Signs and blanks are refused, leading zeros are not: `00080` is port 80. `65536` passes this
    // test and is refused by its value.
    bool digits = !port->empty() && port->size() <= 5;
    for (char c : *port) digits = digits && c >= '0' && c <= '9';
    if (!digits || std::stoi(*port) > 65535)
      return Usage("--port takes a number from 0 to 65535", ServeHelp());
    server.port = std::stoi(*port);
  }
  SessionOptions options;
  options.connection = Value(parsed, "connection").value_or("");
  options.outPath = Value(parsed, "out").value_or("");
  options.generate = parsed.flags.count("generate") > 0;
  const std::string recordPath = Value(parsed, "record").value_or("");
  if (!recordPath.empty()) {
    std::vector<Written> written = {{"--record", recordPath}};
    if (!options.outPath.empty()) written.push_back({"--out", options.outPath});
    if (std::optional<std::string> clash = Clash(written, {{"the document", parsed.operands[0]}}))
      return Usage(*clash, ServeHelp());
  }
  int code = 0;
  std::optional<Document> document = Load(parsed.operands[0], std::cerr, code);
  if (!document) return code;
  return ServeDocument(std::move(*document), options, server, recordPath, std::cout, std::cerr);
}

int RunGenerate(const std::vector<std::string>& args) {
  Arguments parsed;
  try {
    parsed = ParseArguments(args, {"annotations", "elements-per-annotation", "out"}, {});
  } catch (const UsageError& error) {
    return Usage(error.what(), GenerateHelp());
  }
  if (parsed.help) {
    std::cout << GenerateHelp();
    return 0;
  }
  if (!parsed.operands.empty()) return Usage("unexpected argument " + parsed.operands[0], GenerateHelp());
  // Gives the fallback when the option is absent and nullopt when its text is no number from 0 to
  // `limit`, the limit included. Nine digits reach 999999999, which fits a 32-bit int, so the
  // conversion cannot overflow; a longer text is refused by its length, even when it is just
  // padded with zeros.
  auto count = [&](const char* name, std::optional<int> fallback, int limit) -> std::optional<int> {
    std::optional<std::string> text = Value(parsed, name);
    if (!text) return fallback;
    bool digits = !text->empty() && text->size() <= 9;
    for (char c : *text) digits = digits && c >= '0' && c <= '9';
    if (!digits || std::stoi(*text) > limit) return std::nullopt;
    return std::stoi(*text);
  };
  // Asked separately because `count` has no fallback for this option and would give nullopt both
  // for a missing and for a bad value. An empty `--annotations=` counts as given and gets the
  // message about the range.
  if (!Value(parsed, "annotations")) return Usage("generate needs --annotations N", GenerateHelp());
  const std::optional<int> annotations = count("annotations", std::nullopt, 1000000);
  if (!annotations) return Usage("--annotations takes a number from 0 to 1000000", GenerateHelp());
  const std::optional<int> elements = count("elements-per-annotation", 8, 1000);
  if (!elements) return Usage("--elements-per-annotation takes a number from 0 to 1000", GenerateHelp());

  // The whole document and its text are built in memory before any output is touched, so memory
  // use grows with N times K: 1000 annotations with the default of 8 make 8000 elements and as
  // many geometry entries.
  const std::string text = Serialize(GenerateDocument(*annotations, *elements));
  if (std::optional<std::string> out = Value(parsed, "out")) {
    std::string error;
    if (!WriteFileAtomically(*out, text, &error)) {
      std::cerr << "qelhost: " << error << "\n";
      return kExitCannotWrite;
    }
    // Goes to standard error, as do the failures, so standard output carries nothing but a
    // document.
    std::cerr << "wrote " << *out << " (" << *annotations << " annotations)\n";
    return 0;
  }
  std::cout << text;
  return std::cout.good() ? 0 : kExitCannotWrite;
}

}  // namespace qelapp
