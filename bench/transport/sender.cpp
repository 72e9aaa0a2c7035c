/*
 * Measures one round from the writing process and prints a figure line per result. senderMain
 * starts the component, resolves the readers' references and wraps either the out-port or the raw
 * call in a Send, so hop and throughput serve both paths. Those two and the fan-out reset a
 * reader's counters, send, then poll its report until it settles. The ping-pong instead runs on
 * echoes handed to onBack, which shares ping_pong with the waiting thread under its mutex. The
 * fan-out comes last because the connections it adds stay in place.
 */
#include "sender.h"

#include "arrival.h"
#include "bench_type.h"
#include "clock.h"
#include "figures.h"
#include "stats.h"

#include <BenchSink.hh>
#include <NavData.hh>
#include <rtc/client/client.h>
#include <rtc/rtc.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {
namespace {

// Each record is declared before the port bound to it, so it outlives that port. Echoes are taken
// by onBack as the port stores them, and nothing here reads m_back.
class Writer : public RTC::DataFlowComponentBase {
 public:
  explicit Writer(RTC::Manager* manager)
      : RTC::DataFlowComponentBase(manager), m_outOut("out", m_out), m_backIn("back", m_back) {
    registerPort(*(new RTC::DataOutPort("out", m_outOut)));
    registerPort(*(new RTC::DataInPort("back", m_backIn)));
  }
  gpsdata m_out{};
  RTC::OutPort<gpsdata> m_outOut;
  gpsdata m_back{};
  ArrivalPort m_backIn;
};

// moduleInit gets only the manager, so the type name reaches it through this global, which must be
// set before activateManager.
std::string the_type;
// Stays null when the component could not be created; senderMain checks it before any write.
Writer* the_writer = nullptr;

void moduleInit(RTC::Manager* manager) {
  RTC::Properties p = profile(the_type);
  manager->registerFactory(p, RTC::Create<Writer>, RTC::Delete<Writer>);
  the_writer = dynamic_cast<Writer*>(manager->createComponent(the_type.c_str()));
}

const int kWarmup = 200;       // records before the first measure
const int kHopRecords = 1000;  // paced at 1 kHz
const int kRoundTrips = 2000;  // back to back
const double kThroughputSeconds = 1.0;
const int kFanoutRecords = 1000;  // paced at 2 kHz
// Must ascend: fanout only adds connections, and stops at the first count above the number of
// readers.
const int kFanoutReaders[] = {1, 4, 16};

gpsdata sample(char state) {
  gpsdata g{};
  g.data.state = state;
  g.data.north = 35.681236;
  g.data.east = 139.767125;
  g.data.angle = 12.5;
  // Stamped last, so filling the record does not count as latency.
  g.tm = stamp();
  return g;
}

using Send = std::function<void(const gpsdata&)>;

// `count` records on a grid of absolute deadlines, `hz` a second.
void paced(const Send& send, int count, double hz) {
  const auto period =
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / hz));
  auto next = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    send(sample('A'));
    // Steps from the previous deadline, not from now: after a stall the overdue records go out
    // without sleeping until the grid is caught up, so the average rate holds.
    next += period;
    std::this_thread::sleep_until(next);
  }
}

// What a reader's path holds once `expected` records are in, or once its
// count has stopped growing for 300 ms.
Bench::Arrivals settled(Bench::Sink_ptr reader, bool port, std::uint64_t expected) {
  Bench::Arrivals_var last = reader->report(port);
  double still_since = now();
  while (last->received < expected && now() - still_since < 0.3) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Bench::Arrivals_var next = reader->report(port);
    // Growth restarts the 300 ms, so a slow but moving reader is waited for, while lost records
    // cannot block the measure.
    if (next->received != last->received) still_since = now();
    last = next;
  }
  // Returned by value: the copy outlives the _var, which frees its own report.
  return last.in();
}

void hop(Bench::Sink_ptr reader, const Send& send, bool port) {
  // With true the reader keeps one latency per record. It subtracts the stamp from its own clock,
  // so both processes must read a common one.
  reader->reset(true);
  paced(send, kHopRecords, 1000);
  const Bench::Arrivals a = settled(reader, port, kHopRecords);
  const std::vector<double> us(a.latencies_us.get_buffer(), a.latencies_us.get_buffer() + a.latencies_us.length());
  printFigure({"hop", {median(us), quantile(us, 0.99), static_cast<double>(us.size())}});
}

void throughput(Bench::Sink_ptr reader, const Send& send, bool port) {
  reader->reset(false);
  std::uint64_t written = 0;
  const double end = now() + kThroughputSeconds;
  while (now() < end) {
    // Checking the clock once per 100 records keeps its cost out of the rate; the last batch may
    // run past the end.
    for (int i = 0; i < 100; ++i) send(sample('A'));
    written += 100;
  }
  const Bench::Arrivals a = settled(reader, port, written);
  // n arrivals span n - 1 gaps: 1001 records over 0.5 s give 2000 a second. Fewer than two
  // arrivals, or no time between them, give 0.
  const double rate = a.received > 1 && a.last > a.first ? static_cast<double>(a.received - 1) / (a.last - a.first) : 0;
  const double lost = 1.0 - static_cast<double>(a.received) / static_cast<double>(written);
  const double reader_cpu_us = a.received > 0 ? a.cpu / static_cast<double>(a.received) * 1e6 : 0;
  printFigure({"throughput", {rate, lost, reader_cpu_us}});
}

// Back-to-back pings: each one is written from the thread that delivered
// the previous one's echo into "back", as the port stored it.
struct PingPong {
  std::mutex mutex;
  std::condition_variable done;
  std::vector<double> round_trips_us;
  // Echoes still awaited; at 0 onBack drops whatever arrives.
  int left = 0;
} ping_pong;

void onBack(const gpsdata& record) {
  if (record.data.state != kPing) return;
  // Read before taking the lock, so waiting for the mutex does not lengthen the round trip.
  const double t = now();
  std::lock_guard<std::mutex> lock(ping_pong.mutex);
  if (ping_pong.left <= 0) return;
  // The reader echoes the record unchanged, so the stamp is this process's own and no second clock
  // is involved.
  ping_pong.round_trips_us.push_back((t - seconds(record.tm)) * 1e6);
  if (--ping_pong.left > 0)
    the_writer->m_outOut.write(sample(kPing));
  else
    ping_pong.done.notify_all();
}

void pingPong() {
  // Held until wait_for releases it, so the first echo cannot be counted before the wait has
  // begun.
  std::unique_lock<std::mutex> lock(ping_pong.mutex);
  ping_pong.round_trips_us.clear();
  ping_pong.left = kRoundTrips;
  the_writer->m_outOut.write(sample(kPing));
  // A ping lost on the way ends the measure at the time-out.
  ping_pong.done.wait_for(lock, std::chrono::seconds(10), [] { return ping_pong.left <= 0; });
  // After a time-out this keeps a late echo from starting the chain again.
  ping_pong.left = 0;
  // Half the round trip estimates one way: 84 us prints as 42. A count below kRoundTrips shows
  // that the chain broke.
  printFigure(
      {"pingpong", {median(ping_pong.round_trips_us) / 2, static_cast<double>(ping_pong.round_trips_us.size())}});
}

// Writer CPU per record with the out-port joined to 1, 4 and 16 readers.
void fanout(rtc_client::Client& client, const std::vector<std::string>& names,
            const std::vector<Bench::Sink_var>& readers, const Send& send) {
  std::size_t joined = 1;  // the first reader, since the start
  for (const int n : kFanoutReaders) {
    const auto count = static_cast<std::size_t>(n);
    if (count > readers.size()) break;
    // Connections accumulate: going from 1 to 4 readers joins names[1] to names[3] only.
    for (; joined < count; ++joined) client.connect(the_type + "0:out", names[joined] + ":in");
    for (std::size_t i = 0; i < count; ++i) readers[i]->reset(false);
    paced(send, kWarmup / 2, 2000);  // the new connections warmed
    for (std::size_t i = 0; i < count; ++i) {
      // Warm-up records must be in before the reset, or late ones would count as measured.
      settled(readers[i], true, kWarmup / 2);
      readers[i]->reset(false);
    }
    const double cpu = cpuSeconds();
    paced(send, kFanoutRecords, 2000);
    std::uint64_t received = 0;
    for (std::size_t i = 0; i < count; ++i) received += settled(readers[i], true, kFanoutRecords).received;
    // Divided by records written, not by deliveries, so the cost of more readers shows. The span
    // includes the polling in settled.
    const double cpu_us = (cpuSeconds() - cpu) / kFanoutRecords * 1e6;
    // With 4 readers 4000 arrivals are expected; 3980 give a loss of 0.005.
    const double lost = 1.0 - static_cast<double>(received) / static_cast<double>(count * kFanoutRecords);
    printFigure({"fanout", {static_cast<double>(n), cpu_us, lost}});
  }
}

}  // namespace

int senderMain(int argc, char** argv, bool port, const std::string& type, const std::string& dir,
               const std::vector<std::string>& names, bool activate) {
  the_type = type;
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  manager->setModuleInitProc(moduleInit);
  if (!manager->activateManager() || the_writer == nullptr) {
    std::fprintf(stderr, "bench writer: cannot start the %s component\n", type.c_str());
    return 1;
  }
  // Does not block, so this thread goes on to measure.
  manager->runManager(true);
  const char* servers = std::getenv("RTC_NAMESERVERS");
  rtc_client::Client client(servers ? rtc_client::splitServers(servers) : rtc_client::defaultServers());
  try {
    int no_args = 0;
    CORBA::ORB_var orb = CORBA::ORB_init(no_args, nullptr);
    std::vector<Bench::Sink_var> readers;
    for (const std::string& name : names) {
      std::string ior;
      std::ifstream(dir + "/" + name + ".ior") >> ior;
      CORBA::Object_var obj = orb->string_to_object(ior.c_str());
      readers.push_back(Bench::Sink::_narrow(obj));
      if (CORBA::is_nil(readers.back())) {
        std::fprintf(stderr, "bench writer: no reader's reference in %s/%s.ior\n", dir.c_str(), name.c_str());
        return 1;
      }
    }
    // Borrowed from readers, which must outlive it and the Send that captures it. An empty list
    // throws here and ends in the std::exception handler.
    Bench::Sink_ptr first = readers.at(0);
    if (port) {
      const rtc_client::Connection joined = client.connect(type + "0:out", names[0] + ":in");
      client.connect(names[0] + ":echo", type + "0:back");
      std::printf("interface_type %s\n", joined.interface_type.c_str());
      // Set before the first ping, so no echo goes unseen.
      arrival_hook.store(onBack, std::memory_order_release);
      // A reader that takes records in its component's code notes none until it is active, hence
      // before the warm-up.
      if (activate) client.activate(names[0]);
      const Send send = [](const gpsdata& g) { the_writer->m_outOut.write(g); };
      paced(send, kWarmup, 1000);
      hop(first, send, true);
      pingPong();
      throughput(first, send, true);
      fanout(client, names, readers, send);
      if (activate) client.deactivate(names[0], 5.0);
    } else {
      const Send send = [first](const gpsdata& g) { first->push(g); };
      paced(send, kWarmup, 1000);
      hop(first, send, false);
      throughput(first, send, false);
    }
  } catch (const rtc_client::Error& e) {
    std::fprintf(stderr, "bench writer: %s\n", e.what());
    return 1;
  } catch (const CORBA::Exception& e) {
    std::fprintf(stderr, "bench writer: a call to a reader failed: %s\n", e._name());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench writer: %s\n", e.what());
    return 1;
  }
  std::fflush(stdout);
  manager->shutdown();
  return 0;
}

}  // namespace bench
