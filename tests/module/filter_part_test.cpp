// The part filter of the generation pick: which picks it lets through, and its refusals with their reports.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QELDialogEngine.h"
#include "QELHostTest.h"
#include "QELPathElement.h"
#include "QELTPSMCXEditionPartFilter.h"
#include "qelhost/Model.h"
#include "qelhost/Testing.h"

namespace {

constexpr const char* kNullPointer = ">> ASSERTION FAILED ON POINTER :  [File: ";
constexpr const char* kNullHandler = ">> ASSERTION FAILED ON POINTER : NULL handler [File: ";

// A path element agent with the filter installed, and a model of two products: "Housing" (of the
// connection) holding part "PartA", and "Other" (not of the connection) holding part "PartB".
class PartFilterTest : public qelhost::testing::QELHostTest {
 public:
  void SetUp() override {
    QELHostTest::SetUp();
    SetUpRow();
  }
  void TearDown() override {
    TearDownRow();
    QELHostTest::TearDown();
  }

  void SetUpRow() {
    model = std::make_unique<qelhost::Model>();
    connection = &model->Connection("C1").Products({"Housing"});
    model->Product("Other");
    model->Part("PartA").In("Housing");
    model->Part("PartB").In("Other");
    model->Geometry("GeoA").In("PartA");
    model->Geometry("Loose");
    // No element type: the filter alone decides.
    agent = ::new QELPathElementAgent("ShapeAgent", nullptr, 0x800824);
    filter = new QELTPSMCXEditionPartFilter();
    agent->SetFilter(filter);
  }
  void TearDownRow() {
    if (filter) filter->Release();
    filter = nullptr;
    if (agent) agent->Release();
    agent = nullptr;
    model.reset();
  }

  void GiveConnection() {
    filter->connection = connection->Get();
    filter->connection->AddRef();
  }

  // Offers the path to the armed agent; whether the filter let it through.
  bool Offer(QELPathElement* path) {
    agent->InitializeAcquisition();
    const bool taken = agent->OfferPick(*path);
    path->Release();
    return taken;
  }

  static std::vector<std::string> Reports() {
    std::vector<std::string> reports;
    for (const std::string& text : DiagnosticTexts())
      if (text.rfind(">> ASSERTION FAILED ", 0) == 0) reports.push_back(text);
    return reports;
  }
  static bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

  std::unique_ptr<qelhost::Model> model;
  qelhost::model::ConnectionBuilder* connection = nullptr;
  QELPathElementAgent* agent = nullptr;
  QELTPSMCXEditionPartFilter* filter = nullptr;
};

struct PickRow {
  const char* name;
  std::vector<std::string> path;  // ids under the root
  bool accepted;
};

TEST_F(PartFilterTest, AcceptsPicksInsideTheConnectionsProductsOnly) {
  model->RepOccurrence("RepIn").AlsoPrdObject().In("Housing");
  model->Part("PartR").In("Other").Resolves("PartA");
  const PickRow rows[] = {
      {"part of the connection", {"Housing", "PartA"}, true},
      {"geometry in a part of the connection", {"Housing", "PartA", "GeoA"}, true},
      {"the connection's product itself", {"Housing"}, true},
      {"part of another product", {"Other", "PartB"}, false},
      // The representation occurrence would be inside, but it is passed over for the part above it.
      {"occurrence skipped for the part above it", {"Other", "PartB", "RepIn", "Loose"}, false},
      {"part that stands for a part of the connection", {"Other", "PartR"}, true},
  };
  GiveConnection();
  for (const PickRow& row : rows) {
    SCOPED_TRACE(row.name);
    qelhost::ClearDiagnosticLog();
    EXPECT_EQ(Offer(model->Path(row.path)), row.accepted);
    EXPECT_EQ(AssertionCount(), 0);
  }
}

TEST_F(PartFilterTest, OccurrenceThatIsAlsoAProductIsPassedOver) {
  // Inside only through the occurrence: when it is skipped, the part above it (outside) is tested.
  model->RepOccurrence("RepOut").AlsoPrdObject().In("Other");
  GiveConnection();
  EXPECT_TRUE(Offer(model->Path({"Housing", "PartA", "RepOut", "Loose"})));
  EXPECT_EQ(AssertionCount(), 0);
}

struct RefusalRow {
  const char* name;
  std::function<void(PartFilterTest&)> arrange;
  std::vector<std::string> path;
  const char* report;  // null: refused without a report
};

TEST_F(PartFilterTest, RefusesWithTheReportOfEachFailure) {
  const std::vector<RefusalRow> rows = {
      {"no product in the path", [](PartFilterTest& t) { t.GiveConnection(); }, {"Loose"}, kNullPointer},
      {"no connection", [](PartFilterTest&) {}, {"Housing", "PartA"}, kNullHandler},
      {"connection without assembly view",
       [](PartFilterTest& t) {
         t.connection->NoAssemblyView();
         t.GiveConnection();
       },
       {"Housing", "PartA"},
       kNullHandler},
      {"connection without products",
       [](PartFilterTest& t) {
         t.connection->NoProducts();
         t.GiveConnection();
       },
       {"Housing", "PartA"},
       kNullHandler},
      {"products without QELIPrdObject",
       [](PartFilterTest& t) {
         t.connection->ProductsWithoutPrdObject();
         t.GiveConnection();
       },
       {"Housing", "PartA"},
       kNullHandler},
      {"FindProduct fails",
       [](PartFilterTest& t) {
         t.GiveConnection();
         qelhost::InjectFault("QELIPrdObject::FindProduct");
       },
       {"Housing", "PartA"},
       nullptr},
      {"ResolveProduct gives nothing",
       [](PartFilterTest& t) {
         t.GiveConnection();
         qelhost::InjectFault("QELIPrdObject::ResolveProduct");
       },
       {"Housing", "PartA"},
       nullptr},
  };
  for (const RefusalRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh model and filter per row.
    TearDownRow();
    SetUpRow();
    qelhost::ClearDiagnosticLog();
    row.arrange(*this);
    EXPECT_FALSE(Offer(model->Path(row.path)));
    const std::vector<std::string> reports = Reports();
    if (row.report) {
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_TRUE(StartsWith(reports[0], row.report)) << reports[0];
    } else {
      EXPECT_TRUE(reports.empty());
    }
    qelhost::ClearFaults();
  }
}

TEST_F(PartFilterTest, WithoutAgentOrValueRefusesWithANullPointerReport) {
  GiveConnection();
  // Installed but nothing offered yet: the agent has no value.
  EXPECT_EQ(filter->AcceptValue(), FALSE);
  qelhost::InjectFault("QELAcquisitionFilter::GetCommand");
  EXPECT_EQ(filter->AcceptValue(), FALSE);
  // A filter on no agent at all.
  auto* alone = new QELTPSMCXEditionPartFilter();
  ASSERT_NE(alone, nullptr);
  EXPECT_EQ(alone->AcceptValue(), FALSE);
  alone->Release();
  const std::vector<std::string> reports = Reports();
  ASSERT_EQ(reports.size(), 3u);
  for (const std::string& report : reports) EXPECT_TRUE(StartsWith(report, kNullPointer)) << report;
}

TEST_F(PartFilterTest, ReleasesTheConnectionItHolds) {
  const unsigned long before = connection->Get()->GetRefCount();
  GiveConnection();
  EXPECT_EQ(connection->Get()->GetRefCount(), before + 1);
  agent->SetFilter(nullptr);
  filter->Release();
  filter = nullptr;
  EXPECT_EQ(connection->Get()->GetRefCount(), before);
}

TEST_F(PartFilterTest, AnswersAsAnAcquisitionFilter) {
  EXPECT_STREQ(filter->IsA(), "QELAcquisitionFilter");
  EXPECT_NE(filter->IsAKindOf("QELAcquisitionFilter"), 0);
  EXPECT_EQ(filter->GetMetaObject(), QELAcquisitionFilter::MetaObject());
  EXPECT_EQ(filter->GetCommand(), agent);
}

}  // namespace
