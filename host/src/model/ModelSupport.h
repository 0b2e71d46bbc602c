// Helpers shared by the model's sources: readable call arguments for the journal.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "QELBaseUnknown.h"
#include "qelhost/Testing.h"

namespace qelhost::modelsupport {

inline std::string Arg(const QELBaseUnknown* object) {
  return object ? qelhost::Label(object) : "null";
}
inline std::string Arg(std::string_view text) {
  return std::string(text);
}
inline std::string Arg(const char* text) {
  return text ? std::string(text) : "null";
}
inline std::string Arg(const std::string& text) {
  return text;
}
template <class T>
requires std::is_integral_v<T> std::string Arg(T value) {
  return std::to_string(value);
}

// "a, b, c" from the arguments of a call.
template <class... T>
std::string Args(const T&... values) {
  std::string text;
  bool first = true;
  ((text += first ? "" : ", ", text += Arg(values), first = false), ...);
  return text;
}

// HostCall and HostNote that format their arguments only while the journal records.
template <class... T>
bool Call(std::string_view operation, const T&... values) {
  return qelhost::HostCall(operation, qelhost::JournalOn() ? Args(values...) : std::string());
}
template <class... T>
void Note(std::string_view operation, const T&... values) {
  qelhost::HostNote(operation, qelhost::JournalOn() ? Args(values...) : std::string());
}

}  // namespace qelhost::modelsupport
