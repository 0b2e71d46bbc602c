// The extension of the connection command: the TPS edition page, its states, agents and actions.
#pragma once

#include "QELCollections.h"
#include "QELIMcxAssemblyUIExtend.h"

class QELETPSMCXEditionPanel;
class QELDialogAgent;
class QELPathElementAgent;
class QELTPSMCXEditionPartFilter;
class QELIWEXMCXTPS;
class QELIMCXConnection;

// Of the pointers below, the destructor releases the agents, the connection and the filter, but
// not the panel.
class QELETPSMCXEditionDlg : public QELAdapterIMcxAssemblyUIExtend {
 public:
  QELETPSMCXEditionDlg();
  ~QELETPSMCXEditionDlg() override;

  static QELMetaClass* MetaObject();
  static const char* ClassName();
  QELMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* name) const override;

  HRESULT ReservedEntry1(QELBaseUnknown* object, int value) override;
  HRESULT ReservedEntry2(QELBaseUnknown* object, int value) override;
  HRESULT ReservedEntry3(QELBaseUnknown* object, int value) override;
  // May be called again with another connection; the lines already on the panel are not cleared.
  HRESULT SetMCXContext(QELIMCXConnection* newConnection) override;
  HRESULT BuildTabPage(QELDlgTabPage* tabPage) override;
  HRESULT BuildExtendedSubGraph(QELStateCommand& command, QELNotification*& okNotification,
                                QELNotification*& cancelNotification, QELNotification*& switchNotification,
                                QELNotification*& secondCancelNotification, QELDialogState*& linkedState,
                                QELDialogState*& switchState, QELDialogState*& okState,
                                QELDialogState*& cancelState) override;
  QELBoolean ReservedEntry4(QELBaseUnknown* object, int value) override;

  // Returns E_UNEXPECTED for a null annotation, one without attribute access, or a missing panel.
  HRESULT AddAnnotationToPanel(QELIWEXMCXTPS* annotation);
  int ReadIntegerAttribute(QELIWEXMCXTPS* annotation, const char* attributeName);

  // Transition actions; `data` is the extension.
  static QELBoolean OnOKAgent(void* data);
  static QELBoolean OnSwitchAgent(void* data);
  static QELBoolean OnEditAgent(void* data);
  static QELBoolean OnRemoveAgent(void* data);
  static QELBoolean OnGenerateAgent(void* data);
  static QELBoolean OnShapeAgent(void* data);

  // Observers.
  QELETPSMCXEditionPanel* GetPanel() const { return panel; }
  // Handed out without an added reference, and null until a context has been set; a caller that
  // keeps it must take its own.
  QELIMCXConnection* GetConnection() const { return connection; }
  QELTPSMCXEditionPartFilter* GetPartFilter() const { return partFilter; }
  const QELListValQELBaseUnknown_var& GetRemovalList() const { return removalList; }
  const QELListValQELBaseUnknown_var& GetGenerationList() const { return generationList; }

 private:
  // Null until BuildTabPage has run.
  QELETPSMCXEditionPanel* panel = nullptr;
  QELDialogAgent* okAgent = nullptr;
  QELDialogAgent* cancelAgent = nullptr;
  QELDialogAgent* switchAgent = nullptr;
  QELDialogAgent* editAgent = nullptr;
  QELDialogAgent* removeAgent = nullptr;
  QELDialogAgent* generateAgent = nullptr;
  // Attached to the generate state, whereas the six agents above belong to the main state.
  QELPathElementAgent* shapeAgent = nullptr;
  QELIMCXConnection* connection = nullptr;
  // Made by BuildExtendedSubGraph and null before that; it carries its own counted reference to
  // the connection.
  QELTPSMCXEditionPartFilter* partFilter = nullptr;
  // Annotations gone from the panel but still in the connection until OK.
  QELListValQELBaseUnknown_var removalList;
  // Annotations waiting for a part to be picked; replaced by each accepted Generate and emptied
  // once the generation has run.
  QELListValQELBaseUnknown_var generationList;
};

extern "C" {
// C linkage keeps the exported names undecorated, so neither function can be overloaded.
IUnknown* CreateBOAQELIMcxAssemblyUIExtendQELETPSMCXEditionDlg(QELBaseUnknown* first, QELBaseUnknown* second);
int MCXTPSBehaveAsTPS();
}
