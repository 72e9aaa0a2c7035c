// nmea-sim --follow as a program beside a keeper's block: it turns on each
// new course result the test writes as Navbridge would, never writes the
// block itself, and without results drives straight on and says so.
#include "state_file.h"
#include "testing/keeper.h"
#include "testing/key_dir.h"

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace std::chrono_literals;

// A course result into the block, as Navbridge copies one there.
void publish(SHM_PARAM* block, double distance, double turn_angle, char direction) {
  volatile SHM_PARAM* b = block;
  b->distance = distance;
  b->turn_angle = turn_angle;
  b->direction = direction;
}

TEST(NmeaSimFollow, TurnsOnEachNewResultAndNeverWritesTheBlock) {
  shm_testing::Keeper keeper;
  keeper.block()->mode = 1;
  keeper.block()->on = 1;
  keeper.block()->aim_north = 35.0036;  // some 400 m north of the start
  keeper.block()->aim_east = 139.0;
  support::TempDir dir;
  const std::string state = dir.file("vehicle.state");
  // Twenty fixes a second of one second each: the drive goes twenty times
  // faster than in life, and nobody need read the terminal.
  std::vector<std::string> args = {"--follow",  keeper.dir().path() + "/seghold",
                                   "--state",   state,
                                   "--start",   "35,139",
                                   "--heading", "180",
                                   "--weave",   "0",
                                   "--rate",    "20",
                                   "--step",    "1"};
  support::Process sim(dir.path(), BIN_nmea_sim, args);
  ASSERT_TRUE(support::waitUntil([&] { return stateNumber(readState(state), "time") >= 2; }, 10s)) << sim.describe();
  auto s = readState(state);
  EXPECT_EQ(s["heading"], "180.0");
  EXPECT_EQ(s["target"], "35.003600 139.000000");
  EXPECT_GT(stateNumber(s, "distance"), 400);
  EXPECT_EQ(s["courses"], "0");

  // Target behind: a full turn to the right brings it round to north.
  publish(keeper.block(), 420.5, 179.9, 'R');
  SHM_PARAM written;
  std::memcpy(&written, keeper.block(), sizeof written);
  EXPECT_TRUE(support::waitUntil([&] { return readState(state)["heading"] == "359.9"; }, 10s))
      << support::readFile(state) << sim.describe();
  publish(keeper.block(), 390.2, 90, 'L');
  std::memcpy(&written, keeper.block(), sizeof written);
  EXPECT_TRUE(support::waitUntil([&] { return readState(state)["heading"] == "269.9"; }, 10s))
      << support::readFile(state) << sim.describe();
  EXPECT_EQ(readState(state)["courses"], "2");
  EXPECT_EQ(std::memcmp(&written, keeper.block(), sizeof written), 0);

  EXPECT_EQ(sim.terminate(), 0);
  const std::string err = sim.output(support::Stream::Err);
  EXPECT_NE(err.find("course 420.5 m, turn 179.9 deg, R: heading 180.0, turning +179.9 deg\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("course 390.2 m, turn 90.0 deg, L: heading 359.9, turning -90.0 deg\n"), std::string::npos) << err;
  EXPECT_NE(err.find("nmea-sim: closest approach "), std::string::npos) << err;
  EXPECT_EQ(err.find("no course results"), std::string::npos) << err;
}

// Without results to follow, straight on for the whole drive, said once.
TEST(NmeaSimFollow, WithoutResultsDrivesStraightOnAndSaysSo) {
  shm_testing::Keeper measuring;
  measuring.block()->on = 1;
  measuring.block()->direction = 'L';  // results that measure mode does not show
  shm_testing::KeyDir no_keeper;
  const struct {
    const char* legend;
    std::string keeper_file;
    std::string why;
  } cases[] = {
      {"measure mode", measuring.dir().path() + "/seghold", "(the block is in measure mode)"},
      {"no block", no_keeper.path() + "/seghold",
       "(no shared block under the key of " + no_keeper.path() + "/seghold)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.legend);
    support::TempDir dir;
    std::vector<std::string> args = {"--follow",  c.keeper_file, "--state", dir.file("state"),
                                     "--heading", "90",          "--count", "80",
                                     "--rate",    "40",          "--step",  "1"};
    support::Process sim(dir.path(), BIN_nmea_sim, args);
    // A new result while it drives, which measure mode does not show.
    ASSERT_TRUE(support::waitUntil([&] { return stateNumber(readState(dir.file("state")), "time") >= 2; }, 10s));
    publish(measuring.block(), 300, 45, 'R');
    EXPECT_EQ(sim.waitForExit(20s), 0) << sim.describe();
    const std::string err = sim.output(support::Stream::Err);
    const std::string said = "nmea-sim: no course results to follow after 30 s " + c.why + ": driving straight on\n";
    EXPECT_NE(err.find(said), std::string::npos) << err;
    EXPECT_EQ(sim.count("no course results", support::Stream::Err), 1u) << err;
    EXPECT_NE(err.find("nmea-sim: no target, 0 course results followed\n"), std::string::npos) << err;
    auto s = readState(dir.file("state"));
    EXPECT_EQ(s["time"], "79.0");
    EXPECT_EQ(s["heading"], "90.0");
    EXPECT_EQ(s["target"], "none");
  }
}

TEST(NmeaSimFollow, KeeperFileMissingFailsNamingIt) {
  support::TempDir dir;
  auto r = support::run(dir.path(), BIN_nmea_sim, {"--follow", dir.file("seghold")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "nmea-sim: --follow: no key from " + dir.file("seghold") + ": No such file or directory\n");
}

}  // namespace
