// The transport of the page server: the gate, which waits for every connection's request with one poll(2)
// and a deadline each, and the pool of workers, which answer requests that have arrived whole through
// cpp-httplib (its parser, routing and answers; the socket is read here only).
#include "serve/Transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace qelapp {

namespace {

using Clock = std::chrono::steady_clock;

// Set on a request whose Range header the transport refuses; a client's own header of this name is dropped.
constexpr const char* kRangesRefused = "X-QEL-Ranges-Refused";

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return (x | 0x20) == (y | 0x20); });
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<RequestFraming> FramingOf(std::string_view bytes, std::size_t maxBody) {
  const std::size_t end = bytes.find("\r\n\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  RequestFraming framing;
  framing.head = end + 4;
  std::optional<std::string_view> length;
  bool lengthsDiffer = false;
  std::size_t at = bytes.find("\r\n") + 2;  // past the request line
  while (at < end + 2) {
    const std::size_t stop = bytes.find("\r\n", at);
    const std::string_view line = bytes.substr(at, stop - at);
    at = stop + 2;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = Trimmed(line.substr(0, colon));
    const std::string_view value = Trimmed(line.substr(colon + 1));
    if (SameName(name, "Content-Length")) {
      if (length && *length != value) lengthsDiffer = true;
      length = value;
    } else if (SameName(name, "Transfer-Encoding")) {
      framing.bodyUnread = true;
    } else if (SameName(name, "Expect")) {
      framing.expectsContinue = SameName(value, "100-continue");
    }
  }
  if (length && !framing.bodyUnread) {
    bool digits = !length->empty() && length->size() <= 18 && !lengthsDiffer;
    for (char c : *length) digits = digits && c >= '0' && c <= '9';
    std::size_t size = 0;
    for (std::size_t i = 0; digits && i < length->size(); ++i) size = size * 10 + ((*length)[i] - '0');
    if (!digits || size > maxBody)
      framing.bodyUnread = true;
    else
      framing.body = size;
  }
  return framing;
}

namespace {

// An answer the gate gives by itself, to a request that never reached a worker. Best effort: the connection
// is closed after it.
void AnswerRaw(int fd, int status, const char* reason, const std::string& message) {
  const std::string body = "{\"error\":\"" + message + "\"}";
  const std::string answer =
      "HTTP/1.1 " + std::to_string(status) + " " + reason +
      "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
  [[maybe_unused]] const ssize_t sent = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

std::string Duration(std::chrono::milliseconds time) {
  const auto count = time.count();
  return count % 1000 == 0 ? std::to_string(count / 1000) + " s" : std::to_string(count) + " ms";
}

void Close(int fd) {
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

// One whole request for cpp-httplib to read, and the socket its answer is written to (non-blocking, each
// wait for room bounded).
class RequestStream : public httplib::Stream {
 public:
  RequestStream(int fd, const std::string& request, std::chrono::milliseconds writeTime)
      : fd_(fd), request_(request), writeTime_(writeTime) {}

  bool is_readable() const override { return at_ < request_.size(); }
  bool is_writable() const override { return !failed_; }
  ssize_t read(char* ptr, size_t size) override {
    const std::size_t taken = std::min(size, request_.size() - at_);
    std::copy_n(request_.data() + at_, taken, ptr);
    at_ += taken;
    return static_cast<ssize_t>(taken);
  }
  ssize_t write(const char* ptr, size_t size) override {
    std::size_t done = 0;
    while (!failed_ && done < size) {
      const ssize_t sent = ::send(fd_, ptr + done, size - done, MSG_NOSIGNAL);
      if (sent > 0) {
        done += static_cast<std::size_t>(sent);
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd room{fd_, POLLOUT, 0};
        const int ready = ::poll(&room, 1, static_cast<int>(writeTime_.count()));
        if (ready > 0 || (ready < 0 && errno == EINTR)) continue;
      }
      failed_ = true;
    }
    return failed_ ? -1 : static_cast<ssize_t>(done);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { Address(false, ip, port); }
  socket_t socket() const override { return fd_; }
  bool Failed() const { return failed_; }

 private:
  void Address(bool remote, std::string& ip, int& port) const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    if ((remote ? ::getpeername(fd_, generic, &length) : ::getsockname(fd_, generic, &length)) != 0) return;
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text)) ip = text;
    port = ntohs(address.sin_port);
  }

  int fd_;
  const std::string& request_;
  std::size_t at_ = 0;
  std::chrono::milliseconds writeTime_;
  bool failed_ = false;
};

}  // namespace

// Threads that carry out tasks, as many as are busy at once up to a limit; past it tasks wait their turn.
class Transport::Workers {
 public:
  explicit Workers(std::size_t limit) : limit_(std::max<std::size_t>(limit, 1)) {}
  ~Workers() { Join(); }

  void Run(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (idle_ == 0 && threads_.size() < limit_)
      threads_.emplace_back([this] { Loop(); });
    else
      wake_.notify_one();
  }
  // Carries out what is queued, then ends the threads.
  void Join() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
      if (thread.joinable()) thread.join();
    threads_.clear();
  }

 private:
  void Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [this] { return done_ || !tasks_.empty(); });
      --idle_;
      if (tasks_.empty()) return;
      std::function<void()> task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool done_ = false;
};

// A connection between two requests: what came of the next one, and until when the rest may take.
struct Waiting {
  int fd = -1;
  std::string bytes;
  Clock::time_point deadline;
  bool started = false;    // a byte of this request has come (or the connection is new)
  bool continued = false;  // "100 Continue" was sent for it
  std::size_t answered = 0;
};

// The gate: one thread, one poll(2) over the listening socket and every connection whose request is not
// whole yet. Workers give connections back through `returned_` once they answered.
class Transport::Gate {
 public:
  explicit Gate(Transport& transport) : transport_(transport), limits_(transport.limits_) {}

  void Run() {
    std::vector<pollfd> polled;
    bool acceptPaused = false;
    Clock::time_point acceptAgain;
    while (!transport_.stopping_) {
      const Clock::time_point now = Clock::now();
      TakeReturned(now);
      ExpireDue(now);
      if (acceptPaused && now >= acceptAgain) acceptPaused = false;
      polled.clear();
      polled.push_back({transport_.wake_[0], POLLIN, 0});
      const bool room = waiting_.size() + busy_ < limits_.maxConnections;
      polled.push_back({room && !acceptPaused ? transport_.listener_ : -1, POLLIN, 0});
      for (const Waiting& connection : waiting_) polled.push_back({connection.fd, POLLIN, 0});
      int timeout = -1;
      std::optional<Clock::time_point> next = acceptPaused ? std::optional(acceptAgain) : std::nullopt;
      for (const Waiting& connection : waiting_)
        if (!next || connection.deadline < *next) next = connection.deadline;
      if (next)
        timeout = static_cast<int>(
            std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(*next - now).count()));
      const int ready = ::poll(polled.data(), polled.size(), timeout);
      if (ready < 0 && errno != EINTR) break;
      if (ready <= 0) continue;
      if (polled[0].revents) {
        char drained[64];
        while (::read(transport_.wake_[0], drained, sizeof drained) > 0) {
        }
      }
      if (polled[1].revents && !Accept()) {
        // Out of descriptors: the kernel keeps the others queued; try again soon instead of spinning.
        acceptPaused = true;
        acceptAgain = Clock::now() + std::chrono::milliseconds(100);
      }
      // The connections polled are the first ones of `waiting_`; those accepted since come after them.
      auto connection = waiting_.begin();
      for (std::size_t i = 2; i < polled.size(); ++i) {
        auto current = connection++;
        if (polled[i].revents) Receive(current);
      }
    }
    for (Waiting& connection : waiting_) Close(connection.fd);
    waiting_.clear();
  }

  // From a worker: the connection answered a request and stays open for its next one.
  void GiveBack(Waiting connection) {
    {
      std::lock_guard lock(mutex_);
      returned_.push_back(std::move(connection));
    }
    Wake();
  }
  void Done() { --busy_; }
  void Wake() {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(transport_.wake_[1], &byte, 1);
  }
  // Connections given back after the gate stopped.
  void CloseReturned() {
    std::lock_guard lock(mutex_);
    for (Waiting& connection : returned_) Close(connection.fd);
    returned_.clear();
  }

 private:
  // Accepts what waits; false when the process is out of descriptors.
  bool Accept() {
    while (waiting_.size() + busy_ < limits_.maxConnections) {
      const int fd = ::accept4(transport_.listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM;
      }
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // an answer is one small write
      Waiting connection;
      connection.fd = fd;
      connection.started = true;
      connection.deadline = Clock::now() + limits_.requestTime;
      waiting_.push_back(std::move(connection));
    }
    return true;
  }

  void TakeReturned(Clock::time_point now) {
    std::vector<Waiting> returned;
    {
      std::lock_guard lock(mutex_);
      returned.swap(returned_);
    }
    for (Waiting& connection : returned) {
      // A pipelined request may be whole already.
      connection.started = !connection.bytes.empty();
      connection.continued = false;
      connection.deadline = now + (connection.started ? limits_.requestTime : limits_.idleTime);
      waiting_.push_back(std::move(connection));
      Examine(std::prev(waiting_.end()));
    }
  }

  void ExpireDue(Clock::time_point now) {
    for (auto connection = waiting_.begin(); connection != waiting_.end();) {
      auto current = connection++;
      if (current->deadline > now) continue;
      // A request begun and not finished in time is told so; a silent connection is just closed.
      if (!current->bytes.empty())
        AnswerRaw(current->fd, 408, "Request Timeout",
                  "refused: the request did not arrive whole within " + Duration(limits_.requestTime));
      Drop(current);
    }
  }

  void Receive(std::list<Waiting>::iterator connection) {
    // Enough room for the largest request and a little of a pipelined one; what is beyond waits its turn.
    const std::size_t cap = limits_.maxHead + limits_.maxBody + 4096;
    char buffer[16384];
    while (connection->bytes.size() < cap) {
      const ssize_t got =
          ::recv(connection->fd, buffer, std::min(sizeof buffer, cap - connection->bytes.size()), 0);
      if (got > 0) {
        if (!connection->started) {
          connection->started = true;
          connection->deadline = Clock::now() + limits_.requestTime;
        }
        connection->bytes.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      Drop(connection);  // closed by the client, or reset
      return;
    }
    Examine(connection);
  }

  // Hands the connection's request to a worker once it is whole.
  void Examine(std::list<Waiting>::iterator connection) {
    const std::optional<RequestFraming> framing = FramingOf(connection->bytes, limits_.maxBody);
    if (!framing) {
      if (connection->bytes.size() > limits_.maxHead) {
        AnswerRaw(connection->fd, 431, "Request Header Fields Too Large",
                  "refused: the request's head is larger than " + std::to_string(limits_.maxHead) + " bytes");
        Drop(connection);
      }
      return;
    }
    if (framing->head > limits_.maxHead) {
      AnswerRaw(connection->fd, 431, "Request Header Fields Too Large",
                "refused: the request's head is larger than " + std::to_string(limits_.maxHead) + " bytes");
      Drop(connection);
      return;
    }
    std::string request;
    bool last = connection->answered + 1 >= limits_.maxRequestsPerConnection;
    if (framing->bodyUnread) {
      // Answered from its head alone; what follows it is not read, so nothing else can come after.
      request = connection->bytes.substr(0, framing->head);
      connection->bytes.clear();
      last = true;
    } else if (connection->bytes.size() >= framing->head + framing->body) {
      request = connection->bytes.substr(0, framing->head + framing->body);
      connection->bytes.erase(0, framing->head + framing->body);
    } else {
      if (framing->expectsContinue && !connection->continued) {
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        [[maybe_unused]] const ssize_t sent =
            ::send(connection->fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        connection->continued = true;
      }
      return;
    }
    Waiting handed = std::move(*connection);
    waiting_.erase(connection);
    ++handed.answered;
    ++busy_;
    transport_.workers_->Run(
        [this, handed = std::move(handed), request = std::move(request), last]() mutable {
          const bool keep = transport_.Answer(handed.fd, request, last);
          if (keep && !transport_.stopping_)
            GiveBack(std::move(handed));
          else
            Close(handed.fd);
          Done();
          Wake();  // there may be room for connections waiting to be accepted
        });
  }

  void Drop(std::list<Waiting>::iterator connection) {
    Close(connection->fd);
    waiting_.erase(connection);
  }

  Transport& transport_;
  const TransportLimits& limits_;
  std::list<Waiting> waiting_;
  std::atomic<std::size_t> busy_ = 0;
  std::mutex mutex_;
  std::vector<Waiting> returned_;
};

Transport::Transport(TransportLimits limits) : limits_(limits) {
  set_payload_max_length(limits_.maxBody);
}

Transport::~Transport() {
  Shutdown();
  if (listener_ >= 0) ::close(listener_);
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

int Transport::Bind(int port) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return -1;
  // SO_REUSEADDR takes a port that the last run left in TIME_WAIT; on Linux it takes no port that a socket
  // listens on. SO_REUSEPORT would, and the kernel would then share the requests between both servers.
  const int on = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, SOMAXCONN) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) {
    const int code = errno;
    ::close(listener_);
    listener_ = -1;
    errno = code;
    return -1;
  }
  // cpp-httplib stops writing an answer from a content provider once its server socket is gone.
  svr_sock_ = listener_;
  return ntohs(address.sin_port);
}

void Transport::Serve() {
  if (listener_ < 0) return;
  workers_ = std::make_unique<Workers>(limits_.maxWorkers);
  Gate gate(*this);
  serving_ = true;
  gate.Run();
  svr_sock_ = INVALID_SOCKET;
  // The requests being answered finish; their connections then close.
  workers_->Join();
  gate.CloseReturned();
  serving_ = false;
}

void Transport::Shutdown() {
  stopping_ = true;
  if (wake_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
  }
}

bool Transport::RangesRefused(const httplib::Request& request) {
  return request.has_header(kRangesRefused);
}

bool Transport::Answer(int fd, const std::string& request, bool lastOnConnection) {
  RequestStream stream(fd, request, limits_.writeTime);
  bool closed = false;
  const bool answered = process_request(stream, lastOnConnection, closed, [](httplib::Request& parsed) {
    // A many-part range would make an answer many times the resource's size: one range at most is served.
    parsed.headers.erase(kRangesRefused);
    if (parsed.ranges.size() > 1 || parsed.get_header_value_count("Range") > 1) {
      parsed.ranges.clear();
      parsed.set_header(kRangesRefused, "1");
    }
  });
  return answered && !closed && !lastOnConnection && !stream.Failed();
}

}  // namespace qelapp
