/*
 * Measures iceoryx by running the peer program as separate subscriber and publisher processes and
 * parsing the figures they print. The daemon from startRoudi must be up before ioxRound and stay
 * up while it runs, so the caller keeps the returned process. ioxRound goes through the hop, ping,
 * flood and fanout modes with ioxRun, and one failing part discards the whole round.
 */
#include "iox.h"

#include "procs.h"

#include <unistd.h>

namespace bench {
namespace {

using namespace std::chrono_literals;

// One run of the publisher in `mode` to `subscribers` (the first echoing
// pings when `echo`), once all are up: the figures of the publisher and of
// the first subscriber, which prints its own when the run ends.
bool ioxRun(support::Sandbox& box, const std::string& peer, const std::string& mode, int subscribers, bool echo,
            std::vector<Figure>& out, std::string& why) {
  std::vector<support::Process> subs;
  for (int i = 0; i < subscribers; ++i) {
    std::vector<std::string> args{"sub", std::to_string(i)};
    if (echo && i == 0) args.push_back("echo");
    subs.push_back(box.start(peer, args));
  }
  // The subscribers start side by side and are awaited afterwards; the publisher starts only once
  // each has said it is ready.
  for (support::Process& sub : subs) {
    if (!sub.waitForOutput("ready", 20s)) {
      why = "an iceoryx subscriber did not start (" + lastLine(sub.describe()) + ")";
      return false;
    }
  }
  const auto pub = box.run(peer, {"pub", mode, std::to_string(subscribers)}, {}, 60s);
  if (pub.code != 0) {
    why = "the iceoryx publisher's " + mode + " failed (exit code " + std::to_string(pub.code) + ": " +
          lastLine(pub.err) + ")";
    return false;
  }
  for (support::Process& sub : subs) {
    if (!sub.waitForExit(10s)) {
      why = "an iceoryx subscriber did not see the end of the " + mode + " run";
      return false;
    }
  }
  // front() needs at least one subscriber; ioxRound asks for 1, 4 or 16.
  for (const Figure& f : parseFigures(pub.out + subs.front().output())) out.push_back(f);
  return true;
}

}  // namespace

// The path is fixed at compile time, so whether the program is there and executable is tested
// again at run time.
std::string findIoxPeer(std::string& why) {
#ifdef BENCH_IOX_PEER
  if (access(BENCH_IOX_PEER, X_OK) == 0) return BENCH_IOX_PEER;
  why = std::string(BENCH_IOX_PEER) + " is not built";
#else
  why = "bench_iox_peer is not built (iceoryx's CMake package was not found; bench/setup installs it)";
#endif
  return "";
}

std::unique_ptr<support::Process> startRoudi(support::Sandbox& box, std::string& why) {
  const std::string roudi = findOnPath("iox-roudi");
  if (roudi.empty()) {
    why = "iox-roudi is not installed (bench/setup installs Debian's iceoryx)";
    return nullptr;
  }
  std::unique_ptr<support::Process> daemon(new support::Process(box.start(roudi, {"-l", "warning"})));
  if (daemon->waitForOutput("RouDi is ready for clients", 20s)) return daemon;
  // The lock message is looked for in both streams, to tell a second daemon from other failures.
  const std::string said = daemon->output() + daemon->output(support::Stream::Err);
  if (said.find("Could not acquire lock") != std::string::npos)
    why = "another iox-roudi runs on this machine (it holds iceoryx's lock)";
  else
    why = "iox-roudi did not start (" + lastLine(daemon->describe()) + ")";
  // The caller gets null and so has nothing to end; the daemon that did not get ready is ended
  // here.
  daemon->terminate(2s);
  return nullptr;
}

std::vector<Figure> ioxRound(support::Sandbox& box, const std::string& peer, std::string& why) {
  std::vector<Figure> out;
  if (!ioxRun(box, peer, "hop", 1, false, out, why) || !ioxRun(box, peer, "ping", 1, true, out, why) ||
      !ioxRun(box, peer, "flood", 1, false, out, why))
    return {};
  for (const int n : {1, 4, 16})
    if (!ioxRun(box, peer, "fanout", n, false, out, why)) return {};
  return out;
}

}  // namespace bench
