// ISO 10303-21 strings and UTF-8: a name written into a STEP file, and read back from it, as the same text.
// In the file a string is ASCII between apostrophes: an apostrophe doubled, a backslash written "\\", and
// every other character outside the printable ASCII range escaped ("\X2\00E9\X0\" for é, "\X4\…\X0\" for
// characters beyond the Basic Multilingual Plane). An apostrophe that a ',' or ')' follows is escaped too
// (\X2\0027\X0\): OpenCASCADE 7.6's reader would take it for the string's end.
#pragma once

#include <string>
#include <string_view>

namespace qelstep::detail {

// The UTF-8 text as a STEP string, its apostrophes included. Bytes that are no UTF-8 become U+FFFD.
std::string EncodeStepString(std::string_view utf8);

// The text of a STEP string (`quoted`, its apostrophes included) in UTF-8: doubled apostrophes and
// backslashes undone, \X\hh, \S\c (ISO 8859-1), \X2\ (UTF-16) and \X4\ (UCS-4) decoded; bytes outside the
// escapes are kept as they are (files written with raw UTF-8 read as written).
std::string DecodeStepString(std::string_view quoted);

}  // namespace qelstep::detail
