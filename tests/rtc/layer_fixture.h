// What the layer's multi-process tests share: a sandbox, the programs under
// test, and short ways to start a component, run rtc-ctl and feed numbers.
#ifndef TESTS_RTC_LAYER_FIXTURE_H
#define TESTS_RTC_LAYER_FIXTURE_H

// The record types first: feed() finds their Any operators where it is
// declared.
#include <BasicDataType.hh>
#include <NavData.hh>

#include "support/feed.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>
#include <rtc/client/client.h>

#include <string>
#include <vector>

namespace layer_testing {

// A writer connected to a reader, both active, one number through.
struct WriterAndReader {
  support::Process reader;  // Testcomp0
  support::Process writer;  // Peer0, its "out" joined to Testcomp0:in
};

class LayerTest : public ::testing::Test {
 protected:
  // Starts a component program and waits until `instance` is bound and
  // answers; throws with the program's output when it does not.
  support::Process startComponent(const std::string& program, const std::string& instance,
                                  const support::Env& env = {});
  support::Process testcomp(const std::string& instance, const support::Env& env = {}) {
    return startComponent(BIN_Testcomp, instance, env);
  }
  support::Process peer(const std::string& instance) { return startComponent(BIN_Peer, instance); }

  WriterAndReader writerAndReader();

  // Starts an rtc-manager that loads modules from the folders of `modules`
  // and waits until it is bound and answers.
  support::Process startManager(const std::vector<std::string>& modules);

  support::RunResult ctl(const std::vector<std::string>& args, const support::Env& env = {}) {
    return box.run(BIN_rtc_ctl, args, env);
  }
  // rtc-ctl that must succeed; its stdout.
  std::string ctlOk(const std::vector<std::string>& args);

  // A number into in-port `port` of `instance`, as a connected out-port
  // would deliver it.
  void send(const std::string& instance, unsigned port, long number);
  void sendTarget(const std::string& instance, unsigned port, double north, double east);

  // The names bound with kind "rtc", as "host.host_cxt/Instance.rtc".
  std::vector<std::string> components();

  support::Sandbox box;
  rtc_client::Client client{std::vector<std::string>{box.names().address()}};
};

// The tests of connected ports, run on each way records travel between
// processes (dataport.interface_type in the sandbox's rtc.conf).
class LayerPorts : public LayerTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override;
  bool sharedMemory() const { return std::string(GetParam()) == "shared_memory"; }
};

// Shared memory of rings that process `pid` maps or holds open.
int ringsOf(pid_t pid);
// Files of /dev/shm that the process maps or holds open: a ring has none.
int namedSharedMemoryOf(pid_t pid);

// "<instance> got <n>" lines of a Testcomp's output, in order.
std::vector<long> numbersGot(const support::Process& p, const std::string& instance);

// True while the process is stopped by a signal (state T in /proc).
bool isStopped(pid_t pid);

}  // namespace layer_testing

#endif
