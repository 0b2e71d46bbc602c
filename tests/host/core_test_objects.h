// Small host objects for the tests of the object model: two interfaces, classes that answer one or
// both, and a record of the objects destroyed.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "QELBaseUnknown.h"
#include "QELMetaClass.h"
#include "QELScopedEnvironment.h"

namespace coretest {

inline constexpr IID IID_CoreTestShape{"CoreTestShape"};
inline constexpr IID IID_CoreTestColour{"CoreTestColour"};

// Names of the objects destroyed, in order.
inline std::vector<std::string>& Deaths() {
  static std::vector<std::string> deaths;
  return deaths;
}

class CoreTestShape : public virtual QELBaseUnknown {
 public:
  static const IID& InterfaceId() { return IID_CoreTestShape; }
  virtual int Corners() const = 0;

 protected:
  void* FindInterface(const IID& iid) override {
    if (iid == IID_CoreTestShape) return static_cast<CoreTestShape*>(this);
    return QELBaseUnknown::FindInterface(iid);
  }
};

class CoreTestColour : public virtual QELBaseUnknown {
 public:
  static const IID& InterfaceId() { return IID_CoreTestColour; }
  virtual const char* Colour() const = 0;

 protected:
  void* FindInterface(const IID& iid) override {
    if (iid == IID_CoreTestColour) return static_cast<CoreTestColour*>(this);
    return QELBaseUnknown::FindInterface(iid);
  }
};

// Answers the shape interface only.
class Square : public CoreTestShape {
 public:
  explicit Square(std::string name = "square") : name_(std::move(name)) {}
  ~Square() override { Deaths().push_back(name_); }
  int Corners() const override { return 4; }

 private:
  std::string name_;
};

// Answers both interfaces; each view is a different address of the one object.
class RedTriangle : public CoreTestShape, public CoreTestColour {
 public:
  explicit RedTriangle(std::string name = "triangle") : name_(std::move(name)) {}
  ~RedTriangle() override { Deaths().push_back(name_); }
  int Corners() const override { return 3; }
  const char* Colour() const override { return "red"; }

 protected:
  void* FindInterface(const IID& iid) override {
    if (void* view = CoreTestShape::FindInterface(iid)) return view;
    return CoreTestColour::FindInterface(iid);
  }

 private:
  std::string name_;
};

using CoreTestShape_var = QELVar<CoreTestShape>;
using CoreTestColour_var = QELVar<CoreTestColour>;

using qelhost::testing::ScopedEnvironment;

}  // namespace coretest
