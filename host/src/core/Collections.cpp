// Host lists; positions count from 1.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "QELCollections.h"
#include "qelhost/LargeTable.h"
#include "qelhost/PositionIndex.h"
#include "qelhost/Testing.h"

// Keeps lists of pointers, integers and counted references that callers address by positions from
// 1. Removing an entry before the end of a pointer or reference list leaves a gap instead of
// shifting the rest, and a gap index, made at the first such removal, translates positions into
// slots. Items, index and size must change together, which AppendItem and TakeOut see to.
// Reference lists reach a consistent state before any removed reference is released, because a
// dying object may come back to the list. The integer list has no gaps and indexes its vector
// directly.
class QELCollGaps : public qelhost::PositionIndex {};

namespace {

[[noreturn]] void BadPosition(const char* list, int position, int size) {
  throw std::out_of_range(std::string(list) + ": position " + std::to_string(position) + " outside 1.." +
                          std::to_string(size));
}

template <class Items>
std::size_t Index(const char* list, const Items& items, int position) {
  const int size = static_cast<int>(items.size());
  if (position < 1 || position > size) BadPosition(list, position, size);
  return static_cast<std::size_t>(position - 1);
}

template <class Items>
void Empty(Items& items, QELCollec::MemoryHandling memory) {
  items.clear();
  // Clearing alone keeps the capacity; shrink_to_fit asks for it to be given back.
  if (memory == QELCollec::ReleaseUnusedMemory) items.shrink_to_fit();
}

// The slot of the entry at `position` (from 1) of a list of `size` entries.
std::size_t SlotAt(const char* list, const QELCollGaps* gaps, int size, int position) {
  // The check uses the number of entries, since the vector may be longer by its gaps.
  if (position < 1 || position > size) BadPosition(list, position, size);
  const auto index = static_cast<std::size_t>(position - 1);
  // Without gaps position 2 is slot 1. With a gap at slot 1, the same position lands on slot 2.
  return gaps ? gaps->SlotOf(index) : index;
}

// The item comes by value, so appending an entry of the list itself survives the vector moving its
// storage.
template <class T>
void AppendItem(std::vector<T>& items, QELCollGaps* gaps, int& size, T item) {
  qelhost::MakeRoomToAppend(items);
  items.push_back(std::move(item));
  if (gaps) gaps->Append();
  ++size;
}

// Takes the entry of `slot` out and hands it over: the list is whole again before the caller lets the
// entry go. From the end it just goes; from before the end it leaves a gap, and the gaps are closed once
// they outnumber the entries.
template <class T>
T TakeOut(std::vector<T>& items, QELCollGaps*& gaps, int& size, std::size_t slot) {
  T gone = std::move(items[slot]);
  // Moving from a raw pointer leaves it unchanged, so the slot is cleared explicitly and a gap
  // holds no old entry.
  items[slot] = T();
  --size;
  // While there is no index, removing the last entry needs none. Any other removal creates one
  // over all slots, the one being removed included, and marks the gap below.
  if (!gaps) {
    if (slot + 1 == items.size()) {
      items.pop_back();
      return gone;
    }
    gaps = new QELCollGaps;
    gaps->Reset(items.size());
  }
  gaps->Remove(slot);
  // Removing the last slot also drops the gaps before it: with 5 slots and a gap at slot 3,
  // removing slot 4 leaves 3 slots. The vector has to follow.
  items.resize(gaps->Slots());
  if (gaps->WantsCompaction()) {
    // The index decides which slot moves where and the callback moves the items to match.
    // Afterwards the entries fill the front, and the resize cuts off the rest.
    gaps->Compact([&items](std::size_t from, std::size_t to) {
      if (from != to) items[to] = std::move(items[from]);
    });
    items.resize(gaps->Count());
  }
  return gone;
}

// Copies the entries in order, without gaps.
template <class T>
std::vector<T> Entries(const std::vector<T>& items, const QELCollGaps* gaps) {
  // Without gaps the slots are already the entries in order, so a plain copy will do.
  if (!gaps || !gaps->HasGaps()) return items;
  std::vector<T> entries;
  entries.reserve(gaps->Count());
  for (std::size_t slot = 0; slot < items.size(); ++slot)
    if (!gaps->IsGap(slot)) entries.push_back(items[slot]);
  return entries;
}

}  // namespace

QELRawCollPV::QELRawCollPV(int initialSize) {
  // The size is only a capacity hint: the list starts empty, and zero or a negative number
  // reserves nothing.
  if (initialSize > 0) items_.reserve(static_cast<std::size_t>(initialSize));
}

QELRawCollPV::QELRawCollPV(const QELRawCollPV& other)
    : items_(Entries(other.items_, other.gaps_)), size_(other.size_) {}

QELRawCollPV& QELRawCollPV::operator=(const QELRawCollPV& other) {
  if (this == &other) return *this;
  // The copied entries have no gaps, so the old index no longer fits them and is dropped.
  items_ = Entries(other.items_, other.gaps_);
  delete gaps_;
  gaps_ = nullptr;
  size_ = other.size_;
  return *this;
}

QELRawCollPV::~QELRawCollPV() {
  delete gaps_;
}

int QELRawCollPV::Append(void* item) {
  AppendItem(items_, gaps_, size_, item);
  return Size();
}

void*& QELRawCollPV::operator[](int position) {
  return items_[SlotAt("QELRawCollPV", gaps_, size_, position)];
}

void* QELRawCollPV::operator[](int position) const {
  return items_[SlotAt("QELRawCollPV", gaps_, size_, position)];
}

void QELRawCollPV::RemovePosition(int position) {
  // Noted before the position is checked, so a call that then throws is in the journal too.
  qelhost::HostNote("QELRawCollPV::RemovePosition",
                    qelhost::JournalOn() ? std::to_string(position) : std::string());
  TakeOut(items_, gaps_, size_, SlotAt("QELRawCollPV", gaps_, size_, position));
}

void QELRawCollPV::RemoveAll(QELCollec::MemoryHandling memory) {
  Empty(items_, memory);
  // The index describes slots that are gone; the next removal before the end makes a new one.
  delete gaps_;
  gaps_ = nullptr;
  size_ = 0;
}

QELRawCollint::QELRawCollint(int initialSize) {
  if (initialSize > 0) items_.reserve(static_cast<std::size_t>(initialSize));
}

int QELRawCollint::Append(int value) {
  qelhost::MakeRoomToAppend(items_);
  items_.push_back(value);
  return Size();
}

int& QELRawCollint::operator[](int position) {
  return items_[Index("QELRawCollint", items_, position)];
}

int QELRawCollint::operator[](int position) const {
  return items_[Index("QELRawCollint", items_, position)];
}

void QELRawCollint::QuickSort() {
  std::sort(items_.begin(), items_.end());
}

void QELRawCollint::RemoveAll(QELCollec::MemoryHandling memory) {
  Empty(items_, memory);
}

QELListValQELBaseUnknown_var::QELListValQELBaseUnknown_var(int initialSize) {
  if (initialSize > 0) items_.reserve(static_cast<std::size_t>(initialSize));
}

// The entries are taken out before their references go: an object that dies may reach this list.
QELListValQELBaseUnknown_var::~QELListValQELBaseUnknown_var() {
  std::vector<QELBaseUnknown_var> gone;
  // The references go when this local dies at the end of the body, by which time the list is empty
  // and has no index.
  gone.swap(items_);
  delete gaps_;
  gaps_ = nullptr;
  size_ = 0;
}

QELBaseUnknown_var& QELListValQELBaseUnknown_var::operator[](int position) {
  return items_[SlotAt("QELListValQELBaseUnknown_var", gaps_, size_, position)];
}

const QELBaseUnknown_var& QELListValQELBaseUnknown_var::operator[](int position) const {
  return items_[SlotAt("QELListValQELBaseUnknown_var", gaps_, size_, position)];
}

int QELListValQELBaseUnknown_var::Append(const QELBaseUnknown_var& item) {
  AppendItem(items_, gaps_, size_, item);
  return Size();
}

void QELListValQELBaseUnknown_var::RemovePosition(int position) {
  qelhost::HostNote("QELListValQELBaseUnknown_var::RemovePosition",
                    qelhost::JournalOn() ? std::to_string(position) : std::string());
  // Holds the removed reference until the function returns, so a deletion it causes finds the list
  // already complete.
  const QELBaseUnknown_var gone =
      TakeOut(items_, gaps_, size_, SlotAt("QELListValQELBaseUnknown_var", gaps_, size_, position));
}

void QELListValQELBaseUnknown_var::RemoveAll(QELCollec::MemoryHandling memory) {
  std::vector<QELBaseUnknown_var> gone;
  gone.swap(items_);
  delete gaps_;
  gaps_ = nullptr;
  size_ = 0;
  // The old capacity is reserved again before the references go at the end of the function.
  if (memory == QELCollec::DoNotReleaseMemory) items_.reserve(gone.capacity());
}
