// A TPS edition panel under a window whose father command records the notifications that reach it, and
// a model to fill the panel from.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QELDialog.h"
#include "QELDialogEngine.h"
#include "QELETPSMCXEditionPanel.h"
#include "QELHostTest.h"
#include "QELScopedEnvironment.h"
#include "QELTPSMCXEditionNotif.h"
#include "panel_invariants.h"
#include "qelhost/DialogDriver.h"
#include "qelhost/Host.h"
#include "qelhost/Model.h"
#include "qelhost/Testing.h"

namespace panel {

inline constexpr QELDialogStyle kPanelStyle = 0xC0001;

// One notification as it reached the father: its class and the labels of its payload at that moment.
struct Received {
  QELNotification* notification = nullptr;
  std::string className;
  std::vector<std::string> payload;
  std::vector<std::string> seen;  // what the test's `look` saw at that moment
};

inline std::vector<std::string> PayloadLabels(const QELTPSMCXEditionNotif* notification) {
  std::vector<std::string> labels;
  QELBaseUnknown** array = nullptr;
  int count = 0;
  notification->GetTPS(array, count);
  for (int i = 0; i < count; ++i) labels.push_back(qelhost::Label(array[i]));
  return labels;
}

class RecordingFather : public QELCommand {
 public:
  RecordingFather() : QELCommand(nullptr, "Father") {}

  void ReceiveNotification(QELCommand*, QELNotification* notification) override {
    Received entry;
    entry.notification = notification;
    entry.className = notification ? notification->IsA() : "";
    if (auto* edition = dynamic_cast<QELTPSMCXEditionNotif*>(notification))
      entry.payload = PayloadLabels(edition);
    if (look) entry.seen = look();
    received.push_back(entry);
  }

  std::vector<Received> received;
  // Asked as each notification arrives, for what the test wants to know of that moment.
  std::function<std::vector<std::string>()> look;
};

using ScopedEnv = qelhost::testing::ScopedEnvironment;

class PanelTest : public qelhost::testing::QELHostTest {
 protected:
  void SetUp() override {
    QELHostTest::SetUp();
    model = std::make_unique<qelhost::Model>();
    father = new RecordingFather();
    MakePanel();
  }

  void TearDown() override {
    DestroyPanel();
    if (agent) agent->Release();
    agent = nullptr;
    father->Release();
    father = nullptr;
    // The notifications' last payloads go before the model that holds the annotations.
    qelhost::EndTransaction();
    model.reset();
    QELHostTest::TearDown();
  }

  // A new model and a new panel, for the next case of a table.
  void Restart() {
    DestroyPanel();
    if (agent) agent->Release();
    agent = nullptr;
    qelhost::EndTransaction();
    model = std::make_unique<qelhost::Model>();
    father->received.clear();
    qelhost::ClearJournal();
    MakePanel();
  }

  // A window under the recording father, a tab page in it and a built panel in the page, its highlight
  // set driving the model's editor.
  void MakePanel() {
    window = new QELDlgWindow(father, "Window");
    page = new QELDlgTabPage(window, "TabPage");
    panel = new QELETPSMCXEditionPanel(page, "FatherFrame", kPanelStyle);
    ASSERT_NE(panel, nullptr);
    panel->Build();
    list = panel->GetTPSList();
    ConnectEditor();
  }

  // The dialog tree destroys the page and the panel with the window.
  void DestroyPanel() {
    if (window) window->Release();
    window = nullptr;
    page = nullptr;
    panel = nullptr;
    list = nullptr;
  }

  // Gives the panel's highlight set the model's editor, as the command's sub-graph builder does.
  void ConnectEditor() {
    if (!agent) {
      agent = new QELDialogAgent("Command", 0, 3);
      agent->SetEditor(model->Editor());
    }
    panel->SetHighlightEditor(agent);
  }

  // An annotation named after its id, with the given "TTRS" text ("" for none).
  qelhost::model::Annotation* MakeAnnotation(const std::string& id, const std::string& ttrs,
                                             const std::string& name) {
    auto& builder = model->Annotation(id, "MCXTPSDatum").Name(name);
    if (ttrs.empty())
      builder.NoAttribute("TTRS");
    else
      builder.Ttrs(ttrs);
    return builder.Get();
  }

  HRESULT AddGroup(const std::string& id, const std::string& ttrs) { return AddGroup(id, ttrs, id); }
  HRESULT AddGroup(const std::string& id, const std::string& ttrs, const std::string& name) {
    qelhost::model::Annotation* annotation = model->AnnotationObject(id);
    if (!annotation) annotation = MakeAnnotation(id, ttrs, name);
    const std::string icon = "I_" + id;
    return panel->AddTPSGroup(Unknown(id), icon.c_str(), QELUnicodeString(name.c_str()));
  }

  // A (lines 0-2: a1, a2), B (line 3, no element) and C (lines 4-5: c1).
  void AddThreeGroups() {
    const int before = list->GetLineCount();
    ASSERT_EQ(AddGroup("A", "[aggA [a1, a2]]"), S_OK);
    ASSERT_EQ(AddGroup("B", "[aggB []]"), S_OK);
    ASSERT_EQ(AddGroup("C", "[aggC [c1]]"), S_OK);
    ASSERT_EQ(list->GetLineCount(), before + 6);
  }

  QELBaseUnknown* Unknown(const std::string& id) const { return model->Find(id); }
  unsigned long Refs(const std::string& id) const { return model->Find(id)->GetRefCount(); }

  // The labels of the objects on the lines, "" where a line has none of that kind.
  std::vector<std::string> LineAnnotations() const {
    std::vector<std::string> labels;
    for (int position = 1; position <= panel->GetLineTPS().Size(); ++position) {
      auto* annotation = static_cast<QELBaseUnknown*>(panel->GetLineTPS()[position]);
      labels.push_back(annotation ? qelhost::Label(annotation) : "");
    }
    return labels;
  }
  std::vector<std::string> LineElements() const {
    std::vector<std::string> labels;
    for (int position = 1; position <= panel->GetLineMSX().Size(); ++position) {
      QELIMSXBase* element = panel->GetLineMSX().At(position);
      labels.push_back(element ? qelhost::Label(element) : "");
    }
    return labels;
  }

  std::string Cell(int column, int line) const {
    QELUnicodeString text;
    list->GetColumnItem(column, text, line);
    return text.ConvertToChar();
  }
  std::string Icon(int column, int line) const {
    QELString icon;
    list->GetColumnIcon(column, icon, line);
    return icon.CastToCharPtr();
  }

  std::vector<std::string> ReceivedClasses() const {
    std::vector<std::string> classes;
    for (const Received& entry : father->received) classes.push_back(entry.className);
    return classes;
  }

  std::unique_ptr<qelhost::Model> model;
  RecordingFather* father = nullptr;
  QELDlgWindow* window = nullptr;
  QELDlgTabPage* page = nullptr;
  QELETPSMCXEditionPanel* panel = nullptr;
  QELDlgMultiList* list = nullptr;
  QELDialogAgent* agent = nullptr;
};

}  // namespace panel
