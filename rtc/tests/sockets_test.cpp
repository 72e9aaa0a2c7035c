// The socket directory: made private, never another's, and cleared of the
// sockets that nothing listens on.
#include <rtc/detail/sockets.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Gives each test a fresh directory of its own, so sockets, links and modes left by one test can't
// change another's result.
class SocketDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so this must be a writable array, not a pointer to a
    // literal.
    char pattern[] = "/tmp/sockets_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A socket bound at `path`, listening until closed.
  int listenAt(const std::string& path) {
    // The caller owns the returned descriptor. Closing it ends the listening but leaves the
    // socket's file behind, which is how a test gets a dead socket.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy stops one byte short of the zeroed buffer, so the path always ends in a NUL.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    EXPECT_EQ(listen(fd, 1), 0);
    return fd;
  }

  static unsigned mode(const std::string& path) {
    // Zeroed first, so a path that can't be read gives mode 0, which matches none of the modes
    // expected here.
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
  // Opens the existing directory to others; the second call has to bring it back to 0700, not just
  // accept that it exists.
  ASSERT_EQ(chmod(nested.c_str(), 0755), 0);
  ASSERT_TRUE(RTC::sockets::makePrivateDir(nested, error)) << error;
  EXPECT_EQ(mode(nested), 0700u);
}

TEST_F(SocketDir, SomethingElseInItsPlaceIsAnError) {
  std::ofstream(dir_ + "/file") << "x";
  std::string error;
  EXPECT_FALSE(RTC::sockets::makePrivateDir(dir_ + "/file", error));
  EXPECT_NE(error.find(dir_ + "/file is not a directory"), std::string::npos) << error;
  // The link leads to a real directory of the user's own, so being a link is the only thing left
  // to refuse it for.
  ASSERT_EQ(symlink(dir_.c_str(), (dir_ + "/link").c_str()), 0);
  EXPECT_FALSE(RTC::sockets::makePrivateDir(dir_ + "/link", error)) << "a link is not the directory itself";
}

TEST_F(SocketDir, StaleSocketsGoAndLiveOnesStay) {
  const int live = listenAt(dir_ + "/live.1");
  // Bound and closed at once: the file remains with no listener.
  close(listenAt(dir_ + "/dead.2"));
  std::ofstream(dir_ + "/notes") << "not a socket";
  // Three entries, one removed: the live socket and the plain file don't count.
  EXPECT_EQ(RTC::sockets::removeStale(dir_), 1);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/live.1"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/dead.2"));
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/notes"));
  EXPECT_EQ(RTC::sockets::whyUnreachable(dir_ + "/live.1"), "");
  EXPECT_EQ(RTC::sockets::whyUnreachable(dir_ + "/dead.2"), "no such socket");
  EXPECT_EQ(RTC::sockets::notOurs(dir_), "");
  close(live);
}

// What may hold the system's files or code: the user's or root's all the
// way up, closed to others, up to a sticky folder of root's such as /tmp.
TEST_F(SocketDir, OnlyPlacesNoOneElseCanChangeAreTrusted) {
  const std::string inner = dir_ + "/a/b";
  std::filesystem::create_directories(inner);
  std::ofstream(inner + "/file") << "x";
  ASSERT_EQ(symlink(inner.c_str(), (dir_ + "/via").c_str()), 0);
  struct Case {
    const char* what;
    // Empty where the case changes no mode; otherwise the one path that gets `mode` before the
    // check.
    std::string chmod_path;
    mode_t mode;
    std::string checked;
    std::string expected;  // empty: trusted
  } cases[] = {
      {"private all the way to /tmp", "", 0, inner + "/file", ""},
      {"through a link to a trusted place", "", 0, dir_ + "/via/file", ""},
      {"a parent others may write", dir_ + "/a", 0777, inner, dir_ + "/a is writable by others (mode 0777)"},
      {"a group-writable file", inner + "/file", 0664, inner + "/file",
       inner + "/file is writable by others (mode 0664)"},
      {"the entry itself sticky and open", inner, 01777, inner, inner + " is writable by others (mode 1777)"},
      {"missing", "", 0, dir_ + "/none", "cannot look at " + dir_ + "/none: No such file or directory"},
  };
  for (const Case& c : cases) {
    // Every case starts from closed modes. Without this, the 0777 that the third case puts on /a
    // would still be there in the fourth, which expects the file to be named.
    std::filesystem::permissions(dir_ + "/a", std::filesystem::perms(0700));
    std::filesystem::permissions(inner, std::filesystem::perms(0700));
    std::filesystem::permissions(inner + "/file", std::filesystem::perms(0600));
    if (!c.chmod_path.empty()) {
      ASSERT_EQ(chmod(c.chmod_path.c_str(), c.mode), 0) << c.what;
    }
    EXPECT_EQ(RTC::sockets::untrusted(c.checked), c.expected) << c.what;
  }
  // Only root can give a directory away, so the foreign owner is checked only when the tests run
  // as root.
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(inner.c_str(), 0700), 0);
    ASSERT_EQ(chown(inner.c_str(), 65534, 65534), 0);
    EXPECT_NE(RTC::sockets::untrusted(inner + "/file").find(inner + " belongs to "), std::string::npos);
  }
}

TEST(HomeDir, ComesFromThePasswordDatabaseWithoutHome) {
  const char* home = std::getenv("HOME");
  // Copied, because the setenv below may invalidate the pointer that getenv returned.
  const std::string saved = home != nullptr ? home : "";
  setenv("HOME", "/somewhere/else", 1);
  EXPECT_EQ(RTC::sockets::homeDir(), "/somewhere/else");
  unsetenv("HOME");
  const std::string from_passwd = RTC::sockets::homeDir();
  EXPECT_FALSE(from_passwd.empty());
  EXPECT_EQ(from_passwd[0], '/');
  // HOME stays relative until the end, so the run directory below is built on the password
  // database's answer too.
  setenv("HOME", "relative", 1);
  EXPECT_EQ(RTC::sockets::homeDir(), from_passwd) << "a HOME that is not absolute is not taken";
  // The default run directory follows it, never into /tmp.
  const char* state = std::getenv("XDG_STATE_HOME");
  const std::string saved_state = state != nullptr ? state : "";
  // Cleared so that a value from the caller's environment can't decide the default checked next.
  unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(RTC::sockets::defaultRunDir(), from_passwd + "/.local/state/guidance/run");
  if (state != nullptr) setenv("XDG_STATE_HOME", saved_state.c_str(), 1);
  // A HOME that was unset is unset again, not left as an empty string.
  if (home != nullptr)
    setenv("HOME", saved.c_str(), 1);
  else
    unsetenv("HOME");
}

}  // namespace
