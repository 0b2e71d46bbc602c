// Deferred deletion.
#pragma once

class QELBaseUnknown;

class QELCleaner {
 public:
  // Takes over the caller's reference: the object is released when the current transaction ends.
  static void DeleteOnTransactionEnd(QELBaseUnknown* object);
};
