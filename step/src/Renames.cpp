// Where a renamed item's text is written, and the FILE_DESCRIPTION entries that list the renamed items
// (see Renames.h).
#include "Renames.h"

#include <charconv>

#include "Families.h"
#include "StepStrings.h"

namespace qelstep::detail {

namespace {

// Maps renamed items to spans of the file's text and back. FindNameSlot picks the parameter that
// holds an item's name according to its family, and RenamedName decodes that span for a root that
// RenamedRoots read from the header. DescribeRenamed goes the other way and turns a set of roots
// into new header text. Spans are offsets into records.Text(), and nothing here changes the text:
// the edits are handed back to the caller.
constexpr std::string_view kRenamedEntry = "qelhost renamed";
// FILE_DESCRIPTION's entries are STRING(256).
constexpr std::size_t kEntryLength = 256;

// An unset '$' counts as a place for text, so an item without a name still gets a slot. Another
// kind of parameter, such as a reference or a list, is turned down.
bool HoldsText(const Parameter& parameter, std::string_view text) {
  if (parameter.kind == Parameter::Kind::String) return true;
  return parameter.kind == Parameter::Kind::Other &&
         text.substr(parameter.begin, parameter.end - parameter.begin) == "$";
}

// Parameter `index` of the record's entity that declares it: the record itself when simple, else the part
// of the complex instance named `declaredBy` (the first of them present).
std::optional<NameSlot> SlotAt(const Records& records, const FileRecord& record, std::size_t index,
                               std::initializer_list<std::string_view> declaredBy) {
  // A simple record has one member and is taken whatever its type; `declaredBy` matters only for a
  // complex instance. There the index counts within the chosen part's own parameters.
  const std::vector<Member> members = records.Members(record);
  const Member* member = members.size() == 1 ? &members.front() : nullptr;
  for (std::string_view type : declaredBy) {
    if (member) break;
    member = Records::MemberOf(members, type);
  }
  // A part that is absent, or has too few parameters, gives no slot rather than a read past the
  // end.
  if (!member || member->parameters.size() <= index) return std::nullopt;
  const Parameter& parameter = member->parameters[index];
  if (!HoldsText(parameter, records.Text())) return std::nullopt;
  return NameSlot{record.number, parameter.begin, parameter.end};
}

// The name is parameter 0 in each of these parts, so one index serves for all of them.
std::optional<NameSlot> NameOf(const Records& records, const FileRecord& record) {
  return SlotAt(records, record, 0,
                {"GEOMETRIC_TOLERANCE", "SHAPE_ASPECT", "REPRESENTATION", "REPRESENTATION_ITEM"});
}

// A dimensional size: the name of the shape_dimension_representation that a
// dimensional_characteristic_representation gives it, else that of the shape aspect only it applies to.
std::optional<NameSlot> SizeSlot(const Records& records, const FileRecord& size) {
  // This scans the whole data section, because the link runs from the characteristic
  // representation to the size and not back. The first match whose representation can be found
  // decides, even when that representation has no usable name: the shape aspect is then not tried.
  for (const FileRecord& record : records.Data()) {
    if (!IsCharacteristicRepresentation(records.Types(record))) continue;
    const std::vector<Member> members = records.Members(record);
    if (members.size() != 1 || members[0].parameters.size() < 2) continue;
    const Parameter& dimension = members[0].parameters[0];
    const Parameter& representation = members[0].parameters[1];
    if (dimension.kind != Parameter::Kind::Reference || dimension.number != size.number ||
        representation.kind != Parameter::Kind::Reference)
      continue;
    if (const FileRecord* value = records.Find(representation.number)) return NameOf(records, *value);
  }
  const std::vector<Member> members = records.Members(size);
  const Member* own = members.size() == 1 ? &members.front() : Records::MemberOf(members, "DIMENSIONAL_SIZE");
  // The size's first parameter refers to the shape aspect it applies to.
  if (!own || own->parameters.empty() || own->parameters[0].kind != Parameter::Kind::Reference)
    return std::nullopt;
  const FileRecord* aspect = records.Find(own->parameters[0].number);
  if (!aspect) return std::nullopt;
  // The aspect's name can stand for the size only while no other semantic record refers to the
  // aspect; otherwise one text would name two items. The size itself is skipped because it refers
  // to the aspect too.
  for (const FileRecord& record : records.Data()) {
    if (record.number == size.number || !IsSemantic(records.Types(record))) continue;
    for (int number : records.References(record))
      if (number == aspect->number) return std::nullopt;
  }
  return NameOf(records, *aspect);
}

}  // namespace

std::optional<NameSlot> FindNameSlot(const Records& records, int root) {
  const FileRecord* record = records.Find(root);
  if (!record) return std::nullopt;
  const Types types = records.Types(*record);
  if (IsDimensionalSize(types)) return SizeSlot(records, *record);
  // shape_aspect_relationship(name, description, relating, related): the name is the kind.
  if (IsDimensionalLocation(types)) return SlotAt(records, *record, 1, {"SHAPE_ASPECT_RELATIONSHIP"});
  return NameOf(records, *record);
}

// The '$' has to be tested on the raw text. A string holding a dollar sign is written '$' with its
// apostrophes, so it is not mistaken for an unset name.
std::string SlotText(const Records& records, const NameSlot& slot) {
  const std::string_view text = records.Text().substr(slot.begin, slot.end - slot.begin);
  return text == "$" ? std::string() : DecodeStepString(text);
}

std::optional<std::string> RenamedName(const Records& records, const std::set<int>& renamed, int root) {
  // Root 0 stands for no root. An unset name of a renamed item comes back as an empty string,
  // which differs from the nullopt of an item that is not listed.
  if (root == 0 || !renamed.count(root)) return std::nullopt;
  const std::optional<NameSlot> slot = FindNameSlot(records, root);
  if (!slot) return std::nullopt;
  return SlotText(records, *slot);
}

namespace {

const FileRecord* FileDescription(const Records& records) {
  for (const FileRecord& record : records.Header())
    if (records.HasType(record, "FILE_DESCRIPTION")) return &record;
  return nullptr;
}

}  // namespace

std::set<int> RenamedRoots(const Records& records) {
  std::set<int> roots;
  const FileRecord* description = FileDescription(records);
  if (!description) return roots;
  const std::vector<Member> members = records.Members(*description);
  if (members.size() != 1 || members[0].parameters.empty() ||
      members[0].parameters[0].kind != Parameter::Kind::List)
    return roots;
  for (const Parameter& entry : members[0].parameters[0].items) {
    if (entry.kind != Parameter::Kind::String) continue;
    const std::string text = DecodeStepString(records.Text().substr(entry.begin, entry.end - entry.begin));
    // The entry is decoded before the prefix is compared, so its apostrophes do not count.
    if (!text.starts_with(kRenamedEntry)) continue;
    // "qelhost renamed #21 #57" gives 21 and 57. A '#' with no number after it, or with one too
    // large for an int, is passed over, and the search goes on at the next '#'.
    for (std::size_t i = text.find('#'); i != std::string::npos; i = text.find('#', i + 1)) {
      int number = 0;
      if (std::from_chars(text.data() + i + 1, text.data() + text.size(), number).ec == std::errc())
        roots.insert(number);
    }
  }
  return roots;
}

std::optional<HeaderEdit> DescribeRenamed(const Records& records, const std::set<int>& renamed) {
  const FileRecord* description = FileDescription(records);
  if (!description) return std::nullopt;
  const std::vector<Member> members = records.Members(*description);
  // Both parameters are needed here, since the second is copied into the new record; reading the
  // roots needs only the first.
  if (members.size() != 1 || members[0].parameters.size() != 2 ||
      members[0].parameters[0].kind != Parameter::Kind::List)
    return std::nullopt;
  const std::string_view text = records.Text();
  std::vector<std::string> entries;
  for (const Parameter& entry : members[0].parameters[0].items) {
    const std::string_view raw = text.substr(entry.begin, entry.end - entry.begin);
    // Old renamed entries are dropped, so repeated exports do not pile them up. The others are
    // copied as raw text, which keeps their escapes exactly as written.
    if (entry.kind == Parameter::Kind::String && DecodeStepString(raw).starts_with(kRenamedEntry)) continue;
    entries.emplace_back(raw);
  }
  std::string entry;
  for (int number : renamed) {
    const std::string token = " #" + std::to_string(number);
    // The length is counted without the apostrophes. The prefix has 15 characters and " #21" has
    // 4, so 60 such numbers make 255; the next would make 259 and starts a new entry with its own
    // prefix.
    if (!entry.empty() && entry.size() + token.size() > kEntryLength) {
      entries.push_back("'" + entry + "'");
      entry.clear();
    }
    if (entry.empty()) entry = kRenamedEntry;
    entry += token;
  }
  // The entry holds only the prefix, blanks, '#' and numbers, so it needs no escaping. With
  // nothing renamed it is empty and no entry is added.
  if (!entry.empty()) entries.push_back("'" + entry + "'");
  // A description is a list of at least one string.
  if (entries.empty()) entries.emplace_back("''");
  const Parameter& level = members[0].parameters[1];
  std::string rewritten = "FILE_DESCRIPTION((";
  for (std::size_t i = 0; i < entries.size(); ++i) rewritten += (i ? "," : "") + entries[i];
  rewritten += "),";
  rewritten += text.substr(level.begin, level.end - level.begin);
  rewritten += ");";
  // The span is the old record's own, to be replaced as a whole by the new text.
  return HeaderEdit{description->begin, description->end, rewritten};
}

}  // namespace qelstep::detail
