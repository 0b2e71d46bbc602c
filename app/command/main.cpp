// qelhost: a host for the connection-edition module, on documents instead of a CAD database.
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "command/Commands.h"
#include "command/StepCommands.h"
#include "document/Document.h"
#include "qelhost/Testing.h"

namespace {

int Dispatch(const std::string& command, const std::vector<std::string>& args) {
  if (command == "help" || command == "--help" || command == "-h") {
    std::cout << qelapp::MainHelp();
    return 0;
  }
  if (command == "open") return qelapp::RunOpen(args);
  if (command == "replay") return qelapp::RunReplay(args);
  if (command == "serve") return qelapp::RunServe(args);
  if (command == "generate") return qelapp::RunGenerate(args);
  if (command == "import") return qelapp::RunImport(args);
  if (command == "export") return qelapp::RunExport(args);
  if (command == "info") {
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
      std::cout << qelapp::InfoHelp();
      return 0;
    }
    return qelapp::RunInfo(args);
  }
  std::cerr << "qelhost: unknown command '" << command << "'\n" << qelapp::MainHelp();
  return qelapp::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << qelapp::MainHelp();
    return qelapp::kExitUsage;
  }
  // Past the file-size limit a write fails with EFBIG, which every writer reports, instead of killing the
  // process half way through a save.
  std::signal(SIGXFSZ, SIG_IGN);
  // The host counts and records every call for its tests; the program reads none of it.
  qelhost::SetCallBookkeeping(false);
  try {
    const int code = Dispatch(argv[1], std::vector<std::string>(argv + 2, argv + argc));
    std::cout.flush();
    return code;
  } catch (const std::exception& error) {
    std::cout.flush();
    std::cerr << "qelhost: internal error: " << error.what() << "\n";
  } catch (...) {
    std::cout.flush();
    std::cerr << "qelhost: internal error\n";
  }
  return qelapp::kExitInternal;
}
