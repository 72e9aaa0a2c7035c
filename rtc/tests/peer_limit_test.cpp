// The count of a peer's connections and the length of a socket's queue.
#include "peer_limit.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

using RTC::peers::Accepted;

std::vector<std::uint64_t> inodes(const std::vector<Accepted>& list) {
  std::vector<std::uint64_t> out;
  for (const auto& a : list) out.push_back(a.inode);
  return out;
}

TEST(PeerLimit, TheNewestPastTheBoundOfEachProcessAreCut) {
  const struct {
    const char* legend;
    std::vector<Accepted> all;
    unsigned most;
    std::vector<std::uint64_t> cut;
  } cases[] = {
      {"none past it", {{7, 10}, {7, 11}, {8, 12}}, 2, {}},
      {"one process past it, in any order", {{7, 13}, {7, 11}, {8, 12}, {7, 14}, {7, 10}}, 2, {13, 14}},
      {"each process on its own", {{7, 1}, {8, 2}, {7, 3}, {8, 4}, {9, 5}}, 1, {3, 4}},
      {"nothing", {}, 1, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inodes(RTC::peers::pastBound(c.all, c.most)), c.cut) << c.legend;
  }
}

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
