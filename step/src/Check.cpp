// OpenCASCADE's checker on a STEP file (see Check.h).
#include "Check.h"

#include <Interface_Check.hxx>
#include <Interface_CheckIterator.hxx>
#include <STEPControl_Reader.hxx>
#include <StepData_StepModel.hxx>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>

#include "Occt.h"
#include "Records.h"

namespace qelstep::detail {

namespace {

// "Parameter n0.10 (items) : Entity has illegal type" -> "Parameter (items) : Entity has illegal type".
std::string WithoutPositions(std::string message) {
  // In "Parameter n0.10 (items)" the scan starts after the 11 characters of "Parameter n" and
  // stops at the blank after "0.10", so " n0.10" goes and the blank before "(items)" stays. The
  // search then goes on, as one message can hold several positions.
  for (std::size_t at = message.find("Parameter n"); at != std::string::npos;
       at = message.find("Parameter n", at + 1)) {
    std::size_t end = at + 11;
    while (end < message.size() &&
           (std::isdigit(static_cast<unsigned char>(message[end])) || message[end] == '.'))
      ++end;
    message.erase(at + 9, end - at - 9);
  }
  return message;
}

}  // namespace

std::vector<std::string> CheckFailures(const Handle(XSControl_WorkSession) & session) {
  std::vector<std::string> failures;
  const Handle(Interface_InterfaceModel) model = session->Model();
  Interface_CheckIterator checks = session->ModelCheckList(true);
  for (checks.Start(); checks.More(); checks.Next()) {
    const Handle(Interface_Check)& check = checks.Value();
    const Handle(Standard_Transient) entity = check->Entity();
    const Handle(StepData_StepModel) step = Handle(StepData_StepModel)::DownCast(model);
    // 0 marks a failure tied to no entity of the file; CheckFailuresOfRecords lets that number
    // through its filter.
    const int number = entity.IsNull() || step.IsNull() ? 0 : step->IdentLabel(entity);
    for (int i = 1; i <= check->NbFails(); ++i)
      failures.push_back("#" + std::to_string(number) + ": " + WithoutPositions(check->CFail(i)));
  }
  // NewFailures runs set_difference on two such lists, which needs both in plain string order;
  // that order puts "#10" before "#9".
  std::sort(failures.begin(), failures.end());
  return failures;
}

std::vector<std::string> CheckFailuresOfText(const std::string& text, const std::string& what) {
  MessageCapture capture;
  return Guarded(what, [&] {
    STEPControl_Reader reader;
    std::istringstream stream(text);
    if (reader.ReadStream(what.c_str(), stream) != IFSelect_RetDone)
      throw StepError(Failure::Corrupt, what + ": OpenCASCADE cannot read it");
    return CheckFailures(reader.WS());
  });
}

std::vector<std::string> CheckFailuresOfRecords(const Records& records, const std::set<int>& numbers,
                                                const std::string& what) {
  // Adds one level of references only. With numbers {20}, #20 referring to #5 and #5 to #3, the
  // text holds #5 and #20; #5 then points at nothing, and the filter below discards what the
  // checker says of it.
  std::set<int> read(numbers);
  for (int number : numbers)
    if (const FileRecord* record = records.Find(number))
      for (int reference : records.References(*record)) read.insert(reference);
  std::string text = "ISO-10303-21;\nHEADER;\n";
  for (const FileRecord& record : records.Header()) text.append(records.Span(record)).append("\n");
  text += "ENDSEC;\nDATA;\n";
  for (const FileRecord& record : records.Data())
    if (read.count(record.number)) text.append(records.Span(record)).append("\n");
  text += "ENDSEC;\nEND-ISO-10303-21;\n";
  std::vector<std::string> failures;
  for (std::string& failure : CheckFailuresOfText(text, what)) {
    int number = 0;
    // Each failure starts with "#N:", so parsing begins after the "#" and stops at the colon.
    std::from_chars(failure.data() + 1, failure.data() + failure.size(), number);
    if (number == 0 || numbers.count(number)) failures.push_back(std::move(failure));
  }
  return failures;
}

// Repeats count: a failure listed once in the original and twice in the written list comes out
// once. Failures only the original has are ignored.
std::string NewFailures(const std::vector<std::string>& original, const std::vector<std::string>& written) {
  std::vector<std::string> added;
  std::set_difference(written.begin(), written.end(), original.begin(), original.end(),
                      std::back_inserter(added));
  std::string text;
  for (const std::string& failure : added) text += failure + "\n";
  return text;
}

}  // namespace qelstep::detail

namespace qelstep {

std::vector<std::string> CheckFailures(const std::string& path) {
  const std::string text = [&] {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw StepError(Failure::Unreadable, path + ": cannot open it");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }();
  // The split is built only for the error it may throw, then discarded; it must come before
  // CheckFailuresOfText, which expects text that passed it.
  try {
    detail::Records records(text);
  } catch (const detail::RecordError& error) {
    throw StepError(Failure::Corrupt, path + ": " + error.what());
  }
  return detail::CheckFailuresOfText(text, path);
}

}  // namespace qelstep
