// The periodic execution context: its grid of deadlines, and requests that
// take effect between two cycles, in the context's own thread.
#include "base/access.h"
#include "component/component_impl.h"
#include "component/exec_context.h"

#include <rtc/rtc.h>
#include <rtc/testing.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The measured rate: cycles as they ran over the last minute, since
// activation when shorter; none while inactive.
TEST(CycleMeter, CountsTheCyclesThatRanOverTheLastMinute) {
  // The meter takes the time as an argument, so minutes pass here in made-up time points and the
  // test never sleeps.
  const Clock::time_point t0{};
  RTC::CycleMeter meter;
  EXPECT_EQ(meter.rate(t0 + milliseconds(500)), 0) << "never active";
  meter.start(t0);
  for (int i = 1; i <= 30; ++i) meter.count(t0 + milliseconds(100 * i));  // 10 Hz for 3 s
  EXPECT_NEAR(meter.rate(t0 + milliseconds(3000)), 10, 0.01);
  // Then cycles of five seconds (Waycalc with a new fix each time) for five minutes.
  for (int i = 1; i <= 60; ++i) meter.count(t0 + milliseconds(3000 + 5000 * i));
  // At 303 s the window reaches back to 243 s and holds about 12 ends of cycles: 12 / 60 = 0.2. An
  // average since activation would be 90 / 303, about 0.3, and fail. At 333 s, below, only the 6
  // ends from 278 to 303 s are left: 6 / 60 = 0.1.
  EXPECT_NEAR(meter.rate(t0 + milliseconds(303000)), 0.2, 0.01) << "the fast start has left the window";
  // A cycle that hangs: the rate falls while nothing ends.
  EXPECT_NEAR(meter.rate(t0 + milliseconds(333000)), 0.1, 0.01);
  meter.stop();
  EXPECT_EQ(meter.rate(t0 + milliseconds(334000)), 0) << "inactive";
  meter.start(t0 + milliseconds(400000));
  EXPECT_EQ(meter.rate(t0 + milliseconds(401000)), 0) << "no cycle of the new activation yet";
}

// The result is the later of two grid points: due + period, and the last one not after now. Due
// 200 and now 260 gives 300, while due 0 and now 1050 gives 1000, which has passed already, so the
// cycle starts at once and the nine points between are dropped.
TEST(Deadlines, StayOnTheGridAndNeverCatchUp) {
  const Clock::time_point t0{};
  const milliseconds period(100);
  struct Case {
    const char* legend;
    int due_ms, now_ms, next_ms;
  } cases[] = {
      {"a short cycle: one period after it was due", 0, 3, 100},
      {"late start of a short cycle: still the grid", 200, 260, 300},
      {"ends exactly on the next deadline: start at once", 0, 100, 100},
      {"overrun by a little: start at once (the missed grid point)", 0, 130, 100},
      {"overrun by many periods: at once, not once per missed cycle", 0, 1050, 1000},
  };
  for (const auto& c : cases) {
    Clock::time_point next = RTC::nextDeadline(t0 + milliseconds(c.due_ms), period, t0 + milliseconds(c.now_ms));
    EXPECT_EQ(next, t0 + milliseconds(c.next_ms)) << c.legend;
  }
  // After the overrun cycle (due 1000) ends quickly, the grid resumes.
  EXPECT_EQ(RTC::nextDeadline(t0 + milliseconds(1000), period, t0 + milliseconds(1051)), t0 + milliseconds(1100));
}

// Whatever rate reaches it, a period is neither zero (it is divided by) nor
// longer than the slowest rate's.
TEST(Deadlines, PeriodsStayWithinTheRatesRange) {
  const double inf = std::numeric_limits<double>::infinity();
  for (double hz : {1e10, inf, 10000.0}) EXPECT_EQ(RTC::periodOf(hz), std::chrono::microseconds(100)) << hz;
  // NaN compares false with every number, so it needs a row of its own: it has to end at the slow
  // limit like zero and the negative rates.
  for (double hz : {1e-12, 0.0, -5.0, -inf, std::nan(""), 0.001})
    EXPECT_EQ(RTC::periodOf(hz), std::chrono::seconds(1000)) << hz;
  const Clock::time_point t0{};
  // The period is held at 100 microseconds, so 1 ms is exactly ten periods on: now is itself a
  // grid point and comes back unchanged.
  EXPECT_EQ(RTC::nextDeadline(t0, RTC::periodOf(1e10), t0 + milliseconds(1)), t0 + milliseconds(1));
}

// Records which thread ran each callback, and can hold a cycle.
class Probe : public RTC::DataFlowComponentBase {
 public:
  explicit Probe(RTC::Manager* manager) : RTC::DataFlowComponentBase(manager) {}

  RTC::ReturnCode_t onActivated(RTC::UniqueId) override { return note("activated"); }
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId) override { return note("deactivated"); }
  RTC::ReturnCode_t onFinalize() override { return note("finalized"); }
  // note() locks the same mutex, which is not recursive, so it has to return before this method
  // takes the lock. exit() is called with the lock held; if it ran the callbacks itself, their
  // note() would lock the mutex a second time.
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    note("execute");
    std::unique_lock<std::mutex> lock(mutex);
    ++cycles;
    changed.notify_all();
    if (exit_in_cycle) exit();
    // Waiting gives up the mutex, so the test can look at the probe and call release() while the
    // cycle is held.
    changed.wait(lock, [this] { return !hold; });
    return RTC::RTC_OK;
  }

  // Appends one entry to each vector, so events[i] ran in threads[i]. It returns RTC_OK so that a
  // callback can return its result directly.
  RTC::ReturnCode_t note(const char* what) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(what);
    threads.push_back(std::this_thread::get_id());
    changed.notify_all();
    return RTC::RTC_OK;
  }
  // The predicate runs with the mutex held: it may read the fields directly but must not lock.
  // After ten seconds the result is whatever the predicate says then, so a hang becomes a failed
  // check.
  template <class Pred>
  bool waitFor(Pred pred) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), pred);
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    hold = false;
    changed.notify_all();
  }
  // Takes no lock, because waitFor's predicates call it with the mutex already held.
  bool saw(const char* what) {
    for (const auto& e : events) {
      if (e == what) return true;
    }
    return false;
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> events;
  std::vector<std::thread::id> threads;
  int cycles = 0;
  bool hold = false;
  bool exit_in_cycle = false;
};

struct Context {
  explicit Context(Probe& probe, double rate = 1000)
      : context(probe, rate, 0, [this] {
          std::lock_guard<std::mutex> lock(mutex);
          ++finished;
          changed.notify_all();
        }) {}
  bool waitFinished() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [this] { return finished > 0; });
  }
  std::mutex mutex;
  std::condition_variable changed;
  int finished = 0;
  // Declared last, so that the mutex, condition and counter its callback uses are built before it
  // and destroyed after it.
  RTC::ExecutionContext context;
};

TEST(ExecutionContext, DeactivationWaitsForTheRunningCycle) {
  Probe probe(RTC::testing::localManager());
  ASSERT_EQ(implOf(probe).initialize(), RTC::RTC_OK);
  Context ec(probe);
  ec.context.start();
  // Set before the activation, since the first cycle may start as soon as that request is taken.
  probe.hold = true;
  ASSERT_TRUE(ec.context.activate());
  // Without this wait the deactivation could take effect before any cycle had begun, and nothing
  // would be held.
  ASSERT_TRUE(probe.waitFor([&] { return probe.cycles == 1; }));
  // Returns while the cycle is still held, so true means that the request was taken, not that it
  // was carried out.
  ASSERT_TRUE(ec.context.deactivate());
  // The cycle is still running: the component is still active.
  EXPECT_FALSE(implOf(probe).waitForState(RTC::LifeCycleState::Inactive, 0.05));
  EXPECT_FALSE(probe.saw("deactivated"));
  probe.release();
  EXPECT_TRUE(implOf(probe).waitForState(RTC::LifeCycleState::Inactive, 10));
  {
    std::lock_guard<std::mutex> lock(probe.mutex);
    EXPECT_EQ(probe.events.back(), "deactivated");
  }
  int cycles_then = probe.cycles;
  ec.context.stop();
  ec.context.join();
  EXPECT_EQ(probe.cycles, cycles_then);  // no cycle after deactivation
  EXPECT_EQ(ec.finished, 1);
  // Every callback ran in the context's one thread, not in the caller's.
  std::lock_guard<std::mutex> lock(probe.mutex);
  for (auto id : probe.threads) {
    EXPECT_EQ(id, probe.threads.front());
    EXPECT_NE(id, std::this_thread::get_id());
  }
}

TEST(ExecutionContext, ExitInsideACycleFinalisesAfterIt) {
  Probe probe(RTC::testing::localManager());
  ASSERT_EQ(implOf(probe).initialize(), RTC::RTC_OK);
  Context ec(probe);
  probe.exit_in_cycle = true;
  ec.context.start();
  ec.context.activate();
  // Nothing here calls stop(): the exit() inside the cycle has to end the context by itself.
  ASSERT_TRUE(ec.waitFinished());
  std::lock_guard<std::mutex> lock(probe.mutex);
  // At 1000 Hz a second cycle would be due a millisecond later, so a count of one shows that
  // exit() lets no further cycle start.
  EXPECT_EQ(probe.cycles, 1);
  EXPECT_EQ(probe.events, (std::vector<std::string>{"activated", "execute", "deactivated", "finalized"}));
}

TEST(ExecutionContext, RequestsInOrderAndRateChange) {
  Probe probe(RTC::testing::localManager());
  ASSERT_EQ(implOf(probe).initialize(), RTC::RTC_OK);
  Context ec(probe, 5);
  ec.context.start();
  EXPECT_DOUBLE_EQ(ec.context.rate(), 5);
  ec.context.activate();
  ec.context.deactivate();
  ec.context.activate();
  // Cycles may fall between the requests or not, so the events are not compared as a whole list.
  ASSERT_TRUE(probe.waitFor(
      [&] { return probe.events.size() >= 3 && probe.events[0] == "activated" && probe.saw("deactivated"); }));
  EXPECT_TRUE(implOf(probe).waitForState(RTC::LifeCycleState::Active, 10));
  ec.context.setRate(250);
  EXPECT_DOUBLE_EQ(ec.context.rate(), 250);
  ec.context.stop();
  ec.context.join();
  EXPECT_EQ(probe.events.back(), "finalized");
  EXPECT_FALSE(ec.context.activate());  // a stopped context takes no more requests
}

RTC::TimedLong order(CORBA::Long value) {
  RTC::TimedLong record{};
  record.data = value;
  return record;
}

// A cycle that waits a minute on its in-port for a record.
class Waiter : public Probe {
 public:
  // The component owns the registered port and deletes it. m_in is declared before m_inIn, which
  // is bound to it.
  explicit Waiter(RTC::Manager* manager) : Probe(manager), m_in(), m_inIn("in", m_in) {
    registerPort(*(new RTC::DataInPort("in", m_inIn)));
  }
  // Replaces Probe's cycle, so hold, exit_in_cycle and cycles play no part in a Waiter. No lock is
  // held during the wait, which leaves the test free to look at the events.
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    note("waiting");
    const bool got = m_inIn.waitNew(std::chrono::minutes(1));
    m_inIn.read();
    return note(got ? "got a record" : "gave up");
  }
  RTC::TimedLong m_in;
  RTC::InPort<RTC::TimedLong> m_inIn;
};

// Whatever ends the wait ends it at once, well before its minute.
TEST(ExecutionContext, AWaitOnAnInPortEndsOnARecordDeactivationExitOrStop) {
  struct Case {
    const char* legend;
    std::function<void(Waiter&, RTC::ExecutionContext&)> act;
    const char* outcome;
    const char* then;  // the callback that follows the cycle
  } cases[] = {
      {"a record arrives", [](Waiter& w, RTC::ExecutionContext&) { RTC::testing::deliver(w, 0, order(1)); },
       "got a record", "waiting"},
      {"deactivation", [](Waiter&, RTC::ExecutionContext& ec) { ec.deactivate(); }, "gave up", "deactivated"},
      {"exit from another thread", [](Waiter& w, RTC::ExecutionContext&) { w.exit(); }, "gave up", "finalized"},
      {"the program ends", [](Waiter&, RTC::ExecutionContext& ec) { ec.stop(); }, "gave up", "finalized"},
  };
  for (const Case& c : cases) {
    Waiter waiter(RTC::testing::localManager());
    ASSERT_EQ(implOf(waiter).initialize(), RTC::RTC_OK);
    Context ec(waiter);
    ec.context.start();
    ASSERT_TRUE(ec.context.activate());
    // "waiting" is noted just before the wait begins, so the act may come slightly before it or
    // during it; the outcome has to be the same.
    ASSERT_TRUE(waiter.waitFor([&] { return waiter.saw("waiting"); })) << c.legend;
    c.act(waiter, ec.context);
    // waitFor gives up after ten seconds, so passing also shows that the one-minute wait was cut
    // short.
    EXPECT_TRUE(waiter.waitFor([&] { return waiter.saw(c.then) && waiter.saw(c.outcome); })) << c.legend;
    // In the last row this is a second stop(), and after exit() the context may have ended
    // already; neither may upset it.
    ec.context.stop();
    ec.context.join();
    std::lock_guard<std::mutex> lock(waiter.mutex);
    // The events begin "activated", "waiting", outcome, so index 2 is the first wait's result
    // however many cycles followed.
    EXPECT_EQ(waiter.events[2], c.outcome) << c.legend;
  }
}

// After a deactivation has ended a wait, the next activation waits again.
TEST(ExecutionContext, AfterADeactivationTheNextCycleWaitsAgain) {
  Waiter waiter(RTC::testing::localManager());
  ASSERT_EQ(implOf(waiter).initialize(), RTC::RTC_OK);
  Context ec(waiter);
  ec.context.start();
  ec.context.activate();
  ASSERT_TRUE(waiter.waitFor([&] { return waiter.saw("waiting"); }));
  ec.context.deactivate();
  ASSERT_TRUE(waiter.waitFor([&] { return waiter.saw("deactivated"); }));
  ec.context.activate();
  // The six are "activated", "waiting", "gave up", "deactivated", "activated", "waiting". The
  // record is delivered only after the second "waiting", so it can't be taken by the first wait.
  ASSERT_TRUE(waiter.waitFor([&] { return waiter.events.size() == 6 && waiter.events.back() == "waiting"; }));
  RTC::testing::deliver(waiter, 0, order(2));
  EXPECT_TRUE(waiter.waitFor([&] { return waiter.saw("got a record"); }));
  ec.context.stop();
  ec.context.join();
}

}  // namespace
