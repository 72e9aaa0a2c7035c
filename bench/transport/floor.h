// The floors of the transport benchmark: a 40-byte record through a pipe,
// a Unix-domain socket or loopback TCP between two processes, with nothing
// above the kernel's own calls.
#ifndef BENCH_FLOOR_H
#define BENCH_FLOOR_H

#include <string>

namespace bench {

// `kind` is "pipe", "unix" or "tcp". Measures one round as the writer, a
// forked child reading, and prints the figures (see figures.h).
int floorMain(const std::string& kind);

}  // namespace bench

#endif
