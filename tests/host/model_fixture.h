// The fixture of the model's tests: a fresh model per test, destroyed before the accounting is checked.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QELModelTest.h"
#include "qelhost/Model.h"

namespace modeltest {

class ModelTest : public qelhost::testing::QELModelTest {
 protected:
  // The labels of the values an annotation's attribute gives through ReadListItem, from position 1 on.
  static std::vector<std::string> ReadValues(QELISpecAttrAccess* access, QELISpecAttrKey* key) {
    std::vector<std::string> labels;
    for (int position = 1; position < 100; ++position) {
      QELBaseUnknown* value = access->ReadListItem(key, position);
      if (!value) break;
      labels.push_back(qelhost::Label(value));
      value->Release();
    }
    return labels;
  }
};

}  // namespace modeltest
