// The edition notifications: their payload of annotation references, their class queries and the
// retrieval of their metaclasses.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QELHostTest.h"
#include "QELMetaClass.h"
#include "QELTPSMCXEditionNotif.h"
#include "qelhost/Model.h"
#include "qelhost/Testing.h"

namespace {

// Builds a fresh model with annotations A, B and C for each test. The tests judge ownership by
// reference counts: each reads a count first, hands references over through Payload, and compares
// once the notification has replaced its payload or been released. Differences are compared rather
// than absolute counts, because the model may hold references of its own.
class NotifTest : public qelhost::testing::QELHostTest {
 protected:
  void SetUp() override {
    QELHostTest::SetUp();
    model = std::make_unique<qelhost::Model>();
    for (const char* id : {"A", "B", "C"}) model->Annotation(id, "MCXTPSDatum");
  }
  void TearDown() override {
    // The model goes before the base fixture is torn down, the reverse of the order in SetUp.
    model.reset();
    QELHostTest::TearDown();
  }

  QELBaseUnknown* Object(const char* id) const { return model->Find(id); }
  unsigned long Refs(const char* id) const { return Object(id)->GetRefCount(); }

  // A payload array of `capacity` entries holding the objects of `ids`, one new reference each.
  QELBaseUnknown** Payload(const std::vector<const char*>& ids, std::size_t capacity = 0) const {
    // The trailing parentheses zero the array, so slots beyond the given ids are null. With one id
    // and a capacity of 3 there are three slots, the last two null; the default capacity of 0
    // sizes the array to the ids.
    auto** array = new QELBaseUnknown*[std::max(capacity, ids.size())]();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      array[i] = Object(ids[i]);
      // This reference belongs to whoever takes the payload; the tests never release it
      // themselves.
      array[i]->AddRef();
    }
    return array;
  }

  std::unique_ptr<qelhost::Model> model;
};

using NotifFactory = std::function<QELTPSMCXEditionNotif*()>;

// One concrete notification class: the name it must answer and a way to create it, so that a test
// can run the same checks on each kind.
struct KindRow {
  const char* className;
  NotifFactory make;
};

const std::vector<KindRow>& Kinds() {
  // Built once and returned by reference, so rows keep their addresses; the class query test
  // relies on that to recognise its own row.
  static const std::vector<KindRow> kinds = {
      {"QELTPSMCXEditionEditNotif", [] { return new QELTPSMCXEditionEditNotif(); }},
      {"QELTPSMCXEditionGenerateNotif", [] { return new QELTPSMCXEditionGenerateNotif(); }},
      {"QELTPSMCXEditionRemoveNotif", [] { return new QELTPSMCXEditionRemoveNotif(); }},
  };
  return kinds;
}

TEST_F(NotifTest, NeverSentLendsNoPayloadAndReleasesNothing) {
  for (const KindRow& kind : Kinds()) {
    SCOPED_TRACE(kind.className);
    const unsigned long before = Refs("A");
    QELTPSMCXEditionNotif* notification = kind.make();
    ASSERT_NE(notification, nullptr);
    QELBaseUnknown* sentinel = Object("A");
    // Starting from a non-null array and a count of -1 proves that GetTPS writes both outputs even
    // when there is nothing to lend.
    QELBaseUnknown** array = &sentinel;
    int count = -1;
    EXPECT_EQ(notification->GetTPS(array, count), S_OK);
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(count, 0);
    notification->Release();
    EXPECT_EQ(Refs("A"), before);
  }
}

TEST_F(NotifTest, ResendingGivesBackTheEarlierPayloadAndKeepsSharedEntries) {
  const unsigned long a = Refs("A");
  const unsigned long b = Refs("B");
  auto* notification = new QELTPSMCXEditionRemoveNotif();

  notification->ReplaceTPS(Payload({"A", "B"}), 2);
  EXPECT_EQ(Refs("A"), a + 1);
  EXPECT_EQ(Refs("B"), b + 1);

  // The new payload's references are taken before the old ones go, as the panel does.
  QELBaseUnknown** second = Payload({"B"});
  // B is in both payloads: its count is b + 2 on entry and falls to b + 1 when the old payload is
  // given back, while A returns to its starting count.
  notification->ReplaceTPS(second, 1);
  EXPECT_EQ(Refs("A"), a);
  EXPECT_EQ(Refs("B"), b + 1);

  QELBaseUnknown** array = nullptr;
  int count = 0;
  notification->GetTPS(array, count);
  // The very array handed in is lent back, not a copy. GetTPS adds no reference for the caller, as
  // B's count after the final release shows.
  EXPECT_EQ(array, second);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(array[0], Object("B"));

  notification->Release();
  EXPECT_EQ(Refs("B"), b);
}

TEST_F(NotifTest, OnlyTheCountedEntriesAreReleased) {
  const unsigned long a = Refs("A");
  const unsigned long c = Refs("C");
  auto* notification = new QELTPSMCXEditionGenerateNotif();
  // An array longer than its count: the entry past the count is not the notification's.
  QELBaseUnknown** array = Payload({"A"}, 3);
  // Stored without AddRef on purpose: if the notification released past its count of 1, C would
  // end one below its starting count.
  array[2] = Object("C");
  notification->ReplaceTPS(array, 1);
  // An empty payload gives the old one back while the notification lives on.
  notification->ReplaceTPS(nullptr, 0);
  EXPECT_EQ(Refs("A"), a);
  EXPECT_EQ(Refs("C"), c);

  QELBaseUnknown* sentinel = Object("A");
  QELBaseUnknown** lent = &sentinel;
  int count = -1;
  notification->GetTPS(lent, count);
  EXPECT_EQ(lent, nullptr);
  EXPECT_EQ(count, 0);
  notification->Release();
}

TEST_F(NotifTest, DestructorGivesBackTheLastPayload) {
  const unsigned long a = Refs("A");
  const unsigned long b = Refs("B");
  auto* notification = new QELTPSMCXEditionEditNotif();
  // A is listed twice and holds one reference per entry, so duplicates must be released twice.
  notification->ReplaceTPS(Payload({"A", "B", "A"}), 3);
  EXPECT_EQ(Refs("A"), a + 2);
  notification->Release();
  EXPECT_EQ(Refs("A"), a);
  EXPECT_EQ(Refs("B"), b);
}

TEST_F(NotifTest, EachKindAnswersItsOwnClassAndTheBaseOnly) {
  for (const KindRow& kind : Kinds()) {
    SCOPED_TRACE(kind.className);
    QELTPSMCXEditionNotif* notification = kind.make();
    ASSERT_NE(notification, nullptr);
    EXPECT_STREQ(notification->IsA(), kind.className);
    EXPECT_NE(notification->IsAKindOf(kind.className), 0);
    EXPECT_NE(notification->IsAKindOf("QELTPSMCXEditionNotif"), 0);
    for (const KindRow& other : Kinds()) {
      // Compares row addresses, not names.
      if (&other == &kind) continue;
      EXPECT_EQ(notification->IsAKindOf(other.className), 0) << other.className;
    }
    QELMetaClass* metaclass = notification->GetMetaObject();
    ASSERT_NE(metaclass, nullptr);
    EXPECT_STREQ(metaclass->GetClassName(), kind.className);
    EXPECT_EQ(metaclass->GetTypeOfClass(), QELTypeOfClassImplementation);
    EXPECT_STREQ(metaclass->GetFrameworkName(), "DraftingWEXCommands2");
    // All kinds share one base metaclass object, so identity is checked rather than the name.
    EXPECT_EQ(metaclass->GetBaseMetaClass(), QELTPSMCXEditionNotif::MetaObject());
    notification->Release();
  }
  EXPECT_STREQ(QELTPSMCXEditionEditNotif::ClassName(), "QELTPSMCXEditionEditNotif");
  EXPECT_STREQ(QELTPSMCXEditionGenerateNotif::ClassName(), "QELTPSMCXEditionGenerateNotif");
  EXPECT_STREQ(QELTPSMCXEditionRemoveNotif::ClassName(), "QELTPSMCXEditionRemoveNotif");
  EXPECT_STREQ(QELTPSMCXEditionNotif::ClassName(), "QELTPSMCXEditionNotif");
  EXPECT_EQ(QELTPSMCXEditionNotif::MetaObject()->GetBaseMetaClass(), QELNotification::MetaObject());
}

// The class query must not answer yes downwards: a plain base notification is none of the derived
// kinds.
TEST_F(NotifTest, AHostNotificationIsNoEditionNotification) {
  auto* plain = ::new QELNotification();
  for (const KindRow& kind : Kinds()) EXPECT_EQ(plain->IsAKindOf(kind.className), 0) << kind.className;
  EXPECT_EQ(plain->IsAKindOf("QELTPSMCXEditionNotif"), 0);
  plain->Release();
}

TEST_F(NotifTest, MetaclassesAreRetrievedOnceEachBaseFirst) {
  // Earlier tests of this process may have retrieved them already: ask every query again and again.
  for (int round = 0; round < 3; ++round) {
    for (const KindRow& kind : Kinds()) {
      QELTPSMCXEditionNotif* notification = kind.make();
      ASSERT_NE(notification, nullptr);
      (void)notification->IsA();
      (void)notification->IsAKindOf("QELTPSMCXEditionNotif");
      (void)notification->GetMetaObject();
      notification->Release();
    }
    (void)QELTPSMCXEditionEditNotif::ClassName();
    (void)QELTPSMCXEditionNotif::MetaObject();
  }
  const std::vector<std::string> order = qelhost::RetrieveOrder();
  // Gives the index of the first retrieval of a name, or the size of the list if it is absent.
  // That is why the comparisons with order.size() below prove presence.
  auto position = [&](const std::string& name) {
    return std::find(order.begin(), order.end(), name) - order.begin();
  };
  const auto base = position("QELTPSMCXEditionNotif");
  ASSERT_LT(base, static_cast<long>(order.size()));
  EXPECT_EQ(qelhost::RetrieveCount("QELTPSMCXEditionNotif"), 1);
  // An absent host class would get the list's size as its position and fail here too.
  EXPECT_LT(position("QELNotification"), base);
  for (const KindRow& kind : Kinds()) {
    SCOPED_TRACE(kind.className);
    // Three rounds of queries through objects and static calls must still leave a single retrieval
    // per class.
    EXPECT_EQ(qelhost::RetrieveCount(kind.className), 1);
    const auto at = position(kind.className);
    EXPECT_LT(at, static_cast<long>(order.size()));
    EXPECT_LT(base, at);
  }
}

}  // namespace
