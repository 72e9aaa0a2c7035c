/*
 * Holds what the steps of a run share: the stop flag, which the signal handler sets and waitFor()
 * polls, the messages to the terminal, and a Run's lookups in its own state.
 */
#include "run.h"

#include <cstdio>
#include <thread>

namespace navsys {

volatile std::sig_atomic_t stop_requested = 0;

namespace {

extern "C" void onStopSignal(int) { stop_requested = 1; }

}  // namespace

void catchStopSignals() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  // A write to a closed pipe or socket then fails with an error instead of ending navsys.
  signal(SIGPIPE, SIG_IGN);
}

void say(const std::string& line) {
  std::printf("navsys: %s\n", line.c_str());
  // Flushed so that progress shows at once even when the output is a pipe or a file.
  std::fflush(stdout);
}

void warn(const std::string& line) { std::fprintf(stderr, "navsys: %s\n", line.c_str()); }

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

double Run::seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(); }

// The options are read only when a client is made, so a changed time-out or name server counts
// after client_ is reset.
rtc_client::Client& Run::client() {
  if (!client_) {
    rtc_client::Options o;
    o.nameservers = {state.nameserver};
    o.call_timeout = call_timeout_;
    o.ping_timeout = 1;
    // The watch asks Navbridge every second; no walk of the names for it.
    o.keep_references = true;
    client_ = std::make_unique<rtc_client::Client>(o);
  }
  return *client_;
}

// The pointer goes into state.processes and is no longer valid once that vector grows.
Process* Run::find(Role role, const std::string& name) {
  for (Process& p : state.processes)
    if (p.role == role && p.name == name) return &p;
  return nullptr;
}

std::string Run::instanceOf(const std::string& type) const {
  for (const Process& p : state.processes)
    for (std::size_t i = 0; i < p.instances.size() && i < p.types.size(); ++i)
      if (p.types[i] == type) return p.instances[i];
  return {};
}

bool waitFor(double seconds, const std::function<bool()>& condition, Wait kind, double poll) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // Checked before the deadline, so the condition is looked at once even with `seconds` at 0.
    if (condition()) return true;
    if ((kind == Wait::Stoppable && stop_requested) || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::duration<double>(poll));
  }
}

}  // namespace navsys
