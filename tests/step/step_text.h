// An independent reading of a STEP file's text, for the tests: the instances, their records and
// parameters, and what the PMI entities say — written apart from the importer, so that a test compares the
// importer's document with the file itself.
#pragma once

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace steptest {

// Reads the text of a STEP file into instances that a test can query by number or record type. The
// constructor scans from the DATA section, cuts out each "#n = ...;" statement and hands its body
// to Parse, which breaks it into records whose parameters SplitTop separates. Parameters stay raw
// text, so callers decode them on demand with Refs, Unquote or Measure. Everything is filled
// during construction, and the lookups after that only read it.
struct Record {
  std::string type;
  std::vector<std::string> params;  // top-level parameters, raw
};

// Cuts at commas outside both quotes and nested parentheses: "'a,b',(#1,#2),$" gives three parts.
// A doubled quote inside a string flips the flag twice, so the state survives it. Empty input
// still gives one empty part.
inline std::vector<std::string> SplitTop(const std::string& inside) {
  std::vector<std::string> parts;
  int depth = 0;
  bool quoted = false;
  std::string current;
  for (char c : inside) {
    if (c == '\'') quoted = !quoted;
    if (!quoted && c == '(') ++depth;
    if (!quoted && c == ')') --depth;
    if (!quoted && depth == 0 && c == ',') {
      parts.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  parts.push_back(current);
  for (std::string& part : parts) {
    // On an all-blank part the search returns npos, so this erases everything and the next line
    // works on an empty string.
    part.erase(0, part.find_first_not_of(" \n\r\t"));
    part.erase(part.find_last_not_of(" \n\r\t") + 1);
  }
  return parts;
}

class StepText {
 public:
  explicit StepText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    const std::size_t data = text.find("DATA;");
    // Without a DATA section this is npos, the search below finds nothing and the object stays
    // empty.
    std::size_t i = data;
    while ((i = text.find('#', i)) != std::string::npos) {
      std::size_t eq = text.find('=', i);
      std::size_t end = i + 1;
      while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
      // Only spaces may stand between the number and its equals sign; any other '#' is passed
      // over.
      if (eq == std::string::npos || text.find_first_not_of(" ", end) != eq) {
        i = end;
        continue;
      }
      const int number = std::stoi(text.substr(i + 1, end - i - 1));
      std::size_t k = eq + 1;
      bool quoted = false;
      // A semicolon inside a quoted string does not end the statement.
      for (; k < text.size(); ++k) {
        if (text[k] == '\'') quoted = !quoted;
        if (!quoted && text[k] == ';') break;
      }
      std::string body = text.substr(eq + 1, k - eq - 1);
      // Statements may wrap over lines, and Parse trims only spaces, so line breaks must go first.
      body.erase(std::remove(body.begin(), body.end(), '\n'), body.end());
      body.erase(std::remove(body.begin(), body.end(), '\r'), body.end());
      Parse(number, body);
      order.push_back(number);
      // Resuming at the semicolon keeps references inside the body from being taken for new
      // instances.
      i = k;
    }
  }

  // The records of instance n (one for a simple instance).
  std::map<int, std::vector<Record>> instances;
  // Instance numbers in file order, which OfType preserves; the map alone would sort them.
  std::vector<int> order;

  // The pointer refers into `instances`, so it must not outlive this object.
  const Record* Find(int n, const std::string& type) const {
    auto it = instances.find(n);
    if (it == instances.end()) return nullptr;
    for (const Record& record : it->second)
      if (record.type == type) return &record;
    return nullptr;
  }
  bool Has(int n, const std::string& type) const { return Find(n, type) != nullptr; }
  const Record* First(int n) const {
    auto it = instances.find(n);
    return it == instances.end() || it->second.empty() ? nullptr : &it->second.front();
  }
  std::vector<int> OfType(const std::string& type) const {
    std::vector<int> numbers;
    for (int n : order)
      if (Has(n, type)) numbers.push_back(n);
    return numbers;
  }

  // Collects references at any nesting depth, in order: "(#12,(#13))" gives 12 and 13.
  static std::vector<int> Refs(const std::string& text) {
    std::vector<int> refs;
    static const std::regex ref("#([0-9]+)");
    for (std::sregex_iterator it(text.begin(), text.end(), ref), end; it != end; ++it)
      refs.push_back(std::stoi((*it)[1]));
    return refs;
  }
  // Takes what lies between the first and last quote, leaving doubled quotes doubled; fewer than
  // two quotes give "".
  static std::string Unquote(const std::string& text) {
    const std::size_t a = text.find('\''), b = text.rfind('\'');
    return a == std::string::npos || b <= a ? "" : text.substr(a + 1, b - a - 1);
  }
  // The value of a measure with unit: the number inside its *_MEASURE( ), or its first parameter when the
  // writer left the type out ("MEASURE_WITH_UNIT(0.,#12)"); an angle in radians (its unit an SI radian)
  // in degrees, the unit drafters write angles in.
  double Measure(int n) const {
    static const std::regex typed("MEASURE\\(([-+0-9.Ee]+)\\)");
    static const std::regex plain("^\\s*([-+0-9.Ee]+)\\s*$");
    double value = 0;
    int unit = 0;
    std::smatch match;
    // An unknown instance number throws here, unlike in Find, which returns null.
    for (const Record& record : instances.at(n)) {
      for (const std::string& p : record.params) {
        if (std::regex_search(p, match, typed)) value = std::stod(match[1]);
      }
      if (record.type == "MEASURE_WITH_UNIT" && record.params.size() == 2) {
        if (std::regex_match(record.params[0], match, plain)) value = std::stod(match[1]);
        const std::vector<int> refs = Refs(record.params[1]);
        if (!refs.empty()) unit = refs[0];
      }
    }
    // The Has checks must precede Find, whose result is dereferenced. A value of 1.5708 in radians
    // becomes about 90; other units leave the value as written.
    if (unit && Has(unit, "PLANE_ANGLE_UNIT") && Has(unit, "SI_UNIT") &&
        Find(unit, "SI_UNIT")->params.back().find("RADIAN") != std::string::npos)
      value *= 180 / 3.14159265358979323846;
    return value;
  }
  std::string Qualifier(int n) const {
    const Record* item = Find(n, "REPRESENTATION_ITEM");
    return item ? Unquote(item->params[0]) : "";
  }

 private:
  void Parse(int number, const std::string& body) {
    std::string b = body;
    b.erase(0, b.find_first_not_of(' '));
    std::vector<Record> records;
    // A leading parenthesis marks several records under one number: "(A(1) B())" gives A with one
    // parameter and B with none.
    if (!b.empty() && b.front() == '(') {
      // complex: ( A(...) B(...) )
      std::string inner = b.substr(1, b.rfind(')') - 1);
      std::size_t i = 0;
      while (i < inner.size()) {
        while (i < inner.size() && !std::isalpha(static_cast<unsigned char>(inner[i]))) ++i;
        std::size_t open = inner.find('(', i);
        if (open == std::string::npos) break;
        int depth = 0;
        bool quoted = false;
        std::size_t close = open;
        for (; close < inner.size(); ++close) {
          if (inner[close] == '\'') quoted = !quoted;
          if (quoted) continue;
          if (inner[close] == '(') ++depth;
          // Depth returns to zero at the parenthesis matching `open`, so nested lists stay within
          // the record.
          if (inner[close] == ')' && --depth == 0) break;
        }
        Record record;
        record.type = inner.substr(i, open - i);
        record.type.erase(record.type.find_last_not_of(' ') + 1);
        const std::string args = inner.substr(open + 1, close - open - 1);
        // The check keeps "B()" at zero parameters, since SplitTop would return one empty string.
        if (!args.empty()) record.params = SplitTop(args);
        records.push_back(record);
        i = close + 1;
      }
    } else {
      const std::size_t open = b.find('(');
      Record record;
      record.type = b.substr(0, open);
      record.type.erase(record.type.find_last_not_of(' ') + 1);
      const std::string args = b.substr(open + 1, b.rfind(')') - open - 1);
      if (!args.empty()) record.params = SplitTop(args);
      records.push_back(record);
    }
    // A repeated number replaces the earlier records, though `order` lists it again.
    instances[number] = records;
  }
};

}  // namespace steptest
