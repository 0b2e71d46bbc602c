// What every use of OpenCASCADE here needs: its messages caught instead of printed, its progress
// forwarded, and its exceptions turned into StepError at the library's edge.
#pragma once

#include <Message_Gravity.hxx>
#include <Message_Printer.hxx>
#include <Message_ProgressIndicator.hxx>
#include <NCollection_Sequence.hxx>
#include <Standard_Failure.hxx>

#include <string>
#include <vector>

#include "qelstep/Step.h"

namespace qelstep::detail {

// While it lives, OpenCASCADE's messages go into `Messages()` instead of standard output.
class MessageCapture {
 public:
  MessageCapture();
  ~MessageCapture();
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  // The failures and alarms OpenCASCADE reported, without its colour codes.
  const std::vector<std::string>& Messages() const;

 private:
  Handle(Message_Printer) printer_;
  NCollection_Sequence<Handle(Message_Printer)> saved_;
};

// Forwards OpenCASCADE's progress to a Progress, mapped into [from, to].
class ProgressForward : public Message_ProgressIndicator {
 public:
  ProgressForward(const Progress& progress, double from, double to)
      : progress_(progress), from_(from), to_(to) {}

 protected:
  void Show(const Message_ProgressScope& scope, const Standard_Boolean force) override;

 private:
  const Progress& progress_;
  double from_;
  double to_;
};

// Runs `work`, turning OpenCASCADE's exceptions into StepError(Corrupt) with `what` before the message.
template <typename Work>
auto Guarded(const std::string& what, Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const StepError&) {
    throw;
  } catch (const Standard_Failure& failure) {
    const char* message = failure.GetMessageString();
    throw StepError(Failure::Corrupt, what + ": OpenCASCADE failed (" + failure.DynamicType()->Name() +
                                          (message && *message ? std::string(": ") + message : "") + ")");
  } catch (const std::exception& error) {
    throw StepError(Failure::Corrupt, what + ": " + error.what());
  }
}

}  // namespace qelstep::detail
