// A component test's frame: the test runs in a temporary working directory
// of its own (components read their files relative to it), drives one
// component in-process and looks at its console and its out-port.
#ifndef COMPONENTS_TESTING_COMPONENT_TEST_H
#define COMPONENTS_TESTING_COMPONENT_TEST_H

#include "BasicDataType.hh"
#include "NavData.hh"

#include <rtc/testing.h>

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace component_testing {

using steady_clock = std::chrono::steady_clock;

// What a stretch of a test printed.
struct ConsoleOutput {
  std::string out;
  std::string err;
};

// Runs `action` with standard output and error captured.
ConsoleOutput capture(const std::function<void()>& action);

RTC::TimedLong order(CORBA::Long data);

// A component made the way a program makes it: its registration function
// called with the local manager, then one instance created by name.
struct registered {
  RTC::RtcBase* component = nullptr;
  ConsoleOutput console;  // of the creation: the start banner, any error
};
registered registerAndCreate(void (*init)(RTC::Manager*), const std::string& name);

class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A file of the working directory, written whole.
  void writeFile(const std::string& name, const std::string& text) const;
  const std::string& dir() const { return dir_->path(); }

 private:
  std::unique_ptr<support::TempDir> dir_;
  std::string previous_;
};

// A test of one component of type C, built with `start` and driven
// through its life cycle in the test's thread.
template <class C>
class DrivenTest : public ComponentTest {
 protected:
  void TearDown() override {
    driver.reset();
    component.reset();
    ComponentTest::TearDown();
  }

  // Builds the component with the local manager and `args`, initialises
  // and activates it.
  template <class... Args>
  void start(Args&&... args) {
    component = std::make_unique<C>(RTC::testing::localManager(), std::forward<Args>(args)...);
    driver = std::make_unique<RTC::testing::Driver>(*component);
    ASSERT_EQ(capture([this] { EXPECT_EQ(driver->initialize(), RTC::RTC_OK); }).out,
              "\n********** GPS data acquisition START **********\n");
    ASSERT_EQ(driver->activate(), RTC::RTC_OK);
  }

  // One cycle, and what it printed.
  ConsoleOutput cycle() {
    return capture([this] { EXPECT_EQ(driver->execute(), RTC::RTC_OK); });
  }
  // One cycle after an order with `data` has arrived.
  ConsoleOutput cycleAfterOrder(CORBA::Long data) {
    EXPECT_TRUE(RTC::testing::deliver(*component, 0, order(data)));
    return cycle();
  }
  ConsoleOutput deactivate() {
    return capture([this] { EXPECT_EQ(driver->deactivate(), RTC::RTC_OK); });
  }

  std::unique_ptr<C> component;
  std::unique_ptr<RTC::testing::Driver> driver;
};

// Every record an out-port writes, with the time it was written.
template <class T>
class TimedRecorder {
 public:
  TimedRecorder(RTC::RTObject_impl& component, std::size_t index)
      : out_(RTC::testing::port(component, index).outPort()) {
    handle_ = out_->addTap([this](const unsigned char* data, std::size_t size) {
      T record;
      if (RTC::decodeRecord(data, size, record)) records_.emplace_back(record, steady_clock::now());
    });
  }
  ~TimedRecorder() { out_->removeTap(handle_); }
  TimedRecorder(const TimedRecorder&) = delete;
  TimedRecorder& operator=(const TimedRecorder&) = delete;

  // Only read between cycles: the component writes in the test's thread.
  const std::vector<std::pair<T, steady_clock::time_point>>& records() const { return records_; }

 private:
  RTC::OutPortBase* out_;
  int handle_ = 0;
  std::vector<std::pair<T, steady_clock::time_point>> records_;
};

// Seconds from `from` to `to`.
double seconds(steady_clock::time_point from, steady_clock::time_point to);

}  // namespace component_testing

#endif
