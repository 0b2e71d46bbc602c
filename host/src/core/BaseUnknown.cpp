// Reference counting, interface queries, smart pointers and the accounting of live objects.
#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "QELBaseUnknown.h"
#include "QELMetaClass.h"
#include "qelhost/Testing.h"

namespace qelhost {
namespace {

struct ObjectRecord {
  unsigned long serial = 0;
  std::string label;
  bool counted = true;  // false once abandoned
  bool dying = false;   // its last Release is deleting it
};

struct Accounting {
  std::unordered_map<const QELBaseUnknown*, ObjectRecord> objects;
  std::size_t counted = 0;
  unsigned long nextSerial = 0;
  std::vector<std::string> overReleases;
};

// Never destroyed: objects may die during the process's exit, after static destructors ran.
Accounting& Books() {
  static Accounting* books = [] {
    auto* created = new Accounting();
    created->objects.reserve(1024);
    return created;
  }();
  return *books;
}

std::string Demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && text ? std::string(text.get()) : std::string(name);
}

std::string DynamicClass(const QELBaseUnknown* object) {
  return Demangle(typeid(*object).name());
}

std::string Address(const void* object) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", object);
  return text;
}

}  // namespace

namespace core {

void RegisterObject(const QELBaseUnknown* object) {
  Accounting& books = Books();
  auto [at, added] = books.objects.try_emplace(object);
  if (!added && at->second.counted) --books.counted;  // storage reused without a destructor run
  at->second = ObjectRecord{++books.nextSerial, {}, true, false};
  ++books.counted;
}

void UnregisterObject(const QELBaseUnknown* object) {
  Accounting& books = Books();
  const auto found = books.objects.find(object);
  if (found == books.objects.end()) return;
  if (found->second.counted) --books.counted;
  books.objects.erase(found);
}

// False when the object is already being deleted (a reference taken and given back by its own
// destructor must not delete it twice).
bool BeginDying(const QELBaseUnknown* object) {
  Accounting& books = Books();
  const auto found = books.objects.find(object);
  if (found == books.objects.end()) return true;
  if (found->second.dying) return false;
  found->second.dying = true;
  return true;
}

void RecordOverRelease(const QELBaseUnknown* object) {
  Books().overReleases.push_back("Release of " + Label(object) + " whose reference count was already 0");
}

}  // namespace core

std::vector<LiveObject> LiveObjects() {
  std::vector<std::pair<unsigned long, const QELBaseUnknown*>> order;
  for (const auto& [object, record] : Books().objects) {
    if (record.counted) order.emplace_back(record.serial, object);
  }
  std::sort(order.begin(), order.end());
  std::vector<LiveObject> live;
  live.reserve(order.size());
  for (const auto& [serial, object] : order) {
    live.push_back({object, DynamicClass(object), Books().objects[object].label, object->GetRefCount()});
  }
  return live;
}

std::size_t LiveObjectCount() {
  return Books().counted;
}

std::vector<std::string> OverReleases() {
  return Books().overReleases;
}
void ClearOverReleases() {
  Books().overReleases.clear();
}

std::string AccountingReport() {
  std::string report;
  const std::vector<LiveObject> live = LiveObjects();
  if (!live.empty()) {
    report += std::to_string(live.size()) + " object(s) still alive:\n";
    for (const LiveObject& object : live) {
      report += "  " + Label(object.object) + " (" + object.className + ", reference count " +
                std::to_string(object.refCount) + ")\n";
    }
  }
  const auto& overReleases = Books().overReleases;
  if (!overReleases.empty()) {
    report += std::to_string(overReleases.size()) + " over-release(s):\n";
    for (const std::string& text : overReleases) report += "  " + text + "\n";
  }
  return report;
}

void AbandonLiveObjects() {
  Accounting& books = Books();
  for (auto& [object, record] : books.objects) record.counted = false;
  books.counted = 0;
}

void SetLabel(const QELBaseUnknown* object, std::string label) {
  if (!object) return;
  const auto found = Books().objects.find(object);
  if (found != Books().objects.end()) found->second.label = std::move(label);
}

std::string Label(const QELBaseUnknown* object) {
  if (!object) return "null";
  const auto found = Books().objects.find(object);
  // An address the books do not know may be a dead object: it is not looked into.
  if (found == Books().objects.end()) return "unknown@" + Address(object);
  if (!found->second.label.empty()) return found->second.label;
  std::string name = DynamicClass(object);
  const auto scope = name.rfind("::");
  if (scope != std::string::npos && name.find('<') == std::string::npos) name.erase(0, scope + 2);
  return name + "@" + std::to_string(found->second.serial);
}

}  // namespace qelhost

// ---- QELBaseUnknown -----------------------------------------------------------------------------------

QELBaseUnknown::QELBaseUnknown() {
  qelhost::core::RegisterObject(this);
}

QELBaseUnknown::QELBaseUnknown(const QELBaseUnknown& /*other*/) : refCount_(1) {
  qelhost::core::RegisterObject(this);
}

// An object keeps its own count and identity when another is assigned to it.
QELBaseUnknown& QELBaseUnknown::operator=(const QELBaseUnknown& /*other*/) {
  return *this;
}

QELBaseUnknown::~QELBaseUnknown() {
  qelhost::core::UnregisterObject(this);
}

HRESULT QELBaseUnknown::QueryInterface(const IID& iid, void** out) {
  if (!out) return E_UNEXPECTED;
  *out = nullptr;
  if (qelhost::HostCall("QELBaseUnknown::QueryInterface",
                        qelhost::JournalOn() ? qelhost::Label(this) + ", " + (iid.name ? iid.name : "null")
                                             : std::string()))
    return E_NOINTERFACE;
  if (!iid.name) return E_NOINTERFACE;
  void* view = FindInterface(iid);
  if (!view) return E_NOINTERFACE;
  AddRef();
  *out = view;
  return S_OK;
}

HRESULT QELBaseUnknown::QueryInterface(const char* interfaceName, void** out) const {
  if (!out) return E_UNEXPECTED;
  *out = nullptr;
  if (!interfaceName) return E_NOINTERFACE;
  // A query hands out a reference: it changes the count, not what the object stands for.
  return const_cast<QELBaseUnknown*>(this)->QueryInterface(IID{interfaceName}, out);
}

unsigned long QELBaseUnknown::AddRef() {
  return ++refCount_;
}

unsigned long QELBaseUnknown::Release() {
  if (refCount_ == 0) {
    qelhost::core::RecordOverRelease(this);
    return 0;
  }
  if (--refCount_ == 0) {
    if (qelhost::core::BeginDying(this)) delete this;
    return 0;
  }
  return refCount_;
}

HRESULT QELBaseUnknown::GetTypeInfoCount(unsigned int* count) {
  if (!count) return E_UNEXPECTED;
  *count = 0;
  return S_OK;
}

HRESULT QELBaseUnknown::GetTypeInfo(unsigned int /*index*/, unsigned long /*locale*/, void** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT QELBaseUnknown::GetIDsOfNames(const IID& /*iid*/, char** /*names*/, unsigned int /*count*/,
                                      unsigned long /*locale*/, long* /*ids*/) {
  return E_NOTIMPL;
}

HRESULT QELBaseUnknown::Invoke(long /*id*/, const IID& /*iid*/, unsigned long /*locale*/,
                               unsigned short /*flags*/, void* /*params*/, void* /*result*/,
                               void* /*exception*/, unsigned int* /*argError*/) {
  return E_NOTIMPL;
}

QELMetaClass* QELBaseUnknown::GetMetaObject() const {
  return MetaObject();
}

const char* QELBaseUnknown::IsA() const {
  const QELMetaClass* meta = GetMetaObject();
  return meta ? meta->GetClassName() : ClassName();
}

int QELBaseUnknown::IsAKindOf(const char* name) const {
  const QELMetaClass* meta = GetMetaObject();
  return meta ? meta->IsAKindOf(name) : 0;
}

QELBaseUnknown* QELBaseUnknown::GetImpl(int /*level*/) {
  return this;
}

void QELBaseUnknown::SetImpl(QELBaseUnknown* /*impl*/) {}

int QELBaseUnknown::IsNull() const {
  return 0;
}

int QELBaseUnknown::IsEqual(QELBaseUnknown* other) {
  if (!other) return 0;
  return GetImpl() == other->GetImpl() ? 1 : 0;
}

HRESULT QELBaseUnknown::ChangeComponentState(int /*from*/, int /*to*/, int /*flags*/) {
  return E_NOTIMPL;
}

QELMetaClass* QELBaseUnknown::MetaObject() {
  static QELMetaClass* meta = fct_RetrieveMetaObject(ClassName(), QELTypeOfClassImplementation, nullptr,
                                                     "QELNull", "System", sizeof(QELBaseUnknown));
  return meta;
}

const char* QELBaseUnknown::ClassName() {
  return "QELBaseUnknown";
}

void* QELBaseUnknown::operator new(std::size_t size) noexcept {
  if (qelhost::HostCall("QELBaseUnknown::operator new",
                        qelhost::JournalOn() ? std::to_string(size) : std::string()))
    return nullptr;
  return ::operator new(size, std::nothrow);
}

void QELBaseUnknown::operator delete(void* storage) noexcept {
  ::operator delete(storage);
}

void* QELBaseUnknown::FindInterface(const IID& iid) {
  if (iid == IID_IUnknown || iid == CLSID_QELBaseUnknown) return this;
  return nullptr;
}

QELBaseUnknown* QELSysDynamicCast(QELMetaClass* metaclass, QELBaseUnknown* object) {
  if (!metaclass || !object) return nullptr;
  const QELMetaClass* meta = object->GetMetaObject();
  return meta && meta->IsAKindOf(metaclass->GetClassName()) ? object : nullptr;
}

// ---- QELBaseUnknown_var -----------------------------------------------------------------------------

QELBaseUnknown_var::QELBaseUnknown_var(QELBaseUnknown* object) : object_(object) {
  if (object_) object_->AddRef();
}

QELBaseUnknown_var::QELBaseUnknown_var(const QELBaseUnknown_var& other) : object_(other.object_) {
  if (object_) object_->AddRef();
}

QELBaseUnknown_var::QELBaseUnknown_var(QELBaseUnknown_var&& other) noexcept : object_(other.object_) {
  other.object_ = nullptr;
}

QELBaseUnknown_var& QELBaseUnknown_var::operator=(const QELBaseUnknown_var& other) {
  if (this == &other) return *this;
  Reset(other.object_, true);
  return *this;
}

QELBaseUnknown_var& QELBaseUnknown_var::operator=(QELBaseUnknown_var&& other) noexcept {
  if (this != &other) {
    QELBaseUnknown* old = object_;
    object_ = other.object_;
    other.object_ = nullptr;
    if (old) old->Release();
  }
  return *this;
}

QELBaseUnknown_var& QELBaseUnknown_var::operator=(QELBaseUnknown* object) {
  Reset(object, true);
  return *this;
}

QELBaseUnknown_var::~QELBaseUnknown_var() {
  QELBaseUnknown* old = object_;
  object_ = nullptr;
  if (old) old->Release();
}

QELBaseUnknown* QELBaseUnknown_var::operator->() const {
  if (!object_) ThrowErrorNullVar();
  return object_;
}

void QELBaseUnknown_var::ThrowErrorNullVar() {
  qelhost::HostNote("QELBaseUnknown_var::ThrowErrorNullVar");
  throw QELNullVarError();
}

// The new reference is taken before the old one is given back, so that assigning the held object
// (or an object only the old one keeps alive) is safe.
void QELBaseUnknown_var::Reset(QELBaseUnknown* object, bool addRef) {
  if (addRef && object) object->AddRef();
  QELBaseUnknown* old = object_;
  object_ = object;
  if (old) old->Release();
}
