/*
 * Receives gpsdata records on two paths, an RTC in-port and a raw CORBA servant, and measures
 * their arrival. The broker's threads deliver; one watcher thread polls the counter of each path,
 * stamps what is new and notes it in that path's PathWatch. The servant's reset and report calls
 * start a series and fetch its result. receiverMain needs the component made by moduleInit before
 * it sets up the servant, and writes the reference before it prints "ready".
 */
#include "receiver.h"

#include "bench_type.h"
#include "clock.h"

#include <BenchSink.hh>
#include <NavData.hh>
#include <rtc/rtc.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace bench {
namespace {

class BenchSink : public RTC::DataFlowComponentBase {
 public:
  explicit BenchSink(RTC::Manager* manager) : RTC::DataFlowComponentBase(manager), m_inIn("in", m_in) {
    registerPort(*(new RTC::DataInPort("in", m_inIn)));
  }
  // The in-port is bound to this variable: read() puts the record here, and the watcher takes its
  // time from it.
  gpsdata m_in;
  RTC::InPort<gpsdata> m_inIn;
};

// Set by moduleInit while the manager activates; receiverMain gives up when it is still null after
// that.
BenchSink* the_sink = nullptr;

void moduleInit(RTC::Manager* manager) {
  RTC::Properties p = profile("BenchSink");
  manager->registerFactory(p, RTC::Create<BenchSink>, RTC::Delete<BenchSink>);
  the_sink = dynamic_cast<BenchSink*>(manager->createComponent("BenchSink"));
}

// What arrived on one path since the last reset, as the watcher saw it.
struct PathWatch {
  std::mutex mutex;
  std::vector<double> latencies_us;
  // The path's counter runs on across resets, so a series is a difference: base 500 and a total of
  // 503 mean 3 seen.
  std::uint64_t base = 0;  // the path's count at the reset
  std::uint64_t seen = 0;
  double first = 0;
  double last = 0;

  // Records that arrive between two passes of the watcher share one time. With base 500 and seen
  // 3, a total of 505 makes seen 5 and moves last to t, while first stays.
  void count(std::uint64_t total, double t) {
    if (total - base == seen) return;
    std::lock_guard<std::mutex> lock(mutex);
    if (seen == 0) first = t;
    last = t;
    seen = total - base;
  }
  // The latency runs up to the watcher's pass, so it includes the wait for that pass.
  void read(double sent, double t) {
    std::lock_guard<std::mutex> lock(mutex);
    latencies_us.push_back((t - sent) * 1e6);
  }
  void reset(std::uint64_t total) {
    std::lock_guard<std::mutex> lock(mutex);
    latencies_us.clear();
    base = total;
    seen = 0;
    first = last = 0;
  }
  // Copies the series under the lock and leaves it in place; only reset clears it.
  Bench::Arrivals report() {
    std::lock_guard<std::mutex> lock(mutex);
    Bench::Arrivals r;
    r.received = seen;
    r.first = first;
    r.last = last;
    r.latencies_us.length(static_cast<CORBA::ULong>(latencies_us.size()));
    for (std::size_t i = 0; i < latencies_us.size(); ++i)
      r.latencies_us[static_cast<CORBA::ULong>(i)] = latencies_us[i];
    return r;
  }
};

// The raw path: stores the record as an in-port would, under a lock, with
// a new mark.
class RawSink : public POA_Bench::Sink {
 public:
  void push(const CORBA::Any& record) override {
    // The Any keeps ownership of what the extraction points to, so the record is copied into the
    // slot before the call returns.
    const gpsdata* g = nullptr;
    if (!(record >>= g) || g == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex_);
    slot_ = *g;
    new_ = true;
    received_.fetch_add(1);
  }
  void reset(CORBA::Boolean reads) override;
  Bench::Arrivals* report(CORBA::Boolean layer) override {
    return new Bench::Arrivals((layer ? layer_ : raw_).report());
  }

  // The watcher: one thread polling both paths. It looks at the counters
  // (atomics) and takes a port's lock only when a record has arrived, so it
  // does not compete with the broker's threads for the locks.
  void watch() {
    std::uint64_t raw_count = 0, layer_count = 0;
    while (!stop_.load()) {
      const std::uint64_t r = received_.load();
      const std::uint64_t l = the_sink ? the_sink->m_inIn.receivedCount() : 0;
      // Read after both counters, so a counted record had arrived by this time.
      const double t = now();
      raw_.count(r, t);
      layer_.count(l, t);
      // With reads off the watcher only counts, and the records stay unread.
      if (reads_.load()) {
        if (r != raw_count) {
          double sent = 0;
          bool fresh = false;
          {
            std::lock_guard<std::mutex> lock(mutex_);
            if (new_) {
              fresh = true;
              new_ = false;
              sent = seconds(slot_.tm);
            }
          }
          // The slot holds just the newest record, so several arrivals in one pass give one
          // latency.
          if (fresh) raw_.read(sent, t);
        }
        // Without a component l stays 0, as layer_count does, so the_sink is not dereferenced when
        // null.
        if (l != layer_count && the_sink->m_inIn.isNew()) {
          the_sink->m_inIn.read();
          layer_.read(seconds(the_sink->m_in.tm), t);
        }
      }
      raw_count = r;
      layer_count = l;
    }
  }
  void stop() { stop_.store(true); }

 private:
  std::mutex mutex_;
  gpsdata slot_{};
  bool new_ = false;
  std::atomic<std::uint64_t> received_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> reads_{true};
  PathWatch raw_;
  PathWatch layer_;
};

void RawSink::reset(CORBA::Boolean reads) {
  reads_.store(reads);
  raw_.reset(received_.load());
  layer_.reset(the_sink ? the_sink->m_inIn.receivedCount() : 0);
}

}  // namespace

int receiverMain(int argc, char** argv, const char* ior_file) {
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  manager->setModuleInitProc(moduleInit);
  if (!manager->activateManager() || the_sink == nullptr) {
    std::fprintf(stderr, "bench receiver: cannot start the BenchSink component\n");
    return 1;
  }
  int no_args = 0;
  CORBA::ORB_var orb = CORBA::ORB_init(no_args, nullptr);
  CORBA::Object_var poa_obj = orb->resolve_initial_references("RootPOA");
  PortableServer::POA_var poa = PortableServer::POA::_narrow(poa_obj);
  poa->the_POAManager()->activate();
  auto* raw = new RawSink;
  PortableServer::ObjectId_var id = poa->activate_object(raw);
  CORBA::Object_var ref = raw->_this();
  CORBA::String_var ior = orb->object_to_string(ref);
  // The temporary stream closes at the end of this statement, so the file is complete before
  // "ready" is printed.
  std::ofstream(ior_file) << ior.in() << "\n";

  std::thread watcher([raw] { raw->watch(); });
  std::printf("ready\n");
  std::fflush(stdout);
  // Blocks until the manager ends; only then is the watcher told to stop and joined.
  manager->runManager(false);
  raw->stop();
  watcher.join();
  return 0;
}

}  // namespace bench
