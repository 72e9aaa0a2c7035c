// The sending process of the transport benchmark.
#ifndef BENCH_SENDER_H
#define BENCH_SENDER_H

namespace bench {

// Hosts the component BenchSource (out-port "out", gpsdata), connects it to
// BenchSink0:in, and measures both paths into the receiver whose raw
// servant is in `ior_file`. Prints the results.
int senderMain(int argc, char** argv, const char* ior_file);

}  // namespace bench

#endif
