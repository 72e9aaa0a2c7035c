// A pseudo-terminal standing in for the serial receiver. Its thread waits
// until a reader has put canonical input on the line (the start of a
// reading cycle, after the flush), then sends the next line of its script,
// and waits for the reader to put the old settings back. So each cycle gets
// exactly one whole line, whatever the timing.
#ifndef COMPONENTS_TESTING_PTY_RECEIVER_H
#define COMPONENTS_TESTING_PTY_RECEIVER_H

#include <atomic>
#include <mutex>
#include <string>
#include <termios.h>
#include <thread>
#include <vector>

namespace component_testing {

class PtyReceiver {
 public:
  // What to do in one reading cycle.
  struct step {
    std::string send;      // bytes written to the line
    bool hang_up = false;  // instead close the terminal, so the read fails
  };

  explicit PtyReceiver(std::vector<step> script);
  ~PtyReceiver();
  PtyReceiver(const PtyReceiver&) = delete;
  PtyReceiver& operator=(const PtyReceiver&) = delete;

  // The terminal's device path, for the reader to open.
  const std::string& device() const { return device_; }
  // Reading cycles seen so far, and the settings each one put on the line.
  std::vector<struct termios> cycles() const;
  // The line's settings now.
  struct termios settings() const;

 private:
  void run();

  int master_ = -1;
  std::string device_;
  std::vector<step> script_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<struct termios> cycles_;
  std::thread thread_;
};

}  // namespace component_testing

#endif
