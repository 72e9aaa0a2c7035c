// Cyclone DDS as Debian ships it (package cyclonedds-tools, installed by
// bench/setup), measured with its own ddsperf: pings at 1 kHz, pings back
// to back, and a publisher as fast as it can to one subscriber, each
// between two processes of this machine.
#ifndef BENCH_DDS_H
#define BENCH_DDS_H

#include "figures.h"

#include "support/sandbox.h"

#include <string>
#include <vector>

namespace bench {

// The path of ddsperf, or empty when it is not installed.
std::string findDdsperf();

// One round in DDS domain `domain`, as figures (see figures.h): ddsperf
// measures round trips, so one hop is half of one. Empty, with the reason
// in `why`, when ddsperf fails.
std::vector<Figure> ddsRound(support::Sandbox& box, const std::string& ddsperf, int domain, std::string& why);

// The figures in ddsperf's reports (pure, for the parsing alone): its
// per-second ping lines ("... 50% 66.664us 90% ... 99% 549.412us ... cnt
// 937") and subscriber lines ("... delta 212309 lost 0 rate ...").
struct PingSecond {
  double median_us, p99_us, count;
};
std::vector<PingSecond> pingSeconds(const std::string& output);
struct SubSecond {
  double delta, lost;
};
std::vector<SubSecond> subSeconds(const std::string& output);

}  // namespace bench

#endif
