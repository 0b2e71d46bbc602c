// The page server's endpoints and what a failure does to the session. cpp-httplib parses, routes and
// answers the requests (a small, well-kept HTTP/1.1 library that Debian packages); the transport
// (Transport.h) owns the sockets. The session is not shared between threads: every request that reads or
// changes it is carried out by the thread that runs the server, one at a time.
#include "serve/Server.h"

#include <sys/random.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <set>
#include <thread>

#include "io/InputFile.h"
#include "qelhost/Host.h"
#include "session/Journal.h"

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
  // A success is left for cpp-httplib to state: 206 when it serves a range of the body.
  if (status != 200) response.status = status;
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

// Whether an Accept-Encoding header takes `coding`: named (or `*`) with no q=0 after it.
bool Accepts(const std::string& header, std::string_view coding) {
  std::string_view rest = header;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const auto trim = [](std::string_view text) {
      while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
      return text;
    };
    const std::size_t semicolon = item.find(';');
    const std::string_view name = trim(item.substr(0, semicolon));
    if (name != coding && name != "*") continue;
    if (semicolon == std::string_view::npos) return true;
    std::string parameter(trim(item.substr(semicolon + 1)));
    for (char& c : parameter) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    parameter.erase(std::remove(parameter.begin(), parameter.end(), ' '), parameter.end());
    // q=0, q=0.0, q=0.000: not acceptable.
    const bool zero =
        parameter.starts_with("q=0") && parameter.find_first_not_of("0.", 2) == std::string::npos;
    return !zero;
  }
  return false;
}

// A built asset whose name carries its content hash (app.0123456789abcdef.js): the name never stands for
// other contents, so the browser may keep it for good.
bool HashedAssetName(const std::string& name) {
  const std::string base = name.substr(name.rfind('/') + 1);
  const std::size_t last = base.rfind('.');
  if (last == std::string::npos || last < 17) return false;
  const std::size_t dot = last - 17;
  if (base[dot] != '.' || dot == 0) return false;
  for (std::size_t i = dot + 1; i < last; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(base[i])) ||
        std::isupper(static_cast<unsigned char>(base[i])))
      return false;
  return true;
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

}  // namespace

// A member given twice is refused, as the document reader refuses it: the JSON library would keep the last
// one silently.
Json ParseGestureBody(const std::string& body) {
  std::vector<std::set<std::string>> open;  // the member names of each object being read
  std::optional<std::string> twice;
  const Json::parser_callback_t check = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) {
      open.emplace_back();
    } else if (event == Json::parse_event_t::object_end) {
      if (!open.empty()) open.pop_back();
    } else if (event == Json::parse_event_t::key && !open.empty() && parsed.is_string() &&
               !open.back().insert(parsed.get<std::string>()).second && !twice) {
      twice = parsed.get<std::string>();
    }
    return true;
  };
  Json json;
  try {
    json = Json::parse(body, check);
  } catch (const Json::exception& error) {
    throw RequestError(400, std::string("the body is no JSON: ") + error.what());
  }
  if (twice) throw RequestError(400, "refused: the body has the member \"" + *twice + "\" twice");
  return json;
}

namespace {

// The one value of a header the request must have once: a second one is refused whatever it holds.
std::string OnlyHeader(const httplib::Request& request, const char* name) {
  const std::size_t count = request.get_header_value_count(name);
  if (count > 1)
    throw RequestError(
        403, std::string("refused: a request has one ") + name + " header, not " + std::to_string(count));
  return request.get_header_value(name);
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

// What the session wrote since the last gesture becomes the messages the page shows, and is taken out.
void PageServer::TakeOutput() {
  messages_.clear();
  std::istringstream lines(output_.str());
  for (std::string text; std::getline(lines, text);) messages_.push_back(text);
  output_.str("");
}

void PageServer::Start() {
  session_->Start();
  // The page asks which lines hold what it shows in 3D.
  session_->FollowGroups();
  log_ << output_.str() << std::flush;
  TakeOutput();

  TransportLimits limits = options_.transport;
  limits.maxBody = options_.maxBody;
  http_ = std::make_unique<Transport>(limits);
  Routes();
  port_ = http_->Bind(options_.port);
  if (port_ <= 0)
    throw SessionError("cannot listen on 127.0.0.1" +
                           (options_.port ? ":" + std::to_string(options_.port) : std::string()) + ": " +
                           std::strerror(errno),
                       kExitNoModule);
  // What a replay needs to give the same result, before the gestures.
  if (options_.record)
    for (const std::string& line : JournalHeaderLines(documentPath_, session_->ConnectionName(),
                                                      std::getenv(kGenerateVariable) != nullptr))
      Record(line);
}

void PageServer::Error(const std::string& message) {
  if (options_.errors) *options_.errors << "error: " << message << std::endl;
}

void PageServer::Record(const std::string& line) {
  if (!options_.record || journalFailure_) return;
  *options_.record << line << std::endl;
  if (*options_.record) return;
  // As `open` does: the session goes on, only the journal stops; the end says it is incomplete.
  const std::string name = options_.recordName.empty() ? std::string("the journal") : options_.recordName;
  journalFailure_ = "The journal " + name +
                    " stopped recording (it could not be written): it lacks the "
                    "gestures from then on; the session goes on.";
  Error("cannot write the journal " + name + " any more; the session goes on without it");
}

void PageServer::Check(const httplib::Request& request) const {
  // cpp-httplib caps only a body that states its length: a chunked one would be read whole, however large.
  if (Transport::RangesRefused(request)) throw RequestError(416, "refused: at most one byte range is served");
  if (request.has_header("Transfer-Encoding"))
    throw RequestError(413, "refused: a request body must state its length (Content-Length), at most " +
                                std::to_string(options_.maxBody) + " bytes");
  const std::string port = std::to_string(port_);
  // The Host a browser sends names what it thinks it talks to: a name that resolves here by way of a
  // rebinding DNS answer is refused.
  const std::string host = OnlyHeader(request, "Host");
  if (host != "127.0.0.1:" + port && host != "localhost:" + port)
    throw RequestError(403, "refused: the Host header must be 127.0.0.1:" + port + " or localhost:" + port);
  if (request.has_header("Origin")) {
    const std::string origin = OnlyHeader(request, "Origin");
    if (origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port)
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

std::string PageServer::StateTag() const {
  // Gestures change the state; so may what the session finds on its own (the document changed by another
  // program), which only its alerts tell: they are part of the tag.
  std::string alerts = journalFailure_ ? *journalFailure_ : "";
  for (const PageFacts::Alert& alert : session_->Facts().alerts)
    alerts += "\n" + alert.kind + ":" + alert.text;
  return "\"" + std::to_string(session_->Revision()) + "." + std::to_string(changes_) + "." +
         std::to_string(std::hash<std::string>{}(alerts) % 1000000007u) + "\"";
}

std::string PageServer::StateText() {
  PageFacts facts = session_->Facts();
  facts.messages = messages_;
  if (journalFailure_) facts.alerts.insert(facts.alerts.begin(), {"journal", *journalFailure_});
  return Dump(StateJson(session_->Snapshot(), facts));
}

std::string PageServer::Gesture(const std::string& body, bool& ended) {
  const Json json = ParseGestureBody(body);
  // The revision is that of the state the page last drew, when it says: lines it names are lines it saw.
  const bool withRevision = json.is_object() && json.contains("revision");
  if (!json.is_object() || json.size() != (withRevision ? 2u : 1u) || !json.contains("gesture") ||
      !json.at("gesture").is_string())
    throw RequestError(
        400,
        "the body must be {\"gesture\": \"<one line of the journal>\"}, with \"revision\": N or without");
  std::optional<std::uint64_t> revision;
  if (withRevision) {
    const Json& given = json.at("revision");
    if (!given.is_number_unsigned() && !(given.is_number_integer() && given.get<std::int64_t>() >= 0))
      throw RequestError(400, "the revision must be a whole number from 0 up");
    revision = given.get<std::uint64_t>();
  }
  const std::string line = json.at("gesture").get<std::string>();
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
  // A page that has not seen the last change acts on lines, menus and names it does not know: refused,
  // whatever the gesture, so that nothing is done on what another tab or program changed meanwhile.
  if (revision && *revision != session_->Revision())
    throw RequestError(409, "refused: the page shows revision " + std::to_string(*revision) +
                                " but the session is at revision " + std::to_string(session_->Revision()) +
                                " (changed in another tab or by another program); nothing was done");
  // Leaving with the result of OK unsaved loses it: the first quit is refused, as `open` warns.
  if (gesture->kind == Kind::Quit && session_->Unsaved() && !quitWarned_) {
    quitWarned_ = true;
    throw RequestError(409,
                       "the result of OK is not saved: OK tries to save it again; quit again leaves "
                       "without it");
  }
  // Saving again is no gesture on the page: the journal keeps the gestures a replay repeats.
  const bool recorded = gesture->kind != Kind::Help && gesture->kind != Kind::Save &&
                        !(gesture->kind == Kind::OK && session_->Ended());
  output_.str("");
  try {
    session_->Execute(*gesture);
  } catch (const GestureError& error) {
    output_.str("");
    throw RequestError(409, error.what());
  } catch (const SaveError& error) {
    // OK was given and its result stays: the page shows why, OK again saves it once the cause is mended,
    // and `save FILE` at the terminal saves it elsewhere.
    output_ << "error: " << error.what() << "\n";
    Error(std::string(error.what()) +
          "\n  OK on the page tries again; 'save FILE' typed here saves it elsewhere");
  } catch (const SessionError& error) {
    if (gesture->kind != Kind::Quit) {
      ++changes_;
      throw;
    }
    // A quit after the warning: the session ends without its result, and so does the program (73).
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = error;
  }
  ++changes_;
  log_ << "> " << gesture->source << "\n" << output_.str() << std::flush;
  TakeOutput();
  if (recorded) Record(gesture->source);
  waitsForSave_ = session_->Unsaved() && !failure_;
  ended = session_->Ended() && !waitsForSave_;
  return StateText();
}

void PageServer::TerminalLine(const std::string& line) {
  try {
    Post([this, line] {
      std::optional<qelapp::Gesture> gesture;
      try {
        gesture = ParseGesture(line);
      } catch (const GestureSyntaxError& error) {
        Error(error.what());
        return;
      }
      if (!gesture) return;
      using Kind = qelapp::Gesture::Kind;
      if (!session_->Unsaved()) return;
      if (gesture->kind != Kind::Save && gesture->kind != Kind::OK) {
        Error("only 'save FILE' or 'ok' is taken here; the page drives the session");
        return;
      }
      if (gesture->kind == Kind::Save && !options_.recordName.empty() &&
          SameFile(gesture->text, options_.recordName)) {
        Error(gesture->text + " is the journal being recorded; choose another file");
        return;
      }
      output_.str("");
      try {
        session_->Execute(*gesture);
      } catch (const GestureError& error) {
        output_.str("");
        Error(error.what());
        return;
      } catch (const SaveError& error) {
        output_ << "error: " << error.what() << "\n";
        Error(error.what());
      }
      ++changes_;
      log_ << "> " << gesture->source << "\n" << output_.str() << std::flush;
      TakeOutput();
      waitsForSave_ = session_->Unsaved();
      if (!waitsForSave_) {
        std::lock_guard lock(mutex_);
        ended_ = true;
      }
    });
  } catch (const RequestError&) {
    // The server is stopping.
  }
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
  // An asset the build compressed is sent in that form to a browser that takes it, as it is: compressing
  // the script anew for every request took a second. A hashed name may be kept by the browser for good.
  http.Get(R"(/assets/(.+))", guarded([this](const httplib::Request& request, httplib::Response& response) {
             const std::string name = request.matches[1];
             if (!SafeAssetName(name)) throw RequestError(400, "refused: no such asset name: " + name);
             const std::string path = FindWebFile(name);
             if (path.empty()) throw RequestError(404, "no asset " + name);
             const std::string accepted = request.get_header_value("Accept-Encoding");
             std::optional<std::string> text;
             const char* coding = nullptr;
             for (const auto& [form, extension] : {std::pair{"br", ".br"}, std::pair{"gzip", ".gz"}}) {
               if (!Accepts(accepted, form)) continue;
               std::error_code error;
               if (!std::filesystem::is_regular_file(path + extension, error)) continue;
               text = ReadWhole(path + extension);
               if (text) {
                 coding = form;
                 break;
               }
             }
             if (!text) text = ReadWhole(path);
             if (!text) throw RequestError(404, "no asset " + name);
             // Sent through a provider of known length, which the server passes on as it is: a body given
             // whole it would compress (again) for each request.
             response.status = 200;
             response.set_header("X-Content-Type-Options", "nosniff");
             if (coding) response.set_header("Content-Encoding", coding);
             auto body = std::make_shared<std::string>(std::move(*text));
             response.set_content_provider(
                 body->size(), ContentType(name),
                 [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                   sink.write(body->data() + offset, length);
                   return true;
                 });
             response.set_header("Vary", "Accept-Encoding");
             response.set_header("Cache-Control",
                                 HashedAssetName(name) ? "public, max-age=31536000, immutable" : "no-store");
           }));
  // A tab polls the state to learn of changes made elsewhere: with the tag of the state it has, the answer
  // is 304 and no body while nothing changed.
  http.Get("/api/state", guarded([this](const httplib::Request& request, httplib::Response& response) {
             const std::string known = request.get_header_value("If-None-Match");
             std::string text;
             std::string tag;
             OnSession([&] {
               tag = StateTag();
               if (tag != known) text = StateText();
             });
             response.set_header("ETag", tag);
             if (tag == known) {
               response.status = 304;
               response.set_header("Cache-Control", "no-store");
               return;
             }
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
              std::string tag;
              bool ended = false;
              std::optional<SessionError> failed;
              OnSession([&] {
                try {
                  text = Gesture(request.body, ended);
                  tag = StateTag();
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
              if (!tag.empty()) response.set_header("ETag", tag);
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
  std::thread listener([this] { http_->Serve(); });
  {
    std::unique_lock lock(mutex_);
    std::optional<std::chrono::steady_clock::time_point> deadline;
    bool lingering = false;
    while (!stopping_) {
      const auto now = std::chrono::steady_clock::now();
      if (told_ && !lingering) {
        lingering = true;
        deadline = now + options_.endLinger;
      } else if (ended_ && !deadline) {
        deadline = now + options_.endGrace;
      }
      if (deadline && now >= *deadline) break;
      if (tasks_.empty()) {
        if (!deadline)
          wake_.wait(lock);
        else
          wake_.wait_until(lock, *deadline);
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
  http_->Shutdown();
  listener.join();
  if (failure_) throw *failure_;
  session_->Finish();
  log_ << output_.str() << std::flush;
  output_.str("");
}

}  // namespace qelapp
