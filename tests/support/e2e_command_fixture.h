// Runs the host's connection command on a model, as a person would: open it on a connection, read the TPS
// page, use its contextual menu, pick in the 3D view, and end with OK or Cancel.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QELDialog.h"
#include "QELDialogEngine.h"
#include "QELHostTest.h"
#include "QELPathElement.h"
#include "QELScopedEnvironment.h"
#include "qelhost/ConnectionCommand.h"
#include "qelhost/DialogDriver.h"
#include "qelhost/Host.h"
#include "qelhost/Model.h"
#include "qelhost/Testing.h"

namespace e2e {

inline constexpr const char* kGenerateVariable = "TPSMCXEditionPanelGenerate";
inline constexpr const char* kMainState = "TPSMCXEditionMainState";
inline constexpr const char* kGenerateState = "TPSMCXEditionGenerateState";

using ScopedVariable = qelhost::testing::ScopedEnvironment;

class CommandTest : public qelhost::testing::QELHostTest {
 public:
  void SetUp() override {
    QELHostTest::SetUp();
    model = std::make_unique<qelhost::Model>();
  }
  void TearDown() override {
    ReleaseCommand();
    model.reset();
    QELHostTest::TearDown();
  }

  // Opens the connection command on `connectionId`; `moduleName` empty when the module is linked in.
  bool Start(const std::string& connectionId, const std::string& moduleName = "QELDfcMCXCmd") {
    ReleaseCommand();
    command = ::new qelhost::ConnectionCommand(model->Editor());
    qelhost::ConnectionCommand::Options options;
    options.moduleName = moduleName;
    options.implementation = "QELETPSMCXEditionDlg";
    std::string error;
    const bool started = command->Start(model->ConnectionObject(connectionId), options, &error);
    EXPECT_TRUE(started) << error;
    return started;
  }

  void ReleaseCommand() {
    if (command) command->Release();
    command = nullptr;
  }

  QELDlgMultiList* List() const {
    if (!command || !command->GetWindow()) return nullptr;
    return dynamic_cast<QELDlgMultiList*>(qelhost::FindDialog(command->GetWindow(), "TPSList"));
  }

  std::string Text(int column, int line) const {
    QELUnicodeString text;
    List()->GetColumnItem(column, text, line);
    return text.Utf8();
  }
  std::string Icon(int column, int line) const {
    QELString icon;
    List()->GetColumnIcon(column, icon, line);
    return icon.CastToCharPtr();
  }

  // One text per list line: "type icon|name|link icon|link text".
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    QELDlgMultiList* list = List();
    if (!list) return rows;
    for (int line = 0; line < list->GetLineCount(); ++line)
      rows.push_back(Icon(1, line) + "|" + Text(2, line) + "|" + Icon(3, line) + "|" + Text(3, line));
    return rows;
  }

  // The line whose name cell reads `name`, or -1.
  int LineOf(const std::string& name) const {
    QELDlgMultiList* list = List();
    for (int line = 0; list && line < list->GetLineCount(); ++line)
      if (Text(2, line) == name) return line;
    return -1;
  }

  std::vector<std::string> MenuItemNames() const {
    std::vector<std::string> names;
    for (const qelhost::MenuItem& item : qelhost::MenuItems(List())) names.push_back(item.name);
    return names;
  }

  // Opens the contextual menu on the line named `name` and takes `item`.
  void UseMenu(const std::string& name, const char* item) {
    const int line = LineOf(name);
    ASSERT_GE(line, 0) << name;
    ASSERT_TRUE(qelhost::OpenContextualMenu(List(), line));
    ASSERT_TRUE(qelhost::ClickMenuItem(List(), item)) << item;
  }
  void Remove(const std::string& name) { UseMenu(name, "TPSMCXEditionRemove"); }
  void Generate(const std::string& name) { UseMenu(name, "TPSMCXEditionGenerate"); }

  // Offers a pick of the part (or geometry) `leafId` to the command.
  bool Pick(const std::string& leafId) {
    QELPathElement* path = model->PickPath(leafId);
    const bool taken = command->Pick(*path);
    path->Release();
    return taken;
  }

  int WindowSensitivity() const { return command->GetWindow()->GetSensitivity(); }

  std::unique_ptr<qelhost::Model> model;
  qelhost::ConnectionCommand* command = nullptr;
};

}  // namespace e2e
