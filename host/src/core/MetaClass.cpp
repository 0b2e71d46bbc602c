// Metaclasses, the late-type dictionary and object creation through it.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "QELDiagnostics.h"
#include "QELMetaClass.h"
#include "qelhost/Host.h"
#include "qelhost/Testing.h"

// The names are copies, so callers may pass short-lived text; the bases are plain pointers that
// are not deleted with the metaclass.
struct QELMetaClass::Private {
  std::string className;
  std::string lateType;
  std::string framework;
  ENUMTypeOfClass kind = QELTypeOfClassNone;
  std::vector<QELMetaClass*> bases;  // the declared base first
  std::size_t objectSize = 0;
};

namespace {

// Stands in for a null or empty late type. IsAKindOf skips it when comparing late types, since
// otherwise all classes without one would match the name "QELNull".
const char* kNoLateType = "QELNull";

// Holds one metaclass per class name, how often each name was retrieved, the names in order of
// first retrieval, and the dictionary entries in order of registration.
struct Registry {
  std::unordered_map<std::string, QELMetaClass*> metaclasses;
  std::unordered_map<std::string, int> retrieveCounts;
  std::vector<std::string> retrieveOrder;
  std::vector<qelhost::DictionaryEntry> dictionary;
};

// Never destroyed: metaclasses live as long as the process.
Registry& TheRegistry() {
  static Registry* registry = new Registry();
  return *registry;
}

std::string Text(const char* text) {
  return text ? text : "null";
}

}  // namespace

QELMetaClass::QELMetaClass(const char* className, ENUMTypeOfClass kind, QELMetaClass* base,
                           const char* lateType, const char* framework, std::size_t objectSize)
    : d_(new Private()) {
  d_->className = className ? className : "";
  d_->lateType = lateType && *lateType ? lateType : kNoLateType;
  d_->framework = framework ? framework : "";
  d_->kind = kind;
  if (base && base != this) d_->bases.push_back(base);
  d_->objectSize = objectSize;
}

QELMetaClass::~QELMetaClass() {
  delete d_;
}

const char* QELMetaClass::GetClassName() const {
  return d_->className.c_str();
}
const char* QELMetaClass::GetLateTypeName() const {
  return d_->lateType.c_str();
}
const char* QELMetaClass::GetFrameworkName() const {
  return d_->framework.c_str();
}
ENUMTypeOfClass QELMetaClass::GetTypeOfClass() const {
  return d_->kind;
}
// The first base joined: the one given to the constructor, or, when there was none, the first that
// AddBaseMetaClass added.
QELMetaClass* QELMetaClass::GetBaseMetaClass() const {
  return d_->bases.empty() ? nullptr : d_->bases.front();
}
std::size_t QELMetaClass::GetObjectSize() const {
  return d_->objectSize;
}

// Walks the bases depth first from this class and returns 1 at the first whose class name or late
// type equals `name`, so a class is a kind of itself. A null or empty name matches nothing.
int QELMetaClass::IsAKindOf(const char* name) const {
  if (!name || !*name) return 0;
  // Bases may have been joined into a cycle: each metaclass is looked at once. The usual hierarchy is a
  // short chain, walked with what fits on the stack; a larger one gets a heap for the walk.
  constexpr std::size_t kSmall = 16;
  const QELMetaClass* pendingSmall[kSmall];
  const QELMetaClass* seenSmall[kSmall];
  std::size_t pendingCount = 0;
  std::size_t seenCount = 0;
  bool tooLarge = false;
  pendingSmall[pendingCount++] = this;
  while (pendingCount > 0 && !tooLarge) {
    const QELMetaClass* meta = pendingSmall[--pendingCount];
    // A base reached along two paths may be pending twice; it is dropped here the second time,
    // which also ends a walk round a cycle.
    if (std::find(seenSmall, seenSmall + seenCount, meta) != seenSmall + seenCount) continue;
    if (meta->d_->className == name) return 1;
    if (meta->d_->lateType != kNoLateType && meta->d_->lateType == name) return 1;
    // Checked before anything is written to either array. With 14 pending, a class with two bases
    // still fits (16), while one with three would need 17 and sends the search to the heap walk.
    tooLarge = seenCount == kSmall || pendingCount + meta->d_->bases.size() > kSmall;
    if (tooLarge) break;
    seenSmall[seenCount++] = meta;
    // Pushed in reverse so that the declared base, first in the list, is popped and looked at
    // first.
    for (auto base = meta->d_->bases.rbegin(); base != meta->d_->bases.rend(); ++base)
      pendingSmall[pendingCount++] = *base;
  }
  // Here the small walk either ran out of classes, which settles the answer as no, or ran out of
  // room, which settles nothing.
  if (!tooLarge) return 0;

  // From the start again, without bounds.
  std::vector<const QELMetaClass*> pending{this};
  std::unordered_set<const QELMetaClass*> seen;
  while (!pending.empty()) {
    const QELMetaClass* meta = pending.back();
    pending.pop_back();
    // The insert fails for a class already seen, so one call both tests and marks it.
    if (!seen.insert(meta).second) continue;
    if (meta->d_->className == name) return 1;
    if (meta->d_->lateType != kNoLateType && meta->d_->lateType == name) return 1;
    pending.insert(pending.end(), meta->d_->bases.rbegin(), meta->d_->bases.rend());
  }
  return 0;
}

// Null, the class itself and a base already present are ignored. Longer cycles, such as A to B to
// A, are accepted, which is why IsAKindOf keeps track of the classes it has seen.
void QELMetaClass::AddBaseMetaClass(QELMetaClass* base) {
  if (!base || base == this) return;
  if (std::find(d_->bases.begin(), d_->bases.end(), base) == d_->bases.end()) d_->bases.push_back(base);
}

// Gives the one metaclass for a class name, making it at the first call. Kind, base, late type,
// framework and size count only in that call; later calls with the same name get the existing
// metaclass whatever they pass. A null or empty name gives null and is not counted.
QELMetaClass* fct_RetrieveMetaObject(const char* className, ENUMTypeOfClass kind, QELMetaClass* base,
                                     const char* lateType, const char* framework, std::size_t objectSize) {
  qelhost::HostNote("fct_RetrieveMetaObject",
                    qelhost::JournalOn() ? Text(className) + ", " + Text(lateType) + ", " + Text(framework)
                                         : std::string());
  if (!className || !*className) return nullptr;
  Registry& registry = TheRegistry();
  // The count is 0 only before the first retrieval, so each name enters the order once.
  if (registry.retrieveCounts[className]++ == 0) registry.retrieveOrder.emplace_back(className);
  // A reference to the slot in the map: an unknown name gets a null slot, which the next line
  // fills in place.
  QELMetaClass*& meta = registry.metaclasses[className];
  if (!meta) meta = new QELMetaClass(className, kind, base, lateType, framework, objectSize);
  return meta;
}

namespace qelhost {

int RetrieveCount(std::string_view className) {
  const auto& counts = TheRegistry().retrieveCounts;
  const auto found = counts.find(std::string(className));
  return found == counts.end() ? 0 : found->second;
}

std::vector<std::string> RetrieveOrder() {
  return TheRegistry().retrieveOrder;
}

std::vector<DictionaryEntry> DictionaryEntries() {
  return TheRegistry().dictionary;
}

// Only entries with a factory; those made from a late type name alone are found by
// LateTypesImplementing. The results keep the order of registration.
std::vector<DictionaryEntry> FindImplementations(std::string_view interfaceName) {
  std::vector<DictionaryEntry> found;
  for (const DictionaryEntry& entry : TheRegistry().dictionary) {
    if (entry.factory && entry.interfaceName == interfaceName) found.push_back(entry);
  }
  return found;
}

std::vector<std::string> LateTypesImplementing(std::string_view interfaceName) {
  std::vector<std::string> found;
  for (const DictionaryEntry& entry : TheRegistry().dictionary) {
    if (!entry.factory && entry.interfaceName == interfaceName) found.push_back(entry.implementation);
  }
  return found;
}

}  // namespace qelhost

namespace {

// Both QELFillDictionary constructors end here, so the rule for duplicates holds for both kinds of
// entry.
void Enter(qelhost::DictionaryEntry entry) {
  auto& dictionary = TheRegistry().dictionary;
  // The same module may register twice (linked into a program and also loaded by name): the first
  // entry for a pair stands.
  const bool known =
      std::any_of(dictionary.begin(), dictionary.end(), [&](const qelhost::DictionaryEntry& e) {
        // Whether there is a factory is part of the comparison, but not which one. A pair can thus
        // have one entry with a factory and one without, while a second, different factory for the
        // same pair is dropped.
        return e.implementation == entry.implementation && e.interfaceName == entry.interfaceName &&
               (e.factory != nullptr) == (entry.factory != nullptr);
      });
  if (!known) dictionary.push_back(std::move(entry));
}

}  // namespace

QELFillDictionary::QELFillDictionary(QELMetaClass* impl, QELMetaClass* iface, QELFactoryFunction factory,
                                     void* /*reserved*/, int flags) {
  qelhost::HostNote("QELFillDictionary", qelhost::JournalOn()
                                             ? Text(impl ? impl->GetClassName() : nullptr) + ", " +
                                                   Text(iface ? iface->GetClassName() : nullptr)
                                             : std::string());
  if (!impl || !iface || !factory) {
    QELSysLogError("QELFillDictionary: an entry without implementation, interface or factory is ignored");
    return;
  }
  Enter({impl->GetClassName(), iface->GetClassName(), factory, flags});
}

QELFillDictionary::QELFillDictionary(const char* lateType, const char* iface, void* /*reserved1*/,
                                     void* /*reserved2*/) {
  qelhost::HostNote("QELFillDictionary",
                    qelhost::JournalOn() ? Text(lateType) + ", " + Text(iface) : std::string());
  if (!lateType || !*lateType || !iface || !*iface) {
    QELSysLogError("QELFillDictionary: an entry without late type or interface name is ignored");
    return;
  }
  // The null factory marks this as a late type entry, which is how the two lookups tell the kinds
  // apart.
  Enter({lateType, iface, nullptr, 0});
}

// Entries outlive the object that made them: a module stays loaded for the life of the process.
QELFillDictionary::~QELFillDictionary() = default;

// Makes an object with `creator` and hands it out only if it answers to `iid`. The metaclass
// serves the journal alone and may be null. A null result means that HostCall returned true, that
// there was no creator or no object, or that the query failed.
IUnknown* ToCreateBOA(QELBaseUnknown* /*first*/, QELBaseUnknown* /*second*/, QELMetaClass* metaclass,
                      const IID& iid, QELBaseUnknown* (*creator)()) {
  if (qelhost::HostCall("ToCreateBOA",
                        qelhost::JournalOn()
                            ? Text(metaclass ? metaclass->GetClassName() : nullptr) + ", " + Text(iid.name)
                            : std::string()))
    return nullptr;
  if (!creator) return nullptr;
  QELBaseUnknown* object = creator();
  if (!object) return nullptr;
  void* view = nullptr;
  // The query must come before the Release below: its reference keeps the object alive once the
  // creator's is given up. When the query fails, no reference is left over from this call.
  const HRESULT status = object->QueryInterface(iid, &view);
  // The caller gets the object with the reference of the query; the creator's reference goes.
  object->Release();
  if (FAILED(status) || !view) return nullptr;
  return object;
}
