// Message catalogs, resource files and module loading, against folders the tests write.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "QELHostTest.h"
#include "QELMsgCatalog.h"
#include "core_test_objects.h"
#include "qelhost/Host.h"
#include "qelhost/Testing.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// mkdtemp replaces the six X characters inside the string it is given, so the pattern has to be
// writable and, after success, names the folder just created. Failure gives an empty path, which
// SetUp turns into a fatal assertion before any folder is built on it.
fs::path MakeTemporaryFolder() {
  std::string pattern = (fs::temp_directory_path() / "qelcore-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

// The parent folder is made first because an ofstream does not create folders and would fail here
// without a word. Binary mode keeps line ends such as \r\n exactly as the test wrote them.
void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << text;
}

// Two resource folders, first and second, searched in that order.
class CoreResourceTest : public qelhost::testing::QELHostTest {
 protected:
  void SetUp() override {
    QELHostTest::SetUp();
    root_ = MakeTemporaryFolder();
    ASSERT_FALSE(root_.empty());
    first_ = root_ / "first";
    second_ = root_ / "second";
    fs::create_directories(first_);
    fs::create_directories(second_);
    // The value has the form ":first::second", which splits into four entries, two of them empty.
    // The tests expect the empty ones to be dropped and the other two to keep their order.
    path_.emplace("QEL_RESOURCE_PATH", (":" + first_.string() + "::" + second_.string()).c_str());
    // The reload has to follow the change of the variable, as texts read for an earlier test would
    // otherwise stay in use.
    qelhost::ReloadResources();
  }
  void TearDown() override {
    // The override ends here and not with the fixture object, so that the reload no longer runs
    // under it and no path in force names the folders removed next.
    path_.reset();
    qelhost::ReloadResources();
    fs::remove_all(root_);
    QELHostTest::TearDown();
  }

  // Builds the message without parameters. With the empty fallback a missing text shows up as
  // "[catalog.key]", so a test can tell it from an entry that is present but empty.
  static std::string Message(const char* catalog, const char* key, const char* fallback = "") {
    return QELMsgCatalog::BuildMessage(catalog, key, nullptr, 0, QELUnicodeString(fallback)).Utf8();
  }

  fs::path root_, first_, second_;
  // Optional because the value is made from first_ and second_, which are known only once SetUp
  // has run.
  std::optional<coretest::ScopedEnvironment> path_;
};

TEST_F(CoreResourceTest, ThePathListsTheNonEmptyFoldersInOrder) {
  EXPECT_THAT(qelhost::ResourcePath(), ElementsAre(first_.string(), second_.string()));
}

TEST_F(CoreResourceTest, CatalogLinesAreTrimmedAndCommentsSkipped) {
  // Each line is one parsing rule. Only the first equals sign splits, so "Equation = a = b" gives
  // "a = b"; the \r goes with the trailing blanks; "Empty =" is found with an empty text, while a
  // line without an equals sign gives no key at all. Of two lines for Title the first one counts.
  Write(first_ / "CoreCat.catalog",
        "# a comment = not a key\n"
        "  Title   =   Edition page  \r\n"
        "Equation = a = b\n"
        "\n"
        "NoEqualSign\n"
        "   # indented comment = still a comment\n"
        "Empty =\n"
        "Title = second definition\n");
  ASSERT_NE(qelhost::FindCatalogText("CoreCat", "Title"), nullptr);
  EXPECT_EQ(*qelhost::FindCatalogText("CoreCat", "Title"), "Edition page");
  EXPECT_EQ(*qelhost::FindCatalogText("CoreCat", "Equation"), "a = b");
  EXPECT_EQ(*qelhost::FindCatalogText("CoreCat", "Empty"), "");
  EXPECT_EQ(qelhost::FindCatalogText("CoreCat", "NoEqualSign"), nullptr);
  EXPECT_EQ(qelhost::FindCatalogText("CoreCat", "# a comment"), nullptr);
  EXPECT_EQ(qelhost::FindCatalogText("CoreCat", "# indented comment"), nullptr);
  EXPECT_EQ(qelhost::FindCatalogText("CoreCat", "Missing"), nullptr);
  EXPECT_EQ(qelhost::FindCatalogText("CoreMissingCat", "Title"), nullptr);
}

TEST_F(CoreResourceTest, TheFirstFolderHoldingTheFileWins) {
  Write(second_ / "CoreCat.catalog", "Key = from second\nOnlySecond = here\n");
  // CoreCat lies in both folders, and the lookup ends at the first: OnlySecond stays unfound
  // although the second file has it. CoreOther lies only in the second folder, so the search does
  // go on when a folder lacks the whole file.
  Write(first_ / "CoreCat.catalog", "Key = from first\n");
  Write(second_ / "CoreOther.catalog", "Key = other from second\n");
  EXPECT_EQ(*qelhost::FindCatalogText("CoreCat", "Key"), "from first");
  EXPECT_EQ(qelhost::FindCatalogText("CoreCat", "OnlySecond"), nullptr);  // files do not merge
  EXPECT_EQ(*qelhost::FindCatalogText("CoreOther", "Key"), "other from second");
}

TEST_F(CoreResourceTest, CatalogsAndResourceFilesAreSeparate) {
  // Both files share base name and key and differ only in extension, so a cache keyed by name
  // alone would return the wrong one of the two texts.
  Write(first_ / "CorePanel.catalog", "Icon = catalog text\n");
  Write(first_ / "CorePanel.resource", "Icon = I_Panel\n");
  EXPECT_EQ(*qelhost::FindResourceText("CorePanel", "Icon"), "I_Panel");
  EXPECT_EQ(*qelhost::FindCatalogText("CorePanel", "Icon"), "catalog text");
  EXPECT_EQ(qelhost::FindResourceText("CoreNoResource", "Icon"), nullptr);
}

TEST_F(CoreResourceTest, FilesAreReadOnceUntilReloaded) {
  Write(first_ / "CoreCat.catalog", "Key = old\n");
  EXPECT_EQ(Message("CoreCat", "Key"), "old");
  Write(first_ / "CoreCat.catalog", "Key = new\n");
  EXPECT_EQ(Message("CoreCat", "Key"), "old");
  qelhost::ReloadResources();
  EXPECT_EQ(Message("CoreCat", "Key"), "new");
  // The catalog is asked for before its file exists. The reload must therefore drop a remembered
  // miss as well as remembered texts, or the file written next would stay unseen.
  EXPECT_EQ(Message("CoreLater", "Key"), "[CoreLater.Key]");
  Write(first_ / "CoreLater.catalog", "Key = appeared\n");
  qelhost::ReloadResources();
  EXPECT_EQ(Message("CoreLater", "Key"), "appeared");
}

TEST_F(CoreResourceTest, NonAsciiTextRoundTripsThroughTheCatalog) {
  Write(first_ / "CoreCat.catalog", "Tolerance = Ø12 H7 ⌀ ±0.05\n");
  const QELUnicodeString text =
      QELMsgCatalog::BuildMessage("CoreCat", "Tolerance", nullptr, 0, QELUnicodeString());
  EXPECT_EQ(text.Utf8(), "Ø12 H7 ⌀ ±0.05");
  // The length counts characters, not bytes: the text has 14 characters in 18 bytes of UTF-8,
  // since Ø and ± take two bytes each and ⌀ takes three.
  EXPECT_EQ(text.GetLengthInChar(), 14);
}

// The name becomes part of the generated test name, so it must be unique and made of letters,
// digits or underscores. Catalog and key may be null.
struct MissingCase {
  const char* name;
  const char* catalog;
  const char* key;
  const char* fallback;
  const char* expected;
};
// Names the case in test output.
void PrintTo(const MissingCase& c, std::ostream* os) {
  *os << c.name;
}

class CoreMissingMessageTest : public CoreResourceTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(CoreMissingMessageTest, AMissingTextGivesTheDefaultOrAVisiblePlaceholder) {
  Write(first_ / "CoreCat.catalog", "Key = text\n");
  // The file sits one level above both resource folders, where "../Escaped" would lead from
  // either. The placeholder expected for that case thus shows that the name is not followed out of
  // the folder.
  Write(root_ / "Escaped.catalog", "Key = outside the resource folders\n");
  const MissingCase& c = GetParam();
  EXPECT_EQ(Message(c.catalog, c.key, c.fallback), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CoreMissingMessageTest,
    ::testing::Values(MissingCase{"MissingKey", "CoreCat", "Absent", "", "[CoreCat.Absent]"},
                      MissingCase{"MissingKeyWithDefault", "CoreCat", "Absent", "Fallback", "Fallback"},
                      MissingCase{"MissingCatalog", "CoreNoCat", "Key", "", "[CoreNoCat.Key]"},
                      MissingCase{"NullKey", "CoreCat", nullptr, "", "[CoreCat.]"},
                      MissingCase{"NullCatalog", nullptr, "Key", "", "[.Key]"},
                      MissingCase{"PathOutOfTheFolder", "../Escaped", "Key", "", "[../Escaped.Key]"},
                      MissingCase{"PathIntoAFolder", "first/CoreCat", "Key", "", "[first/CoreCat.Key]"}),
    [](const ::testing::TestParamInfo<MissingCase>& test) { return std::string(test.param.name); });

TEST_F(CoreResourceTest, ParametersReplaceTheirMarksOnce) {
  Write(first_ / "CoreCat.catalog",
        "Two = /p2 before /p1\n"
        "Ten = /p10|/p1|/p3|/p|/px\n");
  // The second value itself contains a mark. It comes out unchanged because inserted text is not
  // searched again: "/p2 before /p1" becomes "/p2 second before first".
  const QELUnicodeString two[] = {"first", "/p2 second"};
  EXPECT_EQ(QELMsgCatalog::BuildMessage("CoreCat", "Two", two, 2, QELUnicodeString()).Utf8(),
            "/p2 second before first");
  QELUnicodeString ten[10];
  for (int i = 0; i < 10; ++i) ten[i] = ("v" + std::to_string(i + 1)).c_str();
  EXPECT_EQ(QELMsgCatalog::BuildMessage("CoreCat", "Ten", ten, 10, QELUnicodeString()).Utf8(),
            "v10|v1|v3|/p|/px");
  // With two values, /p10 and /p3 have none and stay as written. This call also proves that /p10
  // is read as ten: read as /p1 followed by 0 it would give "v10", the same text as in the call
  // above.
  EXPECT_EQ(QELMsgCatalog::BuildMessage("CoreCat", "Ten", ten, 2, QELUnicodeString()).Utf8(),
            "/p10|v1|/p3|/p|/px");
  // A null array counts as no parameters even though the count says 2, so the marks remain.
  EXPECT_EQ(QELMsgCatalog::BuildMessage("CoreCat", "Two", nullptr, 2, QELUnicodeString()).Utf8(),
            "/p2 before /p1");
  // Marks are replaced in the default text too, not only in texts from a catalog.
  EXPECT_EQ(QELMsgCatalog::BuildMessage("CoreCat", "Absent", two, 2, QELUnicodeString("default /p1")).Utf8(),
            "default first");
}

TEST_F(CoreResourceTest, AnInjectedFaultGivesAnEmptyMessageAndTheCallIsJournalled) {
  Write(first_ / "CoreCat.catalog", "Key = text\n");
  qelhost::StartJournal();
  // The fault serves one call. The first message is empty in spite of its default, the second is
  // normal again, and the journal lists both, the failed one included.
  qelhost::InjectFault("QELMsgCatalog::BuildMessage");
  EXPECT_EQ(Message("CoreCat", "Key", "default"), "");
  EXPECT_EQ(Message("CoreCat", "Key"), "text");
  EXPECT_THAT(
      qelhost::JournalLines({"QELMsgCatalog::"}),
      ElementsAre("QELMsgCatalog::BuildMessage(CoreCat, Key)", "QELMsgCatalog::BuildMessage(CoreCat, Key)"));
}

// ---- Modules ------------------------------------------------------------------------------------------

class CoreModuleTest : public CoreResourceTest {};

// Separators, an empty name and a double dot are refused with their own message. "Core..Test" has
// no slash and is still refused.
TEST_F(CoreModuleTest, ANameThatIsAPathIsRefused) {
  coretest::ScopedEnvironment modulePath("QEL_MODULE_PATH", first_.string().c_str());
  for (const char* name : {"", "../QELHost", "sub/QELHost", "/abs/QELHost", "Core..Test"}) {
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_FALSE(qelhost::LoadModule(name, &error));
    EXPECT_THAT(error, HasSubstr("not a module name"));
  }
  EXPECT_FALSE(qelhost::LoadModule("../QELHost"));  // no error text asked for
}

TEST_F(CoreModuleTest, AMissingModuleNamesTheFoldersTriedAndWhy) {
  coretest::ScopedEnvironment modulePath("QEL_MODULE_PATH",
                                         (first_.string() + ":" + second_.string()).c_str());
  EXPECT_THAT(qelhost::ModulePath(), ElementsAre(first_.string(), second_.string()));
  std::string error;
  EXPECT_FALSE(qelhost::LoadModule("CoreTestAbsentModule", &error));
  EXPECT_THAT(error, HasSubstr("CoreTestAbsentModule"));
  EXPECT_THAT(error, HasSubstr(first_.string()));
  EXPECT_THAT(error, HasSubstr(second_.string()));
  EXPECT_THAT(error, HasSubstr("libCoreTestAbsentModule.so"));  // the loader's own reason
}

TEST_F(CoreModuleTest, AFileThatIsNoLibraryIsReportedWithTheLoadersReason) {
  Write(first_ / "libCoreTestBroken.so", "not a shared library");
  coretest::ScopedEnvironment modulePath("QEL_MODULE_PATH", first_.string().c_str());
  std::string error;
  EXPECT_FALSE(qelhost::LoadModule("CoreTestBroken", &error));
  EXPECT_THAT(error, HasSubstr(first_.string()));
  EXPECT_THAT(error, Not(HasSubstr("cannot be opened")));  // the loader said why
}

TEST_F(CoreModuleTest, WithoutAPathModulesComeFromTheHostLibraryFolder) {
  coretest::ScopedEnvironment modulePath("QEL_MODULE_PATH", nullptr);
  const std::vector<std::string> folders = qelhost::ModulePath();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(fs::exists(fs::path(folders[0]) / "libQELHost.so")) << folders[0];
  // No reload comes between this change and the next line, so ResourcePath has to look at the
  // variable when it is called. The default is joined to the module folder as plain text, with the
  // ".." left in.
  coretest::ScopedEnvironment resourcePath("QEL_RESOURCE_PATH", nullptr);
  EXPECT_THAT(qelhost::ResourcePath(), ElementsAre(folders[0] + "/../resources"));
}

TEST_F(CoreModuleTest, AModuleIsLoadedOncePerProcess) {
  coretest::ScopedEnvironment unset("QEL_MODULE_PATH", nullptr);
  std::string error;
  ASSERT_TRUE(qelhost::LoadModule("QELHost", &error)) << error;  // the host library loads as any library
  // The first folder holds no libQELHost.so, so success can only come from the module being loaded
  // already. The two overrides are undone in reverse order, the inner one first.
  coretest::ScopedEnvironment modulePath("QEL_MODULE_PATH", first_.string().c_str());
  EXPECT_TRUE(qelhost::LoadModule("QELHost", &error)) << error;  // already loaded: the path is not searched
}

}  // namespace
