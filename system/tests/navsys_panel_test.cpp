// navsys panel opens the operator panel in a run directory, where it finds
// the block by the keeper's file; a run directory that is not there is told
// on standard error and in a window that stays until the operator closes it.
#include "support/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

const support::Env offscreen = {{"QT_QPA_PLATFORM", "offscreen"}};

TEST(NavsysPanel, OpensThePanelInTheRunDirectory) {
  support::TempDir dir;
  const std::string run_dir = dir.file("run");
  ASSERT_EQ(mkdir(run_dir.c_str(), 0700), 0);
  support::Process panel(dir.path(), BIN_navsys, {"panel", "--run-dir", run_dir}, offscreen);
  // The panel looks for the keeper's file in the run directory, not in
  // the directory it was started from.
  EXPECT_TRUE(panel.waitForOutput("Navpanel: no shared block for " + run_dir + "/seghold", 20s, support::Stream::Err))
      << panel.describe();
  EXPECT_TRUE(panel.running()) << panel.describe();
  panel.terminate();
}

TEST(NavsysPanel, AMissingRunDirectoryIsToldInAWindow) {
  support::TempDir dir;
  const std::string missing = dir.path() + "/not-yet";
  support::Process panel(dir.path(), BIN_navsys, {"panel", "--run-dir", missing}, offscreen);
  EXPECT_TRUE(panel.waitForOutput("navsys panel: no run directory " + missing + " (navsys up makes it)\n", 20s,
                                  support::Stream::Err))
      << panel.describe();
  EXPECT_TRUE(
      panel.waitForOutput("Navpanel: cannot work in the run directory " + missing + ": No such file or directory\n",
                          20s, support::Stream::Err))
      << panel.describe();
  // The window waits for the operator; no panel comes up behind it.
  EXPECT_FALSE(panel.waitForExit(1s)) << panel.describe();
  EXPECT_EQ(panel.count("shared block", support::Stream::Err), 0U) << panel.describe();
  panel.terminate();
}

TEST(NavsysPanel, TakesOnlyTheRunDirectory) {
  support::TempDir dir;
  const support::RunResult result = support::run(dir.path(), BIN_navsys, {"panel", "--json"}, offscreen);
  EXPECT_EQ(result.code, 2) << result.err;
  EXPECT_NE(result.err.find("unknown option --json for navsys panel"), std::string::npos) << result.err;
}

}  // namespace
