/*
 * Supplies the two line sources behind MakeLineReader: one reads characters from a FILE, the other
 * asks GNU Readline and keeps a history.
 */
#include "command/LineReader.h"

#include <readline/history.h>
#include <readline/readline.h>
#include <unistd.h>

#include <cstdlib>

namespace qelapp {

namespace {

class PlainReader : public LineReader {
 public:
  explicit PlainReader(std::FILE* in) : in_(in) {}
  bool Next(std::string& line) override {
    line.clear();
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(in_)) != EOF) {
      any = true;
      if (c == '\n') return true;
      line += static_cast<char>(c);
    }
    // A last line without a newline still counts: "a\nb" yields "a", then "b", then false.
    return any;
  }
  bool Echoes() const override { return false; }

 private:
  std::FILE* in_;
};

class ReadlineReader : public LineReader {
 public:
  explicit ReadlineReader(std::string prompt) : prompt_(std::move(prompt)) { using_history(); }
  bool Next(std::string& line) override {
    char* text = readline(prompt_.c_str());
    if (!text) return false;
    line = text;
    // Blank lines and immediate repeats stay out of the history. The length test comes first, so
    // LastEntry only runs when there is an entry.
    if (!line.empty() && (history_length == 0 || line != LastEntry())) add_history(text);
    // The caller owns readline's buffer; line and the history hold copies.
    std::free(text);
    return true;
  }
  bool Echoes() const override { return true; }

 private:
  static std::string LastEntry() {
    // history_get counts from history_base: base 1 and three entries give 3.
    HIST_ENTRY* entry = history_get(history_base + history_length - 1);
    return entry && entry->line ? entry->line : "";
  }
  std::string prompt_;
};

}  // namespace

std::unique_ptr<LineReader> MakeLineReader(std::FILE* in, const std::string& prompt) {
  if (in == stdin && ::isatty(STDIN_FILENO)) return std::make_unique<ReadlineReader>(prompt);
  return std::make_unique<PlainReader>(in);
}

}  // namespace qelapp
