// Many component programs on one host: how long until every one holds its
// instance name, what each keeps at rest (threads, sockets), and how long
// `rtc-ctl ls` takes over all of them. Not a test: prints figures.
//
//   bench_scale [--rest SECONDS] [COUNT...]   # 50 and 200 by default, 20 s of rest
#include "bench_type.h"
#include "machine.h"
#include "procs.h"

#include "support/sandbox.h"

#include <rtc/rtc.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Both the type name given to the factory and the text boundNames() searches for, so the two
// cannot drift apart.
const char* const kType = "BenchScale";

// Adds no ports and no onExecute, so the figures show what a bare component and its manager cost.
class BenchScale : public RTC::DataFlowComponentBase {
 public:
  explicit BenchScale(RTC::Manager* manager) : RTC::DataFlowComponentBase(manager) {}
};

void moduleInit(RTC::Manager* manager) {
  RTC::Properties p = bench::profile(kType);
  // Replaces the "1" from bench::profile(); each process still creates a single instance below.
  p.setProperty("max_instance", "1000");
  manager->registerFactory(p, RTC::Create<BenchScale>, RTC::Delete<BenchScale>);
  manager->createComponent(kType);
}

// Entries of /proc/PID/task, or of /proc/PID/fd that are sockets.
int countEntries(pid_t pid, const char* folder, bool sockets_only) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/" + folder;
  DIR* d = opendir(dir.c_str());
  // Tells a folder that cannot be opened from one with no matching entries, which gives 0.
  if (d == nullptr) return -1;
  int n = 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    if (sockets_only) {
      char target[64] = {0};
      const std::string link = dir + "/" + e->d_name;
      // A socket's descriptor links to text like "socket:[12345]". A longer path may be cut at 63
      // characters, which does no harm as the first 7 decide, and the zero fill keeps the text
      // terminated.
      if (readlink(link.c_str(), target, sizeof target - 1) <= 0 || std::strncmp(target, "socket:", 7) != 0) continue;
    }
    ++n;
  }
  closedir(d);
  return n;
}

struct Spread {
  int median = 0, max = 0;
};
Spread spread(std::vector<int> values) {
  Spread s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  // With an even number of values this is the upper of the middle two: 3, 4, 6, 9 gives index 2,
  // so 6.
  s.median = values[values.size() / 2];
  s.max = values.back();
  return s;
}

struct Held {
  Spread threads, sockets;
};
Held held(std::vector<support::Process>& programs) {
  std::vector<int> threads, sockets;
  for (auto& p : programs) {
    threads.push_back(countEntries(p.pid(), "task", false));
    sockets.push_back(countEntries(p.pid(), "fd", true));
  }
  return {spread(threads), spread(sockets)};
}

// Names of our type bound in the sandbox's name server.
std::size_t boundNames(support::Sandbox& box) {
  // A set, so a name listed twice counts once and the size can be compared with the number of
  // programs.
  std::set<std::string> ours;
  for (const auto& name : box.names().names())
    if (name.find(std::string("/") + kType) != std::string::npos) ours.insert(name);
  return ours.size();
}

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Measures one count from start to shutdown. Returns false when a program ends early, when the
// names are not all bound within 120 s, or when rtc-ctl fails.
bool runCount(int count, double rest) {
  // Declared before the programs, so it is destroyed after them on every way out, early returns
  // included.
  support::Sandbox box;
  std::vector<support::Process> programs;
  programs.reserve(static_cast<std::size_t>(count));
  // CPU the name server used before the first start, subtracted later so that only the
  // registrations are charged to it.
  const double names_cpu = bench::cpuUse(box.names().pid()).seconds;
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i)
    programs.push_back(box.start(bench::selfPath(), {"--component", "-o", "logger.log_level:warn"}));
  // Covers launching only. bound_ms counts from the same start, so it includes this time.
  const double started_ms = msSince(start);
  double bound_ms = -1;
  while (msSince(start) < 120000) {
    // Checked about every 50 ms, so bound_ms can be late by one pause plus the time of a query.
    if (boundNames(box) == static_cast<std::size_t>(count)) {
      bound_ms = msSince(start);
      break;
    }
    // A program that has ended can no longer bind its name, so this gives up at once and does not
    // wait out the 120 s.
    for (auto& p : programs) {
      if (!p.running()) {
        std::fprintf(stderr, "bench_scale: a program ended early:\n%s\n", p.describe().c_str());
        return false;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (bound_ms < 0) {
    std::fprintf(stderr, "bench_scale: %zu of %d names bound after 120 s\n", boundNames(box), count);
    return false;
  }
  // Read before the rest period, so that neither CPU figure includes time spent idle.
  const double names_cpu_used = bench::cpuUse(box.names().pid()).seconds - names_cpu;
  double programs_cpu = 0;
  // Needs no baseline, unlike the name server: these processes began within the measured span. The
  // sum is printed as a mean in ms, so 10 s over 50 programs shows as 200 ms each.
  for (auto& p : programs) programs_cpu += bench::cpuUse(p.pid()).seconds;
  const Held at_start = held(programs);
  std::this_thread::sleep_for(std::chrono::duration<double>(rest));
  const Held at_rest = held(programs);

  std::vector<double> ls_ms;
  std::size_t listed = 0;
  for (int i = 0; i < 7; ++i) {
    // The time includes starting the rtc-ctl process and collecting its output, not just the
    // listing.
    const auto before = Clock::now();
    auto ls = box.run(BIN_rtc_ctl, {"ls"});
    ls_ms.push_back(msSince(before));
    if (ls.code != 0) {
      std::fprintf(stderr, "bench_scale: rtc-ctl ls failed (%d): %s\n", ls.code, ls.err.c_str());
      return false;
    }
    listed = static_cast<std::size_t>(std::count(ls.out.begin(), ls.out.end(), '\n'));
  }
  // Once sorted, front() is the fastest run and index 7 / 2 = 3 the median.
  std::sort(ls_ms.begin(), ls_ms.end());
  std::printf(
      "scale %d programs: started in %.0f ms, all bound %.0f ms after the first start (CPU until then: name "
      "server %.2f s, programs %.1f ms each); per program at binding "
      "%d threads (max %d), %d sockets (max %d); after %g s at rest %d threads (max %d), %d sockets (max %d); "
      "rtc-ctl ls %.1f ms (median of 7, fastest %.1f), %zu lines\n",
      count, started_ms, bound_ms, names_cpu_used, 1000 * programs_cpu / count, at_start.threads.median,
      at_start.threads.max, at_start.sockets.median, at_start.sockets.max, rest, at_rest.threads.median,
      at_rest.threads.max, at_rest.sockets.median, at_rest.sockets.max, ls_ms[ls_ms.size() / 2], ls_ms.front(), listed);
  // Puts this count's figures out before the shutdown and before the next count, which may fail.
  std::fflush(stdout);
  // All told at once, so that they end side by side.
  for (auto& p : programs) p.signal(SIGTERM);
  for (auto& p : programs) p.terminate();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the options are parsed: the programs runCount() starts are this same
  // binary, and the loop below would answer --component with the usage text.
  if (int code = 0; bench::runAsComponent(argc, argv, moduleInit, code)) return code;
  double rest = 20;
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) {
    // A --rest with no value after it falls through to atoi, which gives 0, and so ends in the
    // usage text.
    if (std::strcmp(argv[i], "--rest") == 0 && i + 1 < argc) {
      rest = std::atof(argv[++i]);
    } else if (std::atoi(argv[i]) > 0) {
      counts.push_back(std::atoi(argv[i]));
    } else {
      std::fprintf(stderr, "usage: %s [--rest SECONDS] [COUNT...]\n", argv[0]);
      return 2;
    }
  }
  if (counts.empty()) counts = {50, 200};
  // Taken once around all the counts, so the closing line describes the whole run, rest periods
  // included.
  const bench::MachineTicks before = bench::machineTicks();
  const std::string load_before = bench::loadAverage();
  try {
    // Counts run one after another, each in a sandbox of its own; the first failure skips those
    // that remain.
    for (int count : counts)
      if (!runCount(count, rest)) return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_scale: %s\n", e.what());
    return 1;
  }
  std::printf("%s; load average %s before, %s after\n", bench::describeMachine(before, bench::machineTicks()).c_str(),
              load_before.c_str(), bench::loadAverage().c_str());
  return 0;
}
