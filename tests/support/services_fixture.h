// Shared fixture and helpers of the connection-service and highlight tests: a model that is given back
// before the accounting check, journal lines without serial numbers, and the assertion reports by kind.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "QELCollections.h"
#include "QELConnection.h"
#include "QELModelTest.h"
#include "QELPathElement.h"
#include "qelhost/Model.h"
#include "qelhost/Testing.h"

namespace services_test {

class ServicesTest : public qelhost::testing::QELModelTest {
 protected:
  QELBaseUnknown* Annotation(const std::string& id) { return M().AnnotationObject(id); }
  QELIMCXConnection* ConnectionOf(const std::string& id) { return M().ConnectionObject(id); }
  QELIMSXBase* ElementOf(const std::string& id) { return M().Get<qelhost::model::Element>(id); }
};

// Journal lines "Operation(arguments)" of the operations that start with one of the prefixes (a prefix
// ending in "(" names one operation exactly); unlabelled objects ("ns::Class@12") read as their class
// name ("Class"), so that lines do not depend on the order objects were made in.
inline std::vector<std::string> Calls(const std::vector<std::string>& prefixes) {
  static const std::regex serial("(?:[A-Za-z_][A-Za-z0-9_]*::)*([A-Za-z_][A-Za-z0-9_]*)@[0-9]+");
  std::vector<std::string> lines;
  for (const qelhost::JournalEntry& entry : qelhost::Journal()) {
    bool kept = false;
    for (const std::string& prefix : prefixes) {
      if (!prefix.empty() && prefix.back() == '(') {
        kept = kept || entry.operation + "(" == prefix;
      } else {
        kept = kept || entry.operation.rfind(prefix, 0) == 0;
      }
    }
    if (kept)
      lines.push_back(std::regex_replace(entry.operation + "(" + entry.arguments + ")", serial, "$1"));
  }
  return lines;
}

// The last argument of every journaled call of `operation` (e.g. the positions read).
inline std::vector<std::string> LastArguments(const std::string& operation) {
  std::vector<std::string> arguments;
  for (const qelhost::JournalEntry& entry : qelhost::Journal()) {
    if (entry.operation != operation) continue;
    std::size_t comma = entry.arguments.rfind(", ");
    arguments.push_back(comma == std::string::npos ? entry.arguments : entry.arguments.substr(comma + 2));
  }
  return arguments;
}

// The assertion reports written so far, each as "<kind> in <file name>", kinds "null pointer",
// "null handler" and "false condition"; anything else that starts like a report reads "malformed".
inline std::vector<std::string> Reports() {
  static const std::regex report(
      R"(>> ASSERTION FAILED (ON POINTER |BOOL IS FALSE): (NULL handler|) \[File: (?:.*/)?([^/:]+): *[0-9]+\]\.<<\n)");
  std::vector<std::string> reports;
  for (const qelhost::LogEntry& entry : qelhost::DiagnosticLog()) {
    if (entry.text.rfind(">> ASSERTION FAILED ", 0) != 0) continue;
    std::smatch match;
    if (!std::regex_match(entry.text, match, report)) {
      reports.push_back("malformed: " + entry.text);
      continue;
    }
    std::string kind = match[1] == "BOOL IS FALSE"  ? "false condition"
                       : match[2] == "NULL handler" ? "null handler"
                                                    : "null pointer";
    reports.push_back(kind + " in " + match[3].str());
  }
  return reports;
}

inline const char* const kServices = "QELTPSMCXCmdServices.cpp";
inline const char* const kHighlight = "QELTPSMCXEditionHighLight.cpp";
inline std::string NullPointerIn(const char* file) {
  return std::string("null pointer in ") + file;
}
inline std::string NullHandlerIn(const char* file) {
  return std::string("null handler in ") + file;
}

// The labels of the listed elements; gives back the reference each entry carries and empties the list.
inline std::vector<std::string> TakeLabels(QELListPtrQELIMSXBase& elements) {
  std::vector<std::string> labels;
  for (int position = 1; position <= elements.Size(); ++position) {
    QELIMSXBase* element = elements.At(position);
    labels.push_back(element ? qelhost::Label(element) : "null");
    if (element) element->Release();
  }
  elements.RemoveAll(QELCollec::ReleaseUnusedMemory);
  return labels;
}

// The text of a path made by the model (a new reference, given back here).
inline std::string TakePathText(QELPathElement* path) {
  std::string text = qelhost::Model::PathText(path);
  if (path) path->Release();
  return text;
}

}  // namespace services_test
