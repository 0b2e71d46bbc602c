// `qelhost serve` as a program: the journal file, SIGINT and SIGTERM, the terminal's lines while a result
// of OK waits for its save, and the exit code of the whole.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "serve/Server.h"
#include "session/MissingResources.h"

namespace qelapp {

namespace {

// The terminal's side of a served session: while the result of OK waits for a save, the lines typed on
// standard input (`save FILE`, `ok`). Nothing is read otherwise, nor by a process in the background of its
// terminal, which reading would stop.
void ReadTerminal(PageServer& server, const std::atomic<bool>& done) {
  std::string pending;
  while (!done) {
    const bool background = ::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) != ::getpgrp();
    if (!server.WaitsForSave() || background) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 100) <= 0) continue;
    char bytes[4096];
    const ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (got <= 0) return;  // the end of the input, or none
    pending.append(bytes, static_cast<std::size_t>(got));
    for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      server.TerminalLine(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
}

}  // namespace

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
    options.record = &record;
    options.recordName = recordPath;
  }
  options.errors = &errors;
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
    std::thread terminal([&] { ReadTerminal(server, done); });
    const auto joined = [&] {
      done = true;
      watcher.join();
      terminal.join();
    };
    try {
      server.Run();
    } catch (...) {
      joined();
      throw;
    }
    joined();
    if (server.JournalIncomplete()) {
      out.flush();
      errors << "qelhost: the journal " << recordPath << " is incomplete\n";
      return kExitCannotWrite;
    }
  } catch (const SessionError& error) {
    out.flush();
    errors << "qelhost: " << error.what() << "\n";
    return error.Code();
  }
  return 0;
}

}  // namespace qelapp
