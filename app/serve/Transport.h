// The page server's transport: its listening socket, a gate that holds every connection until its request
// has arrived whole, and the workers that answer whole requests through cpp-httplib's request handling.
//
// cpp-httplib's own loop hands a socket to a worker as soon as it is accepted, and a worker then reads the
// request as slowly as the client sends it: a few clients that send a header line every second hold every
// worker. Here one thread waits for all connections at once, with a deadline for each request, and a worker
// is given a request only once its head and its body are in memory. It never reads the socket itself.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qelapp {

struct TransportLimits {
  // From a connection's first byte (or its opening) to the last byte of its request's head and body.
  std::chrono::milliseconds requestTime{5000};
  // How long a kept-alive connection may stay without a byte of its next request.
  std::chrono::milliseconds idleTime{5000};
  // How long an answer may wait for the client to take more of it.
  std::chrono::milliseconds writeTime{5000};
  std::size_t maxHead = 32 * 1024;   // bytes of a request line and its headers
  std::size_t maxBody = 64 * 1024;   // a larger body is not read: the request is answered 413
  std::size_t maxConnections = 512;  // held at once; more wait in the kernel's queue
  std::size_t maxWorkers = 64;       // answering at once (a handler that waits holds one)
  std::size_t maxRequestsPerConnection = 100;
};

// How much of the bytes received makes the next request, read from its head.
struct RequestFraming {
  std::size_t head = 0;     // the request line and headers, with the blank line after them
  std::size_t body = 0;     // the body's bytes that are read with it
  bool bodyUnread = false;  // a body too large or without a length: it is not read, the connection closes
  bool expectsContinue = false;
};
// The framing of the request at the start of `bytes` once its head is whole (nullopt before).
std::optional<RequestFraming> FramingOf(std::string_view bytes, std::size_t maxBody);

class Transport : public httplib::Server {
 public:
  explicit Transport(TransportLimits limits);
  ~Transport() override;
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Listens on 127.0.0.1:port (0: a free one). Without SO_REUSEPORT: a port that another socket listens on,
  // of this user or another, is refused. The port, or -1 with errno set.
  int Bind(int port);
  // Serves until Shutdown (from another thread). Requests being answered are finished first.
  void Serve();
  void Shutdown();
  bool Serving() const { return serving_; }

  // A request whose Range header asks for more than one range: it is answered 416 before anything else.
  static bool RangesRefused(const httplib::Request& request);

 private:
  class Gate;
  class Workers;
  friend class Gate;

  // Answers the whole request in `request` on `fd`; false when the connection is to be closed after it.
  bool Answer(int fd, const std::string& request, bool lastOnConnection);

  TransportLimits limits_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};  // written to by Shutdown, to end the gate's wait
  std::atomic<bool> serving_ = false;
  std::atomic<bool> stopping_ = false;
  std::unique_ptr<Workers> workers_;
};

}  // namespace qelapp
