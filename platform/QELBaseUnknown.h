// The host object model: reference-counted objects, interface queries and smart pointers.
#pragma once

#include <cstddef>

#include "QELTypes.h"

class QELMetaClass;

namespace qelhost::core {
struct LiveRecords;  // the host's accounting of the objects alive
}

class QELBaseUnknown;
using IUnknown = QELBaseUnknown;

// Base of every host object and of every module class derived from a host class.
// Interfaces derive from it virtually, so an object has one identity and one reference count.
class QELBaseUnknown {
 public:
  QELBaseUnknown();
  QELBaseUnknown(const QELBaseUnknown& other);
  QELBaseUnknown& operator=(const QELBaseUnknown& other);

  // A new reference on the view for `iid`, or a negative status when the object lacks it.
  virtual HRESULT QueryInterface(const IID& iid, void** out);
  virtual unsigned long AddRef();
  virtual unsigned long Release();
  virtual HRESULT GetTypeInfoCount(unsigned int* count);
  virtual HRESULT GetTypeInfo(unsigned int index, unsigned long locale, void** info);
  virtual HRESULT GetIDsOfNames(const IID& iid, char** names, unsigned int count, unsigned long locale,
                                long* ids);
  virtual HRESULT Invoke(long id, const IID& iid, unsigned long locale, unsigned short flags, void* params,
                         void* result, void* exception, unsigned int* argError);
  virtual HRESULT QueryInterface(const char* interfaceName, void** out) const;
  virtual ~QELBaseUnknown();
  virtual QELMetaClass* GetMetaObject() const;
  virtual const char* IsA() const;
  virtual int IsAKindOf(const char* name) const;
  virtual QELBaseUnknown* GetImpl(int level = 0);
  virtual void SetImpl(QELBaseUnknown* impl);
  virtual int IsNull() const;
  virtual int IsEqual(QELBaseUnknown* other);
  virtual HRESULT ChangeComponentState(int from, int to, int flags);

  static QELMetaClass* MetaObject();
  static const char* ClassName();

  // Storage for module objects: null when the host has none to give (no exception).
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* storage) noexcept;
  static void* operator new[](std::size_t size) = delete;
  static void operator delete[](void* storage) = delete;

  unsigned long GetRefCount() const { return refCount_; }

 protected:
  // The view of this object for `iid`, without a reference, or null. Host classes extend it.
  virtual void* FindInterface(const IID& iid);

 private:
  friend struct qelhost::core::LiveRecords;

  unsigned long refCount_ = 1;
  // The host's record of the object while it is alive: the objects are linked in the order made, so that
  // making and destroying one touches no shared table.
  QELBaseUnknown* previousLive_ = nullptr;
  QELBaseUnknown* nextLive_ = nullptr;
  char* label_ = nullptr;  // null when it has none; owned unless lent
  unsigned long serial_ : 61 = 0;
  unsigned long labelLent_ : 1 = 0;  // the label's text is another's, kept while the object lives
  unsigned long counted_ : 1 = 0;    // 0 once abandoned
  unsigned long dying_ : 1 = 0;      // its last Release is deleting it
};

// The object when it is an instance of the class of `metaclass` (or derives from it), else null.
// No reference is added.
QELBaseUnknown* QELSysDynamicCast(QELMetaClass* metaclass, QELBaseUnknown* object);

// Smart pointer holding one reference, or null.
class QELBaseUnknown_var {
 public:
  QELBaseUnknown_var() = default;
  QELBaseUnknown_var(QELBaseUnknown* object);  // NOLINT(google-explicit-constructor): host idiom
  QELBaseUnknown_var(const QELBaseUnknown_var& other);
  QELBaseUnknown_var(QELBaseUnknown_var&& other) noexcept;
  QELBaseUnknown_var& operator=(const QELBaseUnknown_var& other);
  QELBaseUnknown_var& operator=(QELBaseUnknown_var&& other) noexcept;
  QELBaseUnknown_var& operator=(QELBaseUnknown* object);
  virtual ~QELBaseUnknown_var();

  QELBaseUnknown* GetPointer() const { return object_; }
  QELBaseUnknown* operator->() const;
  bool operator!() const { return object_ == nullptr; }
  explicit operator bool() const { return object_ != nullptr; }

  // Reports the use of a smart pointer that holds null; throws QELNullVarError.
  [[noreturn]] static void ThrowErrorNullVar();

 protected:
  void Reset(QELBaseUnknown* object, bool addRef);

  QELBaseUnknown* object_ = nullptr;
};

// Raised by QELBaseUnknown_var::ThrowErrorNullVar.
class QELNullVarError {
 public:
  const char* what() const noexcept { return "use of a smart pointer that holds null"; }
};

// Typed smart pointer: holds the view of interface I of the object it is given, or null.
// I declares `static const IID& InterfaceId()`.
template <class I>
class QELVar : public QELBaseUnknown_var {
 public:
  QELVar() = default;
  QELVar(QELBaseUnknown* object) { __CastTo(object); }  // NOLINT(google-explicit-constructor)
  QELVar(const QELBaseUnknown_var& other) { __CastTo(other.GetPointer()); }  // NOLINT
  QELVar(const QELVar& other) : QELBaseUnknown_var(other), typed_(other.typed_) {}
  QELVar& operator=(const QELVar& other) {
    if (this != &other) {
      QELBaseUnknown_var::operator=(other);
      typed_ = other.typed_;
    }
    return *this;
  }
  QELVar& operator=(QELBaseUnknown* object) {
    __CastTo(object);
    return *this;
  }
  QELVar& operator=(const QELBaseUnknown_var& other) {
    __CastTo(other.GetPointer());
    return *this;
  }
  ~QELVar() override = default;

  // Holds the object's view of I (a new reference), or null when the object lacks it.
  void __CastTo(QELBaseUnknown* object) {  // NOLINT(bugprone-reserved-identifier): host name
    I* view = nullptr;
    if (object && SUCCEEDED(object->QueryInterface(I::InterfaceId(), reinterpret_cast<void**>(&view))) &&
        view) {
      Reset(view, false);
      typed_ = view;
    } else {
      Reset(nullptr, false);
      typed_ = nullptr;
    }
  }

  I* operator->() const {
    if (!typed_) ThrowErrorNullVar();
    return typed_;
  }
  operator I*() const { return typed_; }  // NOLINT(google-explicit-constructor)
  I* GetTyped() const { return typed_; }

 private:
  I* typed_ = nullptr;
};
