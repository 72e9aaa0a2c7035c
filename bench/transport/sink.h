// The reading process of the transport benchmark.
#ifndef BENCH_SINK_H
#define BENCH_SINK_H

#include <string>

namespace bench {

// Hosts one component of type `type` (in-port "in" that stamps each
// arrival and sends pings back through its out-port "echo") and a raw
// Bench::Sink servant, whose reference goes to `ior_file`; prints "ready"
// and serves until the process is ended. argv holds the layer's options.
int sinkMain(int argc, char** argv, const std::string& type, const std::string& ior_file);

}  // namespace bench

#endif
