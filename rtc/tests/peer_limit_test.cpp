// The length of a listening socket's queue.
#include "remote/peer_limit.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

// omniORB listens on a Unix socket with a queue of 5 whatever it is told:
// the sixth peer that comes before the broker accepts is refused at once.
TEST(PeerLimit, AListeningSocketsQueueIsLengthened) {
  support::TempDir dir;
  const std::string path = dir.file("socket");
  const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listening, 1), 0);
  auto connections = [&](int tries) {
    std::vector<int> fds;
    int taken = 0;
    for (int i = 0; i < tries; ++i) {
      fds.push_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0));
      taken += ::connect(fds.back(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    for (int fd : fds) ::close(fd);
    return taken;
  };
  EXPECT_LT(connections(20), 20);
  // What was queued and is closed leaves the queue only once accepted.
  for (int fd; (fd = ::accept(listening, nullptr, nullptr)) >= 0;) ::close(fd);

  std::string error;
  ASSERT_TRUE(RTC::peers::lengthenQueue(path, 64, error)) << error;
  EXPECT_EQ(connections(20), 20);

  EXPECT_FALSE(RTC::peers::lengthenQueue(dir.file("none"), 64, error));
  EXPECT_NE(error.find(dir.file("none")), std::string::npos) << error;
  ::close(listening);
}

}  // namespace
