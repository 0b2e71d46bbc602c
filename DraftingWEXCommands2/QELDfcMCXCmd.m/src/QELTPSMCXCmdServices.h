// Connection services: the geometry an annotation reaches, element names, and removing an annotation
// from its connection. Free functions; they keep no state.
#pragma once

#include "QELAnnotation.h"
#include "QELCollections.h"
#include "QELConnection.h"
#include "QELString.h"

// Appends to `elements` every geometry element that the annotation's "TTRS" values reach, depth first;
// each carries one reference for the caller. `lastAggregate` comes back with the aggregate view of the
// last value read (a new reference), or null.
HRESULT CollectTPSElements(QELBaseUnknown_var annotation, QELListPtrQELIMSXBase& elements,
                           QELIMAXBase*& lastAggregate);
HRESULT CollectMAXElements(QELIMAXBase* aggregate, QELRawCollPV& elements);

// The element's display name: the alias of its first geometry, else the name of its geometry kind.
// `name` is left unchanged when neither is found.
HRESULT GetMSXElementName(QELIMSXBase* element, QELUnicodeString& name);

// Empties the annotation's "TTRS" attribute, deletes the aggregates it referenced (except the
// connection's own) with the elements below them, and removes the annotation from its owner.
HRESULT RemoveTPSFromMCX(QELIWEXMCXTPS_var annotation, QELIMCXConnection* connection);
HRESULT DeleteMAXTree(QELIMAXBase* aggregate, QELIMCXManager* manager,
                      QELIMCXAssemblyManager* assemblyManager);
