/*
 * Gives four notification classes their runtime type information and manages the array of
 * annotations they carry. The base class's metaclass has QELNotification's as parent, and the
 * edit, generate and remove kinds hang below the base's; each is retrieved once and cached here.
 * The payload lives in the base class alone: ReplaceTPS takes it over, GetTPS lends it and the
 * destructor releases it, so a receiver may use the lent array only until the notification is
 * destroyed or its payload replaced.
 */
#include "QELTPSMCXEditionNotif.h"

#include "QELMetaClass.h"

namespace {

constexpr const char* kFramework = "DraftingWEXCommands2";
constexpr const char* kNoLateType = "QELNull";

// Filled on first need and kept for the life of the module.
QELMetaClass* notifMetaClass = nullptr;
// One cache for each kind: a shared one would hand out the metaclass of whichever kind was asked
// for first.
QELMetaClass* editNotifMetaClass = nullptr;
QELMetaClass* generateNotifMetaClass = nullptr;
QELMetaClass* removeNotifMetaClass = nullptr;

QELMetaClass* RetrieveNotifMetaClass() {
  // A retrieval that gives null leaves the cache null, so the next call tries again.
  if (!notifMetaClass) {
    notifMetaClass = fct_RetrieveMetaObject("QELTPSMCXEditionNotif", QELTypeOfClassImplementation,
                                            QELNotification::MetaObject(), kNoLateType, kFramework,
                                            sizeof(QELTPSMCXEditionNotif));
  }
  return notifMetaClass;
}

// A kind's metaclass has the base's as parent, so the base's is always retrieved first.
QELMetaClass* RetrieveKindMetaClass(QELMetaClass*& cache, const char* className, std::size_t size) {
  if (!cache) {
    QELMetaClass* base = RetrieveNotifMetaClass();
    cache =
        fct_RetrieveMetaObject(className, QELTypeOfClassImplementation, base, kNoLateType, kFramework, size);
  }
  return cache;
}

const char* NameOf(QELMetaClass* metaclass) {
  return metaclass ? metaclass->GetClassName() : nullptr;
}

// Answers 0 when the metaclass could not be retrieved.
int KindOf(QELMetaClass* metaclass, const char* name) {
  return metaclass ? metaclass->IsAKindOf(name) : 0;
}

// Gives back the references of the first `count` entries, last first, and frees the array.
void ReleasePayload(QELBaseUnknown**& array, std::int32_t& count) {
  // Both parameters are references and end as null and 0, so a second call releases nothing.
  if (array) {
    // With `count` 3 the entries 2, 1 and 0 are visited; null entries are allowed.
    for (std::int32_t index = count - 1; index >= 0; --index) {
      if (array[index]) {
        array[index]->Release();
        array[index] = nullptr;
      }
    }
    delete[] array;
    array = nullptr;
  }
  count = 0;
}

}  // namespace

QELTPSMCXEditionNotif::QELTPSMCXEditionNotif() : QELNotification(0) {}

QELTPSMCXEditionNotif::~QELTPSMCXEditionNotif() {
  ReleasePayload(tpsArray, tpsCount);
}

QELMetaClass* QELTPSMCXEditionNotif::MetaObject() {
  return RetrieveNotifMetaClass();
}
const char* QELTPSMCXEditionNotif::ClassName() {
  return NameOf(MetaObject());
}
// Being virtual, this gives the metaclass of the object's real kind even through a base pointer,
// while the static MetaObject() depends on the class it is called on.
QELMetaClass* QELTPSMCXEditionNotif::GetMetaObject() const {
  return MetaObject();
}
const char* QELTPSMCXEditionNotif::IsA() const {
  return ClassName();
}
int QELTPSMCXEditionNotif::IsAKindOf(const char* name) const {
  return KindOf(MetaObject(), name);
}

HRESULT QELTPSMCXEditionNotif::GetTPS(QELBaseUnknown**& array, int& count) const {
  // A notification without a payload gives null and 0, and still S_OK.
  array = tpsArray;
  count = tpsCount;
  return S_OK;
}

void QELTPSMCXEditionNotif::ReplaceTPS(QELBaseUnknown** array, int count) {
  // The old payload goes first, so `array` must not be the one already held: it would be freed and
  // then stored again.
  ReleasePayload(tpsArray, tpsCount);
  tpsArray = array;
  // A payload without an array carries no annotation.
  tpsCount = array ? count : 0;
}

// Each kind repeats these five methods because a static call binds to the class it is written in:
// the inherited ones would answer with the base's metaclass.
QELMetaClass* QELTPSMCXEditionEditNotif::MetaObject() {
  return RetrieveKindMetaClass(editNotifMetaClass, "QELTPSMCXEditionEditNotif",
                               sizeof(QELTPSMCXEditionEditNotif));
}
const char* QELTPSMCXEditionEditNotif::ClassName() {
  return NameOf(MetaObject());
}
QELMetaClass* QELTPSMCXEditionEditNotif::GetMetaObject() const {
  return MetaObject();
}
const char* QELTPSMCXEditionEditNotif::IsA() const {
  return ClassName();
}
int QELTPSMCXEditionEditNotif::IsAKindOf(const char* name) const {
  return KindOf(MetaObject(), name);
}

QELMetaClass* QELTPSMCXEditionGenerateNotif::MetaObject() {
  return RetrieveKindMetaClass(generateNotifMetaClass, "QELTPSMCXEditionGenerateNotif",
                               sizeof(QELTPSMCXEditionGenerateNotif));
}
const char* QELTPSMCXEditionGenerateNotif::ClassName() {
  return NameOf(MetaObject());
}
QELMetaClass* QELTPSMCXEditionGenerateNotif::GetMetaObject() const {
  return MetaObject();
}
const char* QELTPSMCXEditionGenerateNotif::IsA() const {
  return ClassName();
}
int QELTPSMCXEditionGenerateNotif::IsAKindOf(const char* name) const {
  return KindOf(MetaObject(), name);
}

QELMetaClass* QELTPSMCXEditionRemoveNotif::MetaObject() {
  // The cache, the name and the size belong together; a further kind needs its own three.
  return RetrieveKindMetaClass(removeNotifMetaClass, "QELTPSMCXEditionRemoveNotif",
                               sizeof(QELTPSMCXEditionRemoveNotif));
}
const char* QELTPSMCXEditionRemoveNotif::ClassName() {
  return NameOf(MetaObject());
}
QELMetaClass* QELTPSMCXEditionRemoveNotif::GetMetaObject() const {
  return MetaObject();
}
const char* QELTPSMCXEditionRemoveNotif::IsA() const {
  return ClassName();
}
int QELTPSMCXEditionRemoveNotif::IsAKindOf(const char* name) const {
  return KindOf(MetaObject(), name);
}
