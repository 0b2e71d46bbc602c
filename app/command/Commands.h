// The subcommands of the host program. Each returns the process's exit code and reports every error on
// standard error.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace qelapp {

int RunInfo(const std::vector<std::string>& args);
int RunOpen(const std::vector<std::string>& args);
int RunReplay(const std::vector<std::string>& args);
int RunServe(const std::vector<std::string>& args);
int RunGenerate(const std::vector<std::string>& args);

// Replays the journal text on the document, writing the transcript to `transcript` and errors to `errors`.
// `journalName` names the journal in messages. The testable heart of `qelhost replay`.
class PhaseTimes;
struct ReplayOptions {
  std::string connection;
  std::string outPath;
  bool generate = false;
  bool wholePage = false;       // the whole page after every gesture, not what changed
  PhaseTimes* times = nullptr;  // marks each phase when given
};
int Replay(const std::string& documentPath, const std::string& journalName, const std::string& journalText,
           const ReplayOptions& options, std::ostream& transcript, std::ostream& errors);

// The help texts.
const char* MainHelp();
const char* OpenHelp();
const char* ReplayHelp();
const char* ServeHelp();
const char* GenerateHelp();
const char* InfoHelp();

}  // namespace qelapp
