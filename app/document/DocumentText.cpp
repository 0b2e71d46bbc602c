// Where a document's text is wrong, in words and as a line and column: the checks that run only once
// simdjson has refused the text, or when a duplicate member must be placed.
#include "document/DocumentText.h"

#include <simdjson.h>

#include <cstdio>
#include <new>
#include <vector>

#include "document/Document.h"

namespace qelapp::documentinternal {

namespace {

// The parser's own explanation, without its prefix and position.
std::string ParseMessage(const std::string& what) {
  const std::size_t column = what.find("column ");
  const std::size_t colon = column == std::string::npos ? std::string::npos : what.find(": ", column);
  if (colon != std::string::npos) return what.substr(colon + 2);
  const std::size_t bracket = what.find("] ");
  return bracket == std::string::npos ? what : what.substr(bracket + 2);
}

// Reads the text again with nlohmann-json, whose messages say what is wrong in words and where, and keeps
// the first fault; it also keeps the pointer of the first integer too large for 64 bits, which simdjson
// refuses and nlohmann-json takes as a fractional number.
class SyntaxCheck : public nlohmann::json_sax<Json> {
 public:
  bool failed = false;
  std::size_t offset = 0;
  std::string message;
  std::string hugeInteger;  // the pointer of the first one
  bool foundHugeInteger = false;

  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Value(); }
  bool number_unsigned(number_unsigned_t) override { return Value(); }
  bool number_float(number_float_t, const string_t& token) override {
    Value();
    if (!foundHugeInteger && token.find_first_of(".eE") == std::string::npos) {
      foundHugeInteger = true;
      hugeInteger = Pointer();
    }
    return true;
  }
  bool string(string_t&) override { return Value(); }
  bool binary(binary_t&) override { return Value(); }
  bool start_object(std::size_t) override {
    Value();
    frames_.push_back({false, 0, {}});
    return true;
  }
  bool key(string_t& key) override {
    frames_.back().key = key;
    return true;
  }
  bool end_object() override {
    frames_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    Value();
    frames_.push_back({true, 0, {}});
    return true;
  }
  bool end_array() override {
    frames_.pop_back();
    return true;
  }
  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception& error) override {
    failed = true;
    message = ParseMessage(error.what());
    if (dynamic_cast<const nlohmann::detail::parse_error*>(&error)) {
      offset = position > 0 ? position - 1 : 0;  // the byte it stopped on, counted from 1
    } else {
      offset = position >= token.size() ? position - token.size() : 0;  // a number too large: its start
    }
    return false;
  }

 private:
  struct Frame {
    bool array;
    std::size_t next;  // arrays: the index of the next value
    std::string key;   // objects: the key of the current value
  };
  bool Value() {
    if (!frames_.empty() && frames_.back().array) ++frames_.back().next;
    return true;
  }
  std::string Pointer() const {
    std::string pointer;
    for (const Frame& frame : frames_) {
      pointer += '/';
      if (frame.array) {
        pointer += std::to_string(frame.next - 1);
        continue;
      }
      for (char c : frame.key)
        pointer += c == '~' ? std::string("~0") : c == '/' ? std::string("~1") : std::string(1, c);
    }
    return pointer;
  }
  std::vector<Frame> frames_;
};

// Where the first ill-formed UTF-8 sequence of the text starts, or npos.
std::size_t FirstIllFormedUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // no overlong forms
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
      return i;
    }
    if (i + length > text.size() || bytes[i + 1] < low || bytes[i + 1] > high) return i;
    for (std::size_t k = 2; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return i;
    }
    i += length;
  }
  return std::string_view::npos;
}

// Where arrays and objects first nest deeper than kMaxNesting, or npos.
std::size_t FirstTooDeep(std::string_view text) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::string_view::npos;
}

}  // namespace

// The line and column (in characters, from 1) of a byte offset of the text.
std::pair<std::size_t, std::size_t> LineAndColumn(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t column = 1;
  offset = std::min(offset, text.size());
  for (std::size_t i = 0; i < offset; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++line;
      column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++column;
    }
  }
  return {line, column};
}

std::string Place(const std::string& path, std::string_view text, std::size_t offset) {
  const auto [line, column] = LineAndColumn(text, offset);
  return path + ":" + std::to_string(line) + ":" + std::to_string(column);
}

[[noreturn]] void RefuseText(const std::string& text, const std::string& path, simdjson::error_code error) {
  if (error == simdjson::MEMALLOC) throw std::bad_alloc();
  if (error == simdjson::CAPACITY)
    throw DocumentError("", "the document is larger than the 4 GiB this program reads");
  SyntaxCheck check;
  Json::sax_parse(text, &check);
  if (error == simdjson::UTF8_ERROR) {
    const std::size_t at = FirstIllFormedUtf8(text);
    if (at != std::string::npos && (!check.failed || check.offset >= at)) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02x", static_cast<unsigned char>(text[at]));
      throw DocumentError(Place(path, text, at),
                          std::string("invalid JSON: ill-formed UTF-8 (byte ") + byte + ")");
    }
  }
  if (check.failed) throw DocumentError(Place(path, text, check.offset), "invalid JSON: " + check.message);
  if (error == simdjson::DEPTH_ERROR) {
    const std::size_t at = FirstTooDeep(text);
    throw DocumentError(at == std::string::npos ? std::string() : Place(path, text, at),
                        "arrays and objects nested deeper than " + std::to_string(kMaxNesting));
  }
  if (check.foundHugeInteger) throw DocumentError(check.hugeInteger, "the number is out of range");
  throw DocumentError("", std::string("invalid JSON: ") + simdjson::error_message(error));
}

// Where the first two members named `key` stand in the object at `pointer`, found with simdjson's
// on-demand parser, which tells where each key is in the text.
bool LocateDuplicate(std::string_view json, const std::string& pointer, std::string_view key,
                     std::size_t (&offsets)[2]) {
  namespace ondemand = simdjson::ondemand;
  const simdjson::padded_string padded(json);
  ondemand::parser parser;
  if (parser.allocate(padded.size(), kMaxNesting)) return false;
  ondemand::document document;
  if (parser.iterate(padded).get(document)) return false;
  ondemand::object object;
  if (pointer.empty() ? document.get_object().get(object)
                      : document.at_pointer(pointer).get_object().get(object))
    return false;
  int found = 0;
  for (auto member : object) {
    ondemand::field field;
    std::string_view name;
    if (std::move(member).get(field)) return false;
    const char* at = field.key().raw();  // just after the opening quote
    if (field.unescaped_key().get(name)) return false;
    if (name != key) continue;
    offsets[found++] = static_cast<std::size_t>(at - 1 - padded.data());
    if (found == 2) return true;
  }
  return false;
}

}  // namespace qelapp::documentinternal
