// The instances of a STEP file's text, by entity number, for the few values the reader of OpenCASCADE 7.6
// drops (a geometric tolerance's magnitude given as a measure representation item, the set of items an
// item-identified representation usage names): those are read here from the text itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qelstep::detail {

class FileText {
 public:
  explicit FileText(std::string_view text);

  // The text between "#N=" and the closing ";" of instance N; empty when there is none.
  std::string_view Instance(int number) const;

  // The parameters of the record `type` within instance N (the instance itself, or one member of a complex
  // instance), split at the commas of its outermost parentheses. Empty when the record is not there.
  std::vector<std::string_view> Parameters(int number, std::string_view type) const;

  // The numbers of the simple instances of `type` (complex ones are not indexed), in the file's order.
  const std::vector<int>& OfType(const std::string& type) const;

  // The entity numbers a parameter names, in order ("#12" or "(#1,#2)").
  static std::vector<int> References(std::string_view parameter);
  // The first number in the text after `type(`, as in "LENGTH_MEASURE(0.75)".
  static std::optional<double> MeasureValue(std::string_view text);

 private:
  std::string_view text_;
  std::vector<std::pair<int, std::string_view>> ordered_;
  std::unordered_map<int, std::string_view> instances_;
  mutable std::unordered_map<std::string, std::vector<int>> types_;  // filled when first asked
};

}  // namespace qelstep::detail
