// What goes from a STEP file with the annotations a document removed (see Removal.h).
#include "Removal.h"

#include <algorithm>
#include <deque>

#include "Families.h"

namespace qelstep::detail {

Removal::Removal(const Records& records, std::vector<bool> keep)
    : records_(records), keep_(std::move(keep)), state_(records.Data().size(), kLive) {
  const std::vector<FileRecord>& data = records.Data();
  keep_.resize(data.size(), false);
  // Out: each record's references as positions; in: the same edges reversed.
  outFirst_.reserve(data.size() + 1);
  std::vector<std::uint32_t> counts(data.size(), 0);
  for (const FileRecord& record : data) {
    outFirst_.push_back(static_cast<std::uint32_t>(out_.size()));
    const std::size_t from = out_.size();
    for (int number : records.References(record)) {
      const auto k = static_cast<std::uint32_t>(records.IndexOf(number));
      if (std::find(out_.begin() + static_cast<long>(from), out_.end(), k) != out_.end()) continue;
      out_.push_back(k);
      ++counts[k];
    }
  }
  outFirst_.push_back(static_cast<std::uint32_t>(out_.size()));
  inFirst_.assign(data.size() + 1, 0);
  for (std::size_t k = 0; k < data.size(); ++k) inFirst_[k + 1] = inFirst_[k] + counts[k];
  in_.resize(out_.size());
  std::vector<std::uint32_t> next(inFirst_.begin(), inFirst_.end() - 1);
  for (std::uint32_t k = 0; k < data.size(); ++k)
    for (std::uint32_t e = outFirst_[k]; e < outFirst_[k + 1]; ++e) in_[next[out_[e]]++] = k;
}

const std::vector<Member>& Removal::MembersOf(std::uint32_t k) {
  auto it = members_.find(k);
  if (it == members_.end()) it = members_.emplace(k, records_.Members(records_.Data()[k])).first;
  return it->second;
}

bool Removal::Gone(int number) const {
  const long k = records_.IndexOf(number);
  return k >= 0 && state_[static_cast<std::size_t>(k)] != kLive;
}

bool Removal::Dropped(int number) const {
  const long k = records_.IndexOf(number);
  return k >= 0 && state_[static_cast<std::size_t>(k)] == kDropped;
}

std::vector<int> Removal::Users(int number) const {
  std::vector<int> users;
  const long k = records_.IndexOf(number);
  if (k < 0) return users;
  for (std::uint32_t e = inFirst_[static_cast<std::size_t>(k)]; e < inFirst_[static_cast<std::size_t>(k) + 1];
       ++e)
    users.push_back(records_.Data()[in_[e]].number);
  return users;
}

// Whether the parameter still holds with the records marked so far gone: a reference to a gone record
// does not; a list does when it is editable and keeps a member that holds.
Removal::Fate Removal::Evaluate(const Parameter& parameter, bool editable) {
  switch (parameter.kind) {
    case Parameter::Kind::Reference:
      return Gone(parameter.number) ? Fate::Goes : Fate::Stays;
    case Parameter::Kind::List: {
      std::size_t holding = 0, gone = 0;
      for (const Parameter& item : parameter.items)
        (Evaluate(item, editable) == Fate::Goes ? gone : holding)++;
      if (gone == 0) return Fate::Stays;
      return editable && holding > 0 ? Fate::Stays : Fate::Goes;
    }
    case Parameter::Kind::Typed:
      for (const Parameter& item : parameter.items)
        if (Evaluate(item, editable) == Fate::Goes) return Fate::Goes;
      return Fate::Stays;
    default:
      return Fate::Stays;
  }
}

bool Removal::Survives(std::uint32_t k) {
  const bool editable = !HasFixedLists(records_.Types(records_.Data()[k]));
  for (const Member& member : MembersOf(k))
    for (const Parameter& parameter : member.parameters)
      if (Evaluate(parameter, editable) == Fate::Goes) return false;
  return true;
}

// A presentation goes once every association that tied it to semantic PMI has gone; a note, which
// presents none, never goes this way.
bool Removal::PresentationGoes(std::uint32_t k) {
  const int number = records_.Data()[k].number;
  bool semantic = false;
  for (std::uint32_t e = inFirst_[k]; e < inFirst_[k + 1]; ++e) {
    const std::uint32_t user = in_[e];
    if (!IsPresentationAssociation(records_.Types(records_.Data()[user]))) continue;
    // draughting_model_item_association(name, description, definition, used_representation, identified_item…)
    const std::vector<Member>& members = MembersOf(user);
    if (members.size() != 1 || members[0].parameters.size() < 5) continue;
    const Parameter& definition = members[0].parameters[2];
    const Parameter& item = members[0].parameters[4];
    if (item.kind != Parameter::Kind::Reference || item.number != number) continue;
    if (definition.kind != Parameter::Kind::Reference) continue;
    const FileRecord* defined = records_.Find(definition.number);
    if (!defined || !IsSemantic(records_.Types(*defined))) continue;
    semantic = true;
    if (!GoneAt(user)) return false;
  }
  return semantic;
}

bool Removal::Cascade(std::uint32_t start) {
  trail_.clear();
  blockers_.clear();
  const auto mark = [&](std::uint32_t k) {
    state_[k] = kTentative;
    trail_.push_back(k);
  };
  const auto undo = [&] {
    for (std::uint32_t k : trail_) state_[k] = kLive;
    trail_.clear();
  };
  mark(start);
  for (std::size_t next = 0; next < trail_.size(); ++next) {
    const std::uint32_t x = trail_[next];
    const FileRecord& record = records_.Data()[x];
    if (IsPresentationAssociation(records_.Types(record))) {
      // What it presented may have nothing left to present.
      const std::vector<Member>& members = MembersOf(x);
      if (members.size() == 1 && members[0].parameters.size() >= 5 &&
          members[0].parameters[4].kind == Parameter::Kind::Reference) {
        const long p = records_.IndexOf(members[0].parameters[4].number);
        if (p >= 0 && !GoneAt(static_cast<std::uint32_t>(p)) && !keep_[static_cast<std::size_t>(p)] &&
            PresentationGoes(static_cast<std::uint32_t>(p)))
          mark(static_cast<std::uint32_t>(p));
      }
    }
    for (std::uint32_t e = inFirst_[x]; e < inFirst_[x + 1]; ++e) {
      const std::uint32_t user = in_[e];
      if (GoneAt(user) || Survives(user)) continue;
      if (keep_[user]) {
        if (std::find(blockers_.begin(), blockers_.end(), user) == blockers_.end()) blockers_.push_back(user);
        continue;
      }
      mark(user);
    }
  }
  if (!blockers_.empty()) {
    undo();
    return false;
  }
  for (std::uint32_t k : trail_) state_[k] = kDropped;
  dropped_ += trail_.size();
  return true;
}

std::vector<int> Removal::Remove(int number) {
  const long k = records_.IndexOf(number);
  std::vector<int> needing;
  if (k < 0 || GoneAt(static_cast<std::uint32_t>(k)) || Cascade(static_cast<std::uint32_t>(k)))
    return needing;
  for (std::uint32_t blocker : blockers_) needing.push_back(records_.Data()[blocker].number);
  return needing;
}

// A record that says something of `k` alone and that nothing else uses: a usage tying it to geometry, an
// association, a relation to what is no PMI item, a property. It goes with `k`.
bool Removal::IsSatelliteOf(std::uint32_t user, std::uint32_t k, int depth) {
  if (keep_[user] || GoneAt(user)) return false;
  // What uses it says something of it alone in turn (a property's representation), a few levels deep.
  for (std::uint32_t e = inFirst_[user]; e < inFirst_[user + 1]; ++e)
    if (!GoneAt(in_[e]) && (depth >= kSatelliteDepth || !IsSatelliteOf(in_[e], user, depth + 1)))
      return false;
  // What it presents does not hold an association to `k` (a datum feature and its symbol would keep each
  // other): the presentation goes once nothing semantic it presents is left.
  const std::vector<Member>& members = MembersOf(user);
  const bool presents = IsPresentationAssociation(records_.Types(records_.Data()[user])) &&
                        members.size() == 1 && members[0].parameters.size() >= 5 &&
                        members[0].parameters[2].kind == Parameter::Kind::Reference &&
                        members[0].parameters[2].number == records_.Data()[k].number;
  // A relationship (name, description, relating, related) whose relating side stays says what that side is
  // made of: `k`, its related side, is part of what stays (a component of a composite shape aspect).
  if (members.size() == 1 && members[0].parameters.size() == 4 && members[0].type.ends_with("RELATIONSHIP") &&
      members[0].parameters[3].kind == Parameter::Kind::Reference &&
      members[0].parameters[3].number == records_.Data()[k].number &&
      members[0].parameters[2].kind == Parameter::Kind::Reference && !Gone(members[0].parameters[2].number))
    return false;
  for (std::uint32_t e = outFirst_[user]; e < outFirst_[user + 1]; ++e) {
    const std::uint32_t other = out_[e];
    if (other == k || GoneAt(other)) continue;
    const Types types = records_.Types(records_.Data()[other]);
    if (keep_[other] || IsSemantic(types) || (IsCallout(types) && !presents)) return false;
  }
  // It would not stand without `k`.
  state_[k] = kTentative;
  const bool dependent = !Survives(user);
  state_[k] = kLive;
  return dependent;
}

void Removal::Sweep() {
  std::deque<std::uint32_t> queue;
  for (std::uint32_t k = 0; k < state_.size(); ++k)
    if (state_[k] == kDropped)
      for (std::uint32_t e = outFirst_[k]; e < outFirst_[k + 1]; ++e) queue.push_back(out_[e]);
  while (!queue.empty()) {
    const std::uint32_t s = queue.front();
    queue.pop_front();
    if (GoneAt(s) || keep_[s] || IsStructural(records_.Types(records_.Data()[s]))) continue;
    bool unused = true;
    for (std::uint32_t e = inFirst_[s]; e < inFirst_[s + 1] && unused; ++e)
      unused = GoneAt(in_[e]) || IsSatelliteOf(in_[e], s, 0);
    if (!unused) continue;
    if (!Cascade(s)) continue;
    for (std::uint32_t k : trail_)
      for (std::uint32_t e = outFirst_[k]; e < outFirst_[k + 1]; ++e) queue.push_back(out_[e]);
  }
}

// The cuts that take the gone members out of the parameter's lists: a gone member with one before it
// goes with the comma before it, one at the head of the list with the comma after it.
void Removal::CutsOf(const Parameter& parameter, std::vector<Cut>& cuts) {
  if (parameter.kind == Parameter::Kind::Typed) {
    for (const Parameter& item : parameter.items) CutsOf(item, cuts);
    return;
  }
  if (parameter.kind != Parameter::Kind::List) return;
  const std::vector<Parameter>& items = parameter.items;
  std::vector<bool> goes(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) goes[i] = Evaluate(items[i], true) == Fate::Goes;
  bool keptBefore = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!goes[i]) {
      keptBefore = true;
      CutsOf(items[i], cuts);
      continue;
    }
    if (keptBefore)
      cuts.push_back({items[i - 1].end, items[i].end});
    else if (i + 1 < items.size())
      cuts.push_back({items[i].begin, items[i + 1].begin});
  }
}

std::vector<Cut> Removal::ListEdits() {
  std::vector<bool> seen(state_.size(), false);
  std::vector<Cut> cuts;
  for (std::uint32_t k = 0; k < state_.size(); ++k) {
    if (state_[k] != kDropped) continue;
    for (std::uint32_t e = inFirst_[k]; e < inFirst_[k + 1]; ++e) {
      const std::uint32_t user = in_[e];
      if (GoneAt(user) || seen[user]) continue;
      seen[user] = true;
      for (const Member& member : MembersOf(user))
        for (const Parameter& parameter : member.parameters) CutsOf(parameter, cuts);
    }
  }
  std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.begin < b.begin; });
  return cuts;
}

}  // namespace qelstep::detail
