#include "manager/signals.h"

#include "base/log.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace RTC {

namespace {

int g_pipe[2] = {-1, -1};

// A handler rather than a blocked mask: a mask would be inherited by the
// programs a component starts (system()), which could then not be stopped.
extern "C" void onSignal(int signo) {
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(signo);
  ssize_t ignored = ::write(g_pipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

}  // namespace

void catchTerminationSignals(std::function<void(int)> handler) {
  if (g_pipe[0] >= 0) return;
  if (::pipe2(g_pipe, O_CLOEXEC) != 0) {
    RTC_LOG(Error, "cannot create the signal pipe: %s; SIGINT and SIGTERM end the program at once",
            std::strerror(errno));
    return;
  }
  std::thread([handler] {
    for (;;) {
      unsigned char byte;
      ssize_t n = ::read(g_pipe[0], &byte, 1);
      if (n == 1) {
        handler(byte);
      } else if (n < 0 && errno != EINTR) {
        return;
      }
    }
  }).detach();
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace RTC
