// cpp-httplib serves the page: a small, well-kept HTTP/1.1 server that Debian packages, with a thread pool,
// request size limits and timeouts, and nothing the program does not need (no framework, no event loop of
// its own). The session is not shared between threads: every request that reads or changes it is carried
// out by the thread that runs the server, one at a time.
#include "serve/Server.h"

#include <pthread.h>
#include <signal.h>
#include <sys/random.h>

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <thread>

#include "qelhost/Host.h"
#include "session/Journal.h"
#include "session/MissingResources.h"

namespace qelapp {

namespace {

constexpr const char* kJson = "application/json; charset=utf-8";
constexpr const char* kTokenHeader = "X-QEL-Token";
constexpr const char* kTokenMark = "__QEL_TOKEN__";
constexpr std::size_t kMaxIdSize = 1000;  // bytes of an id in a query

std::string RandomToken() {
  unsigned char bytes[16];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw SessionError("no random token can be made: " + std::string(std::strerror(errno)), kExitInternal);
    }
    filled += static_cast<std::size_t>(got);
  }
  static const char digits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : bytes) {
    token += digits[byte >> 4];
    token += digits[byte & 0xF];
  }
  return token;
}

std::string Dump(const Json& json) {
  // Texts come from the document and the page; a byte that is no UTF-8 must not fail the answer.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void Answer(httplib::Response& response, int status, const std::string& body, const char* type = kJson) {
  response.status = status;
  response.set_header("Cache-Control", "no-store");
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_content(body, type);
}

void Refuse(httplib::Response& response, int status, const std::string& message) {
  response.set_header("Connection", "close");
  Answer(response, status, Dump(Json{{"error", message}}));
}

std::optional<std::string> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

const char* ContentType(const std::string& name) {
  struct Type {
    const char* extension;
    const char* type;
  };
  static const Type types[] = {{".html", "text/html; charset=utf-8"},
                               {".js", "text/javascript; charset=utf-8"},
                               {".mjs", "text/javascript; charset=utf-8"},
                               {".css", "text/css; charset=utf-8"},
                               {".svg", "image/svg+xml"},
                               {".png", "image/png"},
                               {".json", kJson},
                               {".map", kJson},
                               {".glb", "model/gltf-binary"},
                               {".woff2", "font/woff2"},
                               {".txt", "text/plain; charset=utf-8"}};
  for (const Type& type : types)
    if (name.ends_with(type.extension)) return type.type;
  return "application/octet-stream";
}

// A name under the page's folder: segments of letters, digits, '.', '_' and '-', none starting with '.'.
bool SafeAssetName(const std::string& name) {
  if (name.empty() || name.size() > 200) return false;
  bool segmentStart = true;
  for (char c : name) {
    if (c == '/') {
      if (segmentStart) return false;
      segmentStart = true;
      continue;
    }
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    if (!plain || (segmentStart && c == '.')) return false;
    segmentStart = false;
  }
  return !segmentStart;
}

// A count in a query: digits only, at most `limit`.
int QueryNumber(const httplib::Request& request, const char* name, int fallback, int limit) {
  if (!request.has_param(name)) return fallback;
  const std::string text = request.get_param_value(name);
  bool digits = !text.empty() && text.size() <= 9;
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  if (!digits || std::stoi(text) > limit)
    throw RequestError(400, std::string(name) + " must be a number from 0 to " + std::to_string(limit));
  return std::stoi(text);
}

const char* kMissingPage =
    "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>qelhost serve</title></head>\n"
    "<body><h1>qelhost serve</h1>\n<p>The session runs, but the page is not built into this program's "
    "resources: no <code>web/index.html</code> on the resource path (<code>QEL_RESOURCE_PATH</code>).</p>\n"
    "<p>Its state is at <code>/api/state</code>, with the header "
    "<code>X-QEL-Token</code>.</p></body></html>\n";

}  // namespace

PageServer::PageServer(Document document, SessionOptions sessionOptions, ServerOptions options,
                       std::ostream& log)
    : documentPath_(document.path), options_(std::move(options)), log_(log) {
  if (document.members.Has(Member::display)) {
    const std::filesystem::path folder = std::filesystem::path(document.path).parent_path();
    meshPath_ = (folder / document.String(document.display.mesh)).string();
  }
  sceneText_ = Dump(SceneJson(document, meshPath_.empty() ? "" : "/api/mesh"));
  sessionOptions.view = PageView::Hidden;
  session_ = std::make_unique<Session>(std::move(document), std::move(sessionOptions), output_);
  token_ = options_.token.empty() ? RandomToken() : options_.token;
  if (options_.webFolders.empty())
    for (const std::string& folder : qelhost::ResourcePath()) options_.webFolders.push_back(folder + "/web");
}

PageServer::~PageServer() = default;

std::string PageServer::Url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

bool PageServer::SameToken(std::string_view given, std::string_view expected) {
  // Every byte of the expected token is looked at, whatever the given one holds.
  unsigned difference = given.size() == expected.size() ? 0u : 1u;
  for (std::size_t i = 0; i < expected.size(); ++i)
    difference |= static_cast<unsigned char>(expected[i]) ^
                  static_cast<unsigned char>(i < given.size() ? given[i] : '\0');
  return difference == 0;
}

void PageServer::Start() {
  session_->Start();
  // The page asks which lines hold what it shows in 3D.
  session_->FollowGroups();
  messages_.clear();
  {
    std::istringstream lines(output_.str());
    for (std::string line; std::getline(lines, line);) messages_.push_back(line);
  }
  log_ << output_.str() << std::flush;
  output_.str("");

  http_ = std::make_unique<httplib::Server>();
  http_->set_payload_max_length(options_.maxBody);
  http_->set_keep_alive_timeout(1);
  http_->set_tcp_nodelay(true);  // an answer is one small write: send it at once
  http_->set_read_timeout(5);
  http_->set_write_timeout(5);
  Routes();
  if (options_.port == 0) {
    port_ = http_->bind_to_any_port("127.0.0.1");
  } else {
    port_ = http_->bind_to_port("127.0.0.1", options_.port) ? options_.port : -1;
  }
  if (port_ <= 0)
    throw SessionError("cannot listen on 127.0.0.1" +
                           (options_.port ? ":" + std::to_string(options_.port) : std::string()) + ": " +
                           std::strerror(errno),
                       kExitNoModule);
}

void PageServer::Check(const httplib::Request& request) const {
  // cpp-httplib caps only a body that states its length: a chunked one would be read whole, however large.
  if (request.has_header("Transfer-Encoding"))
    throw RequestError(413, "refused: a request body must state its length (Content-Length), at most " +
                                std::to_string(options_.maxBody) + " bytes");
  const std::string port = std::to_string(port_);
  // The Host a browser sends names what it thinks it talks to: a name that resolves here by way of a
  // rebinding DNS answer is refused.
  const std::string host = request.get_header_value("Host");
  if (request.get_header_value_count("Host") != 1 ||
      (host != "127.0.0.1:" + port && host != "localhost:" + port))
    throw RequestError(403, "refused: the Host header must be 127.0.0.1:" + port + " or localhost:" + port);
  if (request.has_header("Origin")) {
    const std::string origin = request.get_header_value("Origin");
    if (request.get_header_value_count("Origin") != 1 ||
        (origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port))
      throw RequestError(403, "refused: requests from another origin (" + origin + ") are not served");
  }
  const bool page = request.path == "/" || request.path.starts_with("/assets/");
  std::string token;
  if (request.has_header(kTokenHeader))
    token = request.get_header_value(kTokenHeader);
  else if (page && request.has_param("token"))
    token = request.get_param_value("token");
  else
    throw RequestError(401, page
                                ? "refused: the token is missing (open the URL qelhost serve printed)"
                                : std::string("refused: the token is missing (header ") + kTokenHeader + ")");
  if (!SameToken(token, token_)) throw RequestError(403, "refused: wrong token");
}

void PageServer::Post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) throw RequestError(503, "the server is stopping");
    tasks_.push_back(std::move(work));
  }
  wake_.notify_all();
}

void PageServer::OnSession(const std::function<void()>& work) {
  auto task = std::make_shared<std::packaged_task<void()>>(work);
  std::future<void> done = task->get_future();
  Post([task] { (*task)(); });
  try {
    done.get();
  } catch (const std::future_error&) {
    throw RequestError(503, "the server stopped before the request was carried out");
  }
}

std::string PageServer::StateText() {
  PageFacts facts = session_->Facts();
  facts.messages = messages_;
  return Dump(StateJson(session_->Snapshot(), facts));
}

std::string PageServer::Gesture(const std::string& body, bool& ended) {
  Json json;
  try {
    json = Json::parse(body);
  } catch (const Json::exception& error) {
    throw RequestError(400, std::string("the body is no JSON: ") + error.what());
  }
  if (!json.is_object() || json.size() != 1 || !json.contains("gesture") || !json["gesture"].is_string())
    throw RequestError(400, "the body must be {\"gesture\": \"<one line of the journal>\"}");
  const std::string line = json["gesture"].get<std::string>();
  // A NUL, or text that is not UTF-8, is refused by ParseGesture with where it stands.
  if (line.find_first_of("\n\r") != std::string::npos) throw RequestError(400, "a gesture is one line");
  std::optional<qelapp::Gesture> gesture;
  try {
    gesture = ParseGesture(line);
  } catch (const GestureSyntaxError& error) {
    throw RequestError(400, error.what());
  }
  if (!gesture) throw RequestError(400, "no gesture in \"" + line + "\"");
  using Kind = qelapp::Gesture::Kind;
  // The page may turn Generate on and off; the rest of the server's environment is not its to change.
  if ((gesture->kind == Kind::SetEnv || gesture->kind == Kind::UnsetEnv) &&
      gesture->text != kGenerateVariable)
    throw RequestError(403, std::string("only ") + kGenerateVariable + " can be set from the page");
  // Where the document is saved is the command line's to say, not the page's.
  if (gesture->kind == Kind::Save)
    throw RequestError(403, "the page cannot choose where the document is saved");
  output_.str("");
  try {
    session_->Execute(*gesture);
  } catch (const GestureError& error) {
    output_.str("");
    throw RequestError(409, error.what());
  }
  log_ << "> " << gesture->source << "\n" << output_.str() << std::flush;
  messages_.clear();
  std::istringstream lines(output_.str());
  for (std::string text; std::getline(lines, text);) messages_.push_back(text);
  output_.str("");
  if (options_.record && gesture->kind != Kind::Help) {
    *options_.record << gesture->source << std::endl;
    if (!*options_.record) throw SessionError("the journal could not be written", kExitCannotWrite);
  }
  ended = session_->Ended();
  return StateText();
}

std::string PageServer::FindWebFile(const std::string& name) const {
  for (const std::string& folder : options_.webFolders) {
    const std::string path = folder + "/" + name;
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) return path;
  }
  return "";
}

std::string PageServer::IndexPage() const {
  const std::string path = FindWebFile("index.html");
  std::optional<std::string> text = path.empty() ? std::nullopt : ReadWhole(path);
  if (!text) return kMissingPage;
  for (std::size_t at = text->find(kTokenMark); at != std::string::npos;
       at = text->find(kTokenMark, at + token_.size()))
    text->replace(at, std::strlen(kTokenMark), token_);
  return *text;
}

void PageServer::Routes() {
  httplib::Server& http = *http_;
  http.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    try {
      Check(request);
    } catch (const RequestError& error) {
      Refuse(response, error.Status(), error.what());
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  http.set_error_handler([this](const httplib::Request& request, httplib::Response& response) {
    // An answer of our own (a body, or one the server ends after sending) stays as it is.
    if (!response.body.empty() || response.content_length_ > 0) return;
    std::string message = "refused (" + std::to_string(response.status) + ")";
    if (response.status == 404) message = "no such resource: " + request.path;
    if (response.status == 413)
      message = "refused: the request body is larger than " + std::to_string(options_.maxBody) + " bytes";
    if (response.status == 400) message = "refused: the request is malformed";
    Refuse(response, response.status, message);
  });
  http.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
        std::string message = "internal error";
        try {
          if (error) std::rethrow_exception(error);
        } catch (const std::exception& caught) {
          message += std::string(": ") + caught.what();
        } catch (...) {
        }
        Refuse(response, 500, message);
      });

  // Every handler answers a refusal as {"error": "..."} with a 4xx status.
  auto guarded = [](auto handler) {
    return [handler](const httplib::Request& request, httplib::Response& response) {
      try {
        handler(request, response);
      } catch (const RequestError& error) {
        Refuse(response, error.Status(), error.what());
      }
    };
  };

  http.Get("/", guarded([this](const httplib::Request&, httplib::Response& response) {
             Answer(response, 200, IndexPage(), "text/html; charset=utf-8");
           }));
  http.Get(R"(/assets/(.+))", guarded([this](const httplib::Request& request, httplib::Response& response) {
             const std::string name = request.matches[1];
             if (!SafeAssetName(name)) throw RequestError(400, "refused: no such asset name: " + name);
             const std::string path = FindWebFile(name);
             std::optional<std::string> text = path.empty() ? std::nullopt : ReadWhole(path);
             if (!text) throw RequestError(404, "no asset " + name);
             Answer(response, 200, *text, ContentType(name));
           }));
  http.Get("/api/state", guarded([this](const httplib::Request&, httplib::Response& response) {
             std::string text;
             OnSession([&] { text = StateText(); });
             Answer(response, 200, text);
           }));
  http.Get("/api/lines", guarded([this](const httplib::Request& request, httplib::Response& response) {
             const int from = QueryNumber(request, "from", 0, 999999999);
             const int count = QueryNumber(request, "count", 100, static_cast<int>(options_.maxLines));
             std::string text;
             OnSession([&] {
               Json lines = LinesJson(session_->Snapshot(), from, count);
               // A geometry line names the geometry its element shows, for the page to say which it is.
               for (std::size_t i = 0; i < lines["lines"].size(); ++i) {
                 const std::vector<std::string> ids = session_->GeometryOfLine(from + static_cast<int>(i));
                 if (!ids.empty()) lines["lines"][i]["geometry"] = ids;
               }
               text = Dump(lines);
             });
             Answer(response, 200, text);
           }));
  // The lines that hold a face, edge or vertex of the model: what a click on it in 3D selects.
  http.Get(
      "/api/geometry-lines", guarded([this](const httplib::Request& request, httplib::Response& response) {
        const std::string id = request.has_param("id") ? request.get_param_value("id") : "";
        if (id.empty() || id.size() > kMaxIdSize || request.get_param_value_count("id") != 1)
          throw RequestError(
              400, "id must name one geometry object (at most " + std::to_string(kMaxIdSize) + " bytes)");
        std::string text;
        OnSession([&] {
          ListedGroups::Holding holding;
          try {
            holding = session_->LinesHolding(id);
          } catch (const GestureError& error) {
            const bool unknown = std::string_view(error.what()).starts_with("no geometry");
            throw RequestError(unknown ? 404 : 409, error.what());
          }
          const PageSnapshot page = session_->Snapshot();
          auto ranges = [](const std::vector<int>& lines) {
            Json json = Json::array();
            for (const auto& [first, last] : Ranges(lines)) json.push_back({first, last});
            return json;
          };
          text = Dump(Json{{"geometry", id},
                           {"revision", page.revision},
                           {"linesRevision", page.linesRevision},
                           {"annotationLines", ranges(holding.annotationLines)},
                           {"geometryLines", ranges(holding.geometryLines)}});
        });
        Answer(response, 200, text);
      }));
  http.Get("/api/scene", guarded([this](const httplib::Request&, httplib::Response& response) {
             Answer(response, 200, sceneText_);
           }));
  http.Get("/api/mesh", guarded([this](const httplib::Request&, httplib::Response& response) {
             if (meshPath_.empty()) throw RequestError(404, "the document names no mesh");
             std::optional<std::string> mesh = ReadWhole(meshPath_);
             if (!mesh) throw RequestError(404, "the mesh " + meshPath_ + " cannot be read");
             Answer(response, 200, *mesh, "model/gltf-binary");
           }));
  http.Post("/api/gesture", guarded([this](const httplib::Request& request, httplib::Response& response) {
              std::string text;
              bool ended = false;
              std::optional<SessionError> failed;
              OnSession([&] {
                try {
                  text = Gesture(request.body, ended);
                } catch (const SessionError& error) {
                  // The session cannot go on (a save failed): the page is told, then the server ends.
                  failed = error;
                  std::lock_guard lock(mutex_);
                  ended_ = true;
                  if (!failure_) failure_ = error;
                }
                if (ended) {
                  std::lock_guard lock(mutex_);
                  ended_ = true;
                }
              });
              if (failed) text = Dump(Json{{"error", failed->what()}});
              if (!ended && !failed) {
                Answer(response, 200, text);
                return;
              }
              // The server ends once the page has read this answer.
              response.status = failed ? 500 : 200;
              response.set_header("Cache-Control", "no-store");
              response.set_content_provider(
                  text.size(), kJson,
                  [text](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    sink.write(text.data() + offset, length);
                    return true;
                  },
                  [this](bool) {
                    {
                      std::lock_guard lock(mutex_);
                      told_ = true;
                    }
                    wake_.notify_all();
                  });
            }));
}

void PageServer::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
}

void PageServer::Run() {
  std::thread listener([this] { http_->listen_after_bind(); });
  // stop() does nothing before the server runs.
  while (!http_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    std::unique_lock lock(mutex_);
    std::optional<std::chrono::steady_clock::time_point> deadline;
    while (!stopping_ && !told_) {
      if (ended_ && !deadline) deadline = std::chrono::steady_clock::now() + options_.endGrace;
      if (tasks_.empty()) {
        if (!deadline)
          wake_.wait(lock);
        else if (wake_.wait_until(lock, *deadline) == std::cv_status::timeout && tasks_.empty())
          break;
        continue;
      }
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
    stopping_ = true;
    // Requests still waiting for the session are answered 503 as their tasks go.
    tasks_.clear();
  }
  http_->stop();
  listener.join();
  if (failure_) throw *failure_;
  session_->Finish();
  log_ << output_.str() << std::flush;
  output_.str("");
}

int ServeDocument(Document document, const SessionOptions& sessionOptions, ServerOptions options,
                  const std::string& recordPath, std::ostream& out, std::ostream& errors) {
  const std::string documentPath = document.path;
  std::ofstream record;
  if (!recordPath.empty()) {
    record.open(recordPath, std::ios::binary | std::ios::trunc);
    if (!record) {
      errors << "qelhost: cannot write the journal " << recordPath << "\n";
      return kExitCannotWrite;
    }
    record << "# qelhost journal of a session on " << documentPath << "\n";
    options.record = &record;
  }
  // SIGINT and SIGTERM end the server as the page's end does; they are taken by one thread, blocked in
  // every other (the server's threads inherit the mask).
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  try {
    PageServer server(std::move(document), sessionOptions, std::move(options), out);
    server.Start();
    MissingResources().Report(errors);
    out << "serving " << documentPath << " at " << server.Url() << std::endl;
    std::atomic<bool> done = false;
    std::thread watcher([&] {
      while (!done) {
        const timespec wait{0, 100 * 1000 * 1000};
        const int signal = sigtimedwait(&stopSignals, nullptr, &wait);
        if (signal == SIGINT || signal == SIGTERM) {
          server.Stop();
          return;
        }
      }
    });
    try {
      server.Run();
    } catch (...) {
      done = true;
      watcher.join();
      throw;
    }
    done = true;
    watcher.join();
  } catch (const SessionError& error) {
    out.flush();
    errors << "qelhost: " << error.what() << "\n";
    return error.Code();
  }
  return 0;
}

}  // namespace qelapp
