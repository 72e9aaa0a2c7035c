/*
 * Runs a test program around one component that turns each number it reads into a burst of records
 * or a target. MyModuleInit is handed to the manager before activation, and registers the type and
 * creates the component. From then on the work happens in onExecute, at most one command per call.
 * onDeactivated and main share a flag, a mutex and a condition variable, through which main can
 * learn that it may return.
 */
#include "Peer.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {
std::mutex deactivated_mutex;
std::condition_variable deactivated_changed;
bool deactivated = false;
}  // namespace

static const char* peer_spec[] = {"implementation_id",
                                  "Peer",
                                  "type_name",
                                  "Peer",
                                  "description",
                                  "Test writer component",
                                  "version",
                                  "1.0",
                                  "vendor",
                                  "MyName",
                                  "category",
                                  "test",
                                  "activity_type",
                                  "DataFlowComponent",
                                  "max_instance",
                                  "10",
                                  "language",
                                  "C++",
                                  "lang_type",
                                  "compile",
                                  ""};

Peer::Peer(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager),
      m_command(),
      m_commandIn("in", m_command),
      m_twin(),
      m_twinIn("in", m_twin),
      m_out(),
      m_outOut("out", m_out),
      m_target(),
      m_targetOut("target", m_target) {
  // The order of registration decides the port numbers that callers pass to get_port, so a new
  // port belongs at the end. Both inputs are named "in" on purpose; only their position tells them
  // apart.
  registerPort(*(new RTC::DataInPort("in", m_commandIn)));
  registerPort(*(new RTC::DataInPort("in", m_twinIn)));
  registerPort(*(new RTC::DataOutPort("out", m_outOut)));
  registerPort(*(new RTC::DataOutPort("target", m_targetOut)));
}

// Without a new record nothing is written, so an old command is not repeated. A command of 3
// writes 1, 2, 3 and then prints "wrote 3"; -5 sends the target (5, 5); 0 is read and has no
// effect.
RTC::ReturnCode_t Peer::onExecute(RTC::UniqueId) {
  if (!m_commandIn.isNew()) return RTC::RTC_OK;
  m_commandIn.read();
  const long n = m_command.data;
  if (n > 0) {
    for (long i = 1; i <= n; ++i) {
      m_out.data = i;
      m_outOut.write();
    }
    printf("%s wrote %ld\n", getInstanceName().c_str(), n);
  } else if (n < 0) {
    m_target.data.north = -n;
    m_target.data.east = -n;
    m_targetOut.write();
    printf("%s sent target %ld\n", getInstanceName().c_str(), -n);
  }
  return RTC::RTC_OK;
}

RTC::ReturnCode_t Peer::onDeactivated(RTC::UniqueId) {
  {
    // The flag changes under the mutex that main holds while testing it, so the notification
    // cannot fall between main's test and its wait.
    std::lock_guard<std::mutex> lock(deactivated_mutex);
    deactivated = true;
  }
  deactivated_changed.notify_all();
  return RTC::RTC_OK;
}

static void MyModuleInit(RTC::Manager* manager) {
  RTC::Properties profile(peer_spec);
  manager->registerFactory(profile, RTC::Create<Peer>, RTC::Delete<Peer>);
  manager->createComponent("Peer");
}

int main(int argc, char** argv) {
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  manager->setModuleInitProc(MyModuleInit);
  manager->activateManager();
  if (std::getenv("PEER_RETURN_ON_DEACTIVATE") == nullptr) {
    manager->runManager(false);
    return 0;
  }
  manager->runManager(true);
  std::unique_lock<std::mutex> lock(deactivated_mutex);
  // The predicate covers a deactivation that came before this wait as well as spurious wakeups.
  deactivated_changed.wait(lock, [] { return deactivated; });
  std::printf("main returns\n");
  return 0;
}
