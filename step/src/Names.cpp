// Numbers and names as the importer writes and tells them (see Names.h).
#include "Names.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace qelstep::detail {

std::string Decimal(double value) {
  if (value == 0) return "0";  // also -0
  // Ten significant digits at most: what a drafter wrote, not the binary noise of the CAD system's
  // arithmetic (0.254000000000003 is 0.254).
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 9);
  double rounded = value;
  std::from_chars(buffer, result.ptr, rounded);
  result = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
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
