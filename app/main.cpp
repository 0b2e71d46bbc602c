// qelhost: a host for the connection-edition module, on documents instead of a CAD database.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Commands.h"

namespace {

// The caller picks the stream: standard output when help was asked for, standard error after a
// wrong call.
void PrintUsage(std::FILE* out) {
  std::fprintf(out,
               "usage: qelhost <command> [arguments]\n"
               "\n"
               "commands:\n"
               "  info [MODULE]   load the module (default QELDfcMCXCmd) and print what the host found\n"
               "  help            this text\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return 64;
  }
  std::string command = argv[1];
  // The check on argc above keeps argv + 2 within the array; with a command alone, argc is 2 and
  // the list is empty.
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "help" || command == "--help" || command == "-h") {
    PrintUsage(stdout);
    return 0;
  }
  // What RunInfo returns becomes the exit code of the process.
  if (command == "info") return qelapp::RunInfo(args);
  std::fprintf(stderr, "qelhost: unknown command '%s'\n", command.c_str());
  PrintUsage(stderr);
  return 64;
}
