// The TPS edition page: the list "TPSList" of annotation groups, its contextual menu, the row model
// behind it and the notifications sent to the extension.
#pragma once

#include "QELCollections.h"
#include "QELDialog.h"
#include "QELTPSMCXEditionHighLight.h"

class QELDialogAgent;
class QELITTRSVersionningServices;
class QELTPSMCXEditionNotif;
class QELTPSMCXEditionEditNotif;
class QELTPSMCXEditionGenerateNotif;
class QELTPSMCXEditionRemoveNotif;

// The chosen lines of a list: its selected lines, then the contextual line when it is not one of them.
// The caller frees `lines` with delete[]; it is null when `count` is 0.
void GetChosenLines(QELDlgMultiList* list, int*& lines, int& count);

class QELETPSMCXEditionPanel : public QELDlgFrame {
 public:
  QELETPSMCXEditionPanel(QELDialog* parent, const QELString& name, QELDialogStyle style);
  ~QELETPSMCXEditionPanel() override;

  HRESULT Build();
  const char* GetResourceFilename(int index) const override;

  // Row model.
  HRESULT AddTPSGroup(QELBaseUnknown* annotation, const QELString& iconName, const QELUnicodeString& name);
  HRESULT GetMSXRowContent(QELIMSXBase* element, QELString& iconName, QELUnicodeString& displayName);
  HRESULT GetJointIconName(int jointType, QELString& iconName);

  // Interactions.
  HRESULT GetTPSGroupRange(int line, int& first, int& last);
  HRESULT RemoveTPSGroup(int line);
  void SendEditionNotification(QELTPSMCXEditionNotif* notification);
  HRESULT SetHighlightEditor(QELDialogAgent* agent);

  void OnMenuVisibility(QELCommand* sender, QELNotification* notification, QELCommandClientData data);
  void OnRemove(QELCommand* sender, QELNotification* notification, QELCommandClientData data);
  void OnGenerate(QELCommand* sender, QELNotification* notification, QELCommandClientData data);
  void OnListActivate(QELCommand* sender, QELNotification* notification, QELCommandClientData data);
  void OnCellModify(QELCommand* sender, QELNotification* notification, QELCommandClientData data);
  HRESULT OnListSelect(QELCommand* sender, QELNotification* notification, QELCommandClientData data);

  // Observers.
  QELDlgMultiList* GetTPSList() const { return tpsList; }
  QELDlgContextualMenu* GetContextualMenu() const { return contextualMenu; }
  const QELRawCollPV& GetLineTPS() const { return lineTPS; }
  const QELListPtrQELIMSXBase& GetLineMSX() const { return lineMSX; }
  QELTPSMCXEditionHighLight& GetHighlight() { return highlight; }
  QELTPSMCXEditionEditNotif* GetEditNotif() const { return editNotif; }
  QELTPSMCXEditionGenerateNotif* GetGenerateNotif() const { return generateNotif; }
  QELTPSMCXEditionRemoveNotif* GetRemoveNotif() const { return removeNotif; }
  QELITTRSVersionningServices* GetVersionServices() const { return versionServices; }

 private:
  QELDlgMultiList* tpsList = nullptr;
  QELRawCollPV lineTPS;
  QELListPtrQELIMSXBase lineMSX;
  QELDlgContextualMenu* contextualMenu = nullptr;
  QELTPSMCXEditionHighLight highlight;
  QELTPSMCXEditionEditNotif* editNotif = nullptr;
  QELTPSMCXEditionGenerateNotif* generateNotif = nullptr;
  QELTPSMCXEditionRemoveNotif* removeNotif = nullptr;
  QELITTRSVersionningServices* versionServices = nullptr;
  // The line whose name cell this panel last opened for editing (EditCell), or -1.
  int editLine = -1;
};
