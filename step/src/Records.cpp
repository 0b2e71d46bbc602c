// The records of an ISO 10303-21 file (see Records.h): the split in one pass, and the index by entity number
// with its checks. The parameters of a record are read in RecordParameters.cpp.
#include "Records.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace qelstep::detail {

namespace {

// Plain comparisons with ASCII characters, so a byte of 0x80 or above falls in none of the four
// classes and the scan steps over it one byte at a time.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsNameChar(char c) {
  return IsLetter(c) || IsDigit(c) || c == '_';
}

std::string At(std::uint32_t line) {
  return "line " + std::to_string(line) + ": ";
}

// The section keywords and header names: letters, digits, '_' and '-' ("END-ISO-10303-21").
std::string_view Keyword(std::string_view text, std::size_t i) {
  // The result is empty when the character at `i` can't be part of a keyword; Split relies on that
  // to spot a stray character between records. Since digits count too, it also supplies the digits
  // of a bad entity number for a message.
  std::size_t j = i;
  while (j < text.size() && (IsNameChar(text[j]) || text[j] == '-')) ++j;
  return text.substr(i, j - i);
}

// Before stands for being outside any section, at the start and again after each ENDSEC. Other
// covers the sections whose statements are scanned to their ';' but not stored.
enum class Section { Before, Header, Data, Other, Done };

}  // namespace

// Split must come first: Index sorts and checks the records and references it has collected.
// Either may throw, so a constructed object has unique entity numbers and no reference without a
// record.
Records::Records(std::string_view text) : text_(text) {
  // Offsets are kept as 32-bit values; the limit is 4294967295 / 2 = 2147483647 bytes, so each
  // offset and a sum such as `i + 2` fit with room to spare.
  if (text.size() > std::numeric_limits<std::uint32_t>::max() / 2)
    throw RecordError("line 1: the file is too large to be read (more than 2 GB)");
  Split();
  Index();
}

// One pass over the text: statements end at a ';' outside strings, binaries, comments and parentheses.
void Records::Split() {
  const std::string_view t = text_;
  const std::size_t n = t.size();
  // A UTF-8 byte order mark is stepped over, not cut off: offsets still count from the start of
  // the text, as Span and Members need.
  std::size_t i = t.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  std::uint32_t line = 1;
  Section section = Section::Before;

  // Skips a comment starting at `i` ("/*"); returns false when it is never closed.
  const auto skipComment = [&]() {
    const std::size_t close = t.find("*/", i + 2);
    const std::size_t stop = close == std::string_view::npos ? n : close + 2;
    // Newlines inside the comment are counted here because the main loop won't see them; without
    // this, later messages would name too early a line.
    line += static_cast<std::uint32_t>(
        std::count(t.begin() + static_cast<long>(i), t.begin() + static_cast<long>(stop), '\n'));
    i = stop;
    return close != std::string_view::npos;
  };

  while (i < n && section != Section::Done) {
    // Blanks and comments between statements.
    if (IsSpace(t[i])) {
      line += t[i] == '\n';
      ++i;
      continue;
    }
    if (t[i] == '/' && i + 1 < n && t[i + 1] == '*') {
      // The opening line is saved because skipComment moves `line` on to the end of the text when
      // the comment isn't closed.
      const std::uint32_t opened = line;
      if (!skipComment()) throw RecordError(At(opened) + "unexpected end of file in a comment");
      continue;
    }

    FileRecord record;
    record.begin = static_cast<std::uint32_t>(i);
    record.line = line;
    // Types and references of all records share two flat arrays. The record notes where its own
    // part starts, and the growth by the end of the statement gives its counts.
    record.firstType = static_cast<std::uint32_t>(types_.size());
    record.firstReference = static_cast<std::uint32_t>(references_.size());
    const bool entity = t[i] == '#';
    std::string_view keyword;
    std::string label;  // the record in messages: "#21", "FILE_DESCRIPTION"
    if (entity) {
      std::size_t j = i + 1;
      int number = 0;
      const auto [end, error] = std::from_chars(t.data() + j, t.data() + n, number);
      if (error == std::errc::result_out_of_range)
        throw RecordError(At(line) + "#" + std::string(Keyword(t, j)) + " is too large an entity number");
      // from_chars takes a leading '-' as part of an int, so the sign is refused separately. At
      // the end of the text it reports an error first, which keeps `t[j]` from being read out of
      // range.
      if (error != std::errc() || t[j] == '+' || t[j] == '-')
        throw RecordError(At(line) + "a record that begins with \"#\" but no entity number");
      record.number = number;
      label = "#" + std::to_string(number);
      j = static_cast<std::size_t>(end - t.data());
      while (j < n && (IsSpace(t[j]) || (t[j] == '/' && j + 1 < n && t[j + 1] == '*'))) {
        if (t[j] == '/') {
          // skipComment works on `i`, so the position is handed over to it and taken back
          // afterwards.
          i = j;
          if (!skipComment())
            throw RecordError(At(record.line) + "unexpected end of file in #" + std::to_string(number));
          j = i;
          continue;
        }
        line += t[j] == '\n';
        ++j;
      }
      if (j >= n || t[j] != '=')
        throw RecordError(At(line) + "#" + std::to_string(number) + " is not followed by \"=\"");
      if (section != Section::Data)
        throw RecordError(At(record.line) + "#" + std::to_string(number) + " is outside the DATA section");
      i = j + 1;
      record.body = static_cast<std::uint32_t>(i);
    } else {
      keyword = Keyword(t, i);
      label = std::string(keyword);
      if (keyword.empty() && section != Section::Other)
        throw RecordError(At(line) + "unexpected \"" + std::string(1, t[i]) + "\" between records");
      // This also catches an entity that has lost its "#12=" and a DATA section that runs into
      // END-ISO-10303-21 without ENDSEC.
      if (section == Section::Data && keyword != "ENDSEC")
        throw RecordError(At(line) + "\"" + std::string(keyword) +
                          "\" in the DATA section is no entity instance");
      record.body = static_cast<std::uint32_t>(i);
    }

    // The statement up to its ';': its depth, its type names, its references.
    int depth = 0;
    bool complex = false;  // a data record whose body opens with '(': its types are at depth 1
    bool first = true;     // nothing but blanks seen yet in the body
    bool closed = false;
    while (i < n) {
      const char c = t[i];
      if (c == '\n') {
        ++line;
        ++i;
        continue;
      }
      if (IsSpace(c)) {
        ++i;
        continue;
      }
      if (c == '/' && i + 1 < n && t[i + 1] == '*') {
        // Leaving the loop with `closed` still false, as the unclosed string and binary below also
        // do, leads to the error after it, which names the line the record began on.
        if (!skipComment()) break;
        continue;
      }
      const bool wasFirst = first;
      first = false;
      if (c == '\'') {
        ++i;
        // A doubled quote stands for one quote inside the string. In 'a'';b' the scan stops at the
        // second quote, sees a third right after it, skips both and goes on, so the ';' doesn't
        // end the statement.
        for (;;) {
          while (i < n && t[i] != '\'') line += t[i++] == '\n';
          if (i + 1 < n && t[i + 1] == '\'') {
            i += 2;
            continue;
          }
          break;
        }
        if (i >= n) break;
        ++i;
        continue;
      }
      if (c == '"') {
        const std::size_t close = t.find('"', i + 1);
        if (close == std::string_view::npos) {
          i = n;
          break;
        }
        i = close + 1;
        continue;
      }
      if (c == '(') {
        // In #5=(A(1)B(2)); the body's first character is '(', so A and B, both at depth 1, are
        // its types. In #6=A(B(2)); it is a letter, so only A, at depth 0, counts and B is a typed
        // parameter.
        if (entity && wasFirst) complex = true;
        // A depth of exactly kMaxDepth passes. This bound also limits how deep ParameterReader
        // recurses later, since it reads only records that came through here.
        if (++depth > kMaxDepth)
          throw RecordError(At(line) + label + " nests lists deeper than " + std::to_string(kMaxDepth) +
                            " levels");
        ++i;
        continue;
      }
      if (c == ')') {
        if (--depth < 0) throw RecordError(At(line) + label + ": a \")\" closes nothing");
        ++i;
        continue;
      }
      if (c == ';') {
        if (depth != 0) throw RecordError(At(line) + label + ": \";\" before its parentheses are closed");
        ++i;
        closed = true;
        break;
      }
      if (c == '#' && entity) {
        std::size_t j = i + 1;
        if (j < n && IsLetter(t[j])) {  // a constant instance name (#PI)
          while (j < n && IsNameChar(t[j])) ++j;
          i = j;
          continue;
        }
        int number = 0;
        const auto [end, error] = std::from_chars(t.data() + j, t.data() + n, number);
        // The sign is tested before the range, so #-99999999999 is reported as no entity number
        // and not as one too large.
        if (j < n && (t[j] == '-' || t[j] == '+'))
          throw RecordError(At(line) + label + " refers to #" + std::string(1, t[j]) +
                            std::string(Keyword(t, j + 1)) + ", which is no entity number");
        if (error == std::errc::result_out_of_range)
          throw RecordError(At(line) + label + " refers to #" + std::string(Keyword(t, j)) +
                            ", too large an entity number");
        if (error != std::errc()) throw RecordError(At(line) + label + ": a \"#\" that names no entity");
        references_.push_back(number);
        i = static_cast<std::size_t>(end - t.data());
        continue;
      }
      if (IsLetter(c) || c == '!') {
        std::size_t j = i + 1;
        while (j < n && IsNameChar(t[j])) ++j;
        // Numbers hold letters too (1.E-3): only a name not just after a digit or '.' can be a type.
        const bool inNumber = i > 0 && (IsDigit(t[i - 1]) || t[i - 1] == '.');
        std::size_t k = j;
        while (k < n && IsSpace(t[k])) ++k;
        if (entity && !inNumber && k < n && t[k] == '(' && depth == (complex ? 1 : 0))
          types_.push_back(t.substr(i, j - i));
        // The whole name is consumed at once. Stepping by one character would find SPLINE_CURVE
        // again inside B_SPLINE_CURVE and record it as a second type.
        i = j;
        continue;
      }
      ++i;
    }
    if (!closed) {
      throw RecordError(At(record.line) + "unexpected end of file in " + label);
    }
    // `i` is already past the ';', so `end - 1` is the offset of the ';' itself, which Members
    // uses to leave it out.
    record.end = static_cast<std::uint32_t>(i);
    record.typeCount = static_cast<std::uint32_t>(types_.size()) - record.firstType;
    record.referenceCount = static_cast<std::uint32_t>(references_.size()) - record.firstReference;

    if (entity) {
      data_.push_back(record);
      continue;
    }
    if (keyword == "ISO-10303-21") continue;
    if (keyword == "HEADER") {
      section = Section::Header;
    } else if (keyword == "DATA") {
      section = Section::Data;
    } else if (keyword == "ENDSEC") {
      // Going back to Before lets another section follow, including a further DATA section, whose
      // records are appended to the same `data_`.
      section = Section::Before;
    } else if (keyword == "END-ISO-10303-21") {
      // This ends the main loop; whatever follows the closing keyword is not looked at.
      section = Section::Done;
    } else if (keyword == "ANCHOR" || keyword == "REFERENCE" || keyword == "SIGNATURE") {
      section = Section::Other;
    } else if (section == Section::Header) {
      // The scan above records types for entities only, so a header record's keyword is added here
      // as its single type, which lets Types and HasType work on it too.
      types_.push_back(keyword);
      record.firstType = static_cast<std::uint32_t>(types_.size()) - 1;
      record.typeCount = 1;
      header_.push_back(record);
    }
  }
  // Only an open HEADER or DATA section is an error. A text that stops after ENDSEC passes, and an
  // empty one gives no records.
  if (section == Section::Header || section == Section::Data)
    throw RecordError(At(line) + "unexpected end of file in the " +
                      (section == Section::Header ? "HEADER" : "DATA") + " section (no ENDSEC)");
}

// Sorts pairs of number and position, so equal numbers end up side by side and one pass finds
// them. The reference check must come after the sort, because Find searches `byNumber_` by halves.
void Records::Index() {
  byNumber_.reserve(data_.size());
  for (std::uint32_t k = 0; k < data_.size(); ++k) byNumber_.emplace_back(data_[k].number, k);
  std::sort(byNumber_.begin(), byNumber_.end());
  for (std::size_t k = 1; k < byNumber_.size(); ++k) {
    if (byNumber_[k].first != byNumber_[k - 1].first) continue;
    // Positions follow the file's order, so the smaller one is the earlier record and the larger
    // one the repeat that the message blames.
    const FileRecord& first = data_[std::min(byNumber_[k - 1].second, byNumber_[k].second)];
    const FileRecord& again = data_[std::max(byNumber_[k - 1].second, byNumber_[k].second)];
    throw RecordError(At(again.line) + "#" + std::to_string(again.number) +
                      " is given again (first on line " + std::to_string(first.line) + ")");
  }
  // Only the first missing target in file order is named, the others are counted with repeats:
  // three give "(and 2 more)". Removal's constructor depends on this check, as it uses the result
  // of IndexOf for each reference without testing for -1.
  const FileRecord* firstUnresolved = nullptr;
  int target = 0;
  std::size_t unresolved = 0;
  for (const FileRecord& record : data_) {
    for (int number : References(record)) {
      if (Find(number)) continue;
      if (!firstUnresolved) firstUnresolved = &record, target = number;
      ++unresolved;
    }
  }
  if (firstUnresolved) {
    std::string message = At(firstUnresolved->line) + "#" + std::to_string(firstUnresolved->number) +
                          " refers to #" + std::to_string(target) + ", which is not in the file";
    if (unresolved > 1) message += " (and " + std::to_string(unresolved - 1) + " more)";
    throw RecordError(message);
  }
}

// The pointer leads into `data_` and is good only as long as this object keeps its records.
const FileRecord* Records::Find(int number) const {
  const long index = IndexOf(number);
  return index < 0 ? nullptr : &data_[static_cast<std::size_t>(index)];
}

// Position 0 is the lowest possible, so the search lands on the pair of `number` if there is one.
// With (5,1) and (9,0), 9 gives position 0, while 7 also lands on (9,0), differs from it and gives
// -1.
long Records::IndexOf(int number) const {
  const auto it =
      std::lower_bound(byNumber_.begin(), byNumber_.end(), std::make_pair(number, std::uint32_t{0}));
  return it == byNumber_.end() || it->first != number ? -1 : static_cast<long>(it->second);
}

// The comparison is exact, case included; for a complex instance one matching part is enough.
bool Records::HasType(const FileRecord& record, std::string_view type) const {
  for (std::string_view own : Types(record))
    if (own == type) return true;
  return false;
}

}  // namespace qelstep::detail
