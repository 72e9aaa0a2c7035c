// GPS driven in-process on network sources the test serves itself: a TCP
// server that is not there, then accepts and says nothing, then sends; and
// datagrams on a UDP port. Short silence times keep them quick.
#include "GPS.h"

#include "component_test.h"
#include "support/name_server.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

using namespace component_testing;
using namespace std::chrono_literals;

const std::string sentence = "$GPRMC,093000.00,A,3540.87200,N,13946.02600,E,29.2,045.00,180524,,,A*54\r\n";
const double north = 35 + 40.872 / 60, east = 139 + 46.026 / 60;

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Accepts on a loopback port and holds what it accepted; sends `sentence`
// a few times a second on each connection once `speak` is set. Counts the
// connections, and the most it held open at once.
class QuietServer {
 public:
  explicit QuietServer(int port) : port_(port) {}
  ~QuietServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  void listen() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const sockaddr_in address = loopback(port_);
    ASSERT_EQ(bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ASSERT_EQ(::listen(fd_, 4), 0);
    thread_ = std::thread([this] { serve(); });
  }
  std::atomic<bool> speak{false};
  std::atomic<int> accepted{0}, most_open{0};

 private:
  void serve() {
    std::vector<int> open;
    while (!stop_) {
      std::vector<pollfd> ready{{fd_, POLLIN, 0}};
      for (int c : open) ready.push_back({c, POLLIN, 0});
      poll(ready.data(), ready.size(), 100);
      if ((ready[0].revents & POLLIN) != 0) {
        open.push_back(accept(fd_, nullptr, nullptr));
        ++accepted;
      }
      // A connection the client closed reads its end.
      for (std::size_t i = 1; i < ready.size(); ++i) {
        char byte;
        if ((ready[i].revents & (POLLIN | POLLHUP)) != 0 && read(ready[i].fd, &byte, 1) <= 0) {
          close(ready[i].fd);
          open.erase(std::find(open.begin(), open.end(), ready[i].fd));
        }
      }
      most_open = std::max<int>(most_open, static_cast<int>(open.size()));
      if (speak)
        for (int c : open) send(c, sentence.data(), sentence.size(), MSG_NOSIGNAL);
    }
    for (int c : open) close(c);
    close(fd_);
  }
  const int port_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class GPSNetworkTest : public DrivenTest<GPS> {
 protected:
  // The recorder goes before the component it taps.
  void TearDown() override {
    out.reset();
    DrivenTest<GPS>::TearDown();
  }
  void startOn(const std::string& device) {
    GpsKeys keys;
    keys.read = GpsRead::every_rmc;
    keys.layout = RmcLayout::fields;
    keys.silent_seconds = 1;
    start(device, keys);
    out = std::make_unique<TimedRecorder<gpsdata>>(*component, 1);
    ASSERT_TRUE(RTC::testing::deliver(*component, 0, order(1)));
  }
  std::string state() const { return component->status().getProperty("receiver.state"); }
  bool stateIs(const std::string& expected) {
    return support::waitUntil(
        [&] {
          cycle();
          return state() == expected;
        },
        10s);
  }
  // Cycles until a fix is published, within `within`.
  bool fixWithin(support::Duration within) {
    return support::waitUntil(
        [&] {
          cycle();
          return !out->records().empty();
        },
        within);
  }
  std::unique_ptr<TimedRecorder<gpsdata>> out;
};

// Not there, then there and silent: told so, one connection at a time,
// connected again after each silence; once it sends, fixes come.
TEST_F(GPSNetworkTest, TcpSourceGoneThenSilentThenSending) {
  const int port = support::freePort();
  const std::string device = "tcp://127.0.0.1:" + std::to_string(port);
  startOn(device);
  EXPECT_EQ(component->status().getProperty("receiver.source"), device);
  EXPECT_TRUE(stateIs("gone, trying again in 1 s")) << state();

  QuietServer server(port);
  server.listen();
  EXPECT_TRUE(stateIs("silent")) << state();
  // Silent for its time again and again: connected again each time.
  EXPECT_TRUE(support::waitUntil(
      [&] {
        cycle();
        return server.accepted >= 3;
      },
      20s));
  EXPECT_TRUE(out->records().empty());

  server.speak = true;
  ASSERT_TRUE(fixWithin(5s)) << state();
  const gpsdata& fix = out->records()[0].first;
  EXPECT_EQ(fix.data.state, 'A');
  EXPECT_NEAR(fix.data.north, north, 1e-9);
  EXPECT_NEAR(fix.data.east, east, 1e-9);
  EXPECT_TRUE(stateIs("connected")) << state();
  EXPECT_EQ(server.most_open, 1);

  deactivate();
  EXPECT_EQ(state(), "not connected");
}

// Datagrams of whole sentences, an RMC among others, reach the fixes.
TEST_F(GPSNetworkTest, UdpDatagramsReachTheFixes) {
  const int port = support::freePort();
  startOn("udp://:" + std::to_string(port));
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  const sockaddr_in to = loopback(port);
  const std::string datagram = "$GPGGA,093000.00,3540.87200,N,13946.02600,E,1,09,0.9,40.0,M,39.0,M,,*6B\r\n" + sentence;
  EXPECT_TRUE(support::waitUntil(
      [&] {
        sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        cycle();
        return !out->records().empty();
      },
      10s))
      << state();
  close(fd);
  ASSERT_FALSE(out->records().empty());
  EXPECT_NEAR(out->records()[0].first.data.north, north, 1e-9);
  // Nothing more: silent, and listening still.
  EXPECT_TRUE(stateIs("silent")) << state();
}

#ifdef GPSFAKE
// gpsd up, but without the device named: gpsd's refusal is the source
// gone, not a connection that stays silent.
TEST_F(GPSNetworkTest, GpsdWithoutTheNamedDeviceIsGone) {
  const int port = support::freePort();
  const std::string recording = dir() + "/recording.nmea";
  support::writeFile(recording, sentence);
  support::Process gpsd(dir(), "/usr/bin/python3", {GPSFAKE, "-q", "-P", std::to_string(port), "-c", "0.1", recording});
  ASSERT_TRUE(support::waitUntil(
      [&] {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = loopback(port);
        const bool up = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return up;
      },
      20s))
      << gpsd.describe();
  startOn("gpsd://127.0.0.1:" + std::to_string(port) + "/dev/no-such-receiver");
  EXPECT_TRUE(stateIs("gone, trying again in 2 s")) << state();
  EXPECT_TRUE(gpsd.running()) << gpsd.describe();
}
#endif

}  // namespace
