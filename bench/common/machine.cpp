/*
 * Reads the kernel's CPU counters and load averages as text from /proc. A caller takes
 * machineTicks() before and after its run, and describeMachine() turns the difference into shares
 * of the total.
 */
#include "machine.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace bench {

MachineTicks machineTicks() {
  std::ifstream in("/proc/stat");
  std::string line;
  std::getline(in, line);  // "cpu  user nice system idle iowait irq softirq steal ..."
  std::istringstream fields(line);
  std::string cpu;
  double user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
  fields >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
  // Waiting for I/O counts as idle, and steal stays apart from both; a field the line lacks
  // remains 0.
  return {user + nice + system + irq + softirq, idle + iowait, steal};
}

std::string describeMachine(const MachineTicks& before, const MachineTicks& after) {
  const double busy = after.busy - before.busy, idle = after.idle - before.idle, steal = after.steal - before.steal;
  const double total = busy + idle + steal;
  // Two equal snapshots would divide by zero. Differences of 30 busy, 60 idle and 10 steal print
  // 30 % and 10 %.
  if (total <= 0) return "machine during the run: unknown";
  char text[160];
  std::snprintf(text, sizeof text,
                "machine during the run: %.0f %% of its CPUs busy, %.0f %% taken by the host (steal)",
                100 * busy / total, 100 * steal / total);
  return text;
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace bench
