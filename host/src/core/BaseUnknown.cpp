// Reference counting, interface queries, smart pointers and the accounting of live objects.
#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_set>
#include <vector>

#include "CoreInternal.h"
#include "QELBaseUnknown.h"
#include "QELMetaClass.h"
#include "qelhost/Testing.h"

namespace qelhost {
namespace core {

// The objects alive, linked through the records they carry, oldest first. An index of their addresses
// is kept only once an address must be told apart from a dead one (a label asked for by address): the
// objects themselves are never looked into before the index knows them.
struct LiveRecords {
  QELBaseUnknown* first = nullptr;
  QELBaseUnknown* last = nullptr;
  // Number of linked objects whose counted_ flag is set. After AbandonAll it can be smaller than
  // the length of the list.
  std::size_t counted = 0;
  // Incremented before use, so the first object gets serial 1 and a serial is not handed out again
  // when its object dies.
  unsigned long nextSerial = 0;
  std::vector<std::string> overReleases;
  bool indexed = false;
  std::unordered_set<const QELBaseUnknown*> addresses;  // every linked object, while indexed

  // Appending at the tail keeps the list in serial order. The base constructors call this, so an
  // object is on the list before its derived parts are built.
  void Link(QELBaseUnknown* object) {
    object->serial_ = ++nextSerial;
    object->counted_ = 1;
    object->previousLive_ = last;
    object->nextLive_ = nullptr;
    (last ? last->nextLive_ : first) = object;
    last = object;
    ++counted;
    if (indexed) addresses.insert(object);
  }

  // Where a neighbour is missing, the end pointer takes its place: unlinking the sole object sets
  // both first and last to null.
  void Unlink(QELBaseUnknown* object) {
    (object->previousLive_ ? object->previousLive_->nextLive_ : first) = object->nextLive_;
    (object->nextLive_ ? object->nextLive_->previousLive_ : last) = object->previousLive_;
    object->previousLive_ = object->nextLive_ = nullptr;
    // An abandoned object was already taken out of the total. Subtracting it again would wrap the
    // unsigned counter.
    if (object->counted_) --counted;
    object->counted_ = 0;
    ForgetLabel(object);
    if (indexed) addresses.erase(object);
  }

  // Whether `object` is alive, without looking into it.
  bool Knows(const QELBaseUnknown* object) {
    // The first question walks the whole list to fill the index. From then on Link and Unlink keep
    // it current, so later questions cost one hash lookup.
    if (!indexed) {
      // Room for twice the counted objects plus 64, so 100 objects reserve 264 places. This is
      // only a sizing hint, since abandoned objects are linked but not counted.
      addresses.reserve(counted * 2 + 64);
      for (const QELBaseUnknown* live = first; live; live = live->nextLive_) addresses.insert(live);
      indexed = true;
    }
    return addresses.count(object) != 0;
  }

  void DropIndex() {
    indexed = false;
    // Swapping with an empty temporary gives the bucket memory back, which clear() need not do.
    std::unordered_set<const QELBaseUnknown*>().swap(addresses);
  }

  // Answers true once per object, because dying_ is not reset. Release relies on this to delete an
  // object a single time.
  static bool BeginDying(QELBaseUnknown* object) {
    if (object->dying_) return false;
    object->dying_ = 1;
    return true;
  }

  static void SetLabel(QELBaseUnknown* object, std::string_view label) {
    char* text = nullptr;
    // The new text is copied before the old one is freed, so the label passed in may be a view of
    // the object's current label. An empty label leaves the object without one.
    if (!label.empty()) {
      text = new char[label.size() + 1];
      label.copy(text, label.size());
      text[label.size()] = '\0';
    }
    ForgetLabel(object);
    object->label_ = text;
  }

  static void LendLabel(QELBaseUnknown* object, const char* text) {
    ForgetLabel(object);
    object->label_ = const_cast<char*>(text);
    // The flag tells ForgetLabel that the text belongs to someone else and must not be freed. A
    // null text just removes the label.
    object->labelLent_ = text ? 1 : 0;
  }

  static void ForgetLabel(QELBaseUnknown* object) {
    if (!object->labelLent_) delete[] object->label_;
    object->label_ = nullptr;
    object->labelLent_ = 0;
  }

  static const char* LabelOf(const QELBaseUnknown* object) { return object->label_; }
  static unsigned long SerialOf(const QELBaseUnknown* object) { return object->serial_; }
  static bool Counted(const QELBaseUnknown* object) { return object->counted_ != 0; }
  static const QELBaseUnknown* Next(const QELBaseUnknown* object) { return object->nextLive_; }

  // The objects stay linked, so they can still be labelled and recognised as alive. They only drop
  // out of the totals and the listing.
  void AbandonAll() {
    for (QELBaseUnknown* object = first; object; object = object->nextLive_) object->counted_ = 0;
    counted = 0;
  }
};

}  // namespace core

namespace {

using core::LiveRecords;

// Never destroyed: objects may die during the process's exit, after static destructors ran.
LiveRecords& Books() {
  static LiveRecords* books = new LiveRecords();
  return *books;
}

std::string Demangle(const char* name) {
  // The demangler returns a buffer from malloc, so it is freed with std::free and not delete. A
  // name it cannot decode is returned as it came.
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && text ? std::string(text.get()) : std::string(name);
}

// typeid looks into the object for its most derived class, so the object must be alive.
std::string DynamicClass(const QELBaseUnknown* object) {
  return Demangle(typeid(*object).name());
}

std::string Address(const void* object) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", object);
  return text;
}

void RecordOverRelease(const QELBaseUnknown* object) {
  // The address may belong to a dead object, hence Label, which asks the index first, and not
  // LabelOfLive.
  Books().overReleases.push_back("Release of " + Label(object) + " whose reference count was already 0");
}

}  // namespace

namespace core {

std::string LabelOfLive(const QELBaseUnknown* object) {
  if (!object) return "null";
  // A label given to the object wins, then one made from its items, and last the class name with
  // the serial.
  if (const char* label = LiveRecords::LabelOf(object)) return label;
  if (std::string label; ItemsLabel(object, label)) return label;
  std::string name = DynamicClass(object);
  const auto scope = name.rfind("::");
  // The scope is cut off, so serial 7 of "a::b::Widget" reads "Widget@7". Template names stay
  // whole because the last "::" may lie inside the arguments: "a::Box<a::Item>" would be cut to
  // "Item>".
  if (scope != std::string::npos && name.find('<') == std::string::npos) name.erase(0, scope + 2);
  return name + "@" + std::to_string(LiveRecords::SerialOf(object));
}

void ForgetLiveAddresses() {
  Books().DropIndex();
}

void LendLabel(const QELBaseUnknown* object, const char* text) {
  LiveRecords::LendLabel(const_cast<QELBaseUnknown*>(object), text);
}

std::string_view OwnLabel(const QELBaseUnknown* object) {
  const char* label = LiveRecords::LabelOf(object);
  return label ? std::string_view(label) : std::string_view();
}

}  // namespace core

// Takes a snapshot, oldest object first, without abandoned ones. No reference is taken, so an
// entry's pointer is good only while its object lives.
std::vector<LiveObject> LiveObjects() {
  std::vector<LiveObject> live;
  for (const QELBaseUnknown* object = Books().first; object; object = LiveRecords::Next(object)) {
    if (!LiveRecords::Counted(object)) continue;
    const char* label = LiveRecords::LabelOf(object);
    // Declared outside the condition because label may point into this string until the entry has
    // been pushed.
    std::string made;
    if (!label && core::ItemsLabel(object, made)) label = made.c_str();
    live.push_back({object, DynamicClass(object), label ? label : "", object->GetRefCount()});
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

// Each section appears only when it has something to tell, so an empty report means no counted
// objects, no outstanding arrays and no recorded over-releases.
std::string AccountingReport() {
  std::string report;
  const std::vector<LiveObject> live = LiveObjects();
  if (!live.empty()) {
    report += std::to_string(live.size()) + " object(s) still alive:\n";
    for (const LiveObject& object : live) {
      // These objects come straight from the live list, so they can be labelled without building
      // the address index.
      report += "  " + core::LabelOfLive(object.object) + " (" + object.className + ", reference count " +
                std::to_string(object.refCount) + ")\n";
    }
  }
  if (const std::size_t arrays = LiveArrayCount())
    report += std::to_string(arrays) + " array(s) allocated with new (std::nothrow)[] and never freed\n";
  const auto& overReleases = Books().overReleases;
  if (!overReleases.empty()) {
    report += std::to_string(overReleases.size()) + " over-release(s):\n";
    for (const std::string& text : overReleases) report += "  " + text + "\n";
  }
  return report;
}

// Recorded over-releases are kept; ClearOverReleases drops those.
void AbandonLiveObjects() {
  Books().AbandonAll();
  AbandonLiveArrays();
}

// An empty label removes the present one. The const_cast below is there because a label is
// bookkeeping and not part of the object's value.
void SetLabel(const QELBaseUnknown* object, std::string label) {
  if (!object) return;
  LiveRecords& books = Books();
  // Without the index the object is taken to be alive: labels are given by whoever holds the object.
  if (books.indexed && !books.Knows(object)) return;
  LiveRecords::SetLabel(const_cast<QELBaseUnknown*>(object), label);
}

std::string Label(const QELBaseUnknown* object) {
  if (!object) return "null";
  // An address the books do not know may be a dead object: it is not looked into.
  if (!Books().Knows(object)) return "unknown@" + Address(object);
  return core::LabelOfLive(object);
}

}  // namespace qelhost

// ---- QELBaseUnknown -----------------------------------------------------------------------------------

QELBaseUnknown::QELBaseUnknown() {
  qelhost::Books().Link(this);
}

// A copy is an object of its own: it starts with one reference and gets its own serial, whatever
// the count of the source.
QELBaseUnknown::QELBaseUnknown(const QELBaseUnknown& /*other*/) : refCount_(1) {
  qelhost::Books().Link(this);
}

// An object keeps its own count and identity when another is assigned to it.
QELBaseUnknown& QELBaseUnknown::operator=(const QELBaseUnknown& /*other*/) {
  return *this;
}

QELBaseUnknown::~QELBaseUnknown() {
  // The base destructor runs last, so the books still know the object while its derived
  // destructors run.
  qelhost::Books().Unlink(this);
}

// On success the caller owns one reference and must release it. On every failure past the null
// check, *out is already null.
HRESULT QELBaseUnknown::QueryInterface(const IID& iid, void** out) {
  if (!out) return E_UNEXPECTED;
  *out = nullptr;
  // A true result from HostCall makes the query fail before any lookup. The label is built only
  // while journalling, which spares ordinary queries the string work and the address index.
  if (qelhost::HostCall("QELBaseUnknown::QueryInterface",
                        qelhost::JournalOn() ? qelhost::Label(this) + ", " + (iid.name ? iid.name : "null")
                                             : std::string()))
    return E_NOINTERFACE;
  if (!iid.name) return E_NOINTERFACE;
  void* view = FindInterface(iid);
  if (!view) return E_NOINTERFACE;
  // FindInterface adds no reference, so it is counted here, before the pointer is handed out.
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
  if (qelhost::core::referencesJournalled) qelhost::core::NoteReference("QELBaseUnknown::AddRef", this);
  return ++refCount_;
}

unsigned long QELBaseUnknown::Release() {
  // Tested before the decrement so that the count cannot pass below 0. The extra release is
  // recorded and otherwise has no effect.
  if (refCount_ == 0) {
    // Perhaps a dead object: only the books may tell.
    if (qelhost::core::referencesJournalled)
      qelhost::HostNote("QELBaseUnknown::Release", qelhost::Label(this));
    qelhost::RecordOverRelease(this);
    return 0;
  }
  // Noted before the decrement, because NoteReference needs a living object and the next line may
  // end its life.
  if (qelhost::core::referencesJournalled) qelhost::core::NoteReference("QELBaseUnknown::Release", this);
  if (--refCount_ == 0) {
    // A destructor may take and release a reference to its own object. The count then goes 1, 0,
    // delete, 1, 0, and on the second 0 BeginDying answers false, so the object is not deleted
    // twice.
    if (qelhost::core::LiveRecords::BeginDying(this)) delete this;
    return 0;
  }
  return refCount_;
}

// Succeeds with a count of 0: the object offers no type information, in line with GetTypeInfo,
// which fails.
HRESULT QELBaseUnknown::GetTypeInfoCount(unsigned int* count) {
  if (!count) return E_UNEXPECTED;
  *count = 0;
  return S_OK;
}

HRESULT QELBaseUnknown::GetTypeInfo(unsigned int /*index*/, unsigned long /*locale*/, void** info) {
  // The output is cleared even though the call fails, so the caller does not read a stale pointer.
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
  // Without a metaobject the answer is this class's own name, "QELBaseUnknown", even for a derived
  // object.
  return meta ? meta->GetClassName() : ClassName();
}

int QELBaseUnknown::IsAKindOf(const char* name) const {
  const QELMetaClass* meta = GetMetaObject();
  // Without a metaobject the answer is 0 for every name, the object's own class included.
  return meta ? meta->IsAKindOf(name) : 0;
}

QELBaseUnknown* QELBaseUnknown::GetImpl(int /*level*/) {
  return this;
}

void QELBaseUnknown::SetImpl(QELBaseUnknown* /*impl*/) {}

int QELBaseUnknown::IsNull() const {
  return 0;
}

// Compares identity, not content: two objects are equal when GetImpl gives the same address for
// both. Null equals nothing.
int QELBaseUnknown::IsEqual(QELBaseUnknown* other) {
  if (!other) return 0;
  return GetImpl() == other->GetImpl() ? 1 : 0;
}

HRESULT QELBaseUnknown::ChangeComponentState(int /*from*/, int /*to*/, int /*flags*/) {
  return E_NOTIMPL;
}

QELMetaClass* QELBaseUnknown::MetaObject() {
  // Retrieved on the first call and kept in the static, so later calls return the same pointer
  // without another lookup.
  static QELMetaClass* meta = fct_RetrieveMetaObject(ClassName(), QELTypeOfClassImplementation, nullptr,
                                                     "QELNull", "System", sizeof(QELBaseUnknown));
  return meta;
}

const char* QELBaseUnknown::ClassName() {
  return "QELBaseUnknown";
}

// Being noexcept, a null result makes the new expression yield null without running the
// constructor. Callers must therefore test the pointer. A true result from HostCall takes the same
// path as exhausted memory.
void* QELBaseUnknown::operator new(std::size_t size) noexcept {
  if (qelhost::HostCall("QELBaseUnknown::operator new",
                        qelhost::JournalOn() ? std::to_string(size) : std::string()))
    return nullptr;
  return ::operator new(size, std::nothrow);
}

void QELBaseUnknown::operator delete(void* storage) noexcept {
  ::operator delete(storage);
}

// Answers only for the two identities of the base and adds no reference; QueryInterface does that.
void* QELBaseUnknown::FindInterface(const IID& iid) {
  if (iid == IID_IUnknown || iid == CLSID_QELBaseUnknown) return this;
  return nullptr;
}

// Returns the same pointer when the object's metaobject descends from the given class, and null
// otherwise or for a null argument. No reference is added.
QELBaseUnknown* QELSysDynamicCast(QELMetaClass* metaclass, QELBaseUnknown* object) {
  if (!metaclass || !object) return nullptr;
  const QELMetaClass* meta = object->GetMetaObject();
  return meta && meta->IsAKindOf(metaclass->GetClassName()) ? object : nullptr;
}

// ---- QELBaseUnknown_var -----------------------------------------------------------------------------

QELBaseUnknown_var::QELBaseUnknown_var(QELBaseUnknown* object) : object_(object) {
  // The variable takes a reference of its own; the one the caller holds stays the caller's to
  // release.
  if (object_) object_->AddRef();
}

QELBaseUnknown_var::QELBaseUnknown_var(const QELBaseUnknown_var& other) : object_(other.object_) {
  if (object_) object_->AddRef();
}

QELBaseUnknown_var::QELBaseUnknown_var(QELBaseUnknown_var&& other) noexcept : object_(other.object_) {
  // The reference changes hands and the count stays the same. Emptying the source keeps its
  // destructor from releasing it.
  other.object_ = nullptr;
}

QELBaseUnknown_var& QELBaseUnknown_var::operator=(const QELBaseUnknown_var& other) {
  if (this == &other) return *this;
  Reset(other.object_, true);
  return *this;
}

QELBaseUnknown_var& QELBaseUnknown_var::operator=(QELBaseUnknown_var&& other) noexcept {
  if (this != &other) {
    // The old object is released last, when both variables are settled, since its destructor may
    // reach either of them. Moving a variable onto itself is skipped, as it would lose the object.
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
  // Emptied before the release, so that an object dying here cannot find itself through this
  // variable.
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
  // With addRef false the variable takes over a reference the caller already owns. Assigning the
  // held object with addRef true takes its count from 1 to 2 and back to 1.
  if (addRef && object) object->AddRef();
  QELBaseUnknown* old = object_;
  object_ = object;
  if (old) old->Release();
}
