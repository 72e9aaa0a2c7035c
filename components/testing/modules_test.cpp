// Waycalc.so and Trackscribe.so loaded into one rtc-manager, fed by the
// Fixfeed peer from another process: the track log and the course records
// on the wire are those the components compute from the fixes they took.
// Also the program form of each: one instance, its profile, its end, and
// failures that end it with a failure code.
#include "fix_track.h"
#include "gps_cal.h"

#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::string join(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

// Runs rtc-ctl in the sandbox; the test fails when the command does.
std::string ctl(support::Sandbox& box, const std::vector<std::string>& args) {
  support::RunResult r = box.run(BIN_rtc_ctl, args);
  EXPECT_EQ(r.code, 0) << "rtc-ctl " << join(args) << "\n" << r.out << r.err;
  return r.out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> all;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) all.push_back(line);
  return all;
}

std::string logLine(const component_testing::fix_track::position& p) {
  char line[64];
  std::snprintf(line, sizeof line, "%lf\t%lf", p.north, p.east);
  return line;
}

// The number of the track fix this log line shows, or -1.
int loggedFix(const std::string& line) {
  for (int k = 0; k < component_testing::fix_track::count; ++k)
    if (line == logLine(component_testing::fix_track::fix(k))) return k;
  return -1;
}

// The "received" counter of the component's targetdata in-port, from
// rtc-ctl cat; 0 when there is none.
unsigned long targetsReceived(support::Sandbox& box, const std::string& component) {
  std::vector<std::string> text = lines(ctl(box, {"cat", component}));
  for (std::size_t k = 0; k + 1 < text.size(); ++k) {
    if (text[k].find(" in ") == std::string::npos || text[k].find("targetdata (") == std::string::npos) continue;
    std::size_t at = text[k + 1].find("received ");
    if (at != std::string::npos) return std::strtoul(text[k + 1].c_str() + at + 9, nullptr, 10);
  }
  return 0;
}

struct course {
  double d_target = 0, turn_angle = 0;
  char direction = 0;
};

// The fix pair (i, j) whose course equals `c` bit for bit, if any; gps_cal's
// console block is kept out of the test's output.
bool findPair(const course& c, int& first, int& second) {
  testing::internal::CaptureStdout();
  bool found = false;
  for (int i = 0; i < component_testing::fix_track::count && !found; ++i)
    for (int j = i + 1; j < component_testing::fix_track::count && !found; ++j) {
      component_testing::fix_track::position a = component_testing::fix_track::fix(i),
                                             b = component_testing::fix_track::fix(j);
      course expected;
      expected.direction = '-';
      gps_cal(a.north, a.east, b.north, b.east, component_testing::fix_track::target.north,
              component_testing::fix_track::target.east, &expected.d_target, &expected.turn_angle, &expected.direction);
      if (expected.d_target == c.d_target && expected.turn_angle == c.turn_angle && expected.direction == c.direction) {
        first = i;
        second = j;
        found = true;
      }
    }
  testing::internal::GetCapturedStdout();
  return found;
}

TEST(Modules, CourseAndLogFromFixesOfAnotherProcess) {
  support::Sandbox box;
  const std::string waycalc = BIN_Waycalc_module, trackscribe = BIN_Trackscribe_module;
  support::Process manager =
      box.start(BIN_rtc_manager, {"-o", "manager.modules.load_path:" + waycalc.substr(0, waycalc.rfind('/')) + "," +
                                            trackscribe.substr(0, trackscribe.rfind('/'))});
  ASSERT_TRUE(box.names().waitForName("manager.mgr")) << manager.describe();

  ctl(box, {"load", BIN_Waycalc_module});
  ctl(box, {"load", BIN_Trackscribe_module});
  // Loading only registers the types.
  EXPECT_FALSE(box.names().hasName("Waycalc0.rtc"));
  EXPECT_FALSE(box.names().hasName("Trackscribe0.rtc"));
  EXPECT_EQ(ctl(box, {"create", "Waycalc"}), "Waycalc0\n");
  EXPECT_EQ(ctl(box, {"create", "Trackscribe"}), "Trackscribe0\n");

  support::Process feed = box.start(BIN_Fixfeed, {"-o", "exec_cxt.periodic.rate:5"});
  ASSERT_TRUE(box.names().waitForName("Fixfeed0.rtc")) << feed.describe();

  // Waycalc0 has two ports called "in": the data type picks the one.
  ctl(box, {"connect", "Fixfeed0:out", "Waycalc0:in"});
  ctl(box, {"connect", "Fixfeed0:target", "Waycalc0:in"});
  ctl(box, {"connect", "Fixfeed0:out", "Trackscribe0:in"});
  ctl(box, {"connect", "Waycalc0:out", "Fixfeed0:course"});
  // Target and fix travel on two connections, so a fix may overtake the
  // target and Waycalc would aim at the zero target. Waycalc starts only
  // once its target port holds a record.
  ctl(box, {"activate", "Trackscribe0", "Fixfeed0"});
  ASSERT_TRUE(support::waitUntil([&] { return targetsReceived(box, "Waycalc0") >= 1; }, 20s))
      << ctl(box, {"cat", "Waycalc0"});
  ctl(box, {"activate", "Waycalc0"});

  ASSERT_TRUE(feed.waitForOutput("fed 40", 60s)) << feed.describe();
  // The cycles running now end before deactivation completes.
  ctl(box, {"deactivate", "--wait", "Waycalc0", "Trackscribe0"});

  const std::string sending_end = "********** Data Sending END **********\n";
  std::size_t sent = manager.count(sending_end);
  ASSERT_GE(sent, 1u) << manager.describe();
  ASSERT_TRUE(support::waitUntil([&] { return feed.count("course ") >= sent; }, 10s)) << feed.describe();

  // Every course record is gps_cal's result for two track fixes, the later
  // one taken in the pause, in the order of the track.
  int last_second = -1;
  for (const std::string& line : lines(feed.output())) {
    if (line.compare(0, 7, "course ") != 0) continue;
    course c;
    char* end = nullptr;
    c.d_target = std::strtod(line.c_str() + 7, &end);
    c.turn_angle = std::strtod(end, &end);
    ASSERT_EQ(end[0], ' ') << line;
    c.direction = end[1];
    int i = -1, j = -1;
    ASSERT_TRUE(findPair(c, i, j)) << "no two track fixes give " << line;
    EXPECT_GT(i, last_second) << line;
    EXPECT_EQ(c.direction, 'L') << line;
    last_second = j;
  }
  EXPECT_EQ(feed.count("course "), sent);

  // The log holds one line per saved fix, track fixes in their order.
  std::vector<std::string> logged = lines(support::readFile(box.file("datalog.txt")));
  ASSERT_GE(logged.size(), 1u) << manager.describe();
  EXPECT_EQ(logged.size(), manager.count("********** Data Saving END ******\n\n"));
  int last = -1;
  for (const std::string& line : logged) {
    int k = loggedFix(line);
    EXPECT_GT(k, last) << "log line '" << line << "'";
    last = k;
  }

  EXPECT_EQ(manager.terminate(), 0) << manager.describe();
}

// Each program makes one instance of its type, with the system's profile.
class Program : public testing::TestWithParam<const char*> {
 protected:
  const std::string name = GetParam();
  const std::string program = name == "Waycalc" ? BIN_Waycalc : BIN_Trackscribe;
};

TEST_P(Program, RunsOneInstanceAndEndsWithIt) {
  support::Sandbox box;
  support::Process p = box.start(program);
  ASSERT_TRUE(box.names().waitForName(name + "0.rtc")) << p.describe();
  EXPECT_FALSE(box.names().hasName(name + "1.rtc"));

  std::string profile = ctl(box, {"cat", name + "0"});
  EXPECT_NE(profile.find("Console output component"), std::string::npos) << profile;

  // Its last component gone, the program ends, and says it went well.
  ctl(box, {"exit", "--wait", name + "0"});
  std::optional<int> code = p.waitForExit(10s);
  ASSERT_TRUE(code.has_value()) << p.describe();
  EXPECT_EQ(*code, 0) << p.describe();
}

TEST_P(Program, WithoutANameServerEndsWithAFailure) {
  support::TempDir dir;
  const std::string address = "unix:" + dir.file("names");  // nothing listens there
  support::RunResult r = support::run(dir.path(), program, {}, {{"RTC_NAMESERVERS", address}});
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find(address), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Both, Program, testing::Values("Waycalc", "Trackscribe"),
                         [](const testing::TestParamInfo<const char*>& row) { return std::string(row.param); });

// The program's only component ends itself when it cannot open its log;
// the program then ends too, with a failure code.
TEST(TrackscribeProgram, UnopenableLogEndsTheProgramWithAFailure) {
  support::Sandbox box;
  ASSERT_EQ(mkdir(box.file("datalog.txt").c_str(), 0755), 0);
  support::Process scribe = box.start(BIN_Trackscribe);
  support::Process feed = box.start(BIN_Fixfeed, {"-o", "exec_cxt.periodic.rate:5"});
  ASSERT_TRUE(box.names().waitForName("Trackscribe0.rtc")) << scribe.describe();
  ASSERT_TRUE(box.names().waitForName("Fixfeed0.rtc")) << feed.describe();
  ctl(box, {"connect", "Fixfeed0:out", "Trackscribe0:in"});
  ctl(box, {"activate", "Trackscribe0", "Fixfeed0"});

  std::optional<int> code = scribe.waitForExit(20s);
  ASSERT_TRUE(code.has_value()) << scribe.describe();
  EXPECT_EQ(*code, 1) << scribe.describe();
  EXPECT_EQ(scribe.output(), "can't open datalog.txt\n") << scribe.describe();
  EXPECT_TRUE(box.names().waitForNoName("Trackscribe0.rtc"));
}

}  // namespace
