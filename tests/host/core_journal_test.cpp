// The call journal, call counts, fault injection, diagnostics and deferred deletion.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "QELCleaner.h"
#include "QELCollections.h"
#include "QELDiagnostics.h"
#include "QELHostTest.h"
#include "core_test_objects.h"
#include "qelhost/Host.h"
#include "qelhost/Testing.h"

namespace {

using coretest::Deaths;
using coretest::Square;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Shared fixture of the tests below. The list behind Deaths() outlives a single test, so it is
// emptied before each one; otherwise the ElementsAre checks on it would also see names of objects
// that died in earlier tests.
class CoreJournalTest : public qelhost::testing::QELHostTest {
 protected:
  void SetUp() override {
    QELHostTest::SetUp();
    // Comes after the base class's set-up, so that a name added to the list during that step is
    // dropped too.
    Deaths().clear();
  }
  // Outcomes of `count` calls of `operation`: true where the call failed.
  static std::vector<bool> Calls(const char* operation, int count) {
    std::vector<bool> failed;
    // HostCall answers true when a fault makes the call fail, so entry i of the result belongs to
    // call i + 1 after the helper was entered.
    for (int i = 0; i < count; ++i) failed.push_back(qelhost::HostCall(operation));
    return failed;
  }
};

TEST_F(CoreJournalTest, TheJournalRecordsOnlyWhileOnAndFiltersByPrefix) {
  qelhost::HostCall("CoreA::Before", "x");
  EXPECT_FALSE(qelhost::JournalOn());
  qelhost::StartJournal();
  EXPECT_TRUE(qelhost::JournalOn());
  qelhost::HostCall("CoreA::One", "1, 2");
  qelhost::HostNote("CoreB::Two");
  qelhost::HostCall("CoreC::Three", "3");
  // Stopping ends the recording but keeps the entries: they stay readable until ClearJournal.
  qelhost::StopJournal();
  qelhost::HostCall("CoreA::After");
  ASSERT_EQ(qelhost::Journal().size(), 3u);
  EXPECT_EQ(qelhost::Journal()[0].operation, "CoreA::One");
  EXPECT_EQ(qelhost::Journal()[0].arguments, "1, 2");
  EXPECT_THAT(qelhost::JournalLines(), ElementsAre("CoreA::One(1, 2)", "CoreB::Two()", "CoreC::Three(3)"));
  // A prefix is compared as plain text, so "CoreC" without the colons still finds CoreC::Three.
  // Several prefixes are alternatives, and the lines found stay in the order of the calls.
  EXPECT_THAT(qelhost::JournalLines({"CoreA::", "CoreC"}),
              ElementsAre("CoreA::One(1, 2)", "CoreC::Three(3)"));
  EXPECT_THAT(qelhost::JournalLines({"CoreZ"}), IsEmpty());
  qelhost::ClearJournal();
  EXPECT_THAT(qelhost::Journal(), IsEmpty());
}

struct NthCase {
  int callsBefore;  // calls made before the fault is armed
  // Counted from 1, starting at the arming of the fault and not at the first call ever made. With
  // 5 calls before and nth 2, the seventh call overall fails, which is the second of the four
  // observed.
  int nth;
  std::vector<bool> expected;  // outcomes of the next four calls
};
// Names the case in test output.
void PrintTo(const NthCase& c, std::ostream* os) {
  *os << "call " << c.nth << " after " << c.callsBefore;
}

class CoreNthFaultTest : public CoreJournalTest, public ::testing::WithParamInterface<NthCase> {};

TEST_P(CoreNthFaultTest, TheNthCallFromNowFailsOnce) {
  const NthCase& c = GetParam();
  // These calls run before the fault is armed, so their outcomes are dropped; they are there to
  // show that earlier calls do not use up the count.
  Calls("CoreNth::Op", c.callsBefore);
  qelhost::InjectFault("CoreNth::Op", c.nth);
  // This call sits between the arming and the observed calls on purpose: if it advanced the count,
  // the case with nth 1 would not see its first observed call fail.
  EXPECT_FALSE(qelhost::HostCall("CoreNth::Other"));  // another operation is not touched
  EXPECT_EQ(Calls("CoreNth::Op", 4), c.expected);
}

// The last two cases expect no failure for different reasons: nth 0 matches no call, while nth 9
// lies beyond the four calls that are observed.
INSTANTIATE_TEST_SUITE_P(Faults, CoreNthFaultTest,
                         ::testing::Values(NthCase{0, 1, {true, false, false, false}},
                                           NthCase{0, 3, {false, false, true, false}},
                                           NthCase{5, 2, {false, true, false, false}},
                                           NthCase{0, 0, {false, false, false, false}},
                                           NthCase{0, 9, {false, false, false, false}}));

TEST_F(CoreJournalTest, SeveralFaultsOnOneOperationEachFire) {
  qelhost::InjectFault("CoreMulti::Op", 1);
  // Both faults count from their own arming, not from the firing of the one before. With no call
  // in between, 1 and 3 hit the first and third calls; a count restarted by the first failure
  // would hit the fourth.
  qelhost::InjectFault("CoreMulti::Op", 3);
  EXPECT_EQ(Calls("CoreMulti::Op", 4), (std::vector<bool>{true, false, true, false}));
}

TEST_F(CoreJournalTest, APersistentFaultFailsEveryCallUntilCleared) {
  qelhost::InjectPersistentFault("CorePersistent::Op");
  EXPECT_EQ(Calls("CorePersistent::Op", 3), (std::vector<bool>{true, true, true}));
  qelhost::ClearFaults();
  EXPECT_EQ(Calls("CorePersistent::Op", 2), (std::vector<bool>{false, false}));
}

TEST_F(CoreJournalTest, TheCallsMadeToFailAreRecordedUntilTheFaultsAreCleared) {
  qelhost::InjectFault("CoreFailed::A", 2);
  // This fault counts calls of all operations together. The second call, of A, fails through the
  // named fault; the third, the first of B, fails through this one; the fourth succeeds.
  // FailedCalls therefore holds one entry for A and one for B.
  qelhost::FailFallibleCall(3);
  qelhost::HostCall("CoreFailed::A");
  qelhost::HostCall("CoreFailed::A");
  qelhost::HostCall("CoreFailed::B");
  qelhost::HostCall("CoreFailed::B");
  EXPECT_THAT(qelhost::FailedCalls(), ElementsAre("CoreFailed::A", "CoreFailed::B"));
  qelhost::ClearFaults();
  EXPECT_THAT(qelhost::FailedCalls(), IsEmpty());
}

TEST_F(CoreJournalTest, FallibleCallsAreCountedAndTheKthFails) {
  qelhost::HostCall("CoreFallible::Earlier");
  // Drops the earlier call from both the count and the list, so that the expectations below start
  // from nothing.
  qelhost::ResetFallibleCalls();
  qelhost::HostCall("CoreFallible::A");
  qelhost::HostNote("CoreFallible::Note");  // cannot fail: not counted
  qelhost::HostCall("CoreFallible::B");
  EXPECT_EQ(qelhost::FallibleCallCount(), 2);
  EXPECT_THAT(qelhost::FallibleCalls(), ElementsAre("CoreFallible::A", "CoreFallible::B"));

  qelhost::ResetFallibleCalls();
  qelhost::FailFallibleCall(2);
  EXPECT_FALSE(qelhost::HostCall("CoreFallible::A"));
  qelhost::HostNote("CoreFallible::Note");
  // Second fallible call since the reset: the note before it did not move the position. The same
  // operation then succeeds at once, as the fault is used up.
  EXPECT_TRUE(qelhost::HostCall("CoreFallible::B"));
  EXPECT_FALSE(qelhost::HostCall("CoreFallible::B"));
  // The call that was made to fail counts like the others: A, the failed B and the B after it make
  // 3.
  EXPECT_EQ(qelhost::FallibleCallCount(), 3);
}

TEST_F(CoreJournalTest, CallCountsCoverCallsAndNotesUntilCleared) {
  qelhost::HostCall("CoreCount::Op");
  qelhost::HostNote("CoreCount::Op");
  qelhost::HostCall("CoreCount::Other");
  EXPECT_EQ(qelhost::CallCount("CoreCount::Op"), 2);
  EXPECT_EQ(qelhost::CallCount("CoreCount::Other"), 1);
  // An operation that was not called reads as 0; asking for it is no error.
  EXPECT_EQ(qelhost::CallCount("CoreCount::Never"), 0);
  qelhost::ClearCallCounts();
  EXPECT_EQ(qelhost::CallCount("CoreCount::Op"), 0);
  qelhost::HostCall("CoreCount::Op");
  EXPECT_EQ(qelhost::CallCount("CoreCount::Op"), 1);
}

// The switch that benchmarks use to time the host without its records: off, calls and notes leave no
// count, no journal entry and no fallible record; faults armed still fire.
struct BookkeepingCase {
  const char* name;
  bool on;
  bool note;           // HostNote, else HostCall
  int counted;         // CallCount afterwards
  std::size_t logged;  // journal entries afterwards
  // A note cannot fail, so it leaves this at 0 even with the bookkeeping on, where a call gives 1.
  long fallible;       // FallibleCallCount afterwards
};
void PrintTo(const BookkeepingCase& c, std::ostream* os) {
  *os << c.name;
}

class CoreBookkeepingTest : public CoreJournalTest, public ::testing::WithParamInterface<BookkeepingCase> {};

TEST_P(CoreBookkeepingTest, CallsAreRecordedOnlyWithTheBookkeepingOn) {
  const BookkeepingCase& c = GetParam();
  qelhost::ResetFallibleCalls();
  // The journal is started before the switch is set, so that the cases with the switch off show it
  // overruling a journal already running.
  qelhost::StartJournal();
  qelhost::SetCallBookkeeping(c.on);
  EXPECT_EQ(qelhost::CallBookkeeping(), c.on);
  EXPECT_EQ(qelhost::JournalOn(), c.on);  // no argument text is built for a journal that records nothing
  if (c.note) {
    qelhost::HostNote("CoreBooks::Op", "x");
  } else {
    EXPECT_FALSE(qelhost::HostCall("CoreBooks::Op", "x"));
  }
  // Turning the switch on again does not bring back what was skipped: the readings below still
  // show 0 for the cases that ran with it off.
  qelhost::SetCallBookkeeping(true);
  qelhost::StopJournal();
  EXPECT_EQ(qelhost::CallCount("CoreBooks::Op"), c.counted);
  EXPECT_EQ(qelhost::Journal().size(), c.logged);
  EXPECT_EQ(qelhost::FallibleCallCount(), c.fallible);
}

INSTANTIATE_TEST_SUITE_P(Switch, CoreBookkeepingTest,
                         ::testing::Values(BookkeepingCase{"call, on", true, false, 1, 1, 1},
                                           BookkeepingCase{"note, on", true, true, 1, 1, 0},
                                           BookkeepingCase{"call, off", false, false, 0, 0, 0},
                                           BookkeepingCase{"note, off", false, true, 0, 0, 0}));

TEST_F(CoreJournalTest, FaultsFireWithTheBookkeepingOffAndResetTurnsItBackOn) {
  qelhost::SetCallBookkeeping(false);
  qelhost::InjectFault("CoreBooks::Faulty", 2);
  qelhost::FailFallibleCall(4);
  // The second call fails by the named fault and the fourth by its position among all fallible
  // calls. Both positions have to be counted for that, even though the bookkeeping is off.
  EXPECT_EQ(Calls("CoreBooks::Faulty", 4), (std::vector<bool>{false, true, false, true}));
  EXPECT_THAT(qelhost::FailedCalls(), ElementsAre("CoreBooks::Faulty", "CoreBooks::Faulty"));
  // Once no fault is armed, the calls leave no record again.
  const int counted = qelhost::CallCount("CoreBooks::Faulty");
  EXPECT_FALSE(qelhost::HostCall("CoreBooks::Faulty"));
  // Compared with the number read just before, not with a fixed one, because the calls made while
  // faults were armed may have been counted.
  EXPECT_EQ(qelhost::CallCount("CoreBooks::Faulty"), counted);
  qelhost::ResetTestState();
  EXPECT_TRUE(qelhost::CallBookkeeping());
  qelhost::HostCall("CoreBooks::Faulty");
  // One, not six: the reset cleared the earlier count as well as turning the bookkeeping on.
  EXPECT_EQ(qelhost::CallCount("CoreBooks::Faulty"), 1);
}

TEST_F(CoreJournalTest, ResetTestStateClearsWhatATestLeavesBehind) {
  qelhost::StartJournal();
  qelhost::HostCall("CoreReset::Op");
  // Both faults are armed after the last call, so they are still waiting when the reset comes.
  qelhost::InjectPersistentFault("CoreReset::Op");
  qelhost::FailFallibleCall(1);
  QELSysLogError("left behind");
  qelhost::SetDevelopmentStage(7);
  // The stage after a reset is expected to follow the environment, so the test holds whether or
  // not the variable is set for the run. Unset, or not a number, gives 0.
  const int initial = [] {
    const char* value = std::getenv("QEL_DEVELOPMENT_STAGE");
    return value ? std::atoi(value) : 0;
  }();
  qelhost::ResetTestState();
  EXPECT_THAT(qelhost::Journal(), IsEmpty());
  EXPECT_EQ(qelhost::CallCount("CoreReset::Op"), 0);
  EXPECT_EQ(qelhost::FallibleCallCount(), 0);
  EXPECT_THAT(qelhost::DiagnosticLog(), IsEmpty());
  EXPECT_EQ(QELDevelopmentStage(0), initial);
  // Made last, since these calls would disturb the empty counts checked above. The first would
  // fail if either fault had survived, the second if the persistent one had.
  EXPECT_FALSE(qelhost::HostCall("CoreReset::Op"));
  EXPECT_FALSE(qelhost::HostCall("CoreReset::Op"));
}

// Reference counting is journalled with the object it is called on, the Release that frees the object
// too, and the objects it releases in turn; it is counted only while journalled, and a reading of the
// journal can leave it out.
TEST_F(CoreJournalTest, ReferenceCountingIsJournalledWithItsObjectAndCanBeLeftOut) {
  auto* square = new Square("kept");
  // The label stands for the object in the journal lines, which gives them a fixed text to compare
  // with.
  qelhost::SetLabel(square, "Sq");
  square->AddRef();  // not journalled, not counted
  qelhost::StartJournal();
  // The object starts with one reference and the unrecorded AddRef made it two, so this makes
  // three, and the third Release below frees it.
  square->AddRef();
  qelhost::HostNote("CoreRefs::Between");
  square->Release();
  square->Release();
  square->Release();  // frees it
  qelhost::StopJournal();
  EXPECT_THAT(Deaths(), ElementsAre("kept"));
  EXPECT_THAT(qelhost::JournalLines(),
              ElementsAre("QELBaseUnknown::AddRef(Sq)", "CoreRefs::Between()", "QELBaseUnknown::Release(Sq)",
                          "QELBaseUnknown::Release(Sq)", "QELBaseUnknown::Release(Sq)"));
  // An empty list of prefixes lets all operations through, so what is missing here was removed by
  // LeftOut alone.
  EXPECT_THAT(qelhost::JournalLines({}, qelhost::ReferenceCalls::LeftOut),
              ElementsAre("CoreRefs::Between()"));
  ASSERT_EQ(qelhost::Journal(qelhost::ReferenceCalls::LeftOut).size(), 1u);
  EXPECT_EQ(qelhost::Journal(qelhost::ReferenceCalls::LeftOut)[0].operation, "CoreRefs::Between");
  // LeftOut wins over the prefixes: naming AddRef does not bring it back.
  EXPECT_THAT(qelhost::JournalLines({"QELBaseUnknown::AddRef"}, qelhost::ReferenceCalls::LeftOut), IsEmpty());
  // One, although AddRef was called twice: the first call came before the journal was started.
  EXPECT_EQ(qelhost::CallCount("QELBaseUnknown::AddRef"), 1);
  EXPECT_EQ(qelhost::CallCount("QELBaseUnknown::Release"), 3);
  EXPECT_TRUE(qelhost::IsReferenceCall("QELBaseUnknown::Release"));
  EXPECT_FALSE(qelhost::IsReferenceCall("QELBaseUnknown::QueryInterface"));

  // With the bookkeeping off, the journal records none of it.
  auto* other = new Square("unrecorded");
  qelhost::ClearJournal();
  qelhost::StartJournal();
  qelhost::SetCallBookkeeping(false);
  other->AddRef();
  other->Release();
  other->Release();
  qelhost::SetCallBookkeeping(true);
  qelhost::StopJournal();
  EXPECT_THAT(qelhost::Journal(), IsEmpty());
}

// Taking an entry out of a host list by position is journalled with the position, for both lists.
TEST_F(CoreJournalTest, RemovalsByPositionAreJournalled) {
  QELRawCollPV raw(0);
  int values[3] = {1, 2, 3};
  // The loop variable must be a reference. The list is given addresses, and a copy would be gone
  // after each turn.
  for (int& value : values) raw.Append(&value);
  QELListValQELBaseUnknown_var held(0);
  auto* square = new Square("held");
  held.Append(QELBaseUnknown_var(square));
  // Gives up the reference from creation. The list's own is then the last one, so removing the
  // entry frees the object.
  square->Release();
  qelhost::StartJournal();
  // Positions start at 1: this takes the middle of three entries, and position 1 below takes the
  // sole entry of the other list.
  raw.RemovePosition(2);
  held.RemovePosition(1);  // the last reference goes with it
  qelhost::StopJournal();
  EXPECT_THAT(Deaths(), ElementsAre("held"));
  EXPECT_THAT(
      qelhost::JournalLines({}, qelhost::ReferenceCalls::LeftOut),
      ElementsAre("QELRawCollPV::RemovePosition(2)", "QELListValQELBaseUnknown_var::RemovePosition(1)"));
  EXPECT_EQ(qelhost::JournalLines({"QELBaseUnknown::Release"}).size(), 1u);
}

// ---- Environment and diagnostics ----------------------------------------------------------------------

TEST_F(CoreJournalTest, EnvironmentValuesAreReadAndAFaultHidesThem) {
  coretest::ScopedEnvironment set("QEL_CORE_TEST_VARIABLE", "value");
  ASSERT_NE(QELGetEnv("QEL_CORE_TEST_VARIABLE"), nullptr);
  EXPECT_STREQ(QELGetEnv("QEL_CORE_TEST_VARIABLE"), "value");
  EXPECT_EQ(QELGetEnv(nullptr), nullptr);
  // Hits just the next read. The null after it is the fault's doing, while the last null in this
  // test comes from the variable being unset.
  qelhost::InjectFault("QELGetEnv");
  EXPECT_EQ(QELGetEnv("QEL_CORE_TEST_VARIABLE"), nullptr);
  coretest::ScopedEnvironment unset("QEL_CORE_TEST_VARIABLE", nullptr);
  EXPECT_EQ(QELGetEnv("QEL_CORE_TEST_VARIABLE"), nullptr);
}

TEST_F(CoreJournalTest, LogCallsAppendToTheDiagnosticLogInOrder) {
  QELSysLogError("first");
  QELSysLogAbend("second");
  // A null text is logged as an empty one; the entry is not dropped.
  QELSysLogError(nullptr);
  const std::vector<qelhost::LogEntry> log = qelhost::DiagnosticLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_FALSE(log[0].abend);
  EXPECT_EQ(log[0].text, "first");
  EXPECT_TRUE(log[1].abend);
  EXPECT_EQ(log[1].text, "second");
  EXPECT_EQ(log[2].text, "");
  qelhost::ClearDiagnosticLog();
  EXPECT_THAT(qelhost::DiagnosticLog(), IsEmpty());
}

TEST_F(CoreJournalTest, LogTextsGoToStandardErrorOnlyWhenAsked) {
  {
    coretest::ScopedEnvironment quiet("QEL_LOG_TO_STDERR", nullptr);
    ::testing::internal::CaptureStderr();
    QELSysLogError("quiet text");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
  coretest::ScopedEnvironment loud("QEL_LOG_TO_STDERR", "1");
  ::testing::internal::CaptureStderr();
  QELSysLogAbend("loud text");
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("loud text"));
  // The quiet text was logged too: the variable decides about standard error, not about the log.
  EXPECT_EQ(qelhost::DiagnosticLog().size(), 2u);
}

TEST_F(CoreJournalTest, TheDevelopmentStageIsWhatWasSet) {
  qelhost::SetDevelopmentStage(0);
  EXPECT_EQ(QELDevelopmentStage(0), 0);
  qelhost::SetDevelopmentStage(1);
  EXPECT_EQ(QELDevelopmentStage(0), 1);
  qelhost::SetDevelopmentStage(0);
  EXPECT_EQ(QELDevelopmentStage(0), 0);
}

// ---- Deferred deletion --------------------------------------------------------------------------------

TEST_F(CoreJournalTest, HandedOverObjectsAreReleasedInOrderWhenTheTransactionEnds) {
  QELCleaner::DeleteOnTransactionEnd(new Square("one"));
  QELCleaner::DeleteOnTransactionEnd(nullptr);
  QELCleaner::DeleteOnTransactionEnd(new Square("two"));
  auto* kept = new Square("three");
  // With a second reference the object outlives the end of the transaction, which takes one of the
  // two. The test gives back the other itself at the end.
  kept->AddRef();
  QELCleaner::DeleteOnTransactionEnd(kept);
  // Three from four calls: the null was ignored.
  EXPECT_EQ(qelhost::PendingDeletions(), 3u);
  EXPECT_THAT(Deaths(), IsEmpty());
  qelhost::EndTransaction();
  EXPECT_THAT(Deaths(), ElementsAre("one", "two"));
  EXPECT_EQ(kept->GetRefCount(), 1u);
  EXPECT_EQ(qelhost::PendingDeletions(), 0u);
  kept->Release();
}

// Hands a further object over while it dies.
class HandingOverSquare : public Square {
 public:
  HandingOverSquare() : Square("handing over") {}
  // Runs while EndTransaction is releasing objects, so the list of pending objects grows while it
  // is being worked through.
  ~HandingOverSquare() override { QELCleaner::DeleteOnTransactionEnd(new Square("handed while dying")); }
};

TEST_F(CoreJournalTest, ObjectsHandedOverWhileReleasingGoInTheSameTransaction) {
  QELCleaner::DeleteOnTransactionEnd(new HandingOverSquare());
  QELCleaner::DeleteOnTransactionEnd(new Square("after"));
  qelhost::EndTransaction();
  // The newcomer goes to the back of the queue, behind "after", which was already waiting, and is
  // still released before EndTransaction returns.
  EXPECT_THAT(Deaths(), ElementsAre("handing over", "after", "handed while dying"));
  EXPECT_EQ(qelhost::PendingDeletions(), 0u);
}

TEST_F(CoreJournalTest, HandingOverMoreReferencesThanTheObjectHasIsRefused) {
  auto* twice = new Square("twice");
  QELCleaner::DeleteOnTransactionEnd(twice);
  QELCleaner::DeleteOnTransactionEnd(twice);
  // The object has one reference, so the second handover is refused with a diagnostic and adds
  // nothing to the pending ones.
  EXPECT_EQ(qelhost::PendingDeletions(), 1u);
  ASSERT_EQ(DiagnosticTexts().size(), 1u);
  EXPECT_THAT(DiagnosticTexts()[0], HasSubstr("handed over more often"));
  auto* shared = new Square("shared");
  shared->AddRef();
  QELCleaner::DeleteOnTransactionEnd(shared);
  QELCleaner::DeleteOnTransactionEnd(shared);
  // Two references allow two handovers: one pending for "twice" and two for "shared" make 3. When
  // the transaction ends, "shared" dies once, at its second release.
  EXPECT_EQ(qelhost::PendingDeletions(), 3u);
  qelhost::EndTransaction();
  EXPECT_THAT(Deaths(), ElementsAre("twice", "shared"));
  EXPECT_TRUE(qelhost::OverReleases().empty());
}

}  // namespace
