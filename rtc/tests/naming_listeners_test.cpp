// A holder of a name is alive when a process listens on its Unix socket:
// what the kernel's table says of a socket in each state, and which socket
// a reference names.
#include "naming/listeners.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

class Listeners : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/listeners_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A stream socket bound at `path`, listening when asked to.
  static int bindAt(const std::string& path, bool listening) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    if (listening) {
      EXPECT_EQ(listen(fd, 1), 0);
    }
    return fd;
  }

  std::string dir_;
};

TEST_F(Listeners, OnlyASocketSomeoneListensOnCounts) {
  struct Row {
    const char* legend;
    bool listening;
    bool closed;  // its file stays, as a killed program leaves it
    bool expected;
  } rows[] = {
      {"listening", true, false, true},
      {"bound, not listening", false, false, false},
      {"listened on, then closed", true, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.legend);
    const std::string path = dir_ + "/" + std::to_string(&row - rows);
    const int fd = bindAt(path, row.listening);
    if (row.closed) close(fd);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(RTC::unixListeners().count(path), row.expected ? 1u : 0u);
    if (!row.closed) close(fd);
  }
}

TEST_F(Listeners, AReferenceNamesItsUnixSocket) {
  int argc = 0;
  CORBA::ORB_var orb = CORBA::ORB_init(argc, nullptr);
  const std::string path = dir_ + "/holder";
  struct Row {
    std::string reference;
    std::vector<std::string> paths;
  } rows[] = {
      {"corbaloc:omniunix:" + path + ":/Holder", {path}},
      {"corbaloc::127.0.0.1:1/Holder", {}},
  };
  const int fd = bindAt(path, true);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reference);
    CORBA::Object_var obj = orb->string_to_object(row.reference.c_str());
    EXPECT_EQ(RTC::unixPaths(obj.in()), row.paths);
    EXPECT_EQ(RTC::listensOn(obj.in(), RTC::unixListeners()), !row.paths.empty());
  }
  close(fd);
  CORBA::Object_var obj = orb->string_to_object(rows[0].reference.c_str());
  EXPECT_FALSE(RTC::listensOn(obj.in(), RTC::unixListeners())) << "no one listens any more";
  EXPECT_TRUE(RTC::unixPaths(CORBA::Object::_nil()).empty());
}

}  // namespace
