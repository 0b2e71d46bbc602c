// What every command does with its command line: the options, the refusal of an output that is one of its
// inputs, and loading the document it works on, each reported the same way by every command.
#pragma once

#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/Document.h"

namespace qelapp {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Options of the form --name VALUE, --name=VALUE or --flag; the rest are operands.
struct Arguments {
  std::vector<std::string> operands;
  std::map<std::string, std::string> values;
  std::set<std::string> flags;
  bool help = false;
};

// Throws UsageError for an option that is neither in `valued` nor in `flags`, or a value that is missing.
Arguments ParseArguments(const std::vector<std::string>& args, const std::set<std::string>& valued,
                         const std::set<std::string>& flags);

// The value of --name, when given.
std::optional<std::string> Value(const Arguments& args, const char* name);

// Reports `message` and the command's help on standard error; returns the exit code of wrong usage.
int Usage(const std::string& message, const char* help);

// A file the command would write, and a file it reads: writing one that is read would destroy it.
struct Written {
  const char* option;  // "--out", "--record"
  std::string path;
};
struct Read {
  const char* what;  // "the document", "the journal"
  std::string path;
};
// Why one of `written` would write one of `read`, or two of `written` the same file; nullopt when none
// would. Files are compared by what they are (SameFile), not by how their paths are written.
std::optional<std::string> Clash(const std::vector<Written>& written, const std::vector<Read>& read);
// --step-out is written once the document is saved: over none of the inputs, the document's model
// included, and over none of the other outputs.
std::optional<std::string> StepOutClash(const std::string& stepOut, const std::optional<std::string>& model,
                                        std::vector<Written> others, std::vector<Read> inputs);

// The document, or nullopt with the error reported on `errors` and `code` set: 66 when it cannot be read,
// 65 when it is no valid document.
std::optional<Document> Load(const std::string& path, std::ostream& errors, int& code);

}  // namespace qelapp
