// Transport benchmark: a gpsdata record through our data port (on each of
// its transports), a raw omniORB oneway call, Cyclone DDS's ddsperf and the
// kernel's floors (pipe, Unix socket, loopback TCP), between two processes
// on this machine, in interleaved rounds. Not a test: prints figures and
// ratios.
//
//   bench_transport [--rounds N] [-o key:value]...
//       runs everything (a private name server, the readers, a writer per
//       round and system); the options go to the layer in every process
//       of ours, e.g. -o dataport.queue_length:256
#include "floor.h"
#include "run.h"
#include "sender.h"
#include "sink.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> out;
  std::istringstream words(list);
  for (std::string w; std::getline(words, w, ',');) out.push_back(w);
  return out;
}

int usage(const char* program) {
  std::fprintf(stderr, "usage: %s [--rounds N] [-o key:value]...\n", program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The roles, started by the run below; what follows them goes to the layer.
  if (argc >= 4 && std::strcmp(argv[1], "--sink") == 0) {
    const std::string type = argv[2], ior = argv[3];
    argv[3] = argv[0];
    return bench::sinkMain(argc - 3, argv + 3, type, ior);
  }
  // --code-sink MODE TYPE IOR: a reader whose component's code takes the records.
  if (argc >= 5 && std::strcmp(argv[1], "--code-sink") == 0) {
    const std::string mode = argv[2], type = argv[3], ior = argv[4];
    const bench::CodeRead code = mode == "data_driven" ? bench::CodeRead::DataDriven
                                 : mode == "queue"     ? bench::CodeRead::Queue
                                                       : bench::CodeRead::WaitNew;
    argv[4] = argv[0];
    return bench::sinkMain(argc - 4, argv + 4, type, ior, code);
  }
  if (argc >= 6 && std::strcmp(argv[1], "--sender") == 0) {
    // "code": through the port to a reader whose component's code takes the records.
    const bool code = std::strcmp(argv[2], "code") == 0;
    const bool port = code || std::strcmp(argv[2], "port") == 0;
    const std::string type = argv[3], dir = argv[4];
    const std::vector<std::string> readers = split(argv[5]);
    argv[5] = argv[0];
    return bench::senderMain(argc - 5, argv + 5, port, type, dir, readers, code);
  }
  if (argc == 3 && std::strcmp(argv[1], "--floor") == 0) return bench::floorMain(argv[2]);

  bench::RunOptions options;
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc) return usage(argv[0]);
    if (std::strcmp(argv[i], "-o") == 0) {
      options.layer.insert(options.layer.end(), {"-o", argv[i + 1]});
    } else if (std::strcmp(argv[i], "--rounds") == 0) {
      options.rounds = std::atoi(argv[i + 1]);
      if (options.rounds < 1 || options.rounds > 100) return usage(argv[0]);
    } else {
      return usage(argv[0]);
    }
  }
  return bench::run(options);
}
