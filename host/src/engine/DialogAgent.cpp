// Dialog agents: what they accept, when they are armed, and the values acquisition agents take.

#include <string>
#include <vector>

#include "EngineJournal.h"
#include "QELDialogEngine.h"
#include "QELMetaClass.h"
#include "QELPathElement.h"

using qelengine::Call;
using qelengine::Name;
using qelengine::Note;
using qelengine::Text;

namespace {

// One acceptance rule: a notification object, or a notification class by name.
struct Rule {
  QELCommand* sender;             // null: any sender; not owned (a sender may be the agent's own father)
  QELNotification* notification;  // holds a reference, so that no later object at the same address matches
  std::string className;
};

}  // namespace

// ---- QELDialogAgent -----------------------------------------------------------------------------------

struct QELDialogAgent::Private {
  std::uint64_t behavior = 0;
  QELCommandMode mode = 0;
  std::vector<Rule> rules;
  // True from InitializeAcquisition until an output is taken; offers made outside that span are
  // refused.
  bool armed = false;
  // Kept apart from current because an accepted pick sets an output without a notification.
  bool outputSet = false;
  QELNotification* current = nullptr;  // one reference while kept
  QELFrmEditor* editor = nullptr;      // one reference

  // The field is cleared before the release, so that code run by the notification's destruction
  // cannot reach it through the agent.
  void DropCurrent() {
    QELNotification* old = current;
    current = nullptr;
    if (old) old->Release();
  }
};

QELDialogAgent::QELDialogAgent(const QELString& name, std::uint64_t behavior, QELCommandMode mode)
    : QELCommand(nullptr, name), d_(::new Private) {
  d_->behavior = behavior;
  d_->mode = mode;
}

QELDialogAgent::~QELDialogAgent() {
  d_->DropCurrent();
  // Rules made from a class name carry a null notification and have nothing to release.
  for (Rule& rule : d_->rules)
    if (rule.notification) rule.notification->Release();
  d_->rules.clear();
  if (d_->editor) d_->editor->Release();
  ::delete d_;
  d_ = nullptr;
}

// Adds an alternative to the rules already present; one matching rule is enough. A null
// notification is dropped here because OfferNotification would read such a rule as a class rule
// with an empty name.
void QELDialogAgent::AcceptOnNotify(QELCommand* sender, QELNotification* notification) {
  Note("QELDialogAgent::AcceptOnNotify",
       [&] { return Name(this) + ", " + Name(sender) + ", " + Name(notification); });
  if (!notification) return;
  notification->AddRef();
  d_->rules.push_back(Rule{sender, notification, {}});
}

void QELDialogAgent::AcceptOnNotify(QELCommand* sender, const char* notificationClassName) {
  Note("QELDialogAgent::AcceptOnNotify",
       [&] { return Name(this) + ", " + Name(sender) + ", " + Text(notificationClassName); });
  if (!notificationClassName || !*notificationClassName) return;
  d_->rules.push_back(Rule{sender, nullptr, notificationClassName});
}

// Opens a new round: the former output is forgotten and the agent can take one again. A path
// agent's value is left in place; it changes when a later pick gets past the type check in
// OfferPick.
void QELDialogAgent::InitializeAcquisition() {
  if (qelengine::HostArmingDepth() == 0)
    Note("QELDialogAgent::InitializeAcquisition", [&] { return Name(this); });
  d_->outputSet = false;
  d_->DropCurrent();
  d_->armed = true;
}

QELNotification* QELDialogAgent::GetCurrentNotification() const {
  if (Call("QELDialogAgent::GetCurrentNotification", [&] { return Name(this); })) return nullptr;
  return d_->current;
}

// The agent's own editor wins, then that of the nearest father that has one. The pointer is
// returned without an added reference.
QELFrmEditor* QELDialogAgent::GetEditor() const {
  if (Call("QELDialogAgent::GetEditor", [&] { return Name(this); })) return nullptr;
  if (d_->editor) return d_->editor;
  // Agents of a state command work in the command's editor; a bounded walk guards against a loop of fathers.
  int steps = 0;
  // Fathers that are not dialog agents are passed over, not treated as the end of the chain.
  for (QELCommand* father = GetFather(); father && steps < 1000; father = father->GetFather(), ++steps) {
    auto* agent = dynamic_cast<QELDialogAgent*>(father);
    if (agent && agent->d_->editor) return agent->d_->editor;
  }
  return nullptr;
}

int QELDialogAgent::IsOutputSet() const {
  return d_->outputSet ? 1 : 0;
}

int QELDialogAgent::IsArmed() const {
  return d_->armed ? 1 : 0;
}

// An agent takes one output per arming: after a match TakeOutput disarms it, so a second matching
// notification returns false until InitializeAcquisition runs again. An agent without rules
// matches nothing. The caller must evaluate the transitions itself.
bool QELDialogAgent::OfferNotification(QELCommand* sender, QELNotification* notification) {
  Note("QELDialogAgent::OfferNotification",
       [&] { return Name(this) + ", " + Name(sender) + ", " + Name(notification); });
  if (!d_->armed || !notification) return false;
  bool matches = false;
  for (const Rule& rule : d_->rules) {
    if (rule.sender && rule.sender != sender) continue;
    // A rule with an object matches by identity, so another notification of the same class does
    // not satisfy it; a class rule leaves the answer to IsAKindOf.
    if (rule.notification ? rule.notification == notification
                          : notification->IsAKindOf(rule.className.c_str()) != 0) {
      matches = true;
      break;
    }
  }
  if (!matches) return false;
  TakeOutput(notification);
  return true;
}

// Shared end of both kinds of acquisition. Picks pass null, so a null current notification does
// not mean that no output is set; IsOutputSet tells that.
void QELDialogAgent::TakeOutput(QELNotification* notification) {
  // The new reference comes before the drop, because the same notification may be offered again
  // while current holds the last reference to it.
  if (notification) notification->AddRef();
  d_->DropCurrent();
  d_->current = notification;
  d_->outputSet = true;
  d_->armed = false;
}

void QELDialogAgent::SetEditor(QELFrmEditor* editor) {
  if (editor == d_->editor) return;
  // The new editor is referenced and stored before the old one is released, so the field never
  // names an editor the agent has let go.
  if (editor) editor->AddRef();
  QELFrmEditor* old = d_->editor;
  d_->editor = editor;
  if (old) old->Release();
}

// ---- QELAcquisitionAgent --------------------------------------------------------------------------------

QELAcquisitionAgent::QELAcquisitionAgent(const QELString& name, std::uint64_t behavior, QELCommandMode mode)
    : QELDialogAgent(name, behavior, mode) {}

QELAcquisitionAgent::~QELAcquisitionAgent() {
  // The derived part is gone by now, so the cast in SetFilter yields null and would not recognise
  // the filter's back pointer. That is why QELPathElementAgent detaches in its own destructor; for
  // it this call finds no filter and returns at once.
  SetFilter(nullptr);
}

// Swaps the filter and keeps both directions in step: the agent holds a reference on the filter,
// and the filter learns its agent. An agent that is not a path element agent is announced as null.
void QELAcquisitionAgent::SetFilter(QELAcquisitionFilter* filter) {
  Note("QELAcquisitionAgent::SetFilter", [&] { return Name(this) + ", " + Name(filter); });
  if (filter == filter_) return;
  if (filter) {
    filter->AddRef();
    filter->SetCommand(dynamic_cast<QELPathElementAgent*>(this));
  }
  QELAcquisitionFilter* old = filter_;
  filter_ = filter;
  if (old) {
    // A filter that outlives the agent must not point at it.
    if (old->GetCommand() == dynamic_cast<QELPathElementAgent*>(this)) old->SetCommand(nullptr);
    old->Release();
  }
}

QELAcquisitionFilter* QELAcquisitionAgent::GetFilter() const {
  return filter_;
}

// ---- QELPathElementAgent --------------------------------------------------------------------------------

struct QELPathElementAgent::Private {
  std::string elementType;
  QELPathElement* value = nullptr;  // the agent's own copy of the picked path

  void DropValue() {
    QELPathElement* old = value;
    value = nullptr;
    if (old) old->Release();
  }
};

QELPathElementAgent::QELPathElementAgent(const QELString& name, const char* elementType,
                                         std::uint64_t behavior)
    : QELAcquisitionAgent(name, behavior), d_(::new Private) {
  // An empty type, from a null argument here or in SetElementType, switches off the type check in
  // OfferPick.
  if (elementType) d_->elementType = elementType;
}

QELPathElementAgent::~QELPathElementAgent() {
  // The filter may still ask for the value while the base detaches it: detach first.
  SetFilter(nullptr);
  d_->DropValue();
  ::delete d_;
  d_ = nullptr;
}

void QELPathElementAgent::SetElementType(const char* typeName) {
  Note("QELPathElementAgent::SetElementType", [&] { return Name(this) + ", " + Text(typeName); });
  d_->elementType = typeName ? typeName : "";
}

const char* QELPathElementAgent::GetElementType() const {
  return d_->elementType.c_str();
}

// The pointer is borrowed: a later pick can release the path, so a caller that keeps it longer
// needs its own reference.
QELPathElement* QELPathElementAgent::GetValue() const {
  if (Call("QELPathElementAgent::GetValue", [&] { return Name(this); })) return nullptr;
  return d_->value;
}

// The element is the last item of the path: with three items it is the one at index 2. An empty
// path gives null.
QELBaseUnknown* QELPathElementAgent::GetElementValue() const {
  if (Call("QELPathElementAgent::GetElementValue", [&] { return Name(this); })) return nullptr;
  if (!d_->value || d_->value->GetSize() <= 0) return nullptr;
  return d_->value->GetItem(d_->value->GetSize() - 1);
}

// Tests run from cheap to costly. A pick refused for arming, emptiness or type leaves the former
// value untouched, while one refused by the filter clears it. In each case of refusal the arming
// is unchanged, so an armed agent can be offered another pick.
bool QELPathElementAgent::OfferPick(const QELPathElement& picked) {
  Note("QELPathElementAgent::OfferPick", [&] { return Name(this) + ", " + Name(&picked); });
  if (!IsArmed() || picked.GetSize() <= 0) return false;
  QELBaseUnknown* leaf = picked.GetItem(picked.GetSize() - 1);
  if (!leaf) return false;
  if (!d_->elementType.empty()) {
    void* view = nullptr;
    // A successful query adds a reference that must be given back; the view itself is not used,
    // since the query serves as the type test.
    if (FAILED(leaf->QueryInterface(d_->elementType.c_str(), &view)) || !view) return false;
    // The view shares the leaf's one reference count.
    leaf->Release();
  }
  // The filter reads the value through GetValue, so it is in place before the filter is asked.
  d_->DropValue();
  d_->value = ::new QELPathElement(picked);
  QELAcquisitionFilter* filter = GetFilter();
  if (filter) {
    // AcceptValue may call SetFilter and so release the agent's reference; this one keeps the
    // filter alive until its call returns.
    filter->AddRef();
    const QELBoolean accepted = filter->AcceptValue();
    filter->Release();
    if (!accepted) {
      d_->DropValue();
      return false;
    }
  }
  // The path is the output here, so no notification is recorded, but the output flag is set and
  // the agent disarmed as for a notification.
  TakeOutput(nullptr);
  return true;
}

// ---- QELAcquisitionFilter -------------------------------------------------------------------------------

QELAcquisitionFilter::QELAcquisitionFilter() = default;

QELAcquisitionFilter::~QELAcquisitionFilter() = default;

QELMetaClass* QELAcquisitionFilter::MetaObject() {
  // The static is initialised on the first call, and later calls return the same pointer.
  static QELMetaClass* const metaclass = fct_RetrieveMetaObject(
      "QELAcquisitionFilter", QELTypeOfClassImplementation, QELBaseUnknown::MetaObject(), "QELNull",
      "QELDialogEngine", sizeof(QELAcquisitionFilter));
  return metaclass;
}

const char* QELAcquisitionFilter::ClassName() {
  return "QELAcquisitionFilter";
}

QELMetaClass* QELAcquisitionFilter::GetMetaObject() const {
  return MetaObject();
}

const char* QELAcquisitionFilter::IsA() const {
  QELMetaClass* metaclass = GetMetaObject();
  return metaclass ? metaclass->GetClassName() : ClassName();
}

// A null name or a missing metaclass counts as no match.
int QELAcquisitionFilter::IsAKindOf(const char* name) const {
  if (!name) return 0;
  QELMetaClass* metaclass = GetMetaObject();
  return metaclass ? metaclass->IsAKindOf(name) : 0;
}

// With this implementation a pick is decided by arming, path and element type alone.
QELBoolean QELAcquisitionFilter::AcceptValue() {
  return TRUE;
}

QELPathElementAgent* QELAcquisitionFilter::GetCommand() const {
  if (Call("QELAcquisitionFilter::GetCommand", [&] { return Name(this); })) return nullptr;
  return agent_;
}

// No reference is taken: the agent already holds one on the filter, and one in return would keep
// both alive for good. The agent clears the pointer when it detaches.
void QELAcquisitionFilter::SetCommand(QELPathElementAgent* agent) {
  agent_ = agent;
}
