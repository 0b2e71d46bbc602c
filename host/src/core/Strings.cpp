// Narrow and Unicode strings.
#include "QELString.h"

QELString::QELString(const char* text) : text_(text ? text : "") {}

QELString& QELString::operator=(const char* text) {
  text_ = text ? text : "";
  return *this;
}

QELUnicodeString::QELUnicodeString(const char* utf8) : text_(utf8 ? utf8 : "") {}

QELUnicodeString& QELUnicodeString::operator=(const char* utf8) {
  text_ = utf8 ? utf8 : "";
  return *this;
}

namespace {

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0u) == 0x80u;
}

// Length of the well-formed UTF-8 sequence at `at`, or 0 when the byte there starts none.
std::size_t SequenceLength(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const std::size_t left = text.size() - at;
  const unsigned char lead = byte(0);
  if (lead < 0x80u) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80u;  // bounds of the second byte, which rule out overlong forms and surrogates
  unsigned char high = 0xBFu;
  if (lead >= 0xC2u && lead <= 0xDFu) {
    length = 2;
  } else if (lead >= 0xE0u && lead <= 0xEFu) {
    length = 3;
    if (lead == 0xE0u) low = 0xA0u;
    if (lead == 0xEDu) high = 0x9Fu;
  } else if (lead >= 0xF0u && lead <= 0xF4u) {
    length = 4;
    if (lead == 0xF0u) low = 0x90u;
    if (lead == 0xF4u) high = 0x8Fu;
  } else {
    return 0;
  }
  if (left < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(byte(i))) return 0;
  }
  return length;
}

}  // namespace

int QELUnicodeString::GetLengthInChar() const {
  int count = 0;
  std::size_t at = 0;
  while (at < text_.size()) {
    const std::size_t length = SequenceLength(text_, at);
    at += length ? length : 1;  // a byte that starts no character counts as one
    ++count;
  }
  return count;
}
