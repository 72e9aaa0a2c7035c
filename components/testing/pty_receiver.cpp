/*
 * Plays a script over the master side of a pseudo-terminal from a background thread, one step for
 * each reading cycle it detects by polling the line's settings. The constructor sets the line to
 * raw before it starts the thread, so a new terminal's own canonical mode is not taken for a
 * cycle. run() adds to cycles_ under mutex_, which cycles() takes to copy them. The destructor
 * joins the thread before it looks at master_.
 */
#include "pty_receiver.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace component_testing {
namespace {

bool canonical(int fd) {
  struct termios tio;
  return tcgetattr(fd, &tio) == 0 && (tio.c_lflag & ICANON);
}

void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

}  // namespace

PtyReceiver::PtyReceiver(std::vector<step> script) : script_(std::move(script)) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0) fail("posix_openpt");
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) fail("grantpt/unlockpt");
  const char* name = ptsname(master_);
  if (name == nullptr) fail("ptsname");
  device_ = name;
  // Raw between cycles, so that a cycle's start shows as canonical input.
  // On a pseudo-terminal the master reads and sets the slave's settings.
  struct termios raw;
  if (tcgetattr(master_, &raw) != 0) fail("tcgetattr " + device_);
  cfmakeraw(&raw);
  if (tcsetattr(master_, TCSANOW, &raw) != 0) fail("tcsetattr " + device_);
  thread_ = std::thread([this] { run(); });
}

PtyReceiver::~PtyReceiver() {
  // Both wait loops in run() test stop_; without it the join could wait for a reader that never
  // comes.
  stop_ = true;
  thread_.join();
  if (master_ >= 0) close(master_);
}

std::vector<struct termios> PtyReceiver::cycles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cycles_;
}

struct termios PtyReceiver::settings() const {
  struct termios tio {};
  if (tcgetattr(master_, &tio) != 0) fail("tcgetattr " + device_);
  return tio;
}

void PtyReceiver::run() {
  using namespace std::chrono_literals;
  for (const step& next : script_) {
    while (!stop_ && !canonical(master_)) std::this_thread::sleep_for(1ms);
    if (stop_) return;
    struct termios seen;
    tcgetattr(master_, &seen);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cycles_.push_back(seen);
    }
    if (next.hang_up) {
      close(master_);
      // Keeps the destructor from closing the same descriptor again.
      master_ = -1;
      return;
    }
    // A short or failed write ends the script.
    if (write(master_, next.send.data(), next.send.size()) != static_cast<ssize_t>(next.send.size())) return;
    while (!stop_ && canonical(master_)) std::this_thread::sleep_for(1ms);
  }
}

}  // namespace component_testing
