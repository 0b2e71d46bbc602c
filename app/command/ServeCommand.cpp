// `qelhost serve`: the command line of the session served to a browser.
#include <iostream>
#include <optional>

#include "command/Arguments.h"
#include "command/Commands.h"
#include "io/AtomicFile.h"
#include "serve/Server.h"

namespace qelapp {

int RunServe(const std::vector<std::string>& args) {
  Arguments parsed;
  try {
    parsed = ParseArguments(args, {"connection", "out", "record", "port"}, {"generate", "force"});
  } catch (const UsageError& error) {
    return Usage(error.what(), ServeHelp());
  }
  if (parsed.help) {
    std::cout << ServeHelp();
    return 0;
  }
  SetReplaceWriteProtected(parsed.flags.count("force") > 0);
  if (parsed.operands.size() != 1) return Usage("serve needs one document", ServeHelp());
  ServerOptions server;
  // Without --port, `server.port` keeps the default of ServerOptions.
  if (std::optional<std::string> port = Value(parsed, "port")) {
    // Five digits at most keep std::stoi within an int: "99999" is converted and then refused as
    // above 65535, while "123456" never reaches the conversion.
    bool digits = !port->empty() && port->size() <= 5;
    // Digits only, because std::stoi by itself would accept "+80", " 80" or "80x".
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
  // An empty --record counts as none: no clash is looked for, and the empty path is handed on.
  if (!recordPath.empty()) {
    std::vector<Written> written = {{"--record", recordPath}};
    if (!options.outPath.empty()) written.push_back({"--out", options.outPath});
    if (std::optional<std::string> clash = Clash(written, {{"the document", parsed.operands[0]}}))
      return Usage(*clash, ServeHelp());
  }
  int code = 0;
  // Loaded last, so that a wrong command line is refused before the document is read; the exit
  // code for a failed load comes back in `code`.
  std::optional<Document> document = Load(parsed.operands[0], std::cerr, code);
  if (!document) return code;
  return ServeDocument(std::move(*document), options, server, recordPath, std::cout, std::cerr);
}

}  // namespace qelapp
