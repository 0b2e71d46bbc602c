/*
 * Routes OpenCASCADE's messages and progress to the caller. MessageCapture swaps the default
 * messenger's printers for a collecting one and restores them when destroyed, so nested captures
 * must end in reverse order.
 */
#include "Occt.h"

#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_ProgressScope.hxx>
#include <TCollection_AsciiString.hxx>

namespace qelstep::detail {

namespace {

class CollectingPrinter : public Message_Printer {
 public:
  std::vector<std::string> messages;

 protected:
  void send(const TCollection_AsciiString& text, const Message_Gravity gravity) const override {
    // Trace, info and warning rank below alarm and are dropped.
    if (gravity < Message_Alarm) return;
    std::string line = text.ToCString();
    // Drop the terminal colour codes and the frame of stars OpenCASCADE puts around its errors.
    std::string clean;
    for (std::size_t i = 0; i < line.size(); ++i) {
      // The inner loop stops on the closing 'm', and the outer increment then steps over it.
      if (line[i] == '\x1b') {
        while (i < line.size() && line[i] != 'm') ++i;
        continue;
      }
      clean += line[i];
    }
    const std::size_t first = clean.find_first_not_of("* \n");
    const std::size_t last = clean.find_last_not_of("* \n");
    if (first == std::string::npos) return;
    // The base class declares send const, hence the cast to store the message.
    const_cast<CollectingPrinter*>(this)->messages.push_back(clean.substr(first, last - first + 1));
  }
};

}  // namespace

MessageCapture::MessageCapture() : printer_(new CollectingPrinter) {
  const Handle(Message_Messenger)& messenger = Message::DefaultMessenger();
  // The printers must be copied before the list is cleared.
  saved_ = messenger->Printers();
  messenger->ChangePrinters().Clear();
  messenger->AddPrinter(printer_);
}

MessageCapture::~MessageCapture() {
  const Handle(Message_Messenger)& messenger = Message::DefaultMessenger();
  messenger->ChangePrinters() = saved_;
}

const std::vector<std::string>& MessageCapture::Messages() const {
  return static_cast<const CollectingPrinter*>(printer_.get())->messages;
}

void ProgressForward::Show(const Message_ProgressScope&, const Standard_Boolean) {
  // With the range 0.2 to 0.6, a position of 0.5 reports 0.4. An empty callback is skipped.
  if (progress_) progress_(from_ + (to_ - from_) * GetPosition());
}

}  // namespace qelstep::detail
