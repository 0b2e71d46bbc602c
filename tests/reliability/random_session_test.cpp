// Randomized sessions: random connections and random sequences of gestures, each step followed by the
// row-model checks, each session by the model and accounting checks. A failing session is reduced to a
// short gesture sequence that still fails and printed, ready to be kept below as a regression case.
//
//   QEL_RANDOM_SEED=<n> QEL_RANDOM_STEPS=<n> reliability_tests --gtest_filter='RandomSession*'

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "QELHostTest.h"
#include "reliability_session.h"

namespace {

using reliability::ModelSnapshot;
using reliability::Session;

// A small generator whose sequence is the same on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1 and takes one number from the sequence; for n of 0 or less it gives 0 and
  // takes none.
  int Below(int n) { return n <= 0 ? 0 : static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
  // True about once in n draws, so OneIn(5) holds when Below(5) gives 0; OneIn(1) is always true.
  bool OneIn(int n) { return Below(n) == 0; }

 private:
  std::uint64_t state_;
};

// An unset or empty variable gives the fallback; text that starts with no digits is read as 0, not
// as the fallback.
std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  return std::strtoull(text, nullptr, 10);
}

// ---- Random connections ------------------------------------------------------------------------------

// What the generator made that the checks need to know.
struct ModelFacts {
  std::set<std::string> withoutSpecObject;  // removal empties them but leaves them with their owner
};

// Builds the connection C1 with its annotations, aggregates and elements. Each choice is drawn
// from one Random in a fixed order, so a seed stands for one model. Adding, dropping or moving a
// draw changes the model behind every seed, those kept in kRegressions included.
class ModelMaker {
 public:
  ModelMaker(qelhost::Model& model, Random& random) : model_(model), random_(random) {}

  ModelFacts Make() {
    ModelFacts facts;
    const bool connectionAggregate = random_.OneIn(2);
    auto& connection = model_.Connection("C1").Products({"P1", "P2"});
    if (connectionAggregate) {
      connection.ConnectionAggregate("aggCon");
      model_.Aggregate("aggCon").Children({"eCon"});
      // Put in the pools from the start, so that annotations can share the connection's own
      // aggregate and its element.
      aggregates_.push_back("aggCon");
      elements_.push_back("eCon");
    }
    // PartA lies in one of the connection's products and PartOut in a product the connection does
    // not have; the gestures Pick and PickOutside choose between them by name.
    model_.Part("PartA").In("P1");
    model_.Product("Elsewhere");
    model_.Part("PartOut").In("Elsewhere");
    const std::vector<std::string>& kinds = qelhost::model::AnnotationKinds();
    const int count = 1 + random_.Below(6);
    for (int index = 0; index < count; ++index) {
      if (random_.OneIn(5)) model_.Connection("C1").Other("X" + std::to_string(index));
      const std::string id = "T" + std::to_string(index);
      auto& annotation = model_.Annotation(
          id, kinds[static_cast<std::size_t>(random_.Below(static_cast<int>(kinds.size())))]);
      // Five naming cases: a name of its own, an empty name, no "Name" attribute but an alias, an
      // empty name with an empty or filled alias, and the bare id. The third matters to
      // RunSession, which expects a committed edit to leave such an annotation's name as it was.
      switch (random_.Below(5)) {
        case 0:
          annotation.Name("Name " + id);
          break;
        case 1:
          annotation.Name("");
          break;
        case 2:
          annotation.NoAttribute("Name").Alias("Alias " + id);
          break;
        case 3:
          annotation.Name("").Alias(random_.OneIn(2) ? "" : "Alias " + id);
          break;
        default:
          annotation.Name(id);
          break;
      }
      // Drawn apart from the annotation's kind, so an annotation may have both types, one of them
      // or neither. The ranges are 0 to 9 and 0 to 33.
      if (random_.OneIn(2)) annotation.Int("DimensionType", random_.Below(10));
      if (random_.OneIn(2)) annotation.Int("ToleranceType", random_.Below(34));
      if (random_.OneIn(3)) annotation.Version(63499 + random_.Below(3));
      // About one annotation in six gets no "TTRS" at all, which differs from the empty list that
      // Ttrs can return.
      if (!random_.OneIn(6)) annotation.Ttrs(Ttrs(connectionAggregate));
      if (random_.OneIn(15)) annotation.NoAttributeAccess();
      if (random_.OneIn(15)) {
        annotation.NoSpecObject();
        facts.withoutSpecObject.insert(id);
      }
    }
    // Comes last because the calls to Ttrs above add to elements_. Each element is in the list
    // once and so is shaped once; Shape must not add elements, as that would invalidate this
    // loop's iterators.
    for (const std::string& element : elements_) Shape(element);
    return facts;
  }

 private:
  // One counter serves all prefixes, so no two ids share a number: agg1, e2, obj3.
  std::string Fresh(const char* prefix) { return prefix + std::to_string(next_++); }

  // Writes the "TTRS" text: one time in three a bare value, otherwise a bracketed list of 0 to 3
  // values. An aggregate agg1 of two new elements followed by a plain object gives "[agg1 [e2,
  // e3], obj4]", and no values give "[]".
  std::string Ttrs(bool connectionAggregate) {
    if (random_.OneIn(3)) return Value(connectionAggregate, 0);
    std::string text = "[";
    const int values = random_.Below(4);
    for (int i = 0; i < values; ++i) text += (i ? ", " : "") + Value(connectionAggregate, 0);
    return text + "]";
  }

  // A "TTRS" value: a new aggregate, a shared one, the connection's own, or an object that is no aggregate.
  std::string Value(bool connectionAggregate, int depth) {
    // Choices 0 and 1 need the connection's aggregate or an earlier one; where that is lacking
    // they fall through to a new aggregate, as 3 to 9 do.
    const int choice = random_.Below(10);
    if (choice == 0 && connectionAggregate) return "aggCon";
    if (choice == 1 && !aggregates_.empty()) return Pick(aggregates_);
    if (choice == 2) {
      const std::string id = Fresh("obj");
      model_.Object(id);
      return id;
    }
    return NewAggregate(depth);
  }

  // Writes an aggregate with its 0 to 3 children, nested ones in place, such as "agg1 [e2, agg3
  // [e4]]". Value starts at depth 0 and only depths below 2 nest further, so one text holds at
  // most three levels of new aggregates.
  std::string NewAggregate(int depth) {
    const std::string id = Fresh("agg");
    std::string text = id + " [";
    const int children = random_.Below(4);
    for (int i = 0; i < children; ++i) {
      text += i ? ", " : "";
      const int choice = random_.Below(6);
      if (choice == 0 && !elements_.empty()) {
        text += Pick(elements_);
      } else if (choice == 1 && depth < 2) {
        text += NewAggregate(depth + 1);
      } else if (choice == 2 && !aggregates_.empty()) {
        // The bare id refers to an aggregate already written out, which gives two parents the same
        // child.
        text += Pick(aggregates_);
      } else {
        // Also reached when choice 0, 1 or 2 could not be met, because a pool was empty or the
        // depth was used up.
        const std::string element = Fresh("e");
        elements_.push_back(element);
        text += element;
      }
    }
    // Added only after its children are written. Until then Pick cannot return it, so an aggregate
    // never contains itself, directly or through a nested one.
    aggregates_.push_back(id);
    return text + "]";
  }

  // Joint types, geometry kinds and aliases, a missing assembly view now and then.
  void Shape(const std::string& element) {
    auto& builder = model_.Element(element);
    builder.Joint(random_.Below(7));
    if (random_.OneIn(8)) {
      // Returns before any geometry is made, so an element without the view has no references
      // either.
      builder.NoAssemblyView();
      return;
    }
    if (random_.OneIn(2)) return;
    const std::vector<std::string>& kinds = qelhost::model::GeometryKindNames();
    std::vector<std::string> references;
    // A count of 0 still reaches Refs with an empty list, a different case from the elements left
    // above without any call to Refs.
    const int count = random_.Below(3);
    for (int i = 0; i < count; ++i) {
      const std::string geometry = Fresh("geo");
      auto& shape = model_.Geometry(geometry);
      shape.Kinds({kinds[static_cast<std::size_t>(random_.Below(static_cast<int>(kinds.size())))]});
      if (random_.OneIn(3)) shape.Alias(random_.OneIn(3) ? "" : "Face " + geometry);
      if (random_.OneIn(2)) shape.In("PartA");
      references.push_back(geometry);
    }
    builder.Refs(references);
  }

  // The list must not be empty: Below(0) gives 0, and ids[0] would then read past the end. The
  // callers test for this first.
  const std::string& Pick(const std::vector<std::string>& ids) {
    return ids[static_cast<std::size_t>(random_.Below(static_cast<int>(ids.size())))];
  }

  qelhost::Model& model_;
  Random& random_;
  int next_ = 1;
  std::vector<std::string> aggregates_;
  std::vector<std::string> elements_;
};

// ---- Gestures ----------------------------------------------------------------------------------------

enum class Op {
  Select,
  Menu,
  Remove,
  Generate,
  Pick,
  PickOutside,
  Activate,
  Commit,
  CancelEdit,
  Switch,
  OK,
  Cancel
};

// Lines are taken modulo the list's line count when the gesture is made, so that a sequence stays
// meaningful when gestures are taken out of it.
struct Gesture {
  Op op;
  // What the numbers mean depends on op. Select takes a % 4 lines from b, c and b + c; Menu,
  // Remove, Generate and Activate take their line from a; Activate also uses b % 4; Commit takes
  // its text from c % 4. The other gestures ignore them.
  int a;
  int b;
  int c;
};

// Written as a C++ initializer, for example "{Op::Commit, 621, 443, 927}", so that the output can
// be pasted into kRegressions.
std::string Describe(const Gesture& g) {
  // Indexed by the value of Op, so the names must stay in the order of the enumerators.
  static const char* const names[] = {"Select",   "Menu",   "Remove",     "Generate", "Pick", "PickOutside",
                                      "Activate", "Commit", "CancelEdit", "Switch",   "OK",   "Cancel"};
  return std::string("{Op::") + names[static_cast<int>(g.op)] + ", " + std::to_string(g.a) + ", " +
         std::to_string(g.b) + ", " + std::to_string(g.c) + "}";
}

std::vector<Gesture> MakeGestures(Random& random) {
  std::vector<Gesture> gestures;
  const int count = 4 + random.Below(30);
  for (int i = 0; i < count; ++i) {
    // Select, Remove and Activate are listed twice and so come up twice as often as the others. OK
    // and Cancel are left out because they would end the session early; they are added below, as
    // the last gesture.
    static const Op ops[] = {Op::Select,   Op::Select,     Op::Menu,        Op::Remove,   Op::Remove,
                             Op::Generate, Op::Pick,       Op::PickOutside, Op::Activate, Op::Activate,
                             Op::Commit,   Op::CancelEdit, Op::Switch};
    // The draws stand in braces, which C++ evaluates from left to right. As arguments of a
    // function call their order would be unspecified, and a seed could give different gestures
    // with another compiler.
    gestures.push_back({ops[random.Below(static_cast<int>(std::size(ops)))], random.Below(1000),
                        random.Below(1000), random.Below(1000)});
  }
  // Most sessions end with OK or Cancel; the others are released while they run.
  const int end = random.Below(5);
  // Of the five values of end, 0 and 1 give OK, 2 and 3 give Cancel, and 4 leaves the command
  // running.
  if (end < 2) gestures.push_back({Op::OK, 0, 0, 0});
  if (end == 2 || end == 3) gestures.push_back({Op::Cancel, 0, 0, 0});
  return gestures;
}

// One session to run: its connection, its gestures and, now and then, one failing host call.
struct SessionPlan {
  // Seeds the model alone. The gestures are stored rather than drawn from it, so Reduce can take
  // some out while the model stays the same.
  std::uint64_t modelSeed;
  bool generateOffered;
  // Counted from 1. A number beyond the calls the session makes leaves the plan without a named
  // failing call.
  long failAt;  // 0: none
  std::vector<Gesture> gestures;
};

// Gives an entry for kRegressions. The seed needs its "ull" because it can exceed the signed
// 64-bit range.
std::string DescribePlan(const SessionPlan& plan) {
  std::string text = "{" + std::to_string(plan.modelSeed) + "ull, " +
                     (plan.generateOffered ? "true" : "false") + ", " + std::to_string(plan.failAt) + ", {";
  for (std::size_t i = 0; i < plan.gestures.size(); ++i) text += (i ? ", " : "") + Describe(plan.gestures[i]);
  return text + "}}";
}

// Do and RunSession both index this with c % 4, so a change in the number of texts must be made in
// both.
const char* const kCommitTexts[] = {"", "Renamed", "Ünïcödé name", " "};

void Do(Session& session, const Gesture& g) {
  QELDlgMultiList* list = session.List();
  const int lines = list ? list->GetLineCount() : 0;
  auto line = [&](int raw) { return lines > 0 ? raw % lines : 0; };
  switch (g.op) {
    case Op::Select: {
      std::vector<int> chosen;
      const int raws[] = {g.b, g.c, g.b + g.c};
      for (int i = 0; i < g.a % 4 && lines > 0; ++i) chosen.push_back(line(raws[i]));
      std::sort(chosen.begin(), chosen.end());
      chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
      qelhost::SelectLines(list, chosen);
      break;
    }
    case Op::Menu:
      if (lines > 0) qelhost::OpenContextualMenu(list, line(g.a));
      qelhost::CloseContextualMenu(list);
      break;
    case Op::Remove:
    case Op::Generate:
      // The item is clicked only when the menu opened; Remove and Generate differ in nothing but
      // the item.
      if (lines > 0 && qelhost::OpenContextualMenu(list, line(g.a)))
        qelhost::ClickMenuItem(list, g.op == Op::Remove ? "TPSMCXEditionRemove" : "TPSMCXEditionGenerate");
      break;
    case Op::Pick:
      session.Pick("PartA");
      break;
    case Op::PickOutside:
      session.Pick("PartOut");
      break;
    case Op::Activate:
      if (lines > 0) qelhost::ClickLine(list, line(g.a), g.b % 4);
      qelhost::Activate(list, g.b % 4);
      break;
    case Op::Commit:
      qelhost::CommitCellEdit(list, kCommitTexts[g.c % 4]);
      break;
    case Op::CancelEdit:
      qelhost::CancelCellEdit(list);
      break;
    case Op::Switch:
      session.command->Switch();
      break;
    case Op::OK:
      session.command->OK();
      break;
    case Op::Cancel:
      session.command->Cancel();
      break;
  }
}

// The annotations of `snapshot` that a list of annotations holds.
std::set<std::string> IdsIn(const qelhost::Model& model, const ModelSnapshot& snapshot,
                            const QELListValQELBaseUnknown_var& list) {
  std::set<std::string> ids;
  // Positions in these lists run from 1 to Size(). Entries are matched to ids by object identity,
  // since the list holds objects and not ids; null entries match nothing.
  for (int position = 1; position <= list.Size(); ++position) {
    QELBaseUnknown* entry = list[position].GetPointer();
    for (const auto& [id, state] : snapshot)
      if (entry && entry == static_cast<QELBaseUnknown*>(model.AnnotationObject(id))) ids.insert(id);
  }
  return ids;
}

// What the sessions did, to show that they reach every kind of change.
struct Coverage {
  int removed = 0;    // annotations taken out of the connection
  int renamed = 0;    // annotations whose name changed
  int generated = 0;  // dimensions generated
  // Counts the gestures after which some path was highlighted, not the paths.
  int highlighted = 0;
};

// Runs one session; returns its first problem ("" when it held).
std::string RunSession(const SessionPlan& plan, Coverage* coverage = nullptr) {
  reliability::ScopedVariable generate(reliability::kGenerateVariable, plan.generateOffered ? "1" : nullptr);
  qelhost::ClearDiagnosticLog();
  // Declared before the session, like the variable above, so that both outlive it: locals are
  // destroyed in reverse order.
  reliability::FaultPlan faults(plan.failAt);
  Session session;
  Random random(plan.modelSeed);
  ModelFacts facts;
  // Building and reading the model is the test's own work and goes through Aside, as the checks
  // below do; Start and Do are left outside it, so the failing call can fall in them.
  faults.Aside([&] { facts = ModelMaker(*session.model, random).Make(); });
  ModelSnapshot before;
  faults.Aside([&] { before = reliability::Snapshot(*session.model); });
  std::string problem;
  std::set<std::string> chosen;  // annotations recorded for removal when OK came

  if (session.Start("C1")) {
    for (std::size_t step = 0; step < plan.gestures.size() && problem.empty(); ++step) {
      const Gesture& gesture = plan.gestures[step];
      // An earlier gesture may have ended the command; the gestures left over are then skipped.
      if (!session.Running()) break;
      if (gesture.op == Op::OK)
        faults.Aside([&] {
          // Taken just before OK is carried out and kept as ids, because the comparison comes
          // after the session is closed.
          if (QELETPSMCXEditionDlg* extension = session.Extension())
            chosen = IdsIn(*session.model, before, extension->GetRemovalList());
        });
      // A committed edit renames the annotation of the edited line and no other.
      std::string renamed;
      // Every annotation's name before the commit. It stays empty when the gesture is no commit,
      // when no line is being edited or when a host call is to fail, and an empty map skips the
      // check after Do.
      std::map<std::string, std::string> names;
      if (gesture.op == Op::Commit && plan.failAt == 0)
        faults.Aside([&] {
          QELDlgMultiList* list = session.List();
          const int line = list ? list->GetEditingLine() : -1;
          // The editing line counts from 0 and the panel's list from 1, hence line + 1 below. A
          // missing list counts as -1, no line in edit.
          if (line < 0 || line >= session.Panel()->GetLineTPS().Size()) return;
          auto* edited = static_cast<QELBaseUnknown*>(session.Panel()->GetLineTPS()[line + 1]);
          for (const auto& [id, state] : reliability::Snapshot(*session.model)) {
            names[id] = state.name;
            if (edited && edited == static_cast<QELBaseUnknown*>(session.model->AnnotationObject(id)))
              renamed = id;
          }
        });
      Do(session, gesture);
      if (!names.empty())
        faults.Aside([&] {
          for (const auto& [id, state] : reliability::Snapshot(*session.model)) {
            // Without a "Name" attribute there is nothing to write: the cell alone shows the text.
            const bool named = session.model->HasAttr(id, "Name");
            // Only the edited annotation may take the new text. If the edited line belongs to no
            // annotation, renamed is empty, matches no id, and all names must be as before.
            const std::string expected = id == renamed && named ? kCommitTexts[gesture.c % 4] : names[id];
            if (state.name != expected)
              problem = id + " is named \"" + state.name + "\", not \"" + expected + "\"";
          }
        });
      faults.Aside([&] {
        const std::string rows = session.RowProblem(true);
        if (!rows.empty()) problem = "after " + Describe(gesture) + ": " + rows;
        if (coverage && !session.model->HighlightedPaths().empty()) ++coverage->highlighted;
        // While the command runs nothing leaves the connection.
        if (session.Running())
          for (const auto& [id, was] : before)
            if (session.model->IsOwned(id) != was.owned) problem = id + " left its owner before OK";
      });
    }
  } else if (plan.failAt == 0) {
    // With a failing call the command may rightly not start; the loop is then skipped and the
    // checks after the session still apply.
    problem = "the command did not start: " + session.startError;
  }
  // Asked before Close, and only if there is a command, since Start may have failed.
  const bool endedByOK = session.command && session.command->EndedBy() == "OK";
  faults.Finish();
  session.Close();
  if (!problem.empty()) return problem;

  std::string failed;
  // Names the call that failed, if the session got that far. The checks below excuse an incomplete
  // removal only for particular calls, so an empty name excuses nothing by itself.
  if (plan.failAt > 0 && plan.failAt <= static_cast<long>(faults.Operations().size()))
    failed = faults.Operations()[static_cast<std::size_t>(plan.failAt - 1)];
  const ModelSnapshot after = reliability::Snapshot(*session.model);
  for (const auto& [id, was] : before) {
    // Throws if the annotation is gone from the model: a removal takes it from its owner but must
    // leave the object known.
    const reliability::AnnotationState& now = after.at(id);
    const bool intact = now.owned == was.owned && now.ttrs == was.ttrs;
    // A full removal takes away both the owner and the values. Values may remain only if the
    // failing call is one that LeftValuesCall accepts.
    const bool removed = was.owned && !now.owned && (now.ttrs.empty() || reliability::LeftValuesCall(failed));
    // Still owned but without values. This passes for an annotation made without a spec object, or
    // when the failing call belongs to the owner step.
    const bool emptiedInPlace =
        was.owned && now.owned && (now.ttrs.empty() || reliability::LeftValuesCall(failed)) &&
        (facts.withoutSpecObject.count(id) != 0 || reliability::OwnerStepCall(failed));
    const bool asked = endedByOK && chosen.count(id) != 0;
    // Holds for every ending: after Cancel, or when the session is released while running, nothing
    // was asked, so every annotation must be intact.
    if (!asked && !intact) return id + " was changed though it was not removed";
    // After a failing call an asked annotation may be untouched, removed or in one of the excused
    // states; anything between is a half removal.
    if (asked && !intact && !removed && !emptiedInPlace)
      return id + " was left half removed (" + (now.owned ? "owned" : "not owned") + ", TTRS {" +
             reliability::Join(now.ttrs) + "}), the failing call being " + (failed.empty() ? "none" : failed);
    // Without a failing call, being intact is not enough. An annotation that had no values and no
    // spec object is both intact and emptied in place, and passes.
    if (asked && plan.failAt == 0 && !removed && !emptiedInPlace) return id + " was not removed";
    if (coverage) {
      coverage->removed += was.owned && !now.owned ? 1 : 0;
      coverage->renamed += now.name != was.name ? 1 : 0;
    }
  }
  if (coverage) coverage->generated += static_cast<int>(session.model->GeneratedIn("PartA").size());
  // Checked only without a failing call, since that call may be the one that clears the
  // highlighting.
  if (plan.failAt == 0 && !session.model->HighlightedPaths().empty()) return "paths still highlighted";
  // The model is released first, so that the accounting is asked after the test has given up its
  // own hold on it.
  session.model.reset();
  if (std::string accounting = reliability::AccountingProblem(); !accounting.empty())
    return "accounting: " + accounting;
  return "";
}

// The smallest gesture sequence found that still fails with the same model (delta debugging).
SessionPlan Reduce(SessionPlan plan, const std::function<bool(const SessionPlan&)>& fails) {
  // Removes one chunk at a time and keeps any shorter plan that still fails, starting with halves.
  // The plan passed in must fail already: this is not checked, and a plan that holds could come
  // back unchanged as if it were a reduced failure.
  std::size_t parts = 2;
  while (plan.gestures.size() >= 2) {
    const std::size_t size = plan.gestures.size();
    // Rounded up, so that the chunks cover the whole sequence: 10 gestures in 4 parts give chunks
    // of 3, 3, 3 and 1. With at least 2 gestures and 2 parts a chunk is never the whole sequence.
    const std::size_t chunk = (size + parts - 1) / parts;
    bool reduced = false;
    for (std::size_t start = 0; start < size && !reduced; start += chunk) {
      SessionPlan candidate = plan;
      candidate.gestures.erase(
          candidate.gestures.begin() + static_cast<std::ptrdiff_t>(start),
          candidate.gestures.begin() + static_cast<std::ptrdiff_t>(std::min(size, start + chunk)));
      if (fails(candidate)) {
        plan = candidate;
        // The sequence is shorter by about one chunk, so one part fewer keeps the chunk size about
        // the same. The scan then starts again on the new plan.
        parts = std::max<std::size_t>(parts - 1, 2);
        reduced = true;
      }
    }
    if (!reduced) {
      // With as many parts as gestures each chunk is a single gesture, so here no single one can
      // be left out. Otherwise the chunks are made finer and tried again.
      if (parts >= size) break;
      parts = std::min(size, parts * 2);
    }
  }
  // The loop stops below 2 gestures and never tries an empty sequence, so a failure that needs no
  // gesture at all is found here.
  if (plan.gestures.size() == 1) {
    SessionPlan empty = plan;
    empty.gestures.clear();
    if (fails(empty)) return empty;
  }
  return plan;
}

class RandomSessionTest : public qelhost::testing::QELHostTest {};

TEST_F(RandomSessionTest, SessionsKeepEveryInvariant) {
  // The fallback is fixed, so runs without the variable repeat the same sessions.
  const std::uint64_t seed = EnvNumber("QEL_RANDOM_SEED", 20261222);
  // Counts planned gestures, not sessions. The last session is counted whole, so the total may
  // pass this number.
  const std::uint64_t steps = EnvNumber("QEL_RANDOM_STEPS", 2000);
  std::printf("[ random   ] QEL_RANDOM_SEED=%llu QEL_RANDOM_STEPS=%llu\n",
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(steps));
  RecordProperty("seed", std::to_string(seed));
  Random random(seed);
  std::uint64_t done = 0;
  int sessions = 0;
  int faulted = 0;
  Coverage coverage;
  while (done < steps) {
    SessionPlan plan;
    plan.modelSeed = random.Next();
    plan.generateOffered = !random.OneIn(4);
    // One session in four has a failing call, numbered from 1 to 400.
    plan.failAt = random.OneIn(4) ? 1 + random.Below(400) : 0;
    plan.gestures = MakeGestures(random);
    done += plan.gestures.size();
    ++sessions;
    faulted += plan.failAt > 0 ? 1 : 0;
    const std::string problem = RunSession(plan, &coverage);
    if (!problem.empty()) {
      // Any problem counts as failing, so the reduced plan may show another one than the first; it
      // is therefore run once more for the message. These runs pass no Coverage and leave the
      // totals alone.
      const SessionPlan reduced = Reduce(plan, [](const SessionPlan& p) { return !RunSession(p).empty(); });
      ADD_FAILURE() << "session " << sessions << " fails: " << problem << "\nreduced to "
                    << reduced.gestures.size() << " gestures: " << RunSession(reduced) << "\n  "
                    << DescribePlan(reduced);
      // The first failing session ends the run, so the expectations on the totals below may then
      // fail as a consequence.
      break;
    }
  }
  std::printf("[ random   ] %d sessions (%d with a failing host call), %llu steps\n", sessions, faulted,
              static_cast<unsigned long long>(done));
  std::printf("[ random   ] %d annotations removed, %d renamed, %d dimensions generated, %d highlights\n",
              coverage.removed, coverage.renamed, coverage.generated, coverage.highlighted);
  EXPECT_GE(done, steps);
  // The sessions reach every kind of change they are meant to check.
  EXPECT_GT(coverage.removed, 0);
  EXPECT_GT(coverage.renamed, 0);
  EXPECT_GT(coverage.generated, 0);
  EXPECT_GT(coverage.highlighted, 0);
}

// The reducer keeps what makes a session fail and drops the rest.
TEST_F(RandomSessionTest, ReductionKeepsOnlyTheGesturesThatMatter) {
  SessionPlan plan{1, false, 0, {}};
  // The number in a marks each gesture, so the result shows which ones were kept.
  for (int i = 0; i < 20; ++i) plan.gestures.push_back({Op::Select, i, 0, 0});
  // Fails when both gesture 3 and gesture 17 are there.
  auto fails = [](const SessionPlan& p) {
    bool three = false;
    bool seventeen = false;
    for (const Gesture& g : p.gestures) {
      three = three || g.a == 3;
      seventeen = seventeen || g.a == 17;
    }
    return three && seventeen;
  };
  // Halves of 10 each lose 3 or 17, so the plan is cut into chunks of 5; dropping 5 to 9 still
  // fails, then 10 to 14 go too. Smaller chunks take away the rest until only the two remain, in
  // their first order.
  const SessionPlan reduced = Reduce(plan, fails);
  ASSERT_EQ(reduced.gestures.size(), 2u);
  EXPECT_EQ(reduced.gestures[0].a, 3);
  EXPECT_EQ(reduced.gestures[1].a, 17);
}

// Sessions that once failed, kept as they were reduced: a rename of an annotation without a "Name"
// attribute, and a removal at OK whose value removal fails on an annotation without a QELISpecObject view.
const SessionPlan kRegressions[] = {
    {15519390308324139140ull, true, 0, {{Op::Activate, 398, 362, 731}, {Op::Commit, 621, 443, 927}}},
    {2628195031036039178ull,
     false,
     245,
     {{Op::Menu, 99, 828, 754},
      {Op::Switch, 439, 892, 795},
      {Op::Menu, 50, 347, 616},
      {Op::Activate, 678, 791, 374},
      {Op::Activate, 975, 416, 537},
      {Op::Remove, 438, 24, 948},
      {Op::Menu, 834, 241, 91},
      {Op::Switch, 475, 841, 990},
      {Op::OK, 0, 0, 0}}},
};

TEST_F(RandomSessionTest, ReducedSessionsThatOnceFailedHold) {
  Coverage coverage;
  // A plan stands for its old failure only while ModelMaker draws as it did then. The first
  // commits kCommitTexts[927 % 4], a single space; the second fails at host call 245.
  for (const SessionPlan& plan : kRegressions)
    EXPECT_EQ(RunSession(plan, &coverage), "") << DescribePlan(plan);
  // The first renames nothing in the model; the second takes its annotation's values away.
  EXPECT_EQ(coverage.renamed, 0);
}

}  // namespace
