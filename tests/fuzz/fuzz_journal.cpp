// Any journal line is either refused with a GestureSyntaxError or parsed into a gesture whose written form
// reads back as the same gesture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "Journal.h"

namespace {

bool Same(const qelapp::Gesture& a, const qelapp::Gesture& b) {
  return a.kind == b.kind && a.lines == b.lines && a.number == b.number && a.text == b.text &&
         a.value == b.value && a.source == b.source;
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
      if (gesture->kind == qelapp::Gesture::Kind::Edit) {
        const std::optional<qelapp::Gesture> quoted =
            qelapp::ParseGesture("edit " + qelapp::QuoteEditText(gesture->text));
        if (!quoted || quoted->text != gesture->text) std::abort();
      }
    } catch (const qelapp::GestureSyntaxError&) {
      // A refused line is a result, not a fault.
    }
  }
  return 0;
}
