/*
 * Holds back a status line until the work has lasted a while, then redraws it at limited intervals
 * through a sink. Phase starts a count and Advance passes on only counts that reach next_, so
 * Update alone reads the clock and calls the sink with text. Finish erases the line and runs on
 * destruction too.
 */
#include "io/Progress.h"

#include <unistd.h>

#include <algorithm>

namespace qelapp {

namespace {

void WriteAll(int fd, const std::string& text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written <= 0) return;  // a progress line is not worth an error
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace

Progress Progress::OnTerminal(std::string task) {
  if (!::isatty(STDERR_FILENO)) return Progress();
  return Progress(std::move(task), [](const std::string& line) {
    // Back to the start of the line, the text, and the rest of the line cleared.
    WriteAll(STDERR_FILENO, "\r" + line + "\x1b[K");
  });
}

Progress::Progress(std::string task, Sink sink, std::function<Clock::time_point()> now)
    : task_(std::move(task)), sink_(std::move(sink)), now_(std::move(now)) {
  // The delay counts from here, not from each phase, so a later phase may show its line at once.
  if (sink_) start_ = now_();
}

Progress::~Progress() {
  Finish();
}

Progress::Progress(Progress&& other) noexcept {
  *this = std::move(other);
}

Progress& Progress::operator=(Progress&& other) noexcept {
  if (this == &other) return *this;
  // This object's own line must be erased through its old sink before that sink is replaced.
  Finish();
  task_ = std::move(other.task_);
  sink_ = std::move(other.sink_);
  now_ = std::move(other.now_);
  start_ = other.start_;
  shownAt_ = other.shownAt_;
  phase_ = std::move(other.phase_);
  total_ = other.total_;
  next_ = other.next_;
  shown_ = other.shown_;
  // A moved-from std::function has an unspecified state; clearing it keeps the source's destructor
  // from erasing the line now owned here.
  other.sink_ = nullptr;
  other.shown_ = false;
  other.next_ = UINT64_MAX;
  return *this;
}

void Progress::Phase(std::string_view name, std::uint64_t total) {
  if (!sink_) return;
  phase_ = name;
  total_ = total;
  next_ = 0;
  Update(0);
}

void Progress::Update(std::uint64_t done) {
  // The clock is looked at about a thousand times a phase, not at every unit.
  next_ = done + std::max<std::uint64_t>(1, total_ / 1000);
  const Clock::time_point now = now_();
  if (now - start_ < kDelay) return;
  if (shown_ && now - shownAt_ < kInterval) return;
  sink_(Line(task_, phase_, done, total_));
  shown_ = true;
  shownAt_ = now;
}

void Progress::Finish() {
  if (shown_ && sink_) sink_("");
  shown_ = false;
  // Advance then stays idle until another Phase lowers the threshold.
  next_ = UINT64_MAX;
}

std::string Progress::Line(std::string_view task, std::string_view phase, std::uint64_t done,
                           std::uint64_t total) {
  std::string line(task);
  line.append(": ").append(phase);
  // A total of 0 would divide by zero. With 424 of 1000 this gives 42%; 1200 of 1000 is capped at
  // 100%.
  if (total > 0)
    line.append(" ").append(std::to_string(std::min<std::uint64_t>(done, total) * 100 / total)).append("%");
  return line;
}

}  // namespace qelapp
