// What the model's objects keep in their compact form: a geometry's kinds and alias, an element's
// references and their labels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QELGeometryKinds.h"
#include "model_fixture.h"

namespace modeltest {
namespace {

// Whether the geometry answers the interface of each kind of the table, as "Plane Cylinder ...".
std::string KindsAnswered(QELBaseUnknown* geometry) {
  std::string answered;
  for (const std::string& kind : qelhost::model::GeometryKindNames()) {
    const std::string name = "QEL" + kind;
    void* view = nullptr;
    if (SUCCEEDED(geometry->QueryInterface(IID{name.c_str()}, &view)) && view) {
      answered += (answered.empty() ? "" : " ") + kind;
      geometry->Release();
    }
  }
  return answered;
}

struct KindsCase {
  std::vector<std::string> kinds;  // as stated; empty: left as made
  bool stated;
  const char* answered;
};

TEST_F(ModelTest, AGeometryAnswersExactlyTheKindsItWasGiven) {
  const KindsCase cases[] = {
      {{}, false, "Plane"},
      {{}, true, ""},
      {{"Surface"}, true, "Surface"},
      {{"Cylinder"}, true, "Cylinder"},
      {{"Surface", "Plane", "Torus"}, true, "Plane Torus Surface"},
      {{"Circle", "Circle"}, true, "Circle"},
  };
  int n = 0;
  for (const KindsCase& c : cases) {
    const std::string id = "g" + std::to_string(++n);
    auto& geometry = M().Geometry(id);
    if (c.stated) geometry.Kinds(c.kinds);
    EXPECT_EQ(KindsAnswered(M().Find(id)), c.answered) << id;
    const std::string listed = [&] {
      std::string text;
      for (const std::string& kind : geometry.Get()->Kinds()) text += (text.empty() ? "" : " ") + kind;
      return text;
    }();
    EXPECT_EQ(listed, c.answered) << id;
  }
  // Every kind of the table, one geometry each: the last kind too.
  for (const std::string& kind : qelhost::model::GeometryKindNames()) {
    M().Geometry("only" + kind).Kinds({kind});
    EXPECT_EQ(KindsAnswered(M().Find("only" + kind)), kind);
  }
  // A refused list leaves the kinds as they were.
  EXPECT_THROW(M().Geometry("g3").Kinds({"Plane", "Blob"}), std::invalid_argument);
  EXPECT_EQ(KindsAnswered(M().Find("g3")), "Surface");
}

TEST_F(ModelTest, AGeometryAnswersItsAliasOnlyWhenItHasOneEmptyOrNot) {
  M().Geometry("none");
  M().Geometry("empty").Alias("");
  M().Geometry("named").Alias("Face 1").Alias("Bearing bore");
  EXPECT_FALSE(QELIAlias_var(M().Find("none")));
  for (const auto& [id, text] :
       {std::pair<const char*, const char*>{"empty", ""}, {"named", "Bearing bore"}}) {
    QELIAlias_var alias(M().Find(id));
    ASSERT_TRUE(alias) << id;
    EXPECT_EQ(std::string(alias->GetAliasText().Utf8()), text) << id;
  }
}

}  // namespace
}  // namespace modeltest
