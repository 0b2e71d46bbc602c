// Argument texts for the journal entries of the dialog toolkit.
#pragma once

#include <cstdint>
#include <string>

#include "QELBaseUnknown.h"
#include "qelhost/Testing.h"

namespace qeldialog {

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
