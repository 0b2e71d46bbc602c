// A fixture with a fresh model per test; the model is given back before the accounting is checked.
#pragma once

#include <memory>

#include "QELHostTest.h"
#include "qelhost/Model.h"

namespace qelhost::testing {

class QELModelTest : public QELHostTest {
 protected:
  void SetUp() override {
    QELHostTest::SetUp();
    model_ = std::make_unique<qelhost::Model>();
  }
  void TearDown() override {
    model_.reset();
    QELHostTest::TearDown();
  }

  qelhost::Model& M() { return *model_; }

  std::unique_ptr<qelhost::Model> model_;
};

}  // namespace qelhost::testing
