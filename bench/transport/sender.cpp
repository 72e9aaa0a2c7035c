#include "sender.h"

#include "bench_type.h"
#include "clock.h"
#include "stats.h"

#include <BenchSink.hh>
#include <NavData.hh>
#include <rtc/client/client.h>
#include <rtc/rtc.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace bench {
namespace {

class BenchSource : public RTC::DataFlowComponentBase {
 public:
  explicit BenchSource(RTC::Manager* manager) : RTC::DataFlowComponentBase(manager), m_outOut("out", m_out) {
    registerPort(*(new RTC::DataOutPort("out", m_outOut)));
  }
  gpsdata m_out{};
  RTC::OutPort<gpsdata> m_outOut;
};

BenchSource* the_source = nullptr;

void moduleInit(RTC::Manager* manager) {
  RTC::Properties p = profile("BenchSource");
  manager->registerFactory(p, RTC::Create<BenchSource>, RTC::Delete<BenchSource>);
  the_source = dynamic_cast<BenchSource*>(manager->createComponent("BenchSource"));
}

const int kLatencyRounds = 3;
const int kLatencySamples = 1000;  // per round and path
const int kThroughputRounds = 3;
const double kThroughputSeconds = 1.0;  // per round and path

gpsdata sample() {
  gpsdata g{};
  g.data.state = 'A';
  g.data.north = 35.681236;
  g.data.east = 139.767125;
  g.data.angle = 12.5;
  return g;
}

// One way of sending a record, either path.
using Send = void (*)(Bench::Sink_ptr raw);

void sendRaw(Bench::Sink_ptr raw) {
  gpsdata g = sample();
  g.tm = stamp();
  CORBA::Any any;
  any <<= g;
  raw->push(any);
}

// The raw call made from a second thread, woken for each record: what a
// writer that must never wait costs before the layer adds anything.
class Handoff {
 public:
  void start(Bench::Sink_ptr raw) {
    raw_ = Bench::Sink::_duplicate(raw);
    thread_ = std::thread([this] { run(); });
  }
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  void send(const CORBA::Any& any) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(any);
    }
    wake_.notify_one();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      CORBA::Any any = queue_.front();
      queue_.pop_front();
      lock.unlock();
      raw_->push(any);
      lock.lock();
    }
  }
  Bench::Sink_var raw_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<CORBA::Any> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

Handoff handoff;

void sendHandoff(Bench::Sink_ptr) {
  gpsdata g = sample();
  g.tm = stamp();
  CORBA::Any any;
  any <<= g;
  handoff.send(any);
}

void sendLayer(Bench::Sink_ptr) {
  the_source->m_out = sample();
  the_source->m_out.tm = stamp();
  the_source->m_outOut.write();
}

// Waits until the receiver's count of a path stops growing.
Bench::Arrivals settled(Bench::Sink_ptr raw, bool layer) {
  Bench::Arrivals_var last = raw->report(layer);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Bench::Arrivals_var next = raw->report(layer);
    if (next->received == last->received) return next.in();
    last = next;
  }
}

std::vector<double> latencies(Bench::Sink_ptr raw, Send send, bool layer) {
  raw->reset(true);
  for (int i = 0; i < kLatencySamples; ++i) {
    send(raw);
    // Far apart, so no record waits behind another.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Bench::Arrivals r = settled(raw, layer);
  std::vector<double> out(r.latencies_us.get_buffer(), r.latencies_us.get_buffer() + r.latencies_us.length());
  return out;
}

struct Rate {
  double per_second = 0;
  std::uint64_t written = 0;
  std::uint64_t received = 0;
};

// Writes as fast as it can for a while; the rate is what reached the
// receiver over the time it kept arriving.
Rate throughput(Bench::Sink_ptr raw, Send send, bool layer) {
  raw->reset(false);
  Rate rate;
  const double end = now() + kThroughputSeconds;
  while (now() < end) {
    for (int i = 0; i < 100; ++i) send(raw);
    rate.written += 100;
  }
  Bench::Arrivals r = settled(raw, layer);
  rate.received = r.received;
  if (r.received > 1 && r.last > r.first) rate.per_second = (r.received - 1) / (r.last - r.first);
  return rate;
}

}  // namespace

int senderMain(int argc, char** argv, const char* ior_file) {
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  manager->setModuleInitProc(moduleInit);
  if (!manager->activateManager() || the_source == nullptr) {
    std::fprintf(stderr, "bench sender: cannot start the BenchSource component\n");
    return 1;
  }
  manager->runManager(true);

  const char* servers = std::getenv("RTC_NAMESERVERS");
  rtc_client::Client client(servers ? rtc_client::splitServers(servers) : rtc_client::defaultServers());
  try {
    client.waitForComponent("BenchSink0", 20);
    client.connect("BenchSource0:out", "BenchSink0:in");
  } catch (const rtc_client::Error& e) {
    std::fprintf(stderr, "bench sender: %s\n", e.what());
    return 1;
  }
  std::string ior;
  std::ifstream(ior_file) >> ior;
  int no_args = 0;
  CORBA::ORB_var orb = CORBA::ORB_init(no_args, nullptr);
  CORBA::Object_var obj = orb->string_to_object(ior.c_str());
  Bench::Sink_var raw = Bench::Sink::_narrow(obj);

  // Warm both paths: connections made, caches filled.
  latencies(raw, sendRaw, false);
  latencies(raw, sendLayer, true);
  handoff.start(raw);

  std::vector<double> raw_lat, layer_lat, handoff_lat;
  for (int round = 0; round < kLatencyRounds; ++round) {
    auto r = latencies(raw, sendRaw, false);
    raw_lat.insert(raw_lat.end(), r.begin(), r.end());
    auto l = latencies(raw, sendLayer, true);
    layer_lat.insert(layer_lat.end(), l.begin(), l.end());
    auto h = latencies(raw, sendHandoff, false);
    handoff_lat.insert(handoff_lat.end(), h.begin(), h.end());
  }
  handoff.stop();
  std::vector<double> raw_rate, layer_rate;
  std::uint64_t layer_written = 0, layer_received = 0;
  for (int round = 0; round < kThroughputRounds; ++round) {
    raw_rate.push_back(throughput(raw, sendRaw, false).per_second);
    Rate l = throughput(raw, sendLayer, true);
    layer_rate.push_back(l.per_second);
    layer_written += l.written;
    layer_received += l.received;
  }

  const double raw_med = median(raw_lat), layer_med = median(layer_lat);
  const double raw_p99 = quantile(raw_lat, 0.99), layer_p99 = quantile(layer_lat, 0.99);
  const double raw_tp = median(raw_rate), layer_tp = median(layer_rate);
  std::printf("one-way latency of a gpsdata record, write to isNew() in another process (us)\n");
  std::printf("  %-22s %10s %10s %8s\n", "", "median", "p99", "samples");
  std::printf("  %-22s %10.1f %10.1f %8zu\n", "raw oneway call", raw_med, raw_p99, raw_lat.size());
  std::printf("  %-22s %10.1f %10.1f %8zu\n", "rtc data port", layer_med, layer_p99, layer_lat.size());
  std::printf("  %-22s %10.2f %10.2f   (goal: at most 1.3)\n", "ratio port/raw", layer_med / raw_med,
              layer_p99 / raw_p99);
  std::printf("  %-22s %10.1f %10.1f %8zu   (raw call from a woken thread, for comparison)\n", "raw, handed off",
              median(handoff_lat), quantile(handoff_lat, 0.99), handoff_lat.size());
  std::printf("throughput of gpsdata records, one out-port to one remote in-port (records/s)\n");
  std::printf("  %-22s %10.0f\n", "raw oneway call", raw_tp);
  std::printf("  %-22s %10.0f   (%.1f %% of the records written reached the in-port)\n", "rtc data port", layer_tp,
              100.0 * static_cast<double>(layer_received) / static_cast<double>(layer_written));
  std::printf("  %-22s %10.2f   (goal: at least 0.8)\n", "ratio port/raw", layer_tp / raw_tp);
  std::fflush(stdout);
  manager->shutdown();
  return 0;
}

}  // namespace bench
