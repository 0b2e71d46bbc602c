// Argument texts for the journal entries of the dialog toolkit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "QELBaseUnknown.h"
#include "qelhost/Testing.h"

namespace qeldialog {

// While a driver or a dump reads widgets, the toolkit neither journals nor applies injected faults:
// only what the module itself calls is recorded.
inline int& QuietDepth() {
  static int depth = 0;
  return depth;
}

class Quiet {
 public:
  Quiet() { ++QuietDepth(); }
  ~Quiet() { --QuietDepth(); }
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;
};

// The argument text is built only while the journal records.
template <class MakeArguments>
void Note(std::string_view operation, MakeArguments makeArguments) {
  if (QuietDepth() != 0) return;
  qelhost::HostNote(operation, qelhost::JournalOn() ? makeArguments() : std::string());
}

inline void Note(std::string_view operation) {
  if (QuietDepth() == 0) qelhost::HostNote(operation);
}

// True when an injected fault makes this call fail.
template <class MakeArguments>
bool Call(std::string_view operation, MakeArguments makeArguments) {
  if (QuietDepth() != 0) return false;
  return qelhost::HostCall(operation, qelhost::JournalOn() ? makeArguments() : std::string());
}

inline std::string Name(const QELBaseUnknown* object) {
  return object ? qelhost::Label(object) : "null";
}

inline std::string Quoted(const char* text) {
  return std::string("\"") + (text ? text : "") + "\"";
}

inline std::string Hex(std::uint64_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), digits[value & 0xF]);
    value >>= 4;
  } while (value);
  return "0x" + text;
}

template <class... Rest>
std::string Args(const std::string& first, const Rest&... rest) {
  std::string text = first;
  ((text += ", ", text += rest), ...);
  return text;
}

}  // namespace qeldialog
