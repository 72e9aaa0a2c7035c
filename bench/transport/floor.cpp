/*
 * Times a 40-byte record between a parent that writes and a forked child that reads, over two
 * pipes, a Unix socket pair or a loopback TCP connection. floorMain makes the channel, forks, runs
 * reader in the child and measure in the parent, then reaps the child. The kind in each record
 * tells the reader whether to note a latency, echo, count, or send its report and start afresh.
 * Both sides must keep in step: after a ping or a report request the writer reads the full answer
 * before it sends more.
 */
#include "floor.h"

#include "clock.h"
#include "figures.h"
#include "stats.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace bench {
namespace {

// One record on the wire: the writer's stamp, what to do with it, and
// padding to the size of a gpsdata record.
struct Wire {
  // The reader subtracts this from its own now(), so both processes must read the same clock.
  double stamp;
  std::uint32_t kind;
  char padding[28];
};
static_assert(sizeof(Wire) == 40, "a 40-byte record");

// Numbering starts at 1, so a zeroed record asks for no work: the reader's default case takes it,
// like kQuit, as the end.
enum Kind : std::uint32_t { kHop = 1, kPing, kData, kReport, kQuit };

// What the reader sends back on kReport.
struct Report {
  std::uint64_t hops;  // followed by that many latencies (us)
  std::uint64_t data;
  // Reader's clock at the first and the last kData record since the previous report.
  double first, last;
};

// A stream may hand over less than asked: a record that arrives as 24 and 16 bytes takes two turns
// of the loop. End of stream gives false, even midway. Size 0 succeeds without a read, which
// collect relies on when no hops were noted.
bool readFull(int fd, void* buffer, std::size_t size) {
  auto* p = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool writeFull(int fd, const void* buffer, std::size_t size) {
  const auto* p = static_cast<const char*>(buffer);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Both ends of a two-way channel: what the writer (parent) and the reader
// (child) each read from and write to.
struct Ends {
  int parent_in = -1, parent_out = -1, child_in = -1, child_out = -1;
};

bool makeEnds(const std::string& kind, Ends& e, std::string& why) {
  if (kind == "pipe") {
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) return why = std::strerror(errno), false;
    // pipe() puts the read end in [0] and the write end in [1]; down carries records, up carries
    // answers.
    e = {up[0], down[1], down[0], up[1]};
    return true;
  }
  if (kind == "unix") {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return why = std::strerror(errno), false;
    e = {pair[0], pair[0], pair[1], pair[1]};
    return true;
  }
  if (kind == "tcp") {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind takes a free one and getsockname writes it back here for the
    // connect.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return why = std::strerror(errno), false;
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    if (client < 0 || connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      return why = std::strerror(errno), false;
    // The connect above already succeeded through the listen backlog, so one thread can do both
    // ends in turn.
    const int server = accept(listener, nullptr, nullptr);
    close(listener);
    if (server < 0) return why = std::strerror(errno), false;
    // Without this, Nagle's algorithm may hold a small write back until earlier data is
    // acknowledged, and that wait would count as latency.
    const int on = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    e = {client, client, server, server};
    return true;
  }
  why = "no such floor (pipe, unix or tcp)";
  return false;
}

// Leaves through _exit, so stdio buffers and exit handlers inherited by the fork do not run a
// second time.
[[noreturn]] void reader(int in, int out) {
  std::vector<double> hops_us;
  Report report{};
  Wire w{};
  while (readFull(in, &w, sizeof w)) {
    // Taken before the switch, so the handling of this record is not in its latency.
    const double t = now();
    switch (w.kind) {
      case kHop:
        hops_us.push_back((t - w.stamp) * 1e6);
        break;
      case kPing:
        if (!writeFull(out, &w, sizeof w)) _exit(1);
        break;
      case kData:
        if (report.data++ == 0) report.first = t;
        report.last = t;
        break;
      case kReport:
        report.hops = hops_us.size();
        if (!writeFull(out, &report, sizeof report) || !writeFull(out, hops_us.data(), hops_us.size() * sizeof(double)))
          _exit(1);
        hops_us.clear();
        report = Report{};
        break;
      default:
        _exit(0);
    }
  }
  _exit(0);
}

bool send(int out, Kind kind) {
  Wire w{};
  w.kind = kind;
  w.stamp = now();
  return writeFull(out, &w, sizeof w);
}

// The channel keeps order, so the reader meets kReport after all records sent before it, and the
// report covers them.
bool collect(const Ends& e, Report& report, std::vector<double>& hops_us) {
  if (!send(e.parent_out, kReport) || !readFull(e.parent_in, &report, sizeof report)) return false;
  hops_us.resize(report.hops);
  return readFull(e.parent_in, hops_us.data(), hops_us.size() * sizeof(double));
}

bool measure(const Ends& e) {
  Report report{};
  std::vector<double> hops_us;
  Wire w{};
  for (int i = 0; i < 200; ++i)  // warm
    if (!send(e.parent_out, kPing) || !readFull(e.parent_in, &w, sizeof w)) return false;

  const auto period = std::chrono::milliseconds(1);
  auto next = std::chrono::steady_clock::now();
  for (int i = 0; i < 1000; ++i) {
    if (!send(e.parent_out, kHop)) return false;
    // Steps from the previous deadline and not from the present time, so a late wake-up does not
    // shift the later sends.
    next += period;
    std::this_thread::sleep_until(next);
  }
  if (!collect(e, report, hops_us)) return false;
  printFigure({"hop", {median(hops_us), quantile(hops_us, 0.99), static_cast<double>(hops_us.size())}});

  std::vector<double> trips_us;
  for (int i = 0; i < 2000; ++i) {
    if (!send(e.parent_out, kPing) || !readFull(e.parent_in, &w, sizeof w)) return false;
    // The reader echoes the record unchanged, so this stamp is the writer's own and the difference
    // is a full round trip.
    trips_us.push_back((now() - w.stamp) * 1e6);
  }
  printFigure({"pingpong", {median(trips_us) / 2, static_cast<double>(trips_us.size())}});

  const double end = now() + 1.0;
  while (now() < end)
    for (int i = 0; i < 100; ++i)
      if (!send(e.parent_out, kData)) return false;
  if (!collect(e, report, hops_us)) return false;
  // N records span N - 1 gaps: 1001 records over 0.5 s give 1000 / 0.5 = 2000 per second. Fewer
  // than two records give 0.
  const double rate = report.data > 1 && report.last > report.first
                          ? static_cast<double>(report.data - 1) / (report.last - report.first)
                          : 0;
  printFigure({"throughput", {rate, 0}});  // the kernel holds the writer back: nothing lost
  return send(e.parent_out, kQuit);
}

}  // namespace

int floorMain(const std::string& kind) {
  Ends e;
  std::string why;
  if (!makeEnds(kind, e, why)) {
    std::fprintf(stderr, "bench floor %s: %s\n", kind.c_str(), why.c_str());
    return 1;
  }
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    std::fprintf(stderr, "bench floor %s: cannot fork: %s\n", kind.c_str(), std::strerror(errno));
    return 1;
  }
  if (child == 0) {
    // This covers a parent that dies from now on; the getppid check catches one that died between
    // the fork and this call.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    reader(e.child_in, e.child_out);
  }
  const bool ok = measure(e);
  int status = 0;
  waitpid(child, &status, 0);
  if (!ok) {
    std::fprintf(stderr, "bench floor %s: the reader went away\n", kind.c_str());
    return 1;
  }
  return 0;
}

}  // namespace bench
