// `qelhost replay`: a journal carried out on a document, its transcript printed.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command/Arguments.h"
#include "command/Commands.h"
#include "command/PhaseTimes.h"
#include "command/StepCommands.h"
#include "io/AtomicFile.h"
#include "io/InputFile.h"
#include "session/MissingResources.h"
#include "session/Session.h"

namespace qelapp {

// Works in stages, so that a bad input stops it early: the header is checked against the options,
// then the document is loaded, then the whole journal is parsed, and only then does the session
// start. A syntax error on the last line therefore ends the replay before the first gesture is
// carried out.
int Replay(const std::string& documentPath, const std::string& journalName, const std::string& journalText,
           const ReplayOptions& options, std::ostream& transcript, std::ostream& errors) {
  // The journal says which connection it was recorded on and whether Generate was offered: a replay
  // without them would edit another connection, or fail, and still exit 0.
  JournalHeader header;
  try {
    header = ReadJournalHeader(journalText);
  } catch (const GestureSyntaxError& error) {
    errors << journalName << ":" << error.what() << "\n";
    return kExitBadJournal;
  }
  // An empty option means that none was given. The journal's connection wins, and an option may
  // only repeat it; the option alone decides when the header names no connection.
  std::string connection = options.connection;
  if (header.connection) {
    if (!connection.empty() && connection != *header.connection) {
      errors << "qelhost: --connection \"" << connection << "\" disagrees with the journal, recorded on the "
             << "connection \"" << *header.connection << "\" (" << journalName << ":" << header.connectionLine
             << ")\n";
      return kExitUsage;
    }
    connection = *header.connection;
  }
  // Only one way round is a conflict: --generate against a journal that says off. A journal that
  // says on turns Generate on without the flag, and a header silent about it leaves the choice to
  // the flag.
  bool generate = options.generate;
  if (header.generate) {
    if (options.generate && !*header.generate) {
      errors
          << "qelhost: --generate disagrees with the journal, recorded without Generate (\"generate: off\", "
          << journalName << ":" << header.generateLine << ")\n";
      return kExitUsage;
    }
    generate = *header.generate;
  }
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
  // A select of a whole page is one line of millions of numbers: each line is copied once, out of the
  // journal's text, and its gesture moved into the steps.
  std::vector<Step> steps;
  int number = 0;
  std::string line;
  // A last line without a newline ends at the text's size, because find then gives npos and min
  // cuts it down. For "a\nb" the ends are 1 and 3, and start goes 0, 2, 4. A newline at the very
  // end of the text makes no further, empty line.
  for (std::size_t start = 0; start < journalText.size();) {
    const std::size_t end = std::min(journalText.find('\n', start), journalText.size());
    line.assign(journalText, start, end - start);
    start = end + 1;
    // Counted for lines without a gesture too, so that the number in a message is the line's place
    // in the journal.
    ++number;
    try {
      if (std::optional<Gesture> gesture = ParseGesture(line)) steps.push_back({number, std::move(*gesture)});
    } catch (const GestureSyntaxError& error) {
      errors << journalName << ":" << number << ": " << error.what() << "\n";
      return kExitBadJournal;
    }
  }
  mark("journal");

  SessionOptions sessionOptions;
  sessionOptions.connection = connection;
  sessionOptions.outPath = options.outPath;
  sessionOptions.generate = generate;
  // Recorded without Generate: not offered, whatever the environment says.
  sessionOptions.withoutGenerate = header.generate && !*header.generate;
  sessionOptions.deferSave = true;
  sessionOptions.showProgress = true;
  sessionOptions.view = options.wholePage ? PageView::Whole : PageView::Changes;
  // The document is moved into the session: `document` must not be read from here on.
  Session session(std::move(*document), sessionOptions, transcript);
  MissingResources missing;
  try {
    session.Start();
    transcript.flush();
    missing.Report(errors);
    mark("open");
    for (const Step& step : steps) {
      // Echoed before the gesture runs, so that the transcript of a failed replay ends with the
      // gesture that failed and whatever it printed.
      transcript << "> " << step.gesture.source << "\n";
      try {
        session.Execute(step.gesture);
      } catch (const GestureError& error) {
        // What was printed goes out before the message, which keeps the two in order when both
        // streams reach the same terminal.
        transcript.flush();
        errors << journalName << ":" << step.line << ": " << error.what() << "\n";
        return kExitBadJournal;
      }
      transcript.flush();
      missing.Report(errors);
      mark(GesturePhase(step.line, step.gesture.source));
      // Gestures after a Quit have been parsed but are not carried out; the session is still
      // finished below.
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

int RunReplay(const std::vector<std::string>& args) {
  Arguments parsed;
  try {
    // The first list holds the options that take a value, read with Value; the second holds the
    // bare flags, looked up in `flags`.
    parsed =
        ParseArguments(args, {"connection", "out", "times", "step-out"}, {"generate", "whole-page", "force"});
  } catch (const UsageError& error) {
    return Usage(error.what(), ReplayHelp());
  }
  if (parsed.help) {
    std::cout << ReplayHelp();
    return 0;
  }
  SetReplaceWriteProtected(parsed.flags.count("force") > 0);
  if (parsed.operands.size() != 2) return Usage("replay needs a document and a journal", ReplayHelp());
  ReplayOptions options;
  options.connection = Value(parsed, "connection").value_or("");
  options.outPath = Value(parsed, "out").value_or("");
  options.generate = parsed.flags.count("generate") > 0;
  options.wholePage = parsed.flags.count("whole-page") > 0;
  // Saving over the document is what OK does without --out; the journal must stay, and the times go
  // over neither of them nor over the saved document.
  const std::optional<std::string> timesPath = Value(parsed, "times");
  std::vector<Written> written;
  if (!options.outPath.empty()) written.push_back({"--out", options.outPath});
  if (timesPath) written.push_back({"--times", *timesPath});
  std::optional<std::string> clash = Clash(written, {{"the journal", parsed.operands[1]}});
  // Checked apart from the list above because --out may name the document while --times may not.
  // With both in one call, saving over the document would be refused.
  if (!clash && timesPath) clash = Clash({{"--times", *timesPath}}, {{"the document", parsed.operands[0]}});
  if (clash) return Usage(*clash, ReplayHelp());
  std::string why;
  const std::optional<std::string> journal = ReadInputFile(parsed.operands[1], &why);
  if (!journal) {
    std::cerr << "qelhost: cannot read the journal " << parsed.operands[1] << ": " << why << "\n";
    return kExitBadJournal;
  }
  const std::optional<std::string> stepOut = Value(parsed, "step-out");
  if (stepOut) {
    std::string problem;
    // A document that cannot be loaded gives no model and an empty `problem`. The command then
    // goes on, and the load in Replay reports the failure with its exit code.
    const std::optional<std::string> model = StepModelOf(parsed.operands[0], problem);
    if (!problem.empty()) return Usage(problem, ReplayHelp());
    clash = StepOutClash(*stepOut, model, written,
                         {{"the document", parsed.operands[0]}, {"the journal", parsed.operands[1]}});
    if (clash) return Usage(*clash, ReplayHelp());
  }
  // The file a save would write. Whether it existed and when it was last written are noted before
  // the replay, since Replay's exit code is 0 whether or not anything was saved. If the time is
  // the same afterwards, no STEP file is written.
  const std::string saved = options.outPath.empty() ? parsed.operands[0] : options.outPath;
  const bool existed = ::access(saved.c_str(), F_OK) == 0;
  const auto before = existed ? std::filesystem::last_write_time(saved) : std::filesystem::file_time_type();
  std::ofstream timesFile;
  std::optional<PhaseTimes> times;
  if (timesPath) {
    // This empties the file at once, so it comes after the clash checks.
    timesFile.open(*timesPath, std::ios::binary | std::ios::trunc);
    if (!timesFile) {
      std::cerr << "qelhost: cannot write the times " << *timesPath << "\n";
      return kExitCannotWrite;
    }
    // Making the object starts its clock, so the "load" phase counts from here and leaves out the
    // reading of the journal. It holds a reference to `timesFile`, which is declared first and so
    // outlives it.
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

}  // namespace qelapp
