// The usage texts of `qelhost` and of each of its commands.
#include "command/Commands.h"

namespace qelapp {

// Holds the usage texts as string literals, so a caller gets a pointer that stays valid for the
// whole run and must not free it. RunOpen and RunGenerate print their text on standard output for
// --help and hand it to Usage together with a message when the arguments are wrong, so one text
// serves both cases. The compiler joins neighbouring literals with nothing between them, which is
// why each line carries its own newline. Option names, defaults and exit codes are typed out by
// hand: nothing ties them to the parsing code or to the kExit constants, so a change there has to
// be repeated here.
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

// The options mirror the two lists RunOpen gives to ParseArguments: connection, out, record and
// step-out take a value, while generate, whole-page and force are plain flags. An option added
// there has to be added here too. The sentence about a failed save describes RunOpen's loop, which
// goes on while the session reports an unsaved result.
const char* OpenHelp() {
  return "usage: qelhost open DOC [--connection NAME] [--record JOURNAL] [--out FILE] [--generate]\n"
         "                   [--whole-page] [--step-out OUT.stp] [--force]\n"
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
         "  --step-out OUT.stp on OK, also write the STEP model of an imported document into OUT.stp\n"
         "  --force            replace an output even when it is write-protected (its mode is kept)\n";
}

// Differs from the text of open in offering --times and no --record, since the journal is the
// input here. The connection, out, generate and whole-page options have their counterparts in
// ReplayOptions. Exit code 66 is also listed in MainHelp, so the two texts have to change
// together.
const char* ReplayHelp() {
  return "usage: qelhost replay DOC JOURNAL [--connection NAME] [--out FILE] [--generate] [--whole-page]\n"
         "                      [--times FILE] [--step-out OUT.stp] [--force]\n"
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
         "  --step-out OUT.stp when the document is saved, also write its STEP model into OUT.stp\n"
         "  --force            replace an output even when it is write-protected (its mode is kept)\n";
}

// Shares --connection, --out, --generate, --record and --force with open, worded alike in both
// texts. It adds --port and offers neither --whole-page nor --step-out.
const char* ServeHelp() {
  return "usage: qelhost serve DOC [--connection NAME] [--out FILE] [--generate] [--record JOURNAL]\n"
         "                    [--port N] [--force]\n"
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
         "  --port N           listen on port N (default 0: a free port)\n"
         "  --force            replace an output even when it is write-protected (its mode is kept)\n";
}

// The default of 8 repeats the fallback RunGenerate passes for elements-per-annotation. The upper
// limits, 1000000 annotations and 1000 elements, are not given here; a user meets them in the
// message for a number out of range.
const char* GenerateHelp() {
  return "usage: qelhost generate --annotations N [--elements-per-annotation K] [--out FILE] [--force]\n"
         "\n"
         "Writes a connection document with one connection of N annotations, each linked to K geometry\n"
         "elements (default 8), to FILE or to standard output. --force replaces a write-protected FILE.\n";
}

// The default module name stands in three places that have to agree: here, in MainHelp and in
// RunInfo.
const char* InfoHelp() {
  return "usage: qelhost info [MODULE]\n"
         "\n"
         "Loads the module (default QELDfcMCXCmd) from the module path (QEL_MODULE_PATH) and prints its\n"
         "registration and exports.\n";
}

}  // namespace qelapp
