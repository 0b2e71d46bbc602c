// Deferred deletion: references handed over until the transaction ends.
#include <deque>
#include <string>
#include <unordered_map>

#include "QELBaseUnknown.h"
#include "QELCleaner.h"
#include "QELDiagnostics.h"
#include "qelhost/Host.h"
#include "qelhost/Testing.h"

namespace qelhost {
namespace {

struct Pending {
  std::deque<QELBaseUnknown*> queue;
  std::unordered_map<const QELBaseUnknown*, unsigned long> handedOver;  // references queued per object
};

Pending& ThePending() {
  static auto* pending = new Pending();
  return *pending;
}

}  // namespace

void EndTransaction() {
  Pending& pending = ThePending();
  // A release may hand over further objects; they belong to this transaction too.
  while (!pending.queue.empty()) {
    QELBaseUnknown* object = pending.queue.front();
    pending.queue.pop_front();
    const auto count = pending.handedOver.find(object);
    if (count != pending.handedOver.end() && --count->second == 0) pending.handedOver.erase(count);
    object->Release();
  }
}

std::size_t PendingDeletions() {
  return ThePending().queue.size();
}

}  // namespace qelhost

void QELCleaner::DeleteOnTransactionEnd(QELBaseUnknown* object) {
  qelhost::HostNote("QELCleaner::DeleteOnTransactionEnd",
                    qelhost::JournalOn() ? qelhost::Label(object) : std::string());
  if (!object) return;
  qelhost::Pending& pending = qelhost::ThePending();
  unsigned long& queued = pending.handedOver[object];
  // More hand-overs than the object has references would release it after its deletion.
  if (queued >= object->GetRefCount()) {
    if (queued == 0) pending.handedOver.erase(object);
    QELSysLogError(("QELCleaner::DeleteOnTransactionEnd: " + qelhost::Label(object) +
                    " handed over more often than it has references; the extra hand-over is ignored")
                       .c_str());
    return;
  }
  ++queued;
  pending.queue.push_back(object);
}
