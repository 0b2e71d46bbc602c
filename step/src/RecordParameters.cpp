// The parameters of one record of a STEP file (see Records.h): read on demand, with their spans, by a
// recursive reader the record's split has bounded.
#include <charconv>

#include "Records.h"

namespace qelstep::detail {

namespace {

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

// A recursive reader of one record's parameters. The record passed the split, so its parentheses balance
// and nest at most kMaxDepth deep; it stops at the record's end whatever else it meets.
class ParameterReader {
 public:
  ParameterReader(std::string_view text, std::size_t from, std::size_t to) : t_(text), i_(from), end_(to) {}

  std::vector<Member> Members() {
    std::vector<Member> members;
    Blanks();
    if (i_ < end_ && t_[i_] == '(') {
      ++i_;
      for (;;) {
        Blanks();
        if (i_ >= end_ || t_[i_] == ')') break;
        const std::size_t before = i_;
        members.push_back(OneMember());
        if (i_ == before) ++i_;
      }
    } else {
      members.push_back(OneMember());
    }
    return members;
  }

 private:
  void Blanks() {
    while (i_ < end_) {
      if (IsSpace(t_[i_])) {
        ++i_;
      } else if (t_[i_] == '/' && i_ + 1 < end_ && t_[i_ + 1] == '*') {
        const std::size_t close = t_.find("*/", i_ + 2);
        i_ = close == std::string_view::npos || close + 2 > end_ ? end_ : close + 2;
      } else {
        break;
      }
    }
  }

  std::string_view Name() {
    const std::size_t from = i_;
    if (i_ < end_ && (IsLetter(t_[i_]) || t_[i_] == '!')) ++i_;
    while (i_ < end_ && IsNameChar(t_[i_])) ++i_;
    return t_.substr(from, i_ - from);
  }

  Member OneMember() {
    Member member;
    member.begin = static_cast<std::uint32_t>(i_);
    member.type = Name();
    Blanks();
    if (i_ < end_ && t_[i_] == '(') {
      ++i_;
      member.parameters = List();
    }
    member.end = static_cast<std::uint32_t>(i_);
    return member;
  }

  // The parameters up to the ')' that closes the list (consumed).
  std::vector<Parameter> List() {
    std::vector<Parameter> items;
    for (;;) {
      Blanks();
      if (i_ >= end_) break;
      if (t_[i_] == ')') {
        ++i_;
        break;
      }
      if (t_[i_] == ',') {
        ++i_;
        continue;
      }
      const std::size_t before = i_;
      items.push_back(One());
      if (i_ == before) ++i_;
    }
    return items;
  }

  Parameter One() {
    Parameter p;
    p.begin = static_cast<std::uint32_t>(i_);
    const char c = t_[i_];
    if (c == '\'') {
      p.kind = Parameter::Kind::String;
      ++i_;
      while (i_ < end_) {
        if (t_[i_] == '\'') {
          if (i_ + 1 < end_ && t_[i_ + 1] == '\'') {
            i_ += 2;
            continue;
          }
          ++i_;
          break;
        }
        ++i_;
      }
    } else if (c == '#' && i_ + 1 < end_ && IsDigit(t_[i_ + 1])) {
      p.kind = Parameter::Kind::Reference;
      const auto [end, error] = std::from_chars(t_.data() + i_ + 1, t_.data() + end_, p.number);
      i_ = static_cast<std::size_t>(end - t_.data());
      (void)error;
    } else if (c == '(') {
      p.kind = Parameter::Kind::List;
      ++i_;
      p.items = List();
    } else if (IsLetter(c) || c == '!') {
      const std::string_view name = Name();
      const std::size_t after = i_;
      Blanks();
      if (i_ < end_ && t_[i_] == '(') {
        p.kind = Parameter::Kind::Typed;
        p.keyword = name;
        ++i_;
        p.items = List();
      } else {
        i_ = after;
      }
    } else {
      // A number, an enumeration, $, *, a binary: up to the next ',' or ')'.
      while (i_ < end_ && t_[i_] != ',' && t_[i_] != ')') {
        if (t_[i_] == '"') {
          const std::size_t close = t_.find('"', i_ + 1);
          i_ = close == std::string_view::npos || close >= end_ ? end_ : close + 1;
          continue;
        }
        ++i_;
      }
      std::size_t last = i_;
      while (last > p.begin && IsSpace(t_[last - 1])) --last;
      p.end = static_cast<std::uint32_t>(last);
      return p;
    }
    p.end = static_cast<std::uint32_t>(i_);
    return p;
  }

  std::string_view t_;
  std::size_t i_;
  std::size_t end_;
};

}  // namespace

std::vector<Member> Records::Members(const FileRecord& record) const {
  // The body without its ';'.
  return ParameterReader(text_, record.body, record.end - 1).Members();
}

const Member* Records::MemberOf(const std::vector<Member>& members, std::string_view type) {
  for (const Member& member : members)
    if (member.type == type) return &member;
  return nullptr;
}

}  // namespace qelstep::detail
