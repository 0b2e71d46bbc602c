// Data versions of annotations.
#pragma once

#include "QELBaseUnknown.h"

inline constexpr IID IID_QELITTRSVersionningServices{"QELITTRSVersionningServices"};

// Annotation data from this version on is current.
inline constexpr int QELTTRSCurrentVersion = 63500;

class QELITTRSVersionningServices : public virtual QELBaseUnknown {
 public:
  static const IID& InterfaceId() { return IID_QELITTRSVersionningServices; }
  virtual HRESULT GetTTRSVersion(QELBaseUnknown* annotation, int* version, int flags) = 0;
};

// Gives the versioning services as a new reference, or leaves `services` null.
HRESULT CreateQELITTRSVersionningServices(QELITTRSVersionningServices** services);
