// The records of an ISO 10303-21 file: each header and data record with its entity number, its type (the
// types of a complex instance), its span of text and the entity numbers it refers to, read in one pass that
// honours strings, binaries and comments. It is also the gate before OpenCASCADE reads a file: it refuses
// what that reader cannot take safely (lists nested deeper than it recurses, one entity number given
// twice, a reference to an entity the file lacks or to a negative number, a record cut short) with the
// line at fault. Export writes a model back from these records; nothing here depends on OpenCASCADE.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qelstep::detail {

// Why a file's records cannot be read; the message begins with the line at fault ("line 12: …").
class RecordError : public std::runtime_error {
 public:
  explicit RecordError(const std::string& message) : std::runtime_error(message) {}
};

struct FileRecord {
  int number = 0;           // the entity number; 0 for a header record
  std::uint32_t begin = 0;  // offset of its first character ('#' or the keyword)
  std::uint32_t end = 0;    // offset just after its ';'
  std::uint32_t body = 0;   // offset just after '=' (of the keyword in a header record)
  std::uint32_t line = 0;   // the line `begin` is on, from 1
  std::uint32_t firstType = 0;
  std::uint32_t typeCount = 0;
  std::uint32_t firstReference = 0;
  std::uint32_t referenceCount = 0;
};

// One parameter of a record, with its span of text.
struct Parameter {
  enum class Kind { Reference, String, List, Typed, Other };
  Kind kind = Kind::Other;
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  int number = 0;                // of a Reference
  std::string_view keyword;      // of a Typed parameter: "LENGTH_MEASURE" in LENGTH_MEASURE(0.5)
  std::vector<Parameter> items;  // of a List, and the parameters of a Typed one
};

// One entity of a record: the record itself, or one part of a complex instance ("(A(…) B(…))").
struct Member {
  std::string_view type;
  std::uint32_t begin = 0;  // of the type's name
  std::uint32_t end = 0;    // after its closing parenthesis
  std::vector<Parameter> parameters;
};

class Records {
 public:
  // Deeper than any real model nests, far less deep than OpenCASCADE's recursive reader can go.
  static constexpr int kMaxDepth = 1000;

  // Splits `text`, which must outlive the object. Throws RecordError.
  explicit Records(std::string_view text);

  std::string_view Text() const { return text_; }
  const std::vector<FileRecord>& Header() const { return header_; }
  const std::vector<FileRecord>& Data() const { return data_; }  // in the file's order

  // The data record numbered `number`, or null.
  const FileRecord* Find(int number) const;
  // Its position in Data(), or -1.
  long IndexOf(int number) const;

  // The record's type names, in the file's order (several for a complex instance).
  std::span<const std::string_view> Types(const FileRecord& record) const {
    return {types_.data() + record.firstType, record.typeCount};
  }
  bool HasType(const FileRecord& record, std::string_view type) const;
  // The entity numbers the record refers to, in the order they are written (with repeats).
  std::span<const int> References(const FileRecord& record) const {
    return {references_.data() + record.firstReference, record.referenceCount};
  }
  std::string_view Span(const FileRecord& record) const {
    return text_.substr(record.begin, record.end - record.begin);
  }

  // The record's entities with their parameters (one for a simple instance).
  std::vector<Member> Members(const FileRecord& record) const;
  // The entity of type `type` within the record, or null when it has none.
  static const Member* MemberOf(const std::vector<Member>& members, std::string_view type);

 private:
  void Split();
  void Index();

  std::string_view text_;
  std::vector<FileRecord> header_;
  std::vector<FileRecord> data_;
  std::vector<std::string_view> types_;
  std::vector<int> references_;
  std::vector<std::pair<int, std::uint32_t>> byNumber_;  // sorted: number -> position in data_
};

}  // namespace qelstep::detail
