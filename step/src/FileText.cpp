/*
 * Indexes the instances of a STEP text in one scan and then answers lookups with views into that
 * text. The constructor fills a map by number and a list in file order; Instance and Parameters go
 * through the map, while OfType builds a name index from the list on its first call. The views
 * point into the caller's buffer, so that buffer must outlive the object and every view it hands
 * out. References and MeasureValue are static and need no index: they work on a piece of text such
 * as one that Parameters returns.
 */
#include "FileText.h"

#include <cctype>
#include <charconv>
#include <string>

namespace qelstep::detail {

namespace {

// Skips a quoted string starting at `i` (on the opening quote); returns the index after it.
std::size_t SkipString(std::string_view text, std::size_t i) {
  // A doubled quote is a quote character inside the string, not its end: for 'it''s' starting at
  // 0, the pair at 3 and 4 is stepped over and the result is 7.
  for (++i; i < text.size(); ++i) {
    if (text[i] != '\'') continue;
    if (i + 1 < text.size() && text[i + 1] == '\'') {
      ++i;
      continue;
    }
    return i + 1;
  }
  return text.size();
}

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

}  // namespace

FileText::FileText(std::string_view text) : text_(text) {
  const std::size_t data = text.find("DATA;");
  // Scanning starts behind the five characters of the marker; without a marker it starts at the
  // end, so no instance is found.
  std::size_t i = data == std::string_view::npos ? text.size() : data + 5;
  while (i < text.size()) {
    const char c = text[i];
    // Comments between instances are jumped over whole, so a '#' inside one does not start an
    // instance.
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const std::size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 2;
      continue;
    }
    if (c != '#') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    int number = 0;
    const auto [end, error] = std::from_chars(text.data() + j, text.data() + text.size(), number);
    j = static_cast<std::size_t>(end - text.data());
    while (j < text.size() && std::isspace(static_cast<unsigned char>(text[j]))) ++j;
    if (error != std::errc() || j >= text.size() || text[j] != '=') {
      // A '#' without a usable number and '=' is no instance; moving on by at least one character
      // keeps the loop from stalling.
      i = j > i + 1 ? j : i + 1;
      continue;
    }
    const std::size_t start = j + 1;
    std::size_t k = start;
    // A ';' inside a quoted string does not end the instance, hence the jump over strings.
    while (k < text.size() && text[k] != ';') {
      if (text[k] == '\'')
        k = SkipString(text, k);
      else
        ++k;
    }
    // emplace keeps the first body when a number occurs twice, whereas the list below takes both.
    instances_.emplace(number, text.substr(start, k - start));
    ordered_.emplace_back(number, text.substr(start, k - start));
    i = k + 1;
  }
}

std::string_view FileText::Instance(int number) const {
  auto it = instances_.find(number);
  return it == instances_.end() ? std::string_view() : it->second;
}

const std::vector<int>& FileText::OfType(const std::string& type) const {
  if (types_.empty()) {
    types_[""];  // marks the index as built
    // Goes through the list because the map has no defined order and callers are promised the
    // file's order.
    for (const auto& [number, instance] : ordered_) {
      std::size_t i = 0;
      while (i < instance.size() && std::isspace(static_cast<unsigned char>(instance[i]))) ++i;
      std::size_t j = i;
      while (j < instance.size() && IsNameChar(instance[j])) ++j;
      // A complex instance begins with '(' so no name is read and j stays equal to i.
      if (j > i) types_[std::string(instance.substr(i, j - i))].push_back(number);
    }
  }
  static const std::vector<int> none;
  auto it = types_.find(type);
  return it == types_.end() ? none : it->second;
}

std::vector<std::string_view> FileText::Parameters(int number, std::string_view type) const {
  const std::string_view instance = Instance(number);
  std::vector<std::string_view> parameters;
  // Find `type(` as a whole name outside strings.
  std::size_t i = 0;
  std::size_t open = std::string_view::npos;
  while (i < instance.size()) {
    if (instance[i] == '\'') {
      i = SkipString(instance, i);
      continue;
    }
    // Compares whole names only: LENGTH_MEASURE does not match inside POSITIVE_LENGTH_MEASURE,
    // because the scan takes the longer name in one step.
    if (IsNameChar(instance[i]) && (i == 0 || !IsNameChar(instance[i - 1]))) {
      std::size_t j = i;
      while (j < instance.size() && IsNameChar(instance[j])) ++j;
      std::size_t k = j;
      while (k < instance.size() && std::isspace(static_cast<unsigned char>(instance[k]))) ++k;
      if (instance.substr(i, j - i) == type && k < instance.size() && instance[k] == '(') {
        open = k;
        break;
      }
      i = j;
      continue;
    }
    ++i;
  }
  if (open == std::string_view::npos) return parameters;
  // Only commas at depth 1 split: ('a,b',(#1,#2),$) gives 'a,b' then (#1,#2) then $. Empty
  // parentheses give one empty parameter.
  int depth = 0;
  std::size_t start = open + 1;
  for (std::size_t k = open; k < instance.size(); ++k) {
    const char c = instance[k];
    if (c == '\'') {
      k = SkipString(instance, k) - 1;
      continue;
    }
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) {
        parameters.push_back(instance.substr(start, k - start));
        break;
      }
    } else if (c == ',' && depth == 1) {
      parameters.push_back(instance.substr(start, k - start));
      start = k + 1;
    }
  }
  return parameters;
}

std::vector<int> FileText::References(std::string_view parameter) {
  std::vector<int> numbers;
  for (std::size_t i = 0; i < parameter.size(); ++i) {
    if (parameter[i] == '\'') {
      i = SkipString(parameter, i) - 1;
      continue;
    }
    if (parameter[i] != '#') continue;
    int number = 0;
    const auto [end, error] =
        std::from_chars(parameter.data() + i + 1, parameter.data() + parameter.size(), number);
    if (error == std::errc()) numbers.push_back(number);
    // Steps back one because the loop adds one: after "#12" i rests on the 2. With no digits it
    // rests on the '#', so the scan still advances.
    i = static_cast<std::size_t>(end - parameter.data()) - 1;
  }
  return numbers;
}

std::optional<double> FileText::MeasureValue(std::string_view text) {
  // Types are tried in this order, not in text order. In "POSITIVE_LENGTH_MEASURE(0.5)" the first
  // entry matches at 9 but follows a '_', so it is rejected and the second entry yields 0.5.
  for (const char* type : {"LENGTH_MEASURE(", "POSITIVE_LENGTH_MEASURE(", "PLANE_ANGLE_MEASURE(",
                           "POSITIVE_PLANE_ANGLE_MEASURE(", "RATIO_MEASURE("}) {
    std::size_t at = text.find(type);
    while (at != std::string_view::npos && at > 0 && IsNameChar(text[at - 1])) at = text.find(type, at + 1);
    if (at == std::string_view::npos) continue;
    const std::string_view number = text.substr(at + std::char_traits<char>::length(type));
    double value = 0;
    // from_chars, not strtod: the C locale's decimal point whatever the user's locale.
    if (std::from_chars(number.data(), number.data() + number.size(), value).ec == std::errc()) return value;
  }
  return std::nullopt;
}

}  // namespace qelstep::detail
