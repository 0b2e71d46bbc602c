// What a session says and saves when OK carries out the removals: the connection's own aggregate kept
// wherever it hangs, and an annotation that OK could not remove named in the transcript with the reason.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "app_test_support.h"
#include "document/Document.h"
#include "qelhost/Model.h"
#include "qelhost/Testing.h"
#include "session/Journal.h"
#include "session/Session.h"

namespace {

using qelapp::Json;

// "Datum A" reaches the connection's own aggregate "mcx" through its own "agg-A"; "Flag B" stands alone.
const char* const kDocument = R"({
  "format": "qelhost-connection-document",
  "version": 1,
  "products": [ { "id": "Housing", "parts": [ { "id": "HousingBody" } ] },
                { "id": "Shaft", "parts": [ { "id": "ShaftBody" } ] } ],
  "geometry": [ { "id": "g-bore", "kinds": ["Cylinder"], "alias": "Bearing bore", "part": "HousingBody" },
                { "id": "g-face", "kinds": ["Plane"], "part": "ShaftBody" } ],
  "connections": [ {
    "name": "Fit",
    "products": ["Housing", "Shaft"],
    "connectionAggregate": "mcx",
    "elements": [ { "id": "e-bore", "references": ["g-bore"] }, { "id": "e-face", "references": ["g-face"] },
                  { "id": "e-mcx", "references": ["g-face"] } ],
    "aggregates": [ { "id": "mcx", "children": ["e-mcx"] }, { "id": "agg-A", "children": ["e-bore", "mcx"] },
                    { "id": "agg-B", "children": ["e-face"] } ],
    "annotations": [ { "id": "datum-A", "kind": "MCXTPSDatum", "name": "Datum A", "TTRS": ["agg-A"] },
                     { "id": "flag-B", "kind": "MCXTPSFlagNote", "name": "Flag B", "TTRS": ["agg-B"] } ]
  } ]
}
)";

class RemovalOutcomeTest : public apptest::ScratchTest {
 protected:
  // Runs the gestures on the document and gives the transcript; `saved` gets what OK wrote.
  std::string Run(const std::vector<std::string>& gestures, Json* saved = nullptr) {
    qelapp::SessionOptions options;
    options.outPath = Path("saved.json");
    std::ostringstream transcript;
    {
      qelapp::Session session(qelapp::ParseDocument(kDocument, Path("doc.json")), options, transcript);
      session.Start();
      for (const std::string& line : gestures) session.Execute(*qelapp::ParseGesture(line));
      session.Finish();
    }
    if (saved) *saved = Json::parse(apptest::ReadText(Path("saved.json")));
    return transcript.str();
  }

  static std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
  }
};

// Removing "Datum A" deletes its aggregate and element, but not the connection's own aggregate that
// hangs in its tree: the saved document still names it, with what it holds.
TEST_F(RemovalOutcomeTest, TheConnectionsOwnAggregateSurvivesTheRemovalOfATreeThatHeldIt) {
  Json saved;
  const std::string transcript = Run({"menu 0", "click TPSMCXEditionRemove", "ok"}, &saved);
  EXPECT_TRUE(LinesStartingWith(transcript, "warning: ").empty()) << transcript;
  EXPECT_TRUE(LinesStartingWith(transcript, "annotation ").empty()) << transcript;
  const Json& connection = saved["connections"][0];
  EXPECT_EQ(connection["connectionAggregate"], "mcx");
  Json aggregates = Json::array();
  for (const Json& aggregate : connection["aggregates"]) aggregates.push_back(aggregate["id"]);
  EXPECT_EQ(aggregates, Json::array({"mcx", "agg-B"}));
  EXPECT_EQ(connection["aggregates"][0]["children"], Json::array({"e-mcx"}));
  Json elements = Json::array();
  for (const Json& element : connection["elements"]) elements.push_back(element["id"]);
  EXPECT_EQ(elements, Json::array({"e-face", "e-mcx"}));
  ASSERT_EQ(connection["annotations"].size(), 1u);
  EXPECT_EQ(connection["annotations"][0]["id"], "flag-B");
}

// When the connection cannot say which aggregate is its own, OK keeps the annotation the page dropped:
// the transcript names it and says why, after the module's warning.
TEST_F(RemovalOutcomeTest, AnAnnotationOKCouldNotRemoveIsNamedWithTheReason) {
  // The first OK with a removal asks for the connection's aggregate once per annotation: "Flag B" is
  // removed first and goes, "Datum A" second and stays.
  qelhost::InjectFault("QELIMCXConnection::GetConnectionAggregate", 2);
  Json saved;
  const std::string transcript = Run({"select 3", "menu 0", "click TPSMCXEditionRemove", "ok"}, &saved);
  qelhost::ClearFaults();

  const std::vector<std::string> said = LinesStartingWith(transcript, "annotation ");
  ASSERT_EQ(said.size(), 1u) << transcript;
  EXPECT_EQ(said[0],
            "annotation \"Datum A\" was not removed: the connection could not say which aggregate is its own "
            "(QELIMCXConnection::GetConnectionAggregate failed), so none of the annotation's aggregates was "
            "deleted and it stays in the connection");
  const std::size_t warning = transcript.find("warning: >> ASSERTION FAILED");
  ASSERT_NE(warning, std::string::npos) << transcript;
  EXPECT_LT(warning, transcript.find(said[0]));
  EXPECT_LT(transcript.find(said[0]), transcript.find("the command ended with OK"));

  const Json& annotations = saved["connections"][0]["annotations"];
  ASSERT_EQ(annotations.size(), 1u);
  EXPECT_EQ(annotations[0]["id"], "datum-A");
  EXPECT_EQ(annotations[0]["TTRS"], Json::array({"agg-A"}));
}

// Any other removal that OK leaves undone is named too, with the host call that failed.
TEST_F(RemovalOutcomeTest, AnAnnotationKeptByAnotherFailureIsNamedWithTheCallThatFailed) {
  for (const char* operation : {"QELISpecObject::GetOwner", "QELISpecObject::RemoveOwnedObject",
                                "QELCreateMCXManager::CreateManager"}) {
    SCOPED_TRACE(operation);
    qelhost::InjectPersistentFault(operation);
    Json saved;
    const std::string transcript = Run({"menu 3", "click TPSMCXEditionRemove", "ok"}, &saved);
    qelhost::ClearFaults();

    EXPECT_EQ(LinesStartingWith(transcript, "annotation "),
              std::vector<std::string>{"annotation \"Flag B\" was not removed: the host call " +
                                       std::string(operation) + " failed during the removal"})
        << transcript;
    const Json& annotations = saved["connections"][0]["annotations"];
    ASSERT_EQ(annotations.size(), 2u);
    EXPECT_EQ(annotations[1]["id"], "flag-B");
  }
}

// What OK took out of a connection, from its content before and after: the content keeps its order, but
// an id may be held twice, and a host may give the content back in another order.
TEST(IdsGoneTest, NamesExactlyTheIdsTheContentNoLongerHolds) {
  using Ids = std::vector<std::string>;
  const struct {
    const char* what;
    Ids before, after;
    std::set<std::string> gone;
  } cases[] = {
      {"nothing taken", {"a", "b", "c"}, {"a", "b", "c"}, {}},
      {"the first", {"a", "b", "c"}, {"b", "c"}, {"a"}},
      {"one in the middle", {"a", "b", "c", "d"}, {"a", "c", "d"}, {"b"}},
      {"the last ones", {"a", "b", "c"}, {"a"}, {"b", "c"}},
      {"all", {"a", "b"}, {}, {"a", "b"}},
      {"one copy of an id held twice", {"a", "b", "a"}, {"b", "a"}, {}},
      {"both copies", {"a", "b", "a"}, {"b"}, {"a"}},
      {"another order, one taken", {"a", "b", "c"}, {"c", "a"}, {"b"}},
      {"another order, none taken", {"a", "b", "c"}, {"c", "b", "a"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto gone = qelapp::IdsGone(c.before, c.after);
    EXPECT_EQ(std::set<std::string>(gone.begin(), gone.end()), c.gone);
  }
}

}  // namespace
