#include "net_receiver.h"

#include "nmea/rmc.h"

#include <gps.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

constexpr auto longest_pause = 30s;
constexpr auto connect_time_out = 5s;
// How often a waiting thread looks whether it is to stop.
constexpr auto look_every = 100ms;
// What is kept for the cycles: a burst or two in the newest mode, and
// minutes of a fast receiver in the every-fix mode, the oldest dropped first.
constexpr std::size_t newest_kept = 64, every_kept = 4096;
// A line longer than the device path's buffer is no sentence.
constexpr std::size_t longest_line = 255;

std::string pauseText(std::chrono::seconds pause) { return std::to_string(pause.count()) + " s"; }

// Waits for a connect in progress, looking at `stopping` between times.
bool connected(int fd, const std::atomic<bool>& stopping, std::string& why) {
  const auto end = clock_type::now() + connect_time_out;
  while (!stopping && clock_type::now() < end) {
    pollfd ready{fd, POLLOUT, 0};
    const int polled = poll(&ready, 1, static_cast<int>(look_every.count()));
    if (polled < 0 && errno != EINTR) break;
    if (polled <= 0) continue;
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    if (error == 0) return true;
    why = std::strerror(error);
    return false;
  }
  why = stopping ? "stopped" : "no answer within " + pauseText(connect_time_out);
  return false;
}

// A socket of `type` on the first address of host and port that works:
// connected (stream) or bound (datagram); -1 with `why`.
int openSocket(const std::string& host, const std::string& port, int type, const std::atomic<bool>& stopping,
               std::string& why) {
  addrinfo hints{};
  hints.ai_socktype = type;
  hints.ai_flags = AI_NUMERICSERV | (type == SOCK_DGRAM ? AI_PASSIVE : 0);
  addrinfo* found = nullptr;
  if (const int error = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); error != 0) {
    why = gai_strerror(error);
    return -1;
  }
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0 && !stopping; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      why = std::strerror(errno);
      continue;
    }
    bool ok = false;
    if (type == SOCK_DGRAM) {
      const int yes = 1;
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      ok = bind(fd, a->ai_addr, a->ai_addrlen) == 0;
      if (!ok) why = std::strerror(errno);
    } else if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      ok = true;
    } else if (errno == EINPROGRESS) {
      ok = connected(fd, stopping, why);
    } else {
      why = std::strerror(errno);
    }
    if (!ok) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  return fd;
}

// The message of a gpsd report ({"class":"ERROR","message":"..."}).
std::string gpsdMessage(const std::string& report) {
  const std::string key = R"("message":")";
  const std::size_t from = report.find(key);
  if (from == std::string::npos) return report;
  const std::size_t start = from + key.size();
  return report.substr(start, report.find('"', start) - start);
}

}  // namespace

NetReceiver::NetReceiver(ReceiverSource source, std::chrono::milliseconds silence, bool keep_every, Tell tell)
    : source_(std::move(source)), silence_(silence), keep_every_(keep_every), tell_(std::move(tell)) {
  thread_ = std::thread([this] { run(); });
}

NetReceiver::~NetReceiver() {
  stopping_ = true;
  thread_.join();
}

std::vector<std::string> NetReceiver::takeAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out(kept_.begin(), kept_.end());
  kept_.clear();
  return out;
}

std::optional<std::string> NetReceiver::takeNewest(bool rmc_only, std::chrono::milliseconds wait,
                                                   std::vector<std::string>* others) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto fits = [rmc_only](const std::string& s) { return !rmc_only || nmea::isRmc(s); };
  came_.wait_for(lock, wait, [&] { return std::any_of(kept_.begin(), kept_.end(), fits); });
  std::optional<std::string> newest;
  const auto found = std::find_if(kept_.rbegin(), kept_.rend(), fits);
  if (found != kept_.rend()) newest = *found;
  if (others != nullptr) {
    const auto end = found != kept_.rend() ? std::prev(found.base()) : kept_.end();
    for (auto line = kept_.begin(); line != end; ++line)
      if (!nmea::isRmc(*line)) others->push_back(*line);
  }
  kept_.clear();
  return newest;
}

void NetReceiver::run() {
  // gpsd's library writes its watch request: a gpsd gone meanwhile must end
  // the write (EPIPE), not the program.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  const char* const name = source_.text.c_str();
  auto backoff = 1s;
  bool silent = false;  // the last connection went silent: so it stays until a sentence comes
  setState("connecting");
  while (!stopping_) {
    std::string why;
    const int fd = connect(why);
    if (stopping_) {
      if (fd >= 0) disconnect(fd);
      break;
    }
    if (fd < 0) {
      std::fprintf(stderr, "GPS: receiver gone: %s: %s; trying again in %s\n", name, why.c_str(),
                   pauseText(backoff).c_str());
      setState("gone, trying again in " + pauseText(backoff));
      if (!pause(backoff)) break;
      backoff = std::min<std::chrono::seconds>(backoff * 2, longest_pause);
      continue;
    }
    heard_ = false;
    // gpsd answers a watch of a device it does not have: connected once its
    // sentences come.
    if (!silent) setState(source_.kind == SourceKind::gpsd ? "connecting" : "connected");
    const Ended ended = readFrom(fd, why);
    disconnect(fd);
    if (heard_) {
      backoff = 1s;
      silent = false;
    }
    if (ended == Ended::stopped) break;
    if (ended == Ended::silent) {
      // Connected but saying nothing: a relay whose receiver went, or a
      // half-open connection. A second apart, as the silence is long already.
      std::fprintf(stderr, "GPS: receiver silent: %s: no sentence for %.0f s; connecting again\n", name,
                   std::chrono::duration<double>(silence_).count());
      silent = true;
      setState("silent");
      if (!pause(1s)) break;
      continue;
    }
    std::fprintf(stderr, "GPS: receiver gone: %s: %s; trying again in %s\n", name, why.c_str(),
                 pauseText(backoff).c_str());
    setState("gone, trying again in " + pauseText(backoff));
    if (!pause(backoff)) break;
    backoff = std::min<std::chrono::seconds>(backoff * 2, longest_pause);
  }
}

int NetReceiver::connect(std::string& why) {
  if (source_.kind == SourceKind::udp) return openSocket(source_.host, source_.port, SOCK_DGRAM, stopping_, why);
  const int fd = openSocket(source_.host, source_.port, SOCK_STREAM, stopping_, why);
  if (fd < 0 || source_.kind == SourceKind::tcp) return fd;
  // gpsd: its library connects without a time-out, so only once we know it
  // answers; then asks for the receiver's own NMEA, for our decoders.
  close(fd);
  auto* gpsd = new gps_data_t{};
  if (gps_open(source_.host.c_str(), source_.port.c_str(), gpsd) != 0) {
    why = gps_errstr(errno);
    delete gpsd;
    return -1;
  }
  unsigned flags = WATCH_ENABLE | WATCH_NMEA;
  if (!source_.device.empty()) flags |= WATCH_DEVICE;
  if (gps_stream(gpsd, flags, source_.device.empty() ? nullptr : const_cast<char*>(source_.device.c_str())) != 0) {
    why = "gpsd refused the watch: " + std::string(gps_errstr(errno));
    gps_close(gpsd);
    delete gpsd;
    return -1;
  }
  gpsd_ = gpsd;
  return static_cast<int>(gpsd->gps_fd);
}

void NetReceiver::disconnect(int fd) {
  if (gpsd_ != nullptr) {
    auto* gpsd = static_cast<gps_data_t*>(gpsd_);
    gps_close(gpsd);
    delete gpsd;
    gpsd_ = nullptr;
    return;
  }
  close(fd);
}

NetReceiver::Ended NetReceiver::readFrom(int fd, std::string& why) {
  const bool datagrams = source_.kind == SourceKind::udp;
  auto last = clock_type::now();
  bool quiet = false;  // datagrams: silence told, until the next sentence
  std::string partial;
  char buffer[4096];
  while (!stopping_) {
    pollfd ready{fd, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(look_every.count()));
    if (polled < 0 && errno != EINTR) {
      why = std::strerror(errno);
      return Ended::closed;
    }
    if (polled <= 0) {
      if (clock_type::now() - last < silence_) continue;
      if (!datagrams) return Ended::silent;
      // Nothing to connect again: listening goes on.
      if (!quiet)
        std::fprintf(stderr, "GPS: receiver silent: %s: no sentence for %.0f s\n", source_.text.c_str(),
                     std::chrono::duration<double>(silence_).count());
      if (!quiet) setState("silent");
      quiet = true;
      continue;
    }
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got < 0 || (got == 0 && !datagrams)) {
      why = got < 0 ? std::strerror(errno) : "the connection was closed";
      return Ended::closed;
    }
    partial.append(buffer, static_cast<std::size_t>(got));
    // A datagram holds whole sentences: its last line needs no newline.
    if (datagrams && !partial.empty() && partial.back() != '\n') partial += '\n';
    std::size_t start = 0;
    for (std::size_t end; (end = partial.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = partial.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // gpsd refusing the watch (no such device): gone, with its words.
      if (source_.kind == SourceKind::gpsd && line.rfind(R"({"class":"ERROR")", 0) == 0) {
        why = "gpsd: " + gpsdMessage(line);
        return Ended::closed;
      }
      // gpsd's own reports (JSON) and other lines are no sentences.
      if (line.empty() || (line[0] != '$' && line[0] != '!') || line.size() > longest_line) continue;
      keep(line + "\n");
      last = clock_type::now();
      if (!heard_ || quiet) setState("connected");
      heard_ = true;
      quiet = false;
    }
    partial.erase(0, start);
    if (partial.size() > longest_line) partial.clear();
  }
  return Ended::stopped;
}

void NetReceiver::keep(std::string sentence) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    kept_.push_back(std::move(sentence));
    while (kept_.size() > (keep_every_ ? every_kept : newest_kept)) kept_.pop_front();
  }
  came_.notify_all();
}

void NetReceiver::setState(const std::string& state) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state == state_) return;
    state_ = state;
  }
  if (state == "connected") std::fprintf(stderr, "GPS: receiver connected: %s\n", source_.text.c_str());
  tell_(state);
}

bool NetReceiver::pause(std::chrono::seconds pause) {
  const auto end = clock_type::now() + pause;
  while (!stopping_ && clock_type::now() < end) std::this_thread::sleep_for(look_every);
  return !stopping_;
}
