/*
 * Runs an RTC component inside the bench's process and notes when records reach its in-port.
 * startProbe sets up the manager, whose init callback creates the component; once activated, its
 * execution context calls onExecute while the bench fetches the times through probeArrivals. Both
 * sides share one list under one mutex. stopProbe leaves that list alone, so the times can still
 * be read after the shutdown.
 */
#include "probe.h"

#include <NavData.hh>
#include <rtc/rtc.h>

#include <chrono>
#include <cstdio>
#include <mutex>

namespace bench {

namespace {

double monotonic() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::mutex arrivals_mutex;
std::vector<double> arrivals;

class ReplayProbe : public RTC::DataFlowComponentBase {
 public:
  explicit ReplayProbe(RTC::Manager* manager) : RTC::DataFlowComponentBase(manager), m_inIn("in", m_in) {
    registerPort(*(new RTC::DataInPort("in", m_inIn)));
  }
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    if (!m_inIn.isNew()) return RTC::RTC_OK;
    // Taken before the read and the lock, so that neither delays the noted time.
    const double seen = monotonic();
    m_inIn.read();
    std::lock_guard<std::mutex> lock(arrivals_mutex);
    arrivals.push_back(seen);
    return RTC::RTC_OK;
  }
  gpsdata m_in{};
  RTC::InPort<gpsdata> m_inIn;
};

// clang-format off
const char* probe_spec[] = {"implementation_id", "ReplayProbe", "type_name", "ReplayProbe", "max_instance", "1", ""};
// clang-format on

RTC::Manager* manager = nullptr;

void moduleInit(RTC::Manager* m) {
  RTC::Properties profile(probe_spec);
  m->registerFactory(profile, RTC::Create<ReplayProbe>, RTC::Delete<ReplayProbe>);
  m->createComponent("ReplayProbe");
}

}  // namespace

bool startProbe(const char* program, const std::string& nameserver, double rate) {
  // Static, so the strings that argv points into outlive this call. They are filled on the first
  // call only: a second would keep the first name server and rate.
  static std::string args[] = {program,
                               "-o",
                               "corba.nameservers:" + nameserver,
                               "-o",
                               "exec_cxt.periodic.rate:" + std::to_string(rate),
                               "-o",
                               "logger.log_level:warn"};
  static char* argv[8];
  for (int i = 0; i < 7; ++i) argv[i] = &args[i][0];
  int argc = 7;
  manager = RTC::Manager::init(argc, argv);
  // Has to be set before activateManager, which calls it.
  manager->setModuleInitProc(moduleInit);
  if (!manager->activateManager()) {
    std::fprintf(stderr, "bench_system: cannot start the probe's manager\n");
    return false;
  }
  // With true the manager runs in the background and the call returns.
  manager->runManager(true);
  return true;
}

std::vector<double> probeArrivals() {
  std::lock_guard<std::mutex> lock(arrivals_mutex);
  return arrivals;
}

void stopProbe() {
  if (manager != nullptr) manager->shutdown();
}

}  // namespace bench
