// Numbers and names as the importer writes and tells them (see Names.h).
#include "Names.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

namespace qelstep::detail {

namespace {

// Ten significant digits at most: what a drafter wrote, not the binary noise of the CAD system's arithmetic
// (0.254000000000003 is 0.254).
double Clean(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 9);
  double rounded = value;
  std::from_chars(buffer, result.ptr, rounded);
  return rounded;
}

}  // namespace

std::string Decimal(double value) {
  if (value == 0) return "0";  // also -0
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, Clean(value), std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

std::string Fixed(double value, int digits) {
  digits = std::clamp(digits, 0, 15);
  const double scale = std::pow(10.0, digits);
  // The value as its ten significant digits say it first, so that 0.2549999999 rounds as 0.255 would.
  const double clean = Clean(value);
  const double rounded = std::round(std::abs(clean) * scale) / scale;
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, digits);
  const std::string text(buffer, result.ptr);
  return (clean < 0 && rounded != 0 ? "-" : "") + text;
}

int DigitsOf(const std::string& number) {
  const std::size_t point = number.find('.');
  if (point == std::string::npos) return 0;
  int digits = 0;
  for (std::size_t i = point + 1; i < number.size() && std::isdigit(static_cast<unsigned char>(number[i]));
       ++i)
    ++digits;
  return digits;
}

std::string InchNumber(const std::string& number) {
  const std::size_t zero = number.rfind("0.", 1);
  if (zero == 0 || (zero == 1 && number[0] == '-')) return number.substr(0, zero) + number.substr(zero + 1);
  return number;
}

bool IsGivenName(const std::string& name) {
  std::string upper;
  for (unsigned char c : name) upper += static_cast<char>(std::toupper(c));
  if (upper == "NONE") return false;
  // Any byte of a non-ASCII character counts: it is part of a letter of some script, or a symbol.
  for (unsigned char c : name)
    if (std::isalpha(c) || c >= 0x80) return true;
  return false;
}

}  // namespace qelstep::detail
