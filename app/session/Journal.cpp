/*
 * Turns a line of a session into a Gesture, and writes and reads the comment lines that head a
 * journal. ParseGesture checks the bytes of the line, takes off the command word, and then reads
 * the rest either as one quotable text or as words. It also puts into the gesture's `source` a
 * tidied spelling of the line, without its comment. QuoteEditText and QuotableText are a pair:
 * what the first writes, the second reads back unchanged. Nothing is shared between calls, and
 * malformed input is reported by throwing GestureSyntaxError.
 */
#include "session/Journal.h"

#include <cctype>
#include <climits>
#include <sstream>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace qelapp {

namespace {

// Narrower than the white space Words splits at: a vertical tab or form feed at the edge of a text
// is not trimmed and stays part of it.
bool Blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string Trim(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && Blank(text[begin])) ++begin;
  while (end > begin && Blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Knows nothing of quotes and cuts at the first '#', even inside a word: "a#b" gives "a".
// QuotableText therefore applies it only to what lies outside the quotes.
std::string StripComment(const std::string& text) {
  const std::size_t hash = text.find('#');
  return hash == std::string::npos ? text : text.substr(0, hash);
}

// The words of `text`, split at white space as a stream splits them; views into `text`. A select line
// of a whole page holds a million of them.
std::vector<std::string_view> Words(std::string_view text) {
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  std::vector<std::string_view> words;
  // Each turn either steps over one space or jumps to the end of a word, so runs of spaces yield
  // no empty words.
  for (std::size_t at = 0; at < text.size();) {
    if (space(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && !space(text[end])) ++end;
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

int Number(std::string_view word, const char* what) {
  // Nine digits at most keep the result within a 32-bit int (999999999), so the sum below cannot
  // overflow. Leading zeros count towards the nine; a sign or an empty word is refused.
  bool digits = !word.empty() && word.size() <= 9;
  for (char c : word) digits = digits && std::isdigit(static_cast<unsigned char>(c));
  if (!digits)
    throw GestureSyntaxError(std::string("expected ") + what + ", found \"" + std::string(word) + "\"");
  int number = 0;
  for (char c : word) number = number * 10 + (c - '0');
  return number;
}

// A line number, or a range of them FIRST-LAST with FIRST <= LAST: what `select` takes, so that a
// selection of tens of thousands of lines is a few words, not one per line.
LineRange Range(std::string_view word) {
  // The first dash splits the word. "-5" has an empty first part and "3-5-7" has "5-7" as its
  // second, so the digit check refuses both.
  const std::size_t dash = word.find('-');
  // Makes the same check as Number beforehand, so that the message shows the whole word and both
  // accepted forms, not just the part that failed.
  const auto number = [word](std::string_view part) {
    bool digits = !part.empty() && part.size() <= 9;
    for (char c : part) digits = digits && std::isdigit(static_cast<unsigned char>(c));
    if (!digits)
      throw GestureSyntaxError("expected a line number or a range FIRST-LAST, found \"" + std::string(word) +
                               "\"");
    return Number(part, "a line number");
  };
  if (dash == std::string_view::npos) {
    const int line = number(word);
    return {line, line};
  }
  const LineRange range{number(word.substr(0, dash)), number(word.substr(dash + 1))};
  if (range.first > range.last)
    throw GestureSyntaxError("the range \"" + std::string(word) + "\" goes down: write " +
                             std::to_string(range.last) + "-" + std::to_string(range.first));
  return range;
}

// `words` includes the command itself, hence the one added to `count`: "menu 4" is two words for
// one argument.
void Arguments(const std::vector<std::string_view>& words, std::size_t count, const char* usage) {
  if (words.size() != count + 1) throw GestureSyntaxError(std::string("usage: ") + usage);
}

// What makes a line unfit to carry text, and its offset; npos when nothing does. Every text of a session
// (a name, an item, an id, a path) enters through a line, so that it is valid UTF-8 with no NUL in it.
std::pair<std::size_t, std::string> BadText(const std::string& line) {
  for (std::size_t i = 0; i < line.size();) {
    const auto byte = static_cast<unsigned char>(line[i]);
    // NUL is valid UTF-8, so it needs a refusal of its own ahead of the ASCII case.
    if (byte == 0) return {i, "a NUL character"};
    if (byte < 0x80) {
      ++i;
      continue;
    }
    // A lead byte, the number of continuation bytes after it and the range of the first of them: no
    // overlong forms, no surrogates, nothing above U+10FFFF.
    std::size_t follow = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Bytes that match no branch (a stray continuation byte, C0, C1, F5 and above) leave `follow`
    // at 0, which makes the character invalid below.
    if (byte >= 0xC2 && byte <= 0xDF) {
      follow = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      follow = 2;
      // E0 80 80 would be an overlong form, so E0 needs at least A0 next; ED A0 80 would be the
      // surrogate U+D800, so ED allows at most 9F.
      low = byte == 0xE0 ? 0xA0 : 0x80;
      high = byte == 0xED ? 0x9F : 0xBF;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      follow = 3;
      low = byte == 0xF0 ? 0x90 : 0x80;
      high = byte == 0xF4 ? 0x8F : 0xBF;
    }
    // The last continuation byte must lie within the line: a C3 at offset 4 of a 5-byte line
    // fails, since 4 + 1 is not below 5. This also keeps the loop from reading past the end.
    bool whole = follow > 0 && i + follow < line.size();
    for (std::size_t k = 1; whole && k <= follow; ++k) {
      const auto next = static_cast<unsigned char>(line[i + k]);
      // The narrowed range holds for the first continuation byte only; later ones take the full 80
      // to BF.
      whole = next >= (k == 1 ? low : 0x80) && next <= (k == 1 ? high : 0xBF);
    }
    if (!whole) {
      static const char digits[] = "0123456789ABCDEF";
      return {i, std::string("invalid UTF-8 (byte 0x") + digits[byte >> 4] + digits[byte & 15] + ")"};
    }
    i += follow + 1;
  }
  return {std::string::npos, ""};
}

// The text after `edit`, `click` or `save`: as it stands, or between double quotes with \" and \\ inside.
// `what` names the text in messages.
std::string QuotableText(const std::string& rest, const char* what) {
  std::size_t i = 0;
  while (i < rest.size() && Blank(rest[i])) ++i;
  // Quotes count only when one opens the text: Bolt "M6" # spare gives Bolt "M6", with its quotes
  // kept and the comment dropped.
  if (i == rest.size() || rest[i] != '"') return Trim(StripComment(rest.substr(i)));
  std::string text;
  for (++i; i < rest.size(); ++i) {
    // A backslash before any other character stands for itself, so "a\b" keeps its backslash.
    if (rest[i] == '\\' && i + 1 < rest.size() && (rest[i + 1] == '"' || rest[i + 1] == '\\')) {
      text += rest[++i];
    } else if (rest[i] == '"') {
      // Only blanks or a comment may follow the closing quote. Anything else is refused rather
      // than dropped silently.
      const std::string after = Trim(StripComment(rest.substr(i + 1)));
      if (!after.empty())
        throw GestureSyntaxError("unexpected text after the closing quote: \"" + after + "\"");
      return text;
    } else {
      text += rest[i];
    }
  }
  throw GestureSyntaxError(std::string("the ") + what + " lacks its closing quote");
}

}  // namespace

// Gives nullopt for a line that is blank or only a comment, and throws for one that cannot be
// understood. Command names are matched exactly, case included.
std::optional<Gesture> ParseGesture(const std::string& line) {
  // Runs on the untouched line, so bad bytes are refused even within a comment, and the column,
  // counted in bytes from 1, is that of the line as given.
  if (const auto [at, what] = BadText(line); at != std::string::npos)
    throw GestureSyntaxError("the line holds " + what + " at column " + std::to_string(at + 1) +
                             "; it is refused");
  const std::string trimmed = Trim(line);
  // '#' ends the command too: "ok#done" is `ok`, and a line that starts with '#' has an empty
  // command.
  const std::size_t end = trimmed.find_first_of(" \t#");
  const std::string command = trimmed.substr(0, end);
  if (command.empty()) return std::nullopt;
  Gesture gesture;
  // Keeps the character that ended the command, so a '#' there still starts a comment for
  // QuotableText.
  const std::string rest = end == std::string::npos ? std::string() : trimmed.substr(end);
  // Gestures whose one operand is the rest of the line, quoted or not.
  struct Texted {
    const char* name;
    Gesture::Kind kind;
    const char* what;   // the operand, in messages
    const char* usage;  // nullptr when the operand may be empty
  };
  // `edit` has no usage text because an empty name is a valid operand: a bare "edit" gives an
  // empty text and the source `edit ""`.
  static const Texted texted[] = {{"edit", Gesture::Kind::Edit, "edit text", nullptr},
                                  {"click", Gesture::Kind::Click, "item", "usage: click ITEM"},
                                  {"save", Gesture::Kind::Save, "file name", "usage: save FILE"}};
  for (const Texted& entry : texted) {
    if (command != entry.name) continue;
    gesture.kind = entry.kind;
    gesture.text = QuotableText(rest, entry.what);
    if (entry.usage && gesture.text.empty()) throw GestureSyntaxError(entry.usage);
    gesture.source = std::string(entry.name) + " " + QuoteEditText(gesture.text);
    return gesture;
  }
  // The words are views into this string, so it has to stay a named variable for as long as they
  // are used.
  const std::string uncommented = StripComment(trimmed);
  const std::vector<std::string_view> words = Words(uncommented);
  gesture.source = Trim(StripComment(trimmed));
  using Kind = Gesture::Kind;
  struct Plain {
    const char* name;
    Kind kind;
  };
  static const Plain plain[] = {{"close-menu", Kind::CloseMenu},
                                {"cancel-edit", Kind::CancelEdit},
                                {"ok", Kind::OK},
                                {"cancel", Kind::Cancel},
                                {"switch", Kind::Switch},
                                {"help", Kind::Help},
                                {"quit", Kind::Quit}};
  for (const Plain& entry : plain) {
    if (command == entry.name) {
      Arguments(words, 0, entry.name);
      gesture.kind = entry.kind;
      return gesture;
    }
  }
  if (command == "show") {
    if (words.size() > 2 || (words.size() == 2 && words[1] != "widgets" && words[1] != "table"))
      throw GestureSyntaxError("usage: show [widgets|table]");
    gesture.kind = Kind::Show;
    if (words.size() == 2) gesture.text = words[1];
  } else if (command == "select") {
    gesture.kind = Kind::Select;
    // The command itself is words[0], so the subtraction cannot wrap. A bare "select" leaves the
    // ranges empty; otherwise they keep the order written, overlaps and repeats included.
    gesture.ranges.reserve(words.size() - 1);
    for (std::size_t i = 1; i < words.size(); ++i) gesture.ranges.push_back(Range(words[i]));
  } else if (command == "menu") {
    Arguments(words, 1, "menu LINE");
    gesture.kind = Kind::Menu;
    gesture.number = Number(words[1], "a line number");
  } else if (command == "activate") {
    if (words.size() > 2) throw GestureSyntaxError("usage: activate [COLUMN]");
    gesture.kind = Kind::Activate;
    if (words.size() == 2) gesture.number = Number(words[1], "a column number");
  } else if (command == "pick") {
    Arguments(words, 1, "pick ID");
    gesture.kind = Kind::Pick;
    gesture.text = words[1];
  } else if (command == "env") {
    Arguments(words, 1, "env NAME=VALUE");
    // The first '=' splits, so "A=B=C" sets A to "B=C" and "A=" gives an empty value. The operand
    // is one word: the value can hold neither white space nor '#'.
    const std::size_t equals = words[1].find('=');
    if (equals == 0 || equals == std::string::npos) throw GestureSyntaxError("usage: env NAME=VALUE");
    gesture.kind = Kind::SetEnv;
    gesture.text = words[1].substr(0, equals);
    gesture.value = words[1].substr(equals + 1);
  } else if (command == "unenv") {
    Arguments(words, 1, "unenv NAME");
    gesture.kind = Kind::UnsetEnv;
    gesture.text = words[1];
  } else {
    throw GestureSyntaxError("unknown gesture \"" + command + "\" (try help)");
  }
  return gesture;
}

// Every line starts with '#', so ParseGesture takes it for a comment while ReadJournalHeader finds
// its settings by name. Bytes of the connection that are not valid UTF-8 are replaced, where
// `dump` would otherwise throw.
std::vector<std::string> JournalHeaderLines(const std::string& documentPath, const std::string& connection,
                                            bool generate) {
  // A name may hold anything: as a JSON string it stays on its line and reads back exactly.
  const std::string quoted =
      nlohmann::json(connection).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return {"# qelhost journal of a session on " + documentPath, "# connection: " + quoted,
          std::string("# generate: ") + (generate ? "on" : "off")};
}

// Reads comments up to the first gesture and passes over those it does not know. A setting that is
// missing leaves its fields as they were initialised; of one given twice, the last counts.
JournalHeader ReadJournalHeader(const std::string& text) {
  JournalHeader header;
  std::istringstream lines(text);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    const std::string trimmed = Trim(line);
    if (trimmed.empty()) continue;
    if (trimmed[0] != '#') break;  // the first gesture ends the header
    const std::string comment = Trim(trimmed.substr(1));
    const auto value = [&](const char* name) -> std::optional<std::string> {
      const std::string prefix = std::string(name) + ":";
      if (!comment.starts_with(prefix)) return std::nullopt;
      return Trim(comment.substr(prefix.size()));
    };
    // Builds the exception and leaves the throwing to the caller. The number counts from 1 and
    // includes blank lines.
    const auto malformed = [&](const std::string& what) {
      return GestureSyntaxError("line " + std::to_string(number) + ": " + what);
    };
    if (std::optional<std::string> connection = value("connection")) {
      // With exceptions off, broken JSON yields a discarded value, which is no string; it is
      // refused by the same test as valid JSON of another type, such as 42.
      const nlohmann::json name = nlohmann::json::parse(*connection, nullptr, false);
      if (!name.is_string())
        throw malformed("the connection of the header is no quoted name: " + *connection);
      header.connection = name.get<std::string>();
      header.connectionLine = number;
    } else if (std::optional<std::string> generate = value("generate")) {
      if (*generate != "on" && *generate != "off")
        throw malformed("the generate setting of the header is \"" + *generate + "\", not on or off");
      header.generate = *generate == "on";
      header.generateLine = number;
    }
  }
  return header;
}

std::string QuoteEditText(const std::string& text) {
  // The test for empty text comes first because front() and back() need a character. A quote or
  // backslash further in needs no quoting, as QuotableText gives both a meaning only after an
  // opening quote.
  bool quote = text.empty() || Blank(text.front()) || Blank(text.back()) || text.front() == '"' ||
               text.find('#') != std::string::npos;
  if (!quote) return text;
  std::string quoted = "\"";
  for (char c : text) {
    // Escapes exactly the two characters QuotableText unescapes: the text "x (opening with a
    // quote) becomes "\"x".
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Written by hand, not drawn from the tables in ParseGesture: a gesture added or changed there has
// to be changed here as well.
const char* GestureHelp() {
  return "gestures (lines count from 0, columns from 0):\n"
         "  select [LINE|FIRST-LAST...]\n"
         "                     select these lines of the list (9-45000: lines 9 to 45000; none: clear)\n"
         "  menu LINE          open the contextual menu on a line\n"
         "  close-menu         close the contextual menu\n"
         "  click ITEM         take an item of the open menu, by name or visible text (Remove)\n"
         "  activate [COLUMN]  double-click the selection, in COLUMN when given (2 edits the name)\n"
         "  edit TEXT          commit the open name edit with TEXT (quote it: edit \"  a name \")\n"
         "  cancel-edit        close the open name edit without a change\n"
         "  pick ID            pick a product or part of the document in the 3D view\n"
         "  ok                 end the command with OK: the document is saved (again, after a failed save)\n"
         "  save FILE          save the result of OK into FILE, after a failed save\n"
         "  cancel             end the command with Cancel: nothing is saved\n"
         "  switch             go to another page of the command and come back\n"
         "  env NAME=VALUE     set an environment variable (TPSMCXEditionPanelGenerate offers Generate)\n"
         "  unenv NAME         unset an environment variable\n"
         "  show [widgets|table]\n"
         "                     show the whole page again (widgets: the widget dump; table: as read)\n"
         "  help               this text\n"
         "  quit               leave; an unfinished command is cancelled and nothing is saved\n"
         "A '#' starts a comment.\n";
}

}  // namespace qelapp
