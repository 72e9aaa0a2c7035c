// nmea-sim: a simulated GPS receiver on a pseudo-terminal.
#include "driver.h"
#include "feed.h"
#include "link.h"
#include "options.h"
#include "pty.h"

#include "nmea/output.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>

namespace {

volatile sig_atomic_t ending_signal = 0;

void onSignal(int sig) { ending_signal = sig; }

// Lines of a burst follow each other as fast as the line carries them:
// ten bits a byte at the line's 57600 baud.
constexpr double bytes_per_second = 57600 / 10.0;

void report(const feed& f, const SimOptions& o, long long dropped, const driver* d = nullptr) {
  if (d) std::fprintf(stderr, "nmea-sim: %s\n", d->summary().c_str());
  const char* why = dropped ? " while the terminal was full" : "";
  if (o.receiver)
    std::fprintf(stderr, "nmea-sim: %lld fixes in %lld lines, %lld lines dropped%s\n", f.sentences(), f.lines(),
                 dropped, why);
  else
    std::fprintf(stderr, "nmea-sim: %lld sentences and %lld other lines, %lld lines dropped%s\n", f.sentences(),
                 f.extras(), dropped, why);
}

int writeOut(feed& f, const SimOptions& o) {
  nmea::output out(*o.out);
  while (out.error().empty()) {
    auto burst = f.nextBurst();
    if (!burst) break;
    for (const auto& line : *burst) out.write(line);
  }
  if (!out.error().empty() || !out.commit()) {
    std::fprintf(stderr, "nmea-sim: %s\n", out.error().c_str());
    return 1;
  }
  report(f, o, 0);
  return 0;
}

int runTerminal(feed& f, const SimOptions& o) {
  // The ending signals are blocked except while waiting, so none is missed.
  sigset_t ending, waiting;
  sigemptyset(&ending);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&ending, sig);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(sig, &sa, nullptr);
  }
  sigprocmask(SIG_BLOCK, &ending, &waiting);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigdelset(&waiting, sig);

  std::optional<driver> driving;
  if (f.driven()) driving.emplace(o, *f.driven());

  PseudoTerminal pty;
  TerminalLink link(o.link, pty.path());
  std::printf("%s\n", pty.path().c_str());
  std::fflush(stdout);

  using clock = PseudoTerminal::clock;
  auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1 / o.rate));
  auto next = clock::now();
  long long dropped = 0;
  bool finished = false;
  while (!ending_signal) {
    const double t = static_cast<double>(f.sentences()) * o.secondsPerSentence();
    if (driving) driving->look(t);
    auto burst = f.nextBurst();
    if (!burst) {
      finished = true;
      break;
    }
    pty.wait(next, waiting);
    if (ending_signal) break;
    auto start = next;
    next += period;
    size_t bytes = 0;
    for (const auto& line : *burst) {
      if (bytes > 0) {
        pty.wait(start + std::chrono::duration_cast<clock::duration>(
                             std::chrono::duration<double>(bytes / bytes_per_second)),
                 waiting);
        if (ending_signal) break;
      }
      if (!pty.room() || !pty.send(line, next, waiting)) ++dropped;
      bytes += line.size();
    }
    if (driving) driving->record(t);
    // After a long stall (a stopped process), go on at the rate, not in a burst.
    if (next < clock::now() - period) next = clock::now();
  }
  // At the end of the sentences, give a reader a moment to take what is
  // queued: closing the terminal would throw it away. The kernel passes the
  // last line on a little later, so the queue is looked at only after that.
  if (finished) {
    auto now = clock::now();
    auto settled = now + std::chrono::milliseconds(100);
    auto give_up = now + std::chrono::seconds(1);
    while (!ending_signal && now < give_up && (now < settled || !pty.drained())) {
      pty.wait(std::min(give_up, now + std::chrono::milliseconds(10)), waiting);
      now = clock::now();
    }
  }
  report(f, o, dropped, driving ? &*driving : nullptr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  SimOptions o;
  const cmdline::Result read = parseOptions(argc, argv, o);
  if (read.outcome != cmdline::Outcome::run) return cmdline::finish(read, "nmea-sim", sim_usage);
  try {
    feed f(o);
    return o.out ? writeOut(f, o) : runTerminal(f, o);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nmea-sim: %s\n", e.what());
    return 1;
  }
}
