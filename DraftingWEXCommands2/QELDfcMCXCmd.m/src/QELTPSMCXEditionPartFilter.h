// Accepts a pick only inside a product of the connection being edited.
#pragma once

#include "QELDialogEngine.h"

class QELIMCXConnection;

class QELTPSMCXEditionPartFilter : public QELAcquisitionFilter {
 public:
  QELTPSMCXEditionPartFilter();
  ~QELTPSMCXEditionPartFilter() override;

  QELBoolean AcceptValue() override;

  // Set by the extension's SetMCXContext, which takes one reference for the filter.
  QELIMCXConnection* connection = nullptr;
};
