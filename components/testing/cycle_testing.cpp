/*
 * Runs one component cycle while a second thread can feed it midway, and checks a component's
 * profile and ports against expected lists. The feeding thread polls a condition while execute
 * occupies the calling thread; the two meet again at join, before the captured output is taken.
 */
#include "cycle_testing.h"

#include <gtest/gtest.h>

#include "support/wait.h"

#include <memory>
#include <utility>

namespace component_testing {

WhenReady::WhenReady(std::function<bool()> ready, std::function<void()> action)
    : thread_([this, ready = std::move(ready), action = std::move(action)] {
        using namespace std::chrono_literals;
        // On a timeout the action is skipped and done_ stays false, which join then reports.
        if (support::waitUntil(ready, 10s, 1ms)) {
          action();
          done_ = true;
        }
      }) {}

WhenReady::~WhenReady() { join(); }

bool WhenReady::join() {
  // The check allows repeated calls: runCycle joins, then the destructor does so again.
  if (thread_.joinable()) thread_.join();
  return done_;
}

std::string runCycle(RTC::testing::Driver& driver, std::function<bool()> ready, std::function<void()> during) {
  testing::internal::CaptureStdout();
  std::unique_ptr<WhenReady> feeder;
  // Must start before execute, which holds this thread until the cycle ends.
  if (during) feeder = std::make_unique<WhenReady>(std::move(ready), std::move(during));
  EXPECT_EQ(driver.execute(), RTC::RTC_OK);
  // Without a feeder there is nothing to miss, so the cycle counts as fed.
  bool fed = feeder == nullptr || feeder->join();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(fed) << "the cycle never took its first fix";
  return out;
}

void expectProfile(const RTC::Properties& profile, const std::string& name, const std::string& description) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"implementation_id", name},
      {"type_name", name},
      {"description", description},
      {"version", "1.0"},
      {"vendor", "MyName"},
      {"category", "example"},
      {"activity_type", "DataFlowComponent"},
      {"max_instance", "10"},
      {"language", "C++"},
      {"lang_type", "compile"},
  };
  // Compared as a sequence, so an extra entry or a changed order fails too.
  EXPECT_EQ(profile.entries(), expected);
}

void expectPorts(RTC::RTObject_impl& component, const std::vector<std::string>& ports) {
  std::vector<std::string> seen;
  for (const RTC::PortBase* port : component.ports())
    seen.push_back(port->name() + (port->kind() == RTC::PortKind::In ? ":in:" : ":out:") + port->dataType().name);
  EXPECT_EQ(seen, ports);
}

gpsdata fix(char state, double north, double east, double angle) {
  gpsdata record{};
  record.data.state = state;
  record.data.north = north;
  record.data.east = east;
  record.data.angle = angle;
  return record;
}

}  // namespace component_testing
