// Any journal line is either refused with a GestureSyntaxError or parsed into a gesture whose written form
// reads back as the same gesture, and whose texts are valid UTF-8 without a NUL: what a session can save.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "session/Journal.h"

namespace {

bool Same(const qelapp::Gesture& a, const qelapp::Gesture& b) {
  return a.kind == b.kind && a.ranges == b.ranges && a.number == b.number && a.text == b.text &&
         a.value == b.value && a.source == b.source;
}

// The JSON library refuses to write a string that is not UTF-8: a document holding it could not be saved.
bool Savable(const std::string& text) {
  if (text.find('\0') != std::string::npos) return false;
  try {
    (void)nlohmann::json(text).dump();
    return true;
  } catch (const nlohmann::json::type_error&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    try {
      const std::optional<qelapp::Gesture> gesture = qelapp::ParseGesture(line);
      if (!gesture) continue;
      const std::optional<qelapp::Gesture> again = qelapp::ParseGesture(gesture->source);
      if (!again || !Same(*gesture, *again)) std::abort();
      if (!Savable(gesture->text) || !Savable(gesture->value) || !Savable(gesture->source)) std::abort();
      using Kind = qelapp::Gesture::Kind;
      if (gesture->kind == Kind::Edit || gesture->kind == Kind::Click || gesture->kind == Kind::Save) {
        const std::string command = gesture->source.substr(0, gesture->source.find(' '));
        const std::optional<qelapp::Gesture> quoted =
            qelapp::ParseGesture(command + " " + qelapp::QuoteEditText(gesture->text));
        if (!quoted || quoted->text != gesture->text) std::abort();
      }
    } catch (const qelapp::GestureSyntaxError&) {
      // A refused line is a result, not a fault.
    }
  }
  return 0;
}
