// Any bytes a client sends: the server's framing of the request (what the gate waits for before a worker
// takes it) stays within what was received and within the body limit; the bytes as a gesture body are
// either refused with 400 or read as JSON with no member twice; and any text read as a journal's header
// either is refused with a GestureSyntaxError or reads back from the header written for it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "serve/Server.h"
#include "serve/Transport.h"
#include "session/Journal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  constexpr std::size_t kMaxBody = 1024;
  if (const std::optional<qelapp::RequestFraming> framing = qelapp::FramingOf(text, kMaxBody)) {
    if (framing->head < 4 || framing->head > text.size()) std::abort();
    if (text.compare(framing->head - 4, 4, "\r\n\r\n") != 0) std::abort();
    if (framing->body > kMaxBody || (framing->bodyUnread && framing->body != 0)) std::abort();
  } else if (text.find("\r\n\r\n") != std::string::npos) {
    std::abort();
  }
  try {
    (void)qelapp::ParseGestureBody(text);
  } catch (const qelapp::RequestError& error) {
    if (error.Status() != 400) std::abort();
  }
  try {
    const qelapp::JournalHeader header = qelapp::ReadJournalHeader(text);
    if (header.connection) {
      const qelapp::JournalHeader again = qelapp::ReadJournalHeader(
          qelapp::JournalHeaderLines("doc.json", *header.connection, header.generate.value_or(false))[1] +
          "\n");
      if (again.connection != header.connection) std::abort();
    }
  } catch (const qelapp::GestureSyntaxError&) {
    // A refused header is a result, not a fault.
  }
  return 0;
}
