// Components that generate annotations into a part.
#pragma once

#include "QELBaseUnknown.h"

enum QELWEXComponent { QELWEXComponentGenerationTargetResolver = 23 };
enum QELTPSComponent { QELTPSComponentGenerationDriver = 26 };

inline constexpr IID IID_QELIWEXGenerationTargetResolver{"QELIWEXGenerationTargetResolver"};
inline constexpr IID IID_QELITPSGenerationDriver{"QELITPSGenerationDriver"};

// Gives the object into which annotations are generated for a part.
class QELIWEXGenerationTargetResolver : public virtual QELBaseUnknown {
 public:
  static const IID& InterfaceId() { return IID_QELIWEXGenerationTargetResolver; }
  virtual HRESULT ResolveGenerationTarget(IUnknown* part, void* reserved, QELBaseUnknown** target,
                                          int flags) = 0;
};

class QELITPSGenerationDriver : public virtual QELBaseUnknown {
 public:
  static const IID& InterfaceId() { return IID_QELITPSGenerationDriver; }
  virtual HRESULT PrepareGenerationTarget(QELBaseUnknown* target, int a, int b, int c) = 0;
  virtual HRESULT UpdateGenerationTarget(QELBaseUnknown* target, int mode) = 0;
};

// Component 23: the target resolver, handed out as a QELIWEXGenerationTargetResolver* (new reference).
HRESULT QELWEXInstantiateComponent(QELWEXComponent component, void** out);
// Component 26: the generation driver, handed out as a QELITPSGenerationDriver* (new reference).
HRESULT QELTPSInstantiateComponent(QELTPSComponent component, void** out);
