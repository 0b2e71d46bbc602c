// Journal entries of the dialog engine: argument texts are built only while the journal records.
#pragma once

#include <string>
#include <string_view>

#include "QELBaseUnknown.h"
#include "qelhost/Testing.h"

namespace qelengine {

template <class MakeArguments>
void Note(std::string_view operation, MakeArguments makeArguments) {
  qelhost::HostNote(operation, qelhost::JournalOn() ? std::string(makeArguments()) : std::string());
}

// True when an injected fault makes this call fail.
template <class MakeArguments>
bool Call(std::string_view operation, MakeArguments makeArguments) {
  return qelhost::HostCall(operation, qelhost::JournalOn() ? std::string(makeArguments()) : std::string());
}

// While the engine arms the agents of a state it enters, their InitializeAcquisition is journalled as the
// engine's ("QELStateCommand::ArmAgent"), so that the journal's InitializeAcquisition entries are the
// calls the module made.
inline int& HostArmingDepth() {
  static int depth = 0;
  return depth;
}

class HostArming {
 public:
  HostArming() { ++HostArmingDepth(); }
  ~HostArming() { --HostArmingDepth(); }
  HostArming(const HostArming&) = delete;
  HostArming& operator=(const HostArming&) = delete;
};

inline std::string Name(const QELBaseUnknown* object) {
  return object ? qelhost::Label(object) : "null";
}

inline std::string Text(const char* text) {
  return std::string("\"") + (text ? text : "") + "\"";
}

}  // namespace qelengine
