/*
 * Sorts a command line into operands, values and flags, checks outputs against inputs, and loads
 * the document, turning failures into a message and an exit code. Parsing reports trouble by
 * throwing UsageError, which a caller hands to the usage report with its own help text; clashes
 * come back as a sentence that takes the same route. The clash checks belong before an output is
 * opened, since opening one for writing can already empty it.
 */
#include "command/Arguments.h"

#include <iostream>

#include "command/Commands.h"
#include "io/InputFile.h"
#include "io/Progress.h"

namespace qelapp {

Arguments ParseArguments(const std::vector<std::string>& args, const std::set<std::string>& valued,
                         const std::set<std::string>& flags) {
  Arguments parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      parsed.help = true;
      continue;
    }
    // A lone `--` or a single-dash word such as `-x` is an operand; `--` does not end the options.
    if (arg.rfind("--", 0) != 0 || arg == "--") {
      parsed.operands.push_back(arg);
      continue;
    }
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    // A flag written with `=` does not match here, so `--generate=1` ends as an unknown option.
    if (flags.count(name) && equals == std::string::npos) {
      parsed.flags.insert(name);
    } else if (valued.count(name)) {
      if (equals != std::string::npos) {
        parsed.values[name] = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        // The next word is taken whatever it looks like: `--out --help` sets out to `--help` and
        // asks for no help.
        parsed.values[name] = args[++i];
      } else {
        throw UsageError("--" + name + " needs a value");
      }
    } else {
      throw UsageError("unknown option " + arg);
    }
  }
  return parsed;
}

std::optional<std::string> Value(const Arguments& args, const char* name) {
  auto it = args.values.find(name);
  if (it == args.values.end()) return std::nullopt;
  return it->second;
}

int Usage(const std::string& message, const char* help) {
  std::cerr << "qelhost: " << message << "\n" << help;
  return kExitUsage;
}

std::optional<std::string> Clash(const std::vector<Written>& written, const std::vector<Read>& read) {
  for (std::size_t i = 0; i < written.size(); ++i) {
    for (const Read& input : read) {
      if (SameFile(written[i].path, input.path))
        return std::string(written[i].option) + " " + written[i].path + " is " + input.what + " " +
               input.path + "; it would be overwritten";
    }
    // Starting at i + 1 compares a pair of outputs once and no output with itself.
    for (std::size_t j = i + 1; j < written.size(); ++j) {
      if (SameFile(written[i].path, written[j].path))
        return std::string(written[i].option) + " and " + written[j].option + " name the same file";
    }
  }
  return std::nullopt;
}

std::optional<Document> Load(const std::string& path, std::ostream& errors, int& code) {
  try {
    Progress progress = Progress::OnTerminal("loading " + path);
    return LoadDocument(path, &progress);
  } catch (const DocumentError& error) {
    errors << "qelhost: " << Describe(error) << "\n";
    code = error.Where().empty() ? kExitBadJournal : kExitBadDocument;
    return std::nullopt;
  }
}

std::optional<std::string> StepOutClash(const std::string& stepOut, const std::optional<std::string>& model,
                                        std::vector<Written> others, std::vector<Read> inputs) {
  if (model) inputs.push_back({"the document's model", *model});
  // The other outputs are left out of this check, because `--out` may name the document itself,
  // which is among the inputs.
  if (std::optional<std::string> clash = Clash({{"--step-out", stepOut}}, inputs)) return clash;
  others.push_back({"--step-out", stepOut});
  return Clash(others, {});
}

}  // namespace qelapp
