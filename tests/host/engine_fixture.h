// Small objects the dialog engine's tests are made of: notification classes, a pickable part, filters,
// recording actions and an owning handle for host objects.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "QELDialogEngine.h"
#include "QELHostTest.h"
#include "QELMetaClass.h"
#include "QELPathElement.h"
#include "QELProduct.h"

namespace enginetest {

// Holds the creation reference of a host object and gives it back at the end of the scope.
template <class T>
class Own {
 public:
  Own() = default;
  explicit Own(T* object) : object_(object) {}
  Own(const Own&) = delete;
  Own& operator=(const Own&) = delete;
  ~Own() { reset(); }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  operator T*() const { return object_; }  // NOLINT(google-explicit-constructor)
  void reset(T* object = nullptr) {
    T* old = std::exchange(object_, object);
    if (old) old->Release();
  }
  T* release() { return std::exchange(object_, nullptr); }

 private:
  T* object_ = nullptr;
};

// A notification class of its own, and one derived from it, for acceptance by class name.
class TestNotif : public QELNotification {
 public:
  static QELMetaClass* MetaObject() {
    static QELMetaClass* const metaclass =
        fct_RetrieveMetaObject("EngineTestNotif", QELTypeOfClassImplementation, QELNotification::MetaObject(),
                               "QELNull", "EngineTests", sizeof(TestNotif));
    return metaclass;
  }
  QELMetaClass* GetMetaObject() const override { return MetaObject(); }
};

class TestSubNotif : public TestNotif {
 public:
  static QELMetaClass* MetaObject() {
    static QELMetaClass* const metaclass =
        fct_RetrieveMetaObject("EngineTestSubNotif", QELTypeOfClassImplementation, TestNotif::MetaObject(),
                               "QELNull", "EngineTests", sizeof(TestSubNotif));
    return metaclass;
  }
  QELMetaClass* GetMetaObject() const override { return MetaObject(); }
};

// An object that answers the part interface by name, as a picked part does; the view is the object.
class Part : public QELBaseUnknown {
 protected:
  void* FindInterface(const IID& iid) override {
    if (iid == IID_QELIPrtPart) return this;
    return QELBaseUnknown::FindInterface(iid);
  }
};

// A filter that answers as it is told and records what its agent holds when it is asked.
class RecordingFilter : public QELAcquisitionFilter {
 public:
  explicit RecordingFilter(QELBoolean answer) : answer_(answer) {}
  QELBoolean AcceptValue() override {
    ++asked;
    QELPathElementAgent* agent = GetCommand();
    seenValue = agent ? agent->GetValue() : nullptr;
    seenLeaf = agent ? agent->GetElementValue() : nullptr;
    return answer_;
  }
  void SetAnswer(QELBoolean answer) { answer_ = answer; }

  int asked = 0;
  QELPathElement* seenValue = nullptr;
  QELBaseUnknown* seenLeaf = nullptr;

 private:
  QELBoolean answer_;
};

// A path root → ... → leaf built from objects the test owns.
inline QELPathElement* MakePath(const std::vector<QELBaseUnknown*>& objects) {
  auto* path = new QELPathElement();
  for (QELBaseUnknown* object : objects) path->AddChildElement(object);
  return path;
}

// An action's data: the log it writes to and the tag it writes.
struct ActionData {
  std::vector<std::string>* log;
  std::string tag;
};

inline QELBoolean RecordAction(void* data) {
  auto* action = static_cast<ActionData*>(data);
  action->log->push_back(action->tag);
  return TRUE;
}

// Objects the fixture made in SetUp are given back before the accounting is checked.
class EngineTest : public qelhost::testing::QELHostTest {
 protected:
  template <class T>
  T* Keep(T* object) {
    kept_.push_back(object);
    return object;
  }
  // The test takes the fixture's reference over.
  template <class T>
  T* Drop(T* object) {
    auto pos = std::find(kept_.begin(), kept_.end(), static_cast<QELBaseUnknown*>(object));
    if (pos != kept_.end()) kept_.erase(pos);
    return object;
  }
  void TearDown() override {
    while (!kept_.empty()) {
      QELBaseUnknown* object = kept_.back();
      kept_.pop_back();
      object->Release();
    }
    QELHostTest::TearDown();
  }

 private:
  std::vector<QELBaseUnknown*> kept_;
};

// Names a table case after its `name` field.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& tested) const {
    return tested.param.name;
  }
};

}  // namespace enginetest
