// The harness itself: if these fail, every multi-process test is suspect.
#include "support/mounts.h"
#include "support/naming_path.h"
#include "support/other_user.h"
#include "support/sandbox.h"

#include <gtest/gtest.h>
#include <omniORB4/Naming.hh>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <future>

using namespace support;

// The values go out through the shell and come back through the captured files: "out hello" needs
// the variable to reach the child, and the pwd line needs the child to start in the given
// directory.
TEST(HarnessProcess, CapturesBothStreamsEnvironmentAndExitCode) {
  TempDir dir;
  auto r = run(dir.path(), "/bin/sh", {"-c", "echo out $GREETING; echo err >&2; pwd; exit 3"}, {{"GREETING", "hello"}});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out, "out hello\n" + dir.path() + "\n");
  EXPECT_EQ(r.err, "err\n");
}

TEST(HarnessProcess, FeedsStandardInputAndHandsOutLinesInTurn) {
  TempDir dir;
  auto r = run(dir.path(), "/bin/cat", {}, {}, 5s, "fed\n");
  EXPECT_EQ(r.out, "fed\n");
  // A child that inherited the test's own standard input could leave cat waiting for the terminal;
  // /dev/null gives it end of file at once.
  EXPECT_EQ(run(dir.path(), "/bin/cat").out, "") << "without input, standard input is empty";

  // exec puts sleep in the shell's place, so the process is still alive at the third readLine,
  // which therefore ends by its time-out and not by the end of the process.
  Process p(dir.path(), "/bin/sh", {"-c", "echo first; echo second; printf unfinished; exec sleep 30"});
  EXPECT_EQ(p.readLine(5s), "first");
  EXPECT_EQ(p.readLine(5s), "second");
  EXPECT_EQ(p.readLine(100ms), std::nullopt) << "a line without its newline is not a line yet";
}

TEST(HarnessProcess, WaitsForOutputAndReportsSignals) {
  TempDir dir;
  Process p(dir.path(), "/bin/sh", {"-c", "echo ready; exec sleep 30"});
  ASSERT_TRUE(p.waitForOutput("ready", 5s)) << p.describe();
  EXPECT_TRUE(p.running());
  // The optional is tested for being empty, not for its number: an exit code of 0 would still
  // count as ended and fail here.
  EXPECT_FALSE(p.waitForExit(50ms));
  p.signal(SIGTERM);
  // sleep took over the shell's pid through exec, so the signal hits it directly: SIGTERM is 15,
  // which gives 143.
  EXPECT_EQ(p.waitForExit(5s), 128 + SIGTERM);
}

TEST(HarnessProcess, WaitForOutputGivesUpWhenTheProcessEnds) {
  TempDir dir;
  Process p(dir.path(), "/bin/sh", {"-c", "echo something else"});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(p.waitForOutput("never printed", 20s));
  // The 10 s bound lies well below the 20 s time-out, so sitting out the time-out fails the test
  // even though the answer would still be false.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(HarnessProcess, DestructionKillsTheWholeGroupEvenWhenStopped) {
  TempDir dir;
  const std::string pidfile = dir.file("grandchild.pid");
  {
    Process p(dir.path(), "/bin/sh", {"-c", "sleep 30 & echo $! > " + pidfile + "; wait"});
    // The shell creates the file empty before echo fills it, so waiting for its mere existence
    // could read no pid.
    ASSERT_TRUE(waitUntil([&] { return !readFile(pidfile).empty(); }, 5s));
    // A stopped process does not act on SIGTERM until it is continued, while SIGKILL ends it even
    // so. The destructor at the end of this block has to cope with that.
    p.signal(SIGSTOP);
  }
  const pid_t grandchild = std::stoi(readFile(pidfile));
  // The grandchild is not ours to reap; it is gone once init has reaped it.
  EXPECT_TRUE(waitUntil([&] { return kill(grandchild, 0) != 0; }, 5s));
}

TEST(HarnessProcess, UnstartableProgramIsAnError) {
  TempDir dir;
  EXPECT_THROW(Process(dir.path(), dir.file("no-such-program")), std::runtime_error);
}

// Whether the calling thread may open `path` for writing: 0 or the errno.
int openForWriting(const std::string& path) {
  // Without O_CREAT or O_TRUNC the probe neither makes a file nor changes one, so it can be
  // repeated on the same path.
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

// A thread that was there before, as the rest of the machine, does not
// see the mounts.
TEST(HarnessMounts, ReadOnlyForTheCallingThreadUntilUndone) {
  TempDir dir;
  const std::string file = dir.write("file", "x");
  std::promise<void> mounted;
  // The thread has to start before PrivateMounts is made, to stand for the rest of the machine.
  // The future of std::async blocks in its destructor until the thread ends, so leaving the test
  // without set_value would hang it.
  std::future<int> elsewhere = std::async(std::launch::async, [&, ready = mounted.get_future()]() mutable {
    ready.wait();
    return openForWriting(file);
  });
  PrivateMounts mounts;
  if (!mounts.available()) {
    mounted.set_value();
    GTEST_SKIP() << mounts.reason();
  }
  const std::string made = mounts.readOnly(file);
  const int here = openForWriting(file);
  mounted.set_value();  // before any way out: the thread waits for it
  ASSERT_EQ(made, "");
  // EROFS comes from the mount and not from the file's permissions, so it is expected for root
  // too.
  EXPECT_EQ(here, EROFS);
  EXPECT_EQ(elsewhere.get(), 0);
  ASSERT_EQ(mounts.undo(file), "");
  EXPECT_EQ(openForWriting(file), 0);
}

TEST(HarnessOtherUser, FilesAsReachesFilesAsTheUserWhileItLives) {
  TempDir dir;
  const std::string file = dir.write("file", "x");
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  // mkdtemp makes the directory 0700. Others need search permission on it, or the EACCES below
  // would come from the directory and say nothing about the file's own 0600.
  ASSERT_EQ(chmod(dir.path().c_str(), 0711), 0);
  OtherUser other;
  if (!other.available()) GTEST_SKIP() << other.reason();
  {
    FilesAs as(other);
    ASSERT_EQ(as.failure(), "");
    EXPECT_EQ(openForWriting(file), EACCES) << "root's powers over files stayed";
  }
  // The inner block has ended, so the thread's own file-system ids must be back.
  EXPECT_EQ(openForWriting(file), 0);
}

TEST(HarnessNameServer, ListsNamesInNestedContextsAndStops) {
  Sandbox box;
  EXPECT_TRUE(box.names().names().empty());

  // The names are bound through plain CORBA calls, so the harness's listing is checked against
  // something other than itself.
  CORBA::Object_var obj = orb()->string_to_object(box.names().corbaloc().c_str());
  CosNaming::NamingContext_var root = CosNaming::NamingContext::_narrow(obj);
  CosNaming::NamingContext_var sub = root->bind_new_context(namingPath("somehost.host_cxt"));
  const CosNaming::Name leaf = namingPath("Thing0.rtc");
  // The root context serves as a handy live object. bind enters it as a plain object; bind_context
  // would enter it as a context, which a listing could descend into.
  sub->bind(leaf, root);

  EXPECT_EQ(box.names().names(), std::vector<std::string>{"somehost.host_cxt/Thing0.rtc"});
  EXPECT_TRUE(box.names().hasName("Thing0.rtc"));
  EXPECT_TRUE(box.names().hasName("somehost.host_cxt/Thing0.rtc"));
  // A match on the mere end of the text would accept this one; a name has to match by whole parts.
  EXPECT_FALSE(box.names().hasName("hing0.rtc"));
  CORBA::Object_var bound = box.names().resolve("somehost.host_cxt/Thing0.rtc");
  EXPECT_FALSE(CORBA::is_nil(bound));

  sub->unbind(leaf);
  EXPECT_TRUE(box.names().waitForNoName("Thing0.rtc", 1s));
  box.names().stop();
  EXPECT_TRUE(box.names().names().empty());
}

TEST(HarnessNamingPath, PartsAndKindsBothWays) {
  const CosNaming::Name name = namingPath("vm.host_cxt/Testcomp0.rtc");
  ASSERT_EQ(name.length(), 2u);
  EXPECT_STREQ(name[0].id.in(), "vm");
  EXPECT_STREQ(name[0].kind.in(), "host_cxt");
  EXPECT_STREQ(name[1].id.in(), "Testcomp0");
  EXPECT_STREQ(name[1].kind.in(), "rtc");
  // The three paths cover a kind on both parts, no kind at all, and an id with a dot: "a.b.c" is
  // id "a.b" with kind "c".
  for (const char* path : {"vm.host_cxt/Testcomp0.rtc", "NameService", "a.b.c/d"})
    EXPECT_EQ(pathText(namingPath(path)), path);
  // The kind is after the last dot: a host name may have dots of its own.
  EXPECT_STREQ(namingPath("my.host.host_cxt")[0].id.in(), "my.host");
}

TEST(HarnessSandbox, TwoSandboxesHaveTheirOwnServers) {
  Sandbox a, b;
  EXPECT_NE(a.names().address(), b.names().address());
  EXPECT_NE(a.dir(), b.dir());
  auto r = a.run("/bin/sh", {"-c", "echo $RTC_NAMESERVERS"});
  EXPECT_EQ(r.out, a.names().address() + "\n");
}
