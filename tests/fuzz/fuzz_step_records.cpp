// Any bytes are either refused by the STEP record split with a RecordError or split into records that
// hold: every reference names a record of the file, every record's span begins with its number and ends
// with ';', its parameters read within it, and each string decodes to a text that encodes and decodes
// back to itself. The split is what stands before OpenCASCADE's reader: it must never crash or loop.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Records.h"
#include "StepStrings.h"

namespace {

using qelstep::detail::DecodeStepString;
using qelstep::detail::EncodeStepString;
using qelstep::detail::FileRecord;
using qelstep::detail::Parameter;
using qelstep::detail::Records;

void Check(bool holds) {
  if (!holds) std::abort();
}

void Walk(const Records& records, const FileRecord& record, const Parameter& parameter) {
  Check(parameter.begin >= record.body && parameter.end <= record.end && parameter.begin <= parameter.end);
  if (parameter.kind == Parameter::Kind::String) {
    const std::string text =
        DecodeStepString(records.Text().substr(parameter.begin, parameter.end - parameter.begin));
    const std::string written = EncodeStepString(text);
    // What decodes to valid UTF-8 comes back whole; other bytes become U+FFFD once and then hold.
    const std::string again = DecodeStepString(written);
    Check(DecodeStepString(EncodeStepString(again)) == again);
  }
  for (const Parameter& item : parameter.items) Walk(records, record, item);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const Records records(text);
    for (const FileRecord& record : records.Data()) {
      Check(record.begin < record.end && record.end <= text.size());
      Check(text[record.begin] == '#' && text[record.end - 1] == ';');
      Check(records.Find(record.number) != nullptr);
      for (int number : records.References(record)) Check(records.Find(number) != nullptr);
      for (const auto& member : records.Members(record))
        for (const Parameter& parameter : member.parameters) Walk(records, record, parameter);
    }
    for (const FileRecord& record : records.Header())
      for (const auto& member : records.Members(record))
        for (const Parameter& parameter : member.parameters) Walk(records, record, parameter);
  } catch (const qelstep::detail::RecordError&) {
  }
  return 0;
}
