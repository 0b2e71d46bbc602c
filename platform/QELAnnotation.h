// Annotations (TPS) and their attributes.
#pragma once

#include "QELBaseUnknown.h"
#include "QELCollections.h"
#include "QELString.h"

class QELPathElement;

inline constexpr IID IID_QELIWEXMCXTPS{"QELIWEXMCXTPS"};
inline constexpr IID IID_QELISpecAttrAccess{"QELISpecAttrAccess"};
inline constexpr IID IID_QELISpecAttrKey{"QELISpecAttrKey"};
inline constexpr IID IID_QELISpecObject{"QELISpecObject"};
inline constexpr IID IID_QELIAlias{"QELIAlias"};

// Value kind of a list-valued attribute.
inline constexpr int QELSpecAttrKindList = 25;

class QELIWEXMCXTPS : public virtual QELBaseUnknown {
 public:
  static const IID& InterfaceId() { return IID_QELIWEXMCXTPS; }
  // Generates the annotation into `target`; a created object comes back as a new reference.
  virtual HRESULT GenerateIntoTarget(QELBaseUnknown* target, QELPathElement* pickedPath,
                                     QELBaseUnknown** created, int flags) = 0;
  // Appends the path elements, under `root`, that show the annotation.
  virtual HRESULT AppendPathElements(QELPathElement& root, QELListValQELBaseUnknown_var& paths) = 0;
};

// The key of one attribute.
class QELISpecAttrKey : public virtual QELBaseUnknown {
 public:
  static const IID& InterfaceId() { return IID_QELISpecAttrKey; }
  virtual int GetValueKind() const = 0;  // QELSpecAttrKindList for a list-valued attribute
  virtual const char* GetName() const = 0;
};

class QELISpecAttrAccess : public virtual QELBaseUnknown {
 public:
  static const IID& InterfaceId() { return IID_QELISpecAttrAccess; }
  // The attribute's key as a new reference, or null when there is no such attribute.
  virtual QELISpecAttrKey* LookupKey(const char* attributeName) = 0;
  virtual HRESULT WriteString(QELISpecAttrKey* key, const QELUnicodeString& text, int index) = 0;
  virtual int ReadInteger(QELISpecAttrKey* key, int index) = 0;
  virtual QELUnicodeString ReadString(QELISpecAttrKey* key, int index) = 0;
  // The value at `position` (from 1) as a new reference, or null past the last one.
  virtual QELBaseUnknown* ReadListItem(QELISpecAttrKey* key, int position) = 0;
  // Takes `value` out of the attribute; the values after it move down by one.
  virtual HRESULT RemoveListItem(QELISpecAttrKey* key, const QELBaseUnknown_var& value) = 0;
};

class QELISpecObject : public virtual QELBaseUnknown {
 public:
  static const IID& InterfaceId() { return IID_QELISpecObject; }
  // The object that holds this one, as a new reference, or null.
  virtual QELISpecObject* GetOwner() = 0;
  // Removes an owned object from the model.
  virtual HRESULT RemoveOwnedObject(const QELVar<QELISpecObject>& object, int flags) = 0;
};

class QELIAlias : public virtual QELBaseUnknown {
 public:
  static const IID& InterfaceId() { return IID_QELIAlias; }
  virtual QELUnicodeString GetAliasText() = 0;
};

using QELIWEXMCXTPS_var = QELVar<QELIWEXMCXTPS>;
using QELISpecAttrAccess_var = QELVar<QELISpecAttrAccess>;
using QELISpecAttrKey_var = QELVar<QELISpecAttrKey>;
using QELISpecObject_var = QELVar<QELISpecObject>;
using QELIAlias_var = QELVar<QELIAlias>;
