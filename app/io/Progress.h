// A progress line for long work. Once the work has taken about a second, the line shows what it does and
// how far it got ("loading doc.json: checking 42%"), is kept up to date a few times a second, and is
// erased when the work ends. On a terminal's standard error only: never in a transcript, never in a pipe.
//
//   Progress progress = Progress::OnTerminal("loading " + path);
//   progress.Phase("checking", objects);
//   for (...) progress.Advance(done);
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qelapp {

class Progress {
 public:
  using Clock = std::chrono::steady_clock;
  // Shows `line` in place of the one shown before; "" erases it.
  using Sink = std::function<void(const std::string& line)>;
  static constexpr std::chrono::milliseconds kDelay{1000};    // nothing is shown before
  static constexpr std::chrono::milliseconds kInterval{100};  // between two updates

  // Progress that shows nothing.
  Progress() = default;
  // Progress on standard error when it is a terminal, else none.
  static Progress OnTerminal(std::string task);
  // Progress shown through `sink`; `now` tells the time (tests give their own clock).
  Progress(std::string task, Sink sink, std::function<Clock::time_point()> now = Clock::now);
  ~Progress();
  Progress(Progress&& other) noexcept;
  Progress& operator=(Progress&& other) noexcept;
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Starts a phase of `total` units of work (0: no share is shown).
  void Phase(std::string_view name, std::uint64_t total = 0);
  // `done` of the phase's units are done. Cheap enough to call for every unit.
  void Advance(std::uint64_t done) {
    if (done >= next_) Update(done);
  }
  // Erases the line, if one is shown.
  void Finish();

  // The text of the line for a share of a phase: "loading doc.json: checking 42%".
  static std::string Line(std::string_view task, std::string_view phase, std::uint64_t done,
                          std::uint64_t total);

 private:
  void Update(std::uint64_t done);

  std::string task_;
  Sink sink_;
  std::function<Clock::time_point()> now_;
  Clock::time_point start_{};
  Clock::time_point shownAt_{};
  std::string phase_;
  std::uint64_t total_ = 0;
  std::uint64_t next_ = UINT64_MAX;  // the next count at which the time is looked at
  bool shown_ = false;
};

}  // namespace qelapp
