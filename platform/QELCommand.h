// Commands and notifications: the host's event model.
#pragma once

#include <cstdint>
#include <functional>

#include "QELBaseUnknown.h"
#include "QELString.h"

class QELNotification;
class QELCommand;

using QELCommandClientData = void*;

// A notification object; sent from a command to another.
class QELNotification : public virtual QELBaseUnknown {
 public:
  explicit QELNotification(int reserved = 0);
  ~QELNotification() override;

  static QELMetaClass* MetaObject();
  static const char* ClassName();
  QELMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* name) const override;
};

// A command: a node of the host's command tree, which analyses the notifications it receives.
class QELCommand : public virtual QELBaseUnknown {
 public:
  using Callback =
      std::function<void(QELCommand* sender, QELNotification* notification, QELCommandClientData data)>;

  explicit QELCommand(QELCommand* father = nullptr, const QELString& name = "");
  ~QELCommand() override;

  // Runs `callback` on `receiver` (this command) with (sender, notification, data) whenever `sender`
  // sends `notification`. The callback's result, if any, is dropped.
  template <class Receiver, class Result>
  void AddAnalyseNotificationCB(QELCommand* sender, QELNotification* notification,
                                Result (Receiver::*callback)(QELCommand*, QELNotification*,
                                                             QELCommandClientData),
                                QELCommandClientData data) {
    Receiver* receiver = static_cast<Receiver*>(this);
    AddAnalyseNotificationCallback(
        sender, notification,
        [receiver, callback](QELCommand* s, QELNotification* n, QELCommandClientData d) {
          (void)(receiver->*callback)(s, n, d);
        },
        data);
  }
  void AddAnalyseNotificationCallback(QELCommand* sender, QELNotification* notification, Callback callback,
                                      QELCommandClientData data);

  // The father command, or null.
  QELCommand* GetFather() const;
  void SetFather(QELCommand* father);
  const QELString& GetName() const;

  // Hands `notification` to `receiver`, with this command as its sender.
  HRESULT SendNotification(QELCommand* receiver, QELNotification* notification);

  // Host dispatch: runs the callbacks bound here for (sender, notification); when none is bound and
  // the command does not take the notification itself, passes it on to the father command.
  virtual void ReceiveNotification(QELCommand* sender, QELNotification* notification);

  // Host side.
  int GetBindingCount() const;
  // Drops every callback bound on this command (its widget left the dialog tree).
  void DropBindings();
  // Drops, in every command, the callbacks bound for `senderOrNotification`, which is going away.
  static void DropBindingsOn(const void* senderOrNotification);

 protected:
  // A command's own analysis of a notification; true when it took it. The base takes nothing.
  virtual bool AnalyseNotification(QELCommand* sender, QELNotification* notification);

 private:
  struct Private;
  Private* d_;
};
