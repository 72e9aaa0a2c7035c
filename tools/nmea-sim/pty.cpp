/*
 * Feeds sentences to a reader over a pseudo-terminal: send() writes on the master, and the bytes
 * queue on the slave until the reader takes them. room() and drained() measure that queue from the
 * slave side. send() and wait() both sleep in ppoll under the caller's signal mask and use
 * discard() to throw away what the reader writes.
 */
#include "pty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// A deadline already past gives zero, since ppoll rejects a negative time; 1.25 s left gives {1,
// 250000000}.
timespec leftUntil(PseudoTerminal::clock::time_point until) {
  auto left = until - PseudoTerminal::clock::now();
  if (left.count() < 0) left = {};
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

}  // namespace

PseudoTerminal::PseudoTerminal() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) fail("cannot open a pseudo-terminal");
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) fail("cannot unlock the pseudo-terminal");
  char name[256];
  if (::ptsname_r(master_, name, sizeof name) != 0) fail("cannot name the pseudo-terminal");
  path_ = name;
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) fail("cannot open " + path_);

  // The settings GPS applies, so that its own change to them switches
  // nothing and its restore leaves the line as it was.
  termios line{};
  line.c_cflag = CS8 | CRTSCTS | CLOCAL | CREAD;
  line.c_iflag = IGNPAR | ICRNL;
  // ECHO stays off, so sentences written on the master do not come back there as input.
  line.c_lflag = ICANON;
  line.c_cc[VEOF] = 4;
  line.c_cc[VMIN] = 1;
  ::cfsetispeed(&line, B57600);
  ::cfsetospeed(&line, B57600);
  if (::tcsetattr(slave_, TCSANOW, &line) != 0) fail("cannot set up " + path_);

  // discard() ends its loop on EAGAIN and send() takes it as a full queue; a blocking master would
  // hang both.
  if (::fcntl(master_, F_SETFL, O_NONBLOCK) != 0) fail("cannot make the pseudo-terminal non-blocking");
}

PseudoTerminal::~PseudoTerminal() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

void PseudoTerminal::discard() {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EIO)  // no terminal side open: nothing to read
      hung_up_ = true;
    return;
  }
}

void PseudoTerminal::wait(clock::time_point until, const sigset_t& mask) {
  while (clock::now() < until) {
    // After a hang-up no descriptor is polled and ppoll only sleeps; POLLHUP would otherwise end
    // each call at once and the loop would spin.
    pollfd fd{master_, POLLIN, 0};
    timespec left = leftUntil(until);
    int n = ::ppoll(&fd, hung_up_ ? 0 : 1, &left, &mask);
    if (n < 0 && errno == EINTR) return;
    if (n > 0 && (fd.revents & POLLIN)) discard();
    if (n > 0 && (fd.revents & (POLLHUP | POLLERR))) hung_up_ = true;
  }
}

bool PseudoTerminal::send(std::string_view line, clock::time_point until, const sigset_t& mask) {
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(master_, line.data() + done, line.size() - done);
    if (n > 0) {
      done += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;  // EIO: the line is down; drop it
    // Tested after the write, so even a deadline already past allows one attempt.
    if (clock::now() >= until) return false;
    pollfd fd{master_, POLLOUT | POLLIN, 0};
    timespec left = leftUntil(until);
    int ready = ::ppoll(&fd, 1, &left, &mask);
    // A signal here gives the line up, even half written, so that the caller can act on it; one
    // during write() only repeats the write.
    if (ready < 0 && errno == EINTR) return false;
    if (ready > 0 && (fd.revents & POLLIN)) discard();
    if (ready > 0 && (fd.revents & (POLLHUP | POLLERR)) && !(fd.revents & POLLOUT)) return false;
  }
  return true;
}

// A failed ioctl counts as an empty queue, so room() and drained() then both answer true.
int PseudoTerminal::queued() const {
  int bytes = 0;
  return ::ioctl(slave_, FIONREAD, &bytes) == 0 ? bytes : 0;
}

// Measured before a line is written: at 2047 bytes another line is still let in and may carry the
// queue past the limit.
bool PseudoTerminal::room() const { return queued() < queue_limit; }

bool PseudoTerminal::drained() const { return queued() == 0; }
