// `qelhost generate`: a large connection document for trying the program at scale.
#include <iostream>
#include <optional>

#include "command/Arguments.h"
#include "command/Commands.h"
#include "document/Generator.h"
#include "io/AtomicFile.h"

namespace qelapp {

// Turns the arguments into two counts, builds the document text in memory and writes it atomically
// to a file or to standard output. The lambda count returns its fallback when an option is absent
// and nullopt when its text is not a number within the limit; since --annotations has no fallback,
// its absence has to be tested first to get its own message. At most nine digits reach std::stoi,
// so the largest value, 999999999, fits an int and nothing is thrown: "0012" gives 12, while "",
// "-1" and "1000001" give nullopt. Messages go to standard error, which keeps standard output for
// the document.
int RunGenerate(const std::vector<std::string>& args) {
  Arguments parsed;
  try {
    parsed = ParseArguments(args, {"annotations", "elements-per-annotation", "out"}, {"force"});
  } catch (const UsageError& error) {
    return Usage(error.what(), GenerateHelp());
  }
  if (parsed.help) {
    std::cout << GenerateHelp();
    return 0;
  }
  SetReplaceWriteProtected(parsed.flags.count("force") > 0);
  if (!parsed.operands.empty()) return Usage("unexpected argument " + parsed.operands[0], GenerateHelp());
  auto count = [&](const char* name, std::optional<int> fallback, int limit) -> std::optional<int> {
    std::optional<std::string> text = Value(parsed, name);
    if (!text) return fallback;
    bool digits = !text->empty() && text->size() <= 9;
    for (char c : *text) digits = digits && c >= '0' && c <= '9';
    if (!digits || std::stoi(*text) > limit) return std::nullopt;
    return std::stoi(*text);
  };
  if (!Value(parsed, "annotations")) return Usage("generate needs --annotations N", GenerateHelp());
  const std::optional<int> annotations = count("annotations", std::nullopt, 1000000);
  if (!annotations) return Usage("--annotations takes a number from 0 to 1000000", GenerateHelp());
  const std::optional<int> elements = count("elements-per-annotation", 8, 1000);
  if (!elements) return Usage("--elements-per-annotation takes a number from 0 to 1000", GenerateHelp());

  const std::string text = Serialize(GenerateDocument(*annotations, *elements));
  if (std::optional<std::string> out = Value(parsed, "out")) {
    std::string error;
    std::string note;
    if (!WriteFileAtomically(*out, text, &error, &note)) {
      std::cerr << "qelhost: " << error << "\n";
      return kExitCannotWrite;
    }
    if (!note.empty()) std::cerr << "qelhost: warning: " << note << "\n";
    std::cerr << "wrote " << *out << " (" << *annotations << " annotations)\n";
    return 0;
  }
  std::cout << text;
  return std::cout.good() ? 0 : kExitCannotWrite;
}

}  // namespace qelapp
