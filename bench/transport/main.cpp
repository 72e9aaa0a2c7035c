// Transport benchmark: a gpsdata record through a data port against a raw
// oneway call of the same Any, both between two processes on this machine,
// measured in one run. Not a test: prints figures and ratios.
//
//   bench_transport [-o key:value]...
//       runs everything (a private name server, a receiving and a sending
//       process); the options go to the layer in both processes, e.g.
//       -o dataport.oneway:yes
#include "bench_type.h"
#include "machine.h"
#include "receiver.h"
#include "sender.h"

#include "support/sandbox.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  // The two roles, started by the run below with the layer's options.
  if (argc >= 3 && std::strcmp(argv[1], "--receiver") == 0) {
    const char* ior = argv[2];
    argv[2] = argv[0];
    return bench::receiverMain(argc - 2, argv + 2, ior);
  }
  if (argc >= 3 && std::strcmp(argv[1], "--sender") == 0) {
    const char* ior = argv[2];
    argv[2] = argv[0];
    return bench::senderMain(argc - 2, argv + 2, ior);
  }
  std::vector<std::string> layer_options;
  for (int i = 1; i < argc; i += 2) {
    if (std::strcmp(argv[i], "-o") != 0 || i + 1 >= argc) {
      std::fprintf(stderr, "usage: %s [-o key:value]...\n", argv[0]);
      return 2;
    }
    layer_options.insert(layer_options.end(), {"-o", argv[i + 1]});
  }
  try {
    support::Sandbox box;
    const std::string self = bench::selfPath();
    const std::string ior = box.file("raw.ior");
    std::vector<std::string> args{"--receiver", ior, "-o", "logger.log_level:warn"};
    args.insert(args.end(), layer_options.begin(), layer_options.end());
    auto receiver = box.start(self, args);
    if (!receiver.waitForOutput("ready", std::chrono::seconds(30))) {
      std::fprintf(stderr, "the receiver did not start:\n%s", receiver.describe().c_str());
      return 1;
    }
    args[0] = "--sender";
    const bench::MachineTicks before = bench::machineTicks();
    auto sender = box.start(self, args);
    const auto code = sender.waitForExit(std::chrono::minutes(5));
    std::fputs(sender.output().c_str(), stdout);
    std::printf("%s\n", bench::describeMachine(before, bench::machineTicks()).c_str());
    if (code != 0) {
      std::fprintf(stderr, "the sender failed:\n%s", sender.describe().c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_transport: %s\n", e.what());
    return 1;
  }
  return 0;
}
