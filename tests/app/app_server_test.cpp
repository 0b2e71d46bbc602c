// `qelhost serve`: the page's server, driven with an HTTP client on the loopback against a server on a free
// port: what it answers, what it refuses, and that gestures over HTTP do what the same journal does.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

#include "Commands.h"
#include "Document.h"
#include "PageState.h"
#include "Server.h"
#include "app_test_support.h"

namespace {

using apptest::ReadText;
using apptest::WriteText;
using qelapp::Json;

class ServerTest : public apptest::ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    ::unsetenv(qelapp::kGenerateVariable);
  }
  void TearDown() override {
    StopServer();
    ::unsetenv(qelapp::kGenerateVariable);
    ScratchTest::TearDown();
  }

  // Serves `document` (a copy of the example by default) in a thread of its own.
  void StartServer(qelapp::SessionOptions session = {}, qelapp::ServerOptions options = {},
                   const std::string& document = "") {
    const std::string path = document.empty() ? CopyExample() : document;
    if (options.webFolders.empty()) options.webFolders = {Path("no-web")};
    options.record = &record;
    options.endGrace = std::chrono::milliseconds(2000);
    server = std::make_unique<qelapp::PageServer>(qelapp::LoadDocument(path), session, options, log);
    server->Start();
    client = std::make_unique<httplib::Client>("127.0.0.1", server->Port());
    client->set_read_timeout(10);
    finished = std::async(std::launch::async, [this] {
      try {
        server->Run();
        return 0;
      } catch (const qelapp::SessionError& error) {
        return error.Code();
      }
    });
  }

  // Stops the server if it still runs, waits for it and gives back the session.
  int StopServer() {
    int code = -1;
    if (server) {
      server->Stop();
      code = finished.get();
      client.reset();
      server.reset();
    }
    return code;
  }

  // Waits for the server to end by itself.
  int Finished() {
    EXPECT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const int code = finished.get();
    client.reset();
    server.reset();
    return code;
  }

  httplib::Headers Token() const { return {{"X-QEL-Token", server->Token()}}; }

  struct Answer {
    int status = 0;
    Json json;
    std::string body;
  };
  static Answer Read(const httplib::Result& result) {
    Answer answer;
    if (!result) return answer;
    answer.status = result->status;
    answer.body = result->body;
    answer.json = Json::parse(result->body, nullptr, false);
    return answer;
  }
  Answer Get(const std::string& path) { return Read(client->Get(path.c_str(), Token())); }
  Answer Gesture(const std::string& line) {
    return Read(client->Post("/api/gesture", Token(), Json{{"gesture", line}}.dump(), "application/json"));
  }

  std::ostringstream log;
  std::ostringstream record;
  std::unique_ptr<qelapp::PageServer> server;
  std::unique_ptr<httplib::Client> client;
  std::future<int> finished;
};

// ---- The page state --------------------------------------------------------------------------------------

TEST_F(ServerTest, TheStateIsTheDialogTreeWithTheListAndTheHighlight) {
  StartServer();
  const Answer opened = Get("/api/state");
  ASSERT_EQ(opened.status, 200) << opened.body;
  EXPECT_EQ(opened.json["revision"], 0);
  EXPECT_EQ(opened.json["ended"], nullptr);
  EXPECT_EQ(opened.json["messages"][0],
            "opened " + Path("doc.json") + ", connection \"Shaft in housing\" (11 annotations)");
  const Json& window = opened.json["window"];
  EXPECT_EQ(window["type"], "Window");
  EXPECT_EQ(window["text"], "Mechanical connection");
  const Json& tab = window["children"][0];
  EXPECT_EQ(tab["type"], "TabPage");
  EXPECT_EQ(tab["text"], "Annotations");
  const Json& list = tab["children"][0]["children"][0];
  ASSERT_EQ(list["type"], "MultiList");
  EXPECT_EQ(list["lineCount"], 22);
  EXPECT_EQ(list["columns"], Json::parse(R"([{"title":" ","width":null,"visibility":4},
      {"title":"Type","width":3,"visibility":1},{"title":"Name","width":9,"visibility":1},
      {"title":"Link","width":9,"visibility":1}])"));
  EXPECT_EQ(list["visibleColumnCount"], 3);
  EXPECT_EQ(list["visibleLineCount"], 6);
  EXPECT_EQ(list["children"][0]["type"], "ContextualMenu");
  EXPECT_EQ(list["children"][0]["open"], false);

  Answer selected = Gesture("select 0 13 14 15");
  ASSERT_EQ(selected.status, 200) << selected.body;
  EXPECT_EQ(selected.json["revision"], 1);
  const Json& after = selected.json["window"]["children"][0]["children"][0]["children"][0];
  EXPECT_EQ(after["selection"], Json::parse("[[0,0],[13,15]]"));
  EXPECT_EQ(after["selectedCount"], 4);
  // The paths the model shows, and the ids they end in.
  const Json& highlighted = selected.json["highlighted"];
  EXPECT_EQ(highlighted["count"], highlighted["paths"].size());
  std::vector<std::string> targets;
  for (const Json& path : highlighted["paths"]) {
    const std::string text = path;
    const std::string target = text.substr(text.rfind('/') + 1);
    if (std::find(targets.begin(), targets.end(), target) == targets.end()) targets.push_back(target);
  }
  EXPECT_EQ(highlighted["targets"], Json(targets));
  EXPECT_NE(std::find(targets.begin(), targets.end(), "g-journal"), targets.end());
  EXPECT_NE(std::find(targets.begin(), targets.end(), "datum-A"), targets.end());

  const Answer menu = Gesture("menu 15");
  const Json& open = menu.json["window"]["children"][0]["children"][0]["children"][0]["children"][0];
  EXPECT_EQ(open["open"], true);
  EXPECT_EQ(open["line"], 15);
  ASSERT_EQ(open["children"].size(), 1u);
  EXPECT_EQ(open["children"][0]["name"], "TPSMCXEditionRemove");
  EXPECT_EQ(open["children"][0]["text"], "Remove");
  EXPECT_EQ(Get("/api/state").body, menu.body);
}

// The lines the page fetches are the lines of the transcript, cell by cell.
TEST_F(ServerTest, LinesAreTheCellsTheTranscriptShows) {
  StartServer();
  const std::string golden = ReadText(apptest::SourceDir() + "/tests/app/golden/listing.txt");
  std::vector<std::string> dumped;
  std::istringstream lines(golden);
  for (std::string line; std::getline(lines, line);)
    if (line.find(" line ") != std::string::npos && line.find(": \"") != std::string::npos)
      dumped.push_back(line.substr(line.find("line ")));
  ASSERT_EQ(dumped.size(), 22u);
  // In two pieces, as a scrolling page asks for them.
  std::vector<std::string> served;
  for (const auto& [from, count] : std::vector<std::pair<int, int>>{{0, 9}, {9, 100}}) {
    const Answer answer = Get("/api/lines?from=" + std::to_string(from) + "&count=" + std::to_string(count));
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.json["from"], from);
    EXPECT_EQ(answer.json["lineCount"], 22);
    for (const Json& line : answer.json["lines"]) {
      std::string text = "line " + std::to_string(served.size()) + ":";
      for (std::size_t column = 0; column < line["cells"].size(); ++column) {
        const Json& cell = line["cells"][column];
        text += (column ? " | " : " ") + qelhost::QuoteText(cell["text"].get<std::string>());
        if (!cell["icon"].get<std::string>().empty()) text += " [" + cell["icon"].get<std::string>() + "]";
      }
      served.push_back(text);
    }
  }
  EXPECT_EQ(served, dumped);
}

TEST_F(ServerTest, TheLinesRevisionMovesWithTheLinesOnly) {
  StartServer();
  auto revision = [&] { return Get("/api/lines?count=0").json["linesRevision"].get<int>(); };
  const int opened = revision();
  Gesture("select 4");
  Gesture("menu 4");
  EXPECT_EQ(revision(), opened);
  ASSERT_EQ(Gesture("click TPSMCXEditionRemove").status, 200);
  const int removed = revision();
  EXPECT_GT(removed, opened);
  const Answer lines = Get("/api/lines?from=4&count=1");
  EXPECT_EQ(lines.json["lineCount"], 19);
  EXPECT_EQ(lines.json["lines"][0]["cells"][2]["text"], "Position Ø0.02 |A|B|");
  Gesture("select 4");
  Gesture("activate 2");
  EXPECT_EQ(revision(), removed);
  Gesture("edit Flatness 0.004");
  EXPECT_GT(revision(), removed);
}

TEST_F(ServerTest, TheSceneListsThePartsAndTheGeometry) {
  StartServer();
  const Answer scene = Get("/api/scene");
  ASSERT_EQ(scene.status, 200);
  EXPECT_EQ(scene.json["mesh"], nullptr);
  EXPECT_EQ(scene.json["parts"], Json::parse(R"([{"id":"HousingBody","path":["BearingAssembly","Housing"]},
      {"id":"ShaftBody","path":["BearingAssembly","Shaft"]}])"));
  const Json original = Json::parse(ReadText(apptest::ExamplePath()));
  ASSERT_EQ(scene.json["geometry"].size(), original["geometry"].size());
  EXPECT_EQ(
      scene.json["geometry"][0],
      Json::parse(R"({"id":"g-bore","kinds":["Cylinder"],"alias":"Bearing bore","part":"HousingBody"})"));
  EXPECT_EQ(Get("/api/mesh").status, 404);
}

TEST_F(ServerTest, TheMeshIsTheDocumentsDisplayFile) {
  Json json = Json::parse(ReadText(apptest::ExamplePath()));
  json["display"] = {{"mesh", "model.glb"}};
  WriteText(Path("meshed.json"), qelapp::Serialize(json));
  const std::string mesh("glTF\x02\0\0\0 binary", 16);
  WriteText(Path("model.glb"), mesh);
  StartServer({}, {}, Path("meshed.json"));
  EXPECT_EQ(Get("/api/scene").json["mesh"], "/api/mesh");
  const httplib::Result result = client->Get("/api/mesh", Token());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, mesh);
  EXPECT_EQ(result->get_header_value("Content-Type"), "model/gltf-binary");
}

// ---- Gestures do what the journal does -------------------------------------------------------------------

// A browser session recorded with --record replays to the same document.
TEST_F(ServerTest, GesturesOverHTTPSaveWhatTheirJournalSaves) {
  qelapp::SessionOptions session;
  session.outPath = Path("served.json");
  StartServer(session);
  for (const char* line :
       {"select 13", "activate 2", "edit Ø12 H7 ⌀ ±0.05", "select", "menu 2", "click Remove", "menu 17"}) {
    const Answer answer = Gesture(line);
    EXPECT_EQ(answer.status, 200) << line << ": " << answer.body;
  }
  EXPECT_EQ(Gesture("click TPSMCXEditionRemove").status, 200);
  const Answer ok = Gesture("ok");
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.json["window"], nullptr);
  EXPECT_EQ(ok.json["ended"]["by"], "OK");
  EXPECT_EQ(ok.json["ended"]["saved"], Path("served.json"));
  const std::string saved = ReadText(Path("served.json"));
  EXPECT_EQ(ok.json["ended"]["bytes"], saved.size());
  EXPECT_EQ(ok.json["messages"],
            Json::array({"the command took OK", "the command ended with OK",
                         "saved " + Path("served.json") + " (" + std::to_string(saved.size()) + " bytes)"}));
  // The server ends by itself once the page has the answer.
  EXPECT_EQ(Finished(), 0);
  EXPECT_EQ(record.str(),
            "select 13\nactivate 2\nedit Ø12 H7 ⌀ ±0.05\nselect\nmenu 2\nclick Remove\nmenu 17\n"
            "click TPSMCXEditionRemove\nok\n");
  WriteText(Path("recorded.journal"), record.str());
  const apptest::RunResult replay = Qel("replay doc.json recorded.journal --out replayed.json");
  ASSERT_EQ(replay.code, 0) << replay.err;
  EXPECT_EQ(ReadText(Path("replayed.json")), saved);
  EXPECT_NE(saved.find("\"name\": \"Ø12 H7 ⌀ ±0.05\""), std::string::npos);
  EXPECT_EQ(ReadText(Path("doc.json")), ReadText(apptest::ExamplePath()));
}

}  // namespace
