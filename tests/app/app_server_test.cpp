// `qelhost serve`: the page's server, driven with an HTTP client on the loopback against a server on a free
// port: what it answers, what it refuses, and that gestures over HTTP do what the same journal does.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

#include "app_test_support.h"
#include "command/Commands.h"
#include "document/Document.h"
#include "serve/Server.h"
#include "session/PageState.h"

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

  // Starts `qelhost ARGS` in the scratch folder after the shell's `prefix`, its output in out.txt and
  // err.txt; gives its URL once it has printed it ("" if it never does).
  std::string Launch(const std::string& args, const std::string& prefix, pid_t& pid) {
    const std::string command = "cd " + apptest::ShellQuote(dir) + " && " + prefix + " exec " +
                                apptest::ShellQuote(apptest::Qelhost()) + " " + args + " >out.txt 2>err.txt";
    pid = ::fork();
    if (pid < 0) return "";
    if (pid == 0) {
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 1000; ++i) {
      const std::string out = ReadText(Path("out.txt"));
      const std::size_t at = out.find(" at http://");
      if (at != std::string::npos && out.find('\n', at) != std::string::npos)
        return out.substr(at + 4, out.find('\n', at) - at - 4);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
  }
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

// What a click in 3D selects: the lines holding a geometry object, as ranges, for the state they were
// asked in; a geometry line of /api/lines names its geometry.
TEST_F(ServerTest, TheLinesHoldingAGeometryFollowTheList) {
  StartServer();
  Answer face = Get("/api/geometry-lines?id=g-face");
  ASSERT_EQ(face.status, 200) << face.body;
  EXPECT_EQ(face.json, Json::parse(R"({"geometry":"g-face","revision":0,"linesRevision":0,
      "annotationLines":[[2,2],[4,4],[11,11]],"geometryLines":[[3,3],[6,6],[12,12]]})"));
  EXPECT_EQ(Get("/api/lines?from=3&count=2").json["lines"][0]["geometry"], Json::parse(R"(["g-face"])"));
  EXPECT_FALSE(Get("/api/lines?from=2&count=1").json["lines"][0].contains("geometry"));
  // Datum B's group goes: every line below moves up two.
  ASSERT_EQ(Gesture("menu 2").status, 200);
  ASSERT_EQ(Gesture("click TPSMCXEditionRemove").status, 200);
  face = Get("/api/geometry-lines?id=g-face");
  EXPECT_EQ(face.json["revision"], 2);
  EXPECT_EQ(face.json["annotationLines"], Json::parse("[[2,2],[9,9]]"));
  EXPECT_EQ(face.json["geometryLines"], Json::parse("[[4,4],[10,10]]"));
  EXPECT_EQ(Get("/api/lines?from=10&count=1").json["lines"][0]["geometry"], Json::parse(R"(["g-face"])"));
  // Selecting what it answered lights the geometry asked about.
  const Answer selected = Gesture("select 2 9");
  ASSERT_EQ(selected.status, 200);
  const Json& targets = selected.json["highlighted"]["targets"];
  EXPECT_NE(std::find(targets.begin(), targets.end(), "g-face"), targets.end()) << targets;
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

// ---- Refusals -------------------------------------------------------------------------------------------

struct Refusal {
  const char* name;
  const char* method;  // "GET" or "POST"
  std::string path;
  // Headers beyond Host; "TOKEN" in a value stands for the server's token, "PORT" for its port.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int status;
  std::string error;  // a part of the error message
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
  *out << refusal.name;
}

class RefusalTest : public ServerTest, public ::testing::WithParamInterface<Refusal> {};

std::string Substitute(std::string text, const std::string& token, int port) {
  for (std::size_t at; (at = text.find("TOKEN")) != std::string::npos;) text.replace(at, 5, token);
  for (std::size_t at; (at = text.find("PORT")) != std::string::npos;)
    text.replace(at, 4, std::to_string(port));
  return text;
}

// A refused request is answered 4xx with {"error": ...} and changes nothing: not the page, not the journal.
TEST_P(RefusalTest, IsAnsweredWithAClearErrorAndChangesNothing) {
  const Refusal& refusal = GetParam();
  StartServer();
  ASSERT_EQ(Gesture("select 4").status, 200);
  const std::string before = Get("/api/state").body;
  const std::string recorded = record.str();
  std::string token = server->Token();
  const std::string name = refusal.name;
  if (name == "TokenWithItsLastDigitChanged") token.back() = token.back() == '0' ? '1' : '0';
  if (name == "TokenCutShort") token.pop_back();
  httplib::Headers headers;
  for (const auto& [header, value] : refusal.headers)
    headers.emplace(header, Substitute(value, token, server->Port()));
  const std::string path = Substitute(refusal.path, server->Token(), server->Port());
  const httplib::Result result = std::string(refusal.method) == "GET"
                                     ? client->Get(path.c_str(), headers)
                                     : client->Post(path.c_str(), headers, refusal.body, "application/json");
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(result->status, refusal.status) << result->body;
  const Json answer = Json::parse(result->body, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << result->body;
  EXPECT_NE(answer.value("error", std::string()).find(refusal.error), std::string::npos) << result->body;
  // A fresh connection: a refusal may close the one it came on.
  client = std::make_unique<httplib::Client>("127.0.0.1", server->Port());
  EXPECT_EQ(Get("/api/state").body, before);
  EXPECT_EQ(record.str(), recorded);
}

const std::string kGoodToken = "X-QEL-Token";

INSTANTIATE_TEST_SUITE_P(
    Requests, RefusalTest,
    ::testing::Values(
        Refusal{"NoToken", "GET", "/api/state", {}, "", 401, "the token is missing"},
        Refusal{"NoTokenOnThePage", "GET", "/", {}, "", 401, "the token is missing"},
        Refusal{"TokenInTheQueryOfTheAPI", "GET", "/api/state?token=TOKEN", {}, "", 401, "token is missing"},
        Refusal{"WrongToken",
                "GET",
                "/api/state",
                {{kGoodToken, "0123456789abcdef0123456789abcdef"}},
                "",
                403,
                "wrong token"},
        Refusal{"TokenWithItsLastDigitChanged",
                "GET",
                "/api/state",
                {{kGoodToken, "TOKEN"}},
                "",
                403,
                "wrong token"},
        Refusal{"TokenCutShort", "GET", "/api/lines", {{kGoodToken, "TOKEN"}}, "", 403, "wrong token"},
        Refusal{"TokenTooLong",
                "POST",
                "/api/gesture",
                {{kGoodToken, "TOKEN0"}},
                R"({"gesture": "select"})",
                403,
                "wrong token"},
        Refusal{"WrongTokenOnThePage",
                "GET",
                "/?token=0123456789abcdef0123456789abcdef",
                {},
                "",
                403,
                "wrong token"},
        Refusal{"RebindingHost",
                "GET",
                "/api/state",
                {{kGoodToken, "TOKEN"}, {"Host", "attacker.example:PORT"}},
                "",
                403,
                "the Host header must be 127.0.0.1:"},
        Refusal{
            "HostOnAnotherPort", "GET", "/?token=TOKEN", {{"Host", "127.0.0.1:1"}}, "", 403, "Host header"},
        Refusal{"HostWithoutPort",
                "GET",
                "/api/state",
                {{kGoodToken, "TOKEN"}, {"Host", "localhost"}},
                "",
                403,
                "Host header"},
        Refusal{"CrossSiteOrigin",
                "POST",
                "/api/gesture",
                {{kGoodToken, "TOKEN"}, {"Origin", "http://attacker.example"}},
                R"({"gesture": "select"})",
                403,
                "another origin"},
        Refusal{"OriginOfAnotherPort",
                "GET",
                "/api/state",
                {{kGoodToken, "TOKEN"}, {"Origin", "http://127.0.0.1:1"}},
                "",
                403,
                "another origin"},
        Refusal{"OriginNull",
                "GET",
                "/api/state",
                {{kGoodToken, "TOKEN"}, {"Origin", "null"}},
                "",
                403,
                "another origin"},
        Refusal{"OriginOverHttps",
                "GET",
                "/api/state",
                {{kGoodToken, "TOKEN"}, {"Origin", "https://127.0.0.1:PORT"}},
                "",
                403,
                "another origin"},
        Refusal{"BodyOverTheCap",
                "POST",
                "/api/gesture",
                {{kGoodToken, "TOKEN"}},
                "{\"gesture\": \"edit " + std::string(70000, 'x') + "\"}",
                413,
                "larger than 65536 bytes"},
        Refusal{"BodyNoJSON", "POST", "/api/gesture", {{kGoodToken, "TOKEN"}}, "select 4", 400, "no JSON"},
        Refusal{"BodyWithoutGesture",
                "POST",
                "/api/gesture",
                {{kGoodToken, "TOKEN"}},
                R"({"line": "select"})",
                400,
                "{\"gesture\":"},
        Refusal{"GestureNoString",
                "POST",
                "/api/gesture",
                {{kGoodToken, "TOKEN"}},
                R"({"gesture": 4})",
                400,
                "{\"gesture\":"},
        Refusal{"TwoGestures",
                "POST",
                "/api/gesture",
                {{kGoodToken, "TOKEN"}},
                R"({"gesture": "select\nok"})",
                400,
                "one line"},
        Refusal{"NulInAText",
                "POST",
                "/api/gesture",
                {{kGoodToken, "TOKEN"}},
                R"({"gesture": "edit a\u0000b"})",
                400,
                "the line holds a NUL character at column 7"},
        Refusal{"TextNotUtf8",
                "POST",
                "/api/gesture",
                {{kGoodToken, "TOKEN"}},
                "{\"gesture\": \"edit caf\xE9\"}",
                400,
                "no JSON"},
        // The command line says where the document goes; the page cannot write other files.
        Refusal{"SaveFromThePage",
                "POST",
                "/api/gesture",
                {{kGoodToken, "TOKEN"}},
                R"({"gesture": "save /tmp/elsewhere.json"})",
                403,
                "cannot choose where the document is saved"},
        Refusal{"UnknownGesture",
                "POST",
                "/api/gesture",
                {{kGoodToken, "TOKEN"}},
                R"({"gesture": "bogus 1"})",
                400,
                "unknown gesture \"bogus\""},
        Refusal{"OnlyAComment",
                "POST",
                "/api/gesture",
                {{kGoodToken, "TOKEN"}},
                R"({"gesture": "# ok"})",
                400,
                "no gesture"},
        Refusal{"BadArguments",
                "POST",
                "/api/gesture",
                {{kGoodToken, "TOKEN"}},
                R"({"gesture": "menu one"})",
                400,
                "expected a line number"},
        Refusal{"LineNotThere",
                "POST",
                "/api/gesture",
                {{kGoodToken, "TOKEN"}},
                R"({"gesture": "select 1 22"})",
                409,
                "no line 22 in the list (22 lines)"},
        Refusal{"NoMenuOpen",
                "POST",
                "/api/gesture",
                {{kGoodToken, "TOKEN"}},
                R"({"gesture": "click TPSMCXEditionRemove"})",
                409,
                "no contextual menu is open"},
        Refusal{"OtherEnvironment",
                "POST",
                "/api/gesture",
                {{kGoodToken, "TOKEN"}},
                R"({"gesture": "env LD_PRELOAD=/tmp/x.so"})",
                403,
                "only TPSMCXEditionPanelGenerate"},
        Refusal{"TooManyLines",
                "GET",
                "/api/lines?from=0&count=5001",
                {{kGoodToken, "TOKEN"}},
                "",
                400,
                "count must be a number from 0 to 5000"},
        Refusal{"LinesFromNoNumber",
                "GET",
                "/api/lines?from=-1",
                {{kGoodToken, "TOKEN"}},
                "",
                400,
                "from must be a number"},
        Refusal{"GeometryLinesWithoutToken",
                "GET",
                "/api/geometry-lines?id=g-face",
                {},
                "",
                401,
                "the token is missing"},
        Refusal{"GeometryLinesFromAnotherOrigin",
                "GET",
                "/api/geometry-lines?id=g-face",
                {{kGoodToken, "TOKEN"}, {"Origin", "http://attacker.example"}},
                "",
                403,
                "another origin"},
        Refusal{"GeometryLinesWithoutId",
                "GET",
                "/api/geometry-lines",
                {{kGoodToken, "TOKEN"}},
                "",
                400,
                "id must name one geometry object"},
        Refusal{"GeometryLinesOfTwoIds",
                "GET",
                "/api/geometry-lines?id=g-face&id=g-bore",
                {{kGoodToken, "TOKEN"}},
                "",
                400,
                "id must name one geometry object"},
        Refusal{"GeometryLinesOfALongId",
                "GET",
                "/api/geometry-lines?id=" + std::string(1001, 'g'),
                {{kGoodToken, "TOKEN"}},
                "",
                400,
                "at most 1000 bytes"},
        Refusal{"GeometryLinesOfNoGeometry",
                "GET",
                "/api/geometry-lines?id=g-nowhere",
                {{kGoodToken, "TOKEN"}},
                "",
                404,
                "no geometry \"g-nowhere\" in the document"},
        Refusal{"AssetOutsideThePage",
                "GET",
                "/assets/../doc.json?token=TOKEN",
                {},
                "",
                400,
                "no such asset name"},
        Refusal{"HiddenAsset", "GET", "/assets/.config?token=TOKEN", {}, "", 400, "no such asset name"},
        Refusal{"MissingAsset", "GET", "/assets/app.js?token=TOKEN", {}, "", 404, "no asset app.js"},
        Refusal{
            "NoSuchResource", "GET", "/api/nothing", {{kGoodToken, "TOKEN"}}, "", 404, "no such resource"}),
    [](const ::testing::TestParamInfo<Refusal>& param) { return std::string(param.param.name); });

TEST(ServerToken, IsComparedWholeAndExactly) {
  using qelapp::PageServer;
  const std::string token = "0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(PageServer::SameToken(token, token));
  for (const std::string& other :
       {std::string("1123456789abcdef0123456789abcdef"), std::string("0123456789abcdef0123456789abcdee"),
        token.substr(0, 31), token + "0", std::string(), std::string(32, '\0')})
    EXPECT_FALSE(PageServer::SameToken(other, token)) << other;
}

// ---- The page's files
// --------------------------------------------------------------------------------------

TEST_F(ServerTest, ThePageComesFromItsFolderWithTheTokenInIt) {
  std::filesystem::create_directories(Path("web/icons"));
  WriteText(Path("web/index.html"),
            "<script src=\"/assets/app.js?token=__QEL_TOKEN__\"></script><p>__QEL_TOKEN__</p>");
  WriteText(Path("web/app.js"), "fetch('/api/state');\n");
  WriteText(Path("web/icons/position.svg"), "<svg/>");
  qelapp::ServerOptions options;
  options.webFolders = {Path("nothing-here"), Path("web")};
  StartServer({}, options);
  const std::string token = server->Token();
  httplib::Result page = client->Get(("/?token=" + token).c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, "<script src=\"/assets/app.js?token=" + token + "\"></script><p>" + token + "</p>");
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  httplib::Result script = client->Get(("/assets/app.js?token=" + token).c_str());
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 200);
  EXPECT_EQ(script->body, "fetch('/api/state');\n");
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  httplib::Result icon = client->Get("/assets/icons/position.svg", Token());
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->status, 200);
  EXPECT_EQ(icon->get_header_value("Content-Type"), "image/svg+xml");
}

TEST_F(ServerTest, WithoutThePageItSaysSo) {
  StartServer();
  httplib::Result page = client->Get(("/?token=" + server->Token()).c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("the page is not built"), std::string::npos);
}

// ---- How a served session ends -----------------------------------------------------------------------

TEST_F(ServerTest, CancelEndsTheServerAndLeavesTheDocumentByteForByte) {
  StartServer();
  const std::vector<std::string> before = Listing();
  Gesture("menu 0");
  Gesture("click TPSMCXEditionRemove");
  const Answer cancel = Gesture("cancel");
  EXPECT_EQ(cancel.json["ended"], Json::parse(R"({"by": "Cancel", "saved": null, "bytes": 0})"));
  EXPECT_EQ(Finished(), 0);
  EXPECT_EQ(ReadText(Path("doc.json")), ReadText(apptest::ExamplePath()));
  EXPECT_EQ(Listing(), before);
  EXPECT_NE(
      log.str().find("> cancel\nthe command took Cancel\nthe command ended with Cancel\nnothing saved\n"),
      std::string::npos)
      << log.str();
}

// SIGINT and SIGTERM stop the server as Stop does: an unfinished command saves nothing.
TEST_F(ServerTest, StoppedBeforeOKItSavesNothing) {
  StartServer();
  Gesture("menu 0");
  Gesture("click TPSMCXEditionRemove");
  EXPECT_EQ(StopServer(), 0);
  EXPECT_EQ(ReadText(Path("doc.json")), ReadText(apptest::ExamplePath()));
  EXPECT_TRUE(log.str().ends_with("the session ended before OK: nothing saved\n")) << log.str();
}

// A save that fails is told to the page, and the server ends with the exit code of a failed save.
TEST_F(ServerTest, AFailedSaveIsToldAndEndsTheServer) {
  qelapp::SessionOptions session;
  session.outPath = Path("missing/saved.json");
  StartServer(session);
  const Answer ok = Gesture("ok");
  EXPECT_EQ(ok.status, 500);
  EXPECT_NE(ok.json.value("error", std::string()).find("the document was not saved"), std::string::npos)
      << ok.body;
  EXPECT_EQ(Finished(), qelapp::kExitCannotWrite);
  EXPECT_EQ(Listing(), std::vector<std::string>{"doc.json"});
}

TEST_F(ServerTest, QuitEndsTheServerAndSavesNothing) {
  StartServer();
  Gesture("menu 0");
  Gesture("click TPSMCXEditionRemove");
  const Answer quit = Gesture("quit");
  ASSERT_EQ(quit.status, 200);
  EXPECT_EQ(quit.json["ended"]["by"], "quit");
  EXPECT_EQ(quit.json["ended"]["saved"], nullptr);
  EXPECT_EQ(Finished(), 0);
  EXPECT_TRUE(log.str().ends_with("> quit\nthe session ended before OK: nothing saved\n")) << log.str();
  EXPECT_EQ(ReadText(Path("doc.json")), ReadText(apptest::ExamplePath()));
}

// ---- The program ------------------------------------------------------------------------------------------

// `qelhost serve` run as a person runs it: the URL on standard output, SIGTERM to end it, nothing left.
TEST_F(ServerTest, TheProgramPrintsItsURLAndEndsOnSIGTERM) {
  CopyExample();
  pid_t pid = -1;
  const std::string url = Launch("serve doc.json --record s.journal", "", pid);
  ASSERT_GT(pid, 0);
  ASSERT_FALSE(url.empty()) << ReadText(Path("err.txt"));
  EXPECT_TRUE(ReadText(Path("out.txt")).ends_with("serving doc.json at " + url + "\n"));
  const std::size_t colon = url.find(':', 7);
  const int port = std::stoi(url.substr(colon + 1));
  const std::string token = url.substr(url.find("token=") + 6);
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  httplib::Client program("127.0.0.1", port);
  httplib::Result selected = program.Post("/api/gesture", {{"X-QEL-Token", token}},
                                          R"({"gesture": "select 4"})", "application/json");
  ASSERT_TRUE(selected);
  EXPECT_EQ(selected->status, 200);
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadText(Path("err.txt"));
  EXPECT_EQ(ReadText(Path("err.txt")), "");
  EXPECT_TRUE(
      ReadText(Path("out.txt")).ends_with("> select 4\nthe session ended before OK: nothing saved\n"));
  EXPECT_EQ(ReadText(Path("s.journal")), "# qelhost journal of a session on doc.json\nselect 4\n");
  EXPECT_EQ(ReadText(Path("doc.json")), ReadText(apptest::ExamplePath()));
  EXPECT_EQ(Listing(), (std::vector<std::string>{"doc.json", "err.txt", "out.txt", "s.journal"}));
  // Nothing listens any more.
  httplib::Client after("127.0.0.1", port);
  EXPECT_FALSE(after.Get("/api/state", {{"X-QEL-Token", token}}));
}

// The page of a server whose catalogs are not found shows keys: the person is told before the URL.
TEST_F(ServerTest, AMissingCatalogIsSaidBeforeTheURL) {
  CopyExample();
  pid_t pid = -1;
  const std::string url = Launch("serve doc.json", "QEL_RESOURCE_PATH=/nonexistent", pid);
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(url.empty()) << ReadText(Path("err.txt"));
  const std::string warned = ReadText(Path("err.txt"));
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(warned,
            "qelhost: warning: not found in the resource path /nonexistent (QEL_RESOURCE_PATH): "
            "QELConnectionCommand.catalog, QELDialog.resource, QELETPSMCXEditionDlg.catalog, "
            "QELETPSMCXEditionPanel.catalog, "
            "QELETPSMCXEditionPanel.resource; the page shows keys in place of their texts\n");
  EXPECT_EQ(ReadText(Path("err.txt")), warned);
}
