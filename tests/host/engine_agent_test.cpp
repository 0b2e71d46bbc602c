// Dialog agents: acceptance rules, arming, the kept notification, the editor, filters and picks.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "QELPathElement.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

// Arms dialog agents, offers them notifications or picks, and checks after each offer the answer,
// the output flag, the kept object and whether the agent is still armed. The usual order is a rule
// or element type first, then InitializeAcquisition, then the offer: an accepted offer disarms the
// agent, while a refused one leaves an armed agent armed. The fixtures build on one another, with
// senders and notifications at the bottom and a small product path for picks on top. Reference
// counts are compared around many steps, because agents hold the notifications, filters and values
// they keep.
class AgentTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    s1 = Keep(new QELCommand(nullptr, "S1"));
    s2 = Keep(new QELCommand(nullptr, "S2"));
    plain = Keep(new QELNotification());
    other = Keep(new QELNotification());
    // A class rule for EngineTestNotif matches base directly and derived through inheritance.
    // plain and other share one class, so an object rule can tell them apart only by identity.
    base = Keep(new TestNotif());
    derived = Keep(new TestSubNotif());
  }

  QELCommand* s1 = nullptr;
  QELCommand* s2 = nullptr;
  QELNotification* plain = nullptr;
  QELNotification* other = nullptr;
  TestNotif* base = nullptr;
  TestSubNotif* derived = nullptr;
};

TEST_F(AgentTest, NewAgentRefusesUntilArmed) {
  Own<QELDialogAgent> agent(new QELDialogAgent("A"));
  agent->AcceptOnNotify(nullptr, plain);
  EXPECT_FALSE(agent->IsArmed());
  // The rule already matches this offer, so the refusal can only come from the missing
  // InitializeAcquisition.
  EXPECT_FALSE(agent->OfferNotification(s1, plain));
  EXPECT_FALSE(agent->IsOutputSet());
  agent->InitializeAcquisition();
  EXPECT_TRUE(agent->OfferNotification(s1, plain));
  EXPECT_TRUE(agent->IsOutputSet());
}

// Chooses the AcceptOnNotify overload: Object passes the notification pointer, Class passes a
// class name.
enum class RuleKind { Object, Class };

struct AcceptCase {
  const char* name;
  RuleKind kind;
  const char* className;  // for class rules
  int ruleSender;         // 0: any, 1: s1, 2: s2
  int offerSender;        // 0: null, 1: s1, 2: s2
  int offered;            // 0: plain (the rule's object), 1: other, 2: base, 3: derived
  bool accepted;
  friend void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name; }
};

class AgentAcceptTest : public AgentTest, public ::testing::WithParamInterface<AcceptCase> {
 protected:
  // Both meanings of 0 become nullptr: in a rule it stands for any sender, in an offer for no
  // sender. ObjectWithoutSender therefore sets a rule for s1 and offers with nullptr, which is
  // refused.
  QELCommand* Sender(int which) { return which == 1 ? s1 : which == 2 ? s2 : nullptr; }
  QELNotification* Offered(int which) {
    switch (which) {
      case 0:
        return plain;
      case 1:
        return other;
      case 2:
        return base;
      default:
        return derived;
    }
  }
};

TEST_P(AgentAcceptTest, AcceptsWhatItsRuleNames) {
  const AcceptCase& c = GetParam();
  Own<QELDialogAgent> agent(new QELDialogAgent("A"));
  // An object rule is set on plain in each case, so only offered index 0 can satisfy it, and
  // className stays unused there.
  if (c.kind == RuleKind::Object)
    agent->AcceptOnNotify(Sender(c.ruleSender), plain);
  else
    agent->AcceptOnNotify(Sender(c.ruleSender), c.className);
  agent->InitializeAcquisition();
  QELNotification* offered = Offered(c.offered);
  EXPECT_EQ(agent->OfferNotification(Sender(c.offerSender), offered), c.accepted);
  // The != 0 turns the library's boolean into a C++ bool, so that it compares cleanly with the
  // expected value.
  EXPECT_EQ(agent->IsOutputSet() != 0, c.accepted);
  EXPECT_EQ(agent->GetCurrentNotification(), c.accepted ? offered : nullptr);
  // The armed state is the exact opposite of acceptance: a refused offer must leave the agent
  // waiting for the next one.
  EXPECT_EQ(agent->IsArmed() != 0, !c.accepted);
}

// DerivedClass sets a rule for EngineTestNotif from any sender and offers derived from s1:
// accepted, as a rule covers subclasses. BaseOfTheClass turns this round, with a rule for
// EngineTestSubNotif and base offered, and is refused. In ClassFromAnotherSender the class fits,
// but the rule wants s1 and s2 offers, so both conditions must hold.
INSTANTIATE_TEST_SUITE_P(
    Rules, AgentAcceptTest,
    ::testing::Values(
        AcceptCase{"ObjectFromAnySender", RuleKind::Object, nullptr, 0, 1, 0, true},
        AcceptCase{"ObjectFromNullSender", RuleKind::Object, nullptr, 0, 0, 0, true},
        AcceptCase{"OtherObject", RuleKind::Object, nullptr, 0, 1, 1, false},
        AcceptCase{"ObjectOfSameClassIsNotTheObject", RuleKind::Object, nullptr, 0, 1, 2, false},
        AcceptCase{"ObjectFromItsSender", RuleKind::Object, nullptr, 1, 1, 0, true},
        AcceptCase{"ObjectFromAnotherSender", RuleKind::Object, nullptr, 1, 2, 0, false},
        AcceptCase{"ObjectWithoutSender", RuleKind::Object, nullptr, 1, 0, 0, false},
        AcceptCase{"ClassItself", RuleKind::Class, "EngineTestNotif", 0, 2, 2, true},
        AcceptCase{"DerivedClass", RuleKind::Class, "EngineTestNotif", 0, 1, 3, true},
        AcceptCase{"BaseOfTheClass", RuleKind::Class, "EngineTestSubNotif", 0, 1, 2, false},
        AcceptCase{"UnrelatedClass", RuleKind::Class, "EngineTestNotif", 0, 1, 0, false},
        AcceptCase{"AnyNotification", RuleKind::Class, "QELNotification", 0, 2, 3, true},
        AcceptCase{"ClassFromAnotherSender", RuleKind::Class, "EngineTestNotif", 1, 2, 2, false}),
    CaseName());

// Rules add up: the second AcceptOnNotify does not replace the first.
TEST_F(AgentTest, SeveralRulesEachAccept) {
  Own<QELDialogAgent> agent(new QELDialogAgent("Cancel"));
  agent->AcceptOnNotify(nullptr, plain);
  agent->AcceptOnNotify(nullptr, other);
  for (QELNotification* n : {plain, other}) {
    agent->InitializeAcquisition();
    EXPECT_TRUE(agent->OfferNotification(s1, n));
    EXPECT_EQ(agent->GetCurrentNotification(), n);
  }
  // Armed again first, so that the refusal of base comes from the rules and not from the agent
  // having been disarmed by the loop's last offer.
  agent->InitializeAcquisition();
  EXPECT_FALSE(agent->OfferNotification(s1, base));
}

TEST_F(AgentTest, AcceptingDisarmsUntilTheNextInitialize) {
  Own<QELDialogAgent> agent(new QELDialogAgent("A"));
  agent->AcceptOnNotify(nullptr, "QELNotification");
  agent->InitializeAcquisition();
  ASSERT_TRUE(agent->OfferNotification(s1, base));
  // The output stays with the first notification while the agent is not armed.
  EXPECT_FALSE(agent->OfferNotification(s1, derived));
  EXPECT_EQ(agent->GetCurrentNotification(), base);
  // Rearming also forgets the previous result: the output flag is cleared and the kept
  // notification let go before a new offer comes.
  agent->InitializeAcquisition();
  EXPECT_FALSE(agent->IsOutputSet());
  EXPECT_EQ(agent->GetCurrentNotification(), nullptr);
  EXPECT_TRUE(agent->OfferNotification(s1, derived));
  EXPECT_EQ(agent->GetCurrentNotification(), derived);
}

TEST_F(AgentTest, KeptNotificationHoldsAReferenceUntilRearmedOrDestroyed) {
  Own<QELDialogAgent> agent(new QELDialogAgent("A"));
  agent->AcceptOnNotify(nullptr, "EngineTestNotif");
  // Read after the rule is set, so that the counts below show only what keeping the notification
  // adds.
  const unsigned long before = base->GetRefCount();
  agent->InitializeAcquisition();
  ASSERT_TRUE(agent->OfferNotification(nullptr, base));
  EXPECT_EQ(base->GetRefCount(), before + 1);
  agent->InitializeAcquisition();
  EXPECT_EQ(base->GetRefCount(), before);

  // The agent is still armed from the call above and takes a new reference here, which its
  // destruction must give back.
  ASSERT_TRUE(agent->OfferNotification(nullptr, base));
  agent.reset();
  EXPECT_EQ(base->GetRefCount(), before);
}

TEST_F(AgentTest, NotificationOfARuleOutlivesItsCreator) {
  // The rule holds its notification: a notification released by its maker cannot be mistaken for a new one.
  Own<QELDialogAgent> agent(new QELDialogAgent("A"));
  auto* n = new QELNotification();
  agent->AcceptOnNotify(nullptr, n);
  // One reference belongs to the creator and one to the rule.
  EXPECT_EQ(n->GetRefCount(), 2u);
  n->Release();
  agent->InitializeAcquisition();
  EXPECT_TRUE(agent->OfferNotification(nullptr, n));
}

// The class rule would take any notification, so the refusal is due to the null itself. The casts
// are needed to choose between the pointer and class name overloads; adding a null rule of either
// kind must not disturb the agent.
TEST_F(AgentTest, NullNotificationIsRefused) {
  Own<QELDialogAgent> agent(new QELDialogAgent("A"));
  agent->AcceptOnNotify(nullptr, "QELNotification");
  agent->AcceptOnNotify(nullptr, static_cast<QELNotification*>(nullptr));
  agent->AcceptOnNotify(nullptr, static_cast<const char*>(nullptr));
  agent->InitializeAcquisition();
  EXPECT_FALSE(agent->OfferNotification(s1, nullptr));
  EXPECT_TRUE(agent->IsArmed());
}

// GetEditor looks at the agent first and then climbs the father chain. Attaching to a state makes
// the command the agent's father, which is how the command's editor is found.
TEST_F(AgentTest, EditorIsTheAgentsOwnElseTheNearestFathers) {
  Own<QELFrmEditor> editor(new QELFrmEditor());
  Own<QELFrmEditor> own(new QELFrmEditor());
  Own<QELStateCommand> command(new QELStateCommand("Command"));
  Own<QELDialogAgent> agent(new QELDialogAgent("A"));
  EXPECT_EQ(agent->GetEditor(), nullptr);

  command->SetEditor(editor);
  EXPECT_EQ(editor->GetRefCount(), 2u);
  QELDialogState* state = command->CreateState("S");
  state->AttachAgent(agent);
  EXPECT_EQ(agent->GetFather(), command.get());
  EXPECT_EQ(agent->GetEditor(), editor.get());

  agent->SetEditor(own);
  EXPECT_EQ(agent->GetEditor(), own.get());
  // Setting null removes the agent's own editor, and the lookup falls back to the command's.
  agent->SetEditor(nullptr);
  EXPECT_EQ(agent->GetEditor(), editor.get());
}

TEST_F(AgentTest, EditorQueryCanBeMadeToFail) {
  Own<QELFrmEditor> editor(new QELFrmEditor());
  Own<QELDialogAgent> agent(new QELDialogAgent("A"));
  agent->SetEditor(editor);
  // The injected fault is used up by one call: the first query answers null, the second the real
  // editor.
  qelhost::InjectFault("QELDialogAgent::GetEditor");
  EXPECT_EQ(agent->GetEditor(), nullptr);
  EXPECT_EQ(agent->GetEditor(), editor.get());
}

// The agent holds a reference to its filter, and the filter points back at the agent. Both links
// must be undone together when the filter is replaced or the agent goes away.
TEST_F(AgentTest, FilterIsHeldAndKnowsItsAgent) {
  Own<QELPathElementAgent> agent(new QELPathElementAgent("Shape", nullptr, 0x800824));
  Own<RecordingFilter> first(new RecordingFilter(TRUE));
  Own<RecordingFilter> second(new RecordingFilter(TRUE));
  EXPECT_EQ(first->GetCommand(), nullptr);

  agent->SetFilter(first);
  EXPECT_EQ(first->GetRefCount(), 2u);
  EXPECT_EQ(first->GetCommand(), agent.get());
  EXPECT_EQ(agent->GetFilter(), first.get());

  agent->SetFilter(second);
  EXPECT_EQ(first->GetRefCount(), 1u);
  EXPECT_EQ(first->GetCommand(), nullptr);
  EXPECT_EQ(second->GetCommand(), agent.get());

  // The filter outlives the agent here, so the agent has to clear the filter's pointer back to it;
  // otherwise GetCommand would return a dangling pointer.
  agent.reset();
  EXPECT_EQ(second->GetRefCount(), 1u);
  EXPECT_EQ(second->GetCommand(), nullptr);
}

TEST_F(AgentTest, FilterAnswersAsAnAcquisitionFilter) {
  Own<QELAcquisitionFilter> filter(new QELAcquisitionFilter());
  EXPECT_STREQ(filter->IsA(), "QELAcquisitionFilter");
  EXPECT_TRUE(filter->IsAKindOf("QELAcquisitionFilter"));
  EXPECT_TRUE(filter->IsAKindOf("QELBaseUnknown"));
  EXPECT_FALSE(filter->IsAKindOf("QELNotification"));
  // A plain filter that overrides nothing accepts the value.
  EXPECT_EQ(filter->AcceptValue(), TRUE);
}

// Adds the three elements that paths are made of, from root over part to face, and one agent for
// picks. In these tests part answers to QELIPrtPart and face does not.
class PickTest : public AgentTest {
 protected:
  void SetUp() override {
    AgentTest::SetUp();
    root = Keep(new QELBaseUnknown());
    part = Keep(new Part());
    face = Keep(new QELBaseUnknown());
    agent = Keep(new QELPathElementAgent("Shape", nullptr, 0x800824));
  }

  QELBaseUnknown* root = nullptr;
  Part* part = nullptr;
  QELBaseUnknown* face = nullptr;
  QELPathElementAgent* agent = nullptr;
};

struct PickCase {
  const char* name;
  const char* elementType;
  bool arm;
  int leaf;  // 0: empty path, 1: a part, 2: a face
  bool taken;
  friend void PrintTo(const PickCase& c, std::ostream* os) { *os << c.name; }
};

class PickTypeTest : public PickTest, public ::testing::WithParamInterface<PickCase> {};

TEST_P(PickTypeTest, TakesArmedPicksOfItsElementType) {
  const PickCase& c = GetParam();
  agent->SetElementType(c.elementType);
  if (c.arm) agent->InitializeAcquisition();
  Own<QELPathElement> path(c.leaf == 0   ? MakePath({})
                           : c.leaf == 1 ? MakePath({root, part})
                                         : MakePath({root, part, face}));
  // Read after the path is built, so the path's own reference to the part is already in the
  // baseline and only the agent's copy can add one.
  const unsigned long partRefs = part->GetRefCount();
  EXPECT_EQ(agent->OfferPick(*path), c.taken);
  EXPECT_EQ(agent->IsOutputSet() != 0, c.taken);
  EXPECT_EQ(agent->GetValue() != nullptr, c.taken);
  // The element value is the last item of the path. The index is worked out only for a taken pick,
  // so the empty path never asks for item -1.
  EXPECT_EQ(agent->GetElementValue(), c.taken ? path->GetItem(path->GetSize() - 1) : nullptr);
  // The type test gives back the view it asked for; a taken pick holds the part through its own copy.
  EXPECT_EQ(part->GetRefCount(), partRefs + (c.taken ? 1 : 0));
}

// FaceAsPart is refused although its path contains a part, because the type test looks at the last
// element only. A null element type takes any leaf, while an interface that the leaf does not
// answer to takes nothing.
INSTANTIATE_TEST_SUITE_P(Picks, PickTypeTest,
                         ::testing::Values(PickCase{"PartAsPart", "QELIPrtPart", true, 1, true},
                                           PickCase{"FaceAsPart", "QELIPrtPart", true, 2, false},
                                           PickCase{"NotArmed", "QELIPrtPart", false, 1, false},
                                           PickCase{"EmptyPath", "QELIPrtPart", true, 0, false},
                                           PickCase{"AnyTypeTakesAFace", nullptr, true, 2, true},
                                           PickCase{"UnknownInterface", "QELINoSuchThing", true, 1, false}),
                         CaseName());

TEST_F(PickTest, ValueIsAnOwnCopyOfThePath) {
  agent->SetElementType("QELIPrtPart");
  agent->InitializeAcquisition();
  Own<QELPathElement> path(MakePath({root, part}));
  ASSERT_TRUE(agent->OfferPick(*path));
  QELPathElement* value = agent->GetValue();
  ASSERT_NE(value, nullptr);
  EXPECT_NE(value, path.get());
  // Frees the picked path while the agent keeps its value; the size and items read next must come
  // from the agent's copy.
  path.reset();
  ASSERT_EQ(value->GetSize(), 2);
  EXPECT_EQ(value->GetItem(0), root);
  EXPECT_EQ(agent->GetElementValue(), part);
}

TEST_F(PickTest, FilterSeesTheValueBeforeItIsTaken) {
  Own<RecordingFilter> filter(new RecordingFilter(TRUE));
  agent->SetElementType("QELIPrtPart");
  agent->SetFilter(filter);
  agent->InitializeAcquisition();
  Own<QELPathElement> path(MakePath({root, part}));
  ASSERT_TRUE(agent->OfferPick(*path));
  EXPECT_EQ(filter->asked, 1);
  // The filter saw the same object that GetValue returns now, so the value is already in place
  // when the filter is asked.
  EXPECT_EQ(filter->seenValue, agent->GetValue());
  EXPECT_EQ(filter->seenLeaf, part);
}

TEST_F(PickTest, RefusingFilterDropsTheValueAndKeepsTheAgentArmed) {
  Own<RecordingFilter> filter(new RecordingFilter(FALSE));
  agent->SetElementType("QELIPrtPart");
  agent->SetFilter(filter);
  agent->InitializeAcquisition();
  Own<QELPathElement> path(MakePath({root, part}));
  const unsigned long partRefs = part->GetRefCount();

  EXPECT_FALSE(agent->OfferPick(*path));
  EXPECT_EQ(filter->asked, 1);
  // The filter did see a value, so the null values below show that it was set for the question and
  // then dropped.
  EXPECT_NE(filter->seenValue, nullptr);
  EXPECT_EQ(agent->GetValue(), nullptr);
  EXPECT_EQ(agent->GetElementValue(), nullptr);
  EXPECT_FALSE(agent->IsOutputSet());
  EXPECT_TRUE(agent->IsArmed());
  EXPECT_EQ(part->GetRefCount(), partRefs);

  // No rearming is needed after a refusal by the filter: the same agent takes the same path once
  // the answer changes.
  filter->SetAnswer(TRUE);
  EXPECT_TRUE(agent->OfferPick(*path));
  EXPECT_EQ(agent->GetElementValue(), part);
}

TEST_F(PickTest, FilterIsNotAskedAboutPicksOfAnotherType) {
  Own<RecordingFilter> filter(new RecordingFilter(TRUE));
  agent->SetElementType("QELIPrtPart");
  agent->SetFilter(filter);
  agent->InitializeAcquisition();
  Own<QELPathElement> path(MakePath({root, part, face}));
  EXPECT_FALSE(agent->OfferPick(*path));
  // The element type is tested first, so a filter can rely on getting a leaf of the type asked
  // for.
  EXPECT_EQ(filter->asked, 0);
}

TEST_F(PickTest, NewPickReplacesTheOldValue) {
  Own<Part> second(new Part());
  agent->SetElementType("QELIPrtPart");
  agent->InitializeAcquisition();
  Own<QELPathElement> first(MakePath({root, part}));
  Own<QELPathElement> next(MakePath({root, second}));
  ASSERT_TRUE(agent->OfferPick(*first));
  // The first pick disarmed the agent, so this one is refused until the agent is armed again.
  EXPECT_FALSE(agent->OfferPick(*next));
  agent->InitializeAcquisition();
  ASSERT_TRUE(agent->OfferPick(*next));
  EXPECT_EQ(agent->GetElementValue(), second.get());
  EXPECT_EQ(part->GetRefCount(), 2u);  // its own and the first path's
}

}  // namespace
}  // namespace enginetest
