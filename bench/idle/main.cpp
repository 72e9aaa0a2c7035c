// Idle cost: the CPU time one active component with nothing to do takes
// over 10 s, at the layer's default rate. Not a test: prints figures.
//
//   bench_idle [SECONDS]
#include "bench_type.h"

#include "support/sandbox.h"

#include <rtc/client/client.h>
#include <rtc/rtc.h>

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

class BenchIdle : public RTC::DataFlowComponentBase {
 public:
  explicit BenchIdle(RTC::Manager* manager) : RTC::DataFlowComponentBase(manager) {}
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    ++cycles;
    return RTC::RTC_OK;
  }
  static std::atomic<long> cycles;
};
std::atomic<long> BenchIdle::cycles{0};

void moduleInit(RTC::Manager* manager) {
  RTC::Properties p = bench::profile("BenchIdle");
  manager->registerFactory(p, RTC::Create<BenchIdle>, RTC::Delete<BenchIdle>);
  manager->createComponent("BenchIdle");
}

// CPU time of every thread of a process, in seconds, from the scheduler's
// own accounts (nanoseconds, unlike the tick counts of /proc/PID/stat).
double cpuSeconds(pid_t pid) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = opendir(dir.c_str());
  if (tasks == nullptr) return -1;
  double total = 0;
  while (dirent* e = readdir(tasks)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(dir + "/" + e->d_name + "/schedstat");
    double ns = 0;
    if (in >> ns) total += ns * 1e-9;
  }
  closedir(tasks);
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (int code = 0; bench::runAsComponent(argc, argv, moduleInit, code)) return code;
  const double span = argc > 1 ? std::atof(argv[1]) : 10.0;
  if (!(span > 0)) {
    std::fprintf(stderr, "usage: %s [SECONDS]\n", argv[0]);
    return 2;
  }
  try {
    support::Sandbox box;
    auto component = box.start(bench::selfPath(), {"--component", "-o", "logger.log_level:warn"});
    rtc_client::Client client({box.names().address()});
    client.waitForComponent("BenchIdle0", 30);
    const double rate = client.rate("BenchIdle0");
    const double before_activation = cpuSeconds(component.pid());
    client.activate("BenchIdle0");
    std::this_thread::sleep_for(std::chrono::seconds(1));  // settle after activation
    const double start = cpuSeconds(component.pid());
    std::this_thread::sleep_for(std::chrono::duration<double>(span));
    const double used = cpuSeconds(component.pid()) - start;
    const double cycles = rate * span;
    std::printf(
        "idle active component at %g Hz over %g s: %.4f s of CPU (%.3f %% of one core,"
        " %.1f us per cycle); %.4f s of CPU to start and register before that\n",
        rate, span, used, 100.0 * used / span, 1e6 * used / cycles, before_activation);
    client.exit("BenchIdle0", 10);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_idle: %s\n", e.what());
    return 1;
  }
  return 0;
}
