// The product structure of the assembly.
#pragma once

#include "QELBaseUnknown.h"

inline constexpr IID IID_QELIPrdObject{"QELIPrdObject"};
inline constexpr IID IID_QELIPLMProducts{"QELIPLMProducts"};
inline constexpr IID IID_QELIPLMNavRepOccurrence{"QELIPLMNavRepOccurrence"};
inline constexpr IID IID_QELIPrtPart{"QELIPrtPart"};

class QELIPrdObject : public virtual QELBaseUnknown {
 public:
  static const IID& InterfaceId() { return IID_QELIPrdObject; }
  // The product that this one stands for, as a new reference of interface `iid`, or null.
  virtual HRESULT ResolveProduct(void** product, const IID& iid) = 0;
  // Non-negative exactly when `candidate` belongs to the products this is asked on; `found` is then
  // set to a new reference of interface `iid`.
  virtual HRESULT FindProduct(QELIPrdObject* candidate, void** found, const IID& iid) = 0;
};

// The products of a connection; it also answers QELIPrdObject.
class QELIPLMProducts : public virtual QELBaseUnknown {
 public:
  static const IID& InterfaceId() { return IID_QELIPLMProducts; }
  virtual int GetProductCount() = 0;
};

// A representation occurrence in a path.
class QELIPLMNavRepOccurrence : public virtual QELBaseUnknown {
 public:
  static const IID& InterfaceId() { return IID_QELIPLMNavRepOccurrence; }
};

class QELIPrtPart : public virtual QELBaseUnknown {
 public:
  static const IID& InterfaceId() { return IID_QELIPrtPart; }
  static const char* ClassName() { return "QELIPrtPart"; }
};

using QELIPrdObject_var = QELVar<QELIPrdObject>;
using QELIPrtPart_var = QELVar<QELIPrtPart>;
