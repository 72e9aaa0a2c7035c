// The socket directory: made private, never another's, and cleared of the
// sockets that nothing listens on.
#include <rtc/Sockets.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class SocketDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/sockets_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A socket bound at `path`, listening until closed.
  int listenAt(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    EXPECT_EQ(listen(fd, 1), 0);
    return fd;
  }

  static unsigned mode(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 0777;
  }

  std::string dir_;
};

TEST_F(SocketDir, IsMadeWithItsParentsForTheUserAloneAndAnOpenOneIsClosed) {
  std::string error;
  const std::string nested = dir_ + "/run/sockets";
  ASSERT_TRUE(RTC::sockets::makePrivateDir(nested, error)) << error;
  EXPECT_EQ(mode(nested), 0700u);
  EXPECT_EQ(mode(dir_ + "/run"), 0700u);
  ASSERT_EQ(chmod(nested.c_str(), 0755), 0);
  ASSERT_TRUE(RTC::sockets::makePrivateDir(nested, error)) << error;
  EXPECT_EQ(mode(nested), 0700u);
}

TEST_F(SocketDir, SomethingElseInItsPlaceIsAnError) {
  std::ofstream(dir_ + "/file") << "x";
  std::string error;
  EXPECT_FALSE(RTC::sockets::makePrivateDir(dir_ + "/file", error));
  EXPECT_NE(error.find(dir_ + "/file is not a directory"), std::string::npos) << error;
  ASSERT_EQ(symlink(dir_.c_str(), (dir_ + "/link").c_str()), 0);
  EXPECT_FALSE(RTC::sockets::makePrivateDir(dir_ + "/link", error)) << "a link is not the directory itself";
}

TEST_F(SocketDir, StaleSocketsGoAndLiveOnesStay) {
  const int live = listenAt(dir_ + "/live.1");
  close(listenAt(dir_ + "/dead.2"));
  std::ofstream(dir_ + "/notes") << "not a socket";
  EXPECT_EQ(RTC::sockets::removeStale(dir_), 1);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/live.1"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/dead.2"));
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/notes"));
  EXPECT_EQ(RTC::sockets::whyUnreachable(dir_ + "/live.1"), "");
  EXPECT_EQ(RTC::sockets::whyUnreachable(dir_ + "/dead.2"), "no such socket");
  EXPECT_EQ(RTC::sockets::notOurs(dir_), "");
  close(live);
}

}  // namespace
