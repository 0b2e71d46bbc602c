// Host lists; positions count from 1.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "QELCollections.h"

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
  if (memory == QELCollec::ReleaseUnusedMemory) items.shrink_to_fit();
}

}  // namespace

QELRawCollPV::QELRawCollPV(int initialSize) {
  if (initialSize > 0) items_.reserve(static_cast<std::size_t>(initialSize));
}

QELRawCollPV::~QELRawCollPV() = default;

int QELRawCollPV::Append(void* item) {
  items_.push_back(item);
  return Size();
}

void*& QELRawCollPV::operator[](int position) {
  return items_[Index("QELRawCollPV", items_, position)];
}

void* QELRawCollPV::operator[](int position) const {
  return items_[Index("QELRawCollPV", items_, position)];
}

void QELRawCollPV::RemovePosition(int position) {
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(Index("QELRawCollPV", items_, position)));
}

void QELRawCollPV::RemoveAll(QELCollec::MemoryHandling memory) {
  Empty(items_, memory);
}

QELRawCollint::QELRawCollint(int initialSize) {
  if (initialSize > 0) items_.reserve(static_cast<std::size_t>(initialSize));
}

int QELRawCollint::Append(int value) {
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
  gone.swap(items_);
}

QELBaseUnknown_var& QELListValQELBaseUnknown_var::operator[](int position) {
  return items_[Index("QELListValQELBaseUnknown_var", items_, position)];
}

const QELBaseUnknown_var& QELListValQELBaseUnknown_var::operator[](int position) const {
  return items_[Index("QELListValQELBaseUnknown_var", items_, position)];
}

int QELListValQELBaseUnknown_var::Append(const QELBaseUnknown_var& item) {
  items_.push_back(item);
  return Size();
}

void QELListValQELBaseUnknown_var::RemovePosition(int position) {
  const auto at =
      items_.begin() + static_cast<std::ptrdiff_t>(Index("QELListValQELBaseUnknown_var", items_, position));
  QELBaseUnknown_var gone = std::move(*at);
  items_.erase(at);
}

void QELListValQELBaseUnknown_var::RemoveAll(QELCollec::MemoryHandling memory) {
  std::vector<QELBaseUnknown_var> gone;
  gone.swap(items_);
  if (memory == QELCollec::DoNotReleaseMemory) items_.reserve(gone.capacity());
}
