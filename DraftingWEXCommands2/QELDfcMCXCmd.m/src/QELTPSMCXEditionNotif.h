// The notifications the panel sends to the extension: edit, generate and remove annotations.
#pragma once

#include <cstdint>

#include "QELCommand.h"

// Carries the annotations concerned: an owned array whose first `tpsCount` entries each hold one
// reference of the notification.
class QELTPSMCXEditionNotif : public QELNotification {
 public:
  QELTPSMCXEditionNotif();
  ~QELTPSMCXEditionNotif() override;

  static QELMetaClass* MetaObject();
  static const char* ClassName();
  QELMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* name) const override;

  // Lends the payload: the caller neither releases nor frees it.
  HRESULT GetTPS(QELBaseUnknown**& array, int& count) const;

  // Gives back the previous payload's references, frees its array and takes over `array` (allocated
  // with new[]) and its `count` entries, each carrying one reference.
  void ReplaceTPS(QELBaseUnknown** array, int count);

 private:
  QELBaseUnknown** tpsArray = nullptr;
  std::int32_t tpsCount = 0;
};

class QELTPSMCXEditionEditNotif : public QELTPSMCXEditionNotif {
 public:
  QELTPSMCXEditionEditNotif() = default;
  static QELMetaClass* MetaObject();
  static const char* ClassName();
  QELMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* name) const override;
};

class QELTPSMCXEditionGenerateNotif : public QELTPSMCXEditionNotif {
 public:
  QELTPSMCXEditionGenerateNotif() = default;
  static QELMetaClass* MetaObject();
  static const char* ClassName();
  QELMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* name) const override;
};

class QELTPSMCXEditionRemoveNotif : public QELTPSMCXEditionNotif {
 public:
  QELTPSMCXEditionRemoveNotif() = default;
  static QELMetaClass* MetaObject();
  static const char* ClassName();
  QELMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* name) const override;
};
