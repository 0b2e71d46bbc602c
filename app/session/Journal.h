// The gestures of a session, as typed at the prompt or written one per line in a journal.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qelapp {

// Lines FIRST to LAST of the list, both included: `select 9-45000` names one, `select 12` the range 12-12.
struct LineRange {
  int first = 0;
  int last = 0;
  bool operator==(const LineRange&) const = default;
};

struct Gesture {
  enum class Kind {
    Select,      // select [LINE|FIRST-LAST]...  (none: clear the selection)
    Menu,        // menu LINE
    CloseMenu,   // close-menu
    Click,       // click ITEM
    Activate,    // activate [COLUMN]
    Edit,        // edit TEXT
    CancelEdit,  // cancel-edit
    Pick,        // pick ID
    OK,          // ok
    Cancel,      // cancel
    Switch,      // switch
    Show,        // show [widgets|table]
    Help,        // help
    Quit,        // quit
    SetEnv,      // env NAME=VALUE
    UnsetEnv,    // unenv NAME
    Save,        // save FILE             (after a failed save)
  };
  Kind kind = Kind::Show;
  std::vector<LineRange> ranges;  // Select, as written
  int number = -1;                // Menu: the line; Activate: the column, -1 when not given
  std::string text;               // Click: the item; Edit: the text; Pick: the id; SetEnv/UnsetEnv: the name;
                                  // Save: the file; Show: "widgets", "table" or ""
  std::string value;              // SetEnv: the value
  std::string source;             // the line as written, without its comment and surrounding blanks
};

class GestureSyntaxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One line of a journal or of the prompt. Blank lines and '#' comments give nothing; a line that is no
// gesture, or is not valid UTF-8, or holds a NUL, throws GestureSyntaxError. The operand of edit, click
// and save is the rest of the line, or a quoted text; '#' starts a comment except inside the quotes.
std::optional<Gesture> ParseGesture(const std::string& line);

// The text `help` prints: the gestures and what they do.
const char* GestureHelp();

// The header a journal opens with: comment lines (which a reader that does not know them skips) saying
// what a replay needs to give the same result: the connection edited and whether Generate was offered.
//   # qelhost journal of a session on DOC
//   # connection: "NAME"        (a JSON string)
//   # generate: on | off
std::vector<std::string> JournalHeaderLines(const std::string& documentPath, const std::string& connection,
                                            bool generate);
struct JournalHeader {
  std::optional<std::string> connection;
  std::optional<bool> generate;
  int connectionLine = 0;  // where each was read, for messages
  int generateLine = 0;
};
// The header of a journal: the comment lines it opens with. A header line of a known name whose value is
// malformed throws GestureSyntaxError ("line 2: ..."); other comments are skipped.
JournalHeader ReadJournalHeader(const std::string& text);

// A text as `edit`, `click` and `save` read it back: quoted when it has blanks at its ends, starts with a
// quote, has a '#' or is empty.
std::string QuoteEditText(const std::string& text);

}  // namespace qelapp
