// The extension point of the connection command and the adapter extensions derive from.

#include "QELIMcxAssemblyUIExtend.h"

#include "QELMetaClass.h"

QELMetaClass* QELIMcxAssemblyUIExtend::MetaObject() {
  static QELMetaClass* const metaclass =
      fct_RetrieveMetaObject("QELIMcxAssemblyUIExtend", QELTypeOfClassInterface, QELBaseUnknown::MetaObject(),
                             "QELNull", "QELHost", sizeof(QELIMcxAssemblyUIExtend));
  return metaclass;
}

const char* QELIMcxAssemblyUIExtend::ClassName() {
  return "QELIMcxAssemblyUIExtend";
}

void* QELIMcxAssemblyUIExtend::FindInterface(const IID& iid) {
  if (iid == IID_QELIMcxAssemblyUIExtend) return static_cast<QELIMcxAssemblyUIExtend*>(this);
  return QELBaseUnknown::FindInterface(iid);
}

QELAdapterIMcxAssemblyUIExtend::QELAdapterIMcxAssemblyUIExtend() = default;

QELAdapterIMcxAssemblyUIExtend::~QELAdapterIMcxAssemblyUIExtend() = default;

HRESULT QELAdapterIMcxAssemblyUIExtend::ReservedEntry1(QELBaseUnknown* /*object*/, int /*value*/) {
  return S_OK;
}

HRESULT QELAdapterIMcxAssemblyUIExtend::ReservedEntry2(QELBaseUnknown* /*object*/, int /*value*/) {
  return S_OK;
}

HRESULT QELAdapterIMcxAssemblyUIExtend::ReservedEntry3(QELBaseUnknown* /*object*/, int /*value*/) {
  return S_OK;
}

HRESULT QELAdapterIMcxAssemblyUIExtend::SetMCXContext(QELIMCXConnection* /*connection*/) {
  return S_OK;
}

// An extension that adds nothing to the page leaves it as the command made it.
HRESULT QELAdapterIMcxAssemblyUIExtend::BuildTabPage(QELDlgTabPage* /*tabPage*/) {
  return S_OK;
}

HRESULT QELAdapterIMcxAssemblyUIExtend::BuildSubGraph(QELStateCommand& /*command*/, QELNotification*& /*ok*/,
                                                      QELNotification*& /*cancel*/, QELNotification*& /*sw*/,
                                                      QELDialogState*& /*linkedState*/,
                                                      QELDialogState*& /*switchState*/,
                                                      QELDialogState*& /*okState*/,
                                                      QELDialogState*& /*cancelState*/) {
  return E_NOTIMPL;
}

HRESULT QELAdapterIMcxAssemblyUIExtend::BuildExtendedSubGraph(
    QELStateCommand& /*command*/, QELNotification*& /*ok*/, QELNotification*& /*cancel*/,
    QELNotification*& /*sw*/, QELNotification*& /*secondCancel*/, QELDialogState*& /*linkedState*/,
    QELDialogState*& /*switchState*/, QELDialogState*& /*okState*/, QELDialogState*& /*cancelState*/) {
  return E_NOTIMPL;
}

QELBoolean QELAdapterIMcxAssemblyUIExtend::ReservedEntry4(QELBaseUnknown* /*object*/, int /*value*/) {
  return FALSE;
}

QELBoolean QELAdapterIMcxAssemblyUIExtend::OkAction() {
  return FALSE;
}
