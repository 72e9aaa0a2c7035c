// The writing process of the transport benchmark: one round of one system.
#ifndef BENCH_SENDER_H
#define BENCH_SENDER_H

#include <string>
#include <vector>

namespace bench {

// Measures one round and prints one line per figure (see figures.h).
// With `port`, through a component of type `type` whose out-port "out" is
// joined to the readers' in-ports (the first for latency and throughput,
// 1, 4 and 16 of them for the fan-out); else through raw oneway calls to
// the first reader. `readers` are the readers' instance names, their
// servants' references in `dir`/<name>.ior. argv holds the layer's options.
// With `activate`, the first reader is activated for the round (its code
// takes the records) and deactivated after it.
int senderMain(int argc, char** argv, bool port, const std::string& type, const std::string& dir,
               const std::vector<std::string>& readers, bool activate = false);

}  // namespace bench

#endif
