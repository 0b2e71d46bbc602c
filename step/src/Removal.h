// What goes from a STEP file with the annotations a document removed. A removed record takes with it, up
// the references, what has no meaning without it (the relations, usages, associations and properties that
// name it in an attribute of their own, and a presentation once nothing it presents is left); a record
// that only lists it among others (a draughting model's items, a layer, an annotation plane) loses it from
// the list instead. Then, down the references, what only removed records used goes too (shape aspects,
// measures, value representations, the presentation's geometry and styles). A record that must stay (a
// kept annotation's, or semantic PMI no removed annotation stands for) is never taken: a removal that would
// take one does not happen, and says which record needs it. The product, its shape and its topology never
// go. The references are the records' own, from the file's text.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Records.h"

namespace qelstep::detail {

// A span of the file's text to leave out: [begin, end).
struct Cut {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
};

class Removal {
 public:
  // `keep` has one flag per record of records.Data(): the records that must stay.
  Removal(const Records& records, std::vector<bool> keep);

  // Takes out the record numbered `number` and what cannot stand without it. Returns nothing when it went
  // (or was gone already); else nothing changed, and it returns the numbers of the records that must stay
  // and need it.
  std::vector<int> Remove(int number);
  // Takes out what only removed records used; once, after the last Remove.
  void Sweep();

  bool Dropped(int number) const;
  // The numbers of the records that refer to the record numbered `number`.
  std::vector<int> Users(int number) const;
  std::size_t DroppedCount() const { return dropped_; }
  // The members the kept records' lists lose: the text to leave out of each.
  std::vector<Cut> ListEdits();

 private:
  enum class Fate { Stays, Goes };

  const std::vector<Member>& MembersOf(std::uint32_t k);
  bool Gone(int number) const;
  bool GoneAt(std::uint32_t k) const { return state_[k] != kLive; }
  Fate Evaluate(const Parameter& parameter, bool editable);
  bool Survives(std::uint32_t k);
  bool PresentationGoes(std::uint32_t k);
  bool IsSatelliteOf(std::uint32_t user, std::uint32_t k, int depth);
  // Marks `start` and what cannot stand without it as going and commits; or, when that would take records
  // that must stay, undoes it all and returns false with them in `blockers_`.
  bool Cascade(std::uint32_t start);
  void CutsOf(const Parameter& parameter, std::vector<Cut>& cuts);

  static constexpr std::uint8_t kLive = 0, kTentative = 1, kDropped = 2;
  static constexpr int kSatelliteDepth = 3;

  const Records& records_;
  std::vector<bool> keep_;
  std::vector<std::uint8_t> state_;
  // References out of and into each record, as positions in Data(), without repeats.
  std::vector<std::uint32_t> outFirst_, out_, inFirst_, in_;
  std::unordered_map<std::uint32_t, std::vector<Member>> members_;
  std::vector<std::uint32_t> trail_;     // the records a cascade marked
  std::vector<std::uint32_t> blockers_;  // the records that must stay that it met
  std::size_t dropped_ = 0;
};

}  // namespace qelstep::detail
