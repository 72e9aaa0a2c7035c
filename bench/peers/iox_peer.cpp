// iceoryx as Debian ships it, the peer bench_transport measures our port
// against: a publisher and its subscribers, each a process of its own,
// with a WaitSet on the subscriber's side (the reader sleeps, as ours
// does). Started by bench_transport beside the RouDi it starts; prints
// its figures as bench_transport's roles do (transport/figures.h).
//
//   bench_iox_peer sub ID [echo]    one subscriber; with echo, it sends pings back
//   bench_iox_peer pub MODE READERS hop | ping | flood | fanout, once READERS are there
//
// Records of 40 bytes, stamped with the monotonic clock. Each subscriber
// answers the publisher's warm-up records with its number on the echo
// topic, so the publisher starts once every one of them is joined. The
// run ends with an end record; a subscriber prints what it measured then.
#include "iceoryx_posh/popo/publisher.hpp"
#include "iceoryx_posh/popo/subscriber.hpp"
#include "iceoryx_posh/popo/wait_set.hpp"
#include "iceoryx_posh/runtime/posh_runtime.hpp"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

enum Kind : std::uint32_t { kWarm, kMeasure, kPing, kFlood, kEnd, kHere };

struct Record {
  std::uint32_t kind;
  std::uint32_t from;  // the subscriber's number, in its answers
  std::uint64_t stamp_ns;
  std::uint64_t number;  // in the end record: the flood records written
  double pad[2];
};
static_assert(sizeof(Record) == 40, "a record as big as a gpsdata");

std::uint64_t nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u + static_cast<std::uint64_t>(t.tv_nsec);
}

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5))];
}

void startRuntime(const std::string& role) {
  const std::string name = "bench-" + role + "-" + std::to_string(getpid());
  iox::runtime::PoshRuntime::initRuntime(iox::RuntimeName_t(iox::cxx::TruncateToCapacity, name.c_str()));
}

bool send(iox::popo::Publisher<Record>& publisher, Kind kind, std::uint64_t number = 0, std::uint32_t from = 0) {
  return !publisher.loan()
              .and_then([&](auto& sample) {
                sample->kind = kind;
                sample->from = from;
                sample->number = number;
                sample->stamp_ns = nowNs();
                sample.publish();
              })
              .has_error();
}

int subscriber(std::uint32_t id, bool echo) {
  startRuntime("sub" + std::to_string(id));
  iox::popo::Subscriber<Record> data({"Bench", "Record", "data"});
  iox::popo::Publisher<Record> back({"Bench", "Record", "echo"});
  iox::popo::WaitSet<> waitset;
  if (waitset.attachState(data, iox::popo::SubscriberState::HAS_DATA).has_error()) {
    std::fprintf(stderr, "bench_iox_peer: cannot attach the subscriber to a WaitSet\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  std::vector<double> latencies_us;
  std::uint64_t flood = 0;
  double first = 0, last = 0, cpu_at_first = 0;
  for (;;) {
    waitset.wait();
    for (;;) {
      auto taken = data.take();
      if (taken.has_error()) break;
      const Record& r = *taken.value();
      const std::uint64_t at = nowNs();
      switch (r.kind) {
        case kWarm:
          send(back, kHere, 0, id);
          break;
        case kMeasure:
          latencies_us.push_back(static_cast<double>(at - r.stamp_ns) / 1e3);
          break;
        case kPing:
          if (echo) {
            back.loan().and_then([&](auto& sample) {
              *sample = r;
              sample.publish();
            });
          }
          break;
        case kFlood:
          if (flood++ == 0) {
            first = static_cast<double>(at) / 1e9;
            cpu_at_first = cpuSeconds();
          }
          last = static_cast<double>(at) / 1e9;
          break;
        case kEnd:
          if (!latencies_us.empty())
            std::printf("hop %.6g %.6g %zu\n", quantile(latencies_us, 0.5), quantile(latencies_us, 0.99),
                        latencies_us.size());
          if (flood > 1 && r.number > 0)
            std::printf("throughput %.6g %.6g %.6g\n", static_cast<double>(flood - 1) / (last - first),
                        1.0 - static_cast<double>(flood) / static_cast<double>(r.number),
                        (cpuSeconds() - cpu_at_first) / static_cast<double>(flood) * 1e6);
          std::fflush(stdout);
          return 0;
        default:
          break;
      }
    }
  }
}

// Every `hz` a second, `count` records of `kind`, on a grid of deadlines.
void paced(iox::popo::Publisher<Record>& publisher, Kind kind, int count, double hz) {
  const auto period =
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / hz));
  auto next = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    send(publisher, kind, static_cast<std::uint64_t>(i));
    next += period;
    std::this_thread::sleep_until(next);
  }
}

int publisher(const std::string& mode, std::uint32_t readers) {
  startRuntime("pub");
  iox::popo::Publisher<Record> data({"Bench", "Record", "data"});
  iox::popo::Subscriber<Record> back({"Bench", "Record", "echo"});
  iox::popo::WaitSet<> waitset;
  if (waitset.attachState(back, iox::popo::SubscriberState::HAS_DATA).has_error()) {
    std::fprintf(stderr, "bench_iox_peer: cannot attach the echo subscriber to a WaitSet\n");
    return 1;
  }
  // Warm-up until every subscriber has answered.
  std::set<std::uint32_t> here;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int warm = 0;
  while (here.size() < readers || warm < 200) {
    if (std::chrono::steady_clock::now() > give_up) {
      std::fprintf(stderr, "bench_iox_peer: %zu of %u subscribers joined within 20 s\n", here.size(), readers);
      return 1;
    }
    send(data, kWarm);
    ++warm;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (auto r = back.take(); !r.has_error(); r = back.take())
      if (r.value()->kind == kHere) here.insert(r.value()->from);
  }
  std::uint64_t written = 0;
  if (mode == "hop") {
    paced(data, kMeasure, 1000, 1000);
  } else if (mode == "ping") {
    std::vector<double> trips_us;
    for (int i = 0; i < 2000; ++i) {
      send(data, kPing, static_cast<std::uint64_t>(i));
      bool answered = false;
      while (!answered) {
        if (waitset.timedWait(iox::units::Duration::fromSeconds(2)).empty()) {
          std::fprintf(stderr, "bench_iox_peer: ping %d unanswered for 2 s\n", i);
          return 1;
        }
        for (auto r = back.take(); !r.has_error(); r = back.take()) {
          if (r.value()->kind == kPing && r.value()->number == static_cast<std::uint64_t>(i)) {
            trips_us.push_back(static_cast<double>(nowNs() - r.value()->stamp_ns) / 1e3);
            answered = true;
          }
        }
      }
    }
    std::printf("pingpong %.6g %zu\n", quantile(trips_us, 0.5) / 2, trips_us.size());
  } else if (mode == "flood") {
    const std::uint64_t end = nowNs() + 1000000000u;
    while (nowNs() < end)
      for (int i = 0; i < 100; ++i) written += send(data, kFlood, written) ? 1 : 0;
  } else if (mode == "fanout") {
    const double cpu = cpuSeconds();
    paced(data, kMeasure, 1000, 2000);
    std::printf("fanout %u %.6g\n", readers, (cpuSeconds() - cpu) / 1000 * 1e6);
  } else {
    std::fprintf(stderr, "bench_iox_peer: no mode %s (hop, ping, flood or fanout)\n", mode.c_str());
    return 2;
  }
  // The end after the last record: a subscriber's queue may lose the
  // oldest but never the newest.
  send(data, kEnd, written);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "sub") == 0)
    return subscriber(static_cast<std::uint32_t>(std::atoi(argv[2])), argc >= 4 && std::strcmp(argv[3], "echo") == 0);
  if (argc == 4 && std::strcmp(argv[1], "pub") == 0)
    return publisher(argv[2], static_cast<std::uint32_t>(std::atoi(argv[3])));
  std::fprintf(stderr, "usage: %s sub ID [echo] | pub hop|ping|flood|fanout READERS\n", argv[0]);
  return 2;
}
