// A listener on Fixreplay's out-port: a component of the bench's own
// process whose fast context notes when each record arrives.
#ifndef BENCH_SYSTEM_PROBE_H
#define BENCH_SYSTEM_PROBE_H

#include <string>
#include <vector>

namespace bench {

// Starts the bench's manager on the run's name server with a context of
// `rate` Hz and creates the probe (inactive), bound as ReplayProbe0.
// False with a message on stderr when it cannot.
bool startProbe(const char* program, const std::string& nameserver, double rate);
// Monotonic seconds at which each record was first seen new.
std::vector<double> probeArrivals();
void stopProbe();

}  // namespace bench

#endif
