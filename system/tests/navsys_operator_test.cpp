// navsys target, start, stop and mode on a running keeper's block: each
// writes what the panel's button writes, and nothing else.
#include "testing/keeper.h"

#include "support/process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The commands share one keeper and block, so their order matters: each check builds on the state
// the earlier commands left.
TEST(NavsysOperator, WritesTheBlockAsThePanelsButtonsDo) {
  shm_testing::Keeper keeper;
  // Volatile because navsys, a separate process, writes the block, so each check must read memory
  // afresh.
  volatile SHM_PARAM* block = keeper.block();
  const std::string dir = keeper.dir().path();
  auto navsys = [&](std::vector<std::string> args) {
    // The option goes in after the subcommand, giving target --run-dir <dir> 35.5,-139.25; args
    // must therefore never be empty.
    args.insert(args.begin() + 1, {"--run-dir", dir});
    return support::run(dir, BIN_navsys, args);
  };

  auto target = navsys({"target", "35.5,-139.25"});
  EXPECT_EQ(target.code, 0) << target.err;
  EXPECT_EQ(target.out,
            "navsys: entered the target 35.500000 N 139.250000 W, as INPUT on the panel does\n"
            "navsys: the block is in measure mode: navsys mode calculate shows the course to it\n");
  // Both values are exact in binary, so plain equality holds; west, printed as 139.250000 W, is
  // stored negative.
  EXPECT_EQ(block->aim_north, 35.5);
  EXPECT_EQ(block->aim_east, -139.25);
  EXPECT_EQ(block->mode, 0) << "INPUT leaves the mode";
  EXPECT_EQ(block->on, 0);

  struct Step {
    std::vector<std::string> args;
    std::string says;
    // Both fields are checked after each step, so mode measure must also leave on at 1.
    int on, mode;
  } steps[] = {
      {{"mode", "calculate"}, "navsys: calculate mode, as the panel's toggle sets it\n", 0, 1},
      {{"start"}, "navsys: pressed START, as on the panel\n", 1, 1},
      {{"mode", "measure"}, "navsys: measure mode, as the panel's toggle sets it\n", 1, 0},
      {{"stop"}, "navsys: pressed STOP, as on the panel\n", 0, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.args.front());
    auto r = navsys(step.args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, step.says);
    EXPECT_EQ(block->on, step.on);
    EXPECT_EQ(block->mode, step.mode);
    EXPECT_EQ(block->aim_east, -139.25) << "the target stays";
  }
  // The steps ended in measure mode, where target prints a second line.
  ASSERT_EQ(navsys({"mode", "calculate"}).code, 0);
  auto again = navsys({"target", "1,2"});
  EXPECT_EQ(again.out, "navsys: entered the target 1.000000 N 2.000000 E, as INPUT on the panel does\n")
      << "no word of the mode in calculate mode";
  EXPECT_EQ(block->aim_north, 1);
}

}  // namespace
