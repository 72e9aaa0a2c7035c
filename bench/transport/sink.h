// The reading process of the transport benchmark.
#ifndef BENCH_SINK_H
#define BENCH_SINK_H

#include <string>

namespace bench {

// Where a reader takes the records it stamps: at the port, as it stores
// them (None), or in its component's code: a data-driven cycle reading the
// newest, a cycle waiting on the port with waitNew, or one reading it as a
// queue (with dataport.read: queue).
enum class CodeRead { None, DataDriven, WaitNew, Queue };

// Hosts one component of type `type` (in-port "in" that stamps each
// arrival and sends pings back through its out-port "echo") and a raw
// Bench::Sink servant, whose reference goes to `ior_file`; prints "ready"
// and serves until the process is ended. argv holds the layer's options.
int sinkMain(int argc, char** argv, const std::string& type, const std::string& ior_file,
             CodeRead code = CodeRead::None);

}  // namespace bench

#endif
