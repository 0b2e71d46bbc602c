// Message catalogs: the visible texts, by catalog and key.
#pragma once

#include "QELString.h"

class QELMsgCatalog {
 public:
  // The catalog's text for `key`, with parameters substituted. A key the catalog lacks gives
  // `defaultMessage` when it is not empty, else a visible placeholder naming catalog and key.
  static QELUnicodeString BuildMessage(const char* catalogName, const char* key,
                                       const QELUnicodeString* parameters, int parameterCount,
                                       const QELUnicodeString& defaultMessage, void* reserved = nullptr);
};
