/*
 * Measures DDS by running the ddsperf tool and reading the reports it prints. ddsRound goes
 * through a paced ping, a ping back to back, a publisher without a set rate and then the fan-out,
 * with all processes on one domain id. The parsers turn the printed text into numbers per second,
 * which are reduced to medians and added to one list of figures. A step that fails puts its reason
 * in `why`, and ddsRound then returns an empty list.
 */
#include "dds.h"

#include "clock.h"
#include "procs.h"
#include "stats.h"

#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>

namespace bench {
namespace {

// Half the round trips of a ping run, its first second (matching, warming)
// left out.
bool halfTrips(const std::string& output, const char* name, bool with_p99, std::vector<Figure>& out, std::string& why) {
  // At least two reports are needed, because the first is dropped. The result is the median of the
  // per-second medians, so one disturbed second has little weight; a round trip of 24 us counts as
  // 12 us one way.
  std::vector<PingSecond> seconds = pingSeconds(output);
  if (seconds.size() < 2) {
    why = std::string("ddsperf ping reported no round trips (") + lastLine(output) + ")";
    return false;
  }
  seconds.erase(seconds.begin());
  std::vector<double> medians, p99s;
  double count = 0;
  for (const PingSecond& s : seconds) {
    medians.push_back(s.median_us / 2);
    p99s.push_back(s.p99_us / 2);
    count += s.count;
  }
  if (with_p99)
    out.push_back({name, {median(medians), median(p99s), count}});
  else
    out.push_back({name, {median(medians), count}});
  return true;
}

// The publisher's CPU per sample at 2 kHz to 1, 4 and 16 subscribers, each
// a process of its own: its CPU time over a second once all have matched.
bool fanout(support::Sandbox& box, const std::string& ddsperf, const std::string& id, std::vector<Figure>& out,
            std::string& why) {
  using namespace std::chrono_literals;
  // Must agree with the "2kHz" given to the publisher below, since the cost per sample is computed
  // from it and not from a count of samples.
  constexpr double kRate = 2000;
  std::vector<support::Process> subs;
  // Subscribers stay from one step to the next, so the steps start 1, then 3, then 12 more.
  for (const int n : {1, 4, 16}) {
    while (subs.size() < static_cast<std::size_t>(n)) subs.push_back(box.start(ddsperf, {"-i", id, "sub"}));
    auto pub =
        box.start(ddsperf, {"-i", id, "-Qminmatch:" + std::to_string(n), "-Qinitwait:10", "pub", "2kHz", "size", "40"});
    // It publishes once every subscriber has matched, and reports each second.
    if (!pub.waitForOutput("rss:", 15s)) {
      why = "ddsperf pub to " + std::to_string(n) + " subscribers did not start (" + lastLine(pub.describe()) + ")";
      return false;
    }
    const double cpu = cpuUse(pub.pid()).seconds, start = now();
    std::this_thread::sleep_for(1s);
    const double used = cpuUse(pub.pid()).seconds - cpu, seconds = now() - start;
    pub.terminate(2s);
    // CPU time cannot shrink while a process lives, so a negative difference is taken as the
    // publisher having ended.
    if (used < 0) {
      why = "ddsperf pub ended early (" + lastLine(pub.describe()) + ")";
      return false;
    }
    // In microseconds per sample: 0.1 s of CPU over 1 s at 2000 samples a second gives 50.
    out.push_back({"fanout", {static_cast<double>(n), used / (seconds * kRate) * 1e6}});
  }
  for (support::Process& sub : subs) sub.terminate(2s);
  return true;
}

}  // namespace

std::string findDdsperf() { return findOnPath("ddsperf"); }

std::vector<PingSecond> pingSeconds(const std::string& output) {
  // The groups are the median, the 99th percentile and the count, in the order PingSecond is
  // filled. Lines that do not match are skipped, so other output does no harm.
  static const std::regex line(R"( 50% ([0-9.]+)us .* 99% ([0-9.]+)us .* cnt ([0-9]+))");
  std::vector<PingSecond> out;
  std::istringstream lines(output);
  std::smatch m;
  for (std::string text; std::getline(lines, text);)
    if (std::regex_search(text, m, line)) out.push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3])});
  return out;
}

std::vector<SubSecond> subSeconds(const std::string& output) {
  static const std::regex line(R"( delta ([0-9]+) lost ([0-9]+) )");
  std::vector<SubSecond> out;
  std::istringstream lines(output);
  std::smatch m;
  for (std::string text; std::getline(lines, text);)
    if (std::regex_search(text, m, line)) out.push_back({std::stod(m[1]), std::stod(m[2])});
  return out;
}

std::vector<Figure> ddsRound(support::Sandbox& box, const std::string& ddsperf, int domain, std::string& why) {
  using namespace std::chrono_literals;
  const std::string id = std::to_string(domain);
  // Each run starts once its peer has matched, and stops after its seconds.
  const std::vector<std::string> common{"-i", id, "-Qminmatch:1", "-Qinitwait:10"};
  // Puts the common options ahead of the mode and its arguments.
  auto with = [&common](std::vector<std::string> mode) {
    mode.insert(mode.begin(), common.begin(), common.end());
    return mode;
  };
  std::vector<Figure> out;
  {
    // One pong process answers both pings and is ended before the throughput run.
    auto pong = box.start(ddsperf, {"-i", id, "pong"});
    const auto paced = box.run(ddsperf, with({"-D", "3", "ping", "1kHz", "size", "40"}), {}, 30s);
    if (paced.code != 0) {
      why =
          "ddsperf ping failed (exit code " + std::to_string(paced.code) + ": " + lastLine(paced.err + paced.out) + ")";
      return {};
    }
    if (!halfTrips(paced.out, "hop", true, out, why)) return {};
    const auto back_to_back = box.run(ddsperf, with({"-D", "3", "ping", "size", "40"}), {}, 30s);
    if (back_to_back.code != 0 || !halfTrips(back_to_back.out, "pingpong", false, out, why)) {
      // After a failing exit code halfTrips is not called, so the reason may still be missing
      // here.
      if (why.empty()) why = "ddsperf ping failed: " + lastLine(back_to_back.err + back_to_back.out);
      return {};
    }
    pong.terminate(2s);
  }
  auto sub = box.start(ddsperf, {"-i", id, "sub"});
  const auto pub = box.run(ddsperf, with({"-D", "4", "pub", "size", "40"}), {}, 30s);
  // The subscriber's report of the last second.
  std::this_thread::sleep_for(1500ms);
  // Read while the subscriber still runs. It covers the process's whole life, so it is divided by
  // all samples received, not just those of the full seconds.
  const double reader_cpu = cpuUse(sub.pid()).seconds;
  sub.terminate(2s);
  // Idle seconds at both ends are cut, then the partial ones: deltas of 0, 300, 900, 910, 905,
  // 200, 0 leave 900, 910, 905, with a median of 905.
  std::vector<SubSecond> seconds = subSeconds(sub.output());
  while (!seconds.empty() && seconds.back().delta == 0) seconds.pop_back();
  while (!seconds.empty() && seconds.front().delta == 0) seconds.erase(seconds.begin());
  // Three seconds are the least that leave a full one between the two partial ones. The first and
  // last deltas are not zero by now, so the divisions by received hold.
  if (pub.code != 0 || seconds.size() < 3) {
    why = "ddsperf pub/sub gave no throughput (" + lastLine(pub.err + pub.out + sub.output()) + ")";
    return {};
  }
  double received = 0, lost = 0;
  for (const SubSecond& s : seconds) {
    received += s.delta;
    lost += s.lost;
  }
  // The first and last seconds are partial.
  std::vector<double> full;
  for (std::size_t i = 1; i + 1 < seconds.size(); ++i) full.push_back(seconds[i].delta);
  out.push_back({"throughput", {median(full), lost / (received + lost), reader_cpu / received * 1e6}});
  if (!fanout(box, ddsperf, id, out, why)) return {};
  return out;
}

}  // namespace bench
