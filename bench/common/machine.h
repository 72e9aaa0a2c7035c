// What the rest of the machine did during a run, from /proc/stat: a
// figure measured while other work runs, or while the host takes the
// virtual CPUs for others ("steal"), says little on its own.
#ifndef BENCH_COMMON_MACHINE_H
#define BENCH_COMMON_MACHINE_H

#include <string>

namespace bench {

struct MachineTicks {
  double busy = 0, idle = 0, steal = 0;
};

MachineTicks machineTicks();
// "machine during the run: 12 % of its CPUs busy, 3 % taken by the host (steal)"
std::string describeMachine(const MachineTicks& before, const MachineTicks& after);
// The load averages over 1, 5 and 15 minutes, "2.10 3.05 4.00".
std::string loadAverage();

}  // namespace bench

#endif
