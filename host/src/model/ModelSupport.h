// Helpers shared by the model's sources: refusals, readable call arguments for the journal.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "QELBaseUnknown.h"
#include "qelhost/Testing.h"

namespace qelhost::modelsupport {

// A builder's call the model cannot take: what the document or the test asked is wrong.
[[noreturn]] inline void Refuse(const std::string& message) {
  throw std::invalid_argument(message);
}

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

// Releases `objects`, the last first. An object destroyed meanwhile that gives back its own references
// this way hands them to the outermost call, which releases them in turn: a chain of objects each holding
// the next (aggregates, products and their fathers) is destroyed in a loop rather than as deep in the
// stack as it is long, in the order a recursion would release them.
inline void ReleaseLastFirst(const std::vector<QELBaseUnknown*>& objects) {
  static thread_local std::vector<QELBaseUnknown*>* pending = nullptr;
  if (pending) {
    pending->insert(pending->end(), objects.begin(), objects.end());
    return;
  }
  std::vector<QELBaseUnknown*> queue(objects.begin(), objects.end());
  pending = &queue;
  while (!queue.empty()) {
    QELBaseUnknown* object = queue.back();
    queue.pop_back();
    object->Release();
  }
  pending = nullptr;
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
