// navsys up with a target in MGRS and the status line in MGRS: the target
// reaches the block as decimal degrees, the line shows the grid.
#include "block.h"
#include "system_run.h"

#include "support/process.h"
#include "support/sandbox.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

using namespace std::chrono_literals;
using support::Process;
using support::waitUntil;
using namespace system_testing;

TEST(Navsys, ATargetInMgrsIsEnteredAndTheStatusLineShowsTheGrid) {
  support::Sandbox box;
  SystemRun run(box.dir());
  // 388000 m east, 3950000 m north in UTM zone 54 north, 1.5 km north-east of the replay.
  Process& up = run.up({"--replay", run.replayFile(), "--start", "--target", "54SUE8800050000", "--coords", "mgrs",
                        "--no-picture", "--nameserver", box.names().address()});
  navsys::Block& block = run.block();
  ASSERT_TRUE(waitUntil([&] { return block.read().mode == 1; }, 15s)) << up.describe();
  const navsys::BlockView entered = block.read();
  EXPECT_NEAR(entered.aim_north, 35.68755090294, 1e-6);
  EXPECT_NEAR(entered.aim_east, 139.762212997368, 1e-6);
  // The replay's fixes lie in the square UE of zone 54's band S too.
  EXPECT_TRUE(up.waitForOutput(" | calculate mode | target 54SUE8800050000", 20s)) << up.describe();
  EXPECT_TRUE(up.waitForOutput("fix A 54SUE", 20s)) << up.describe();
  const std::optional<navsys::State> state = run.state_now();
  ASSERT_TRUE(state);
  run.down();
  run.expectNothingLeft(*state);
}

}  // namespace
