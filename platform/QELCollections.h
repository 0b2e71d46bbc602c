// Host lists. Positions count from 1.
#pragma once

#include <vector>

#include "QELBaseUnknown.h"

class QELIMSXBase;
// Where a list's taken-out entries were, once one was taken from before its end (the host's).
class QELCollGaps;

namespace QELCollec {
enum MemoryHandling { DoNotReleaseMemory = 0, ReleaseUnusedMemory = 1 };
}  // namespace QELCollec

// A list of untyped pointers; it never touches the pointed objects.
class QELRawCollPV {
 public:
  explicit QELRawCollPV(int initialSize = 0);
  QELRawCollPV(const QELRawCollPV& other);
  QELRawCollPV& operator=(const QELRawCollPV& other);
  virtual ~QELRawCollPV();

  int Size() const { return size_; }
  // Adds at the end (null allowed); returns the new size.
  int Append(void* item);
  // The stored pointer at `position` (1 to Size()); throws std::out_of_range outside.
  void*& operator[](int position);
  void* operator[](int position) const;
  // Removes one entry; later entries move down by one.
  void RemovePosition(int position);
  void RemoveAll(QELCollec::MemoryHandling memory);

 private:
  // By slot: an entry taken from the middle leaves a gap instead of moving the later ones.
  std::vector<void*> items_;
  QELCollGaps* gaps_ = nullptr;
  int size_ = 0;
};

// A list of QELIMSXBase pointers.
class QELListPtrQELIMSXBase : public QELRawCollPV {
 public:
  explicit QELListPtrQELIMSXBase(int initialSize = 0) : QELRawCollPV(initialSize) {}
  int Append(QELIMSXBase* element) { return QELRawCollPV::Append(element); }
  QELIMSXBase* At(int position) const {
    return static_cast<QELIMSXBase*>(QELRawCollPV::operator[](position));
  }
};

// A list of integers.
class QELRawCollint {
 public:
  explicit QELRawCollint(int initialSize = 0);
  int Size() const { return static_cast<int>(items_.size()); }
  int Append(int value);
  int& operator[](int position);
  int operator[](int position) const;
  void QuickSort();  // ascending
  void RemoveAll(QELCollec::MemoryHandling memory);

 private:
  std::vector<int> items_;
};

// A list of smart pointers; each entry holds its own reference until it is removed.
class QELListValQELBaseUnknown_var {
 public:
  explicit QELListValQELBaseUnknown_var(int initialSize = 0);
  ~QELListValQELBaseUnknown_var();
  QELListValQELBaseUnknown_var(const QELListValQELBaseUnknown_var&) = delete;
  QELListValQELBaseUnknown_var& operator=(const QELListValQELBaseUnknown_var&) = delete;

  int Size() const { return size_; }
  QELBaseUnknown_var& operator[](int position);
  const QELBaseUnknown_var& operator[](int position) const;
  int Append(const QELBaseUnknown_var& item);
  // Gives the entry's reference back once the list no longer holds it.
  void RemovePosition(int position);
  void RemoveAll(QELCollec::MemoryHandling memory);

 private:
  std::vector<QELBaseUnknown_var> items_;  // by slot, as in QELRawCollPV
  QELCollGaps* gaps_ = nullptr;
  int size_ = 0;
};
