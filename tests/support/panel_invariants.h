// The row model of the edition panel, checked against what its list shows.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "QELETPSMCXEditionPanel.h"

namespace panel {

struct RowRules {
  // An annotation line whose name cell was left empty (an empty name or an edit to empty) is allowed.
  bool allowUnnamedAnnotations = false;
};

// True when the list and the pointer lists agree: one line per entry of both lists, every line either an
// annotation line or a geometry line, the name cell filled exactly on annotation lines, the list starting
// with an annotation line, and empty texts in columns 0 and 1.
inline ::testing::AssertionResult RowModelHolds(QELETPSMCXEditionPanel& panel, RowRules rules = {}) {
  QELDlgMultiList* list = panel.GetTPSList();
  if (!list) return ::testing::AssertionFailure() << "the panel has no list";
  const QELRawCollPV& lineTPS = panel.GetLineTPS();
  const QELListPtrQELIMSXBase& lineMSX = panel.GetLineMSX();
  const int lineCount = list->GetLineCount();
  if (lineCount != lineTPS.Size() || lineCount != lineMSX.Size())
    return ::testing::AssertionFailure() << "the list has " << lineCount << " lines, lineTPS "
                                         << lineTPS.Size() << " entries, lineMSX " << lineMSX.Size();

  for (int line = 0; line < lineCount; ++line) {
    const bool annotation = lineTPS[line + 1] != nullptr;
    const bool element = lineMSX.At(line + 1) != nullptr;
    if (annotation == element)
      return ::testing::AssertionFailure() << "line " << line << " holds "
                                           << (annotation ? "both an annotation and an element" : "nothing");
    if (line == 0 && !annotation)
      return ::testing::AssertionFailure() << "the list starts with a geometry line";

    QELUnicodeString cells[3];
    for (int column = 0; column < 3; ++column) {
      if (FAILED(list->GetColumnItem(column, cells[column], line)))
        return ::testing::AssertionFailure() << "cell (" << line << ", " << column << ") cannot be read";
    }
    if (cells[0].GetLengthInChar() != 0 || cells[1].GetLengthInChar() != 0)
      return ::testing::AssertionFailure() << "line " << line << " shows text in column 0 or 1";
    const bool named = cells[2].GetLengthInChar() != 0;
    if (element && named)
      return ::testing::AssertionFailure()
             << "geometry line " << line << " shows a name \"" << cells[2].ConvertToChar() << "\"";
    if (annotation && !named && !rules.allowUnnamedAnnotations)
      return ::testing::AssertionFailure() << "annotation line " << line << " shows no name";

    QELString icon;
    list->GetColumnIcon(1, icon, line);
    if (element && icon.GetLengthInByte() != 0)
      return ::testing::AssertionFailure()
             << "geometry line " << line << " shows a type icon " << icon.CastToCharPtr();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace panel
