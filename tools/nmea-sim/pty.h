// The receiver's end of a pseudo-terminal. It keeps the terminal side open
// itself, so that a reader opening and closing it every cycle never leaves
// the line hung up, and it never waits on a reader.
#ifndef NMEA_SIM_PTY_H
#define NMEA_SIM_PTY_H

#include <signal.h>

#include <chrono>
#include <string>
#include <string_view>

class PseudoTerminal {
 public:
  using clock = std::chrono::steady_clock;

  // Opens the pair and sets the line as the GPS component does; throws
  // std::runtime_error saying which step failed.
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  const std::string& path() const { return path_; }

  // Waits until `until`, discarding what the reader side writes, or until a
  // signal not in `mask` arrives.
  void wait(clock::time_point until, const sigset_t& mask);

  // Writes the line without blocking. A line that does not fit, because the
  // reader lets the queue fill, is given until `until` to get through;
  // false when it did not (all or part of it dropped).
  bool send(std::string_view line, clock::time_point until, const sigset_t& mask);

  // True when the reader side holds fewer than `queue_limit` unread bytes.
  // Lines beyond it are dropped whole rather than written in part, so that
  // a reader flushing the line always finds whole sentences after the flush.
  bool room() const;
  static constexpr int queue_limit = 2048;

  // True when nothing written is left unread on the terminal side.
  bool drained() const;

 private:
  void discard();
  int queued() const;

  int master_ = -1;
  int slave_ = -1;  // held open for the whole run
  std::string path_;
  bool hung_up_ = false;  // the master reports hang-up: stop polling it
};

#endif
