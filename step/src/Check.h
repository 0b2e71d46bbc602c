// OpenCASCADE's checker on a STEP file: the failures the check list of its STEP reader holds, by entity,
// so that a written file can be compared with the one it was made from.
#pragma once

#include <XSControl_WorkSession.hxx>

#include <set>
#include <string>
#include <vector>

#include "Records.h"

namespace qelstep::detail {

// "#N: message" per failure of the session's model, N the file's entity number (0 for the file itself),
// sorted. The positions within a parameter are left out of the message ("Parameter n0.10 (items)" reads
// "Parameter (items)"): a list that lost a member moves the failures of the members after it.
std::vector<std::string> CheckFailures(const Handle(XSControl_WorkSession) & session);

// The same for STEP text, parsed (not transferred) by OpenCASCADE; `what` names it in errors. The text
// must have passed the record split. Throws StepError.
std::vector<std::string> CheckFailuresOfText(const std::string& text, const std::string& what);

// The failures of the records numbered `numbers` (and of the file itself, "#0"), the records read by
// OpenCASCADE in a file of their own with the header and the records they refer to: what an edit of those
// records can change of the checker's verdict, at the cost of reading them alone. Throws StepError.
std::vector<std::string> CheckFailuresOfRecords(const Records& records, const std::set<int>& numbers,
                                                const std::string& what);

// What `written` fails that `original` does not (both sorted), one a line; "" when nothing.
std::string NewFailures(const std::vector<std::string>& original, const std::vector<std::string>& written);

}  // namespace qelstep::detail
