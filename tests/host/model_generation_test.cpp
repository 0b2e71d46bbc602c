// Data versions and the generation of annotations into a part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_fixture.h"

namespace modeltest {
namespace {

class ModelGenerationTest : public ModelTest {
 protected:
  // A keeps the default version and B is set one below it, so a service that ignored the
  // annotation and gave a constant would fail for one of them.
  void SetUp() override {
    ModelTest::SetUp();
    M().Connection("C1").Products({"Housing"});
    M().Part("HousingPart").In("Housing");
    M().Annotation("A", "MCXTPSDimension").Name("Ø12");
    M().Annotation("B", "MCXTPSDatum").Name("B").Version(63499);
  }
};

TEST_F(ModelGenerationTest, TheVersionIsTheAnnotationsOwnAndCurrentByDefault) {
  QELITTRSVersionningServices* services = nullptr;
  ASSERT_EQ(CreateQELITTRSVersionningServices(&services), S_OK);
  ASSERT_NE(services, nullptr);
  int version = 0;
  EXPECT_EQ(services->GetTTRSVersion(M().Find("A"), &version, 0), S_OK);
  EXPECT_EQ(version, 63500);
  EXPECT_EQ(services->GetTTRSVersion(M().Find("B"), &version, 0), S_OK);
  EXPECT_EQ(version, 63499);
  // A marker value: the calls for a part and for null must fail and leave the caller's variable as
  // it was.
  version = 7;
  EXPECT_LT(services->GetTTRSVersion(M().Find("HousingPart"), &version, 0), 0);
  EXPECT_LT(services->GetTTRSVersion(nullptr, &version, 0), 0);
  EXPECT_EQ(version, 7);
  services->Release();
  qelhost::InjectFault("CreateQELITTRSVersionningServices");
  // The pointer still has its old, released value at this point, so finding null afterwards proves
  // that the failing call cleared it.
  EXPECT_LT(CreateQELITTRSVersionningServices(&services), 0);
  EXPECT_EQ(services, nullptr);
}

TEST_F(ModelGenerationTest, OnlyTheComponentsOfTheirNumberAreMade) {
  void* out = nullptr;
  EXPECT_EQ(QELWEXInstantiateComponent(QELWEXComponentGenerationTargetResolver, &out), S_OK);
  ASSERT_NE(out, nullptr);
  static_cast<QELIWEXGenerationTargetResolver*>(out)->Release();
  EXPECT_EQ(QELTPSInstantiateComponent(QELTPSComponentGenerationDriver, &out), S_OK);
  ASSERT_NE(out, nullptr);
  static_cast<QELITPSGenerationDriver*>(out)->Release();
  // Its own address serves as a handy value that is not null. Each refused request must replace it
  // with null.
  out = &out;
  EXPECT_LT(QELWEXInstantiateComponent(static_cast<QELWEXComponent>(26), &out), 0);
  EXPECT_EQ(out, nullptr);
  out = &out;
  EXPECT_LT(QELTPSInstantiateComponent(static_cast<QELTPSComponent>(23), &out), 0);
  EXPECT_EQ(out, nullptr);
  // The component asked for is one that was made above, so only the injected fault can make this
  // call fail.
  qelhost::InjectFault("QELWEXInstantiateComponent");
  EXPECT_LT(QELWEXInstantiateComponent(QELWEXComponentGenerationTargetResolver, &out), 0);
  EXPECT_EQ(out, nullptr);
}

TEST_F(ModelGenerationTest, GeneratedDimensionsAppearInThePartInOrder) {
  void* out = nullptr;
  QELWEXInstantiateComponent(QELWEXComponentGenerationTargetResolver, &out);
  auto* resolver = static_cast<QELIWEXGenerationTargetResolver*>(out);
  QELTPSInstantiateComponent(QELTPSComponentGenerationDriver, &out);
  auto* driver = static_cast<QELITPSGenerationDriver*>(out);
  ASSERT_NE(resolver, nullptr);
  ASSERT_NE(driver, nullptr);

  QELIPrtPart_var part(M().Find("HousingPart"));
  QELBaseUnknown* unknown = nullptr;
  // Asks for the plain unknown view of the part, which adds a reference. The resolver needs it
  // only during its call, so it is released right after.
  part->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
  QELBaseUnknown* target = nullptr;
  EXPECT_EQ(resolver->ResolveGenerationTarget(unknown, nullptr, &target, 0), S_OK);
  unknown->Release();
  ASSERT_NE(target, nullptr);
  // The part logs each step, so the order from here on is what the last check compares: resolve,
  // prepare, one generation for each annotation, then the two updates.
  driver->PrepareGenerationTarget(target, 1, 1, 0);
  QELPathElement* picked = M().PickPath("HousingPart");
  for (const char* id : {"A", "B"}) {
    QELBaseUnknown* created = nullptr;
    // The temporary view lives to the end of the statement, long enough for the call. The object
    // created is a new reference, labelled "dim:" and the annotation's id.
    EXPECT_EQ(QELIWEXMCXTPS_var(M().Find(id))->GenerateIntoTarget(target, picked, &created, 0), S_OK);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(qelhost::Label(created), std::string("dim:") + id);
    created->Release();
  }
  picked->Release();
  driver->UpdateGenerationTarget(target, 1);
  driver->UpdateGenerationTarget(target, 0);
  target->Release();
  driver->Release();
  resolver->Release();

  // Read after the target, driver and resolver are released, so the results must be kept by the
  // part. An entry joins the annotation's id, kind and name, as in "B:MCXTPSDatum:B".
  EXPECT_EQ(M().GeneratedIn("HousingPart"),
            (std::vector<std::string>{"A:MCXTPSDimension:Ø12", "B:MCXTPSDatum:B"}));
  EXPECT_EQ(M().GenerationLog("HousingPart"),
            (std::vector<std::string>{"Resolve", "Prepare(1, 1, 0)", "Generate(A)", "Generate(B)",
                                      "Update(1)", "Update(0)"}));
}

TEST_F(ModelGenerationTest, NoTargetForWhatIsNotAPartAndNoGenerationIntoAStranger) {
  void* out = nullptr;
  QELWEXInstantiateComponent(QELWEXComponentGenerationTargetResolver, &out);
  auto* resolver = static_cast<QELIWEXGenerationTargetResolver*>(out);
  ASSERT_NE(resolver, nullptr);
  for (const char* id : {"Housing", "A"}) {
    // Set to a value that is not null in each round, so that both refusals must clear it. A
    // product without the part view is refused just like an annotation.
    QELBaseUnknown* target = reinterpret_cast<QELBaseUnknown*>(1);
    EXPECT_LT(resolver->ResolveGenerationTarget(M().Find(id), nullptr, &target, 0), 0) << id;
    EXPECT_EQ(target, nullptr) << id;
  }
  resolver->Release();
  QELBaseUnknown* created = reinterpret_cast<QELBaseUnknown*>(1);
  // Passes a product that no resolver gave out as a target. The call must fail, clear the result
  // and leave nothing behind in the part.
  EXPECT_LT(QELIWEXMCXTPS_var(M().Find("A"))->GenerateIntoTarget(M().Find("Housing"), nullptr, &created, 0),
            0);
  EXPECT_EQ(created, nullptr);
  EXPECT_TRUE(M().GeneratedIn("HousingPart").empty());
}

}  // namespace
}  // namespace modeltest
