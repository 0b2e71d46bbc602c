// `qelhost serve` under load, faults and hostile input, through the program: slow clients, a port already
// served, many-part ranges, duplicate members, a journal that cannot be written, a save that fails on OK, a
// document another program saved meanwhile. Waits are bounded with generous limits that only a stall
// exceeds; nothing here measures how fast an answer comes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app_test_support.h"
#include "document/Document.h"
#include "http_answer.h"

namespace {

using apptest::ReadText;
using apptest::WriteText;
using qelapp::Json;

class ServeFaultsTest : public apptest::ScratchTest {
 protected:
  void TearDown() override {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (input >= 0) ::close(input);
    ScratchTest::TearDown();
  }

  // Starts `qelhost serve ARGS` in the scratch folder, its standard input a pipe (`input`), its output in
  // out.txt and err.txt; false when it printed no URL within 20 s.
  bool Serve(const std::string& args) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return false;
    const std::string command =
        "cd " + apptest::ShellQuote(dir) + " && unset TPSMCXEditionPanelGenerate; exec " +
        apptest::ShellQuote(apptest::Qelhost()) + " serve " + args + " >out.txt 2>err.txt";
    pid = ::fork();
    if (pid == 0) {
      ::dup2(pipeEnds[0], STDIN_FILENO);
      ::close(pipeEnds[0]);
      ::close(pipeEnds[1]);
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipeEnds[0]);
    input = pipeEnds[1];
    for (int i = 0; i < 2000; ++i) {
      const std::string out = ReadText(Path("out.txt"));
      const std::size_t at = out.find(" at http://127.0.0.1:");
      if (at != std::string::npos && out.find('\n', at) != std::string::npos) {
        const std::string url = out.substr(at + 4, out.find('\n', at) - at - 4);
        port = std::stoi(url.substr(url.rfind(':') + 1));
        token = url.substr(url.find("token=") + 6);
        return true;
      }
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // The program's exit code once it ended by itself (within 30 s), or -1.
  int Exit() {
    for (int i = 0; i < 3000 && pid > 0; ++i) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  int Terminate() {
    if (pid > 0) ::kill(pid, SIGTERM);
    return Exit();
  }

  std::unique_ptr<httplib::Client> Client() const {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
    client->set_read_timeout(30);
    client->set_connection_timeout(30);
    return client;
  }
  httplib::Headers Token() const { return {{"X-QEL-Token", token}}; }

  using Answer = apptest::Answer;
  static Answer Read(const httplib::Result& result) { return apptest::ReadAnswer(result); }
  Answer State() { return Read(Client()->Get("/api/state", Token())); }
  Answer Gesture(const std::string& line) {
    return Read(Client()->Post("/api/gesture", Token(), Json{{"gesture", line}}.dump(), "application/json"));
  }

  // A socket connected to the server, or -1.
  int Connect() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  // What the server sent on `fd` until it closed it, or until `until`.
  static std::string Received(int fd, std::chrono::steady_clock::time_point until) {
    std::string text;
    while (std::chrono::steady_clock::now() < until) {
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      char bytes[4096];
      const ssize_t got = ::recv(fd, bytes, sizeof bytes, 0);
      if (got <= 0) break;
      text.append(bytes, static_cast<std::size_t>(got));
    }
    return text;
  }

  pid_t pid = -1;
  int input = -1;
  int port = 0;
  std::string token;
};

// ---- The transport --------------------------------------------------------------------------------------

// Clients that send their request's head a line at a time, never finishing it, hold no worker: a normal
// request is answered while they are connected, and each of them is cut off with 408 once its request
// has taken longer than the server allows.
TEST_F(ServeFaultsTest, SlowClientsStallNobodyAndAreCutOff) {
  CopyExample();
  ASSERT_TRUE(Serve("doc.json")) << ReadText(Path("err.txt"));
  constexpr int kSlow = 40;  // more than cpp-httplib's workers on any machine this runs on
  std::vector<int> slow;
  for (int i = 0; i < kSlow; ++i) {
    const int fd = Connect();
    ASSERT_GE(fd, 0);
    const std::string head = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    slow.push_back(fd);
  }
  std::atomic<bool> dripping = true;
  std::thread drip([&] {
    for (int line = 0; dripping && line < 60; ++line) {
      const std::string header = "X-Slow-" + std::to_string(line) + ": 1\r\n";
      for (int fd : slow) ::send(fd, header.data(), header.size(), MSG_NOSIGNAL);
      for (int i = 0; dripping && i < 10; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  Answer state = State();
  EXPECT_EQ(state.status, 200) << state.body;
  // One bound for all of them: a server that never cuts them off fails once, not forty times.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  for (int fd : slow) {
    const std::string answer = Received(fd, until);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 408 ")) << answer;
    EXPECT_NE(answer.find("did not arrive whole within 5 s"), std::string::npos) << answer;
  }
  dripping = false;
  drip.join();
  for (int fd : slow) ::close(fd);
  EXPECT_EQ(State().status, 200);
  EXPECT_EQ(Terminate(), 0) << ReadText(Path("err.txt"));
}

// A second server on the port of a running one is refused as any port in use is (69), and the first
// answers every request, none of them taken by the other.
TEST_F(ServeFaultsTest, APortAlreadyServedIsRefused) {
  CopyExample();
  ASSERT_TRUE(Serve("doc.json"));
  const apptest::RunResult second = Qel("serve doc.json --port " + std::to_string(port), "timeout 20");
  EXPECT_EQ(second.code, 69) << second.out;
  EXPECT_EQ(second.err,
            "qelhost: cannot listen on 127.0.0.1:" + std::to_string(port) + ": Address already in use\n");
  for (int i = 0; i < 20; ++i) ASSERT_EQ(State().status, 200) << i;
  EXPECT_EQ(Terminate(), 0);
}

// One range is served; a Range of many parts would make an answer many times the resource, and is
// refused with 416 before anything else, whatever the resource.
TEST_F(ServeFaultsTest, AtMostOneRangeIsServed) {
  CopyExample();
  ASSERT_TRUE(Serve("doc.json"));
  const httplib::Result whole = Client()->Get("/api/scene", Token());
  ASSERT_TRUE(whole);
  std::string many = "bytes=0-";
  for (int i = 1; i < 2000; ++i) many += ",0-";
  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"OneRange", {{"Range", "bytes=0-9"}}, 206},
      {"TwoRanges", {{"Range", "bytes=0-0,2-3"}}, 416},
      {"TwoThousandParts", {{"Range", many}}, 416},
      {"TwoRangeHeaders", {{"Range", "bytes=0-0"}, {"Range", "bytes=1-1"}}, 416},
  };
  for (const Case& row : cases) {
    httplib::Headers headers = Token();
    headers.insert(row.headers.begin(), row.headers.end());
    const httplib::Result result = Client()->Get("/api/scene", headers);
    ASSERT_TRUE(result) << row.name;
    EXPECT_EQ(result->status, row.status) << row.name;
    if (row.status == 206) {
      EXPECT_EQ(result->body, whole->body.substr(0, 10)) << row.name;
    }
    if (row.status == 416) {
      EXPECT_LT(result->body.size(), 200u) << row.name;
      EXPECT_EQ(Json::parse(result->body, nullptr, false).value("error", ""),
                "refused: at most one byte range is served")
          << row.name;
    }
  }
  EXPECT_EQ(Terminate(), 0);
}

// Bodies the JSON library would take, keeping one of two members: refused, nothing done, nothing saved.
TEST_F(ServeFaultsTest, DuplicateMembersAreRefused) {
  CopyExample();
  ASSERT_TRUE(Serve("doc.json --record s.journal"));
  for (const char* body : {R"({"gesture":"select 1","gesture":"ok"})", R"({"gesture":"ok","gesture":"ok"})",
                           R"({"gesture":"ok", "gesture" : "select 1"})"}) {
    const Answer answer = Read(Client()->Post("/api/gesture", Token(), body, "application/json"));
    EXPECT_EQ(answer.status, 400) << body;
    EXPECT_EQ(answer.json.value("error", ""), "refused: the body has the member \"gesture\" twice") << body;
  }
  Answer state = State();
  EXPECT_EQ(state.json["revision"], 0);
  EXPECT_EQ(state.json["ended"], nullptr);
  EXPECT_EQ(Terminate(), 0);
  EXPECT_EQ(ReadText(Path("doc.json")), ReadText(apptest::ExamplePath()));
  EXPECT_FALSE(ReadText(Path("s.journal")).ends_with("ok\n"));
}

// ---- What a failure does to the session -----------------------------------------------------------------

// A journal that cannot be written stops recording only: the page and the terminal say so, the session
// goes on and saves what OK confirms, and the end says the journal is incomplete (73).
TEST_F(ServeFaultsTest, AJournalThatCannotBeWrittenStopsOnlyTheJournal) {
  CopyExample();
  ASSERT_TRUE(Serve("doc.json --record /dev/full --out saved.json")) << ReadText(Path("err.txt"));
  Answer opened = State();
  ASSERT_EQ(opened.status, 200);
  ASSERT_EQ(opened.json["alerts"].size(), 1u) << opened.body;
  EXPECT_EQ(opened.json["alerts"][0]["kind"], "journal");
  EXPECT_NE(opened.json["alerts"][0]["text"].get<std::string>().find("/dev/full stopped recording"),
            std::string::npos);
  ASSERT_EQ(Gesture("menu 0").status, 200);
  ASSERT_EQ(Gesture("click TPSMCXEditionRemove").status, 200);
  Answer ok = Gesture("ok");
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.json["ended"]["saved"], "saved.json");
  EXPECT_EQ(ok.json["alerts"][0]["kind"], "journal");
  EXPECT_EQ(Exit(), 73);
  const std::string errors = ReadText(Path("err.txt"));
  EXPECT_NE(
      errors.find("error: cannot write the journal /dev/full any more; the session goes on without it\n"),
      std::string::npos)
      << errors;
  EXPECT_TRUE(errors.ends_with("qelhost: the journal /dev/full is incomplete\n")) << errors;
  EXPECT_LT(ReadText(Path("saved.json")).size(), ReadText(apptest::ExamplePath()).size());
}

// A save that fails on OK keeps the result: the page shows why, OK again saves it once the cause is
// mended, and the journal has the OK that was given.
TEST_F(ServeFaultsTest, AFailedSaveOnOKWaitsForOKAgain) {
  CopyExample();
  ASSERT_TRUE(Serve("doc.json --out sub/saved.json --record s.journal")) << ReadText(Path("err.txt"));
  ASSERT_EQ(Gesture("menu 0").status, 200);
  ASSERT_EQ(Gesture("click TPSMCXEditionRemove").status, 200);
  Answer ok = Gesture("ok");
  ASSERT_EQ(ok.status, 200) << ok.body;
  ASSERT_EQ(ok.json["alerts"].size(), 1u) << ok.body;
  EXPECT_EQ(ok.json["alerts"][0]["kind"], "save");
  EXPECT_EQ(ok.json["ended"]["saved"], nullptr);
  // The server stays for OK again: well past the time the page has to read a last answer.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(State().json["alerts"], ok.json["alerts"]);
  EXPECT_NE(ReadText(Path("err.txt")).find("the document was not saved"), std::string::npos);
  std::filesystem::create_directory(Path("sub"));
  Answer again = Gesture("ok");
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.json["alerts"], Json::array());
  EXPECT_EQ(again.json["ended"]["saved"], "sub/saved.json");
  EXPECT_EQ(Exit(), 0) << ReadText(Path("err.txt"));
  const std::string journal = ReadText(Path("s.journal"));
  EXPECT_TRUE(journal.ends_with("menu 0\nclick TPSMCXEditionRemove\nok\n")) << journal;
  ASSERT_EQ(Qel("replay doc.json s.journal --out replayed.json").code, 0);
  EXPECT_EQ(ReadText(Path("replayed.json")), ReadText(Path("sub/saved.json")));
}

// Or the person at the terminal saves it elsewhere, and the server ends once it is saved.
TEST_F(ServeFaultsTest, AFailedSaveCanBeSavedElsewhereFromTheTerminal) {
  CopyExample();
  ASSERT_TRUE(Serve("doc.json --out sub/saved.json"));
  ASSERT_EQ(Gesture("menu 0").status, 200);
  ASSERT_EQ(Gesture("click TPSMCXEditionRemove").status, 200);
  ASSERT_EQ(Gesture("ok").status, 200);
  const std::string line = "save elsewhere.json\n";
  ASSERT_EQ(::write(input, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  EXPECT_EQ(Exit(), 0) << ReadText(Path("err.txt"));
  EXPECT_NE(ReadText(Path("out.txt")).find("> save elsewhere.json\nsaved elsewhere.json ("),
            std::string::npos)
      << ReadText(Path("out.txt"));
  EXPECT_LT(ReadText(Path("elsewhere.json")).size(), ReadText(apptest::ExamplePath()).size());
}

// A document another program saved while the session ran is not overwritten by OK: the page is told
// before OK and on it, the other program's file stays; OK again, once told, replaces it.
TEST_F(ServeFaultsTest, OKDoesNotOverwriteWhatAnotherProgramSaved) {
  CopyExample();
  ASSERT_TRUE(Serve("doc.json"));
  EXPECT_EQ(State().json["alerts"], Json::array());
  const std::string theirs = ReadText(apptest::ExamplePath()) + "\n";
  WriteText(Path("doc.json"), theirs);
  Answer before = State();
  ASSERT_EQ(before.json["alerts"].size(), 1u) << before.body;
  EXPECT_EQ(before.json["alerts"][0]["kind"], "conflict");
  Answer ok = Gesture("ok");
  ASSERT_EQ(ok.status, 200) << ok.body;
  ASSERT_EQ(ok.json["alerts"].size(), 1u) << ok.body;
  EXPECT_EQ(ok.json["alerts"][0]["kind"], "conflict");
  EXPECT_NE(ok.json["alerts"][0]["text"].get<std::string>().find(
                "was changed by another program since it was read (its size went from"),
            std::string::npos)
      << ok.body;
  EXPECT_EQ(ReadText(Path("doc.json")), theirs);
  Answer again = Gesture("ok");
  ASSERT_EQ(again.status, 200);
  EXPECT_EQ(again.json["alerts"], Json::array());
  EXPECT_EQ(Exit(), 0);
  EXPECT_NE(ReadText(Path("doc.json")), theirs);
  EXPECT_NO_THROW(qelapp::LoadDocument(Path("doc.json")));
}

}  // namespace
