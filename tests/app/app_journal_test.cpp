// Reading gestures from a journal line or the prompt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QELHostTest.h"
#include "session/Journal.h"

namespace {

using Kind = qelapp::Gesture::Kind;

// Adds nothing to its base fixture. The tests feed single lines to qelapp::ParseGesture and pin
// its three outcomes: a filled Gesture, an empty optional for a line with nothing to do, or a
// GestureSyntaxError whose what() is compared word for word. The last test also runs QuoteEditText
// ahead of the parser, to check that the two agree on quoting.
class JournalTest : public qelhost::testing::QELHostTest {};

// One row of the accepted table: the raw input, then the value expected in each member of the
// parsed Gesture. Rows are brace-initialized by position, so a field added or moved here must be
// added or moved in every row.
struct Line {
  const char* text;
  Kind kind;
  // Inclusive pairs, a single line being a range of one: "1 4-7 12" gives {1,1}, {4,7}, {12,12}.
  // They stay in the order written, neither sorted nor merged, so "20-30 3" keeps 3 last.
  std::vector<qelapp::LineRange> ranges;
  // -1 means that no number was given, which is how a bare "activate" differs from "activate 2".
  int number;
  // Compared with Gesture::text: the argument after quotes and escapes are resolved. Unquoted text
  // loses its outer blanks but keeps the inner ones; quoted text keeps both.
  std::string text1;
  // Filled only by env, with what follows the equals sign; "env NAME=" is accepted and leaves it
  // empty.
  std::string value;
  // The gesture as written, without outer blanks and trailing comment but with its quotes and
  // escapes. In the click and edit rows the gap after the gesture word shrinks to one space, while
  // "menu\t4" keeps its tab.
  std::string source;
};

TEST_F(JournalTest, ReadsEveryGesture) {
  const std::vector<Line> table = {
      {"select 1 3 12", Kind::Select, {{1, 1}, {3, 3}, {12, 12}}, -1, "", "", "select 1 3 12"},
      {"  select   ", Kind::Select, {}, -1, "", "", "select"},
      {"select 1\t3 \t\v12", Kind::Select, {{1, 1}, {3, 3}, {12, 12}}, -1, "", "", "select 1\t3 \t\v12"},
      // Ranges, as the page and the recorded journals write a large selection; kept as written.
      {"select 9-45000", Kind::Select, {{9, 45000}}, -1, "", "", "select 9-45000"},
      {"select 1 4-7 12", Kind::Select, {{1, 1}, {4, 7}, {12, 12}}, -1, "", "", "select 1 4-7 12"},
      {"select 5-5 0-999999999 # all",
       Kind::Select,
       {{5, 5}, {0, 999999999}},
       -1,
       "",
       "",
       "select 5-5 0-999999999"},
      {"select 20-30 3", Kind::Select, {{20, 30}, {3, 3}}, -1, "", "", "select 20-30 3"},
      {"menu\t4", Kind::Menu, {}, 4, "", "", "menu\t4"},
      {"menu 4 # the flag note", Kind::Menu, {}, 4, "", "", "menu 4"},
      {"close-menu", Kind::CloseMenu, {}, -1, "", "", "close-menu"},
      {"click TPSMCXEditionRemove",
       Kind::Click,
       {},
       -1,
       "TPSMCXEditionRemove",
       "",
       "click TPSMCXEditionRemove"},
      {"click Generate dimensions",
       Kind::Click,
       {},
       -1,
       "Generate dimensions",
       "",
       "click Generate dimensions"},
      {"click  \"  Remove \" # spaced", Kind::Click, {}, -1, "  Remove ", "", "click \"  Remove \""},
      {"save out/my doc.json", Kind::Save, {}, -1, "out/my doc.json", "", "save out/my doc.json"},
      {"save \"#1.json\"", Kind::Save, {}, -1, "#1.json", "", "save \"#1.json\""},
      {"activate", Kind::Activate, {}, -1, "", "", "activate"},
      {"activate 2", Kind::Activate, {}, 2, "", "", "activate 2"},
      {"edit Ø12 H7 ⌀ ±0.05", Kind::Edit, {}, -1, "Ø12 H7 ⌀ ±0.05", "", "edit Ø12 H7 ⌀ ±0.05"},
      {"edit   spaced   words  ", Kind::Edit, {}, -1, "spaced   words", "", "edit spaced   words"},
      {"edit A # comment", Kind::Edit, {}, -1, "A", "", "edit A"},
      {"edit \"  kept  \"", Kind::Edit, {}, -1, "  kept  ", "", "edit \"  kept  \""},
      {"edit \"say \\\"hi\\\" # not a comment\" # a comment",
       Kind::Edit,
       {},
       -1,
       "say \"hi\" # not a comment",
       "",
       "edit \"say \\\"hi\\\" # not a comment\""},
      {"edit \"\"", Kind::Edit, {}, -1, "", "", "edit \"\""},
      {"cancel-edit", Kind::CancelEdit, {}, -1, "", "", "cancel-edit"},
      {"pick HousingBody", Kind::Pick, {}, -1, "HousingBody", "", "pick HousingBody"},
      {"ok", Kind::OK, {}, -1, "", "", "ok"},
      {"cancel", Kind::Cancel, {}, -1, "", "", "cancel"},
      {"switch", Kind::Switch, {}, -1, "", "", "switch"},
      {"show", Kind::Show, {}, -1, "", "", "show"},
      {"help", Kind::Help, {}, -1, "", "", "help"},
      {"quit", Kind::Quit, {}, -1, "", "", "quit"},
      {"env TPSMCXEditionPanelGenerate=1",
       Kind::SetEnv,
       {},
       -1,
       "TPSMCXEditionPanelGenerate",
       "1",
       "env TPSMCXEditionPanelGenerate=1"},
      {"env NAME=", Kind::SetEnv, {}, -1, "NAME", "", "env NAME="},
      {"unenv TPSMCXEditionPanelGenerate",
       Kind::UnsetEnv,
       {},
       -1,
       "TPSMCXEditionPanelGenerate",
       "",
       "unenv TPSMCXEditionPanelGenerate"},
  };
  for (const Line& line : table) {
    SCOPED_TRACE(line.text);
    const std::optional<qelapp::Gesture> gesture = qelapp::ParseGesture(line.text);
    // Fatal on purpose: the checks below dereference the optional, which is undefined when it is
    // empty. A failure here ends the test, so later rows are not tried.
    ASSERT_TRUE(gesture.has_value());
    EXPECT_EQ(gesture->kind, line.kind);
    EXPECT_EQ(gesture->ranges, line.ranges);
    EXPECT_EQ(gesture->number, line.number);
    EXPECT_EQ(gesture->text, line.text1);
    EXPECT_EQ(gesture->value, line.value);
    EXPECT_EQ(gesture->source, line.source);
  }
}

// An empty optional, not an exception, lets a caller skip such lines without handling an error.
// This holds only for valid text: the refused table has a comment line with a bad byte, which
// throws.
TEST_F(JournalTest, BlankLinesAndCommentsAreNoGesture) {
  for (const char* text : {"", "   ", "\t\r", "# select 1", "   # ok"}) {
    EXPECT_FALSE(qelapp::ParseGesture(text).has_value()) << text;
  }
}

TEST_F(JournalTest, RefusesWhatIsNoGesture) {
  // Number limits show in pairs with the accepted table: 999999999 is taken as the end of a range,
  // 1000000000 is not. An empty quoted text is refused for click but accepted for edit. Columns
  // count from 1 and point at the first byte of the bad sequence, even a truncated one: in "edit
  // ab\xE2\x82" five characters and "ab" come first, giving column 8.
  const std::vector<std::pair<const char*, std::string>> table = {
      {"frobnicate 3", "unknown gesture \"frobnicate\" (try help)"},
      {"SELECT 1", "unknown gesture \"SELECT\" (try help)"},
      {"select one", "expected a line number or a range FIRST-LAST, found \"one\""},
      {"select -1", "expected a line number or a range FIRST-LAST, found \"-1\""},
      {"select 99999999999", "expected a line number or a range FIRST-LAST, found \"99999999999\""},
      {"select 7-3", "the range \"7-3\" goes down: write 3-7"},
      {"select 3-", "expected a line number or a range FIRST-LAST, found \"3-\""},
      {"select 1-2-3", "expected a line number or a range FIRST-LAST, found \"1-2-3\""},
      {"select 1--3", "expected a line number or a range FIRST-LAST, found \"1--3\""},
      {"select 2 x-4", "expected a line number or a range FIRST-LAST, found \"x-4\""},
      {"select 0-1000000000", "expected a line number or a range FIRST-LAST, found \"0-1000000000\""},
      {"menu", "usage: menu LINE"},
      {"menu 1 2", "usage: menu LINE"},
      {"activate 1 2", "usage: activate [COLUMN]"},
      {"activate x", "expected a column number, found \"x\""},
      {"click", "usage: click ITEM"},
      {"pick", "usage: pick ID"},
      {"ok now", "usage: ok"},
      {"env NAME", "usage: env NAME=VALUE"},
      {"env =1", "usage: env NAME=VALUE"},
      {"unenv", "usage: unenv NAME"},
      {"edit \"open", "the edit text lacks its closing quote"},
      {"edit \"a\" b", "unexpected text after the closing quote: \"b\""},
      {"click \"", "the item lacks its closing quote"},
      {"click \"\"", "usage: click ITEM"},
      {"click # a comment", "usage: click ITEM"},
      {"save", "usage: save FILE"},
      {"save \"a", "the file name lacks its closing quote"},
      // Every text enters through a line: one that is not UTF-8, or holds a NUL, is refused whole.
      {"edit \x80", "the line holds invalid UTF-8 (byte 0x80) at column 6; it is refused"},
      {"edit \xC1\xBF", "the line holds invalid UTF-8 (byte 0xC1) at column 6; it is refused"},
      {"edit \xE0\x9F\xBF", "the line holds invalid UTF-8 (byte 0xE0) at column 6; it is refused"},
      {"edit \xED\xA0\x80", "the line holds invalid UTF-8 (byte 0xED) at column 6; it is refused"},
      {"edit \xF0\x8F\xBF\xBF", "the line holds invalid UTF-8 (byte 0xF0) at column 6; it is refused"},
      {"edit \xF4\x90\x80\x80", "the line holds invalid UTF-8 (byte 0xF4) at column 6; it is refused"},
      {"edit \xF5\x80\x80\x80", "the line holds invalid UTF-8 (byte 0xF5) at column 6; it is refused"},
      {"edit ab\xE2\x82", "the line holds invalid UTF-8 (byte 0xE2) at column 8; it is refused"},
      {"edit \xE2\x82x", "the line holds invalid UTF-8 (byte 0xE2) at column 6; it is refused"},
      {"pick Shaft\xFF", "the line holds invalid UTF-8 (byte 0xFF) at column 11; it is refused"},
      {"# \xFE", "the line holds invalid UTF-8 (byte 0xFE) at column 3; it is refused"},
  };
  for (const auto& [text, message] : table) {
    SCOPED_TRACE(text);
    try {
      qelapp::ParseGesture(text);
      // Reached when the parser returns at all, with a gesture or an empty optional. The failure
      // is not fatal, so the remaining rows still run.
      ADD_FAILURE() << "taken";
    } catch (const qelapp::GestureSyntaxError& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
}

TEST_F(JournalTest, ANulIsRefusedRatherThanCuttingTheText) {
  // The explicit lengths are needed because a std::string built from a bare literal would stop at
  // the first NUL, and the parser would then see an ordinary line.
  for (const std::string& line :
       {std::string("edit a\0b", 8), std::string("click Re\0move", 14), std::string("select 1\0", 9)}) {
    SCOPED_TRACE(line);
    try {
      qelapp::ParseGesture(line);
      ADD_FAILURE() << "taken";
    } catch (const qelapp::GestureSyntaxError& error) {
      // find gives a zero-based index and the message a one-based column: in "edit a\0b" the NUL
      // is at index 6, so column 7 is expected.
      EXPECT_EQ(std::string(error.what()), "the line holds a NUL character at column " +
                                               std::to_string(line.find('\0') + 1) + "; it is refused");
    }
  }
}

// The counterpart of the refused UTF-8 rows, one step inside each limit: ED 9F BF (U+D7FF) is
// taken where ED A0 80 is refused, and F4 8F BF BF (U+10FFFF) where F4 90 80 80 is refused.
TEST_F(JournalTest, EveryCharacterOfUnicodeIsTaken) {
  // The first and last of each length of encoding, and the code points beside the surrogates.
  for (const std::string text :
       {"\x7F", "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80", "\xEF\xBF\xBF",
        "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "Ø12 ⌀ 🙂"}) {
    const std::optional<qelapp::Gesture> gesture = qelapp::ParseGesture("edit x" + text);
    ASSERT_TRUE(gesture.has_value()) << text;
    EXPECT_EQ(gesture->text, "x" + text);
  }
}

// Parsing must undo QuoteEditText for texts that would change if written bare: outer blanks would
// be trimmed, and "with # hash" would be cut at the comment sign. Only the round trip is checked,
// so the exact quoted form is free to change.
TEST_F(JournalTest, AnEditTextReadsBackAsItWasQuoted) {
  for (const std::string text : {"plain", "", "  leading", "trailing ", "with # hash", "\"quoted\"",
                                 "back\\slash", "Ø12 H7 ⌀ ±0.05"}) {
    const std::optional<qelapp::Gesture> gesture =
        qelapp::ParseGesture("edit " + qelapp::QuoteEditText(text));
    ASSERT_TRUE(gesture.has_value()) << text;
    EXPECT_EQ(gesture->text, text);
  }
}

}  // namespace
