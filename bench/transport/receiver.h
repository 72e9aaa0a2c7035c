// The receiving process of the transport benchmark.
#ifndef BENCH_RECEIVER_H
#define BENCH_RECEIVER_H

namespace bench {

// Hosts the component BenchSink (in-port "in", gpsdata) and the raw
// Bench::Sink servant, writes the servant's reference to `ior_file`,
// prints "ready", and watches both until the process is ended.
int receiverMain(int argc, char** argv, const char* ior_file);

}  // namespace bench

#endif
