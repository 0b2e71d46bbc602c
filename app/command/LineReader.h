// Where an interactive session reads its gestures: readline with history on a terminal, plain lines
// otherwise.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace qelapp {

class LineReader {
 public:
  virtual ~LineReader() = default;
  // False at the end of the input.
  virtual bool Next(std::string& line) = 0;
  // Whether what is typed is already on the screen (no need to echo it into the transcript).
  virtual bool Echoes() const = 0;
};

// Readline when `in` is standard input and a terminal, else a plain reader of `in`.
std::unique_ptr<LineReader> MakeLineReader(std::FILE* in, const std::string& prompt);

}  // namespace qelapp
