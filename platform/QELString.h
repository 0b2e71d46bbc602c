// Narrow and Unicode strings of the host.
#pragma once

#include <string>

// A narrow (byte) string.
class QELString {
 public:
  QELString() = default;
  QELString(const char* text);  // NOLINT(google-explicit-constructor): host idiom
  QELString& operator=(const char* text);

  const char* CastToCharPtr() const { return text_.c_str(); }
  operator const char*() const { return text_.c_str(); }  // NOLINT(google-explicit-constructor)
  int GetLengthInByte() const { return static_cast<int>(text_.size()); }
  bool operator==(const QELString& other) const { return text_ == other.text_; }
  bool operator==(const char* other) const { return text_ == (other ? other : ""); }

 private:
  std::string text_;
};

// A Unicode string, kept as UTF-8; any text round-trips unchanged.
class QELUnicodeString {
 public:
  QELUnicodeString() = default;
  QELUnicodeString(const char* utf8);  // NOLINT(google-explicit-constructor): null gives empty
  QELUnicodeString& operator=(const char* utf8);

  // Number of characters (code points); 0 means empty.
  int GetLengthInChar() const;
  // The UTF-8 text.
  const char* ConvertToChar() const { return text_.c_str(); }
  const std::string& Utf8() const { return text_; }
  bool operator==(const QELUnicodeString& other) const { return text_ == other.text_; }
  bool operator==(const char* other) const { return text_ == (other ? other : ""); }

 private:
  std::string text_;
};
