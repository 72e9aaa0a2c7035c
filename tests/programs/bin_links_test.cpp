// build/bin, the one directory the README puts on the PATH: a link to
// every program a person runs, each of which answers there.
#include "support/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

TEST(BinLinks, EveryProgramAPersonRunsAnswersFromBuildBin) {
  support::TempDir dir;
  std::istringstream names(BIN_PROGRAMS);  // "navsys,rtc-ctl,..."
  int seen = 0;
  for (std::string name; std::getline(names, name, ','); ++seen) {
    SCOPED_TRACE(name);
    const support::RunResult r =
        support::run(dir.path(), std::string(BIN_DIR) + "/" + name, {"--version"}, {{"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(name), std::string::npos) << r.out;
  }
  // The README's programs: navsys, rtc-ctl, rtc-manager, trackplot, nmea-sim, rmc-relayout.
  EXPECT_EQ(seen, 6);
}

}  // namespace
