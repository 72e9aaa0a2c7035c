// Wrong invocations of the operator's tools that once did nothing or said
// something beside the point: each is told on standard error, with its
// exit code.
#include "support/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One run of a program and what it must answer. The rows below are filled by position, so a field
// moved here has to move in each row too.
struct Case {
  const char* legend;
  const char* program;
  std::vector<std::string> args;
  int code;
  // Looked for as a part of the output, so a row may stop early: the START row ends at "no shared
  // block in " and leaves what follows open.
  std::string says;  // on standard error
};

TEST(SilentErrors, AreToldWithTheirExitCodes) {
  support::TempDir dir;
  // Each navsys row passes this path as --run-dir. It lies under the test's own directory, so a
  // system already up elsewhere cannot change the answer, and START finds nothing up.
  const std::string run = dir.file("run");
  // No name server answers there: rtc-ctl goes as far as asking one.
  const support::Env env = {{"RTC_NAMESERVERS", "unix:" + dir.file("no-names")}, {"QT_QPA_PLATFORM", "offscreen"}};
  // Code 2 goes with arguments the program does not take, 1 with a command that was understood but
  // could not be done, and 3 with the one rtc-ctl row that gets past its warning to the name
  // server.
  const std::vector<Case> cases = {
      {"a key no part of the layer reads",
       BIN_rtc_ctl,
       {"-o", "bogus.key:1", "ls"},
       3,
       "rtc-ctl: warning: -o bogus.key:1: bogus.key is no key of the layer, and rtc-ctl reads no other"},
      {"a negative rate", BIN_rtc_ctl, {"rate", "Waycalc0", "-5"}, 2, "a rate is a positive number"},
      {"a rate of none", BIN_rtc_ctl, {"rate", "Waycalc0", "0"}, 2, "a rate is a positive number"},
      {"a target north of the pole",
       BIN_trackplot,
       {"--target", "95,0"},
       2,
       "--target 95,0 is out of range: north from -90 to 90, east from -180 to 180"},
      {"a decision of no direction", BIN_trackplot, {"--decision", "X,1,2"}, 2, "--decision wants D,METRES,DEGREES"},
      {"a decision of no number", BIN_trackplot, {"--decision", "L,nan,2"}, 2, "--decision wants D,METRES,DEGREES"},
      {"a receiver that is no terminal",
       BIN_navsys,
       {"up", "--run-dir", run, "--receiver", "/dev/null", "--no-picture"},
       1,
       "/dev/null is not a terminal: is this the receiver?"},
      {"two programs' logs",
       BIN_navsys,
       {"logs", "--run-dir", run, "GPS", "Waycalc"},
       2,
       "logs shows one program at most, not GPS and Waycalc"},
      {"a target out of range", BIN_navsys, {"target", "--run-dir", run, "95,0"}, 2, "target 95,0 is out of range"},
      {"a target of nothing", BIN_navsys, {"target", "--run-dir", run}, 2, "navsys target needs NORTH,EAST"},
      {"a mode of neither",
       BIN_navsys,
       {"mode", "--run-dir", run, "fast"},
       2,
       "mode takes measure or calculate, not \"fast\""},
      {"START with nothing up", BIN_navsys, {"start", "--run-dir", run}, 1, "no shared block in "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.legend);
    const support::RunResult r = support::run(dir.path(), c.program, c.args, env, std::chrono::seconds(60));
    // Both checks are EXPECT, so a row that fails does not keep the later rows from running.
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  // A key of the layer's own goes without a word.
  const support::RunResult layer_key =
      support::run(dir.path(), BIN_rtc_ctl, {"-o", "logger.log_level:info", "ls"}, env, std::chrono::seconds(60));
  // The bogus key's run ends with 3 as well, so the exit code cannot tell the two keys apart; the
  // missing warning does.
  EXPECT_EQ(layer_key.code, 3) << layer_key.err;
  EXPECT_EQ(layer_key.err.find("warning"), std::string::npos) << layer_key.err;
}

}  // namespace
