// Commands and notifications: callback bindings and the dispatch of notifications up the father chain.

#include "QELCommand.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "DialogJournal.h"
#include "QELMetaClass.h"
#include "qelhost/Testing.h"

namespace {

struct Binding {
  QELCommand* sender;
  QELNotification* notification;
  QELCommand::Callback callback;
  QELCommandClientData data;
  // Cleared when the binding is dropped, so that a dispatch iterating over a copy skips it.
  bool alive = true;
};

using BindingPtr = std::shared_ptr<Binding>;

// For every sender and every notification named in a binding, the receivers that hold such bindings
// (once per binding). When a sender or a notification dies, its bindings are dropped: a later object
// born at the same address must not trigger them.
std::unordered_map<const void*, std::vector<QELCommand*>>& Watchers() {
  static auto* watchers = ::new std::unordered_map<const void*, std::vector<QELCommand*>>();
  return *watchers;
}

void Unwatch(const void* key, QELCommand* receiver) {
  if (!key) return;
  auto& watchers = Watchers();
  auto it = watchers.find(key);
  if (it == watchers.end()) return;
  auto& receivers = it->second;
  auto pos = std::find(receivers.begin(), receivers.end(), receiver);
  if (pos != receivers.end()) receivers.erase(pos);
  if (receivers.empty()) watchers.erase(it);
}

bool Matches(const Binding& binding, QELCommand* sender, QELNotification* notification) {
  return (!binding.sender || binding.sender == sender) &&
         (!binding.notification || binding.notification == notification);
}

}  // namespace

// ---- QELNotification -------------------------------------------------------------------------------

QELNotification::QELNotification(int reserved) {
  qeldialog::Note("QELNotification::QELNotification", [&] { return std::to_string(reserved); });
}

QELNotification::~QELNotification() {
  QELCommand::DropBindingsOn(this);
}

QELMetaClass* QELNotification::MetaObject() {
  static QELMetaClass* const metaclass =
      fct_RetrieveMetaObject("QELNotification", QELTypeOfClassImplementation, QELBaseUnknown::MetaObject(),
                             "QELNull", "QELDialog", sizeof(QELNotification));
  return metaclass;
}

const char* QELNotification::ClassName() {
  return "QELNotification";
}

QELMetaClass* QELNotification::GetMetaObject() const {
  return MetaObject();
}

const char* QELNotification::IsA() const {
  QELMetaClass* metaclass = GetMetaObject();
  return metaclass ? metaclass->GetClassName() : ClassName();
}

int QELNotification::IsAKindOf(const char* name) const {
  if (!name) return 0;
  QELMetaClass* metaclass = GetMetaObject();
  return metaclass ? metaclass->IsAKindOf(name) : 0;
}

// ---- QELCommand ----------------------------------------------------------------------------------------

struct QELCommand::Private {
  QELCommand* father = nullptr;
  QELString name;
  std::vector<BindingPtr> bindings;
  // Commands whose father is this one: they forget it when it dies.
  std::vector<QELCommand*> sons;
};

QELCommand::QELCommand(QELCommand* father, const QELString& name) : d_(::new Private) {
  d_->name = name;
  SetFather(father);
}

QELCommand::~QELCommand() {
  DropBindings();
  DropBindingsOn(this);
  for (QELCommand* son : d_->sons) son->d_->father = nullptr;
  d_->sons.clear();
  SetFather(nullptr);
  ::delete d_;
  d_ = nullptr;
}

void QELCommand::AddAnalyseNotificationCallback(QELCommand* sender, QELNotification* notification,
                                                Callback callback, QELCommandClientData data) {
  qeldialog::Note("QELCommand::AddAnalyseNotificationCB", [&] {
    return std::string(qeldialog::Name(this) + ", " + qeldialog::Name(sender) + ", " +
                       qeldialog::Name(notification));
  });
  if (!callback) return;
  d_->bindings.push_back(std::make_shared<Binding>(Binding{sender, notification, std::move(callback), data}));
  if (sender) Watchers()[sender].push_back(this);
  if (notification) Watchers()[notification].push_back(this);
}

QELCommand* QELCommand::GetFather() const {
  qeldialog::Note("QELCommand::GetFather", [&] { return std::string(qeldialog::Name(this)); });
  return d_->father;
}

void QELCommand::SetFather(QELCommand* father) {
  if (father == this) father = nullptr;
  if (d_->father == father) return;
  if (d_->father) {
    auto& sons = d_->father->d_->sons;
    auto pos = std::find(sons.begin(), sons.end(), this);
    if (pos != sons.end()) sons.erase(pos);
  }
  d_->father = father;
  if (father) father->d_->sons.push_back(this);
}

const QELString& QELCommand::GetName() const {
  return d_->name;
}

HRESULT QELCommand::SendNotification(QELCommand* receiver, QELNotification* notification) {
  if (qeldialog::Call("QELCommand::SendNotification", [&] {
        return std::string(qeldialog::Name(this) + ", " + qeldialog::Name(receiver) + ", " +
                           qeldialog::Name(notification));
      }))
    return E_FAIL;
  if (!receiver) return E_FAIL;
  receiver->ReceiveNotification(this, notification);
  return S_OK;
}

void QELCommand::ReceiveNotification(QELCommand* sender, QELNotification* notification) {
  // A callback may release widgets, this command among them, or dispatch again: hold everything involved
  // until the dispatch is over, and work on a copy of the bindings.
  // An object already being destroyed (count 0) is not held: its last release has happened.
  const bool holdThis = GetRefCount() > 0;
  const bool holdNotification = notification && notification->GetRefCount() > 0;
  const bool holdSender = sender && sender != this && sender->GetRefCount() > 0;
  if (holdThis) AddRef();
  if (holdNotification) notification->AddRef();
  if (holdSender) sender->AddRef();

  std::vector<BindingPtr> matching;
  for (const BindingPtr& binding : d_->bindings)
    if (Matches(*binding, sender, notification)) matching.push_back(binding);

  bool ran = false;
  for (const BindingPtr& binding : matching) {
    if (!binding->alive) continue;
    ran = true;
    binding->callback(sender, notification, binding->data);
  }
  if (!ran && !AnalyseNotification(sender, notification) && d_->father)
    d_->father->ReceiveNotification(sender, notification);

  if (holdSender) sender->Release();
  if (holdNotification) notification->Release();
  if (holdThis) Release();
}

bool QELCommand::AnalyseNotification(QELCommand* /*sender*/, QELNotification* /*notification*/) {
  return false;
}

int QELCommand::GetBindingCount() const {
  return static_cast<int>(d_->bindings.size());
}

void QELCommand::DropBindings() {
  for (const BindingPtr& binding : d_->bindings) {
    binding->alive = false;
    Unwatch(binding->sender, this);
    Unwatch(binding->notification, this);
  }
  d_->bindings.clear();
}

void QELCommand::DropBindingsOn(const void* key) {
  auto& watchers = Watchers();
  auto it = watchers.find(key);
  if (it == watchers.end()) return;
  std::vector<QELCommand*> receivers = std::move(it->second);
  watchers.erase(it);
  std::sort(receivers.begin(), receivers.end());
  receivers.erase(std::unique(receivers.begin(), receivers.end()), receivers.end());
  for (QELCommand* receiver : receivers) {
    auto& bindings = receiver->d_->bindings;
    for (auto pos = bindings.begin(); pos != bindings.end();) {
      Binding& binding = **pos;
      if (binding.sender == key || binding.notification == key) {
        binding.alive = false;
        // The binding's other key no longer needs this receiver.
        Unwatch(binding.sender == key ? static_cast<const void*>(binding.notification)
                                      : static_cast<const void*>(binding.sender),
                receiver);
        pos = bindings.erase(pos);
      } else {
        ++pos;
      }
    }
  }
}
