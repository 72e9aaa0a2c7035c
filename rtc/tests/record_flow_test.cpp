// Records on their way into a component's code: a wait on a ring-fed port
// takes the record in the waiting thread, a data-driven context runs a
// cycle as a record arrives and at its rate when none does, a queue read
// hands out every record in order, and the keys that say so name a port
// the component has.
#include "base/access.h"
#include "component/component_impl.h"
#include "component/exec_context.h"
#include "component/port_keys.h"
#include "manager/manager_impl.h"
#include "ports/ring_feed.h"
#include "shm/shm_link.h"
#include "shm/shm_receiver.h"
#include "shm/shm_ring.h"
#include "shm/shm_segment.h"

#include <rtc/rtc.h>
#include <rtc/testing.h>
#include <support/wait.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using RTC::implOf;

// The thread that stored the last record in a watched port.
std::atomic<std::thread::id> stored_in{};

template <class T>
class StoreWatch : public RTC::RingBuffer<T> {
 public:
  using RTC::RingBuffer<T>::RingBuffer;
  bool put(const T& value) {
    stored_in = std::this_thread::get_id();
    return RTC::RingBuffer<T>::put(value);
  }
};

RTC::TimedLong order(long value) {
  RTC::TimedLong record{};
  record.data = static_cast<CORBA::Long>(value);
  return record;
}

// A ring in this process's memory feeding one in-port, as a connection
// from an out-port of another program on the host does.
class RingInto {
 public:
  RingInto(RTC::InPortBase& port, std::size_t slots) : feed_(RTC::Access::feed(port)) {
    RTC::shm::RingGeometry geometry;
    std::string error;
    EXPECT_TRUE(RTC::shm::ringGeometry(slots, 64, geometry, error)) << error;
    segment_ = RTC::shm::Segment::create(RTC::shm::ringBytes(geometry), error);
    EXPECT_TRUE(segment_) << error;
    bell_ = RTC::shm::PortBell::create(error);
    EXPECT_TRUE(bell_) << error;
    writer_ = std::make_unique<RTC::shm::RingWriter>(segment_->base(), geometry, bell_->bell());
    receiver_ = RTC::shm::RingReceiver::start(
        RTC::shm::Segment::open(getpid(), segment_->fd(), segment_->size(), error),
        RTC::shm::Segment::open(getpid(), bell_->fd(), RTC::shm::kBellBytes, error, bell_->inode()), getpid(),
        [&port](const unsigned char* data, std::size_t size) { port.receive(data, size); }, nullptr, error);
    EXPECT_TRUE(receiver_) << error;
    feed_.add(*receiver_);
  }
  ~RingInto() {
    feed_.remove(*receiver_);
    receiver_.reset();
  }
  void write(long value) {
    const auto bytes = RTC::RecordBytes::encode(order(value));
    writer_->write(bytes->data(), bytes->size());
  }
  std::uint64_t dropped() const { return writer_->dropped(); }
  bool lent() const { return receiver_->lent(); }

 private:
  RTC::RingFeed& feed_;
  std::unique_ptr<RTC::shm::Segment> segment_;
  std::shared_ptr<RTC::shm::PortBell> bell_;
  std::unique_ptr<RTC::shm::RingWriter> writer_;
  std::unique_ptr<RTC::shm::RingReceiver> receiver_;
};

// Reads its in-port each cycle, after waiting on it for `limit` (none: no
// wait), and notes what it read, in which thread, and whether the record
// was stored in that thread. Ports: #0 "in", #1 "out", #2 "in".
class Reader : public RTC::DataFlowComponentBase {
 public:
  explicit Reader(RTC::Manager* manager)
      : RTC::DataFlowComponentBase(manager), m_inIn("in", m_in), m_outOut("out", m_out), m_otherIn("in", m_other) {
    registerPort(*(new RTC::DataInPort("in", m_inIn)));
    registerPort(*(new RTC::DataOutPort("out", m_outOut)));
    registerPort(*(new RTC::DataInPort("in", m_otherIn)));
    implOf(*this).instance_name = "Reader0";
  }
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    waiting = true;
    bool got = limit > Clock::duration::zero() && m_inIn.waitNew(limit);
    const std::thread::id stored = stored_in.load();
    std::lock_guard<std::mutex> lock(mutex);
    ++cycles;
    waited.push_back(got);
    while (m_inIn.isNew() && m_inIn.read()) {
      values.push_back(m_in.data);
      in_own_thread.push_back(stored == std::this_thread::get_id());
      if (!queue) break;
    }
    return RTC::RTC_OK;
  }
  template <class T>
  T seen(T Reader::*what) {
    std::lock_guard<std::mutex> lock(mutex);
    return this->*what;
  }

  Clock::duration limit{};
  bool queue = false;  // read until nothing is left
  std::atomic<bool> waiting{false};
  std::mutex mutex;
  int cycles = 0;
  std::vector<bool> waited;
  std::vector<long> values;
  std::vector<bool> in_own_thread;

  RTC::TimedLong m_in{}, m_out{}, m_other{};
  RTC::InPort<RTC::TimedLong, StoreWatch> m_inIn;
  RTC::OutPort<RTC::TimedLong> m_outOut;
  RTC::InPort<RTC::TimedLong> m_otherIn;
};

struct Context {
  Context(Reader& reader, double rate) : context(reader, rate, 0, [] {}) {}
  RTC::ExecutionContext context;
};

// A wait on a port fed by a ring sleeps on the ring and takes the record
// itself, so the code reads it in the thread that took it; without a
// record it ends at its limit.
TEST(WaitNew, OnARingTheWaitingThreadTakesTheRecordOrTheWaitEndsAtItsLimit) {
  struct Case {
    const char* legend;
    bool write;
    Clock::duration limit;
  } cases[] = {
      {"a record comes while the cycle waits", true, 1min},
      {"no record comes", false, 50ms},
  };
  for (const Case& c : cases) {
    Reader reader(RTC::testing::localManager());
    RingInto ring(reader.m_inIn, 8);
    RTC::testing::Driver driver(reader);
    ASSERT_EQ(driver.initialize(), RTC::RTC_OK);
    ASSERT_EQ(driver.activate(), RTC::RTC_OK);
    reader.limit = c.limit;
    std::thread writer([&] {
      if (!c.write) return;
      // Several records, one cycle each: each is taken by the cycle that waits.
      for (long value = 1; value <= 3; ++value) {
        EXPECT_TRUE(support::waitUntil([&] { return ring.lent() && reader.waiting.load(); }, 5s))
            << "the waiting cycle does not read the ring itself";
        reader.waiting = false;
        ring.write(value);
        EXPECT_TRUE(support::waitUntil([&] { return reader.seen(&Reader::cycles) == value; }, 10s));
      }
    });
    const Clock::time_point start = Clock::now();
    driver.execute(c.write ? 3 : 1);
    const Clock::duration took = Clock::now() - start;
    writer.join();
    if (c.write) {
      EXPECT_EQ(reader.seen(&Reader::values), (std::vector<long>{1, 2, 3})) << c.legend;
      EXPECT_EQ(reader.seen(&Reader::waited), (std::vector<bool>{true, true, true})) << c.legend;
      EXPECT_EQ(reader.seen(&Reader::in_own_thread), (std::vector<bool>{true, true, true}))
          << c.legend << ": the record was stored by another thread and handed over";
    } else {
      EXPECT_EQ(reader.seen(&Reader::waited), std::vector<bool>{false}) << c.legend;
      EXPECT_TRUE(reader.seen(&Reader::values).empty()) << c.legend;
      EXPECT_GE(took, c.limit) << c.legend;
    }
    driver.deactivate();
  }
}

// A cycle asleep on its ring ends its wait when it is asked to end, as one
// waiting for calls does.
TEST(WaitNew, OnARingTheWaitEndsOnDeactivationExitOrStop) {
  struct Case {
    const char* legend;
    std::function<void(Reader&, RTC::ExecutionContext&)> act;
  } cases[] = {
      {"deactivation", [](Reader&, RTC::ExecutionContext& ec) { ec.deactivate(); }},
      {"exit from another thread", [](Reader& r, RTC::ExecutionContext&) { r.exit(); }},
      {"the program ends", [](Reader&, RTC::ExecutionContext& ec) { ec.stop(); }},
  };
  for (const Case& c : cases) {
    Reader reader(RTC::testing::localManager());
    RingInto ring(reader.m_inIn, 8);
    reader.limit = 10min;
    ASSERT_EQ(implOf(reader).initialize(), RTC::RTC_OK);
    Context ec(reader, 1000);
    ec.context.start();
    ASSERT_TRUE(ec.context.activate());
    ASSERT_TRUE(support::waitUntil([&] { return ring.lent() && reader.waiting.load(); }, 10s)) << c.legend;
    c.act(reader, ec.context);
    EXPECT_TRUE(support::waitUntil([&] { return reader.seen(&Reader::cycles) == 1; }, 60s)) << c.legend;
    EXPECT_EQ(reader.seen(&Reader::waited), std::vector<bool>{false}) << c.legend;
    ec.context.stop();
    ec.context.join();
  }
}

// A data-driven context runs a cycle as soon as a record arrives, whether
// a ring or a call brings it, and at its rate while none does.
TEST(DataDriven, ACycleRunsOnEachArrivalAndAtTheRateWithoutRecords) {
  for (const bool by_ring : {true, false}) {
    const char* legend = by_ring ? "fed by a ring" : "fed by calls";
    Reader reader(RTC::testing::localManager());
    std::unique_ptr<RingInto> ring;
    if (by_ring) ring = std::make_unique<RingInto>(reader.m_inIn, 8);
    ASSERT_EQ(implOf(reader).initialize(), RTC::RTC_OK);
    Context ec(reader, 0.001);  // a cycle each 1000 s without records
    ec.context.waitOn({&reader.m_inIn});
    ec.context.start();
    ASSERT_TRUE(ec.context.activate());
    ASSERT_TRUE(support::waitUntil([&] { return reader.seen(&Reader::cycles) == 1; }, 10s)) << legend;
    for (long value = 1; value <= 3; ++value) {
      if (by_ring)
        ring->write(value);
      else
        RTC::testing::deliver(reader, 0, order(value));
      ASSERT_TRUE(support::waitUntil([&] { return reader.seen(&Reader::values).size() == std::size_t(value); }, 10s))
          << legend << ": no cycle for record " << value;
    }
    EXPECT_EQ(reader.seen(&Reader::values), (std::vector<long>{1, 2, 3})) << legend;
    if (by_ring) {
      EXPECT_EQ(reader.seen(&Reader::in_own_thread), (std::vector<bool>{true, true, true}))
          << "the cycle's thread takes the record from the ring";
    }
    // Without records, cycles go on at the rate.
    const int before = reader.seen(&Reader::cycles);
    ec.context.setRate(100);
    EXPECT_TRUE(support::waitUntil([&] { return reader.seen(&Reader::cycles) >= before + 5; }, 10s)) << legend;
    EXPECT_EQ(reader.seen(&Reader::values).size(), 3u) << legend << ": cycles without records read none";
    ec.context.stop();
    ec.context.join();
  }
}

// Waiting on a ring-fed port and one fed by calls, the context's thread
// sleeps on the ring, and a record by call on the other port wakes it.
TEST(DataDriven, OneRingAmongThePortsIsReadByTheCycleAndCallsElsewhereWakeIt) {
  Reader reader(RTC::testing::localManager());
  RingInto ring(reader.m_inIn, 8);
  ASSERT_EQ(implOf(reader).initialize(), RTC::RTC_OK);
  Context ec(reader, 0.001);
  ec.context.waitOn({&reader.m_inIn, &reader.m_otherIn});
  ec.context.start();
  ASSERT_TRUE(ec.context.activate());
  ASSERT_TRUE(support::waitUntil([&] { return reader.seen(&Reader::cycles) == 1 && ring.lent(); }, 10s));
  ASSERT_TRUE(RTC::testing::deliver(reader, 2, order(7)));
  EXPECT_TRUE(support::waitUntil([&] { return reader.seen(&Reader::cycles) == 2; }, 10s)) << "the call woke no cycle";
  ring.write(8);
  EXPECT_TRUE(support::waitUntil([&] { return reader.seen(&Reader::values).size() == 1; }, 10s));
  EXPECT_EQ(reader.seen(&Reader::values), std::vector<long>{8});
  EXPECT_EQ(reader.seen(&Reader::in_own_thread), std::vector<bool>{true});
  ec.context.stop();
  ec.context.join();
}

// A queue read hands out every record in order while the queue holds
// them; beyond its length the oldest unread ones are dropped and counted,
// by the port for records that calls bring and by the ring (as the writer
// sees it) for records the cycle takes from a ring itself. Newest-wins
// reads stay the default.
TEST(QueueRead, EveryRecordInOrderUpToTheQueuesLengthAndDropsCountedBeyond) {
  const std::size_t length = 8;
  struct Case {
    const char* legend;
    bool queue, by_ring;
    long written;
    std::vector<long> read;
    std::uint64_t port_dropped, ring_dropped;
  } cases[] = {
      {"queue, fewer than its length", true, false, 5, {1, 2, 3, 4, 5}, 0, 0},
      {"queue, exactly its length", true, false, 8, {1, 2, 3, 4, 5, 6, 7, 8}, 0, 0},
      {"queue, three beyond", true, false, 11, {4, 5, 6, 7, 8, 9, 10, 11}, 3, 0},
      {"queue from a ring, its length", true, true, 8, {1, 2, 3, 4, 5, 6, 7, 8}, 0, 0},
      {"queue from a ring, three beyond", true, true, 11, {4, 5, 6, 7, 8, 9, 10, 11}, 0, 3},
      {"newest-wins", false, false, 11, {11}, 0, 0},
      {"newest-wins from a ring", false, true, 11, {11}, 0, 3},
  };
  for (const Case& c : cases) {
    Reader reader(RTC::testing::localManager());
    std::unique_ptr<RingInto> ring;
    if (c.by_ring) ring = std::make_unique<RingInto>(reader.m_inIn, length);
    RTC::config::LayerSettings layer = RTC::config::defaultConfiguration().layer;
    layer.queue_length = length;
    if (c.queue) layer.port_reads = {{"#0", true}};
    std::vector<RTC::InPortBase*> wait_on;
    std::string why;
    ASSERT_TRUE(RTC::applyPortKeys(reader, layer, wait_on, why)) << why;
    RTC::testing::Driver driver(reader);
    ASSERT_EQ(driver.initialize(), RTC::RTC_OK);
    ASSERT_EQ(driver.activate(), RTC::RTC_OK);
    reader.queue = true;
    if (c.by_ring) {
      // A first wait lends the ring to the cycle's thread.
      reader.limit = 1ms;
      driver.execute();
      reader.limit = {};
    }
    for (long value = 1; value <= c.written; ++value) {
      if (c.by_ring)
        ring->write(value);
      else
        ASSERT_TRUE(RTC::testing::deliver(reader, 0, order(value)));
    }
    driver.execute();
    EXPECT_EQ(reader.seen(&Reader::values), c.read) << c.legend;
    EXPECT_EQ(reader.m_inIn.droppedCount(), c.port_dropped) << c.legend;
    if (ring) {
      EXPECT_EQ(ring->dropped(), c.ring_dropped) << c.legend;
    }
    EXPECT_FALSE(reader.m_inIn.isNew()) << c.legend << ": nothing is left";
    driver.deactivate();
  }
}

// A key that names a port says which key, which port, and the in-ports
// there are; a name two ports share is taken by its index.
TEST(PortKeys, AKeyNamingNoInPortSaysWhatAndWhere) {
  struct Case {
    std::vector<std::string> wait_on;
    std::vector<std::pair<std::string, bool>> reads;
    const char* error;  // none: the keys apply
  } cases[] = {
      {{"gps"}, {}, "exec_cxt.wait_on: Reader0 has no in-port gps (its in-ports: in, in)"},
      {{"#1"}, {}, "exec_cxt.wait_on: Reader0 has no in-port #1 (its in-ports: in, in)"},
      {{"#9"}, {}, "exec_cxt.wait_on: Reader0 has no in-port #9 (its in-ports: in, in)"},
      {{"in"}, {}, "exec_cxt.wait_on: Reader0 has two ports named in: name one by its index (#N)"},
      {{}, {{"out", true}}, "dataport.read.out: Reader0 has no in-port out (its in-ports: in, in)"},
      {{"#2", "#0"}, {{"#2", true}}, nullptr},
  };
  for (const Case& c : cases) {
    Reader reader(RTC::testing::localManager());
    RTC::config::LayerSettings layer = RTC::config::defaultConfiguration().layer;
    layer.wait_on = c.wait_on;
    layer.port_reads = c.reads;
    std::vector<RTC::InPortBase*> wait_on;
    std::string why;
    const bool applied = RTC::applyPortKeys(reader, layer, wait_on, why);
    if (c.error != nullptr) {
      EXPECT_FALSE(applied) << c.error;
      EXPECT_EQ(why, c.error);
    } else {
      EXPECT_TRUE(applied) << why;
      EXPECT_EQ(wait_on, (std::vector<RTC::InPortBase*>{&reader.m_otherIn, &reader.m_inIn}));
    }
  }
  // Without exec_cxt.wait_on, every in-port.
  Reader reader(RTC::testing::localManager());
  std::vector<RTC::InPortBase*> wait_on;
  std::string why;
  ASSERT_TRUE(RTC::applyPortKeys(reader, RTC::config::defaultConfiguration().layer, wait_on, why)) << why;
  EXPECT_EQ(wait_on, (std::vector<RTC::InPortBase*>{&reader.m_inIn, &reader.m_otherIn}));
}

// A program's creation of the component fails on such a key, and says so.
TEST(PortKeys, ACreationFailsOnAKeyNamingNoInPort) {
  RTC::Manager* manager = RTC::testing::localManager();
  const char* spec[] = {"implementation_id", "Reader", "type_name", "Reader", ""};
  RTC::Properties profile(spec);
  ASSERT_TRUE(manager->registerFactory(profile, RTC::Create<Reader>, RTC::Delete<Reader>));
  RTC::config::LayerSettings& layer = implOf(*manager).config.layer;
  const RTC::config::LayerSettings kept = layer;
  layer.wait_on = {"gps"};
  ::testing::internal::CaptureStderr();
  RTC::RtcBase* made = manager->createComponent("Reader");
  const std::string said = ::testing::internal::GetCapturedStderr();
  layer = kept;
  EXPECT_EQ(made, nullptr);
  EXPECT_NE(said.find("cannot create Reader: exec_cxt.wait_on: Reader0 has no in-port gps (its in-ports: in, in)"),
            std::string::npos)
      << said;
}

}  // namespace
