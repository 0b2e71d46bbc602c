// `qelhost serve`: one session of the connection command served to a browser on the loopback interface.
// The page sends gestures in the journal's syntax; they are parsed by the journal's parser and carried out
// by the session, one at a time on the thread that runs the server, exactly as a replay carries them out.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "document/Document.h"
#include "serve/Transport.h"
#include "session/Session.h"

namespace qelapp {

struct ServerOptions {
  int port = 0;                              // 0: a free port
  std::string token;                         // "": a random one
  std::size_t maxBody = 64 * 1024;           // bytes; larger request bodies are refused
  std::size_t maxLines = 5000;               // lines in one answer of /api/lines
  std::vector<std::string> webFolders;       // where the page's files are; empty: <resource path>/web
  std::ostream* record = nullptr;            // the journal of the gestures carried out, or null
  std::string recordName;                    // its file, in messages
  std::ostream* errors = nullptr;            // the terminal's errors (a journal or a save that failed)
  std::chrono::milliseconds endGrace{5000};  // how long the page may take to read the last answer
  TransportLimits transport;                 // deadlines and limits of the connections (maxBody wins)
  // How long the state is still answered once that page has read it: other tabs, which poll the state,
  // learn that the session ended rather than find the server gone.
  std::chrono::milliseconds endLinger{2000};
};

// A request refused; `Status()` is its HTTP status.
class RequestError : public std::runtime_error {
 public:
  RequestError(int status, const std::string& message) : std::runtime_error(message), status_(status) {}
  int Status() const { return status_; }

 private:
  int status_;
};

// The body of POST /api/gesture as JSON: RequestError (400) for no JSON, or an object with a member twice.
Json ParseGestureBody(const std::string& body);

class PageServer {
 public:
  // `log` receives the transcript: each gesture and what it printed besides the page.
  PageServer(Document document, SessionOptions sessionOptions, ServerOptions options, std::ostream& log);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Opens the session and binds 127.0.0.1. Throws SessionError (a port that cannot be bound: exit code
  // kExitNoModule, the command cannot start).
  void Start();
  int Port() const { return port_; }
  const std::string& Token() const { return token_; }
  std::string Url() const;

  // Serves until the command has ended and the page has read the answer that says so, or until Stop.
  // Then the session finishes (an unfinished command saves nothing). Throws SessionError when the session
  // ends with the result of OK unsaved.
  void Run();
  // Ends Run soon; callable from any thread.
  void Stop();
  // A line typed at the terminal while the result of OK waits for a save: `save FILE` or `ok`. Callable
  // from any thread; carried out on the session's.
  void TerminalLine(const std::string& line);
  // Whether the session waits for its result of OK to be saved.
  bool WaitsForSave() const { return waitsForSave_; }
  // The journal stopped recording: it lacks gestures that were carried out.
  bool JournalIncomplete() const { return journalFailure_.has_value(); }

  // Whether the token given matches, in a time that does not depend on where they differ.
  static bool SameToken(std::string_view given, std::string_view expected);

 private:
  void Routes();
  // Loopback Host, same-origin Origin, the token: throws RequestError.
  void Check(const httplib::Request& request) const;
  // Runs `work` on the session's thread and waits for it.
  void OnSession(const std::function<void()>& work);
  void Post(std::function<void()> work);
  std::string Gesture(const std::string& body, bool& ended);
  // Writes a line of the journal; once it fails, recording stops and the page and the terminal are told.
  void Record(const std::string& line);
  void Error(const std::string& message);
  void TakeOutput();
  std::string StateText();
  // The entity tag of the state as it stands: it changes whenever anything the state shows may have.
  std::string StateTag() const;
  std::string IndexPage() const;
  std::string FindWebFile(const std::string& name) const;

  std::string documentPath_;
  std::string sceneText_;  // the answer of /api/scene, made once
  std::string meshPath_;   // "" when the document names none
  ServerOptions options_;
  std::ostream& log_;
  std::ostringstream output_;  // what the session prints, taken after each gesture
  std::unique_ptr<Session> session_;
  std::vector<std::string> messages_;
  std::uint64_t changes_ = 0;  // gestures carried out (not every one moves the revision)
  std::unique_ptr<Transport> http_;
  int port_ = 0;
  std::string token_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  bool ended_ = false;  // the command ended (or the session was left)
  bool told_ = false;   // and the page read the answer that says so
  std::optional<SessionError> failure_;
  std::optional<std::string> journalFailure_;  // why the journal stopped recording
  bool quitWarned_ = false;                    // a quit with the result unsaved was refused once
  std::atomic<bool> waitsForSave_ = false;
};

// `qelhost serve` on a loaded document: prints the URL on `out`, records into `recordPath` when not empty,
// serves until the command ended or SIGINT / SIGTERM, and returns the exit code (errors on `errors`).
int ServeDocument(Document document, const SessionOptions& sessionOptions, ServerOptions options,
                  const std::string& recordPath, std::ostream& out, std::ostream& errors);

}  // namespace qelapp
