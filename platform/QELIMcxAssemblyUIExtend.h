// The extension point of the host's connection command.
#pragma once

#include "QELBaseUnknown.h"

// Declares the contract between the connection command and an extension that adds its own tab page
// and dialog states. The command passes in the connection, a tab page and its state command; the
// extension hands back notifications and states through reference parameters. The adapter
// overrides every pure virtual entry, so an extension derived from it need only override those it
// provides. The types declared ahead are used only through pointers and references, so their
// definitions are not needed here.
class QELStateCommand;
class QELNotification;
class QELDialogState;
class QELDlgTabPage;
class QELIMCXConnection;

inline constexpr IID IID_QELIMcxAssemblyUIExtend{"QELIMcxAssemblyUIExtend"};

class QELIMcxAssemblyUIExtend : public virtual QELBaseUnknown {
 public:
  static const IID& InterfaceId() { return IID_QELIMcxAssemblyUIExtend; }
  static QELMetaClass* MetaObject();
  static const char* ClassName();

  // Virtual entries take their table slots in declaration order on the common C++ ABIs, so
  // removing or moving a reserved entry would shift those after it for separately built callers.
  virtual HRESULT ReservedEntry1(QELBaseUnknown* object, int value) = 0;
  virtual HRESULT ReservedEntry2(QELBaseUnknown* object, int value) = 0;
  virtual HRESULT ReservedEntry3(QELBaseUnknown* object, int value) = 0;
  // The connection being edited.
  virtual HRESULT SetMCXContext(QELIMCXConnection* connection) = 0;
  // Fills the tab page that the command gives the extension.
  virtual HRESULT BuildTabPage(QELDlgTabPage* tabPage) = 0;
  // The pointers are passed by reference so that an implementation can set the caller's own
  // variables.
  virtual HRESULT BuildSubGraph(QELStateCommand& command, QELNotification*& okNotification,
                                QELNotification*& cancelNotification, QELNotification*& switchNotification,
                                QELDialogState*& linkedState, QELDialogState*& switchState,
                                QELDialogState*& okState, QELDialogState*& cancelState) = 0;
  // Differs from BuildSubGraph by secondCancelNotification, which sits before the states.
  virtual HRESULT BuildExtendedSubGraph(QELStateCommand& command, QELNotification*& okNotification,
                                        QELNotification*& cancelNotification,
                                        QELNotification*& switchNotification,
                                        QELNotification*& secondCancelNotification,
                                        QELDialogState*& linkedState, QELDialogState*& switchState,
                                        QELDialogState*& okState, QELDialogState*& cancelState) = 0;
  virtual QELBoolean ReservedEntry4(QELBaseUnknown* object, int value) = 0;
  // Returns a QELBoolean, not an HRESULT: returning S_OK, which is 0, would read as FALSE.
  virtual QELBoolean OkAction() = 0;

 protected:
  // The result is untyped, so it must be converted to the exact interface type before it becomes
  // void*; virtual bases can lie at another address.
  void* FindInterface(const IID& iid) override;
};

// Default implementation of every entry; extensions derive from it and override what they provide.
class QELAdapterIMcxAssemblyUIExtend : public QELIMcxAssemblyUIExtend {
 public:
  QELAdapterIMcxAssemblyUIExtend();
  ~QELAdapterIMcxAssemblyUIExtend() override;

  HRESULT ReservedEntry1(QELBaseUnknown* object, int value) override;
  HRESULT ReservedEntry2(QELBaseUnknown* object, int value) override;
  HRESULT ReservedEntry3(QELBaseUnknown* object, int value) override;
  HRESULT SetMCXContext(QELIMCXConnection* connection) override;
  HRESULT BuildTabPage(QELDlgTabPage* tabPage) override;
  HRESULT BuildSubGraph(QELStateCommand& command, QELNotification*& okNotification,
                        QELNotification*& cancelNotification, QELNotification*& switchNotification,
                        QELDialogState*& linkedState, QELDialogState*& switchState, QELDialogState*& okState,
                        QELDialogState*& cancelState) override;
  HRESULT BuildExtendedSubGraph(QELStateCommand& command, QELNotification*& okNotification,
                                QELNotification*& cancelNotification, QELNotification*& switchNotification,
                                QELNotification*& secondCancelNotification, QELDialogState*& linkedState,
                                QELDialogState*& switchState, QELDialogState*& okState,
                                QELDialogState*& cancelState) override;
  QELBoolean ReservedEntry4(QELBaseUnknown* object, int value) override;
  QELBoolean OkAction() override;
};
