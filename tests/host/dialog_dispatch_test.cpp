// Notification dispatch: callbacks by (sender, notification), the father chain, and dispatch that
// destroys widgets or dispatches again.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QELMetaClass.h"
#include "dialog_fixture.h"
#include "qelhost/Testing.h"

namespace dialogtest {
namespace {

using DispatchTest = DialogTest;

// The three bindings differ in sender or in notification. A match on the sender alone would add
// "list activate" to the first dispatch, and a match on the notification alone would add "list
// select" to the second.
TEST_F(DispatchTest, OnlyTheCallbackBoundForTheSenderAndNotificationRuns) {
  QELDlgMultiList* other = new QELDlgMultiList(panel, "Other");
  panel->On(list, list->GetListSelectNotification(), "list select");
  panel->On(list, list->GetListActivateNotification(), "list activate");
  panel->On(other, other->GetListSelectNotification(), "other select");

  list->ReceiveNotification(list, list->GetListSelectNotification());
  EXPECT_EQ(panel->events, std::vector<std::string>{"list select"});
  // The list's notification coming from another sender matches nothing here.
  other->ReceiveNotification(other, list->GetListSelectNotification());
  EXPECT_EQ(panel->events, std::vector<std::string>{"list select"});
  // The first dispatch ended in the panel's callback, so the single record here is the second one,
  // which no binding matched.
  ASSERT_EQ(sink->received.size(), 1u);
  EXPECT_EQ(sink->received[0].sender, other);
  EXPECT_TRUE(sink->received[0].notification == list->GetListSelectNotification());
}

// Both callbacks share one key. Comparing the whole vector checks their order as well as their
// presence, and the empty sink shows that a match keeps the notification from climbing any
// further.
TEST_F(DispatchTest, CallbacksOfOnePairRunInBindingOrderAndStopTheNotification) {
  QELNotification* notification = list->GetListActivateNotification();
  panel->On(list, notification, "first");
  panel->On(list, notification, "second");
  list->ReceiveNotification(list, notification);
  EXPECT_EQ(panel->events, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(sink->received.empty());
}

TEST_F(DispatchTest, AnUnboundNotificationReachesTheFatherChainWithItsOriginalSender) {
  QELDlgPushItem* item = new QELDlgPushItem(menu, "Item");
  // Nothing is bound for this item, so the notification climbs from father to father until the
  // sink records it. The sender must still be the item, not the last widget that passed it on.
  item->ReceiveNotification(item, item->GetMenuIActivateNotification());
  ASSERT_EQ(sink->received.size(), 1u);
  EXPECT_EQ(sink->received[0].sender, item);
  EXPECT_EQ(sink->received[0].notification, item->GetMenuIActivateNotification());
}

TEST_F(DispatchTest, SendNotificationHandsItToTheReceiverWithTheSenderAsSender) {
  // The test holds the reference that new gives and drops it at the end, once the sink's record
  // has been compared.
  QELNotification* notification = new QELNotification(0);
  // The receiver is the page, not the sink. The page does not take the notification, so it goes on
  // through the window to the sink, and the sender stays the panel.
  ASSERT_EQ(panel->SendNotification(panel->GetFather(), notification), S_OK);
  ASSERT_EQ(sink->received.size(), 1u);
  EXPECT_EQ(sink->received[0].sender, panel);
  EXPECT_EQ(sink->received[0].notification, notification);
  notification->Release();
}

TEST_F(DispatchTest, SendNotificationFailsWithoutReceiverOrUnderAFault) {
  QELNotification* notification = new QELNotification(0);
  EXPECT_TRUE(FAILED(panel->SendNotification(nullptr, notification)));
  // The injected fault makes just one send fail: the next call fails, and the same call repeated
  // below succeeds.
  qelhost::InjectFault("QELCommand::SendNotification");
  EXPECT_TRUE(FAILED(panel->SendNotification(sink, notification)));
  EXPECT_TRUE(sink->received.empty());
  EXPECT_EQ(panel->SendNotification(sink, notification), S_OK);
  EXPECT_EQ(sink->received.size(), 1u);
  notification->Release();
}

// A frame that takes every notification itself.
class TakingFrame : public QELDlgFrame {
 public:
  TakingFrame(QELDialog* parent, const QELString& name) : QELDlgFrame(parent, name) {}
  int taken = 0;

 protected:
  // Returning true says that the notification is handled, which ends the climb. The count proves
  // that the frame was really asked.
  bool AnalyseNotification(QELCommand*, QELNotification*) override {
    ++taken;
    return true;
  }
};

TEST_F(DispatchTest, ACommandThatTakesTheNotificationStopsIt) {
  auto* frame = new TakingFrame(page, "Taking");
  auto* inner = new QELDlgMultiList(frame, "Inner");
  // The path is inner, then frame, then page. The frame takes the notification, so the page, the
  // window and the sink do not get it.
  inner->ReceiveNotification(inner, inner->GetListSelectNotification());
  EXPECT_EQ(frame->taken, 1);
  EXPECT_TRUE(sink->received.empty());
}

TEST_F(DispatchTest, NestedDispatchFromACallbackCompletesBeforeTheOuterGoesOn) {
  QELNotification* select = list->GetListSelectNotification();
  QELNotification* activate = list->GetListActivateNotification();
  // The callback dispatches from inside a running dispatch. The inner call is finished before it
  // returns, so "activate" is recorded between the two select callbacks.
  panel->On(list, select, "select", [this, activate] { list->ReceiveNotification(list, activate); });
  panel->On(list, activate, "activate");
  panel->On(list, select, "select again");
  list->ReceiveNotification(list, select);
  EXPECT_EQ(panel->events, (std::vector<std::string>{"select", "activate", "select again"}));
}

TEST_F(DispatchTest, ACallbackBoundDuringDispatchRunsFromTheNextOne) {
  QELNotification* select = list->GetListSelectNotification();
  // The binding is added while the callbacks of the same pair are being run. It must not join that
  // run, or the first dispatch would already record "late".
  panel->On(list, select, "outer", [this, select] { panel->On(list, select, "late"); });
  list->ReceiveNotification(list, select);
  EXPECT_EQ(panel->events, std::vector<std::string>{"outer"});
  // This run calls "outer", which binds a second "late", and then the "late" bound by the first
  // run. The second one would wait for a third dispatch, so "late" appears once.
  list->ReceiveNotification(list, select);
  EXPECT_EQ(panel->events, (std::vector<std::string>{"outer", "outer", "late"}));
}

TEST_F(DispatchTest, ACallbackMayDestroyTheSenderWhileItsNotificationIsDispatched) {
  QELNotification* select = list->GetListSelectNotification();
  const std::size_t before = qelhost::LiveObjectCount();
  // The list and its menu leave the tree; the list's notifications go with it, after the dispatch.
  panel->On(list, select, "destroy", [this] {
    // The sender dies here, inside its own dispatch. The fixture's pointers are cleared at once so
    // that nothing reaches the dead widgets through them.
    panel->DestroyChildren();
    list = nullptr;
    menu = nullptr;
  });
  // A null sender matches whichever widget sends the notification. This callback must still run
  // after the first one has destroyed the list, and its binding goes too, because the notification
  // belonged to the list.
  panel->On(nullptr, select, "after");
  QELDlgMultiList* sender = list;
  sender->ReceiveNotification(sender, select);
  EXPECT_EQ(panel->events, (std::vector<std::string>{"destroy", "after"}));
  EXPECT_EQ(panel->GetChildCount(), 0);
  EXPECT_LT(qelhost::LiveObjectCount(), before);
  // The callbacks bound for the list's notifications died with them.
  EXPECT_EQ(panel->GetBindingCount(), 0);
}

TEST_F(DispatchTest, NoCallbackRunsOnAReceiverDestroyedDuringTheDispatch) {
  QELNotification* select = list->GetListSelectNotification();
  int laterRuns = 0;
  panel->On(list, select, "destroy the panel", [this] {
    // Destroying the page's children takes the receiver itself out of the tree, along with the
    // list and the menu below it.
    page->DestroyChildren();
    list = nullptr;
    menu = nullptr;
  });
  // Bound for the same pair, this callback would be next in binding order. It counts in a local
  // variable, so the check does not depend on the panel's own record.
  panel->AddAnalyseNotificationCallback(
      list, select, [&laterRuns](QELCommand*, QELNotification*, QELCommandClientData) { ++laterRuns; },
      nullptr);
  Panel* receiver = panel;
  receiver->AddRef();  // reads the panel's record after it left the tree
  QELDlgMultiList* sender = list;
  sender->ReceiveNotification(sender, select);
  EXPECT_EQ(receiver->events, std::vector<std::string>{"destroy the panel"});
  EXPECT_EQ(laterRuns, 0);
  EXPECT_EQ(page->GetChildCount(), 0);
  // The extra reference keeps the object readable, but its links to the tree are already cut, so
  // it cannot lead anyone to its old parent or father.
  EXPECT_EQ(receiver->GetParent(), nullptr);
  EXPECT_EQ(receiver->GetFather(), nullptr);
  receiver->Release();
  // The extra reference has just been given back, so the fixture's pointer must not be used any
  // more.
  panel = nullptr;
}

TEST_F(DispatchTest, CallbacksForADestroyedWidgetAreDropped) {
  auto* item = new QELDlgPushItem(menu, "Item");
  panel->On(item, item->GetMenuIActivateNotification(), "item");
  panel->On(list, list->GetListSelectNotification(), "select");
  ASSERT_EQ(panel->GetBindingCount(), 2);
  menu->DestroyChildren();
  // The item's binding went with the item; the one for the list's selection stays.
  EXPECT_EQ(panel->GetBindingCount(), 1);
  // A new item, wherever it lands in memory, triggers no callback of the old one.
  auto* next = new QELDlgPushItem(menu, "Item");
  next->ReceiveNotification(next, next->GetMenuIActivateNotification());
  EXPECT_TRUE(panel->events.empty());
  EXPECT_EQ(sink->received.size(), 1u);
}

TEST_F(DispatchTest, CallbacksForADestroyedNotificationAreDropped) {
  QELNotification* notification = new QELNotification(0);
  panel->On(list, notification, "custom");
  ASSERT_EQ(panel->GetBindingCount(), 1);
  // This was the one reference held by the test. The binding disappears with it, so a binding does
  // not keep its notification alive.
  notification->Release();
  EXPECT_EQ(panel->GetBindingCount(), 0);
}

// A frame that tells its father it goes, from its destructor, as some widgets do.
class FarewellFrame : public QELDlgFrame {
 public:
  FarewellFrame(QELDialog* parent, const QELString& name, QELNotification* farewell)
      : QELDlgFrame(parent, name), farewell_(farewell) {}
  // The destructor body runs before the base classes are taken down, so the frame can still
  // dispatch. The notification must therefore outlive the frame.
  ~FarewellFrame() override { ReceiveNotification(this, farewell_); }

 private:
  // A plain pointer without a reference of its own; the test releases the notification only after
  // the frame is gone.
  QELNotification* farewell_;
};

TEST_F(DispatchTest, ADispatchFromADestructorDoesNotDestroyTheObjectAgain) {
  QELNotification* farewell = new QELNotification(0);
  auto* frame = new FarewellFrame(page, "Farewell", farewell);
  ASSERT_EQ(frame->GetFather(), page);
  page->DestroyChildren();  // the frame's last reference goes; its destructor dispatches
  panel = nullptr;
  list = nullptr;
  menu = nullptr;
  // A dispatch that takes a reference to its object and drops it again would bring the count of a
  // dying object back to zero and destroy it twice. That would show up here.
  EXPECT_TRUE(qelhost::OverReleases().empty());
  farewell->Release();
}

TEST_F(DispatchTest, ACommandForgetsAFatherThatWasDestroyed) {
  auto* father = new QELCommand(nullptr, "Father");
  auto* son = new QELCommand(father, "Son");
  ASSERT_EQ(son->GetFather(), father);
  // The son holds no reference that keeps the father alive, so this destroys the father, and the
  // son's link must become null.
  father->Release();
  EXPECT_EQ(son->GetFather(), nullptr);
  QELNotification* notification = new QELNotification(0);
  son->ReceiveNotification(son, notification);  // nowhere to go; must not touch the old father
  notification->Release();
  son->Release();
}

TEST_F(DispatchTest, AWidgetsFatherIsItsParentAndAWindowsFatherIsItsCommand) {
  // Read downwards, these checks give the path of an untaken notification: list, panel, page,
  // window, sink. At the window the father and the parent differ, because a window has a father
  // but no parent.
  EXPECT_EQ(list->GetFather(), panel);
  EXPECT_EQ(panel->GetFather(), page);
  EXPECT_EQ(page->GetFather(), window);
  EXPECT_EQ(window->GetFather(), sink);
  EXPECT_EQ(window->GetParent(), nullptr);
}

// A notification kind of its own, with class queries through its metaclass.
class CustomNotification : public QELNotification {
 public:
  static QELMetaClass* MetaObject() {
    // The static local makes the retrieval happen once. Passing the base's metaclass is what lets
    // a query for "QELNotification" succeed on this class.
    static QELMetaClass* const metaclass = fct_RetrieveMetaObject(
        "DialogTestCustomNotification", QELTypeOfClassImplementation, QELNotification::MetaObject(),
        "QELNull", "DialogTests", sizeof(CustomNotification));
    return metaclass;
  }
  // The override makes queries through a QELNotification pointer answer for the real class of the
  // object.
  QELMetaClass* GetMetaObject() const override { return MetaObject(); }
};

TEST_F(DispatchTest, NotificationClassQueriesGoThroughTheMetaclass) {
  QELNotification* plain = new QELNotification(0);
  QELNotification* custom = new CustomNotification;
  EXPECT_NE(plain->IsAKindOf("QELNotification"), 0);
  EXPECT_EQ(plain->IsAKindOf("DialogTestCustomNotification"), 0);
  EXPECT_EQ(plain->IsAKindOf(nullptr), 0);
  EXPECT_STREQ(plain->IsA(), "QELNotification");
  EXPECT_NE(custom->IsAKindOf("DialogTestCustomNotification"), 0);
  EXPECT_NE(custom->IsAKindOf("QELNotification"), 0);
  EXPECT_EQ(custom->IsAKindOf("QELDlgFrame"), 0);
  EXPECT_STREQ(custom->IsA(), "DialogTestCustomNotification");
  ASSERT_NE(QELNotification::MetaObject(), nullptr);
  EXPECT_EQ(QELNotification::MetaObject(), plain->GetMetaObject());
  // The metaclass has been asked for several times by now, but it was retrieved once.
  EXPECT_EQ(qelhost::RetrieveCount("QELNotification"), 1);
  EXPECT_STREQ(QELNotification::MetaObject()->GetLateTypeName(), "QELNull");
  EXPECT_EQ(QELNotification::MetaObject()->GetTypeOfClass(), QELTypeOfClassImplementation);
  custom->Release();
  plain->Release();
}

}  // namespace
}  // namespace dialogtest
