// Metaclasses, late types and the late-type dictionary.
#pragma once

#include <cstddef>

#include "QELBaseUnknown.h"

enum ENUMTypeOfClass {
  QELTypeOfClassNone = 0,
  QELTypeOfClassImplementation = 1,  // a class of its own, such as a notification
  QELTypeOfClassExtension = 2,       // the implementation of a late type behind an interface
  QELTypeOfClassInterface = 3,
};

// Describes one class: its name, its kind, its base class and the late type it implements.
class QELMetaClass {
 public:
  QELMetaClass(const char* className, ENUMTypeOfClass kind, QELMetaClass* base, const char* lateType,
               const char* framework, std::size_t objectSize);
  ~QELMetaClass();
  QELMetaClass(const QELMetaClass&) = delete;
  QELMetaClass& operator=(const QELMetaClass&) = delete;

  const char* GetClassName() const;
  const char* GetLateTypeName() const;  // "QELNull" when the class implements no late type
  const char* GetFrameworkName() const;
  ENUMTypeOfClass GetTypeOfClass() const;
  QELMetaClass* GetBaseMetaClass() const;
  std::size_t GetObjectSize() const;

  // Non-zero when this class, its late type or one of its bases (class or late type) is `name`.
  int IsAKindOf(const char* name) const;

  // Host side: a further base, for late types that are a kind of several others.
  void AddBaseMetaClass(QELMetaClass* base);

 private:
  struct Private;
  Private* d_;
};

// The metaclass registered under `className`, created on the first call for that name.
QELMetaClass* fct_RetrieveMetaObject(const char* className, ENUMTypeOfClass kind, QELMetaClass* base,
                                     const char* lateType, const char* framework, std::size_t objectSize);

// Factory exported by a module for one (implementation, interface) pair.
using QELFactoryFunction = IUnknown* (*)(QELBaseUnknown* first, QELBaseUnknown* second);

// A static object of a module that enters one fact into the late-type dictionary at load time.
class QELFillDictionary {
 public:
  // The implementation `impl` implements interface `iface` and is created by `factory`.
  QELFillDictionary(QELMetaClass* impl, QELMetaClass* iface, QELFactoryFunction factory, void* reserved,
                    int flags);
  // The late type `lateType` implements the interface named `iface` (no factory).
  QELFillDictionary(const char* lateType, const char* iface, void* reserved1, void* reserved2);
  ~QELFillDictionary();
  QELFillDictionary(const QELFillDictionary&) = delete;
  QELFillDictionary& operator=(const QELFillDictionary&) = delete;
};

// Creates an object with `creator` and hands out its view of `iid` (null when there is no object).
IUnknown* ToCreateBOA(QELBaseUnknown* first, QELBaseUnknown* second, QELMetaClass* metaclass, const IID& iid,
                      QELBaseUnknown* (*creator)());
