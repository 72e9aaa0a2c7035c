// Driving the cycle of a component that takes a fix, sleeps and takes the
// newest fix again: a record delivered while the cycle sleeps, the console
// bytes of one cycle, and the frame checks every component shares.
#ifndef COMPONENTS_TESTING_CYCLE_TESTING_H
#define COMPONENTS_TESTING_CYCLE_TESTING_H

#include <rtc/rtc.h>
#include <rtc/testing.h>

#include "NavData.hh"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace component_testing {

// A condition that holds once the component has read the newest record of
// its ring-buffer in-port `index`. Make it after delivering the first fix:
// it then holds when the cycle has taken that fix and gone into its pause.
template <class T>
std::function<bool()> firstReadDone(RTC::RTObject_impl& component, std::size_t index) {
  auto* in = dynamic_cast<RTC::InPort<T>*>(RTC::testing::port(component, index).inPort());
  if (in == nullptr) throw std::invalid_argument("port is not a ring-buffer in-port of that record type");
  return [in] { return !in->isNew(); };
}

// Runs `action` on a thread of its own as soon as `ready` holds, giving up
// after ten seconds. The thread is joined when the object goes away.
class WhenReady {
 public:
  WhenReady(std::function<bool()> ready, std::function<void()> action);
  ~WhenReady();
  WhenReady(const WhenReady&) = delete;
  WhenReady& operator=(const WhenReady&) = delete;

  // Waits for the thread; true when the action has run.
  bool join();

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// One cycle of `driver` with standard output captured; `during`, when
// given, runs on another thread once `ready` holds, and must have run.
std::string runCycle(RTC::testing::Driver& driver, std::function<bool()> ready, std::function<void()> during);

// One component of type C, initialised and active, driven from the test's
// thread. Port 0 is its fix port.
template <class C>
struct Rig {
  C component;
  RTC::testing::Driver driver{component};

  // `args` after the manager, for another of C's constructors.
  template <class... Args>
  explicit Rig(Args&&... args) : component(RTC::testing::localManager(), std::forward<Args>(args)...) {
    EXPECT_EQ(driver.initialize(), RTC::RTC_OK);
    EXPECT_EQ(driver.activate(), RTC::RTC_OK);
  }

  template <class T>
  void deliver(std::size_t index, const T& record) {
    EXPECT_TRUE(RTC::testing::deliver(component, index, record)) << "port " << index;
  }

  // One cycle and its console bytes. `during` runs on another thread as
  // soon as the cycle has taken its first fix, that is inside its pause.
  std::string cycle(std::function<void()> during = nullptr) {
    std::function<bool()> ready;
    if (during) ready = firstReadDone<gpsdata>(component, 0);
    return runCycle(driver, ready, during);
  }
};

// A fix record with a zero time stamp.
gpsdata fix(char state, double north, double east, double angle);

// The profile table of the system's console components, whole: the keys in
// their order, `name` as implementation and type name.
void expectProfile(const RTC::Properties& profile, const std::string& name, const std::string& description);

// The component's ports in registration order, as "name:in:type" or
// "name:out:type".
void expectPorts(RTC::RTObject_impl& component, const std::vector<std::string>& ports);

}  // namespace component_testing

#endif
