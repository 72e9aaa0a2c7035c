// Trackscribe cycles driven in-process: fixes delivered to "in", the track
// log and the console bytes checked. A cycle with a new fix sleeps one
// second, and waits on up to five seconds in all when no newer fix came;
// each test runs on its own, in its own working directory.
#include "Trackscribe.h"
#include "track_times.h"

#include "component_test.h"
#include "cycle_testing.h"
#include "support/mounts.h"
#include "support/other_user.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using component_testing::fix;
using component_testing::Rig;
using support::readFile;

const double nan = std::numeric_limits<double>::quiet_NaN();

bool exists(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0;
}

// The console block of one logged fix.
std::string saving(const char* state, const char* north, const char* east, const char* angle) {
  return std::string("********** Data Saving **********\n") + "Satellite_state : " + state +
         "\n"
         "North_latitude  : " +
         north +
         "\n"
         "East_longitude  : " +
         east +
         "\n"
         "Angle           : " +
         angle +
         "\n"
         "********** Data Saving END ******\n"
         "\n";
}

// One cycle each: `first` waits on the port, `during` arrive in the pause;
// the log holds `before` (none when null) and then `after` (none when null).
struct CycleCase {
  const char* name;
  gpsdata first;
  std::vector<gpsdata> during;
  const char* before;
  const char* after;
  std::string console;
};

// Each test in a working directory of its own.
class TrackscribeTest : public component_testing::ComponentTest {};

// Rows show by name in failure messages.
void PrintTo(const CycleCase& c, std::ostream* os) { *os << c.name; }

class TrackscribeCycle : public component_testing::ComponentTest, public testing::WithParamInterface<CycleCase> {};

TEST_P(TrackscribeCycle, LogAndConsole) {
  const CycleCase& c = GetParam();
  Rig<Trackscribe> rig;
  if (c.before) writeFile("datalog.txt", c.before);
  rig.deliver(0, c.first);
  std::string out = rig.cycle([&] {
    for (const gpsdata& f : c.during) rig.deliver(0, f);
  });

  EXPECT_EQ(out, c.console);
  if (c.after)
    EXPECT_EQ(readFile("datalog.txt"), c.after);
  else
    EXPECT_FALSE(exists("datalog.txt")) << "a log was made without a record to log";
  EXPECT_FALSE(rig.driver.exited());
}

INSTANTIATE_TEST_SUITE_P(Cases, TrackscribeCycle,
                         testing::Values(CycleCase{"StillReceiverLogsNothing",
                                                   fix('A', 35.681236, 139.767125, 10.0),
                                                   {fix('V', 35.681236, 139.767125, 250.0)},  // state and angle alone
                                                   nullptr,
                                                   nullptr,
                                                   ""},
                                         CycleCase{"NoNewerFixLogsNothing",
                                                   fix('A', 35.681236, 139.767125, 10.0),
                                                   {},
                                                   "35.000000\t139.000000\n",
                                                   "35.000000\t139.000000\n",
                                                   ""},
                                         CycleCase{"MovingReceiverAppendsToTheLog",
                                                   fix('A', 35.681000, 139.767000, 10.0),
                                                   {fix('A', 35.5, 139.5, 0.0), fix('A', 35.681236, 139.767125, 87.5)},
                                                   "35.000000\t139.000000\n",
                                                   "35.000000\t139.000000\n35.681236\t139.767125\n",
                                                   saving("A", "35.681236", "139.767125", "87.500000")},
                                         // An older writer left half a line: the record starts a new one.
                                         CycleCase{"TornLogGetsANewLineFirst",
                                                   fix('A', 35.681000, 139.767000, 10.0),
                                                   {fix('A', 35.681236, 139.767125, 87.5)},
                                                   "35.000000\t139.000000\n35.0000",
                                                   "35.000000\t139.000000\n35.0000\n35.681236\t139.767125\n",
                                                   saving("A", "35.681236", "139.767125", "87.500000")},
                                         CycleCase{"OnlyLongitudeChanged",
                                                   fix('A', 35.681236, 139.767000, 10.0),
                                                   {fix('A', 35.681236, 139.767125, 10.0)},
                                                   nullptr,
                                                   "35.681236\t139.767125\n",
                                                   saving("A", "35.681236", "139.767125", "10.000000")},
                                         // A NaN equals nothing, not even itself: logged without any movement.
                                         CycleCase{"NotANumberIsLogged",
                                                   fix('V', nan, 139.767125, 0.0),
                                                   {fix('V', nan, 139.767125, 0.0)},
                                                   nullptr,
                                                   "nan\t139.767125\n",
                                                   saving("V", "nan", "139.767125", "0.000000")}),
                         [](const testing::TestParamInfo<CycleCase>& row) { return row.param.name; });

// The comparison is between the two readings of one cycle only: coming back
// to the position logged last is logged again.
TEST_F(TrackscribeTest, ComparesWithinACycleOnly) {
  Rig<Trackscribe> rig;
  const gpsdata there = fix('A', 35.681236, 139.767125, 87.5);
  rig.deliver(0, fix('A', 35.6, 139.7, 87.5));
  rig.cycle([&] { rig.deliver(0, there); });
  rig.deliver(0, fix('A', 35.7, 139.8, 87.5));
  rig.cycle([&] { rig.deliver(0, there); });
  EXPECT_EQ(readFile("datalog.txt"), "35.681236\t139.767125\n35.681236\t139.767125\n");
}

// A source slower than the pause, as a receiver is (its cycle waits for a
// line, then sleeps a second): the next fix comes after the pause and is
// still compared with the first.
TEST_F(TrackscribeTest, FixAfterThePauseIsCompared) {
  Rig<Trackscribe> rig;
  rig.deliver(0, fix('A', 35.681000, 139.767000, 45.0));
  std::string out = rig.cycle([&] {
    std::this_thread::sleep_for(1500ms);  // the source's pace, not a wait for the cycle
    rig.deliver(0, fix('A', 35.681236, 139.767125, 45.0));
  });
  EXPECT_EQ(out, saving("A", "35.681236", "139.767125", "45.000000"));
  EXPECT_EQ(readFile("datalog.txt"), "35.681236\t139.767125\n");
}

// Deactivation while the cycle waits on for the next fix ends the cycle
// then, not at the end of the wait; nothing is logged.
TEST_F(TrackscribeTest, DeactivationEndsTheWaitForTheNextFix) {
  Rig<Trackscribe> rig;
  rig.deliver(0, fix('A', 35.681000, 139.767000, 45.0));
  const auto taken = component_testing::firstReadDone<gpsdata>(rig.component, 0);
  testing::internal::CaptureStdout();
  std::thread cycle([&] { rig.driver.execute(); });
  ASSERT_TRUE(support::waitUntil(taken, 10s));
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(rig.driver.deactivate(), RTC::RTC_OK);
  const auto took = std::chrono::steady_clock::now() - asked;
  cycle.join();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The pause itself is one second; the wait would have run to five.
  EXPECT_LT(took, 4s) << "deactivate waited for the whole wait";
  EXPECT_FALSE(exists("datalog.txt"));
  EXPECT_EQ(rig.component.state(), RTC::LifeCycleState::Inactive);
}

TEST_F(TrackscribeTest, UnopenableLogEndsTheComponent) {
  Rig<Trackscribe> rig;
  ASSERT_EQ(mkdir("datalog.txt", 0755), 0);  // in the way even for root
  rig.deliver(0, fix('A', 35.6, 139.7, 0.0));
  testing::internal::CaptureStderr();
  std::string out = rig.cycle([&] { rig.deliver(0, fix('A', 35.681236, 139.767125, 0.0)); });
  std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(out, "can't open datalog.txt\n");
  EXPECT_NE(err.find(dir() + "/datalog.txt"), std::string::npos) << err;
  EXPECT_TRUE(rig.driver.exited());
}

// Something other than a file where the log belongs, put there by someone
// else before the run: refused by name and never written through.
struct WrongKindCase {
  const char* name;
  int (*make)();  // puts it at "datalog.txt"
  const char* kind;
};

void PrintTo(const WrongKindCase& c, std::ostream* os) { *os << c.name; }

class TrackscribeWrongKind : public component_testing::ComponentTest,
                             public testing::WithParamInterface<WrongKindCase> {};

TEST_P(TrackscribeWrongKind, IsRefusedByNameAndEndsTheComponent) {
  const WrongKindCase& c = GetParam();
  writeFile("theirs", "not a track\n");
  ASSERT_EQ(c.make(), 0) << std::strerror(errno);
  Rig<Trackscribe> rig;
  rig.deliver(0, fix('A', 35.6, 139.7, 0.0));
  testing::internal::CaptureStderr();
  std::string out = rig.cycle([&] { rig.deliver(0, fix('A', 35.681236, 139.767125, 0.0)); });
  std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(out, "can't open datalog.txt\n");
  EXPECT_NE(err.find("Trackscribe: " + dir() + "/datalog.txt is " + c.kind + ", not a file"), std::string::npos) << err;
  EXPECT_TRUE(rig.driver.exited());
  EXPECT_EQ(readFile("theirs"), "not a track\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrackscribeWrongKind,
    testing::Values(WrongKindCase{"Fifo", [] { return mkfifo("datalog.txt", 0600); }, "a FIFO"},
                    WrongKindCase{"Directory", [] { return mkdir("datalog.txt", 0700); }, "a directory"},
                    WrongKindCase{"Symlink", [] { return symlink("theirs", "datalog.txt"); }, "a symbolic link"}),
    [](const testing::TestParamInfo<WrongKindCase>& row) { return std::string(row.param.name); });

std::string status(const Trackscribe& component, const char* key) { return component.status().getProperty(key, "?"); }

// A log on a full disk: the fix is shown, the loss is reported and counted
// where navsys reads it.
TEST_F(TrackscribeTest, LostWriteIsReported) {
  support::PrivateMounts mounts;
  if (!mounts.available()) GTEST_SKIP() << mounts.reason();
  ASSERT_EQ(mounts.tmpfs(dir(), "64k"), "");
  ASSERT_EQ(chdir(dir().c_str()), 0) << "into the disk just mounted: " << std::strerror(errno);
  const int filler = open("filler", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(filler, 0) << std::strerror(errno);
  const std::string chunk(4096, 'x');
  while (write(filler, chunk.data(), chunk.size()) > 0) {
  }
  close(filler);
  Rig<Trackscribe> rig;
  EXPECT_EQ(status(rig.component, "track_log.lost"), "0");
  rig.deliver(0, fix('A', 35.6, 139.7, 0.0));
  testing::internal::CaptureStderr();
  std::string out = rig.cycle([&] { rig.deliver(0, fix('A', 35.681236, 139.767125, 1.0)); });
  std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(out, saving("A", "35.681236", "139.767125", "1.000000"));
  EXPECT_NE(err.find("could not write the fix to " + dir() + "/datalog.txt"), std::string::npos) << err;
  EXPECT_NE(err.find("1 fixes lost"), std::string::npos) << err;
  EXPECT_EQ(status(rig.component, "track_log.lost"), "1");
  EXPECT_EQ(status(rig.component, "track_log.error"), "disk full");
  EXPECT_FALSE(rig.driver.exited());
}

// Three cycles: the log is written, then `block` keeps it from being opened
// for one fix, then `mend` gives it back. The lost fix is counted with
// `why` where navsys reads it, the component lives on, and the next fix is
// written after the first.
void expectLostUntilMended(Rig<Trackscribe>& rig, const std::string& dir, const std::function<void()>& block,
                           const std::function<void()>& mend, const std::string& why) {
  rig.deliver(0, fix('A', 35.6, 139.7, 0.0));
  rig.cycle([&] { rig.deliver(0, fix('A', 35.681236, 139.767125, 1.0)); });
  ASSERT_EQ(readFile("datalog.txt"), "35.681236\t139.767125\n");

  block();
  rig.deliver(0, fix('A', 35.5, 139.5, 0.0));
  testing::internal::CaptureStderr();
  const std::string out = rig.cycle([&] { rig.deliver(0, fix('A', 35.7, 139.8, 2.0)); });
  const std::string lost = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "can't open datalog.txt\n");
  EXPECT_NE(lost.find("cannot open " + dir + "/datalog.txt: " + why), std::string::npos) << lost;
  EXPECT_NE(lost.find("1 fixes lost"), std::string::npos) << lost;
  EXPECT_FALSE(rig.driver.exited()) << "the component ended on a log it had written";
  EXPECT_EQ(status(rig.component, "track_log.lost"), "1");
  EXPECT_EQ(status(rig.component, "track_log.error"), why);

  mend();
  rig.deliver(0, fix('A', 35.8, 139.9, 0.0));
  testing::internal::CaptureStderr();
  rig.cycle([&] { rig.deliver(0, fix('A', 35.9, 139.95, 3.0)); });
  const std::string again = testing::internal::GetCapturedStderr();
  EXPECT_EQ(readFile("datalog.txt"), "35.681236\t139.767125\n35.900000\t139.950000\n");
  EXPECT_NE(again.find("writing datalog.txt again after 1 fixes lost"), std::string::npos) << again;
  EXPECT_EQ(status(rig.component, "track_log.lost"), "1");
  EXPECT_EQ(status(rig.component, "track_log.error"), "");
}

// The log's owner takes write access away during the run (root would
// write on regardless, so the component reaches files as another user).
TEST_F(TrackscribeTest, PermissionDeniedMidRunLosesFixesUntilMended) {
  support::OtherUser other;
  if (!other.available()) GTEST_SKIP() << other.reason();
  writeFile("datalog.txt", "");
  ASSERT_EQ(chown("datalog.txt", other.uid(), other.gid()), 0) << std::strerror(errno);
  ASSERT_EQ(chmod(dir().c_str(), 0711), 0) << std::strerror(errno);
  support::FilesAs as(other);
  ASSERT_EQ(as.failure(), "");
  Rig<Trackscribe> rig;
  expectLostUntilMended(
      rig, dir(), [] { ASSERT_EQ(chmod("datalog.txt", 0400), 0) << std::strerror(errno); },
      [] { ASSERT_EQ(chmod("datalog.txt", 0600), 0) << std::strerror(errno); }, std::strerror(EACCES));
}

TEST_F(TrackscribeTest, ReadOnlyLogMidRunLosesFixesUntilMended) {
  support::PrivateMounts mounts;
  if (!mounts.available()) GTEST_SKIP() << mounts.reason();
  writeFile("datalog.txt", "");
  const std::string log = dir() + "/datalog.txt";
  Rig<Trackscribe> rig;
  expectLostUntilMended(
      rig, dir(), [&] { ASSERT_EQ(mounts.readOnly(log), ""); }, [&] { ASSERT_EQ(mounts.undo(log), ""); },
      std::strerror(EROFS));
}

// The file size limit cuts a write short as a filling disk does: the
// part written is taken back, and the next record that fits is whole.
TEST_F(TrackscribeTest, ShortWriteIsTakenBackAndLoggingResumes) {
  std::string lines;
  while (lines.size() < 8192) lines += "35.000000\t139.000000\n";
  writeFile("datalog.txt", lines);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  Rig<Trackscribe> rig;

  rlimit tight = before;
  tight.rlim_cur = lines.size() + 10;  // room for part of a line only
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  rig.deliver(0, fix('A', 35.6, 139.7, 0.0));
  testing::internal::CaptureStderr();
  rig.cycle([&] { rig.deliver(0, fix('A', 35.681236, 139.767125, 1.0)); });
  const std::string lost = testing::internal::GetCapturedStderr();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
  EXPECT_EQ(readFile("datalog.txt"), lines) << "the torn line stayed";
  EXPECT_NE(lost.find("1 fixes lost"), std::string::npos) << lost;
  EXPECT_EQ(status(rig.component, "track_log.error"), std::strerror(EFBIG));

  rig.deliver(0, fix('A', 35.5, 139.5, 0.0));
  testing::internal::CaptureStderr();
  rig.cycle([&] { rig.deliver(0, fix('A', 35.7, 139.8, 2.0)); });
  const std::string again = testing::internal::GetCapturedStderr();
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(readFile("datalog.txt"), lines + "35.700000\t139.800000\n");
  EXPECT_NE(again.find("writing datalog.txt again after 1 fixes lost"), std::string::npos) << again;
  EXPECT_EQ(status(rig.component, "track_log.lost"), "1");
  EXPECT_EQ(status(rig.component, "track_log.error"), "");
}

TEST_F(TrackscribeTest, Ports) {
  Rig<Trackscribe> rig;
  component_testing::expectPorts(rig.component, {"in:in:gpsdata"});
}

// --- track_log.every_fix: yes ---

// Cycles of every_fix, each after the fixes of its row have arrived; the
// log they leave, with none before.
struct EveryFixCase {
  const char* name;
  std::vector<std::vector<gpsdata>> cycles;
  const char* log;
};

void PrintTo(const EveryFixCase& c, std::ostream* os) { *os << c.name; }

class TrackscribeEveryFix : public component_testing::ComponentTest,
                            public testing::WithParamInterface<EveryFixCase> {};

TEST_P(TrackscribeEveryFix, LogsEachFixThatDiffersFromTheLastLogged) {
  const EveryFixCase& c = GetParam();
  Rig<Trackscribe> rig(TrackLogKeys{true});
  std::string console;
  std::size_t fixes = 0;
  for (const std::vector<gpsdata>& arriving : c.cycles) {
    for (const gpsdata& f : arriving) rig.deliver(0, f);
    fixes += arriving.size();
    console += rig.cycle();
  }
  EXPECT_EQ(readFile("datalog.txt"), c.log);
  // The console shows each logged fix whole, and the status counts them.
  const std::string log = c.log;
  const auto lines = static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
  std::size_t shown = 0;
  for (auto at = console.find("********** Data Saving END"); at != std::string::npos;
       at = console.find("********** Data Saving END", at + 1))
    ++shown;
  EXPECT_EQ(shown, lines);
  EXPECT_EQ(status(rig.component, "track_log.logged"), std::to_string(lines));
  EXPECT_LE(lines, fixes);
  EXPECT_FALSE(rig.driver.exited());
}

const EveryFixCase every_fix_cases[] = {
    // State and angle alone are no move, also across cycles.
    EveryFixCase{"StillReceiverLogsOnce",
                 {{fix('A', 35.681236, 139.767125, 10.0)},
                  {fix('A', 35.681236, 139.767125, 10.0)},
                  {fix('V', 35.681236, 139.767125, 250.0)}},
                 "35.681236\t139.767125\n"},
    // Compared with the last logged, not with the fix before: back to
    // an earlier place is a move.
    EveryFixCase{"EachMoveIsLogged",
                 {{fix('A', 35.5, 139.5, 0.0)}, {}, {fix('A', 35.6, 139.5, 0.0)}, {fix('A', 35.5, 139.5, 0.0)}},
                 "35.500000\t139.500000\n35.600000\t139.500000\n35.500000\t139.500000\n"},
    EveryFixCase{"NaNIsAlwaysLogged",
                 {{fix('A', nan, 139.5, 0.0)}, {fix('A', nan, 139.5, 0.0)}},
                 "nan\t139.500000\nnan\t139.500000\n"},
    // Every fix that came since the last cycle, in order, none but the newest lost.
    EveryFixCase{"FixesBetweenCyclesAreAllLogged",
                 {{fix('A', 35.1, 139.1, 0.0), fix('A', 35.2, 139.2, 0.0), fix('A', 35.2, 139.2, 5.0),
                   fix('A', 35.3, 139.3, 0.0)},
                  {fix('A', 35.4, 139.4, 0.0), fix('A', 35.3, 139.3, 0.0)}},
                 "35.100000\t139.100000\n35.200000\t139.200000\n35.300000\t139.300000\n"
                 "35.400000\t139.400000\n35.300000\t139.300000\n"}};

INSTANTIATE_TEST_SUITE_P(Cases, TrackscribeEveryFix, testing::ValuesIn(every_fix_cases),
                         [](const testing::TestParamInfo<EveryFixCase>& c) { return std::string(c.param.name); });

// A receiver at 1, 5 and 10 Hz and cycles at 4 Hz, as an execution
// context at that rate would run them: each cycle takes the fixes that
// came since the last, and every moved fix is in the log, in order.
class TrackscribeEveryFixRate : public component_testing::ComponentTest, public testing::WithParamInterface<int> {};

TEST_P(TrackscribeEveryFixRate, EveryMovedFixIsLoggedInOrder) {
  const int hz = GetParam();
  const int count = 2 * hz + 3;
  Rig<Trackscribe> rig(TrackLogKeys{true});
  std::string expected;
  std::vector<gpsdata> fixes;
  double north = 35.0;
  for (int i = 0; i < count; ++i) {
    // Every third fix stands where the one before it was.
    if (i % 3 != 2) {
      north += 0.0001;
      char line[64];
      std::snprintf(line, sizeof line, "%lf\t%lf\n", north, 139.5);
      expected += line;
    }
    fixes.push_back(fix('A', north, 139.5, 0.0));
  }
  std::atomic<int> sent{0};
  std::thread receiver([&] {
    const auto period = std::chrono::duration<double>(1.0 / hz);
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
      // A receiver's pace, not a wait for the component.
      std::this_thread::sleep_until(begin +
                                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(period * i));
      rig.deliver(0, fixes[i]);
      ++sent;
    }
  });
  const bool all = support::waitUntil(
      [&] {
        const bool done = sent == count;
        rig.cycle();
        return done;
      },
      std::chrono::seconds(10 + count / hz), 250ms);
  receiver.join();
  EXPECT_TRUE(all) << sent << " of " << count << " fixes sent";
  EXPECT_EQ(readFile("datalog.txt"), expected);
}

// The times beside the log: one line per record, its line number counted
// as the log has it (a torn line before it is a line), its UTC time.
TEST_F(TrackscribeTest, TimesNameEachLoggedLine) {
  writeFile("datalog.txt", "35.000000\t139.000000\n35.0000");
  Rig<Trackscribe> rig(TrackLogKeys{true});
  const std::string before = utcText(std::chrono::system_clock::now());
  rig.deliver(0, fix('A', 35.1, 139.1, 0.0));
  rig.deliver(0, fix('A', 35.2, 139.2, 0.0));
  rig.cycle();
  const std::string after = utcText(std::chrono::system_clock::now());

  EXPECT_EQ(readFile("datalog.txt"), "35.000000\t139.000000\n35.0000\n35.100000\t139.100000\n35.200000\t139.200000\n");
  const TrackTimes times = readTimes(readFile("datalog.txt.times"));
  ASSERT_EQ(times.at.size(), 2u) << readFile("datalog.txt.times");
  for (long line : {3L, 4L}) {
    ASSERT_EQ(times.at.count(line), 1u) << readFile("datalog.txt.times");
    // The text sorts as the time does.
    EXPECT_LE(before, times.at.at(line));
    EXPECT_LE(times.at.at(line), after);
  }
  EXPECT_TRUE(times.unreadable.empty());
  struct stat st;
  ASSERT_EQ(stat("datalog.txt.times", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A times file that runs past the log is of a log cut since: it starts
// over, and says so.
TEST_F(TrackscribeTest, TimesOfALongerLogStartOver) {
  writeFile("datalog.txt", "35.000000\t139.000000\n");
  writeFile("datalog.txt.times", "1 2026-01-01T00:00:00.000Z\n7 2026-01-01T00:00:07.000Z\n");
  Rig<Trackscribe> rig(TrackLogKeys{true});
  rig.deliver(0, fix('A', 35.1, 139.1, 0.0));
  testing::internal::CaptureStderr();
  rig.cycle();
  const std::string err = testing::internal::GetCapturedStderr();

  const TrackTimes times = readTimes(readFile("datalog.txt.times"));
  EXPECT_EQ(times.at.size(), 1u) << readFile("datalog.txt.times");
  EXPECT_EQ(times.at.count(2), 1u) << readFile("datalog.txt.times");
  EXPECT_NE(err.find(dir() + "/datalog.txt.times ran to line 7, past this record's line 2"), std::string::npos) << err;
}

// The log cut during the run, in place or by a new file: the next record's
// line is counted anew, and the times of the old lines start over.
TEST_F(TrackscribeTest, ALogCutDuringTheRunIsCountedAnew) {
  for (const bool in_place : {true, false}) {
    SCOPED_TRACE(in_place ? "cut in place" : "replaced");
    Rig<Trackscribe> rig(TrackLogKeys{true});
    writeFile("datalog.txt", "");
    writeFile("datalog.txt.times", "");
    rig.deliver(0, fix('A', 35.1, 139.1, 0.0));
    rig.deliver(0, fix('A', 35.2, 139.2, 0.0));
    rig.deliver(0, fix('A', 35.3, 139.3, 0.0));
    rig.cycle();
    ASSERT_EQ(readTimes(readFile("datalog.txt.times")).last, 3);
    if (in_place) {
      ASSERT_EQ(truncate("datalog.txt", 0), 0);
    } else {
      ASSERT_EQ(unlink("datalog.txt"), 0);
    }
    rig.deliver(0, fix('A', 35.4, 139.4, 0.0));
    testing::internal::CaptureStderr();
    rig.cycle();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(readFile("datalog.txt"), "35.400000\t139.400000\n");
    const TrackTimes times = readTimes(readFile("datalog.txt.times"));
    EXPECT_EQ(times.at.size(), 1u) << readFile("datalog.txt.times");
    EXPECT_EQ(times.last, 1) << readFile("datalog.txt.times");
  }
}

// Something not a file where the times belong: never written through; the
// log goes on, and the loss of the time is said once.
TEST_F(TrackscribeTest, TimesFileOfTheWrongKindIsRefusedAndTheLogGoesOn) {
  writeFile("theirs", "not times\n");
  ASSERT_EQ(symlink("theirs", "datalog.txt.times"), 0) << std::strerror(errno);
  Rig<Trackscribe> rig(TrackLogKeys{true});
  rig.deliver(0, fix('A', 35.1, 139.1, 0.0));
  rig.deliver(0, fix('A', 35.2, 139.2, 0.0));
  testing::internal::CaptureStderr();
  rig.cycle();
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(readFile("datalog.txt"), "35.100000\t139.100000\n35.200000\t139.200000\n");
  EXPECT_EQ(readFile("theirs"), "not times\n");
  const std::string said = "Trackscribe: the time of line 1 is not kept: " + dir() +
                           "/datalog.txt.times is a symbolic link, not a file; the track log has the fix\n";
  EXPECT_EQ(err, said);
  EXPECT_FALSE(rig.driver.exited());
}

INSTANTIATE_TEST_SUITE_P(Rates, TrackscribeEveryFixRate, testing::Values(1, 5, 10),
                         [](const testing::TestParamInfo<int>& rate) { return std::to_string(rate.param) + "_hz"; });

}  // namespace
