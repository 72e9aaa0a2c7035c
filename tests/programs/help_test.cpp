// Every program answers --help with its usage and exit code 0, --version
// with its name and the system's version, and an option it does not take
// with a message on standard error and exit code 2, without starting.
#include "guidance_version.h"

#include "support/process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Program {
  const char* name;  // as it names itself
  const char* path;
};

const std::vector<Program> programs = {
    {"navsys", BIN_navsys},
    {"GPS", BIN_GPS},
    {"Fixreplay", BIN_Fixreplay},
    {"Waycalc", BIN_Waycalc},
    {"Navbridge", BIN_Navbridge},
    {"Trackscribe", BIN_Trackscribe},
    {"rtc-ctl", BIN_rtc_ctl},
    {"rtc-manager", BIN_rtc_manager},
    {"trackplot", BIN_trackplot},
    {"nmea-sim", BIN_nmea_sim},
    {"rmc-relayout", BIN_rmc_relayout},
    {"seghold", BIN_seghold},
    {"Navpanel", BIN_navpanel_standard},
    {"Navpanel", BIN_navpanel_compact},
    {"Navmap", BIN_navmap},
};

// Qt needs no display for any of this; offscreen, in case it wanted one.
const support::Env env = {{"QT_QPA_PLATFORM", "offscreen"}};

class ProgramHelp : public ::testing::Test {
 protected:
  support::RunResult run(const Program& program, const std::vector<std::string>& args) {
    return support::run(dir_.path(), program.path, args, env, std::chrono::seconds(20));
  }
  support::TempDir dir_;
};

TEST_F(ProgramHelp, HelpIsTheUsage) {
  for (const Program& program : programs) {
    SCOPED_TRACE(program.path);
    for (const char* option : {"--help", "-h"}) {
      const support::RunResult result = run(program, {option});
      EXPECT_EQ(result.code, 0) << result.err;
      const std::string start = result.out.substr(0, 7);
      EXPECT_TRUE(start == "usage: " || start == "Usage: ") << result.out;
      EXPECT_NE(result.out.find(program.name), std::string::npos) << result.out;
      EXPECT_EQ(result.err, "") << option;
    }
  }
}

TEST_F(ProgramHelp, VersionIsTheSystems) {
  for (const Program& program : programs) {
    SCOPED_TRACE(program.path);
    const support::RunResult result = run(program, {"--version"});
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.out, std::string(program.name) + " (guidance) " GUIDANCE_VERSION "\n");
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(ProgramHelp, UnknownOptionIsExitCode2) {
  for (const Program& program : programs) {
    SCOPED_TRACE(program.path);
    // navsys takes its options after the command.
    const std::vector<std::string> args = std::string(program.name) == "navsys"
                                              ? std::vector<std::string>{"status", "--no-such-option"}
                                              : std::vector<std::string>{"--no-such-option"};
    const support::RunResult result = run(program, args);
    EXPECT_EQ(result.code, 2) << result.out << result.err;
    EXPECT_NE(result.err.find("--no-such-option"), std::string::npos) << result.err;
  }
}

// The two that take no arguments at all refuse any word with their usage
// line, and -h among others is not the help.
TEST_F(ProgramHelp, NoArgumentProgramsRefuseAnyWord) {
  for (const Program& program : programs) {
    const std::string name = program.name;
    if (name != "seghold" && name != "Navpanel") continue;
    SCOPED_TRACE(program.path);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"start"}, {"-h", "x"}, {""}}) {
      const support::RunResult result = run(program, args);
      EXPECT_EQ(result.code, 2) << result.err;
      EXPECT_NE(result.err.find("usage: " + name + " "), std::string::npos) << result.err;
      EXPECT_EQ(result.out, "");
    }
  }
}

}  // namespace
