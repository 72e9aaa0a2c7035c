// Creations at once: however many ask together, max_instance holds, and
// every instance has a name of its own.
#include <rtc/testing.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

const int kTries = 8;

// Counts the creations under way, so that each instance can hold its
// initialisation until every other creation has got as far as it can.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  int initializing = 0;
  int returned = 0;
  void returnedOne() {
    std::lock_guard<std::mutex> lock(mutex);
    ++returned;
    changed.notify_all();
  }
} gate;

class Held : public RTC::DataFlowComponentBase {
 public:
  explicit Held(RTC::Manager* manager) : RTC::DataFlowComponentBase(manager) {}
  RTC::ReturnCode_t onInitialize() override {
    std::unique_lock<std::mutex> lock(gate.mutex);
    ++gate.initializing;
    gate.changed.notify_all();
    gate.changed.wait_for(lock, std::chrono::seconds(10), [] { return gate.initializing + gate.returned == kTries; });
    return RTC::RTC_OK;
  }
};

TEST(Create, CreationsAtOnceStopAtMaxInstanceWithNamesOfTheirOwn) {
  RTC::Manager* manager = RTC::testing::localManager();
  const char* spec[] = {"implementation_id", "Held", "type_name", "Held", "max_instance", "2", ""};
  RTC::Properties profile(spec);
  ASSERT_TRUE(manager->registerFactory(profile, RTC::Create<Held>, RTC::Delete<Held>));
  std::vector<RTC::RtcBase*> made(kTries, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kTries; ++i) {
    threads.emplace_back([&, i] {
      made[i] = manager->createComponent("Held");
      gate.returnedOne();
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::string> names;
  for (RTC::RtcBase* component : made) {
    if (component != nullptr) names.insert(component->getInstanceName());
  }
  EXPECT_EQ(names, (std::set<std::string>{"Held0", "Held1"}));
  EXPECT_EQ(std::count(made.begin(), made.end(), nullptr), kTries - 2);
}

}  // namespace
