// The module as the host loads it: its dictionary entries, its factory, its class queries and its plain C
// exports.

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "QELHostTest.h"
#include "QELIMcxAssemblyUIExtend.h"
#include "QELMetaClass.h"
#include "qelhost/Host.h"
#include "qelhost/Testing.h"

namespace {

constexpr const char* kInterface = "QELIMcxAssemblyUIExtend";
// dlsym matches the exact symbol string, so the factory is found under this name if it is exported
// unmangled.
constexpr const char* kFactoryName = "CreateBOAQELIMcxAssemblyUIExtendQELETPSMCXEditionDlg";

// The host loads the module first; the fixture then takes a handle of its own on the loaded
// library, through which the tests look up the exports. A fatal failure in SetUp skips the test
// body, so the tests can use the handle unchecked.
class RegistrationTest : public qelhost::testing::QELHostTest {
 public:
  void SetUp() override {
    QELHostTest::SetUp();
    std::string error;
    ASSERT_TRUE(qelhost::LoadModule("QELDfcMCXCmd", &error)) << error;
    library = OpenLoaded();
    ASSERT_NE(library, nullptr) << "the module is not loaded in the process";
  }
  void TearDown() override {
    // TearDown runs even when SetUp failed, and the handle may then still be null. The close gives
    // back the reference dlopen added in OpenLoaded, not the host's own.
    if (library) dlclose(library);
    QELHostTest::TearDown();
  }

  // The module the host loaded, without loading it again.
  static void* OpenLoaded() {
    for (const std::string& folder : qelhost::ModulePath()) {
      const std::string file = folder + "/libQELDfcMCXCmd.so";
      // With RTLD_NOLOAD, dlopen gives null for a library that is not yet resident, so a file that
      // merely exists in an earlier folder is passed over.
      if (void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD)) return handle;
    }
    // A bare name can still match a library that was loaded under a path other than those tried
    // above.
    return dlopen("libQELDfcMCXCmd.so", RTLD_NOW | RTLD_NOLOAD);
  }

  QELFactoryFunction Factory() const {
    return reinterpret_cast<QELFactoryFunction>(dlsym(library, kFactoryName));
  }

  // The caller owns one reference to the result and must release it. The factory's reference is
  // dropped once QueryInterface has added the view's; if the query fails, view stays null and that
  // same Release frees the object.
  QELIMcxAssemblyUIExtend* Create() const {
    QELFactoryFunction factory = Factory();
    if (!factory) return nullptr;
    QELBaseUnknown* object = factory(nullptr, nullptr);
    if (!object) return nullptr;
    void* view = nullptr;
    object->QueryInterface(IID_QELIMcxAssemblyUIExtend, &view);
    object->Release();
    return static_cast<QELIMcxAssemblyUIExtend*>(view);
  }

  void* library = nullptr;
};

TEST_F(RegistrationTest, DictionaryFindsTheExtensionBehindItsFactory) {
  QELFactoryFunction factory = Factory();
  ASSERT_NE(factory, nullptr);
  const std::vector<qelhost::DictionaryEntry> found = qelhost::FindImplementations(kInterface);
  // Other classes may implement the interface too, so the entry is sought by name and not by
  // position.
  const auto entry = std::find_if(found.begin(), found.end(), [](const qelhost::DictionaryEntry& e) {
    return e.implementation == "QELETPSMCXEditionDlg";
  });
  ASSERT_NE(entry, found.end());
  EXPECT_EQ(entry->interfaceName, kInterface);
  // Equal addresses show that the dictionary leads to the very function the library exports.
  EXPECT_EQ(entry->factory, factory);
  EXPECT_EQ(entry->flags, 1);

  const std::vector<std::string> lateTypes = qelhost::LateTypesImplementing(kInterface);
  EXPECT_NE(std::find(lateTypes.begin(), lateTypes.end(), "QELMcxAssemblyUIExtendWEX"), lateTypes.end());
}

TEST_F(RegistrationTest, BothExportsHaveTheirPlainNames) {
  EXPECT_NE(dlsym(library, kFactoryName), nullptr);
  using Query = int (*)();
  // dlsym gives an untyped address: the cast must agree with the export's real signature, as
  // nothing checks it.
  auto query = reinterpret_cast<Query>(dlsym(library, "MCXTPSBehaveAsTPS"));
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query(), 0);
}

TEST_F(RegistrationTest, FactoryMakesAnExtensionThatAnswersItsClass) {
  QELIMcxAssemblyUIExtend* extension = Create();
  ASSERT_NE(extension, nullptr);
  EXPECT_STREQ(extension->IsA(), "QELETPSMCXEditionDlg");
  EXPECT_NE(extension->IsAKindOf("QELETPSMCXEditionDlg"), 0);
  EXPECT_NE(extension->IsAKindOf(kInterface), 0);
  // The extension also answers to its late type, the class it extends, while the unrelated name
  // below is refused.
  EXPECT_NE(extension->IsAKindOf("QELMcxAssemblyUIExtendWEX"), 0);
  EXPECT_EQ(extension->IsAKindOf("QELTPSMCXEditionNotif"), 0);
  QELMetaClass* metaclass = extension->GetMetaObject();
  ASSERT_NE(metaclass, nullptr);
  EXPECT_STREQ(metaclass->GetClassName(), "QELETPSMCXEditionDlg");
  EXPECT_EQ(metaclass->GetTypeOfClass(), QELTypeOfClassExtension);
  EXPECT_STREQ(metaclass->GetLateTypeName(), "QELMcxAssemblyUIExtendWEX");
  EXPECT_STREQ(metaclass->GetFrameworkName(), "DraftingWEXCommands2");
  // Compares addresses: the base must be the interface's own metaclass object, not another of the
  // same name.
  EXPECT_EQ(metaclass->GetBaseMetaClass(), QELIMcxAssemblyUIExtend::MetaObject());
  extension->Release();
}

TEST_F(RegistrationTest, MetaclassIsRetrievedOnceWhateverIsAsked) {
  // Three extensions are each asked in three ways. A metaclass kept per object would be retrieved
  // 3 times, not once.
  for (int i = 0; i < 3; ++i) {
    QELIMcxAssemblyUIExtend* extension = Create();
    ASSERT_NE(extension, nullptr);
    (void)extension->GetMetaObject();
    (void)extension->IsA();
    (void)extension->IsAKindOf(kInterface);
    extension->Release();
  }
  EXPECT_EQ(qelhost::RetrieveCount("QELETPSMCXEditionDlg"), 1);
}

TEST_F(RegistrationTest, AllocationThatGivesNullReachesTheHostAsNull) {
  QELFactoryFunction factory = Factory();
  ASSERT_NE(factory, nullptr);
  const std::size_t alive = qelhost::LiveObjectCount();
  qelhost::StartJournal();
  qelhost::InjectFault("QELBaseUnknown::operator new");
  EXPECT_EQ(factory(nullptr, nullptr), nullptr);
  // A single call shows that the factory does not try again after the null.
  EXPECT_EQ(qelhost::CallCount("QELBaseUnknown::operator new"), 1);
  EXPECT_EQ(qelhost::CallCount("ToCreateBOA"), 1);
  const std::vector<std::string> lines =
      qelhost::JournalLines({"ToCreateBOA", "QELBaseUnknown::operator new"});
  // Both lines are indexed below, so the count must hold first. Their order shows the factory
  // announcing itself before it allocates.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("ToCreateBOA(", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("QELBaseUnknown::operator new(", 0), 0u) << lines[1];
  EXPECT_EQ(qelhost::LiveObjectCount(), alive);
}

TEST_F(RegistrationTest, UntouchedExtensionEndsWithoutCallingTheHost) {
  const std::size_t alive = qelhost::LiveObjectCount();
  QELIMcxAssemblyUIExtend* extension = Create();
  ASSERT_NE(extension, nullptr);
  EXPECT_EQ(qelhost::LiveObjectCount(), alive + 1);
  // Started after Create, so that the calls of the factory and of QueryInterface stay out of the
  // journal.
  qelhost::StartJournal();
  extension->Release();
  qelhost::StopJournal();
  // The test's own Release is the only call: the extension gives back no reference as it goes.
  EXPECT_THAT(qelhost::JournalLines(),
              ::testing::ElementsAre(::testing::StartsWith("QELBaseUnknown::Release(")));
  EXPECT_TRUE(qelhost::Journal(qelhost::ReferenceCalls::LeftOut).empty());
  EXPECT_EQ(qelhost::LiveObjectCount(), alive);
}

TEST_F(RegistrationTest, ReservedEntriesGiveFixedAnswersAndTouchNothing) {
  QELIMcxAssemblyUIExtend* extension = Create();
  ASSERT_NE(extension, nullptr);
  // Passing the extension itself lets a reference taken on the argument show up in its own count
  // at the end.
  QELBaseUnknown* arguments[] = {nullptr, extension};
  qelhost::StartJournal();
  for (QELBaseUnknown* argument : arguments) {
    for (int value : {-1, 0, 7}) {
      EXPECT_EQ(extension->ReservedEntry1(argument, value), 0);
      EXPECT_EQ(extension->ReservedEntry2(argument, value), 0);
      EXPECT_EQ(extension->ReservedEntry3(argument, value), 0);
      EXPECT_EQ(extension->ReservedEntry4(argument, value), TRUE);
    }
  }
  qelhost::StopJournal();
  EXPECT_TRUE(qelhost::Journal().empty());
  // The one reference is the one Create handed over; the 24 calls added none.
  EXPECT_EQ(extension->GetRefCount(), 1u);
  extension->Release();
}

}  // namespace
