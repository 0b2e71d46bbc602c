// ISO 10303-21 strings and UTF-8 (see StepStrings.h).
#include "StepStrings.h"

#include <cstdint>
#include <vector>

namespace qelstep::detail {

namespace {

// Converts between UTF-8 and the escaped strings of a STEP file. EncodeStepString reads code
// points with NextCodePoint and gathers those that need escaping into runs; DecodeStepString walks
// the bytes, reads escapes with Hex and writes their characters with AppendUtf8. Malformed input
// does not stop either of them: it becomes U+FFFD or stays as plain text.
constexpr char32_t kReplacement = 0xFFFD;

// Surrogates and values past U+10FFFF have no UTF-8 form and are replaced. U+00E9, for example, is
// written as the two bytes C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The code point at `i` (advanced past it); U+FFFD for a byte that starts no well-formed sequence.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
  // `i` must be inside the text. The cast matters where char is signed: bytes from 0x80 up would
  // otherwise compare as negative.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char first = byte(i);
  if (first < 0x80) {
    ++i;
    return first;
  }
  int length = 0;
  char32_t code = 0;
  char32_t least = 0;  // the smallest code point of that length: shorter forms are malformed
  if ((first & 0xE0) == 0xC0) {
    length = 2, code = first & 0x1F, least = 0x80;
  } else if ((first & 0xF0) == 0xE0) {
    length = 3, code = first & 0x0F, least = 0x800;
  } else if ((first & 0xF8) == 0xF0) {
    length = 4, code = first & 0x07, least = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  // For a sequence that is cut short or broken, only its first byte is consumed, so the bytes
  // after it are read afresh: C3 41 gives U+FFFD and then 'A'.
  if (i + length > text.size()) {
    ++i;
    return kReplacement;
  }
  for (int k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  i += length;
  // The sequence had the right shape but a forbidden value, so it is consumed whole: C0 AF decodes
  // to 0x2F, below the least value 0x80, and gives one U+FFFD.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return kReplacement;
  return code;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The number written in `count` hexadecimal digits at `i`, or -1.
std::int64_t Hex(std::string_view text, std::size_t i, std::size_t count) {
  if (i + count > text.size()) return -1;
  // Eight digits reach FFFFFFFF, which a signed 64-bit value holds as a positive number, so -1
  // cannot be mistaken for a result.
  std::int64_t value = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const int digit = HexDigit(text[i + k]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace

std::string EncodeStepString(std::string_view utf8) {
  std::string out = "'";
  std::vector<char32_t> run;  // the escaped characters waiting to be written as one \X2\ or \X4\ run
  const auto flush = [&] {
    if (run.empty()) return;
    bool astral = false;
    for (char32_t c : run) astral = astral || c > 0xFFFF;
    static const char* const kDigits = "0123456789ABCDEF";
    out += astral ? "\\X4\\" : "\\X2\\";
    for (char32_t c : run)
      for (int shift = astral ? 28 : 12; shift >= 0; shift -= 4) out += kDigits[(c >> shift) & 0xF];
    out += "\\X0\\";
    run.clear();
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t c = NextCodePoint(utf8, i);
    // OpenCASCADE 7.6 ends a string at the first apostrophe followed by blanks and a ',' or ')', doubled or
    // not: such an apostrophe is written as its code.
    const std::size_t next = utf8.find_first_not_of(' ', i);
    const bool endsForOpenCascade =
        c == '\'' && next != std::string_view::npos && (utf8[next] == ',' || utf8[next] == ')');
    if (c < 0x20 || c > 0x7E || endsForOpenCascade) {
      run.push_back(c);
      continue;
    }
    // The waiting run must be written before the plain character, or the order of the text would
    // change.
    flush();
    if (c == '\'')
      out += "''";
    else if (c == '\\')
      out += "\\\\";
    else
      out += static_cast<char>(c);
  }
  flush();
  return out + "'";
}

std::string DecodeStepString(std::string_view quoted) {
  std::string_view text = quoted;
  // Text without both apostrophes is decoded as it stands.
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') text = text.substr(1, text.size() - 2);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
      out += '\'';
      i += 2;
      continue;
    }
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("\\\\")) {
      out += '\\';
      i += 2;
    } else if (rest.starts_with("\\X\\") && Hex(text, i + 3, 2) >= 0) {
      AppendUtf8(out, static_cast<char32_t>(Hex(text, i + 3, 2)));
      i += 5;
    } else if (rest.starts_with("\\S\\") && rest.size() > 3) {
      // The escape stands for the character with its high bit set: \S\i is 0x69 | 0x80 = 0xE9, an
      // é.
      AppendUtf8(out, static_cast<char32_t>(static_cast<unsigned char>(text[i + 3]) | 0x80));
      i += 4;
    } else if (rest.size() >= 4 && rest[1] == 'P' && rest[3] == '\\') {
      i += 4;  // an ISO 8859 part for the \S\ that follow: read as part 1
    } else if (rest.starts_with("\\X2\\") || rest.starts_with("\\X4\\")) {
      const std::size_t digits = rest[2] == '2' ? 4 : 8;
      std::size_t k = i + 4;
      char32_t high = 0;  // a UTF-16 high surrogate waiting for its low half
      // `k` moves only past digits that Hex found present, so it never exceeds the text's length
      // and substr cannot throw. At the end of the text Hex returns -1, which ends the loop.
      while (!text.substr(k).starts_with("\\X0\\")) {
        const std::int64_t unit = Hex(text, k, digits);
        if (unit < 0) break;
        k += digits;
        const auto code = static_cast<char32_t>(unit);
        if (digits == 4 && code >= 0xD800 && code <= 0xDBFF) {
          if (high) AppendUtf8(out, kReplacement);
          high = code;
          continue;
        }
        if (digits == 4 && code >= 0xDC00 && code <= 0xDFFF && high) {
          // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. A low half without a
          // high one falls through to AppendUtf8, which replaces it.
          AppendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (code - 0xDC00));
          high = 0;
          continue;
        }
        if (high) AppendUtf8(out, kReplacement);
        high = 0;
        AppendUtf8(out, code);
      }
      if (high) AppendUtf8(out, kReplacement);
      // Without the closing \X0\, reading resumes as plain text at the first place that is not a
      // full group of digits.
      i = text.substr(k).starts_with("\\X0\\") ? k + 4 : k;
    } else {
      // A backslash that starts no known escape, or one with bad digits, is kept as a character.
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace qelstep::detail
