// The connection (MCX), its aggregate nodes (MAX), geometry elements (MSX) and their managers.
#pragma once

#include "QELBaseUnknown.h"

class QELIPLMProducts;
class QELIMSXBase;

inline constexpr IID IID_QELIMCXConnection{"QELIMCXConnection"};
inline constexpr IID IID_QELIMCXContentIterator{"QELIMCXContentIterator"};
inline constexpr IID IID_QELIMCXAssemblyBase{"QELIMCXAssemblyBase"};
inline constexpr IID IID_QELIMAXBase{"QELIMAXBase"};
inline constexpr IID IID_QELIMSXBase{"QELIMSXBase"};
inline constexpr IID IID_QELIMSXAssemblyBase{"QELIMSXAssemblyBase"};
inline constexpr IID IID_QELIGeometricReference{"QELIGeometricReference"};
inline constexpr IID IID_QELIMCXManager{"QELIMCXManager"};
inline constexpr IID IID_QELIMCXAssemblyManager{"QELIMCXAssemblyManager"};

// Iterates over the objects of a connection.
class QELIMCXContentIterator : public virtual QELBaseUnknown {
 public:
  static const IID& InterfaceId() { return IID_QELIMCXContentIterator; }
  // The next object as a new reference; a negative status when this step yields nothing.
  virtual HRESULT Next(QELBaseUnknown** object) = 0;
  // The number of steps.
  virtual HRESULT GetCount(int* count) = 0;
};

// The connection being edited.
class QELIMCXConnection : public virtual QELBaseUnknown {
 public:
  static const IID& InterfaceId() { return IID_QELIMCXConnection; }
  // The connection's own aggregate as a new reference, or null.
  virtual HRESULT GetConnectionAggregate(QELBaseUnknown** aggregate) = 0;
  // An iterator over all objects of the connection as a new reference, or null.
  virtual HRESULT GetContentIterator(QELIMCXContentIterator** iterator, int flags, const CLSID& filter) = 0;
};

class QELIMCXAssemblyBase : public virtual QELBaseUnknown {
 public:
  static const IID& InterfaceId() { return IID_QELIMCXAssemblyBase; }
  // The connection's products as a new reference, or null.
  virtual HRESULT GetProducts(QELIPLMProducts** products) = 0;
};

// An aggregate node: children (aggregate nodes or geometry elements) at positions from 1.
class QELIMAXBase : public virtual QELBaseUnknown {
 public:
  static const IID& InterfaceId() { return IID_QELIMAXBase; }
  virtual HRESULT GetJointType(int* jointType) = 0;
  virtual HRESULT GetChildCount(int* count) = 0;
  // The child at `position` as a new reference, or null.
  virtual HRESULT GetChild(int position, QELBaseUnknown** child) = 0;
  // Detach a child; the children after it move down by one.
  virtual HRESULT RemoveChildElement(QELIMSXBase* element) = 0;
  virtual HRESULT RemoveChildAggregate(QELIMAXBase* child) = 0;
};

// A geometry element.
class QELIMSXBase : public virtual QELBaseUnknown {
 public:
  static const IID& InterfaceId() { return IID_QELIMSXBase; }
  virtual HRESULT GetJointType(int* jointType) = 0;
};

class QELIGeometricReference;

// The assembly view of a geometry element: its geometric references at positions from 1.
class QELIMSXAssemblyBase : public virtual QELBaseUnknown {
 public:
  static const IID& InterfaceId() { return IID_QELIMSXAssemblyBase; }
  virtual HRESULT GetElementCount(int* count) = 0;
  // The reference at `position` as a new reference, or null; a negative status on failure.
  virtual HRESULT GetElement(int position, QELIGeometricReference** reference) = 0;
  virtual HRESULT RemoveElement(int position) = 0;
};

// Points at a geometry object.
class QELIGeometricReference : public virtual QELBaseUnknown {
 public:
  static const IID& InterfaceId() { return IID_QELIGeometricReference; }
  virtual HRESULT GetGeometry(QELBaseUnknown_var& geometry) = 0;
};

class QELIMCXManager : public virtual QELBaseUnknown {
 public:
  static const IID& InterfaceId() { return IID_QELIMCXManager; }
  // Deletes a node whose children have been detached.
  virtual HRESULT DeleteAggregate(QELIMAXBase* aggregate) = 0;
};

class QELIMCXAssemblyManager : public virtual QELBaseUnknown {
 public:
  static const IID& InterfaceId() { return IID_QELIMCXAssemblyManager; }
  // Deletes a geometry element from the assembly (given its assembly view, or null).
  virtual HRESULT DeleteAssemblyElement(QELIMSXAssemblyBase* element) = 0;
};

class QELCreateMCXManager {
 public:
  static HRESULT CreateManager(QELIMCXManager** manager);
};

class QELCreateMCXAssemblyManager {
 public:
  static HRESULT CreateAssemblyManager(QELIPLMProducts* products, QELIMCXAssemblyManager** manager);
};

using QELIMCXAssemblyBase_var = QELVar<QELIMCXAssemblyBase>;
using QELIMSXAssemblyBase_var = QELVar<QELIMSXAssemblyBase>;
using QELIMAXBase_var = QELVar<QELIMAXBase>;
using QELIMSXBase_var = QELVar<QELIMSXBase>;
