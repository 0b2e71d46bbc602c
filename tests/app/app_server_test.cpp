// `qelhost serve`: the page's server, driven with an HTTP client on the loopback against a server on a free
// port: what it answers, what it refuses, and that gestures over HTTP do what the same journal does.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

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
#include "http_answer.h"
#include "serve/Server.h"
#include "session/PageState.h"

namespace {

using apptest::ReadText;
using apptest::WriteText;
using qelapp::Json;

class ServerTest : public apptest::ScratchTest {
 protected:
  void SetUp() override {
    // The base sets up first, then the variable is cleared, so a value inherited from the shell
    // that runs the tests cannot change what the served session does.
    ScratchTest::SetUp();
    ::unsetenv(qelapp::kGenerateVariable);
  }
  void TearDown() override {
    // The server goes first: its thread still uses the fixture's streams and the session's files,
    // so it must have ended before the base tears down. After a test that called Finished this
    // does nothing.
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
    options.endLinger = linger;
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
    // Stays -1 when there is no server to stop, so a test that expects 0 also proves that one was
    // running.
    int code = -1;
    if (server) {
      // Stop makes Run return, and get() waits for that. Only then may the server be destroyed,
      // since the thread works on it until Run is over.
      server->Stop();
      code = finished.get();
      client.reset();
      server.reset();
    }
    return code;
  }

  // Waits for the server to end by itself.
  int Finished() {
    // Nobody calls Stop here: the test proves that the session's end alone makes Run return,
    // within ten seconds.
    EXPECT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // A future gives its value once. Resetting the server below makes the StopServer of TearDown
    // skip its own get().
    const int code = finished.get();
    client.reset();
    server.reset();
    return code;
  }

  // The token is asked of the running server each time, so this needs StartServer before it and
  // must not be called after Finished or StopServer.
  httplib::Headers Token() const { return {{"X-QEL-Token", server->Token()}}; }

  using Answer = apptest::Answer;
  static Answer Read(const httplib::Result& result) { return apptest::ReadAnswer(result); }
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
  Answer Gesture(const std::string& line) { return Post(Json{{"gesture", line}}.dump()); }
  // As the page sends it: with the revision of the state it shows.
  Answer Gesture(const std::string& line, std::uint64_t revision) {
    return Post(Json{{"gesture", line}, {"revision", revision}}.dump());
  }
  Answer Post(const std::string& body) {
    return Read(client->Post("/api/gesture", Token(), body, "application/json"));
  }

  std::chrono::milliseconds linger{100};  // ServerOptions::endLinger
  // The streams are declared before the server and so are destroyed after it, which matters
  // because it holds on to them.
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
  // The revision starts at 0 and the one gesture below takes it to 1.
  EXPECT_EQ(opened.json["revision"], 0);
  EXPECT_EQ(opened.json["ended"], nullptr);
  EXPECT_EQ(opened.json["messages"][0],
            "opened " + Path("doc.json") + ", connection \"Shaft in housing\" (11 annotations)");
  // The references walk down by position: window, tab page, its first child, and that one's first
  // child, the list. The type checks on the way catch a changed layout before the list's own
  // values are compared.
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
  // Of the four columns the three with visibility 1 are counted; the first one, with a blank title
  // and visibility 4, is not.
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
  // The expected targets are rebuilt from the paths: the part after the last slash, each name
  // once, in the order first met. The order counts, because JSON arrays are compared element by
  // element.
  std::vector<std::string> targets;
  for (const Json& path : highlighted["paths"]) {
    const std::string text = path;
    // For a path without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is
    // taken as the target.
    const std::string target = text.substr(text.rfind('/') + 1);
    if (std::find(targets.begin(), targets.end(), target) == targets.end()) targets.push_back(target);
  }
  EXPECT_EQ(highlighted["targets"], Json(targets));
  // Both kinds of target must be there: a piece of geometry and an annotation.
  EXPECT_NE(std::find(targets.begin(), targets.end(), "g-journal"), targets.end());
  EXPECT_NE(std::find(targets.begin(), targets.end(), "datum-A"), targets.end());

  const Answer menu = Gesture("menu 15");
  const Json& open = menu.json["window"]["children"][0]["children"][0]["children"][0]["children"][0];
  EXPECT_EQ(open["open"], true);
  EXPECT_EQ(open["line"], 15);
  ASSERT_EQ(open["children"].size(), 1u);
  EXPECT_EQ(open["children"][0]["name"], "TPSMCXEditionRemove");
  EXPECT_EQ(open["children"][0]["text"], "Remove");
  // Byte for byte the same: the answer to a gesture is the whole state, and reading the state
  // afterwards changes nothing in it, not even the revision.
  EXPECT_EQ(Get("/api/state").body, menu.body);
}

// The lines the page fetches are the lines of the transcript, cell by cell.
TEST_F(ServerTest, LinesAreTheCellsTheTranscriptShows) {
  StartServer();
  // The expected lines come from the golden transcript, so the page and the command line are held
  // to the same texts.
  const std::string golden = ReadText(apptest::SourceDir() + "/tests/app/golden/listing.txt");
  std::vector<std::string> dumped;
  std::istringstream lines(golden);
  for (std::string line; std::getline(lines, line);)
    if (line.find(" line ") != std::string::npos && line.find(": \"") != std::string::npos)
      dumped.push_back(line.substr(line.find("line ")));
  // Guards the filter above: if the transcript's format changed and nothing matched, an empty list
  // could otherwise hide the reason for the failure.
  ASSERT_EQ(dumped.size(), 22u);
  // In two pieces, as a scrolling page asks for them.
  std::vector<std::string> served;
  // The second piece asks for 100 lines where 13 are left (9 + 13 = 22), so a count beyond the end
  // must give what there is and no error.
  for (const auto& [from, count] : std::vector<std::pair<int, int>>{{0, 9}, {9, 100}}) {
    const Answer answer = Get("/api/lines?from=" + std::to_string(from) + "&count=" + std::to_string(count));
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(answer.json["from"], from);
    // The line count is that of the whole list, not of the piece, which a scrolling page needs to
    // size itself.
    EXPECT_EQ(answer.json["lineCount"], 22);
    for (const Json& line : answer.json["lines"]) {
      // The number is the count of lines gathered so far, across both pieces, so a line left out
      // or sent twice at the seam would break the comparison.
      std::string text = "line " + std::to_string(served.size()) + ":";
      for (std::size_t column = 0; column < line["cells"].size(); ++column) {
        const Json& cell = line["cells"][column];
        // Rebuilds the transcript's form: a space before the first cell, a bar before the others,
        // the text quoted, and the icon in brackets only when the cell has one.
        text += (column ? " | " : " ") + qelhost::QuoteText(cell["text"].get<std::string>());
        if (!cell["icon"].get<std::string>().empty()) text += " [" + cell["icon"].get<std::string>() + "]";
      }
      served.push_back(text);
    }
  }
  EXPECT_EQ(served, dumped);
}

// The page can keep the lines it has fetched as long as this number stands still, so it must move
// when a text or the number of lines changes and stay when only the selection or a menu does.
TEST_F(ServerTest, TheLinesRevisionMovesWithTheLinesOnly) {
  StartServer();
  // A count of 0 is accepted and gives the revision without sending lines.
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
  // Selecting and activating leave the texts as they were; the edit after them changes one, and
  // only then does the number grow again.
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
  // A document without a display mesh says null in the scene, and the mesh's own address then
  // answers 404, so the page can tell beforehand that there is nothing to fetch.
  EXPECT_EQ(scene.json["mesh"], nullptr);
  EXPECT_EQ(scene.json["parts"], Json::parse(R"([{"id":"HousingBody","path":["BearingAssembly","Housing"]},
      {"id":"ShaftBody","path":["BearingAssembly","Shaft"]}])"));
  // The size is taken from the example itself, so adding geometry to it does not break the test;
  // the first entry is then compared in full.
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
  // The length is given because the text holds NUL bytes, at which a plain C string would end. It
  // counts the 15 characters and the literal's closing NUL, 16 in all, so a body cut at a NUL
  // would not match.
  const std::string mesh("glTF\x02\0\0\0 binary", 16);
  WriteText(Path("model.glb"), mesh);
  // The mesh is named without a folder, and the file lies beside the document in the scratch
  // folder.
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
            "# qelhost journal of a session on " + Path("doc.json") +
                "\n# connection: \"Shaft in housing\"\n# generate: off\n"
                "select 13\nactivate 2\nedit Ø12 H7 ⌀ ±0.05\nselect\nmenu 2\nclick Remove\nmenu 17\n"
                "click TPSMCXEditionRemove\nok\n");
  WriteText(Path("recorded.journal"), record.str());
  const apptest::RunResult replay = Qel("replay doc.json recorded.journal --out replayed.json");
  ASSERT_EQ(replay.code, 0) << replay.err;
  EXPECT_EQ(ReadText(Path("replayed.json")), saved);
  EXPECT_NE(saved.find("\"name\": \"Ø12 H7 ⌀ ±0.05\""), std::string::npos);
  EXPECT_EQ(ReadText(Path("doc.json")), ReadText(apptest::ExamplePath()));
}

// ---- Pages that saw another state, tabs that poll -------------------------------------------------------

// Two tabs on one session: the first removes datum B (lines 2-3); the second, still showing the list
// before, opens the menu on line 17 and takes Remove. Its gestures name lines that moved: refused, so that
// OK removes what the first tab removed and nothing else.
TEST_F(ServerTest, AGestureFromAPageThatDidNotSeeTheLastChangeIsRefused) {
  qelapp::SessionOptions session;
  session.outPath = Path("served.json");
  StartServer(session);
  const std::uint64_t opened = Get("/api/state").json["revision"];
  const Answer menu = Gesture("menu 2", opened);
  ASSERT_EQ(menu.status, 200) << menu.body;
  const Answer removed = Gesture("click TPSMCXEditionRemove", menu.json["revision"]);
  ASSERT_EQ(removed.status, 200) << removed.body;
  const std::uint64_t now = removed.json["revision"];
  ASSERT_EQ(now, opened + 2);
  const std::string before = Get("/api/state").body;
  const std::string recorded = record.str();
  for (const std::uint64_t stale : {opened, opened + 1, now + 1}) {
    SCOPED_TRACE(stale);
    const Answer refused = Gesture("menu 17", stale);
    EXPECT_EQ(refused.status, 409) << refused.body;
    EXPECT_EQ(refused.json.value("error", std::string()),
              "refused: the page shows revision " + std::to_string(stale) +
                  " but the session is at revision " + std::to_string(now) +
                  " (changed in another tab or by another program); nothing was done");
    client = std::make_unique<httplib::Client>("127.0.0.1", server->Port());
    EXPECT_EQ(Get("/api/state").body, before);
    EXPECT_EQ(record.str(), recorded);
  }
  // Once it has the state, the page acts on it; a gesture without a revision (a script) is taken as it is.
  EXPECT_EQ(Gesture("select 4", now).status, 200);
  EXPECT_EQ(Gesture("select").status, 200);
  ASSERT_EQ(Gesture("ok").status, 200);
  EXPECT_EQ(Finished(), 0);
  WriteText(Path("first-tab.journal"), "menu 2\nclick TPSMCXEditionRemove\nok\n");
  ASSERT_EQ(Qel("replay doc.json first-tab.journal --out replayed.json").code, 0);
  EXPECT_EQ(ReadText(Path("served.json")), ReadText(Path("replayed.json")));
}

TEST_F(ServerTest, ARevisionIsAWholeNumberBesideTheGesture) {
  StartServer();
  const std::string before = Get("/api/state").body;
  for (const char* body :
       {R"({"gesture": "select 4", "revision": -1})", R"({"gesture": "select 4", "revision": 0.5})",
        R"({"gesture": "select 4", "revision": "0"})", R"({"gesture": "select 4", "revision": null})",
        R"({"gesture": "select 4", "revision": [0]})", R"({"gesture": "select 4", "page": 0})",
        R"({"gesture": "select 4", "revision": 0, "page": 0})", R"({"revision": 0})"}) {
    SCOPED_TRACE(body);
    const Answer answer = Post(body);
    EXPECT_EQ(answer.status, 400) << answer.body;
    EXPECT_TRUE(answer.json.contains("error")) << answer.body;
    client = std::make_unique<httplib::Client>("127.0.0.1", server->Port());
  }
  EXPECT_EQ(Get("/api/state").body, before);
  EXPECT_EQ(Post(R"({"revision": 0, "gesture": "select 4"})").status, 200);
}

// A tab asks for the state with the tag of the one it has: 304 and no body until something changed, by a
// gesture of any kind (one that leaves the revision, as env, included).
TEST_F(ServerTest, PollingTheStateIsCheapWhileNothingChanges) {
  StartServer();
  const httplib::Result first = client->Get("/api/state", Token());
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200);
  const std::string tag = first->get_header_value("ETag");
  ASSERT_FALSE(tag.empty());
  const auto poll = [&](const std::string& known) {
    httplib::Headers headers = Token();
    headers.emplace("If-None-Match", known);
    return client->Get("/api/state", headers);
  };
  for (int i = 0; i < 3; ++i) {
    const httplib::Result same = poll(tag);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->status, 304);
    EXPECT_EQ(same->body, "");
    EXPECT_EQ(same->get_header_value("ETag"), tag);
  }
  // Another client's gesture: its answer carries the new tag, and the poll with the old one gets the state.
  const httplib::Result selected =
      client->Post("/api/gesture", Token(), R"({"gesture": "select 4"})", "application/json");
  ASSERT_TRUE(selected);
  const std::string afterSelect = selected->get_header_value("ETag");
  EXPECT_NE(afterSelect, tag);
  const httplib::Result changed = poll(tag);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->status, 200);
  EXPECT_EQ(changed->body, selected->body);
  EXPECT_EQ(changed->get_header_value("ETag"), afterSelect);
  EXPECT_EQ(poll(afterSelect)->status, 304);
  // Generate turned on moves no revision, yet the menu the state offers changed.
  ASSERT_EQ(Gesture("env TPSMCXEditionPanelGenerate=1").status, 200);
  const httplib::Result generate = poll(afterSelect);
  ASSERT_TRUE(generate);
  EXPECT_EQ(generate->status, 200);
  EXPECT_EQ(Json::parse(generate->body)["generate"], true);
  // A refused gesture changes nothing.
  const std::string now = generate->get_header_value("ETag");
  EXPECT_EQ(Gesture("menu 40").status, 409);
  EXPECT_EQ(poll(now)->status, 304);
}

// What the session finds without a gesture (another program wrote the file OK saves over) shows in the
// state's alerts: the tag moves with them, so that a polling tab learns of it.
TEST_F(ServerTest, TheTagMovesWithTheAlerts) {
  qelapp::SessionOptions session;
  session.outPath = Path("served.json");
  StartServer(session);
  const std::string tag = client->Get("/api/state", Token())->get_header_value("ETag");
  httplib::Headers headers = Token();
  headers.emplace("If-None-Match", tag);
  EXPECT_EQ(client->Get("/api/state", headers)->status, 304);
  WriteText(Path("served.json"), "{}\n");
  const httplib::Result changed = client->Get("/api/state", headers);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->status, 200);
  const Json alerts = Json::parse(changed->body)["alerts"];
  ASSERT_EQ(alerts.size(), 1u) << changed->body;
  EXPECT_EQ(alerts[0]["kind"], "conflict");
  EXPECT_NE(changed->get_header_value("ETag"), tag);
}

// The tab that pressed OK reads the end in its answer; another tab polling meanwhile finds the ended
// state, not a server that is gone, before the server ends.
TEST_F(ServerTest, AnotherTabLearnsThatTheSessionEnded) {
  linger = std::chrono::milliseconds(3000);
  StartServer();
  const std::string tag = client->Get("/api/state", Token())->get_header_value("ETag");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(Gesture("cancel").status, 200);
  httplib::Client other("127.0.0.1", server->Port());
  httplib::Headers headers = Token();
  headers.emplace("If-None-Match", tag);
  const httplib::Result polled = other.Get("/api/state", headers);
  ASSERT_TRUE(polled) << httplib::to_string(polled.error());
  EXPECT_EQ(polled->status, 200);
  const Json state = Json::parse(polled->body);
  EXPECT_EQ(state["ended"]["by"], "Cancel");
  EXPECT_EQ(state["window"], nullptr);
  // A gesture of that tab is refused as on an ended command.
  const httplib::Result late =
      other.Post("/api/gesture", Token(), R"({"gesture": "select 4"})", "application/json");
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 409);
  EXPECT_EQ(Finished(), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
}

TEST_F(ServerTest, TheStateCountsTheRemovalsThatWaitForOK) {
  StartServer();
  EXPECT_EQ(Get("/api/state").json["removals"], Json::parse(R"({"count": 0, "names": []})"));
  Gesture("menu 2");
  Gesture("click TPSMCXEditionRemove");
  EXPECT_EQ(Get("/api/state").json["removals"], Json::parse(R"({"count": 1, "names": ["B"]})"));
  // Two at once: the selected line (Ø12 h6, moved up by the removal) and the menu's.
  Gesture("select 11");
  Gesture("menu 0");
  const Answer two = Gesture("click TPSMCXEditionRemove");
  EXPECT_EQ(two.json["removals"]["count"], 3);
  EXPECT_EQ(two.json["removals"]["names"], Json::parse(R"(["A", "B", "Ø12 h6"])"));
  // A geometry line's menu removes nothing.
  Gesture("select");
  Gesture("menu 1");
  EXPECT_EQ(Gesture("close-menu").json["removals"]["count"], 3);
  EXPECT_EQ(Gesture("cancel").json["removals"]["count"], 0);
  EXPECT_EQ(Get("/api/state").json["unit"], nullptr);
}

// Generate waits for a part; Cancel ends the command there as anywhere, and nothing is saved.
TEST_F(ServerTest, CancelInThePickEndsTheCommand) {
  qelapp::SessionOptions session;
  session.generate = true;
  StartServer(session);
  Gesture("select 13");
  Gesture("menu 15");
  const Answer pick = Gesture("click TPSMCXEditionGenerate");
  ASSERT_EQ(pick.status, 200) << pick.body;
  ASSERT_EQ(pick.json["state"]["awaitsPick"], true);
  const Answer cancel = Gesture("cancel", pick.json["revision"]);
  ASSERT_EQ(cancel.status, 200) << cancel.body;
  // (Before waiting for the server to end: a command that did not end keeps it serving.)
  ASSERT_EQ(cancel.json["ended"], Json::parse(R"({"by": "Cancel", "saved": null, "bytes": 0})")) << log.str();
  EXPECT_EQ(Finished(), 0);
  EXPECT_NE(
      log.str().find("> cancel\nthe command took Cancel\nthe command ended with Cancel\nnothing saved\n"),
      std::string::npos)
      << log.str();
  EXPECT_EQ(ReadText(Path("doc.json")), ReadText(apptest::ExamplePath()));
}

}  // namespace

// ---- Refusals -------------------------------------------------------------------------------------------

struct Refusal {
  // Serves as the test's name, so it may hold only letters, digits and underscores. Two of the
  // names also choose how the test alters the token, so renaming them changes what is sent.
  const char* name;
  const char* method;  // "GET" or "POST"
  std::string path;
  // Headers beyond Host; "TOKEN" in a value stands for the server's token, "PORT" for its port.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int status;
  // Only a part is matched, so the wording around it can change without touching the table.
  std::string error;  // a part of the error message
};

// GoogleTest finds this by the namespace of its argument, so it has to stand in the same one as
// Refusal. Without it a failure would print the raw bytes of the struct.
void PrintTo(const Refusal& refusal, std::ostream* out) {
  *out << refusal.name;
}

class RefusalTest : public ServerTest, public ::testing::WithParamInterface<Refusal> {};

// Each loop runs until its word is gone, so a replacement must not contain that word; a token of
// lower-case hex digits and a port number never do. "TOKEN0" becomes the token with one digit too
// many.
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
  // One accepted gesture first, so that the state and the record differ from those of a fresh
  // session and a refusal that reset them would be noticed.
  ASSERT_EQ(Gesture("select 4").status, 200);
  const std::string before = Get("/api/state").body;
  const std::string recorded = record.str();
  std::string token = server->Token();
  const std::string name = refusal.name;
  // Picks a digit that surely differs: a last "0" becomes "1", anything else becomes "0". The copy
  // is altered, not the server's own token.
  if (name == "TokenWithItsLastDigitChanged") token.back() = token.back() == '0' ? '1' : '0';
  if (name == "TokenCutShort") token.pop_back();
  httplib::Headers headers;
  for (const auto& [header, value] : refusal.headers)
    headers.emplace(header, Substitute(value, token, server->Port()));
  // The path gets the true token even in the cases that alter the one in the headers.
  const std::string path = Substitute(refusal.path, server->Token(), server->Port());
  const httplib::Result result = std::string(refusal.method) == "GET"
                                     ? client->Get(path.c_str(), headers)
                                     : client->Post(path.c_str(), headers, refusal.body, "application/json");
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(result->status, refusal.status) << result->body;
  // Parsed without exceptions, so that a refusal answered with plain text or HTML fails with its
  // body shown.
  const Json answer = Json::parse(result->body, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << result->body;
  EXPECT_NE(answer.value("error", std::string()).find(refusal.error), std::string::npos) << result->body;
  // A fresh connection: a refusal may close the one it came on.
  client = std::make_unique<httplib::Client>("127.0.0.1", server->Port());
  EXPECT_EQ(Get("/api/state").body, before);
  EXPECT_EQ(record.str(), recorded);
}

// This is the name of the header, not a token; the value beside it in each case decides whether
// the token is right.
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
        Refusal{"UnsetOtherEnvironment",
                "POST",
                "/api/gesture",
                {{kGoodToken, "TOKEN"}},
                R"({"gesture": "unenv PATH"})",
                403,
                "only TPSMCXEditionPanelGenerate"},
        // The JSON library keeps the last of two members: the body is refused rather than half taken.
        Refusal{"DuplicateGesture",
                "POST",
                "/api/gesture",
                {{kGoodToken, "TOKEN"}},
                R"({"gesture": "select 1", "gesture": "ok"})",
                400,
                "the body has the member \"gesture\" twice"},
        // Two Origin headers, the right one first: the refusal names no right one as the wrong one.
        Refusal{
            "TwoOrigins",
            "GET",
            "/api/state",
            {{kGoodToken, "TOKEN"}, {"Origin", "http://127.0.0.1:PORT"}, {"Origin", "http://evil.example"}},
            "",
            403,
            "refused: a request has one Origin header, not 2"},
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

// Needs no running server, since the comparison is a static function.
TEST(ServerToken, IsComparedWholeAndExactly) {
  using qelapp::PageServer;
  const std::string token = "0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(PageServer::SameToken(token, token));
  // The first differs in its first digit, the second in its last, and two are one digit short and
  // one too long. A comparison that stopped early or looked at the common length only would let
  // one of them pass.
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
  // The first folder does not exist, so the page has to come from the second.
  options.webFolders = {Path("nothing-here"), Path("web")};
  StartServer({}, options);
  const std::string token = server->Token();
  // A browser opening the page cannot add a header, so the token comes in the query here.
  httplib::Result page = client->Get(("/?token=" + token).c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // Both placeholders must be replaced, the one inside the script's address and the one in the
  // text, so that the page can load its assets and call the API.
  EXPECT_EQ(page->body, "<script src=\"/assets/app.js?token=" + token + "\"></script><p>" + token + "</p>");
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  httplib::Result script = client->Get(("/assets/app.js?token=" + token).c_str());
  ASSERT_TRUE(script);
  EXPECT_EQ(script->status, 200);
  EXPECT_EQ(script->body, "fetch('/api/state');\n");
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  // An asset in a subfolder, asked for with the header in place of the query: assets take the
  // token either way.
  httplib::Result icon = client->Get("/assets/icons/position.svg", Token());
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->status, 200);
  EXPECT_EQ(icon->get_header_value("Content-Type"), "image/svg+xml");
}

// The build writes each asset under its content hash beside its brotli and gzip forms: the server sends
// the form the browser takes as it is (never compressed again), and lets the browser keep a hashed name.
TEST_F(ServerTest, BuiltAssetsGoInTheirCompressedFormAndAreKept) {
  const std::string hashed = "app.0123456789abcdef.js";
  std::filesystem::create_directories(Path("web"));
  WriteText(Path("web/index.html"), "<script src=\"/assets/" + hashed + "?token=__QEL_TOKEN__\"></script>");
  WriteText(Path("web/" + hashed), "let plain = 1;\n");
  WriteText(Path("web/" + hashed + ".br"), "brotli form");
  WriteText(Path("web/" + hashed + ".gz"), "gzip form");
  WriteText(Path("web/other.js"), "let other = 1;\n");
  WriteText(Path("web/app.0123456789ABCDEF.js"), "upper case is no hash");
  qelapp::ServerOptions options;
  options.webFolders = {Path("web")};
  StartServer({}, options);
  client->set_decompress(false);
  struct Case {
    std::string name;
    std::string accept;  // Accept-Encoding; "-" for none
    std::string body, encoding, cache;
  };
  const std::string kept = "public, max-age=31536000, immutable";
  const std::vector<Case> cases = {
      {hashed, "gzip, deflate, br", "brotli form", "br", kept},
      {hashed, "br", "brotli form", "br", kept},
      {hashed, "gzip", "gzip form", "gzip", kept},
      {hashed, "br;q=0, gzip;q=0.5", "gzip form", "gzip", kept},
      {hashed, "br; q=0.0, gzip", "gzip form", "gzip", kept},
      {hashed, "br;q=0.2", "brotli form", "br", kept},
      {hashed, "*", "brotli form", "br", kept},
      {hashed, "identity", "let plain = 1;\n", "", kept},
      {hashed, "gzip;q=0, br;q=0", "let plain = 1;\n", "", kept},
      {hashed, "-", "let plain = 1;\n", "", kept},
      {"other.js", "-", "let other = 1;\n", "", "no-store"},
      {"app.0123456789ABCDEF.js", "-", "upper case is no hash", "", "no-store"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " with " + c.accept);
    httplib::Headers headers = Token();
    if (c.accept != "-") headers.emplace("Accept-Encoding", c.accept);
    const httplib::Result result = client->Get(("/assets/" + c.name).c_str(), headers);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body, c.body);
    EXPECT_EQ(result->get_header_value("Content-Encoding"), c.encoding);
    EXPECT_EQ(result->get_header_value_count("Cache-Control"), 1u);
    EXPECT_EQ(result->get_header_value("Cache-Control"), c.cache);
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(result->get_header_value("Content-Length"), std::to_string(c.body.size()));
  }
  // The page that names them is never kept: it carries the token of this run.
  httplib::Headers headers = Token();
  headers.emplace("Accept-Encoding", "br");
  const httplib::Result page = client->Get(("/?token=" + server->Token()).c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
}

// Unlike a missing asset, which is a 404, a missing page is answered 200 with a text that says
// what is wrong, since a person is reading it.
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
  // Taken while the server runs and compared once it has ended, so a leftover or temporary file
  // would show.
  const std::vector<std::string> before = Listing();
  Gesture("menu 0");
  Gesture("click TPSMCXEditionRemove");
  const Answer cancel = Gesture("cancel");
  // Cancel reports the same fields as OK, with null for the file and 0 bytes, so the page can read
  // both endings alike.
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
  // The removal was made in the dialog but never confirmed. Being stopped is no error: Run returns
  // normally and the code is 0.
  EXPECT_EQ(StopServer(), 0);
  EXPECT_EQ(ReadText(Path("doc.json")), ReadText(apptest::ExamplePath()));
  EXPECT_TRUE(log.str().ends_with("the session ended before OK: nothing saved\n")) << log.str();
}

// A save that fails on OK is told to the page, which keeps the result: OK again saves it once the cause
// is mended, and the journal has the OK that was given, once.
TEST_F(ServerTest, AFailedSaveKeepsTheResultUntilOKSavesIt) {
  qelapp::SessionOptions session;
  session.outPath = Path("missing/saved.json");
  StartServer(session);
  ASSERT_EQ(Gesture("menu 0").status, 200);
  ASSERT_EQ(Gesture("click TPSMCXEditionRemove").status, 200);
  Answer ok = Gesture("ok");
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.json["ended"], Json::parse(R"({"by": "OK", "saved": null, "bytes": 0})"));
  ASSERT_EQ(ok.json["alerts"].size(), 1u) << ok.body;
  EXPECT_EQ(ok.json["alerts"][0]["kind"], "save");
  EXPECT_NE(ok.json["alerts"][0]["text"].get<std::string>().find("No such file or directory"),
            std::string::npos);
  // The server goes on: the state is the same, its alert lasts.
  Answer later = Get("/api/state");
  ASSERT_EQ(later.status, 200);
  EXPECT_EQ(later.json["alerts"], ok.json["alerts"]);
  EXPECT_EQ(Listing(), std::vector<std::string>{"doc.json"});
  std::filesystem::create_directory(Path("missing"));
  Answer again = Gesture("ok");
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.json["alerts"], Json::array());
  EXPECT_EQ(again.json["ended"]["saved"], Path("missing/saved.json"));
  EXPECT_GT(again.json["revision"].get<int>(), ok.json["revision"].get<int>());
  EXPECT_EQ(Finished(), 0);
  const std::string saved = ReadText(Path("missing/saved.json"));
  EXPECT_EQ(again.json["ended"]["bytes"], saved.size());
  EXPECT_TRUE(record.str().ends_with("\nmenu 0\nclick TPSMCXEditionRemove\nok\n")) << record.str();
  // What OK confirmed is what the journal gives.
  WriteText(Path("recorded.journal"), record.str());
  ASSERT_EQ(Qel("replay doc.json recorded.journal --out replayed.json").code, 0);
  EXPECT_EQ(ReadText(Path("replayed.json")), saved);
}

TEST_F(ServerTest, QuitEndsTheServerAndSavesNothing) {
  StartServer();
  Gesture("menu 0");
  Gesture("click TPSMCXEditionRemove");
  Answer quit = Gesture("quit");
  ASSERT_EQ(quit.status, 200);
  EXPECT_EQ(quit.json["ended"]["by"], "quit");
  EXPECT_EQ(quit.json["ended"]["saved"], nullptr);
  EXPECT_EQ(Finished(), 0);
  EXPECT_TRUE(log.str().ends_with("> quit\nthe session ended before OK: nothing saved\n")) << log.str();
  EXPECT_EQ(ReadText(Path("doc.json")), ReadText(apptest::ExamplePath()));
}

// ---- The transport ----------------------------------------------------------------------------------------

// With no deadline near, clients that hold their requests unfinished still stall nobody: every normal
// request is answered while all of them are connected, and none of them has been answered.
TEST_F(ServerTest, RequestsAreAnsweredWhileSlowClientsHoldTheirSockets) {
  qelapp::ServerOptions options;
  options.transport.requestTime = std::chrono::minutes(10);
  StartServer({}, options);
  std::vector<int> slow;
  for (int i = 0; i < 100; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(server->Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Half a head, and half a body.
    const std::string part = i % 2 ? "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:1\r\n"
                                   : "POST /api/gesture HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"ges";
    ASSERT_EQ(::send(fd, part.data(), part.size(), MSG_NOSIGNAL), static_cast<ssize_t>(part.size()));
    slow.push_back(fd);
  }
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(Get("/api/state").status, 200) << i;
    EXPECT_EQ(Gesture("select " + std::to_string(i)).status, 200) << i;
  }
  for (int fd : slow) {
    char byte = 0;
    EXPECT_EQ(::recv(fd, &byte, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);
    ::close(fd);
  }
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
  EXPECT_EQ(ReadText(Path("s.journal")),
            "# qelhost journal of a session on doc.json\n# connection: \"Shaft in housing\"\n"
            "# generate: off\nselect 4\n");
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
  // An EXPECT, not an ASSERT, so that the test goes on to signal and wait for the program even
  // when no URL came.
  EXPECT_FALSE(url.empty()) << ReadText(Path("err.txt"));
  // Read once the URL is there but before the signal, so it holds what the person had been told by
  // then. The last expectation compares it with the file after the end, to show that nothing was
  // added later.
  const std::string warned = ReadText(Path("err.txt"));
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A missing catalog is a warning only: the server still serves and ends with 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(warned,
            "qelhost: warning: not found in the resource path /nonexistent (QEL_RESOURCE_PATH): "
            "QELConnectionCommand.catalog, QELDialog.resource, QELETPSMCXEditionDlg.catalog, "
            "QELETPSMCXEditionPanel.catalog, "
            "QELETPSMCXEditionPanel.resource; the page shows keys in place of their texts\n");
  EXPECT_EQ(ReadText(Path("err.txt")), warned);
}
