// The character classes of an ISO 10303-21 file's text, shared by the record split and the parameter
// reader: ASCII only, whatever the locale says.
#pragma once

namespace qelstep::detail {

inline bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
inline bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
inline bool IsNameChar(char c) {
  return IsLetter(c) || IsDigit(c) || c == '_';
}

}  // namespace qelstep::detail
